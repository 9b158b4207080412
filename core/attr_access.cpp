// Typed attribute access with its fallback to messages, the wrapping host
// object, per-object attributes and the functions that attach filters.
#include "core/attr.hpp"
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>

namespace {

// Reads and writes an object's named values as C types, whether the object has a host attribute of
// that name or only answers messages. has_attr chooses the route for each typed call: the host's
// own function, or a list of atoms sent as "get<name>" to read and as the plain name to write. The
// typed setters then touch the same attribute on the wrapping host object, if there is one. The
// filter functions use these setters to fill in a new clip filter before they hand it to an
// attribute.
static_assert(std::is_same_v<long, qor_atom_long>, "the library's long is the host's atom long");

constexpr long message_set_max = 256; // values a setter sends through the message

#define ACCESS_SYMBOLS(S, T)                                                                       \
    S(qorwrapper) S(attr_added) S(attr_deleted) S(filterget) S(filterset)                           \
    T(clip, "vxl_attr_filter_clip") T(proc, "vxl_attr_filter_proc")                                 \
    S(type) S(scale) S(min) S(max) S(usescale) S(usemin) S(usemax)
VXL_SYMBOLS(syms, ACCESS_SYMBOLS);

// The host's calls for one C type: typed attribute access and the
// conversion of arrays to and from atoms.
template <class T> struct host_calls;

// The element type of the caller's array picks the specialization, so a type without one doesn't
// compile. A new type needs all four calls.
template <> struct host_calls<long> {
    static constexpr auto get = object_attr_getlong_array;
    static constexpr auto set = object_attr_setlong_array;
    static constexpr auto from_atoms = atom_getlong_array;
    static constexpr auto to_atoms = atom_setlong_array;
};

template <> struct host_calls<unsigned char> {
    static constexpr auto get = object_attr_getchar_array;
    static constexpr auto set = object_attr_setchar_array;
    static constexpr auto from_atoms = atom_getchar_array;
    static constexpr auto to_atoms = atom_setchar_array;
};

template <> struct host_calls<float> {
    static constexpr auto get = object_attr_getfloat_array;
    static constexpr auto set = object_attr_setfloat_array;
    static constexpr auto from_atoms = atom_getfloat_array;
    static constexpr auto to_atoms = atom_setfloat_array;
};

template <> struct host_calls<double> {
    static constexpr auto get = object_attr_getdouble_array;
    static constexpr auto set = object_attr_setdouble_array;
    static constexpr auto from_atoms = atom_getdouble_array;
    static constexpr auto to_atoms = atom_setdouble_array;
};

template <> struct host_calls<qor_symbol *> {
    static constexpr auto get = object_attr_getsym_array;
    static constexpr auto set = object_attr_setsym_array;
    static constexpr auto from_atoms = atom_getsym_array;
    static constexpr auto to_atoms = atom_setsym_array;
};

bool has_attr(void *o, qor_symbol *name)
{
    return object_attr_get(o, name) != nullptr;
}

// Reads through "get<name>". The name may come from a script, so the
// message name is built to its full length. The count and pointer start
// cleared: a missing method answers 0 and leaves them as they were.
template <class T> long message_get(void *o, qor_symbol *name, long max, T *vals)
{
    if (!o || !name)
        return 0;
    long count = 0;
    qor_atom *atoms = nullptr;
    // For the name "size" the message is "getsize".
    qor_symbol *getter = gensym(("get" + std::string(name->s_name)).c_str());
    auto err = vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(o, getter, &count, &atoms)));
    // Values count only if the method answered no error and really gave atoms. The result is the
    // number the object gave; max is passed on to the conversion and doesn't lower it.
    long got = err == VXL_ERR_NONE && atoms && count > 0 ? count : 0;
    if (got)
        host_calls<T>::from_atoms(count, atoms, max, vals);
    // The array came from the method by the read convention, so it is freed here even after an
    // error. A negative count is passed on as 0 bytes.
    if (atoms)
        vxl_freebytes(atoms, std::max(count, 0L) * long(sizeof(qor_atom)));
    return got;
}

template <class T> long get_array(void *o, qor_symbol *name, long max, T *vals)
{
    // Building the message name can throw, and the callers are C functions, so the read runs
    // guarded with 0 values as its fallback.
    return vxl::guarded(0L, [&] {
        return has_attr(o, name) ? host_calls<T>::get(o, name, max, vals) : message_get(o, name, max, vals);
    });
}

// One value by the host's typed call, or the first value through the message.
template <class T, class HostGet> T get_value(void *o, qor_symbol *name, HostGet host_get)
{
    return vxl::guarded(T{}, [&] {
        // Starts at zero, so an object with neither the attribute nor the message reads as 0 or a
        // null symbol.
        T v{};
        if (has_attr(o, name))
            v = host_get(o, name);
        else
            message_get(o, name, 1, &v);
        return v;
    });
}

// The message is the attribute's plain name, without a "set" in front. The atoms live on the
// stack, so a longer list is cut: of 300 values 256 are sent.
template <class T> vxl_err message_set(void *o, qor_symbol *name, long count, const T *vals)
{
    if (!o || !name || !vals)
        return VXL_ERR_GENERIC;
    std::array<qor_atom, message_set_max> atoms{};
    long n = host_calls<T>::to_atoms(message_set_max, atoms.data(), count, vals);
    return vxl_err(reinterpret_cast<intptr_t>(
        vxl_object_method(o, name, vxl::as_arg(n), atoms.data())));
}

// Writes through the attribute (host_set) or the message, then touches the
// wrapper whatever the write gave.
template <class T, class HostSet>
vxl_err write_values(void *o, qor_symbol *name, long count, const T *vals, HostSet host_set)
{
    // host_set is passed as a callable so that it runs only when the attribute exists; otherwise
    // the same values go out as atoms.
    vxl_err err = has_attr(o, name) ? vxl_err_from_qor_err(host_set())
                                    : message_set(o, name, count, vals);
    vxl_attr_user_touch(o, name);
    return err;
}

template <class T> vxl_err set_array(void *o, qor_symbol *name, long count, const T *vals)
{
    return write_values(o, name, count, vals, [&] { return host_calls<T>::set(o, name, count, vals); });
}

// vxl_object_gettopmost answers the object itself when there is no wrapper, so a different pointer
// means that one exists.
bool is_wrapped(void *o)
{
    return o && vxl_object_gettopmost(o) != o;
}

// ---- filters ----

// Hands a new filter to the attribute, which owns it once installed.
void install(void *attr, qor_symbol *message, void *filter)
{
    // The method is looked up first because a missing one answers 0, which would read as success
    // and leave the filter with no owner.
    bool taken = vxl_object_getmethod(attr, message) && !vxl_object_method(attr, message, filter);
    // Must follow the message, since installing clears this mark. A filter that was not taken has
    // no holder, so it is freed here.
    if (taken)
        vxl::filter_made_here(filter);
    else
        vxl_object_free(filter);
}

vxl_err add_clip(void *attr, qor_symbol *message, double scale, double min, double max, long usemin,
                 long usemax, long usescale)
{
    if (!attr)
        return VXL_ERR_GENERIC;
    void *f = vxl_object_new(syms().clip);
    if (!f)
        return VXL_ERR_GENERIC;
    // The filter takes over the attribute's type, which decides whether clipped values are cut to
    // whole numbers. For a type that is neither char, long nor a float the filter leaves the atoms
    // alone.
    vxl_attr_setsym(f, syms().type, static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_gettype)));
    vxl_attr_setfloat(f, syms().scale, scale);
    vxl_attr_setfloat(f, syms().min, min);
    vxl_attr_setfloat(f, syms().max, max);
    vxl_attr_setlong(f, syms().usemin, usemin);
    vxl_attr_setlong(f, syms().usemax, usemax);
    vxl_attr_setlong(f, syms().usescale, usescale);
    install(attr, message, f);
    return VXL_ERR_NONE;
}

// The procedure travels as a plain pointer to the filter's constructor, so the filter is complete
// before it is installed and can be called at once.
vxl_err add_proc(void *attr, qor_symbol *message, vxl_attr_filterproc proc)
{
    if (!attr)
        return VXL_ERR_GENERIC;
    void *f = vxl_object_new(syms().proc, reinterpret_cast<void *>(proc));
    if (!f)
        return VXL_ERR_GENERIC;
    install(attr, message, f);
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

// A result of 0 may be the stored value or the lack of one; the two can't be told apart here.
VXL_API long vxl_attr_getlong(void *o, qor_symbol *name)
{
    return get_value<long>(o, name, object_attr_getlong);
}

VXL_API double vxl_attr_getfloat(void *o, qor_symbol *name)
{
    return get_value<double>(o, name, object_attr_getfloat);
}

VXL_API qor_symbol *vxl_attr_getsym(void *o, qor_symbol *name)
{
    return get_value<qor_symbol *>(o, name, object_attr_getsym);
}

// The message route needs an array, so the address of v serves as an array of one.
VXL_API vxl_err vxl_attr_setlong(void *o, qor_symbol *name, long v)
{
    return write_values(o, name, 1, &v, [&] { return object_attr_setlong(o, name, v); });
}

VXL_API vxl_err vxl_attr_setfloat(void *o, qor_symbol *name, double v)
{
    return write_values(o, name, 1, &v, [&] { return object_attr_setfloat(o, name, v); });
}

VXL_API vxl_err vxl_attr_setsym(void *o, qor_symbol *name, qor_symbol *v)
{
    return write_values(o, name, 1, &v, [&] { return object_attr_setsym(o, name, v); });
}

VXL_API long vxl_attr_getlong_array(void *o, qor_symbol *name, long max, long *vals)
{
    return get_array(o, name, max, vals);
}

VXL_API long vxl_attr_getchar_array(void *o, qor_symbol *name, long max, unsigned char *vals)
{
    return get_array(o, name, max, vals);
}

VXL_API long vxl_attr_getfloat_array(void *o, qor_symbol *name, long max, float *vals)
{
    return get_array(o, name, max, vals);
}

VXL_API long vxl_attr_getdouble_array(void *o, qor_symbol *name, long max, double *vals)
{
    return get_array(o, name, max, vals);
}

VXL_API long vxl_attr_getsym_array(void *o, qor_symbol *name, long max, qor_symbol **vals)
{
    return get_array(o, name, max, vals);
}

VXL_API vxl_err vxl_attr_setlong_array(void *o, qor_symbol *name, long count, const long *vals)
{
    return set_array(o, name, count, vals);
}

VXL_API vxl_err vxl_attr_setchar_array(void *o, qor_symbol *name, long count,
                                       const unsigned char *vals)
{
    return set_array(o, name, count, vals);
}

VXL_API vxl_err vxl_attr_setfloat_array(void *o, qor_symbol *name, long count, const float *vals)
{
    return set_array(o, name, count, vals);
}

VXL_API vxl_err vxl_attr_setdouble_array(void *o, qor_symbol *name, long count, const double *vals)
{
    return set_array(o, name, count, vals);
}

VXL_API vxl_err vxl_attr_setsym_array(void *o, qor_symbol *name, long count, qor_symbol *const *vals)
{
    return set_array(o, name, count, vals);
}

// Goes up one step, to the object stored under "qorwrapper". Null and unwrapped objects come back
// as they are.
VXL_API void *vxl_object_gettopmost(void *o)
{
    void *wrapper = nullptr;
    if (!o || object_obex_lookup(o, syms().qorwrapper, &wrapper) != QOR_ERR_NONE || !wrapper)
        return o;
    return wrapper;
}

// The wrapper is touched only if it has an attribute of that name. An object without a wrapper is
// not an error, which lets write_values call this after every write.
VXL_API vxl_err vxl_attr_user_touch(void *o, qor_symbol *name)
{
    if (!is_wrapped(o))
        return VXL_ERR_NONE;
    void *top = vxl_object_gettopmost(o);
    if (!has_attr(top, name))
        return VXL_ERR_NONE;
    return vxl_err_from_qor_err(object_attr_touch(top, name));
}

VXL_API vxl_err vxl_attr_user_touch_parse(void *o, const char *names)
{
    if (!is_wrapped(o))
        return VXL_ERR_NONE;
    return vxl_err_from_qor_err(object_attr_touch_parse(o, names));
}

// Sets the value on the wrapper when there is one, otherwise on the object itself.
VXL_API vxl_err vxl_attr_user_setvalueof(void *o, qor_symbol *name, long count, qor_atom *atoms)
{
    return vxl_err_from_qor_err(object_attr_setvalueof(vxl_object_gettopmost(o), name, count, atoms));
}

VXL_API vxl_err vxl_object_addattr(void *o, void *attr)
{
    qor_err err = object_addattr(o, attr);
    // Sent after the add, and only if it worked, so a listener finds the attribute already in
    // place.
    if (err == QOR_ERR_NONE && is_wrapped(o))
        object_notify(vxl_object_gettopmost(o), syms().attr_added, attr);
    return vxl_err_from_qor_err(err);
}

VXL_API vxl_err vxl_object_deleteattr(void *o, qor_symbol *name)
{
    // Only the object's own attribute can go: one that is not its class's.
    void *own = object_attr_get(o, name);
    // The lookup also finds attributes of the class, which all its objects share. Finding the same
    // pointer in the class means that there is nothing of the object's own to report.
    if (own && own == class_attr_get(object_class(o), name))
        own = nullptr;
    // Sent before the deletion, while the attribute passed along still exists.
    if (own && is_wrapped(o))
        object_notify(vxl_object_gettopmost(o), syms().attr_deleted, own);
    return vxl_err_from_qor_err(object_deleteattr(o, name));
}

// The scale of 1 is only a filler, since usescale is 0. Values are clipped before they are stored.
VXL_API vxl_err vxl_attr_addfilterset_clip(void *attr, double min, double max, long usemin, long usemax)
{
    return add_clip(attr, syms().filterset, 1, min, max, usemin, usemax, 0);
}

VXL_API vxl_err vxl_attr_addfilterget_clip(void *attr, double min, double max, long usemin, long usemax)
{
    return add_clip(attr, syms().filterget, 1, min, max, usemin, usemax, 0);
}

// The limits apply to the scaled value: with scale 0.01 and limits 0..1, setting 150 gives 1.5 and
// stores 1.
VXL_API vxl_err vxl_attr_addfilterset_clip_scale(void *attr, double scale, double min, double max,
                                                 long usemin, long usemax)
{
    return add_clip(attr, syms().filterset, scale, min, max, usemin, usemax, 1);
}

VXL_API vxl_err vxl_attr_addfilterget_clip_scale(void *attr, double scale, double min, double max,
                                                 long usemin, long usemax)
{
    return add_clip(attr, syms().filterget, scale, min, max, usemin, usemax, 1);
}

VXL_API vxl_err vxl_attr_addfilter_clip(void *attr, double min, double max, long usemin, long usemax)
{
    return vxl_attr_addfilterset_clip(attr, min, max, usemin, usemax);
}

// Scales and clips on the way in, then undoes the scale on the way out. With scale 0.5 and limits
// 0..10, setting 8 stores 4 and reads 8, while setting 30 stores 10 and reads 20. A long attribute
// also loses the fraction: 5 is stored as 2 and reads 4. The scale must not be 0, as it is
// inverted.
VXL_API vxl_err vxl_attr_addfilter_clip_scale(void *attr, double scale, double min, double max,
                                              long usemin, long usemax)
{
    vxl_err err = vxl_attr_addfilterset_clip_scale(attr, scale, min, max, usemin, usemax);
    if (err != VXL_ERR_NONE)
        return err;
    // Both limits are switched off here, so their zeros have no effect.
    return add_clip(attr, syms().filterget, 1 / scale, 0, 0, 0, 0, 1);
}

// The procedure may change the atoms in place; the setter then stores what it left.
VXL_API vxl_err vxl_attr_addfilterset_proc(void *attr, vxl_attr_filterproc proc)
{
    return add_proc(attr, syms().filterset, proc);
}

VXL_API vxl_err vxl_attr_addfilterget_proc(void *attr, vxl_attr_filterproc proc)
{
    return add_proc(attr, syms().filterget, proc);
}

} // extern "C"

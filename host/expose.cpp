// Exposure of a library class's methods and attributes as host messages of
// the host objects that wrap its instances, and the queries that tell an
// attribute's message from a method's.
#include "core/boundary.hpp"
#include "host/binding.hpp"
#include "host/expose.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/qor_attr.h"
#include "vexil/qor_expose.h"
#include "vexil/qor_obex.h"
#include "vexil/qor_usurp.h"
#include "vexil/symbols.h"
#include "qor/refpage.h"

#include <cstring>

namespace vxl::qor {

// Registers one message by the call that fits the target's kind. The trailing 0 ends the argument
// type list, so a message added here declares a single type.
qor_err target::add(qor_method m, const char *name, int type) const
{
    switch (kind) {
    case old_style:
        return addmess(m, name, type, 0);
    case new_style:
        return class_addmethod(cls, m, name, type, 0);
    case per_instance:
        return object_addmethod(object, m, name, type, 0);
    }
    return QOR_ERR_GENERIC;
}

// QOR_A_GIMME needs no dispatcher, so the worker itself is registered. The other four types find
// their row and use the column for the target's kind. The results of the registering calls are not
// looked at: true means the type was known, not that registration succeeded.
bool target::add_typed(long methodtype, qor_method worker, const char *name) const
{
    using reg_old = vxl_err (*)(qor_method, const char *);
    using reg_new = vxl_err (*)(qor_class *, qor_method, const char *);
    using reg_obj = vxl_err (*)(void *, qor_method, const char *);
    struct row {
        long type;
        reg_old o;
        reg_new n;
        reg_obj i;
    };
    static const row rows[] = {
        {QOR_A_DEFER, qor_addmethod_defer, qor_vxl_class_addmethod_defer, qor_vxl_object_addmethod_defer},
        {QOR_A_USURP, qor_addmethod_usurp, qor_vxl_class_addmethod_usurp, qor_vxl_object_addmethod_usurp},
        {QOR_A_DEFER_LOW, qor_addmethod_defer_low, qor_vxl_class_addmethod_defer_low,
         qor_vxl_object_addmethod_defer_low},
        {QOR_A_USURP_LOW, qor_addmethod_usurp_low, qor_vxl_class_addmethod_usurp_low,
         qor_vxl_object_addmethod_usurp_low},
    };
    if (methodtype == QOR_A_GIMME) {
        add(worker, name, QOR_A_GIMME);
        return true;
    }
    for (const row &r : rows) {
        if (r.type != methodtype)
            continue;
        if (kind == old_style)
            r.o(worker, name);
        else if (kind == new_style)
            r.n(cls, worker, name);
        else
            r.i(object, worker, name);
        return true;
    }
    return false;
}

void target::add(std::span<const vxl::method_row> rows, long flags) const
{
    // The order of the && matters, as add_typed registers as a side effect and must not run for a
    // row whose condition fails. When it returns false, the row is added under its raw type.
    for (const vxl::method_row &r : rows)
        if (vxl::applies(r.need, r.skip, flags) && !add_typed(r.type, r.fn, r.name))
            add(r.fn, r.name, r.type);
}

vxl_err expose_attribute(const target &t, void *attr, qor_method setter, qor_method getter)
{
    const auto &s = syms();
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    // An attribute without a name has nothing to register, which is not treated as an error.
    if (!name)
        return VXL_ERR_NONE;
    // The attribute picks the dispatch for each direction separately. A type that add_typed does
    // not know registers nothing for that direction, and no error comes back.
    auto method_type = [&](qor_symbol *which) {
        return long(intptr_t(vxl_object_method(attr, s.getmethodtype, which)));
    };
    if (vxl_object_method(attr, s.usercanset))
        t.add_typed(method_type(_vxl_sym_set), setter, name->s_name);
    if (!vxl_object_method(attr, s.usercanget))
        return VXL_ERR_NONE;
    // Built as a string: a name of any length has its getter.
    return vxl::guarded_err([&] {
        t.add_typed(method_type(_vxl_sym_get), getter, ("get" + std::string(name->s_name)).c_str());
        return vxl_err(VXL_ERR_NONE);
    });
}

// The test is on the text alone: `getdim` gives `dim`, but `getter` gives `ter`. A result does not
// prove that such an attribute exists.
qor_symbol *after_get(qor_symbol *s)
{
    return s && std::strncmp(s->s_name, "get", 3) == 0 ? gensym(s->s_name + 3) : nullptr;
}

} // namespace vxl::qor

namespace {

using vxl::qor::target;

// Picks the forwarding handler by the type code alone. QOR_A_GIMMEBACK sends its answer out
// through dumpout only when the flag asks for it, and is otherwise handled like a method with
// declared argument types.
qor_method handler_for(long type, int64_t flags)
{
    switch (type) {
    case QOR_A_GIMME:
        return QOR_METHOD(qor_vxl_gimme_method);
    case QOR_A_GIMMEBACK:
        return (flags & QOR_VXL_EXPOSE_GIMMEBACK_DUMPOUT) ? QOR_METHOD(qor_vxl_obex_gimmeback_dumpout)
                                                          : QOR_METHOD(qor_vxl_typed_method);
    case QOR_A_DEFER:
        return QOR_METHOD(qor_vxl_defer_method);
    case QOR_A_USURP:
    case QOR_A_USURP_LOW:
        return QOR_METHOD(qor_vxl_usurp_method);
    case QOR_A_DEFER_LOW:
        return QOR_METHOD(qor_vxl_defer_low_method);
    default:
        return QOR_METHOD(qor_vxl_typed_method); // the host converts to the declared types
    }
}

// Symbols are interned, one for each text, so comparing pointers compares names.
bool is_ignored(qor_symbol *name)
{
    const vxl::qor::ignore_list &l = vxl::qor::ignored();
    for (std::size_t i = 0; i < l.count; ++i)
        if (l.names[i] == name)
            return true;
    return false;
}

// Registers the handlers that forward to the wrapped object, unlike the host-owned attributes,
// which pass their own setter and getter. The names array comes from vxl_class_attr_getnames and
// is freed here; the symbols in it are not.
void expose_attributes(const target &t, qor_class *vxlclass)
{
    long count = 0;
    qor_symbol **names = nullptr;
    if (!vxlclass || vxl_class_attr_getnames(vxlclass, &count, &names) != VXL_ERR_NONE)
        return;
    for (long i = 0; i < count; ++i)
        if (void *attr = class_attr_get(vxlclass, names[i]))
            vxl::qor::expose_attribute(t, attr, QOR_METHOD(qor_vxl_attr_set), QOR_METHOD(qor_vxl_attr_getdump));
    sysmem_freeptr(names);
}

using refpage_query = char (*)(void *, void *);

// Serves both documentation queries. It goes from the host object to the wrapped object, its
// class, the method table kept as a class extra and the entry for s, which it passes to the query.
// A gap anywhere on that path gives 0.
long refpage_answer(void *x, qor_symbol *s, refpage_query query)
{
    void *o = qor_vxl_obex_vxlob_get(x);
    qor_class *c = o ? object_class(o) : nullptr;
    auto *table = c ? static_cast<qor_hashtab *>(class_extra_lookup(c, vxl::qor::syms().methods)) : nullptr;
    void *method = nullptr;
    if (!table || !s || hashtab_lookup(table, s, &method) != QOR_ERR_NONE || !method)
        return 0;
    // Goes through unsigned char so that a char with its top bit set does not become a negative
    // long.
    return long(static_cast<unsigned char>(query(o, method)));
}

} // namespace

namespace vxl::qor {

void expose_class(const target &t, qor_class *vxlclass, int64_t flags)
{
    if (!vxlclass)
        return;
    // The table ends at the entry whose symbol is null. Entries of type QOR_A_CANT are skipped, as
    // such methods are not meant to be called by message.
    for (const qor_messentry *e = class_messentries(vxlclass); e && e->m_sym; ++e) {
        if (is_ignored(e->m_sym) || e->m_type[0] == QOR_A_CANT)
            continue;
        // Registered as QOR_A_GIMME whatever the method declares, so the handler receives the
        // selector with its raw atoms.
        t.add(handler_for(e->m_type[0], flags), e->m_sym->s_name, QOR_A_GIMME);
    }
    expose_attributes(t, vxlclass);
}

} // namespace vxl::qor

extern "C" {

VXL_API void qor_vxl_class_addmethods_flags(qor_class *vxlclass, int64_t flags)
{
    vxl::qor::expose_class(target::defining(), vxlclass, flags);
}

VXL_API void qor_vxl_class_addmethods(qor_class *vxlclass)
{
    qor_vxl_class_addmethods_flags(vxlclass, 0);
}

VXL_API void qor_vxl_class_wrap_addmethods_flags(qor_class *c, qor_class *vxlclass, int64_t flags)
{
    if (c)
        vxl::qor::expose_class(target::of_class(c), vxlclass, flags);
}

VXL_API void qor_vxl_class_wrap_addmethods(qor_class *c, qor_class *vxlclass)
{
    qor_vxl_class_wrap_addmethods_flags(c, vxlclass, 0);
}

// The class is taken from the wrapped object, but the messages go on this one host object and not
// on its class.
VXL_API void qor_vxl_object_wrap_addmethods_flags(void *x, void *vxlob, int64_t flags)
{
    if (x && vxlob)
        vxl::qor::expose_class(target::of_object(x), object_class(vxlob), flags);
}

VXL_API void qor_vxl_object_wrap_addmethods(void *x, void *vxlob)
{
    qor_vxl_object_wrap_addmethods_flags(x, vxlob, 0);
}

VXL_API void qor_vxl_class_attrlist2methods(qor_class *vxlclass)
{
    expose_attributes(target::defining(), vxlclass);
}

VXL_API void qor_vxl_class_wrap_attrlist2methods(qor_class *c, qor_class *vxlclass)
{
    if (c)
        expose_attributes(target::of_class(c), vxlclass);
}

VXL_API void qor_vxl_object_wrap_attrlist2methods(void *x, void *vxlob)
{
    if (x && vxlob)
        expose_attributes(target::of_object(x), object_class(vxlob));
}

// Calls the wrapped object's method of the same name and passes its answer to dumpout. A method
// that answers nothing produces no output.
VXL_API void qor_vxl_obex_gimmeback_dumpout(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    qor_atom answer{};
    object_method_typed(qor_vxl_obex_vxlob_get(x), s, argc, argv, &answer);
    if (answer.a_type == QOR_A_NOTHING)
        return;
    long count = 1;
    qor_atom *atoms = &answer;
    // Only an atom array is read and freed; another object is someone's and
    // goes out as it is.
    void *array = answer.a_type == QOR_A_OBJ && object_classname(answer.a_w.w_obj) == vxl::qor::syms().atomarray
                      ? answer.a_w.w_obj
                      : nullptr;
    if (array && object_getvalueof(array, &count, &atoms) != QOR_ERR_NONE) {
        count = 0;
        atoms = nullptr;
    }
    // The answer is labelled without a leading "get": `getdim` goes out as `dim`, while a selector
    // without that prefix keeps its name.
    qor_symbol *out = vxl::qor::after_get(s);
    qor_vxl_obex_dumpout(x, out ? out : s, count, atoms);
    if (array) {
        sysmem_freeptr(atoms);
        freeobject(array);
    }
}

VXL_API long qor_vxl_method_is_attr(void *x, qor_symbol *s)
{
    if (!x || !s)
        return 0;
    // With "get" stripped, `dim` and `getdim` both lead to the attribute `dim`. Host-owned
    // attributes are tried before the wrapped object's.
    qor_symbol *name = vxl::qor::after_get(s);
    if (!name)
        name = s;
    if (vxl::qor::owned_attr(x, name))
        return 1;
    void *o = qor_vxl_obex_vxlob_get(x);
    return o && vxl_object_attr_get(o, name) ? 1 : 0;
}

VXL_API long qor_vxl_method_is_undocumented(void *x, qor_symbol *s)
{
    return refpage_answer(x, s, object_refpage_method_is_undocumented);
}

VXL_API long qor_vxl_method_is_groupreference(void *x, qor_symbol *s)
{
    return refpage_answer(x, s, object_refpage_method_is_groupreference);
}

// Reduces char and long to int, and float32 and float64 to float. Any other type, null included,
// comes back unchanged.
VXL_API qor_symbol *vxl2qortype(qor_symbol *type)
{
    const auto &s = vxl::qor::syms();
    if (type == _vxl_sym_char || type == _vxl_sym_long)
        return s.int_;
    if (type == _vxl_sym_float32 || type == _vxl_sym_float64)
        return s.float_;
    return type;
}

// On success the caller gets an array of names to free with sysmem_freeptr, as expose_attributes
// does. A null argument or a class without an attribute table gives VXL_ERR_GENERIC.
VXL_API vxl_err vxl_class_attr_getnames(qor_class *c, long *count, qor_symbol ***names)
{
    auto *table = c ? static_cast<qor_hashtab *>(class_attr_table(c)) : nullptr;
    if (!table || !count || !names || hashtab_getkeys(table, count, names) != QOR_ERR_NONE)
        return VXL_ERR_GENERIC;
    return VXL_ERR_NONE;
}

} // extern "C"

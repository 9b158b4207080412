// Attributes of wrapping host objects: the wrapped object's, set and read
// through host messages; those the host object owns, per class or per
// instance; "attrindex"; and the attribute groups of creation arguments.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "host/binding.hpp"
#include "host/expose.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/qor_attr.h"
#include "vexil/qor_obex.h"
#include "vexil/symbols.h"

#include <string>
#include <vector>

namespace {

using vxl::qor::target;
using vxl::qor::value;

// Null until qor_vxl_object_addattr has stored a list for this instance; `list` starts null so
// that a failed lookup reads as no list.
qor_linklist *instance_list(void *x)
{
    void *list = nullptr;
    object_obex_lookup(x, vxl::qor::syms().attrlist, &list);
    return static_cast<qor_linklist *>(list);
}

// Asks the attribute for its handler under `which` and casts it to F, so F must match the
// signature that handler was written with. The callers here test the result for null before
// calling it.
template <class F> F attr_fn(void *attr, qor_symbol *which)
{
    return reinterpret_cast<F>(vxl_object_method(attr, _vxl_sym_getmethod, which));
}

using getter = vxl_err (*)(void *, void *, long *, qor_atom **);
using setter = vxl_err (*)(void *, void *, long, qor_atom *);

// The name a "get..." selector asks for; the empty symbol for none.
qor_symbol *getter_name(qor_symbol *s)
{
    qor_symbol *name = vxl::qor::after_get(s);
    return name ? name : _vxl_sym_nothing;
}

void dump(void *x, qor_symbol *name, long count, qor_atom *atoms)
{
    if (qor_method fn = zgetfn(x, vxl::qor::syms().dumpout))
        reinterpret_cast<qor_deferfn>(reinterpret_cast<void (*)()>(fn))(x, name, count, atoms);
}

// Shared by the two class-level adds. The list is made on the first add. The attribute is kept in
// it as well as registered, because the setter and getter messages registered here find the
// attribute by name through that list when a message arrives.
vxl_err add_to_class(qor_vxl_classex *cx, void *attr, const target &t)
{
    if (!cx || !attr)
        return VXL_ERR_INVALID_PTR;
    if (!cx->attrlist && !(cx->attrlist = linklist_new()))
        return VXL_ERR_OUT_OF_MEM;
    linklist_append(cx->attrlist, attr);
    return vxl::qor::expose_attribute(t, attr, QOR_METHOD(qor_vxl_obex_attr_set),
                                      QOR_METHOD(qor_vxl_obex_attr_getdump));
}

bool is_attribute_word(const qor_atom &a)
{
    qor_symbol *s = atom_getsym(&a);
    return s && s->s_name[0] == '@';
}

// The first taker wins: a settable host-owned attribute, a settable attribute of the wrapped
// object, a method the wrapped object's argsafe lookup returns, then attrindex. A settable
// host-owned attribute so hides a wrapped one of the same name, while one that users cannot set
// falls through to the later tests.
void apply_group(void *x, qor_symbol *name, long argc, qor_atom *argv)
{
    void *o = qor_vxl_obex_vxlob_get(x);
    if (qor_vxl_obex_attr_usercanset(x, name)) {
        qor_vxl_obex_attr_method_direct(x, name, argc, argv);
        return;
    }
    if (o && vxl_object_attr_usercanset(o, name)) {
        vxl_object_method(o, name, vxl::as_arg(argc), argv);
        return;
    }
    if (qor_symbol *safe = o ? vxl_object_method_argsafe_get(o, name) : nullptr) {
        object_method_typed(o, safe, argc, argv, nullptr);
        return;
    }
    if (name == vxl::qor::syms().attrindex) {
        qor_vxl_attrindex(x, name, argc, argv);
        return;
    }
    vxl_object_error(x, "%s: \"%s\" is not a valid attribute argument", object_classname(x)->s_name, name->s_name);
}


} // namespace

namespace vxl::qor {

// Searches the list that applies to x and gives the first attribute whose name matches. `found`
// starts null, so no list, no name and no match all return null. The attribute still belongs to
// the list; callers must not free it.
void *owned_attr(void *x, qor_symbol *name)
{
    qor_linklist *list = qor_vxl_obex_attrlist_get(x);
    void *found = nullptr;
    if (list && name)
        linklist_findfirst(list, &found, [](void *a, void *n) { return vxl_attr_symcompare(a, static_cast<qor_symbol *>(n)); },
                           name);
    return found;
}

} // namespace vxl::qor

extern "C" {

VXL_API void qor_vxl_attr_set(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    void *o = qor_vxl_obex_vxlob_get(x);
    if (!o || !s)
        return;
    vxl_object_method(o, s, vxl::as_arg(argc), argv);
    if (void *attr = object_attr_get(o, s))
        object_notify(x, vxl::qor::syms().attr_modified, attr);
}

VXL_API vxl_err qor_vxl_attr_get(void *x, qor_symbol *name, long *count, qor_atom **atoms)
{
    void *o = qor_vxl_obex_vxlob_get(x);
    if (!o || !name || !count || !atoms)
        return VXL_ERR_NONE;
    // For `dim` the message sent is `getdim`. Building that string may throw, and an exception
    // must not leave a C function.
    return vxl::guarded_err([&] {
        vxl_object_method(o, gensym(("get" + std::string(name->s_name)).c_str()), count, atoms);
        return vxl_err(VXL_ERR_NONE);
    });
}

VXL_API void qor_vxl_attr_getdump(void *x, qor_symbol *s, long, qor_atom *)
{
    qor_symbol *name = getter_name(s);
    // Starts with a zero count and a null array, so a read that fills nothing dumps the name with
    // no values. The array is freed after dump has returned.
    value v;
    qor_vxl_attr_get(x, name, &v.count, &v.atoms);
    dump(x, name, v.size(), v.atoms);
}

VXL_API vxl_err qor_vxl_classex_addattr(qor_vxl_classex *cx, void *attr)
{
    return add_to_class(cx, attr, target::defining());
}

// A null class, or one without the extra record, leaves cx null, which add_to_class answers with
// VXL_ERR_INVALID_PTR before it uses the target.
VXL_API vxl_err qor_vxl_class_addattr(qor_class *c, void *attr)
{
    auto *cx = c ? static_cast<qor_vxl_classex *>(class_extra_lookup(c, _vxl_sym_qor_vxl_classex)) : nullptr;
    return add_to_class(cx, attr, target::of_class(c));
}

// The first add gives the instance its own list, seeded with the class's attributes. The seeding
// is needed because lookups stop at an instance list and no longer consult the class. For the same
// reason, attributes added to the class afterwards are not found through this instance.
VXL_API vxl_err qor_vxl_object_addattr(void *x, void *attr)
{
    if (!x || !attr)
        return VXL_ERR_INVALID_PTR;
    qor_linklist *list = instance_list(x);
    if (!list) {
        qor_vxl_classex *cx = qor_vxl_classex_get(x);
        if (!(list = linklist_new()))
            return VXL_ERR_OUT_OF_MEM;
        for (long i = 0; cx && cx->attrlist && i < linklist_getsize(cx->attrlist); ++i)
            qor_vxl_object_attr_duplicateretain(linklist_getindex(cx->attrlist, i), list);
        // Owned by the key store: the list goes with the host object and
        // lets go of the class's attributes it retained.
        object_obex_storeflags(x, vxl::qor::syms().attrlist, list, 0);
    }
    linklist_append(list, attr);
    return vxl::qor::expose_attribute(target::of_object(x), attr, QOR_METHOD(qor_vxl_obex_attr_set),
                                      QOR_METHOD(qor_vxl_obex_attr_getdump));
}

// The retain must succeed before the append: the list lets go of a reference for its entries when
// it is freed, so an attribute that could not be retained is left out.
VXL_API void qor_vxl_object_attr_duplicateretain(void *attr, qor_linklist *list)
{
    if (attr && list && object_retain(attr) == QOR_ERR_NONE)
        linklist_append(list, attr);
}

VXL_API qor_linklist *qor_vxl_obex_attrlist_get(void *x)
{
    if (!x)
        return nullptr;
    if (qor_linklist *own = instance_list(x))
        return own;
    qor_vxl_classex *cx = qor_vxl_classex_get(x);
    return cx ? cx->attrlist : nullptr;
}

// Two misses are told apart. No list at all is VXL_ERR_GENERIC; an unknown name, or an attribute
// without a getter, is VXL_ERR_NONE and leaves count and atoms as the caller set them.
VXL_API vxl_err qor_vxl_obex_attr_get(void *x, qor_symbol *name, long *count, qor_atom **atoms)
{
    if (!x || !qor_vxl_obex_attrlist_get(x))
        return VXL_ERR_GENERIC;
    void *attr = vxl::qor::owned_attr(x, name);
    if (!attr)
        return VXL_ERR_NONE;
    auto get = attr_fn<getter>(attr, _vxl_sym_get);
    return get ? get(x, attr, count, atoms) : vxl_err(VXL_ERR_NONE);
}

VXL_API vxl_err qor_vxl_obex_attr_set(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!x || !qor_vxl_obex_attrlist_get(x))
        return VXL_ERR_GENERIC;
    void *attr = vxl::qor::owned_attr(x, s);
    auto set = attr ? attr_fn<setter>(attr, _vxl_sym_set) : nullptr;
    vxl_err e = set ? set(x, attr, argc, argv) : vxl_err(VXL_ERR_GENERIC);
    qor_symbol *modified = vxl::qor::syms().attr_modified;
    object_notify(x, modified, attr);
    // A box that is a separate object is told too; the comparison keeps an object that is its own
    // box from notifying twice.
    void *box = qor_vxl_obex_box_get(x);
    if (box && box != x)
        object_notify(box, modified, attr);
    return e;
}

VXL_API void qor_vxl_obex_attr_getdump(void *x, qor_symbol *s, long, qor_atom *)
{
    qor_symbol *name = getter_name(s);
    value v;
    if (vxl_err e = qor_vxl_obex_attr_get(x, name, &v.count, &v.atoms))
        vxl_error_code(x, e);
    else
        dump(x, name, v.size(), v.atoms);
}

VXL_API long qor_vxl_obex_attr_usercanset(void *x, qor_symbol *name)
{
    void *attr = vxl::qor::owned_attr(x, name);
    return attr ? long(intptr_t(vxl_object_method(attr, vxl::qor::syms().usercanset))) : 0;
}

// Calls the setter without the notifications that qor_vxl_obex_attr_set sends; apply_group uses it
// for creation arguments.
VXL_API vxl_err qor_vxl_obex_attr_method_direct(void *x, qor_symbol *name, long argc, qor_atom *argv)
{
    void *attr = vxl::qor::owned_attr(x, name);
    if (auto set = attr ? attr_fn<setter>(attr, _vxl_sym_set) : nullptr)
        set(x, attr, argc, argv);
    return VXL_ERR_NONE;
}

// Takes a name, an index and a value, the last two 0 when left out. If `foo` holds 1 2, the
// arguments `foo 3 9` grow the list to four elements, padded with 0, and send `foo 1 2 0 9` to x.
VXL_API void qor_vxl_attrindex(void *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x || argc < 0 || (argc > 0 && !argv))
        return;
    qor_symbol *name = argc > 0 ? atom_getsym(argv) : nullptr;
    if (!name)
        name = _vxl_sym_nothing;
    const qor_atom_long index = argc > 1 ? atom_getlong(argv + 1) : 0;
    qor_atom element;
    if (argc > 2)
        element = argv[2];
    else
        atom_setlong(&element, 0);
    // The index sizes the list: one outside 0 to the limit would allocate
    // without bound or write before it.
    if (index < 0 || index > QOR_VXL_ATTRINDEX_MAX) {
        vxl_object_error(x, "%s: attrindex %s: index %lld is outside 0 to %d", object_classname(x)->s_name,
                         name->s_name, static_cast<long long>(index), QOR_VXL_ATTRINDEX_MAX);
        return;
    }
    vxl::guarded([&] {
        value v;
        // A host-owned attribute of the name, else the wrapped object's.
        if (vxl::qor::owned_attr(x, name))
            qor_vxl_obex_attr_get(x, name, &v.count, &v.atoms);
        else
            qor_vxl_attr_get(x, name, &v.count, &v.atoms);
        std::vector<qor_atom> list(v.atoms, v.atoms + v.size());
        if (index >= long(list.size())) {
            qor_atom zero;
            atom_setlong(&zero, 0);
            list.resize(size_t(index) + 1, zero);
        }
        list[size_t(index)] = element;
        // Sent to x as an ordinary message, so the write goes through the setter registered under
        // that name.
        typedmess(x, name, long(list.size()), list.data());
    });
}

VXL_API long qor_vxl_attr_args_offset(long argc, qor_atom *argv)
{
    return attr_args_offset(argc, argv);
}

VXL_API void qor_vxl_attr_args(void *x, long argc, qor_atom *argv)
{
    if (!x || !argv || argc <= 0)
        return;
    long i = qor_vxl_attr_args_offset(argc, argv);
    while (i < argc - 1) { // a word that is the last argument opens no group
        // A group runs up to the next '@' word. In `@a 1 2 @b 3`, i = 0 gives end = 3 and two
        // values; then i = 3 gives end = 5 and one value.
        long end = i + 1;
        while (end < argc && !is_attribute_word(argv[end]))
            ++end;
        // Steps over the '@'. After the first group, i stands on the word that ended the previous
        // one, so the atom read here is a symbol.
        apply_group(x, gensym(atom_getsym(argv + i)->s_name + 1), end - i - 1, argv + i + 1);
        i = end;
    }
}

} // extern "C"

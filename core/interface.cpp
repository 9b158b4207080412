// Class interfaces: a class answers the messages and attributes of another
// class by forwarding them to an object it holds at a byte offset (or to
// itself at offset 0).
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstring>

namespace {

// Method information (on a forwarding method object) and decorator record
// (in the class's decorator table). Host memory, kept for the process's life.
struct method_info {
    long flags;
    long offset;
    qor_class *interface_class;
    void *method; // the interface's method object
};

// On a forwarding attribute (a clone of the interface's attribute).
struct attr_info {
    long flags;
    long offset;
    qor_class *interface_class;
    void *attr; // the interface's attribute object
    qor_symbol *name;
    vxl_attr_getter get;
    vxl_attr_setter set;
};

#define INTERFACE_SYMBOLS(S, T)                                                                    \
    S(methods) S(getmesslist) T(methodinfo, "interface_methodinfo") T(attrinfo, "interface_attrinfo") \
    T(decorators, "interface_decorators") S(interfaces) S(setmethod) S(filterget) S(filterset)
VXL_SYMBOLS(syms, INTERFACE_SYMBOLS);

qor_hashtab *methods_of(qor_class *c)
{
    return static_cast<qor_hashtab *>(class_extra_lookup(c, syms().methods));
}

void *lookup(qor_hashtab *table, qor_symbol *key)
{
    void *value = nullptr;
    if (table)
        hashtab_lookup(table, key, &value);
    return value;
}

// A class extra table, made on first use.
qor_hashtab *extra_table(qor_class *c, qor_symbol *key)
{
    auto *t = static_cast<qor_hashtab *>(class_extra_lookup(c, key));
    if (!t && (t = hashtab_new(0)))
        class_extra_store(c, key, t);
    return t;
}

// The keys of a host table in order, freed with the walker.
struct keys_of {
    long count = 0;
    qor_symbol **keys = nullptr;
    explicit keys_of(qor_hashtab *t)
    {
        if (t)
            hashtab_getkeys(t, &count, &keys);
    }
    keys_of(const keys_of &) = delete;
    keys_of &operator=(const keys_of &) = delete;
    ~keys_of() { sysmem_freeptr(keys); }
    qor_symbol **begin() const { return keys; }
    qor_symbol **end() const { return keys + count; }
};

template <class T> T *new_record(const T &value)
{
    auto *r = static_cast<T *>(sysmem_newptrclear(sizeof(T)));
    if (r)
        *r = value;
    return r;
}

// The record's address is kept as the value of a long attribute of the
// holder; a record that cannot be attached is freed.
bool attach_info(void *holder, qor_symbol *key, void *record, long flags)
{
    void *a = record ? vxl_object_new(_vxl_sym_vxl_attribute, const_cast<char *>(key->s_name), _vxl_sym_long,
                                      vxl::as_arg(flags))
                     : nullptr;
    if (a && object_addattr(holder, a) == QOR_ERR_NONE &&
        object_attr_setlong(holder, key, qor_atom_long(reinterpret_cast<intptr_t>(record))) == QOR_ERR_NONE)
        return true;
    if (a && object_attr_get(holder, key) != a)
        vxl_object_free(a);
    sysmem_freeptr(record);
    return false;
}

template <class T> T *info_of(void *holder, qor_symbol *key)
{
    if (!holder || !object_attr_get(holder, key))
        return nullptr;
    return reinterpret_cast<T *>(intptr_t(object_attr_getlong(holder, key)));
}

// The object the interface's code works on: the one pointed to from the
// instance at the offset, or the instance itself.
void *target_of(void *o, long offset)
{
    if (!o || !offset)
        return o;
    void *t = nullptr;
    std::memcpy(&t, static_cast<char *>(o) + offset, sizeof t);
    return t;
}

bool is_forwardable(int type)
{
    return type == QOR_A_GIMME || type == QOR_A_GIMMEBACK || type == QOR_A_DEFER ||
           type == QOR_A_USURP || type == QOR_A_DEFER_LOW || type == QOR_A_USURP_LOW;
}

// ---- forwarders ----

using gimme_fn = void *(*)(void *, qor_symbol *, long, qor_atom *);
using gimmeback_fn = void *(*)(void *, qor_symbol *, long, qor_atom *, qor_atom *);

void *forward(void *o, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    void *mo = lookup(methods_of(object_class(o)), s);
    if (!mo) {
        vxl_object_error(o, "vxl_interface_method_gimmeback: couldn't find methodobject %s",
                         s ? s->s_name : "");
        return nullptr;
    }
    auto *info = info_of<method_info>(mo, syms().methodinfo);
    if (!info)
        return nullptr;
    // The holder may not have made its interface object (yet).
    void *target = target_of(o, info->offset);
    if (!target)
        return vxl::as_arg(VXL_ERR_GENERIC);
    auto *e = static_cast<qor_messentry *>(object_method(info->method, syms().getmesslist));
    int type = e ? e->m_type[0] : 0;
    if (type == QOR_A_GIMMEBACK)
        return vxl::method_as<gimmeback_fn>(e->m_fun)(target, s, argc, argv, rv);
    if (is_forwardable(type))
        return vxl::method_as<gimme_fn>(e->m_fun)(target, s, argc, argv);
    vxl_object_error(o, "vxl_interface_method_gimmeback: unsuported method type %s", s->s_name);
    return nullptr;
}

void *forward_gimme(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    return forward(o, s, argc, argv, nullptr);
}

void *forward_gimmeback(void *o, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    return forward(o, s, argc, argv, rv);
}

vxl_err forward_attr_get(void *o, void *attr, long *count, qor_atom **atoms)
{
    auto *info = info_of<attr_info>(attr, syms().attrinfo);
    if (!info || !o)
        return VXL_ERR_GENERIC;
    if (!info->offset)
        return info->get ? info->get(o, info->attr, count, atoms) : vxl_err(VXL_ERR_GENERIC);
    void *target = target_of(o, info->offset);
    if (!target)
        return VXL_ERR_GENERIC;
    return vxl_err_from_qor_err(object_attr_getvalueof(target, info->name, count, atoms));
}

vxl_err forward_attr_set(void *o, void *attr, long count, qor_atom *atoms)
{
    auto *info = info_of<attr_info>(attr, syms().attrinfo);
    if (!info || !o)
        return VXL_ERR_GENERIC;
    if (!info->offset)
        return info->set ? info->set(o, info->attr, count, atoms) : vxl_err(VXL_ERR_GENERIC);
    void *target = target_of(o, info->offset);
    if (!target)
        return VXL_ERR_GENERIC;
    return vxl_err_from_qor_err(object_attr_setvalueof(target, info->name, count, atoms));
}

// "decorator": the object that carries the private interface method of the name.
void *decorator(void *o, qor_symbol *name)
{
    auto *table = static_cast<qor_hashtab *>(class_extra_lookup(object_class(o), syms().decorators));
    auto *record = static_cast<method_info *>(lookup(table, name));
    return record ? target_of(o, record->offset) : nullptr;
}

// ---- mixing in ----

// The first record of a name stays: the class's own decorators come first.
void add_decorator(qor_class *c, qor_symbol *name, const method_info &info)
{
    // Records are plain memory, which the host table never frees.
    qor_hashtab *table = extra_table(c, syms().decorators);
    if (!table || lookup(table, name))
        return;
    if (method_info *r = new_record(info))
        hashtab_store(table, name, r);
    if (!class_mess(c, _vxl_sym_decorator))
        vxl_class_addmethod(c, QOR_METHOD(decorator), "decorator", QOR_A_CANT, 0);
}

// Clones of the attributes the interface's method object carries; the
// method information already attached keeps its place.
void copy_method_attributes(void *from, void *to)
{
    long count = 0;
    qor_symbol **names = nullptr;
    object_attr_getnames(from, &count, &names);
    for (long i = 0; i < count; ++i) {
        void *clone = object_clone(object_attr_get(from, names[i]));
        if (clone && object_addattr(to, clone) != QOR_ERR_NONE)
            vxl_object_free(clone);
    }
    sysmem_freeptr(names);
}

void mix_methods(qor_class *c, qor_class *iface, long offset, long flags)
{
    qor_hashtab *imethods = methods_of(iface);
    for (qor_symbol *name : keys_of(imethods)) {
        qor_messentry *e = class_mess(iface, name);
        if (!e || class_mess(c, name))
            continue;
        void *imo = lookup(imethods, name);
        int type = e->m_type[0];
        if (is_forwardable(type)) {
            qor_method fwd =
                type == QOR_A_GIMMEBACK ? QOR_METHOD(forward_gimmeback) : QOR_METHOD(forward_gimme);
            vxl_class_addmethod(c, fwd, name->s_name, type, 0);
            void *mo = lookup(methods_of(c), name);
            if (!mo) {
                vxl_object_post(nullptr, "vxl_class_interface_methodhash_cb: problems finding %s method",
                                name->s_name);
                continue;
            }
            attach_info(mo, syms().methodinfo, new_record(method_info{flags, offset, iface, imo}), 0);
            copy_method_attributes(imo, mo);
        } else if (type == QOR_A_CANT) {
            add_decorator(c, name, {flags, offset, iface, imo});
        } else {
            vxl_object_post(nullptr,
                            "vxl_class_interface_methodhash_cb: unsupported method type for %s. trying to "
                            "add from %s to %s",
                            name->s_name, class_nameget(iface)->s_name, class_nameget(c)->s_name);
        }
    }
}

void mix_decorators(qor_class *c, qor_class *iface, long offset, long flags)
{
    auto *table = static_cast<qor_hashtab *>(class_extra_lookup(iface, syms().decorators));
    for (qor_symbol *name : keys_of(table)) {
        auto *record = static_cast<method_info *>(lookup(table, name));
        if (record && !class_mess(c, name))
            add_decorator(c, name, {flags, offset, iface, record->method});
    }
}

// The interface attribute's own "getmethod" answer, called by the forwarders at offset 0.
template <class F> F recorded(void *attr, qor_symbol *which)
{
    void *m = vxl_object_method(attr, _vxl_sym_getmethod, which);
    return vxl::method_as<F>(reinterpret_cast<qor_method>(m));
}

void mix_attributes(qor_class *c, qor_class *iface, long offset, long flags)
{
    for (qor_symbol *name : keys_of(static_cast<qor_hashtab *>(class_attr_table(iface)))) {
        if (class_attr_get(c, name)) {
            if (flags & VXL_INTERFACE_REPORT_OVERRIDDEN)
                vxl_object_post(nullptr,
                                "vxl_class_interface_attrhash_cb: IGNORING OVERRIDDEN ATTRIBUTE %s. trying to "
                                "add from %s to %s",
                                name->s_name, class_nameget(iface)->s_name, class_nameget(c)->s_name);
            continue;
        }
        void *attr = class_attr_get(iface, name);
        void *clone = object_clone(attr);
        if (!clone)
            continue;
        attr_info info{flags, offset, iface, attr, name, recorded<vxl_attr_getter>(attr, _vxl_sym_get),
                       recorded<vxl_attr_setter>(attr, _vxl_sym_set)};
        vxl_object_method(clone, syms().setmethod, _vxl_sym_get, QOR_METHOD(forward_attr_get));
        vxl_object_method(clone, syms().setmethod, _vxl_sym_set, QOR_METHOD(forward_attr_set));
        // The methods recorded already filter; the clone's own filters would
        // apply the interface's filters a second time.
        vxl_object_method(clone, syms().filterget, nullptr);
        vxl_object_method(clone, syms().filterset, nullptr);
        // Kept from users, as the value is an address.
        if (!attach_info(clone, syms().attrinfo, new_record(info),
                         QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER)) {
            vxl_object_free(clone);
            continue;
        }
        if (vxl_class_addattr(c, clone) != VXL_ERR_NONE) {
            sysmem_freeptr(info_of<attr_info>(clone, syms().attrinfo));
            vxl_object_free(clone);
        }
    }
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_class_addinterface(qor_class *c, qor_class *interface_class, long offset,
                                       long flags)
{
    if (!c || !interface_class)
        return VXL_ERR_GENERIC;
    mix_methods(c, interface_class, offset, flags);
    mix_decorators(c, interface_class, offset, flags);
    mix_attributes(c, interface_class, offset, flags);
    if (qor_hashtab *interfaces = extra_table(c, syms().interfaces))
        hashtab_store(interfaces, class_nameget(interface_class), interface_class);
    return VXL_ERR_NONE;
}

} // extern "C"

// Attributes: lookup, reading and writing through attribute objects, typed
// calls, notification of changes, per-object attributes and the host's own
// offset attribute class.
#include "internal.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

// Finds attributes by name and moves values between them, atoms and plain C arrays. resolve picks
// the attribute and the object that holds its value; object_attr_getvalueof and
// object_attr_setvalueof then ask the attribute for permission and for its get or set function,
// and call that with the owner. The typed calls are thin layers over those two, through get_array
// and set_array. attr_offset is the built-in kind of attribute, whose default functions read and
// write one value at a byte offset in the owner. Names are compared as interned symbol pointers.
struct attr_syms {
    qor_symbol *nothing, *getname, *gettype, *getmethod, *get, *set, *canget, *canset, *usercanget,
        *usercanset, *object_clone, *attr_modified, *attr_get, *attr_gettarget, *attr_getnames;
};

const attr_syms &syms()
{
    // The fields are filled by position, so this list must keep the order in which attr_syms
    // declares them. They are interned once, which spares later lookups the symbol table's lock.
    static const attr_syms s{gensym(""),           gensym("getname"),    gensym("gettype"),
                             gensym("getmethod"),  gensym("get"),        gensym("set"),
                             gensym("canget"),     gensym("canset"),     gensym("usercanget"),
                             gensym("usercanset"), gensym("object_clone"), gensym("attr_modified"),
                             gensym("attr_get"),   gensym("attr_gettarget"), gensym("attr_getnames")};
    return s;
}

// ---- one C type to and from an atom ----

template <class T> struct value_rules;

template <> struct value_rules<qor_atom_long> {
    static qor_atom_long get(const qor_atom &a) { return atom_getlong(&a); }
    static void set(qor_atom &a, qor_atom_long v) { atom_setlong(&a, v); }
};

template <> struct value_rules<unsigned char> {
    // The low 8 bits of the long, as a cast to a byte would keep them.
    static unsigned char get(const qor_atom &a)
    {
        // 300 gives 44 and -1 gives 255, where atom_getcharfix would clamp them to 255 and 0.
        return static_cast<unsigned char>(uint64_t(atom_getlong(&a)) & 0xFF);
    }
    static void set(qor_atom &a, unsigned char v) { atom_setlong(&a, v); }
};

template <> struct value_rules<float> {
    static float get(const qor_atom &a) { return static_cast<float>(atom_getfloat(&a)); }
    static void set(qor_atom &a, float v) { atom_setfloat(&a, v); }
};

template <> struct value_rules<double> {
    static double get(const qor_atom &a) { return atom_getfloat(&a); }
    static void set(qor_atom &a, double v) { atom_setfloat(&a, v); }
};

template <> struct value_rules<qor_symbol *> {
    static qor_symbol *get(const qor_atom &a)
    {
        qor_symbol *s = atom_getsym(&a);
        // An atom of another kind gives the empty symbol, so a caller can use s_name of a
        // converted value without a null check.
        return s ? s : syms().nothing;
    }
    static void set(qor_atom &a, qor_symbol *v) { atom_setsym(&a, v); }
};

template <> struct value_rules<void *> {
    static void *get(const qor_atom &a) { return atom_getobj(&a); }
    static void set(qor_atom &a, void *v) { atom_setobj(&a, v); }
};

template <> struct value_rules<qor_atom> {
    static qor_atom get(const qor_atom &a) { return a; }
    static void set(qor_atom &a, const qor_atom &v) { a = v; }
};

// Packed values may sit at any byte offset of an owner, so they are moved
// with memcpy.
template <class T> void packed_to_atoms(const void *values, long n, qor_atom *atoms)
{
    auto *p = static_cast<const char *>(values);
    for (long i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, p + i * long(sizeof(T)), sizeof(T));
        value_rules<T>::set(atoms[i], v);
    }
}

template <class T> void packed_from_atoms(void *values, long n, const qor_atom *atoms)
{
    auto *p = static_cast<char *>(values);
    for (long i = 0; i < n; ++i) {
        // An atom of the wrong kind is not skipped: it stores the getter's fallback, which is 0
        // for numbers, the empty symbol or a null pointer.
        T v = value_rules<T>::get(atoms[i]);
        std::memcpy(p + i * long(sizeof(T)), &v, sizeof(T));
    }
}

// Lets a type that is named at run time reach the templates: the size of one packed value and the
// two converters compiled for it.
struct type_rules {
    qor_symbol *type;
    long size;
    void (*to_atoms)(const void *, long, qor_atom *);
    void (*from_atoms)(void *, long, const qor_atom *);
};

template <class T> type_rules rules_of(const char *name)
{
    return {gensym(name), long(sizeof(T)), packed_to_atoms<T>, packed_from_atoms<T>};
}

// Matches by pointer, so the type must be a symbol from gensym; null or an unknown name gives
// null. "object" and "pointer" share the void * rules.
const type_rules *find_rules(qor_symbol *type)
{
    static const std::array<type_rules, 8> table{
        rules_of<unsigned char>("char"), rules_of<qor_atom_long>("long"),
        rules_of<float>("float32"),      rules_of<double>("float64"),
        rules_of<qor_symbol *>("symbol"), rules_of<qor_atom>("atom"),
        rules_of<void *>("object"),      rules_of<void *>("pointer")};
    for (const type_rules &r : table)
        if (r.type == type)
            return &r;
    return nullptr;
}

template <class T> long atoms_to_c(long ac, const qor_atom *av, long count, T *vals)
{
    if (ac < 0 || count < 0 || !av || !vals)
        return 0;
    // Five atoms with room for three values copy three and return 3.
    long n = std::min(ac, count);
    for (long i = 0; i < n; ++i)
        vals[i] = value_rules<T>::get(av[i]);
    return n;
}

template <class T> long c_to_atoms(long ac, qor_atom *av, long count, const T *vals)
{
    if (ac < 0 || count < 0 || !av || !vals)
        return 0;
    long n = std::min(ac, count);
    for (long i = 0; i < n; ++i)
        value_rules<T>::set(av[i], vals[i]);
    return n;
}

// ---- reading and writing through the attribute object ----

bool is_object(const void *o)
{
    auto *ob = static_cast<const qor_object *>(o);
    return ob && ob->o_magic == QOR_OBJECT_MAGIC;
}

// A private message of the object's through which it names attributes that
// live elsewhere (a host object that carries another object's).
bool delegates(void *o, qor_symbol *msg)
{
    const qor_messentry *e = object_mess(o, msg);
    return e && e->m_type[0] == QOR_A_CANT;
}

// An attribute and the object whose value it holds.
struct found_attr {
    void *attr = nullptr;
    void *owner = nullptr;
};

// The object's own attribute, its class's, else the one its "attr_get"
// names, held by the object its "attr_gettarget" names. The depth bounds a
// chain of objects that carry each other's attributes.
found_attr resolve(void *o, qor_symbol *name)
{
    // Counts nested lookups on this thread, since an object's attr_get method may come back here
    // through another object. With more than 8 open the lookup finds nothing, so two objects that
    // carry each other's attributes end the search instead of exhausting the stack.
    static thread_local int depth = 0;
    if (!is_object(o) || !name || depth > 8)
        return {};
    auto *ob = static_cast<qor_object *>(o);
    // Searched before the class, so an attribute added to this one object hides a class attribute
    // of the same name.
    if (ob->o_ext)
        for (auto &[n, attr] : ob->o_ext->attrs.list)
            if (n == name)
                return {attr, o};
    if (void *attr = class_attr_get(ob->o_class, name))
        return {attr, o};
    if (!delegates(o, syms().attr_get))
        return {};
    ++depth;
    // The owner starts as o and changes only when attr_gettarget names another object. It matters
    // because an offset attribute reads and writes the owner's memory, not that of the object that
    // was asked.
    found_attr f{object_method(o, syms().attr_get, name), o};
    if (f.attr && delegates(o, syms().attr_gettarget))
        if (void *owner = object_method(o, syms().attr_gettarget, name))
            f.owner = owner;
    --depth;
    return f.attr ? f : found_attr{};
}

// An attribute that answers the flag message with 0 refuses; one without
// the message does not.
bool refuses(void *attr, qor_symbol *msg)
{
    return object_getmethod(attr, msg) && !object_method(attr, msg);
}

template <class F> F attr_method(void *attr, qor_symbol *which)
{
    // The function comes back as a plain pointer, so F must match the signature it was written
    // with. Callers check for null, which offset_getmethod gives for a name it does not know.
    return reinterpret_cast<F>(object_method(attr, syms().getmethod, which));
}

// The whole value in a fresh array, freed with the reader.
struct fresh_value {
    long count = 0;
    qor_atom *atoms = nullptr;
    fresh_value() = default;
    // Two holders of the same array would both free it.
    fresh_value(const fresh_value &) = delete;
    fresh_value &operator=(const fresh_value &) = delete;
    ~fresh_value() { sysmem_freeptr(atoms); }
    bool read(void *o, qor_symbol *name)
    {
        // count and atoms start at 0 and null, which makes a getter such as offset_get allocate
        // the array. An empty value counts as a failed read.
        return object_attr_getvalueof(o, name, &count, &atoms) == QOR_ERR_NONE && atoms && count > 0;
    }
};

template <class T> long get_array(void *o, qor_symbol *name, long max, T *vals)
{
    fresh_value v;
    if (!v.read(o, name))
        return 0;
    // At most max values are copied, but the full length is returned: ten values with a max of 4
    // fill four and return 10, which tells the caller that the rest was left out. After a failed
    // read vals is untouched.
    atoms_to_c(v.count, v.atoms, max, vals);
    return v.count;
}

template <class T> qor_err set_array(void *o, qor_symbol *name, long count, const T *vals)
{
    // A count of 0 is passed on even without vals, and the attribute's setter decides what an
    // empty value means; offset_set refuses it.
    if (count < 0 || (count > 0 && !vals))
        return QOR_ERR_INVALID_PTR;
    try {
        std::vector<qor_atom> atoms(static_cast<size_t>(count));
        c_to_atoms(count, atoms.data(), count, vals);
        return object_attr_setvalueof(o, name, count, atoms.data());
    } catch (const std::bad_alloc &) {
        return QOR_ERR_OUT_OF_MEM;
    }
}

template <class T> T get_scalar(void *o, qor_symbol *name, T none)
{
    // none is both the fallback and the destination: it is overwritten only after a successful
    // read, so an attribute that cannot be read returns it unchanged.
    get_array(o, name, 1, &none);
    return none;
}

// ---- the host's offset attribute ----

struct attr_offset {
    qor_object ob;
    qor_symbol *name;
    qor_symbol *type;
    long flags;
    qor_method get;
    qor_method set;
    // In bytes from the start of the owner, its object header included.
    long offset;
};

long offset_get(void *owner, attr_offset *a, long *count, qor_atom **atoms)
{
    if (!owner || !a || !count || !atoms)
        return QOR_ERR_INVALID_PTR;
    // An array from the caller is reused and only its first slot is written; otherwise one atom is
    // allocated, which the caller has to free.
    if (*count <= 0 || !*atoms) {
        *atoms = static_cast<qor_atom *>(sysmem_newptrclear(sizeof(qor_atom)));
        if (!*atoms) {
            *count = 0;
            return QOR_ERR_OUT_OF_MEM;
        }
    }
    attr_values_toatoms(a->type, static_cast<char *>(owner) + a->offset, 1, *atoms);
    *count = 1;
    return QOR_ERR_NONE;
}

long offset_set(void *owner, attr_offset *a, long count, qor_atom *atoms)
{
    if (!owner || !a || count < 1 || !atoms)
        return QOR_ERR_INVALID_PTR;
    // Only the first atom is stored; further ones are ignored.
    attr_values_fromatoms(a->type, static_cast<char *>(owner) + a->offset, 1, atoms);
    return QOR_ERR_NONE;
}

qor_symbol *offset_getname(attr_offset *a) { return a->name; }
qor_symbol *offset_gettype(attr_offset *a) { return a->type; }

void *offset_getmethod(attr_offset *a, qor_symbol *which)
{
    if (which == syms().get)
        return reinterpret_cast<void *>(a->get);
    if (which == syms().set)
        return reinterpret_cast<void *>(a->set);
    return nullptr;
}

template <long Flag> long offset_allows(attr_offset *a)
{
    // The flags forbid while the messages ask whether access is allowed, so a set flag answers 0,
    // which refuses() takes as a no.
    return (a->flags & Flag) ? 0 : 1;
}

void *offset_clone(attr_offset *a)
{
    auto *c = static_cast<attr_offset *>(object_alloc(object_class(a)));
    if (!c)
        return nullptr;
    // The clone's header was set up by object_alloc and must stay its own, so the copy starts just
    // after it. The symbols and function pointers are shared with the original.
    std::memcpy(reinterpret_cast<char *>(c) + sizeof(qor_object),
                reinterpret_cast<const char *>(a) + sizeof(qor_object),
                sizeof(attr_offset) - sizeof(qor_object));
    return c;
}

qor_class *offset_class()
{
    static qor_class *c = [] {
        qor_class *k = class_new("attr_offset", QOR_METHOD(attr_offset_new), nullptr,
                                 sizeof(attr_offset), nullptr, 0);
        if (!k)
            return k;
        const std::pair<const char *, qor_method> messages[] = {
            {"getname", QOR_METHOD(offset_getname)},
            {"gettype", QOR_METHOD(offset_gettype)},
            {"getmethod", QOR_METHOD(offset_getmethod)},
            {"canget", QOR_METHOD(offset_allows<QOR_ATTR_GET_OPAQUE>)},
            {"canset", QOR_METHOD(offset_allows<QOR_ATTR_SET_OPAQUE>)},
            {"usercanget", QOR_METHOD(offset_allows<QOR_ATTR_GET_OPAQUE_USER>)},
            {"usercanset", QOR_METHOD(offset_allows<QOR_ATTR_SET_OPAQUE_USER>)},
            {"object_clone", QOR_METHOD(offset_clone)},
        };
        for (auto &[name, fn] : messages)
            class_addmethod(k, fn, name, QOR_A_CANT, 0);
        class_register(qor::sym().nobox, k);
        return k;
    }();
    return c;
}

} // namespace

namespace qor {

// Treats a message as attribute access. For an attribute "gain", the message "gain" writes it,
// with p1 as the atom count and p2 as the atoms, and "getgain" reads it through the pointers p1
// and p2. True means the message was handled, even when *result holds an error code; false leaves
// *result alone.
bool attr_message(void *o, qor_symbol *s, void *p1, void *p2, void **result)
{
    if (!s || !is_object(o))
        return false;
    // The full name is tried first, so an attribute whose own name begins with "get" is written by
    // that name rather than taken for a read.
    if (resolve(o, s).attr) {
        *result = reinterpret_cast<void *>(intptr_t(
            object_attr_setvalueof(o, s, long(intptr_t(p1)), static_cast<qor_atom *>(p2))));
        return true;
    }
    // A read needs both out-pointers; without them it is no attribute call.
    if (std::strncmp(s->s_name, "get", 3) != 0 || !s->s_name[3] || !p1 || !p2)
        return false;
    qor_symbol *name = gensym(s->s_name + 3);
    if (!resolve(o, name).attr)
        return false;
    *result = reinterpret_cast<void *>(intptr_t(
        object_attr_getvalueof(o, name, static_cast<long *>(p1), static_cast<qor_atom **>(p2))));
    return true;
}

} // namespace qor

qor_instance_attrs::~qor_instance_attrs()
{
    // Taken out first: an attribute's destructor may look at its owner.
    auto taken = std::move(list);
    for (auto &entry : taken)
        qor::free_item(entry.second);
}

extern "C" {

QOR_API long attr_typesize(qor_symbol *type)
{
    const type_rules *r = find_rules(type);
    return r ? r->size : 0;
}

QOR_API void attr_values_toatoms(qor_symbol *type, const void *values, long n, qor_atom *atoms)
{
    if (!atoms || n <= 0)
        return;
    const type_rules *r = find_rules(type);
    if (r && values) {
        r->to_atoms(values, n, atoms);
        return;
    }
    // With an unknown type or no values the atoms still become long 0, so the caller does not go
    // on to read uninitialised ones.
    for (long i = 0; i < n; ++i)
        atom_setlong(&atoms[i], 0);
}

QOR_API void attr_values_fromatoms(qor_symbol *type, void *values, long n, const qor_atom *atoms)
{
    // There is no fallback in this direction: with an unknown type or a null pointer the values
    // stay as they were.
    const type_rules *r = find_rules(type);
    if (r && values && atoms && n > 0)
        r->from_atoms(values, n, atoms);
}

QOR_API long atom_getlong_array(long ac, const qor_atom *av, long count, qor_atom_long *vals)
{
    return atoms_to_c(ac, av, count, vals);
}

QOR_API long atom_getchar_array(long ac, const qor_atom *av, long count, unsigned char *vals)
{
    return atoms_to_c(ac, av, count, vals);
}

QOR_API long atom_getfloat_array(long ac, const qor_atom *av, long count, float *vals)
{
    return atoms_to_c(ac, av, count, vals);
}

QOR_API long atom_getdouble_array(long ac, const qor_atom *av, long count, double *vals)
{
    return atoms_to_c(ac, av, count, vals);
}

QOR_API long atom_getsym_array(long ac, const qor_atom *av, long count, qor_symbol **vals)
{
    return atoms_to_c(ac, av, count, vals);
}

QOR_API long atom_setlong_array(long ac, qor_atom *av, long count, const qor_atom_long *vals)
{
    return c_to_atoms(ac, av, count, vals);
}

QOR_API long atom_setchar_array(long ac, qor_atom *av, long count, const unsigned char *vals)
{
    return c_to_atoms(ac, av, count, vals);
}

QOR_API long atom_setfloat_array(long ac, qor_atom *av, long count, const float *vals)
{
    return c_to_atoms(ac, av, count, vals);
}

QOR_API long atom_setdouble_array(long ac, qor_atom *av, long count, const double *vals)
{
    return c_to_atoms(ac, av, count, vals);
}

QOR_API long atom_setsym_array(long ac, qor_atom *av, long count, qor_symbol *const *vals)
{
    return c_to_atoms(ac, av, count, vals);
}

QOR_API void *object_attr_get(void *o, qor_symbol *name)
{
    // The owner is dropped here. For an attribute carried by another object, o is not where the
    // value lives, so read and write through the valueof calls, which keep the two together.
    return resolve(o, name).attr;
}

QOR_API qor_err object_attr_getvalueof(void *o, qor_symbol *name, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return QOR_ERR_INVALID_PTR;
    found_attr f = resolve(o, name);
    if (!f.attr || refuses(f.attr, syms().canget))
        return QOR_ERR_GENERIC;
    auto get = attr_method<qor_attr_getfn>(f.attr, syms().get);
    return get ? get(f.owner, f.attr, count, atoms) : QOR_ERR_GENERIC;
}

QOR_API qor_err object_attr_setvalueof(void *o, qor_symbol *name, long count, qor_atom *atoms)
{
    if (count < 0 || (count > 0 && !atoms))
        return QOR_ERR_INVALID_PTR;
    found_attr f = resolve(o, name);
    if (!f.attr || refuses(f.attr, syms().canset))
        return QOR_ERR_GENERIC;
    // The setter receives the resolved owner, not o. No attr_modified notice is sent at this
    // level; object_attr_touch is the call that sends one.
    auto set = attr_method<qor_attr_setfn>(f.attr, syms().set);
    return set ? set(f.owner, f.attr, count, atoms) : QOR_ERR_GENERIC;
}

QOR_API long attr_args_offset(long ac, const qor_atom *av)
{
    if (ac <= 0 || !av)
        return 0;
    // For the arguments 1 2 @size 3 the result is 2, the number of plain arguments before the
    // first attribute; a list without an @ symbol gives ac.
    for (long i = 0; i < ac; ++i) {
        qor_symbol *s = atom_getsym(&av[i]);
        if (s && s->s_name[0] == '@')
            return i;
    }
    return ac;
}

QOR_API qor_atom_long object_attr_getlong(void *o, qor_symbol *name)
{
    return get_scalar<qor_atom_long>(o, name, 0);
}

QOR_API double object_attr_getfloat(void *o, qor_symbol *name)
{
    return get_scalar<double>(o, name, 0.0);
}

QOR_API qor_symbol *object_attr_getsym(void *o, qor_symbol *name)
{
    // Null means that the attribute could not be read; a value that is not a symbol gives the
    // empty symbol instead.
    return get_scalar<qor_symbol *>(o, name, nullptr);
}

QOR_API qor_err object_attr_setlong(void *o, qor_symbol *name, qor_atom_long v)
{
    return set_array(o, name, 1, &v);
}

QOR_API qor_err object_attr_setfloat(void *o, qor_symbol *name, double v)
{
    return set_array(o, name, 1, &v);
}

QOR_API qor_err object_attr_setsym(void *o, qor_symbol *name, qor_symbol *v)
{
    return set_array(o, name, 1, &v);
}

QOR_API long object_attr_getlong_array(void *o, qor_symbol *name, long max, qor_atom_long *vals)
{
    // The result is the length of the whole value and may exceed max, so only the smaller of the
    // two counts filled entries of vals.
    return get_array(o, name, max, vals);
}

QOR_API long object_attr_getchar_array(void *o, qor_symbol *name, long max, unsigned char *vals)
{
    return get_array(o, name, max, vals);
}

QOR_API long object_attr_getfloat_array(void *o, qor_symbol *name, long max, float *vals)
{
    return get_array(o, name, max, vals);
}

QOR_API long object_attr_getdouble_array(void *o, qor_symbol *name, long max, double *vals)
{
    return get_array(o, name, max, vals);
}

QOR_API long object_attr_getsym_array(void *o, qor_symbol *name, long max, qor_symbol **vals)
{
    return get_array(o, name, max, vals);
}

QOR_API qor_err object_attr_setlong_array(void *o, qor_symbol *name, long count,
                                          const qor_atom_long *vals)
{
    return set_array(o, name, count, vals);
}

QOR_API qor_err object_attr_setchar_array(void *o, qor_symbol *name, long count,
                                          const unsigned char *vals)
{
    return set_array(o, name, count, vals);
}

QOR_API qor_err object_attr_setfloat_array(void *o, qor_symbol *name, long count, const float *vals)
{
    return set_array(o, name, count, vals);
}

QOR_API qor_err object_attr_setdouble_array(void *o, qor_symbol *name, long count,
                                            const double *vals)
{
    return set_array(o, name, count, vals);
}

QOR_API qor_err object_attr_setsym_array(void *o, qor_symbol *name, long count,
                                         qor_symbol *const *vals)
{
    return set_array(o, name, count, vals);
}

QOR_API qor_err object_attr_touch(void *o, qor_symbol *name)
{
    void *attr = object_attr_get(o, name);
    if (!attr)
        return QOR_ERR_GENERIC;
    return object_notify(o, syms().attr_modified, attr);
}

QOR_API qor_err object_attr_touch_parse(void *o, const char *names)
{
    if (!is_object(o) || !names)
        return QOR_ERR_INVALID_PTR;
    long count = 0;
    qor_atom *atoms = nullptr;
    qor_err err = atom_setparse(&count, &atoms, names);
    for (long i = 0; i < count; ++i) {
        qor_symbol *name = atom_getsym(&atoms[i]);
        // One failure does not stop the loop: the remaining names are still touched and the error
        // is returned at the end. A word such as 12 parses as a long, not a symbol, and so counts
        // as a failure.
        if (!name || object_attr_touch(o, name) != QOR_ERR_NONE)
            err = QOR_ERR_GENERIC;
    }
    sysmem_freeptr(atoms);
    return err;
}

// On success the object takes over attr, which is then freed by object_deleteattr or along with
// the object's attribute list. On an error it still belongs to the caller.
QOR_API qor_err object_addattr(void *o, void *attr)
{
    if (!is_object(o) || !object_islive(attr))
        return QOR_ERR_INVALID_PTR;
    auto *name = static_cast<qor_symbol *>(object_method(attr, syms().getname));
    if (!name || name == syms().nothing)
        return QOR_ERR_INVALID_PTR;
    auto &list = qor::objext(static_cast<qor_object *>(o))->attrs.list;
    // Only the object's own list is searched, so a name that the class also has is accepted and
    // from then on hides the class attribute in resolve.
    for (auto &entry : list)
        if (entry.first == name)
            return QOR_ERR_DUPLICATE;
    list.emplace_back(name, attr);
    return QOR_ERR_NONE;
}

QOR_API qor_err object_deleteattr(void *o, qor_symbol *name)
{
    if (!is_object(o))
        return QOR_ERR_INVALID_PTR;
    auto *ob = static_cast<qor_object *>(o);
    if (!ob->o_ext)
        return QOR_ERR_GENERIC;
    auto &list = ob->o_ext->attrs.list;
    auto it = std::find_if(list.begin(), list.end(), [name](auto &e) { return e.first == name; });
    if (it == list.end())
        return QOR_ERR_GENERIC;
    void *attr = it->second;
    // Removed from the list before it is freed, so a destructor that looks at its owner no longer
    // finds the attribute that is going away.
    list.erase(it);
    qor::free_item(attr);
    return QOR_ERR_NONE;
}

QOR_API qor_err object_attr_getnames(void *o, long *count, qor_symbol ***names)
{
    if (!count || !names)
        return QOR_ERR_INVALID_PTR;
    *count = 0;
    *names = nullptr;
    if (!is_object(o))
        return QOR_ERR_INVALID_PTR;
    auto *ob = static_cast<qor_object *>(o);
    std::vector<qor_symbol *> out;
    if (ob->o_ext)
        for (auto &entry : ob->o_ext->attrs.list)
            out.push_back(entry.first);
    long nkeys = 0;
    qor_symbol **keys = nullptr;
    if (auto *table = static_cast<qor_hashtab *>(class_attr_table(ob->o_class)))
        hashtab_getkeys(table, &nkeys, &keys);
    size_t own = out.size();
    // Class names are checked against the object's own names, which fill the first own slots. The
    // boundary is kept as a number because push_back may move the vector and invalidate iterators.
    // Own names a, b and class names b, c give a, b, c.
    for (long i = 0; i < nkeys; ++i)
        if (std::find(out.begin(), out.begin() + long(own), keys[i]) == out.begin() + long(own))
            out.push_back(keys[i]);
    sysmem_freeptr(keys);
    // Then those the object names for attributes it carries elsewhere.
    if (delegates(o, syms().attr_getnames)) {
        long n = 0;
        qor_symbol **more = nullptr;
        object_method(o, syms().attr_getnames, &n, &more);
        size_t known = out.size();
        // These are checked against both earlier groups, so a name found nearer to the object is
        // listed once, in its earlier place.
        for (long i = 0; more && i < n; ++i)
            if (more[i] && std::find(out.begin(), out.begin() + long(known), more[i]) == out.begin() + long(known))
                out.push_back(more[i]);
        sysmem_freeptr(more);
    }
    // Having no names is a success, with a count of 0 and a null array; otherwise the caller has
    // to free the array.
    if (out.empty())
        return QOR_ERR_NONE;
    auto *array = static_cast<qor_symbol **>(sysmem_newptr(long(out.size() * sizeof(qor_symbol *))));
    if (!array)
        return QOR_ERR_OUT_OF_MEM;
    std::copy(out.begin(), out.end(), array);
    *count = long(out.size());
    *names = array;
    return QOR_ERR_NONE;
}

QOR_API void *object_clone(void *o)
{
    // Null comes back when o is not live or its object_clone method makes nothing, and the
    // metadata is copied only once there is a clone.
    void *clone = object_islive(o) ? object_method(o, syms().object_clone) : nullptr;
    if (clone)
        qor::attr_meta_copy(o, clone);
    return clone;
}

QOR_API void *attr_offset_new(const char *name, qor_symbol *type, long flags, qor_method get,
                              qor_method set, long offset)
{
    if (!name)
        return nullptr;
    qor_class *c = offset_class();
    auto *a = static_cast<attr_offset *>(object_alloc(c));
    if (!a)
        return nullptr;
    a->name = gensym(name);
    a->type = type;
    a->flags = flags;
    // A null function selects the default that works on the owner's memory at offset. A custom one
    // is called with the owner, this attribute, the count and the atoms, as offset_get and
    // offset_set are.
    a->get = get ? get : QOR_METHOD(offset_get);
    a->set = set ? set : QOR_METHOD(offset_set);
    a->offset = offset;
    return a;
}

} // extern "C"

// Host preferences from a map that the runner or a test fills, and the
// preferences object that shows the declared ones as attributes.
#include "internal.hpp"
#include "qor/attr.h"
#include "qor/prefs.h"

#include <algorithm>

namespace {

// Stores preference values in one mutex-guarded map and reaches them in two ways: direct calls by
// name, and an object whose attributes read and write the same map. Declaring a preference adds an
// attribute to that object, and the attribute's accessors use its name as the map key. Values and
// declarations are independent, so a value may be set before or without a declaration. Clearing
// removes both.
struct prefs_state {
    std::mutex lock;
    std::unordered_map<qor_symbol *, std::vector<qor_atom>> values;
};

// The state is allocated once and never destroyed, so it stays usable while other statics are
// being torn down at exit.
prefs_state &prefs()
{
    static prefs_state *p = new prefs_state;
    return *p;
}

// The first atom of a preference; false when it is unset.
bool first_atom(qor_symbol *name, qor_atom &out)
{
    prefs_state &p = prefs();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.values.find(name);
    if (it == p.values.end())
        return false;
    // front() needs a non-empty vector; qor_preferences_set keeps that true by erasing the entry
    // when it gets no atoms.
    out = it->second.front();
    return true;
}

qor_symbol *name_of(void *attr)
{
    static qor_symbol *getname = gensym("getname");
    return static_cast<qor_symbol *>(object_method(attr, getname));
}

// The preference's atoms, by the host's get-method rules.
long pref_get(void *, void *attr, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return QOR_ERR_INVALID_PTR;
    long n = 0;
    qor_atom *values = nullptr;
    if (qor_err e = preferences_getatoms(name_of(attr), &n, &values); e != QOR_ERR_NONE)
        return e;
    // A positive count with a buffer means the caller supplies the space, so the result is cut to
    // fit: 5 stored atoms and a count of 3 give 3. Otherwise the fresh copy itself is handed over
    // and the caller must free it.
    if (*count > 0 && *atoms) {
        n = std::min(n, *count);
        std::copy(values, values + n, *atoms);
        sysmem_freeptr(values);
    } else {
        *atoms = values;
    }
    *count = n;
    return QOR_ERR_NONE;
}

// A count of 0 removes the value but leaves the attribute declared.
long pref_set(void *, void *attr, long count, qor_atom *atoms)
{
    return qor_preferences_set(name_of(attr), count, atoms);
}

void *make_object()
{
    qor::ensure_started();
    qor_class *c = class_new("preferences", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    if (!c)
        return nullptr;
    class_register(qor::sym().nobox, c);
    return object_alloc(c);
}

} // namespace

extern "C" {

// A symbol counts as no number and gives the fallback; a float is converted by atom_getlong.
QOR_API qor_atom_long preferences_getlong(qor_symbol *name, qor_atom_long fallback)
{
    qor_atom a;
    return first_atom(name, a) && (a.a_type == QOR_A_LONG || a.a_type == QOR_A_FLOAT) ? atom_getlong(&a)
                                                                                          : fallback;
}

QOR_API qor_symbol *preferences_getsym(qor_symbol *name)
{
    qor_atom a;
    return first_atom(name, a) ? atom_getsym(&a) : nullptr;
}

QOR_API qor_err preferences_getatoms(qor_symbol *name, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return QOR_ERR_INVALID_PTR;
    *count = 0;
    *atoms = nullptr;
    prefs_state &p = prefs();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.values.find(name);
    if (it == p.values.end())
        return QOR_ERR_NONE;
    const std::vector<qor_atom> &v = it->second;
    // The caller gets its own copy, because the stored vector can change as soon as the lock is
    // released.
    auto *copy = static_cast<qor_atom *>(sysmem_newptr(long(v.size() * sizeof(qor_atom))));
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    std::copy(v.begin(), v.end(), copy);
    *count = long(v.size());
    *atoms = copy;
    return QOR_ERR_NONE;
}

QOR_API qor_err qor_preferences_set(qor_symbol *name, long argc, const qor_atom *argv)
{
    if (!name || argc < 0 || (argc > 0 && !argv))
        return QOR_ERR_INVALID_PTR;
    prefs_state &p = prefs();
    std::lock_guard<std::mutex> guard(p.lock);
    if (argc == 0)
        p.values.erase(name);
    else
        p.values[name].assign(argv, argv + argc);
    return QOR_ERR_NONE;
}

QOR_API void qor_preferences_clear(void)
{
    {
        // The lock covers only the map and is released before the object calls below, since the
        // mutex is not recursive.
        prefs_state &p = prefs();
        std::lock_guard<std::mutex> guard(p.lock);
        p.values.clear();
    }
    void *o = qor_preferences_object();
    long count = 0;
    qor_symbol **names = nullptr;
    if (o && object_attr_getnames(o, &count, &names) == QOR_ERR_NONE) {
        for (long i = 0; i < count; ++i)
            object_deleteattr(o, names[i]);
        sysmem_freeptr(names);
    }
}

QOR_API void *qor_preferences_object(void)
{
    // Made on first use and shared from then on; a null result is kept too, so creation is not
    // tried again.
    static void *o = make_object();
    return o;
}

QOR_API qor_err qor_preferences_declare(qor_symbol *name, const char *meta, const char *text)
{
    void *o = qor_preferences_object();
    if (!o || !name || !meta || !text)
        return QOR_ERR_INVALID_PTR;
    // A repeated declaration reuses the existing attribute and only parses the new text onto it.
    void *attr = object_attr_get(o, name);
    if (!attr) {
        static qor_symbol *atom = gensym("atom");
        attr = attr_offset_new(name->s_name, atom, 0, QOR_METHOD(pref_get), QOR_METHOD(pref_set), 0);
        if (!attr)
            return QOR_ERR_OUT_OF_MEM;
        if (qor_err e = object_addattr(o, attr); e != QOR_ERR_NONE) {
            // The object did not take the attribute, so it still belongs to this function.
            object_free(attr);
            return e;
        }
    }
    return object_addattr_parse(attr, meta, nullptr, 0, text);
}

} // extern "C"

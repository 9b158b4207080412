// Dictionaries in memory: entries in order of their first addition.
#include "internal.hpp"

#include <algorithm>

// Maps symbols to short atom lists or nested dictionaries, searched linearly so that entries keep
// their order. The append functions all go through put, which adds a key or replaces its value,
// and the getters go through find, which checks the object first. A nested dictionary belongs to
// the entry holding it and is freed when that entry is replaced, deleted or destroyed with its
// parent.
struct qor_dictionary {
    struct entry {
        qor_symbol *key;
        std::vector<qor_atom> value;
        // Set only by dictionary_appenddictionary. An object atom stored through
        // dictionary_appendatoms leaves this null and so isn't owned.
        qor_dictionary *child; // owned
    };
    qor_object ob;
    std::vector<entry> entries;
};

namespace {

qor_class *dictionary_class = nullptr;

// Frees the nested dictionary, which in turn frees its own children. The pointer is then cleared
// so that a second release does nothing.
void release(qor_dictionary::entry &e)
{
    if (e.child)
        object_free(e.child);
    e.child = nullptr;
}

// Children are released by hand because an entry holds a bare pointer that its destructor wouldn't
// free.
void dictionary_destroy(qor_dictionary *d)
{
    for (auto &e : d->entries)
        release(e);
    d->~qor_dictionary();
}

void *dictionary_make()
{
    return dictionary_new();
}

// Creates the class on first use, once even if several threads arrive together. The library is
// started first, as the class functions depend on it.
void make_class()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qor::ensure_started();
        dictionary_class = qor::make_class_record("dictionary", QOR_METHOD(dictionary_make),
                                                  QOR_METHOD(dictionary_destroy), sizeof(qor_dictionary), "");
        qor::register_class(gensym("nobox"), dictionary_class);
    });
}

bool valid(const qor_dictionary *d)
{
    // Makes sure dictionary_class is set before it is compared below, even if no dictionary was
    // ever created.
    make_class();
    return object_islive(d) && object_class(d) == dictionary_class;
}

// Compares keys by pointer, which suffices because gensym gives one symbol per name. The result
// points into the vector and goes stale when an entry is added or removed.
const qor_dictionary::entry *find(const qor_dictionary *d, qor_symbol *key)
{
    if (!valid(d) || !key)
        return nullptr;
    auto it = std::find_if(d->entries.begin(), d->entries.end(), [&](const auto &e) { return e.key == key; });
    return it == d->entries.end() ? nullptr : &*it;
}

// The one place where entries are written. On an error nothing is changed and child still belongs
// to the caller; on success the entry owns it.
qor_err put(qor_dictionary *d, qor_symbol *key, const qor_atom *atoms, long count, qor_dictionary *child)
{
    if (!valid(d) || !key || count < 0 || (count > 0 && !atoms))
        return QOR_ERR_INVALID_PTR;
    auto *e = const_cast<qor_dictionary::entry *>(find(d, key));
    if (!e) {
        // Appending may move the whole vector, so the new entry's address is taken only
        // afterwards.
        d->entries.push_back({key, {}, nullptr});
        e = &d->entries.back();
    }
    release(*e);
    e->value.assign(atoms, atoms + count);
    e->child = child;
    return QOR_ERR_NONE;
}

// Matches only an entry of exactly one atom of exactly this type; a list of two numbers gives
// null.
const qor_atom *single(const qor_dictionary *d, qor_symbol *key, long type)
{
    const auto *e = find(d, key);
    return e && e->value.size() == 1 && e->value.front().a_type == type ? e->value.data() : nullptr;
}

} // namespace

extern "C" {

QOR_API qor_dictionary *dictionary_new(void)
{
    make_class();
    return qor::make_object<qor_dictionary>(dictionary_class);
}

QOR_API qor_err dictionary_appendlong(qor_dictionary *d, qor_symbol *key, qor_atom_long value)
{
    qor_atom a;
    atom_setlong(&a, value);
    return put(d, key, &a, 1, nullptr);
}

QOR_API qor_err dictionary_appendfloat(qor_dictionary *d, qor_symbol *key, double value)
{
    qor_atom a;
    atom_setfloat(&a, value);
    return put(d, key, &a, 1, nullptr);
}

QOR_API qor_err dictionary_appendsym(qor_dictionary *d, qor_symbol *key, qor_symbol *value)
{
    if (!value)
        return QOR_ERR_INVALID_PTR;
    qor_atom a;
    atom_setsym(&a, value);
    return put(d, key, &a, 1, nullptr);
}

QOR_API qor_err dictionary_appendatoms(qor_dictionary *d, qor_symbol *key, long count, const qor_atom *atoms)
{
    return put(d, key, atoms, count, nullptr);
}

// Refuses to put a dictionary into itself, which would make freeing it run in a circle. The child
// is also stored as an object atom, so dictionary_getatoms shows it too.
QOR_API qor_err dictionary_appenddictionary(qor_dictionary *d, qor_symbol *key, qor_dictionary *child)
{
    if (!valid(child) || child == d)
        return QOR_ERR_INVALID_PTR;
    qor_atom a;
    atom_setobj(&a, child);
    return put(d, key, &a, 1, child);
}

// Prefers an exact integer but accepts a float, which atom_getlong converts. dictionary_getfloat
// does the same the other way round, while dictionary_getsym converts nothing.
QOR_API qor_err dictionary_getlong(const qor_dictionary *d, qor_symbol *key, qor_atom_long *value)
{
    const qor_atom *a = single(d, key, QOR_A_LONG);
    if (!a)
        a = single(d, key, QOR_A_FLOAT);
    if (!a || !value)
        return QOR_ERR_GENERIC;
    *value = atom_getlong(a);
    return QOR_ERR_NONE;
}

QOR_API qor_err dictionary_getfloat(const qor_dictionary *d, qor_symbol *key, double *value)
{
    const qor_atom *a = single(d, key, QOR_A_FLOAT);
    if (!a)
        a = single(d, key, QOR_A_LONG);
    if (!a || !value)
        return QOR_ERR_GENERIC;
    *value = atom_getfloat(a);
    return QOR_ERR_NONE;
}

QOR_API qor_err dictionary_getsym(const qor_dictionary *d, qor_symbol *key, qor_symbol **value)
{
    const qor_atom *a = single(d, key, QOR_A_SYM);
    if (!a || !value)
        return QOR_ERR_GENERIC;
    *value = atom_getsym(a);
    return QOR_ERR_NONE;
}

// Lends the entry's own storage. The pointer ends with the next change to this entry, and the
// caller must not free it.
QOR_API qor_err dictionary_getatoms(const qor_dictionary *d, qor_symbol *key, long *count, qor_atom **atoms)
{
    const auto *e = find(d, key);
    if (!e || !count || !atoms)
        return QOR_ERR_GENERIC;
    *count = long(e->value.size());
    *atoms = const_cast<qor_atom *>(e->value.data());
    return QOR_ERR_NONE;
}

// The child stays owned by d, so the caller must not free it.
QOR_API qor_err dictionary_getdictionary(const qor_dictionary *d, qor_symbol *key, qor_dictionary **child)
{
    const auto *e = find(d, key);
    if (!e || !e->child || !child)
        return QOR_ERR_GENERIC;
    *child = e->child;
    return QOR_ERR_NONE;
}

QOR_API long dictionary_hasentry(const qor_dictionary *d, qor_symbol *key)
{
    return find(d, key) ? 1 : 0;
}

QOR_API long dictionary_getentrycount(const qor_dictionary *d)
{
    return valid(d) ? long(d->entries.size()) : 0;
}

// Gives the keys in order of first addition, in a block the caller must free. An empty dictionary
// succeeds with a count of 0 and null keys, without allocating.
QOR_API qor_err dictionary_getkeys(const qor_dictionary *d, long *count, qor_symbol ***keys)
{
    if (!valid(d) || !count || !keys)
        return QOR_ERR_INVALID_PTR;
    *count = long(d->entries.size());
    *keys = nullptr;
    if (d->entries.empty())
        return QOR_ERR_NONE;
    *keys = static_cast<qor_symbol **>(sysmem_newptr(long(d->entries.size() * sizeof(qor_symbol *))));
    if (!*keys) {
        *count = 0;
        return QOR_ERR_GENERIC;
    }
    for (size_t i = 0; i < d->entries.size(); ++i)
        (*keys)[i] = d->entries[i].key;
    return QOR_ERR_NONE;
}

QOR_API qor_err dictionary_deleteentry(qor_dictionary *d, qor_symbol *key)
{
    auto *e = const_cast<qor_dictionary::entry *>(find(d, key));
    if (!e)
        return QOR_ERR_GENERIC;
    release(*e);
    // Pointer distance gives the position: the third entry is at 2. The child has to be released
    // first, as erasing overwrites the entry. Later entries move up but keep their order.
    d->entries.erase(d->entries.begin() + (e - d->entries.data()));
    return QOR_ERR_NONE;
}

} // extern "C"

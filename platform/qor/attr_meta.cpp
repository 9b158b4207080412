// Inspector metadata of attributes: named values kept with each attribute
// object, in a table owned by its key store, so they go with the attribute.
#include "internal.hpp"

namespace {

// Keeps named values on attribute objects as atom arrays in a hashtab, which sits in the
// attribute's own key store under one symbol. Text given to object_addattr_parse is turned into
// atoms by parse and filed under its name; attr_attr_getvalueof looks the name up and hands the
// atoms out through atomarray_copyatoms. Access to the table goes through table_of, which makes
// one only for callers about to write. The class and object variants find the attribute first,
// then share that path.
qor_symbol *table_key()
{
    static qor_symbol *k = gensym("attr_meta");
    return k;
}

qor_hashtab *table_of(void *attr, bool make)
{
    void *table = nullptr;
    if (object_obex_lookup(attr, table_key(), &table) == QOR_ERR_NONE && table)
        return static_cast<qor_hashtab *>(table);
    if (!make)
        return nullptr;
    qor_hashtab *t = hashtab_new(0);
    if (t && object_obex_storeflags(attr, table_key(), t, 0) != QOR_ERR_NONE) {
        // A table that could not be stored has no owner, so it is freed here and the caller gets
        // null.
        object_free(t);
        t = nullptr;
    }
    return t;
}

// The atoms of the text: one symbol for the type "symbol" (a label may have
// spaces), else the words.
qor_atomarray *parse(qor_symbol *type, const char *text)
{
    static qor_symbol *symbol = gensym("symbol");
    if (type == symbol) {
        qor_atom a;
        atom_setsym(&a, gensym(text));
        // With this type the text "Cutoff Freq" gives one atom; with another it would be parsed as
        // two words.
        return atomarray_new(1, &a);
    }
    long count = 0;
    qor_atom *atoms = nullptr;
    if (atom_setparse(&count, &atoms, text) != QOR_ERR_NONE)
        return nullptr;
    qor_atomarray *x = atomarray_new(count, atoms);
    sysmem_freeptr(atoms);
    return x;
}

} // namespace

// A clone of an attribute shows in the inspector as its original does.
void qor::attr_meta_copy(void *from, void *to)
{
    qor_hashtab *source = object_islive(from) ? table_of(from, false) : nullptr;
    long count = 0;
    qor_symbol **keys = nullptr;
    if (!source || !object_islive(to) || hashtab_getkeys(source, &count, &keys) != QOR_ERR_NONE)
        return;
    // A source without keys leaves the target without a table. Names that only the target has are
    // kept.
    qor_hashtab *target = count ? table_of(to, true) : nullptr;
    for (long i = 0; target && i < count; ++i) {
        void *value = nullptr;
        long n = 0;
        qor_atom *atoms = nullptr;
        if (hashtab_lookup(source, keys[i], &value) != QOR_ERR_NONE || !value ||
            atomarray_getatoms(static_cast<qor_atomarray *>(value), &n, &atoms) != QOR_ERR_NONE)
            continue;
        // Each table needs an array of its own, as each owns its values. The copy is made before
        // the old value is deleted, so a failed allocation leaves that value in place.
        if (qor_atomarray *copy = atomarray_new(n, atoms)) {
            hashtab_delete(target, keys[i]);
            hashtab_store(target, keys[i], copy);
        }
    }
    sysmem_freeptr(keys);
}

extern "C" {

QOR_API qor_err object_addattr_parse(void *attr, const char *name, qor_symbol *type, long, const char *text)
{
    if (!object_islive(attr) || !name || !text)
        return QOR_ERR_INVALID_PTR;
    qor_hashtab *table = table_of(attr, true);
    // Parsed before the old value is deleted: text that fails to parse leaves the earlier value
    // readable.
    qor_atomarray *value = table ? parse(type, text) : nullptr;
    if (!value)
        return QOR_ERR_OUT_OF_MEM;
    qor_symbol *key = gensym(name);
    hashtab_delete(table, key); // the value it replaces
    return hashtab_store(table, key, value);
}

QOR_API qor_err class_attr_addattr_parse(qor_class *c, const char *attrname, const char *name,
                                         qor_symbol *type, long flags, const char *text)
{
    if (!c || !attrname)
        return QOR_ERR_INVALID_PTR;
    void *attr = class_attr_get(c, gensym(attrname));
    return attr ? object_addattr_parse(attr, name, type, flags, text) : QOR_ERR_GENERIC;
}

// Count and pointer are cleared before the lookup, so a name or table that isn't found gives an
// empty result along with QOR_ERR_GENERIC.
QOR_API qor_err attr_attr_getvalueof(void *attr, qor_symbol *name, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return QOR_ERR_INVALID_PTR;
    *count = 0;
    *atoms = nullptr;
    qor_hashtab *table = object_islive(attr) ? table_of(attr, false) : nullptr;
    void *value = nullptr;
    if (!table || hashtab_lookup(table, name, &value) != QOR_ERR_NONE || !value)
        return QOR_ERR_GENERIC;
    return atomarray_copyatoms(static_cast<qor_atomarray *>(value), count, atoms);
}

QOR_API qor_err object_attr_attr_getvalueof(void *o, qor_symbol *attrname, qor_symbol *name, long *count,
                                            qor_atom **atoms)
{
    return attr_attr_getvalueof(object_attr_get(o, attrname), name, count, atoms);
}

QOR_API qor_err class_attr_attr_getvalueof(const qor_class *c, qor_symbol *attrname, qor_symbol *name,
                                           long *count, qor_atom **atoms)
{
    return attr_attr_getvalueof(class_attr_get(c, attrname), name, count, atoms);
}

} // extern "C"

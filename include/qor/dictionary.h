/* Dictionaries: ordered entries of a symbol key and a value of atoms. A
   dictionary appended into another belongs to it and is freed with it.
   They live in memory; keys keep the order in which they were first added. */
#ifndef QOR_DICTIONARY_H
#define QOR_DICTIONARY_H

#include "qor/object.h"

QOR_BEGIN_DECLS

typedef struct qor_dictionary qor_dictionary;

/* A "dictionary" object of the namespace "nobox"; free it with object_free. */
QOR_API qor_dictionary *dictionary_new(void);

/* Appending under a key that is there replaces its value. */
QOR_API qor_err dictionary_appendlong(qor_dictionary *d, qor_symbol *key, qor_atom_long value);
QOR_API qor_err dictionary_appendfloat(qor_dictionary *d, qor_symbol *key, double value);
QOR_API qor_err dictionary_appendsym(qor_dictionary *d, qor_symbol *key, qor_symbol *value);
QOR_API qor_err dictionary_appendatoms(qor_dictionary *d, qor_symbol *key, long count, const qor_atom *atoms);
/* The dictionary child then belongs to d. */
QOR_API qor_err dictionary_appenddictionary(qor_dictionary *d, qor_symbol *key, qor_dictionary *child);

/* QOR_ERR_GENERIC when the key is missing or holds no value of that kind. */
QOR_API qor_err dictionary_getlong(const qor_dictionary *d, qor_symbol *key, qor_atom_long *value);
QOR_API qor_err dictionary_getfloat(const qor_dictionary *d, qor_symbol *key, double *value);
QOR_API qor_err dictionary_getsym(const qor_dictionary *d, qor_symbol *key, qor_symbol **value);
/* The atoms stay the dictionary's, valid until the entry changes. */
QOR_API qor_err dictionary_getatoms(const qor_dictionary *d, qor_symbol *key, long *count, qor_atom **atoms);
QOR_API qor_err dictionary_getdictionary(const qor_dictionary *d, qor_symbol *key, qor_dictionary **child);

QOR_API long dictionary_hasentry(const qor_dictionary *d, qor_symbol *key);
QOR_API long dictionary_getentrycount(const qor_dictionary *d);
/* The keys in order, in memory from sysmem_newptr that the caller frees. */
QOR_API qor_err dictionary_getkeys(const qor_dictionary *d, long *count, qor_symbol ***keys);
QOR_API qor_err dictionary_deleteentry(qor_dictionary *d, qor_symbol *key);

QOR_END_DECLS

#endif

/* Linked lists and hash tables, both host objects ("linklist" and "hashtab"
   in the namespace "nobox"). Deleting an item, clearing or freeing a container
   frees the items that are live objects; "chuck" and the chuck calls never
   free items. */
#ifndef QOR_CONTAINER_H
#define QOR_CONTAINER_H

#include "qor/object.h"

QOR_BEGIN_DECLS

typedef struct qor_linklist qor_linklist;
typedef struct qor_hashtab qor_hashtab;

/* Search callback: non-zero for a match. */
typedef long (*qor_cmpfn)(void *item, void *data);
/* Sort callback: non-zero when a goes before b. */
typedef long (*qor_sortfn)(void *a, void *b);
typedef void (*qor_funfn)(void *item, void *arg);

QOR_API qor_linklist *linklist_new(void);
QOR_API void linklist_chuck(qor_linklist *x);
QOR_API void linklist_clear(qor_linklist *x);
QOR_API long linklist_getsize(const qor_linklist *x);
QOR_API void *linklist_getindex(const qor_linklist *x, long index);
QOR_API long linklist_objptr2index(const qor_linklist *x, const void *item);
QOR_API long linklist_makearray(const qor_linklist *x, void **array, long maxcount);
/* Inserts before index (at the end when index is the size); the new index, or -1. */
QOR_API long linklist_insertindex(qor_linklist *x, void *item, long index);
QOR_API long linklist_append(qor_linklist *x, void *item);
/* Removes and frees the item; the index, or -1 outside the list. */
QOR_API long linklist_deleteindex(qor_linklist *x, long index);
/* Removes the item without freeing it; 1 when removed, else 0. */
QOR_API long linklist_chuckindex(qor_linklist *x, long index);
QOR_API void linklist_reverse(qor_linklist *x);
/* Rotates right: a positive count moves the last items to the front. */
QOR_API void linklist_rotate(qor_linklist *x, long count);
QOR_API void linklist_shuffle(qor_linklist *x);
QOR_API void linklist_swap(qor_linklist *x, long a, long b);
/* Index of the first match (its item in *found), or -1 with *found null. */
QOR_API long linklist_findfirst(const qor_linklist *x, void **found, qor_cmpfn fn, void *data);
/* A new list of all matches in *out (null when there are none). */
QOR_API void linklist_findall(const qor_linklist *x, qor_linklist **out, qor_cmpfn fn, void *data);
QOR_API void linklist_methodall_imp(qor_linklist *x, qor_symbol *s, void *p1, void *p2, void *p3,
                                    void *p4, void *p5, void *p6, void *p7, void *p8);
QOR_API void *linklist_methodindex_imp(qor_linklist *x, long index, qor_symbol *s, void *p1,
                                       void *p2, void *p3, void *p4, void *p5, void *p6, void *p7,
                                       void *p8);
QOR_API void linklist_sort(qor_linklist *x, qor_sortfn fn);
QOR_API void linklist_funall(qor_linklist *x, qor_funfn fn, void *arg);
QOR_API void *linklist_funindex(qor_linklist *x, long index, qor_funfn fn, void *arg);

/* Keys are symbols or any pointer-sized key compared by identity; values are
   kept in order of first storing. */
QOR_API qor_hashtab *hashtab_new(long slotcount);
QOR_API qor_err hashtab_store(qor_hashtab *x, qor_symbol *key, void *value);
/* QOR_ERR_GENERIC (and *value null) when the key is absent. */
QOR_API qor_err hashtab_lookup(const qor_hashtab *x, qor_symbol *key, void **value);
/* Removes the key and frees its value. */
QOR_API qor_err hashtab_delete(qor_hashtab *x, qor_symbol *key);
/* Removes the key without freeing its value. */
QOR_API qor_err hashtab_chuckkey(qor_hashtab *x, qor_symbol *key);
QOR_API void hashtab_clear(qor_hashtab *x);
QOR_API void hashtab_chuck(qor_hashtab *x);
QOR_API long hashtab_getsize(const qor_hashtab *x);
/* The keys in order, in a new array (sysmem_freeptr). */
QOR_API qor_err hashtab_getkeys(const qor_hashtab *x, long *count, qor_symbol ***keys);
/* Calls fn(value, arg) for each value in order. */
QOR_API void hashtab_funall(qor_hashtab *x, qor_funfn fn, void *arg);
/* Like hashtab_funall, for values that are objects only. */
QOR_API void hashtab_objfunall(qor_hashtab *x, qor_funfn fn, void *arg);

/* An array of atoms as an object ("atomarray" in "nobox"): value-returning
   messages answer with one. */
typedef struct qor_atomarray qor_atomarray;

/* A copy of the atoms. */
QOR_API qor_atomarray *atomarray_new(long count, const qor_atom *atoms);
/* The array's own atoms (valid until it changes or is freed). */
QOR_API qor_err atomarray_getatoms(const qor_atomarray *x, long *count, qor_atom **atoms);
/* A copy of the atoms in a new block (sysmem_freeptr). */
QOR_API qor_err atomarray_copyatoms(const qor_atomarray *x, long *count, qor_atom **atoms);
QOR_API qor_err atomarray_setatoms(qor_atomarray *x, long count, const qor_atom *atoms);
QOR_API long atomarray_getsize(const qor_atomarray *x);

/* The atoms of a value object (an atom array) in a new array
   (sysmem_freeptr) and their number; QOR_ERR_GENERIC, *count 0 and *atoms
   null, for any other object. */
QOR_API qor_err object_getvalueof(void *o, long *count, qor_atom **atoms);

QOR_END_DECLS

#define linklist_methodall(...) linklist_methodall_imp(QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))
#define linklist_methodindex(x, ...)                                                               \
    linklist_methodindex_imp((x), QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))

#endif

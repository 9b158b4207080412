/* Classes, objects, typed dispatch, registration and the per-object key store. */
#ifndef QOR_OBJECT_H
#define QOR_OBJECT_H

#include "qor/atom.h"

QOR_BEGIN_DECLS

#define QOR_MAX_ARGS 8
/* Held in the second word of every live object's header. */
#define QOR_OBJECT_MAGIC 0x516F724FU

typedef struct qor_class qor_class;
typedef struct qor_objext qor_objext;

/* Every object starts with this header. */
typedef struct qor_object {
    qor_class *o_class;
    uint64_t o_magic;
    qor_objext *o_ext; /* host-owned state: key store, instance attributes */
} qor_object;

/* One message of a class: its function, name and argument types (closed by 0). */
typedef struct qor_messentry {
    qor_method m_fun;
    qor_symbol *m_sym;
    char m_type[QOR_MAX_ARGS + 1];
} qor_messentry;

/* ---- classes ---- */

/* Types follow `type`, closed by 0; at most QOR_MAX_ARGS are taken. */
QOR_API qor_class *class_new(const char *name, qor_method mnew, qor_method mfree, long size,
                             qor_method mmenu, int type, ...);
/* Types closed by 0; at most QOR_MAX_ARGS are taken. */
QOR_API qor_err class_addmethod(qor_class *c, qor_method m, const char *name, ...);
QOR_API qor_err class_addattr(qor_class *c, void *attr);
QOR_API qor_err class_register(qor_symbol *name_space, qor_class *c);
QOR_API qor_class *class_findbyname(qor_symbol *name_space, qor_symbol *name);
QOR_API qor_err class_free(qor_class *c);
/* Registers a copy of a registered class under another namespace and name. */
QOR_API qor_err class_copy(qor_symbol *src_space, qor_symbol *src_name, qor_symbol *dst_space,
                           qor_symbol *dst_name);
QOR_API qor_symbol *class_nameget(const qor_class *c);
QOR_API qor_err class_extra_store(qor_class *c, qor_symbol *key, void *value);
QOR_API void *class_extra_lookup(const qor_class *c, qor_symbol *key);
QOR_API qor_messentry *class_mess(const qor_class *c, qor_symbol *name);
QOR_API qor_method class_method(const qor_class *c, qor_symbol *name);
QOR_API void *class_attr_get(const qor_class *c, qor_symbol *name);
/* The class's attribute table (a hash table keyed by name, in order of addition). */
QOR_API void *class_attr_table(const qor_class *c);
QOR_API qor_err class_addadornment(qor_class *c, void *adornment);
QOR_API void *class_adornment_get(const qor_class *c, qor_symbol *classname);
/* A typed (GIMME or GIMMEBACK) function through which a private message can be
   sent with object_method_typed. */
QOR_API qor_err class_addtypedwrapper(qor_class *c, qor_method m, const char *name, ...);
QOR_API qor_messentry *class_typedwrapper_get(const qor_class *c, qor_symbol *name);
/* The class's messages in order of addition; *count set to their number. */
QOR_API qor_messentry **class_messlist(const qor_class *c, long *count);

/* ---- objects ---- */

/* A zeroed instance with its header; the constructor is not run. */
QOR_API void *object_alloc(qor_class *c);
/* Runs the destructor and frees; QOR_ERR_INVALID_PTR for a pointer that is not a live object. */
QOR_API qor_err object_free(void *o);
/* Adds a holder: each object_free (and each list or table that frees its
   items) lets one holder go, and the last one frees the object.
   QOR_ERR_INVALID_PTR for a pointer that is not a live object. */
QOR_API qor_err object_retain(void *o);
/* Whether the pointer is an object made by object_alloc and not yet freed. */
QOR_API int object_islive(const void *o);
/* For leak checks: the live objects, at most max of them into objects (null
   for none); how many are live. */
QOR_API long qor_live_objects(void **objects, long max);

QOR_API void *object_new_imp(qor_symbol *name_space, qor_symbol *classname, void *p1, void *p2,
                             void *p3, void *p4, void *p5, void *p6, void *p7, void *p8);
/* Creation from atoms, converted by the constructor's types. */
QOR_API void *object_new_typed(qor_symbol *name_space, qor_symbol *classname, long argc,
                               qor_atom *argv);
QOR_API qor_class *object_class(const void *o);
QOR_API qor_symbol *object_classname(const void *o);

/* Calls the object's method with raw pointer-sized arguments; 0 for a missing
   method. GIMME methods receive (message, count, atoms) from the first two
   arguments, GIMMEBACK methods also the answer atom from the third. */
QOR_API void *object_method_imp(void *o, qor_symbol *s, void *p1, void *p2, void *p3, void *p4,
                                void *p5, void *p6, void *p7, void *p8);
/* Calls a method with atoms converted by its types; floats arrive as double.
   A private method is refused unless its class has a typed wrapper for it. */
QOR_API qor_err object_method_typed(void *o, qor_symbol *s, long argc, qor_atom *argv,
                                    qor_atom *rv);
/* As object_method_typed, through the given message entry; a private entry
   is refused. */
QOR_API qor_err object_method_typedfun(void *o, qor_messentry *e, qor_symbol *s, long argc,
                                       qor_atom *argv, qor_atom *rv);
QOR_API qor_method object_getmethod(const void *o, qor_symbol *s);
QOR_API qor_messentry *object_mess(const void *o, qor_symbol *s);

/* Key store of one object (keys such as "#B" and "qorwrapper"). */
QOR_API qor_err object_obex_store(void *o, qor_symbol *key, void *value);
QOR_API qor_err object_obex_lookup(const void *o, qor_symbol *key, void **value);

/* ---- registration ---- */

/* Registers the object under the name and returns the object that holds the
   name afterwards. When another object already holds it, that one is returned
   and the object passed is freed. */
QOR_API void *object_register(qor_symbol *name_space, qor_symbol *name, void *o);
QOR_API qor_err object_unregister(void *o);
QOR_API void *object_findregistered(qor_symbol *name_space, qor_symbol *name);
QOR_API qor_err object_findregisteredbyptr(qor_symbol **name_space, qor_symbol **name,
                                           const void *o);
/* Attaches a client to the object registered under the name; null when none is. */
QOR_API void *object_attach(qor_symbol *name_space, qor_symbol *name, void *client);
QOR_API qor_err object_detach(qor_symbol *name_space, qor_symbol *name, void *client);
/* Each attached client receives "notify" (name, message, sender, data). */
QOR_API qor_err object_notify(void *o, qor_symbol *msg, void *data);

QOR_END_DECLS

/* Callers may pass fewer than eight arguments after the message or class name;
   the rest are null. */
#define object_new(...) object_new_imp(QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))
#define object_method(...) object_method_imp(QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))
#define QOR_PAD_ARGS_ (void *)0, (void *)0, (void *)0, (void *)0, (void *)0, (void *)0, (void *)0, (void *)0
#define QOR_TAKE9_(...) QOR_TAKE9_I_(__VA_ARGS__)
#define QOR_TAKE9_I_(a, b, c, d, e, f, g, h, i, ...) a, b, c, d, e, f, g, h, i
#define QOR_TAKE10_(...) QOR_TAKE10_I_(__VA_ARGS__)
#define QOR_TAKE10_I_(a, b, c, d, e, f, g, h, i, j, ...) a, b, c, d, e, f, g, h, i, j

#endif

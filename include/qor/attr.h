/* Attributes of objects. An attribute object is any object that answers
   "getname" with its name and "getmethod" with "get" or "set" with the
   function that reads or writes the value; the host reads and writes every
   attribute through these, so host and library attributes behave alike. An
   object's attributes are those added to the object itself (object_addattr)
   and, behind them, those of its class (class_addattr). */
#ifndef QOR_ATTR_H
#define QOR_ATTR_H

#include "qor/object.h"

QOR_BEGIN_DECLS

/* Attribute flags. */
enum {
    QOR_ATTR_GET_OPAQUE = 0x1,        /* the value cannot be read */
    QOR_ATTR_SET_OPAQUE = 0x2,        /* the value cannot be written */
    QOR_ATTR_GET_OPAQUE_USER = 0x100, /* users may not read it */
    QOR_ATTR_SET_OPAQUE_USER = 0x200, /* users may not write it */
    QOR_ATTR_GET_DEFER = 0x10000,
    QOR_ATTR_GET_USURP = 0x20000,
    QOR_ATTR_GET_DEFER_LOW = 0x40000,
    QOR_ATTR_GET_USURP_LOW = 0x80000,
    QOR_ATTR_SET_DEFER = 0x1000000,
    QOR_ATTR_SET_USURP = 0x2000000,
    QOR_ATTR_SET_DEFER_LOW = 0x4000000,
    QOR_ATTR_SET_USURP_LOW = 0x8000000
};

/* Get and set methods of an attribute, called with the object that owns the
   value. A get method given a non-zero *count and a non-null *atoms writes at
   most *count atoms there; otherwise it allocates the atoms (freed by the
   caller with sysmem_freeptr). Either way *count becomes the number given. */
typedef long (*qor_attr_getfn)(void *owner, void *attr, long *count, qor_atom **atoms);
typedef long (*qor_attr_setfn)(void *owner, void *attr, long count, qor_atom *atoms);

/* The attribute added to the object itself, else its class's, else the one
   the object names through its private message "attr_get" (name) -> attribute,
   whose value is held by the object its private "attr_gettarget" (name)
   answers (the object itself without that message); null for none. A
   message an object has no method for reaches its attribute of that name:
   the name sets the value (count, atoms), "get" and the name reads it
   (count out, atoms out); the host error number is the result. */
QOR_API void *object_attr_get(void *o, qor_symbol *name);
/* Reads through the attribute's get method, passing *count and *atoms on as
   above. QOR_ERR_GENERIC when there is no such attribute, it has no get
   method or answers "canget" with 0; else the method's result. */
QOR_API qor_err object_attr_getvalueof(void *o, qor_symbol *name, long *count, qor_atom **atoms);
/* Writes through the set method; refused like the read for "canset". */
QOR_API qor_err object_attr_setvalueof(void *o, qor_symbol *name, long count, qor_atom *atoms);

/* The first value; 0, 0.0 or null when nothing can be read. A value that is
   not a symbol reads as the empty symbol. */
QOR_API qor_atom_long object_attr_getlong(void *o, qor_symbol *name);
QOR_API double object_attr_getfloat(void *o, qor_symbol *name);
QOR_API qor_symbol *object_attr_getsym(void *o, qor_symbol *name);
QOR_API qor_err object_attr_setlong(void *o, qor_symbol *name, qor_atom_long v);
QOR_API qor_err object_attr_setfloat(void *o, qor_symbol *name, double v);
QOR_API qor_err object_attr_setsym(void *o, qor_symbol *name, qor_symbol *v);

/* Array getters write at most max values and return the number of values
   the attribute holds (which may exceed max); 0 when nothing can be read. */
QOR_API long object_attr_getlong_array(void *o, qor_symbol *name, long max, qor_atom_long *vals);
QOR_API long object_attr_getchar_array(void *o, qor_symbol *name, long max, unsigned char *vals);
QOR_API long object_attr_getfloat_array(void *o, qor_symbol *name, long max, float *vals);
QOR_API long object_attr_getdouble_array(void *o, qor_symbol *name, long max, double *vals);
QOR_API long object_attr_getsym_array(void *o, qor_symbol *name, long max, qor_symbol **vals);
QOR_API qor_err object_attr_setlong_array(void *o, qor_symbol *name, long count,
                                          const qor_atom_long *vals);
QOR_API qor_err object_attr_setchar_array(void *o, qor_symbol *name, long count,
                                          const unsigned char *vals);
QOR_API qor_err object_attr_setfloat_array(void *o, qor_symbol *name, long count,
                                           const float *vals);
QOR_API qor_err object_attr_setdouble_array(void *o, qor_symbol *name, long count,
                                            const double *vals);
QOR_API qor_err object_attr_setsym_array(void *o, qor_symbol *name, long count,
                                         qor_symbol *const *vals);

/* Tells the object's attached clients that the attribute changed: they
   receive the notification "attr_modified" with the attribute object as data.
   QOR_ERR_GENERIC when the object has no such attribute. */
QOR_API qor_err object_attr_touch(void *o, qor_symbol *name);
/* The same for each name in a text of words; QOR_ERR_GENERIC when one of
   them names no attribute (the others are still touched). */
QOR_API qor_err object_attr_touch_parse(void *o, const char *names);

/* Adds an attribute to this one object, which then owns it and frees it with
   itself. QOR_ERR_DUPLICATE when the object itself already has one of that
   name (it stays the caller's); an attribute of its class is shadowed. */
QOR_API qor_err object_addattr(void *o, void *attr);
/* Removes and frees the object's own attribute of that name; QOR_ERR_GENERIC
   when it has none (class attributes are never removed). */
QOR_API qor_err object_deleteattr(void *o, qor_symbol *name);
/* The names of the object's own attributes, then those of its class that
   these do not shadow, in order of addition, then the further ones its
   private message "attr_getnames" (count out, names out) gives, in a new
   array (sysmem_freeptr); null when there are none. */
QOR_API qor_err object_attr_getnames(void *o, long *count, qor_symbol ***names);

/* The number of leading creation arguments before the first symbol that
   begins with an at sign (all of them when none does; 0 for null atoms). */
QOR_API long attr_args_offset(long ac, const qor_atom *av);

/* Inspector metadata of an attribute ("category", "label", "style",
   "enumvals", "basic" ...), kept with the attribute object under its name;
   storing a name again replaces it. The text is parsed into atoms as
   atom_setparse does; for the type "symbol" the whole text is one symbol.
   The flags are accepted for the host's inspector and not kept. */
QOR_API qor_err object_addattr_parse(void *attr, const char *name, qor_symbol *type, long flags,
                                     const char *text);
/* The same on the class's attribute of that name; QOR_ERR_GENERIC when the
   class has none. */
QOR_API qor_err class_attr_addattr_parse(qor_class *c, const char *attrname, const char *name,
                                         qor_symbol *type, long flags, const char *text);
/* Reads one back: its atoms in a new array (sysmem_freeptr) and their
   number; QOR_ERR_GENERIC when the attribute has none of that name. */
QOR_API qor_err attr_attr_getvalueof(void *attr, qor_symbol *name, long *count, qor_atom **atoms);
/* The same for the attribute of that name that an object (or a class) has. */
QOR_API qor_err object_attr_attr_getvalueof(void *o, qor_symbol *attrname, qor_symbol *name, long *count,
                                            qor_atom **atoms);
QOR_API qor_err class_attr_attr_getvalueof(const qor_class *c, qor_symbol *attrname, qor_symbol *name,
                                           long *count, qor_atom **atoms);

/* A copy made by the object's "object_clone" message; null without one. */
QOR_API void *object_clone(void *o);

/* The host's offset attribute (class "attr_offset" in "nobox", made on first
   use): one value of the type at a byte offset of the owner. A null get or
   set method takes the default accessor. */
QOR_API void *attr_offset_new(const char *name, qor_symbol *type, long flags, qor_method get,
                              qor_method set, long offset);

/* Attribute values packed by type ("char" 8-bit unsigned, "long" 64-bit,
   "float32", "float64", "symbol", "atom", "object", "pointer"). The size of
   one value, 0 for any other type. */
QOR_API long attr_typesize(qor_symbol *type);
/* n values to atoms: chars and longs give longs, floats floats, the pointer
   types object atoms; any other type a long 0. */
QOR_API void attr_values_toatoms(qor_symbol *type, const void *values, long n, qor_atom *atoms);
/* n atoms to values: a char keeps the low 8 bits of the long, a float32 is
   narrowed, a non-symbol atom gives the empty symbol; any other type stores
   nothing. */
QOR_API void attr_values_fromatoms(qor_symbol *type, void *values, long n, const qor_atom *atoms);

/* C arrays to and from atoms, by the same rules: each converts min(ac, count)
   values and returns that number (0 for a negative count or a null array). */
QOR_API long atom_getlong_array(long ac, const qor_atom *av, long count, qor_atom_long *vals);
QOR_API long atom_getchar_array(long ac, const qor_atom *av, long count, unsigned char *vals);
QOR_API long atom_getfloat_array(long ac, const qor_atom *av, long count, float *vals);
QOR_API long atom_getdouble_array(long ac, const qor_atom *av, long count, double *vals);
QOR_API long atom_getsym_array(long ac, const qor_atom *av, long count, qor_symbol **vals);
QOR_API long atom_setlong_array(long ac, qor_atom *av, long count, const qor_atom_long *vals);
QOR_API long atom_setchar_array(long ac, qor_atom *av, long count, const unsigned char *vals);
QOR_API long atom_setfloat_array(long ac, qor_atom *av, long count, const float *vals);
QOR_API long atom_setdouble_array(long ac, qor_atom *av, long count, const double *vals);
QOR_API long atom_setsym_array(long ac, qor_atom *av, long count, qor_symbol *const *vals);

QOR_END_DECLS

#endif

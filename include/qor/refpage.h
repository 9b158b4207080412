/* Reference-page attributes of a class's messages, such as "undocumented". */
#ifndef QOR_REFPAGE_H
#define QOR_REFPAGE_H

#include "qor/object.h"

QOR_BEGIN_DECLS

/* Gives the message's method object the attribute with a long value;
   QOR_ERR_GENERIC when the class has no such message. */
QOR_API qor_err class_method_attr_setlong(qor_class *c, const char *message, const char *attr,
                                          qor_atom_long value);
/* The value, 0 when unset. */
QOR_API qor_atom_long class_method_attr_getlong(const qor_class *c, const char *message, const char *attr);

/* 1 when the method object (from the class extra "methods") carries a non-zero
   "undocumented" or "groupreference" attribute, else 0. */
QOR_API char object_refpage_method_is_undocumented(void *o, void *method);
QOR_API char object_refpage_method_is_groupreference(void *o, void *method);

QOR_END_DECLS

#endif

/* Attributes of wrapping host objects: those of the wrapped library object,
   those the host object owns itself (per class or per instance), "attrindex",
   and the attribute groups of creation arguments ("@dim 320 240"). */
#ifndef VEXIL_QOR_ATTR_H
#define VEXIL_QOR_ATTR_H

#include "vexil/qor_obex.h"

VXL_BEGIN_DECLS

/* Largest index "attrindex" accepts. */
#define QOR_VXL_ATTRINDEX_MAX 65535

/* Handlers of the wrapped object's attributes (registered by exposure). */
VXL_API void qor_vxl_attr_set(void *x, qor_symbol *s, long argc, qor_atom *argv);
/* Always 0; *count and *atoms as an attribute getter takes them. */
VXL_API vxl_err qor_vxl_attr_get(void *x, qor_symbol *name, long *count, qor_atom **atoms);
VXL_API void qor_vxl_attr_getdump(void *x, qor_symbol *s, long argc, qor_atom *argv);

/* Host-owned attributes: 0, "INVP" for a missing record or attribute,
   "OMEM" when the list cannot be made. Their messages are registered too. */
VXL_API vxl_err qor_vxl_classex_addattr(qor_vxl_classex *cx, void *attr);
VXL_API vxl_err qor_vxl_class_addattr(qor_class *c, void *attr);
/* The first add gives the instance its own list, holding the class's first. */
VXL_API vxl_err qor_vxl_object_addattr(void *x, void *attr);
VXL_API void qor_vxl_object_attr_duplicateretain(void *attr, qor_linklist *list);
/* The instance's list, else its class's; null when neither exists. */
VXL_API qor_linklist *qor_vxl_obex_attrlist_get(void *x);
/* "EROR" without a list; 0, outputs untouched, when none has the name. */
VXL_API vxl_err qor_vxl_obex_attr_get(void *x, qor_symbol *name, long *count, qor_atom **atoms);
/* Sets and notifies "attr_modified" to the host object and its box. */
VXL_API vxl_err qor_vxl_obex_attr_set(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_obex_attr_getdump(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API long qor_vxl_obex_attr_usercanset(void *x, qor_symbol *name);
/* Sets without notifying; 0. */
VXL_API vxl_err qor_vxl_obex_attr_method_direct(void *x, qor_symbol *name, long argc, qor_atom *argv);

/* (name, index, element): replaces one element of the attribute's list and
   sends the whole list as the attribute's message to the host object. An
   index below 0 or above QOR_VXL_ATTRINDEX_MAX posts an error. */
VXL_API void qor_vxl_attrindex(void *x, qor_symbol *s, long argc, qor_atom *argv);

/* Leading creation arguments, before the first word that begins with "@". */
VXL_API long qor_vxl_attr_args_offset(long argc, qor_atom *argv);
/* Applies each "@name values..." group, left to right. */
VXL_API void qor_vxl_attr_args(void *x, long argc, qor_atom *argv);

VXL_END_DECLS

#endif

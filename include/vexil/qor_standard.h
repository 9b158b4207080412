/* The messages every wrapping host object answers: "getattributes",
   "getstate", "summary", "importattrs", "exportattrs", "exportsummary" (each
   deferred at low priority) and the private "dumpout", "quickref",
   "attr_getnames", "attr_get", "attr_gettarget" and "attrindex". */
#ifndef VEXIL_QOR_STANDARD_H
#define VEXIL_QOR_STANDARD_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

#define QOR_VXL_QUICKREF_MAX 256

/* Exposure of the library class (when given), then the messages above. The
   record argument of the old style is not used. */
VXL_API void qor_vxl_classex_standard_wrap(qor_vxl_classex *cx, qor_class *vxlclass, int64_t flags);
VXL_API void qor_vxl_class_wrap_standard(qor_class *c, qor_class *vxlclass, int64_t flags);
VXL_API void qor_vxl_object_wrap_standard(void *x, void *vxlob, int64_t flags);

/* Replies through dumpout. */
VXL_API void qor_vxl_object_attr_dump(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_object_state_dump(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_object_summary(void *x, qor_symbol *s, long argc, qor_atom *argv);
/* Fills an array of QOR_VXL_QUICKREF_MAX symbols with the reference lines. */
VXL_API void qor_vxl_object_quickref(void *x, long *count, qor_symbol **lines);

/* Host-owned names first, then the wrapped object's, in a new array
   (sysmem_freeptr); null for none. Always 0. */
VXL_API vxl_err qor_vxl_obex_attr_getnames(void *x, long *count, qor_symbol ***names);
VXL_API void *qor_vxl_obex_attr_getobject(void *x, qor_symbol *name);
VXL_API void *qor_vxl_obex_attr_gettarget(void *x, qor_symbol *name);

/* 1 when a's text sorts before or equals b's (byte order). */
VXL_API long quickref_symcompare(void *a, void *b);

VXL_END_DECLS

#endif

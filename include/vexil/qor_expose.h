/* Exposure of a library class's methods and attributes as host messages of
   a wrapping host object, in three variants: old style (the host class being
   defined), new style (a given host class) and per instance. */
#ifndef VEXIL_QOR_EXPOSE_H
#define VEXIL_QOR_EXPOSE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

enum {
    QOR_VXL_EXPOSE_GIMMEBACK_DUMPOUT = 1 /* value-returning methods answer through dumpout */
};

/* Every method but private ones and the ignore list, as a host message (count
   and atoms) of its name whose handler suits the method's type; then the
   attributes. Nothing without a library class (or host object). */
VXL_API void qor_vxl_class_addmethods_flags(qor_class *vxlclass, int64_t flags);
VXL_API void qor_vxl_class_addmethods(qor_class *vxlclass);
VXL_API void qor_vxl_class_wrap_addmethods_flags(qor_class *c, qor_class *vxlclass, int64_t flags);
VXL_API void qor_vxl_class_wrap_addmethods(qor_class *c, qor_class *vxlclass);
VXL_API void qor_vxl_object_wrap_addmethods_flags(void *x, void *vxlob, int64_t flags);
VXL_API void qor_vxl_object_wrap_addmethods(void *x, void *vxlob);

/* Each user-settable attribute as a message of its name, each user-readable
   one as "get" and its name, deferred or coalesced as the attribute says. */
VXL_API void qor_vxl_class_attrlist2methods(qor_class *vxlclass);
VXL_API void qor_vxl_class_wrap_attrlist2methods(qor_class *c, qor_class *vxlclass);
VXL_API void qor_vxl_object_wrap_attrlist2methods(void *x, void *vxlob);

/* Calls the wrapped object's value-returning method and sends the answer out
   of dumpout ("getinfo" answers as "info"); an empty answer sends nothing. */
VXL_API void qor_vxl_obex_gimmeback_dumpout(void *x, qor_symbol *s, long argc, qor_atom *argv);

/* 1 when the message ("dim" or "getdim") names a host-owned attribute of the
   host object or an attribute of its wrapped object. */
VXL_API long qor_vxl_method_is_attr(void *x, qor_symbol *s);
/* The host's reference-page answers for the wrapped class's method. */
VXL_API long qor_vxl_method_is_undocumented(void *x, qor_symbol *s);
VXL_API long qor_vxl_method_is_groupreference(void *x, qor_symbol *s);

/* "char" and "long" give "int", "float32" and "float64" "float", any other
   type itself. */
VXL_API qor_symbol *vxl2qortype(qor_symbol *type);
/* The names of the class's attributes in a new array (sysmem_freeptr);
   "EROR" for a null class, one without attributes or a failed read. */
VXL_API vxl_err vxl_class_attr_getnames(qor_class *c, long *count, qor_symbol ***names);

VXL_END_DECLS

#endif

/* Start-up, classes, objects, messages and registration. */
#ifndef VEXIL_OBJECT_H
#define VEXIL_OBJECT_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* One-time start-up, run by the first class or object made; returns 0. */
VXL_API long initialize(void);
/* Registers the built-in classes in their fixed order; returns 0. */
VXL_API long vxl_object_init(void);
/* Shutdown: tells the video engines to terminate; returns 0. */
VXL_API long terminate(void);

/* The vector-unit flag the element kernels test; no supported processor has
   the unit, so it stays 0. */
VXL_API extern int64_t _vxl_altivec;
VXL_API long vxl_altivec_capable(void);

/* ---- classes ---- */

/* Type codes follow `size`, closed by 0. */
VXL_API qor_class *vxl_class_new(const char *name, qor_method mnew, qor_method mfree, long size, ...);
VXL_API vxl_err vxl_class_addmethod(qor_class *c, qor_method m, const char *name, ...);
VXL_API vxl_err vxl_class_addattr(qor_class *c, void *attr);
VXL_API vxl_err vxl_class_addadornment(qor_class *c, void *adornment);
VXL_API void *vxl_class_adornment_get(qor_class *c, qor_symbol *classname);
VXL_API vxl_err vxl_class_register(qor_class *c);
VXL_API qor_class *vxl_class_findbyname(qor_symbol *name);
VXL_API vxl_err vxl_class_free(qor_class *c);
VXL_API qor_method vxl_class_method(qor_class *c, qor_symbol *name);
VXL_API void *vxl_class_attr_get(qor_class *c, qor_symbol *name);
VXL_API qor_symbol *vxl_class_nameget(qor_class *c);
VXL_API vxl_err vxl_class_addtypedwrapper(qor_class *c, qor_method m, const char *name, ...);
VXL_API qor_messentry *vxl_class_typedwrapper_get(qor_class *c, qor_symbol *name);
VXL_API vxl_err vxl_class_method_addargsafe(qor_class *c, const char *argname, const char *methname);
VXL_API qor_symbol *vxl_class_method_argsafe_get(qor_class *c, qor_symbol *argname);
VXL_API qor_symbol *vxl_object_method_argsafe_get(void *o, qor_symbol *argname);
VXL_API long vxl_method_true(void);
VXL_API long vxl_method_false(void);
VXL_API long vxl_class_init(void);

/* ---- objects ---- */

VXL_API void *vxl_object_new_imp(qor_symbol *classname, void *p1, void *p2, void *p3, void *p4,
                                 void *p5, void *p6, void *p7, void *p8);
/* Up to eight arguments, passed to the constructor unchanged. */
VXL_API void *vxl_object_new(qor_symbol *classname, ...);
VXL_API void *vxl_object_alloc(qor_class *c);
VXL_API vxl_err vxl_object_free(void *o);
VXL_API void *vxl_object_method_imp(void *o, qor_symbol *s, void *p1, void *p2, void *p3, void *p4,
                                    void *p5, void *p6, void *p7, void *p8);
/* Up to eight pointer-sized arguments. */
VXL_API void *vxl_object_method(void *o, qor_symbol *s, ...);
/* Returns the host's error number. */
VXL_API qor_err vxl_object_method_typed(void *o, qor_symbol *s, long argc, qor_atom *argv,
                                        qor_atom *rv);
VXL_API qor_method vxl_object_getmethod(void *o, qor_symbol *s);
VXL_API qor_class *vxl_object_class(void *o);
VXL_API qor_symbol *vxl_object_classname(void *o);
VXL_API long vxl_object_classname_compare(void *o, qor_symbol *name);
VXL_API void *vxl_object_attr_get(void *o, qor_symbol *name);
VXL_API long vxl_object_attr_usercanset(void *o, qor_symbol *name);
VXL_API long vxl_object_attr_usercanget(void *o, qor_symbol *name);

/* ---- registration ---- */

/* Returns the object registered under the name afterwards. */
VXL_API void *vxl_object_register(void *o, qor_symbol *name);
VXL_API vxl_err vxl_object_unregister(void *o);
VXL_API void *vxl_object_findregistered(qor_symbol *name);
VXL_API qor_symbol *vxl_object_findregisteredbyptr(void *o);
VXL_API void *vxl_object_attach(qor_symbol *name, void *client);
VXL_API vxl_err vxl_object_detach(qor_symbol *name, void *client);
VXL_API vxl_err vxl_object_notify(void *o, qor_symbol *msg, void *data);
VXL_API long vxl_object_exportsummary(void);

VXL_END_DECLS

/* Missing arguments are passed as null, so the function always finds eight. */
#define vxl_object_new(...) vxl_object_new(QOR_TAKE9_(__VA_ARGS__, QOR_PAD_ARGS_, 0))
#define vxl_object_method(...) vxl_object_method(QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))

#endif

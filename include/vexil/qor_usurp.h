/* Deferred and coalesced messages of host objects. */
#ifndef VEXIL_QOR_USURP_H
#define VEXIL_QOR_USURP_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* A worker: (target, selector, count, atoms). */
typedef void (*vxl_usurp_fn)(void *target, qor_symbol *s, long argc, qor_atom *argv);

enum {
    VXL_USURP_LOW = 1,  /* runs from the end of the main queue */
    VXL_USURP_OWNER = 2 /* the worker takes the host object, else its wrapped object */
};

/* One per coalesced message of a host object: however many calls arrive
   before it runs, the worker runs once with the last call's arguments. */
typedef struct vxl_usurp {
    qor_object ob;
    void *owner;
    vxl_usurp_fn function;
    qor_symbol *selector;
    int64_t flags;
    qor_qelem *qelem;
    int64_t pendingcount;
    qor_atom *pending;
} vxl_usurp;

VXL_API void vxl_usurp_init(void);
VXL_API vxl_usurp *vxl_usurp_new(void *owner, vxl_usurp_fn function, qor_symbol *selector, int64_t flags);
VXL_API void vxl_usurp_free(vxl_usurp *x);
VXL_API void vxl_usurp_method(vxl_usurp *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_usurp_qfn(vxl_usurp *x);
VXL_API long vxl_usurp_symcompare(vxl_usurp *x, qor_symbol *s);
VXL_API qor_linklist *vxl_usurplist_build(void *x, qor_symbol *classname);
VXL_API void vxl_usurplist_objectfn(void *method, void *build);

/* While set, coalesced and low-priority deferred calls run at once on the
   calling thread. Returns the previous value. */
VXL_API long qor_vxl_queuestate(long state);
/* 1 when a deferrable call made now would run at once. */
VXL_API long qor_vxl_getqueuestate(void);

/* Dispatchers of host-side workers (the private "%s_defer", "%s_usurp" or
   "%s_usurp_low" message after the public one). */
VXL_API void qor_defer_method(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_defer_low_method(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_usurp_method(void *x, qor_symbol *s, long argc, qor_atom *argv);

/* Dispatchers of the wrapped library object's methods. */
VXL_API void qor_vxl_gimme_method(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_typed_method(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_defer_method(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_defer_method_doit(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API void qor_vxl_defer_low_method(void *x, qor_symbol *s, long argc, qor_atom *argv);

/* A public message (count and atoms) and right after it its private worker.
   Old style: on the host class being defined. */
VXL_API vxl_err qor_addmethod_defer(qor_method worker, const char *name);
VXL_API vxl_err qor_addmethod_defer_low(qor_method worker, const char *name);
VXL_API vxl_err qor_addmethod_usurp(qor_method worker, const char *name);
VXL_API vxl_err qor_addmethod_usurp_low(qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_class_addmethod_defer(qor_class *c, qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_class_addmethod_defer_low(qor_class *c, qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_class_addmethod_usurp(qor_class *c, qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_class_addmethod_usurp_low(qor_class *c, qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_object_addmethod_defer(void *x, qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_object_addmethod_defer_low(void *x, qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_object_addmethod_usurp(void *x, qor_method worker, const char *name);
VXL_API vxl_err qor_vxl_object_addmethod_usurp_low(void *x, qor_method worker, const char *name);

VXL_END_DECLS

#endif

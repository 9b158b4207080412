/* The object extension record that hangs a library object inside a host
   object, and the setup of host classes that carry one. */
#ifndef VEXIL_QOR_OBEX_H
#define VEXIL_QOR_OBEX_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* One per host class: where each instance keeps its record, and the
   attributes the host object owns itself. */
typedef struct qor_vxl_classex {
    int64_t obexoffset;     /* byte offset of the record pointer in each instance */
    qor_linklist *attrlist; /* host-owned attributes; null until the first */
    int64_t reserved;
} qor_vxl_classex;

/* One per instance, seven pointer-sized slots. */
typedef struct obex {
    void *vxlob;                  /* 0: the wrapped library object */
    qor_linklist *usurplist;      /* 1: coalescing objects (vxl_usurp) */
    qor_linklist *proxylist;      /* 2: proxy inlets, rightmost first */
    long inletnumber;             /* 3: written by the proxies */
    void *dumpout;                /* 4: the dumpout outlet */
    qor_linklist *adornmentlist;  /* 5: a vxl_linklist of adornments */
    void *box;                    /* 6: the patcher box of the host object */
} obex;

/* Start-up of the host binding (a step of the object initialisation). */
VXL_API void vxl_qor_init(void);

/* Old-style setup of the host class being defined; null when the record
   cannot be made or the offset cannot hold a pointer inside a host object. */
VXL_API qor_vxl_classex *qor_vxl_classex_setup(long obexoffset);
/* New-style setup; the result of storing the class extra, or 0 when the
   record cannot be made. */
VXL_API qor_err qor_vxl_class_obex_setup(qor_class *c, long obexoffset);
VXL_API qor_vxl_classex *qor_vxl_classex_get(void *x);

/* Host objects with a record (library class name: its registered name). */
VXL_API void *qor_vxl_obex_new(qor_class *c, qor_symbol *classname);
VXL_API void *qor_vxl_object_alloc(qor_class *c, qor_symbol *classname);
VXL_API void qor_vxl_object_wrap_complete(void *x, void *vxlob);
/* Frees the record and its lists, not the wrapped object. */
VXL_API void qor_vxl_obex_free(void *x);
VXL_API void qor_vxl_object_free(void *x);

VXL_API obex *qor_vxl_obex_get(void *x);
VXL_API vxl_err qor_vxl_obex_set(void *x, obex *record);

VXL_API void *qor_vxl_obex_vxlob_get(void *x);
VXL_API void qor_vxl_obex_vxlob_set(void *x, void *vxlob);
VXL_API qor_linklist *qor_vxl_obex_usurplist_get(void *x);
VXL_API void qor_vxl_obex_usurplist_set(void *x, qor_linklist *list);
VXL_API qor_linklist *qor_vxl_obex_proxylist_get(void *x);
VXL_API void qor_vxl_obex_proxylist_set(void *x, qor_linklist *list);
/* The inlet the current message came through (asked of the host). */
VXL_API long qor_vxl_obex_inletnumber_get(void *x);
VXL_API void qor_vxl_obex_inletnumber_set(void *x, long n);
VXL_API void *qor_vxl_obex_dumpout_get(void *x);
VXL_API void qor_vxl_obex_dumpout_set(void *x, void *outlet);
VXL_API qor_linklist *qor_vxl_obex_adornmentlist_get(void *x);
VXL_API void qor_vxl_obex_adornmentlist_set(void *x, qor_linklist *list);
VXL_API void *qor_vxl_obex_box_get(void *x);
VXL_API void qor_vxl_obex_box_set(void *x, void *box);

/* Proxy inlets: 0, EROR without a record, OMEM when a list or proxy cannot
   be made. */
VXL_API vxl_err qor_vxl_obex_proxy_new(void *x, long id);
VXL_API vxl_err qor_vxl_obex_proxy_append(void *x, long id);
/* Deletes the rightmost proxy. */
VXL_API vxl_err qor_vxl_obex_proxy_deletetail(void *x);
VXL_API vxl_err qor_vxl_obex_proxy_resize(void *x, long count);

VXL_API void qor_vxl_obex_dumpout(void *x, qor_symbol *s, long argc, qor_atom *argv);

VXL_API vxl_err qor_vxl_obex_addadornment(void *x, void *adornment);
VXL_API void *qor_vxl_obex_adornment_get(void *x, qor_symbol *classname);

/* Calls the wrapped object's value-returning method; an atom-array answer
   is freed, any other object answer stays alive. */
VXL_API void qor_vxl_obex_gimmeback(void *x, qor_symbol *s, long argc, qor_atom *argv);

VXL_END_DECLS

#endif

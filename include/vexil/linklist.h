/* The linked-list class "vxl_linklist": the host's list class under the
   library's name, and functions over its instances. Deleting an item or
   clearing a list frees the items that are live objects; chucking never frees
   items. */
#ifndef VEXIL_LINKLIST_H
#define VEXIL_LINKLIST_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Registers the copy of the host list class; run once by vxl_object_init. */
VXL_API vxl_err vxl_linklist_init(void);

VXL_API qor_linklist *vxl_linklist_new(void);
/* Empties the list; the list itself stays. */
VXL_API void vxl_linklist_free(qor_linklist *x);
/* Disposes of the list, not of its items. */
VXL_API void vxl_linklist_chuck(qor_linklist *x);
VXL_API void vxl_linklist_clear(qor_linklist *x);
VXL_API long vxl_linklist_getsize(qor_linklist *x);
/* Null outside the list. */
VXL_API void *vxl_linklist_getindex(qor_linklist *x, long index);
/* Negative when the item is absent. */
VXL_API long vxl_linklist_objptr2index(qor_linklist *x, void *item);
/* Copies up to maxcount items; the number copied. */
VXL_API long vxl_linklist_makearray(qor_linklist *x, void **array, long maxcount);
/* Inserts before the index; the new index, or -1. */
VXL_API long vxl_linklist_insertindex(qor_linklist *x, void *item, long index);
VXL_API long vxl_linklist_append(qor_linklist *x, void *item);
VXL_API long vxl_linklist_deleteindex(qor_linklist *x, long index);
VXL_API long vxl_linklist_chuckindex(qor_linklist *x, long index);
VXL_API void vxl_linklist_reverse(qor_linklist *x);
VXL_API void vxl_linklist_rotate(qor_linklist *x, long count);
VXL_API void vxl_linklist_shuffle(qor_linklist *x);
VXL_API void vxl_linklist_swap(qor_linklist *x, long a, long b);
/* Index of the first item for which fn(item, data) is non-zero, the item in
   *found; negative when none. */
VXL_API long vxl_linklist_findfirst(qor_linklist *x, void **found, qor_cmpfn fn, void *data);
/* A new list of all matches in *out (null when there are none). */
VXL_API void vxl_linklist_findall(qor_linklist *x, qor_linklist **out, qor_cmpfn fn, void *data);
VXL_API long vxl_linklist_findcount(qor_linklist *x, qor_cmpfn fn, void *data);
/* Eight pointer-sized arguments follow the message; the macros below pass
   null for the ones a caller leaves out. */
VXL_API void vxl_linklist_methodall(qor_linklist *x, qor_symbol *s, ...);
/* That item's method result. */
VXL_API void *vxl_linklist_methodindex(qor_linklist *x, long index, qor_symbol *s, ...);
VXL_API void vxl_linklist_sort(qor_linklist *x, qor_sortfn fn);
VXL_API void vxl_linklist_funall(qor_linklist *x, qor_funfn fn, void *arg);
VXL_API void vxl_linklist_funallsafe(qor_linklist *x, qor_funfn fn, void *arg);
VXL_API void *vxl_linklist_funindex(qor_linklist *x, long index, qor_funfn fn, void *arg);

VXL_END_DECLS

#define vxl_linklist_methodall(...)                                                                \
    vxl_linklist_methodall(QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))
#define vxl_linklist_methodindex(x, ...)                                                           \
    vxl_linklist_methodindex((x), QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))

#endif

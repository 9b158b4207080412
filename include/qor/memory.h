/* Memory blocks and relocatable handles. */
#ifndef QOR_MEMORY_H
#define QOR_MEMORY_H

#include "qor/export.h"

QOR_BEGIN_DECLS

typedef char **qor_handle;

QOR_API void *sysmem_newptr(long size);
QOR_API void *sysmem_newptrclear(long size);
QOR_API void *sysmem_resizeptr(void *p, long size);
QOR_API void sysmem_freeptr(void *p);
/* Note the order: source first. */
QOR_API void sysmem_copyptr(const void *src, void *dst, long bytes);

QOR_API qor_handle sysmem_newhandle(long size);
QOR_API void sysmem_freehandle(qor_handle h);
QOR_API long sysmem_handlesize(qor_handle h);
/* May move the data; refused (QOR_ERR_GENERIC) while the handle is locked. */
QOR_API qor_err sysmem_resizehandle(qor_handle h, long size);
/* Pins (non-zero) or releases the data; returns the previous state. */
QOR_API long sysmem_lockhandle(qor_handle h, long lock);

/* Tests: the next n sysmem_newptr and sysmem_newptrclear calls fail (0 restores). */
QOR_API void qor_sysmem_failnext(long n);

QOR_END_DECLS

#endif

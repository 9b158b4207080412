/* Memory blocks, handles and the memory-debug registry. */
#ifndef VEXIL_MEMORY_H
#define VEXIL_MEMORY_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Memory-debug level, set by the settings kernel's "memdebug": 0 off, 1 or
   more records and checks blocks, 2 or more also reports blocks registered
   twice. Findings go to standard output. Read atomically (relaxed); writers
   from other threads should store it the same way. */
VXL_API extern long _vxl_memreg;

/* Blocks of vxl_getbytes are freed with their size given again. Null on
   failure or for a negative size. */
VXL_API void *vxl_getbytes(long size);
VXL_API void vxl_freebytes(void *block, long size);
VXL_API void *vxl_newptr(long size);
VXL_API void vxl_disposeptr(void *block);

/* Relocatable blocks; never registered. */
VXL_API qor_handle vxl_handle_new(long size);
VXL_API void vxl_handle_free(qor_handle h);
VXL_API long vxl_handle_size_get(qor_handle h);
/* May move the data; refused while the handle is locked. */
VXL_API vxl_err vxl_handle_size_set(qor_handle h, long size);
/* Pins (non-zero) or releases the data; returns the previous state. */
VXL_API long vxl_handle_lock(qor_handle h, long lock);

VXL_API void vxl_copy_bytes(void *dst, const void *src, long count);
VXL_API long vxl_freemem(void);

VXL_END_DECLS

#endif

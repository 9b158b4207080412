/* The host's file calls under the library's names, for plug-ins. Each returns
   the host's error number. */
#ifndef VEXIL_FILE_H
#define VEXIL_FILE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

VXL_API qor_err vxl_file_fsclose(qor_filehandle file);
/* The count is the bytes asked for, replaced by the bytes done. */
VXL_API qor_err vxl_file_fsread(qor_filehandle file, int64_t *count, void *buffer);
VXL_API qor_err vxl_file_fswrite(qor_filehandle file, int64_t *count, const void *buffer);
/* A negative size is taken as 0. */
VXL_API qor_err vxl_file_seteof(qor_filehandle file, int64_t size);
VXL_API qor_err vxl_file_geteof(qor_filehandle file, int64_t *size);
/* Modes are the host's QOR_SYSFILE_* position modes. */
VXL_API qor_err vxl_file_setfpos(qor_filehandle file, long mode, int64_t offset);
VXL_API qor_err vxl_file_getfpos(qor_filehandle file, int64_t *position);

VXL_END_DECLS

#endif

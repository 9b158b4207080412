/* Error codes, posting to the console, the global critical section and file wrappers. */
#ifndef VEXIL_ERROR_H
#define VEXIL_ERROR_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

VXL_API vxl_err vxl_err_from_qor_err(qor_err e);

/* Posted later on the host's main thread, credited to the library object. */
VXL_API vxl_err vxl_error_code(void *o, vxl_err code);
VXL_API vxl_err vxl_error_sym(void *o, qor_symbol *s);
VXL_API vxl_err vxl_post_sym(void *o, qor_symbol *s);

/* Posted at once on the calling thread. */
VXL_API void vxl_object_error(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
VXL_API void vxl_object_post(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* A line with a newline added, on the process's standard output. */
VXL_API void vxl_cpost(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

VXL_API long vxl_global_critical_enter(void);
VXL_API long vxl_global_critical_exit(void);

VXL_END_DECLS

#endif

/* The settings kernel "vxl_kernel", bound to the symbols "vxl" and "vexil",
   and the configuration file "vexil-config.txt" it reads its messages from.
   The parallel settings live in vexil/parallel.h, the memory-debug level in
   vexil/memory.h and the vector-unit flag in vexil/object.h. Every setting
   is one word that readers on any thread load atomically (relaxed); the
   kernel stores them the same way. */
#ifndef VEXIL_KERNEL_H
#define VEXIL_KERNEL_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Non-zero: GL errors are read and reported after each drawing step (1). */
VXL_API extern int64_t _vxl_glerrorcheck;
/* Non-zero: matrix mode and stack depths are posted with each reported step (0). */
VXL_API extern int64_t _vxl_glmatrixdebug;
/* Non-zero: each 3D object's draw pushes and pops all GL attributes (0). */
VXL_API extern int64_t _vxl_glattribpush;
/* 1: the texture object posts its diagnostics (0). */
VXL_API extern int64_t _vxl_gl_texture_verbose;
/* Non-zero: start-up starts the Java bridge after the configuration file (0). */
VXL_API extern int64_t _vxl_javaload;
/* Kept for the host; nothing in the library reads them (0). */
VXL_API extern int64_t _vxl_nosplash;
VXL_API extern int64_t _vxl_cord_pattern;
/* The GL readback mechanism: always the symbol "fbo" once the kernel exists. */
VXL_API extern qor_symbol *_vxl_glreadback;
/* "2.0.0". */
VXL_API extern const char *_vxl_version_str;

/* Step 10 of the object initialisation: the class, its one instance bound to
   "vxl" and "vexil", registered in the host namespace "nobox". Returns 0. */
VXL_API long vxl_kernel_init(void);

/* Step 7 of start-up: finds "vexil-config.txt" on the host search path and
   sends each of its messages to the object bound to its first word. A
   missing or unreadable file is skipped. */
VXL_API void vxl_load_config(void);

/* The system property named by a four-character selector into *response;
   the system's result code (0 when known). */
VXL_API long vxl_mac_gestalt(uint32_t selector, int32_t *response);

/* Percent-encodes the source into a destination of size bytes: bytes 33, 34,
   36, 38, 39, 42 to 59, 61, 63 to 90, 95 and 97 to 122 stay, every other
   becomes "%" and two upper-case hexadecimal digits. 0, or -1 for a null
   pointer or a result (with its terminator) that does not fit, which
   leaves an empty destination. */
VXL_API long vxl_urlencode(const char *src, char *dst, long size);
/* "file:///" and the path of the form volume:folder:file, each colon made a
   slash, each slash "%2F" ("%3A" when the system's default application for
   files has the creator code 'MOSS'), every other byte as vxl_urlencode.
   8 bytes plus three per source byte plus one always suffice. 0, or -1 as
   for vxl_urlencode. */
VXL_API long vxl_localpath2url(const char *path, char *dst, long size);

VXL_END_DECLS

#endif

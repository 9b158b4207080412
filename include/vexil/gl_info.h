/* The GL information object: the capability record of a named drawing
   context by field name, GL limits by enumeration, and a description of
   every renderer of the machine. */
#ifndef VEXIL_GL_INFO_H
#define VEXIL_GL_INFO_H

#include "vexil/export.h"
#include "vexil/gl_context.h"

VXL_BEGIN_DECLS

typedef struct vxl_gl_info {
    qor_object ob;
    qor_symbol *name;           /* the drawing context reported on */
    vxl_gl_support *support;    /* owned; filled by "setup" */
    vxl_gl_context *previous;   /* the record current before "setup" */
} vxl_gl_info;

/* Registers "vxl_gl_info". */
VXL_API long vxl_gl_info_init(void);
/* Adds "OpenGL Limits" to the dictionary: one dictionary per limit group of
   what "glget" answers in the current context. */
VXL_API vxl_err vxl_gl_info_append_opengl_limits(void *x, qor_dictionary *d);
/* One group's dictionary: the limits named in a null-ended list (names
   without the "GL_" prefix); null when out of memory. */
VXL_API qor_dictionary *glstatus_build_enum_dictionary(void *x, const char *const *names);

VXL_END_DECLS

#endif

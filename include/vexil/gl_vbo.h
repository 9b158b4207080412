/* The vertex buffer object class "vxl_gl_vbo": one GL buffer object of the
   current context, its target, usage hint, data store size and, while it is
   mapped, the store's address. GL work runs on the thread that draws, with
   the context current in which the buffer was made. */
#ifndef VEXIL_GL_VBO_H
#define VEXIL_GL_VBO_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* The instance of "vxl_gl_vbo" (made without arguments). */
typedef struct vxl_gl_vbo {
    qor_object ob;
    uint32_t id;       /* GL buffer name, 0 for none */
    uint32_t datatype; /* GL data type of the values */
    uint32_t format;   /* GL_RED, GL_LUMINANCE_ALPHA, GL_RGB or GL_RGBA: 1 to 4 values per element */
    uint32_t target;   /* GL buffer target */
    uint32_t usage;    /* usage hint of glBufferData */
    int64_t size;      /* bytes last submitted */
    void *mapped;      /* the mapped store, or null */
} vxl_gl_vbo;

/* Run by vxl_gl_init at its place of its order. */
VXL_API long vxl_gl_vbo_init(void);
/* Sets target and usage and generates a buffer name; the GL error code or 0. */
VXL_API uint32_t vxl_gl_vbo_create(vxl_gl_vbo *x, uint32_t target, uint32_t usage);
/* (Re)defines the store: size bytes, from data or uninitialised; the GL error code or 0. */
VXL_API uint32_t vxl_gl_vbo_submit(vxl_gl_vbo *x, int64_t size, const void *data);

VXL_END_DECLS

#endif

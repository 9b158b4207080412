/* The pixel buffer object class "vxl_gl_pbo": one GL buffer sized for a 2-D
   image of width x height x planes elements, filled from a matrix's data, by
   reading pixels of the current framebuffer or a texture, and copied out
   into a matrix. GL work runs on the thread that draws, with a context
   current. */
#ifndef VEXIL_GL_PBO_H
#define VEXIL_GL_PBO_H

#include "vexil/export.h"
#include "vexil/matrix_info.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

/* Class flags of "vxl_gl_pbo"'s 3D-object set-up; the instance has no record. */
#define VXL_GL_PBO_FLAGS 0x478f

/* The instance of "vxl_gl_pbo" (made without arguments). */
typedef struct vxl_gl_pbo {
    qor_object ob;
    t_ob3d *ob3d;            /* always null */
    int64_t planecount;      /* 1 to 4 */
    qor_symbol *type;        /* "char", "long" or "float32" */
    int64_t offset[2];       /* x and y of the first pixel read */
    int64_t dim[2];          /* width and height in pixels */
    qor_symbol *target_name; /* "pixel_pack_buffer" or "pixel_unpack_buffer" */
    qor_symbol *usage_name;  /* "stream_draw" and the other usage hints */
    int64_t id;              /* GL buffer name, -1 for none */
    int64_t size;            /* bytes of the store */
    void *mapped;
    uint32_t datatype;
    uint32_t target;
    uint32_t usage;
    int64_t destroy_needed;
    int64_t create_needed;
} vxl_gl_pbo;

/* Run by vxl_gl_init at its place of its order. */
VXL_API long vxl_gl_pbo_init(void);
/* Sizes the store from the attributes and allocates it: 0, or "EROR" for a
   size that overflows or is not positive and for a GL error. */
VXL_API vxl_err vxl_gl_pbo_create(vxl_gl_pbo *x);

VXL_END_DECLS

#endif

/* The head of a texture object's instance ("vxl_gl_texture"): the fields
   that nodes read and write directly, in this order, after the host
   object and the texture's 3D-object record pointer. */
#ifndef VEXIL_GL_TEXTURE_H
#define VEXIL_GL_TEXTURE_H

#include "vexil/export.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

typedef struct vxl_gl_texture_head {
    qor_object ob;
    t_ob3d *ob3d;
    /* The size the texture was last made with; -1 makes the next capture of
       an adapting node see a size change. */
    int64_t width, height;
    /* Non-zero: begin and end capture take the anti-aliased path. */
    int64_t fsaa_capture;
} vxl_gl_texture_head;

VXL_END_DECLS

#endif

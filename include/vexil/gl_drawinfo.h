/* Draw information: the current context record and the drawing object's
   3D-object record, gathered once per draw and handed to the helpers that
   set texture coordinates on every unit in use, bind and unbind the
   textures an object names, and begin and end render-to-texture capture. */
#ifndef VEXIL_GL_DRAWINFO_H
#define VEXIL_GL_DRAWINFO_H

#include "vexil/export.h"
#include "vexil/gl.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

typedef struct vxl_gl_drawinfo {
    vxl_gl_context *context;
    t_ob3d *ob3d;
} vxl_gl_drawinfo;

/* 0, 'INVP' for a null info, 'EROR' without a current context or record. */
VXL_API vxl_err vxl_gl_drawinfo_setup(void *object, vxl_gl_drawinfo *info);
/* The smaller of the record's texture count and the context's texture units. */
VXL_API long vxl_gl_drawinfo_active_textures(vxl_gl_drawinfo *info);

VXL_API void vxl_gl_texcoord1f(vxl_gl_drawinfo *info, float s);
VXL_API void vxl_gl_texcoord2f(vxl_gl_drawinfo *info, float s, float t);
VXL_API void vxl_gl_texcoord3f(vxl_gl_drawinfo *info, float s, float t, float r);
VXL_API void vxl_gl_texcoord1fv(vxl_gl_drawinfo *info, const float *v);
VXL_API void vxl_gl_texcoord2fv(vxl_gl_drawinfo *info, const float *v);
VXL_API void vxl_gl_texcoord3fv(vxl_gl_drawinfo *info, const float *v);

/* A null name binds each of the record's textures to its own index. The
   result is the GL error reported, or 0. */
VXL_API long vxl_gl_bindtexture(vxl_gl_drawinfo *info, qor_symbol *name, long unit);
VXL_API long vxl_gl_dobindtexture(t_ob3d *ob3d, qor_symbol *name, long unit);
VXL_API void vxl_gl_unbindtexture(vxl_gl_drawinfo *info, qor_symbol *name, long unit);
VXL_API void vxl_gl_dounbindtexture(t_ob3d *ob3d, qor_symbol *name, long unit);

/* With a null name: count 1 captures into the first capture name, a larger
   count into the first with the next ones as extra targets. Counts of 0 or
   less do nothing; counts above the record's capture count are held to it. */
VXL_API long vxl_gl_begincapture(vxl_gl_drawinfo *info, qor_symbol *name, long count);
VXL_API long vxl_gl_dobegincapture(t_ob3d *ob3d, qor_symbol *name);
/* With a null name, ends the first count capture names. */
VXL_API long vxl_gl_endcapture(vxl_gl_drawinfo *info, qor_symbol *name, long count);
VXL_API long vxl_gl_doendcapture(t_ob3d *ob3d, qor_symbol *name);

VXL_END_DECLS

#endif

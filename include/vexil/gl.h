/* The GL core: class registration, shared GL symbols, error reports, posting,
   string and version queries, enumeration tables; and the entry-point tables. */
#ifndef VEXIL_GL_H
#define VEXIL_GL_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

typedef struct vxl_gl_context vxl_gl_context;

/* GL error checking (initially 1) and the matrix-stack dump of every report
   (initially 0); set by the settings kernel. */
VXL_API extern int64_t _vxl_glerrorcheck;
VXL_API extern int64_t _vxl_glmatrixdebug;
/* The object that owns GL error posts while vxl_gl_object_report_error runs. */
VXL_API extern void *g_active_error_object;

/* The "GL classes" step of the object initialisation. Returns 0. */
VXL_API long vxl_gl_init(void);
VXL_API long vxl_gl_available(void);
VXL_API void vxl_gl_set_floats(float *dst, int n, ...);
/* GL_ZERO outside 0 to 10. */
VXL_API uint32_t vxl_gl_get_blend_mode(int index);
/* The GL error reported (one per call), or 0; 0 at once when no context is current. */
VXL_API uint32_t vxl_gl_report_error(const char *description);
VXL_API uint32_t vxl_gl_object_report_error(void *object, const char *description);
/* Posts at most 2047 characters as an error of the drawing box, else of object. */
VXL_API void vxl_gl_object_error(void *object, const char *format, ...) __attribute__((format(printf, 2, 3)));
VXL_API void glpost(const char *format, const char *argument);

/* The driver's strings, or null without a current context. */
VXL_API const char *vxl_gl_get_vendor(void);
VXL_API const char *vxl_gl_get_renderer(void);
VXL_API const char *vxl_gl_get_version(void);
VXL_API const char *vxl_gl_get_extensions(void);
VXL_API const char *vxl_gl_get_glsl_version(void);
VXL_API const char *vxl_gl_get_glu_version(void);
/* 0 without a current context record. */
VXL_API long vxl_gl_is_min_version(int major, int minor, int release);
VXL_API long vxl_gl_is_extension_supported(vxl_gl_context *context, const char *name);
VXL_API long vxl_gl_plane_from_format(int format);
VXL_API long vxl_gl_get_datasize_from_datatype(int type);

/* The 49 shared GL message symbols, made by vxl_gl_init. */
#define VXL_GL_SHARED_SYMBOLS(S)                                                                   \
    S(setup) S(draw) S(drawto) S(ob3d_draw) S(get_ob3d) S(ob3d_ui) S(vxl_gl_render) S(render_ptr)   \
    S(get_render_ptr) S(draw_chunk) S(get_chunk) S(ignore_textures) S(ignore_normals)               \
    S(ignore_colors) S(ignore_edges) S(getoffset) S(getoffsetcount) S(dest_closing)                 \
    S(vxl_gl_texture) S(vxl_gl_cubemap) S(bind_texture) S(none) S(capturing) S(shared_context)      \
    S(shader_bound) S(bind) S(unbind) S(begin_capture) S(end_capture) S(capture)                    \
    S(VXL_CLASS3D_FINDER) S(vxl_gl_shader) S(vxl_gl_material) S(vxl_glchunk) S(rebuild_geometry)    \
    S(set_projection) S(set_modelview) S(update) S(worldpos) S(worldrot) S(worldscale) S(add)       \
    S(multiply) S(screen) S(exclusion) S(colorblend) S(alphablend) S(coloradd) S(alphaadd)
#define VXL_GL_DECLARE_SYMBOL(name) VXL_API extern qor_symbol *ps_##name;
VXL_GL_SHARED_SYMBOLS(VXL_GL_DECLARE_SYMBOL)
#undef VXL_GL_DECLARE_SYMBOL

/* Entry-point tables: 998 slots, each a resolver until its first call with a
   context current resolves it. Call slot k cast to its entry point's type. */
#define VXL_GL_PROC_COUNT 998
typedef void (*vxl_gl_proc)(void);
VXL_API extern vxl_gl_proc _vxl_gl_extension_procs[VXL_GL_PROC_COUNT];
/* The current context record's table, else the template. */
VXL_API vxl_gl_proc *_vxl_gl_get_proctable(void);
/* Resolves the 64 multitexture-coordinate slots of the current table. */
VXL_API long vxl_gl_procs_init(void);
/* A new copy of the template, or null; freed with vxl_gl_procs_free. */
VXL_API vxl_gl_proc *vxl_gl_procs_copy(void);
VXL_API void vxl_gl_procs_free(vxl_gl_proc *table);

VXL_END_DECLS

#endif

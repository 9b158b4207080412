/* The texture object ("vxl_gl_texture", host name "vxl.gl.texture"): one
   OpenGL texture of a named drawing context, made lazily at "bind" from a
   cached copy of the last matrix it was given (or a default image), with its
   fixed-function state applied at each bind. Attribute setters only store
   values and mark the texture; GL work runs on the drawing thread with the
   texture's context current. Functions taking a texture answer 'INVP' (or 0,
   or null) for a null texture. */
#ifndef VEXIL_GL_TEXTURE_H
#define VEXIL_GL_TEXTURE_H

#include "vexil/export.h"
#include "vexil/frommatrix.h"
#include "vexil/gl_context.h"
#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

/* Format flags: one value gives a texture's colour layout. */
enum {
    VXL_GL_LUMINANCE = 1,
    VXL_GL_INTENSITY = 2,
    VXL_GL_ALPHA = 4,
    VXL_GL_LUMINANCE_ALPHA = 8,
    VXL_GL_RGB = 16,
    VXL_GL_RGBA = 32,
    VXL_GL_DEPTH = 64,
    VXL_GL_UYVY = 128
};

/* The float texture family of a context ("pixel_float_target"). */
enum {
    VXL_GL_PF_PIXEL_FLOAT_ARB = 1,
    VXL_GL_PF_PIXEL_FLOAT_ATI = 2,
    VXL_GL_PF_PIXEL_FLOAT_NV = 3,
    VXL_GL_PF_PIXEL_FLOAT_APPLE = 4
};

/* Filled by "getinfo". */
typedef struct vxl_gl_texture_info {
    qor_symbol *colormode;
    qor_symbol *type;
    int32_t width, height, depth;
    int32_t dimcount; /* 1 for GL_TEXTURE_1D, 3 for GL_TEXTURE_3D, 2 otherwise */
} vxl_gl_texture_info;

VXL_API long vxl_gl_texture_init(void);

/* ---- the object ---- */
/* A texture drawing into the named context (none: an implicit one); no GL call. */
VXL_API void *vxl_gl_texture_new(qor_symbol *context);
VXL_API void vxl_gl_texture_free(void *texture);
/* Creates, rebuilds and uploads as needed and binds the texture on the unit
   of the first atom (none: the active unit). */
VXL_API vxl_err vxl_gl_texture_bind(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_texture_unbind(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_texture_force_create(void *texture);
VXL_API vxl_err vxl_gl_texture_getinfo(void *texture, vxl_gl_texture_info *info);
VXL_API vxl_err vxl_gl_texture_get_gl_context(void *texture, vxl_gl_context **context);
/* The cached matrix, or null. */
VXL_API void *vxl_gl_texture_getmatrix(void *texture);
VXL_API vxl_err vxl_gl_texture_set_rebuild(void *texture);
VXL_API vxl_err vxl_gl_texture_notify(void *texture, qor_symbol *sender_name, qor_symbol *msg, void *sender,
                                      void *data);
/* The default image again. */
VXL_API vxl_err vxl_gl_texture_clear(void *texture);
/* The erase colour captures clear with: the root renderer's or the texture's own. */
VXL_API vxl_err vxl_gl_texture_get_erase_color(void *texture, float *rgba);
/* One GL_QUADS primitive with texture coordinates (0, 0) to (1, 1). */
VXL_API void vxl_gl_texture_draw_quad(float x0, float y0, float x1, float y1);

/* ---- fields the capture back-end and the node read (0 for an object that
   is no texture), and the node's fsaa ---- */
VXL_API long vxl_gl_texture_get_width(void *texture);
VXL_API long vxl_gl_texture_get_height(void *texture);
VXL_API long vxl_gl_texture_get_gltarget(void *texture);
VXL_API uint32_t vxl_gl_texture_get_glinternal(void *texture);
VXL_API uint32_t vxl_gl_texture_get_gldatatype(void *texture);
/* The GL texture name, -1 when there is none. */
VXL_API long vxl_gl_texture_get_glname(void *texture);
VXL_API long vxl_gl_texture_get_adapt(void *texture);
VXL_API long vxl_gl_texture_get_capture_depthbits(void *texture);
VXL_API long vxl_gl_texture_get_autoclear(void *texture);
VXL_API long vxl_gl_texture_get_fsaa(void *texture);
VXL_API void vxl_gl_texture_set_fsaa(void *texture, long fsaa);

/* ---- matrices in ---- */
/* "vxl_matrix": a matrix object or the name of a registered one. */
VXL_API vxl_err vxl_gl_texture_vxl_matrix(void *texture, qor_symbol *msg, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_texture_domatrix(void *texture, void *matrix);
VXL_API void vxl_gl_texture_rematrix(void *texture);
VXL_API vxl_err vxl_gl_texture_create_default_matrix(void *texture);

/* ---- format and target choice ---- */
/* in: the incoming matrix's record; out: the cached matrix's, with the plane map. */
VXL_API vxl_err vxl_gl_texture_matrix_format(void *texture, void *matrix, vxl_matrix_info *info,
                                             vxl_matrix_frommatrix_info *copy);
VXL_API long vxl_gl_texture_choose_target(void *texture);
VXL_API long vxl_gl_texture_choose_target2d(void *texture);
VXL_API uint32_t vxl_gl_texture_get_format(void *texture, qor_symbol *type);
/* GL_INVALID_ENUM for a pair that is not supported. */
VXL_API uint32_t vxl_gl_texture_internal_for_format(void *texture, uint32_t format, qor_symbol *type);
VXL_API uint32_t vxl_gl_texture_get_datatype(void *texture, qor_symbol *type);
VXL_API vxl_err vxl_gl_texture_choose_internal_format(qor_symbol *colormode, qor_symbol *type, uint32_t *internal,
                                                      uint32_t *format, uint32_t *datatype, long flags);
VXL_API long vxl_gl_texture_planecount_for_format(uint32_t format);
VXL_API qor_symbol *vxl_gl_texture_matrix_type_for_type(qor_symbol *type);
VXL_API qor_symbol *vxl_gl_texture_matrix_type_for_gltype(uint32_t datatype);

/* ---- word mappings: (texture, word, out GL value) -> 0, 'INVP' or 'EROR' ---- */
typedef vxl_err (*vxl_gl_texture_mapping)(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_correction_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_apply_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_wrap_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_function_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_source_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_operand_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_filter_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_mipmap_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_compare_mode_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_compare_func_from_symbol(void *texture, qor_symbol *word, uint32_t *value);
VXL_API vxl_err vxl_gl_texture_get_texture_mode_from_symbol(void *texture, qor_symbol *word, uint32_t *value);

VXL_END_DECLS

#endif

/* The capability record of one context: 80 words of 64 bits, filled from GL
   queries and the extension string when the context is made; its 72 named
   fields are also read by name. */
#ifndef VEXIL_GL_SUPPORT_H
#define VEXIL_GL_SUPPORT_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* The named fields, word and name, in table order: words 1 to 69, then 75 to 77. */
#define VXL_GL_SUPPORT_FIELDS_LOW(F) \
    F(1, color_buffer_float) \
    F(2, color_float_pixels) \
    F(3, color_red_bits) \
    F(4, color_green_bits) \
    F(5, color_blue_bits) \
    F(6, color_alpha_bits) \
    F(7, color_index_bits) \
    F(8, accum_red_bits) \
    F(9, accum_green_bits) \
    F(10, accum_blue_bits) \
    F(11, accum_alpha_bits) \
    F(12, stencil_bits) \
    F(13, depth_bits) \
    F(14, aux_buffers) \
    F(15, multitexture) \
    F(16, multisample) \
    F(17, multisample_buffers) \
    F(18, multisample_samples) \
    F(19, light_count) \
    F(20, texture_units) \
    F(21, texture_image_units) \
    F(22, texture_max_size) \
    F(23, texture_3d) \
    F(24, texture_cubemap) \
    F(25, texture_depth) \
    F(26, texture_shadow) \
    F(27, texture_float) \
    F(28, texture_env) \
    F(29, texture_env_add) \
    F(30, texture_env_combine) \
    F(31, texture_env_crossbar) \
    F(32, texture_env_dot3) \
    F(33, texture_env_target) \
    F(34, texture_border_clamp) \
    F(35, texture_mirrored_repeat) \
    F(36, texture_anisotropic) \
    F(37, texture_max_anisotropy) \
    F(38, texture_rect) \
    F(39, texture_rect_target) \
    F(40, texture_rect_uniform) \
    F(41, texture_compression) \
    F(42, texture_compression_s3tc) \
    F(43, texture_compression_vtc) \
    F(44, texture_range) \
    F(45, client_storage) \
    F(46, pixel_float16) \
    F(47, pixel_float32) \
    F(48, pixel_float_target) \
    F(49, pbo) \
    F(50, fbo) \
    F(51, vbo) \
    F(52, pbuffer) \
    F(53, pbuffer_float) \
    F(54, pbuffer_float_target) \
    F(55, pbuffer_rtt) \
    F(56, pbuffer_rtt_rect) \
    F(57, pbuffer_rtt_rect_target) \
    F(58, pbuffer_rtt_depth) \
    F(59, shader_objects_glsl_arb) \
    F(60, vertex_shader_glsl_arb) \
    F(61, fragment_shader_glsl_arb) \
    F(62, shading_language_support_glsl_arb) \
    F(63, vertex_program_arb) \
    F(64, fragment_program_arb) \
    F(65, vertex_program_nv) \
    F(66, vertex_program_nv_version) \
    F(67, fragment_program_nv) \
    F(68, fragment_program_nv_version) \
    F(69, fragment_program_shadow)
#define VXL_GL_SUPPORT_FIELDS_HIGH(F) \
    F(75, version_major) \
    F(76, version_minor) \
    F(77, version_release)
#define VXL_GL_SUPPORT_FIELDS(F) VXL_GL_SUPPORT_FIELDS_LOW(F) VXL_GL_SUPPORT_FIELDS_HIGH(F)

#define VXL_GL_SUPPORT_MEMBER(word, name) int64_t name;
typedef struct vxl_gl_support {
    int64_t valid; /* word 0: 1 once filled */
    VXL_GL_SUPPORT_FIELDS_LOW(VXL_GL_SUPPORT_MEMBER)
    /* Words 70 to 74 and 78, 79 have no name in the field table. */
    int64_t geometry_shader4_ext;
    int64_t gpu_program4_nv;
    int64_t transform_feedback_ext;
    int64_t gpu_program_parameters_ext;
    int64_t gpu_shader4_ext;
    VXL_GL_SUPPORT_FIELDS_HIGH(VXL_GL_SUPPORT_MEMBER)
    int64_t glsl_version_major;
    int64_t glsl_version_minor;
} vxl_gl_support;
#undef VXL_GL_SUPPORT_MEMBER

#define VXL_GL_SUPPORT_WORDS 80

/* A zeroed record (the name table built on first use), or null. */
VXL_API vxl_gl_support *vxl_gl_support_new(void);
VXL_API void vxl_gl_support_free(vxl_gl_support *support);
/* Fills the record from the current context; "INVP" for a null record or a
   null or empty string. */
VXL_API vxl_err vxl_gl_support_init(vxl_gl_support *support, const char *extensions);
/* The named field's value; 0 for a name not in the table. */
VXL_API int64_t vxl_gl_support_field_value(const vxl_gl_support *support, qor_symbol *name);
VXL_API long vxl_gl_support_check_extension(const char *extensions, const char *name);

VXL_END_DECLS

#endif

// What the light's files share: its symbols and the shadow-map steps that
// the class calls.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/gl_light.h"
#include "vexil/scenegraph.h"

namespace vxl::light {

#define LIGHT_SYMBOLS(S, T)                                                                        \
    S(direction) S(lookat) S(position) S(enable) S(rotate) S(rotatexyz) S(quat) S(drawto) S(name)  \
    S(update) S(update_node) S(worldpos) S(worlddir) S(vxl_gl_material_shader) S(vxl_gl_camera)   \
    S(vxl_gl_texture) S(vxl_gl_slab) S(vxl_gl_node) S(vp_mode) S(absolute) S(viewport) S(adapt)    \
    S(dim) S(type) S(float16) S(float32) S(get_output) S(get_shader) S(set_param) S(get_params)    \
    S(set_params) S(sendoutput) S(vxl_world) S(rectangle) S(anisotropy) S(erase_color) S(wrap)     \
    S(clampborder) S(bordercolor) S(out_name) S(viewproj_matrix) S(near_clip) S(far_clip)          \
    S(ortho_win) S(lens_angle) S(set_projection) S(set_modelview) S(param) S(far_clip_distance)    \
    S(width) S(draw) S(drawraw) S(bind) S(point) S(directional) S(spot) S(med) S(shadow_caster)    \
    S(lighting_enable) S(modelview) S(unbind) S(shadowquality)
VXL_SYMBOLS(syms, LIGHT_SYMBOLS);

inline vxl_gl_light *as_light(void *o)
{
    return static_cast<vxl_gl_light *>(o);
}

// The built-in descriptions in the XML shader format: the casters' and the
// blur slabs'.
extern const char *const gl_light_shadow_caster_glsl;
extern const char *const gl_light_shadow_caster_directional_glsl;
extern const char *const gl_light_gaussblur_shadow_glsl;

// The map's size and texture type for a quality word, on the shadow texture
// and the blur outputs; nothing when the word is the current one.
void set_quality(vxl_gl_light *x, qor_symbol *quality);
// The texture a material binds for the light's shadow sampler.
qor_symbol *shadow_map_name(vxl_gl_light *x);
// The built-in descriptions into the casters and the blur slabs' shaders.
void load_descriptions(vxl_gl_light *x);
// Renders the map of one frame; 'EROR' without a drawinfo.
vxl_err capture_shadowmap(vxl_gl_light *x, vxl_gl_scenegraph *g);

} // namespace vxl::light

// What the material's files share: its symbols and the steps that the class,
// its inputs and the shader build call in each other.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/gl_material.h"
#include "vexil/scenegraph.h"

namespace vxl::material {

#define MATERIAL_SYMBOLS(S, T)                                                                     \
    S(diffuse) S(specular) S(ambient) S(emission) S(normals) S(environment) S(heightmap)          \
    S(glossmap) S(diffuse_texture) S(specular_texture) S(ambient_texture) S(emission_texture)      \
    S(normals_texture) S(environment_texture) S(heightmap_texture) S(glossmap_texture)             \
    S(vxl_matrix) S(vxl_gl_texture) S(vxl_gl_cubemap) S(texture) S(option) S(bump) S(fresnel)      \
    S(cubemap) S(parallax) S(vtf) S(vtf_normals) S(none) S(linear) S(exp) S(exp2) S(lambert)       \
    S(oren_nayer) S(oren_nayer_lut) S(toon) S(minnaert) S(blinn) S(phong) S(ward) S(cook_torrance) \
    S(diffuse_size) S(diffuse_smooth) S(specular_size) S(specular_smooth) S(roughness) S(darkness) \
    S(shadow_radius) S(shadow_eps) S(shadow_hard) S(shininess) S(mat_emission) S(mat_ambient)      \
    S(mat_diffuse) S(mat_specular) S(diffuse_model) S(specular_model) S(drawto) S(name)            \
    S(rectangle) S(rebuild) S(title) S(settext) S(visible) S(dirty) S(jed) S(nobox)                \
    S(string) S(color) S(type) S(getptr) T(dflt, "default")                                        \
    T(empty, "")
VXL_SYMBOLS(syms, MATERIAL_SYMBOLS);

inline vxl_gl_material *as_material(void *o)
{
    return static_cast<vxl_gl_material *>(o);
}

// The material's fields of the shading values the list names, then the
// list to the material shader, which owns it from now.
void set_params(vxl_gl_material *x, vxl_gl_material_param_list *list);
// The uniforms list is replaced (the same list again changes nothing).
void set_uniforms(vxl_gl_material *x, vxl_gl_material_param_list *list);
// The editor, when there is one, shows the settings' name and the last
// description.
void show_in_editor(vxl_gl_material *x);
// "param": the shading value's field, then the material shader unless it is
// one of the shadow values.
void set_param(vxl_gl_material *x, long argc, qor_atom *argv);

// The inputs' messages, by class setup.
void *m_vxl_matrix(void *o, qor_symbol *s, long argc, qor_atom *argv);
void *m_vxl_gl_texture(void *o, qor_symbol *s, long argc, qor_atom *argv);
void *m_clear(void *o, qor_symbol *s, long argc, qor_atom *argv);
// The eight texture objects follow the material's context.
void set_textures_drawto(vxl_gl_material *x, qor_symbol *context);

} // namespace vxl::material

// A material copied into another: models, colours and shading values through
// their attributes, and each input texture by value, so that the copy owns
// textures (or cube maps) filled from the source's images.
#include "gl/materials/clone/clone.hpp"
#include "gl/materials/material/material.hpp"

#include "core/atoms.hpp"
#include "core/class_spec.hpp"

#include "vexil/attr.h"
#include "vexil/gl_material_clone.h"
#include "vexil/gl_material_param.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <qor/qor.h>

#include <algorithm>
#include <vector>

namespace vxl::material {

// Copies a material's settings and images into another material. vxl_gl_material_do_clone resets
// the destination's generator, copies attributes through copy_attr and walks the source shader's
// parameters twice: copy_sampler_texture carries images across in a temporary matrix wrapper, and
// copy_sampler_values later sets the numbers on the destination's shader. vxl_gl_material_clone
// makes a new material and takes the same path. new_wrapper and replace_texture also serve the
// writing and restoring of descriptions.
void *new_wrapper(qor_symbol *name)
{
    qor_atom a = vxl::sym_atom(name);
    return vxl_object_new(gensym("vxl_matrix_wrapper"), vxl::as_arg(1), &a);
}

void copy_attr(void *source, void *destination, qor_symbol *name, long max)
{
    // With a null pointer the getter supplies the atoms itself, and they are freed below whether
    // or not anything was set. If four values come back and max is 1, just the first is passed on.
    long n = 0;
    qor_atom *a = nullptr;
    if (object_attr_getvalueof(source, name, &n, &a) == QOR_ERR_NONE && a && n > 0)
        object_attr_setvalueof(destination, name, std::min(n, max), a);
    sysmem_freeptr(a);
}

void *replace_texture(vxl_gl_material *x, long index, qor_symbol *cls)
{
    // A reference to the slot, so the assignment below changes the material's own array.
    void *&t = x->textures[index];
    if (t && vxl_object_classname(t) == cls)
        return t;
    // The old object goes first and the slot is then overwritten, so a failed creation leaves null
    // there and not a freed pointer.
    vxl_object_free(t);
    t = vxl_object_new(cls, x->ob3d ? x->ob3d->drawto : syms().empty);
    return t;
}

namespace {

void give_input(vxl_gl_material *x, long index, qor_symbol *name)
{
    qor_atom a = vxl::sym_atom(name);
    vxl_object_method(x, vxl_gl_material_texture_method_name_for_index(index), vxl::as_arg(1), &a);
}

// The input's own object takes the source's settings and image: a texture
// loads it through the input's message with the wrapper's name, a cube map
// through its panorama and then names itself to the input.
void copy_input(void *source, vxl_gl_material *destination, long index, bool cubemap)
{
    const auto &s = syms();
    qor_symbol *wrapper_name = vxl_symbol_unique();
    void *wrapper = new_wrapper(wrapper_name);
    void *matrix = wrapper ? vxl_object_method(wrapper, gensym("getmatrix")) : nullptr;
    // Without a wrapper or its matrix replace_texture is not reached, and the destination keeps
    // the texture it had.
    void *into = matrix ? replace_texture(destination, index, cubemap ? s.vxl_gl_cubemap : s.vxl_gl_texture) : nullptr;
    if (into) {
        // Settings go in before the image, so that the object is already configured when the image
        // arrives.
        for (const texture_setting &t : cubemap ? cubemap_settings() : texture_settings())
            copy_attr(source, into, gensym(t.name), t.max);
        if (cubemap) {
            vxl_object_method(source, gensym("to_panorama_matrix"), matrix);
            vxl_object_method(into, gensym("panorama_matrix"), matrix);
            give_input(destination, index, vxl_attr_getsym(into, s.name));
        } else {
            qor_atom args[2] = {vxl::obj_atom(matrix), vxl::long_atom(1)};
            vxl_object_method(source, gensym("tomatrix"), vxl::as_arg(2), args);
            give_input(destination, index, wrapper_name);
        }
    }
    // The wrapper has to last until give_input has passed on its name; freed earlier, that name
    // would lead to no matrix.
    vxl_object_free(wrapper);
}

// Both take the destination as arg.
void copy_sampler_texture(vxl_gl_material_param *p, void *arg)
{
    const long index = vxl_gl_material_texture_index_for_name(p->name);
    void *source = p->texture && p->texture != syms().empty ? vxl_object_findregistered(p->texture) : nullptr;
    if (!vxl_gl_material_param_is_sampler(p) || index < 0 || !source)
        return;
    // The name may belong to a registered object of another class, so the class is checked before
    // the object is used as a texture.
    qor_symbol *cls = vxl_object_classname(source);
    if (cls != syms().vxl_gl_texture && cls != syms().vxl_gl_cubemap)
        return;
    copy_input(source, static_cast<vxl_gl_material *>(arg), index, cls == syms().vxl_gl_cubemap);
}

void copy_sampler_values(vxl_gl_material_param *p, void *arg)
{
    if (!vxl_gl_material_param_is_sampler(p) || p->count < 1 || !p->values)
        return;
    // The shader takes one list with the name first: a sampler with count 4 is sent as 5 atoms.
    std::vector<qor_atom> a{vxl::sym_atom(p->name)};
    for (int64_t v = 0; v < p->count; ++v)
        a.push_back(vxl::float_atom(p->values[v]));
    vxl_gl_material_shader_set_param(static_cast<vxl_gl_material *>(arg)->material_shader, long(a.size()), a.data());
}

} // namespace

} // namespace vxl::material

using namespace vxl::material;

extern "C" {

VXL_API void vxl_gl_material_do_clone(vxl_gl_material *source, vxl_gl_material *destination)
{
    // Cloning a material onto itself is refused because the reset below would also hit the
    // source's generator.
    if (!source || !destination || source == destination)
        return;
    const context_restore restore;
    const auto &s = syms();
    vxl_object_method(destination, gensym("reset_generator"));
    for (qor_symbol *n : {s.diffuse_model, s.specular_model, gensym("fog"), gensym("heightmap_mode")})
        copy_attr(source, destination, n, 1);
    for (qor_symbol *n : {s.color, s.mat_emission, s.mat_ambient, s.mat_diffuse, s.mat_specular})
        copy_attr(source, destination, n, 4);
    copy_attr(source, destination, s.shininess, 1);
    copy_attr(source, destination, gensym("fog_params"), 7);
    // One list from the source's shader serves both walks; the values are written to the
    // destination's shader.
    vxl_gl_material_param_list *list = vxl_gl_material_shader_get_params(source->material_shader, nullptr);
    vxl_gl_material_param_list_funall(list, copy_sampler_texture, destination);
    // Assigned as plain fields, so no attribute setter runs for them.
    destination->diffuse_size = source->diffuse_size;
    destination->diffuse_smooth = source->diffuse_smooth;
    destination->specular_size = source->specular_size;
    destination->specular_smooth = source->specular_smooth;
    destination->roughness = source->roughness;
    destination->darkness = source->darkness;
    vxl_gl_material_param_list_funall(list, copy_sampler_values, destination);
}

// The new material gets the source's drawing context, or the empty symbol when the source has no
// ob3d. If creation fails, vxl_gl_material_do_clone returns at once on the null destination and
// the caller receives null.
VXL_API vxl_gl_material *vxl_gl_material_clone(vxl_gl_material *material)
{
    if (!material)
        return nullptr;
    auto *clone = static_cast<vxl_gl_material *>(
        vxl_object_new(gensym("vxl_gl_material"), material->ob3d ? material->ob3d->drawto : syms().empty));
    vxl_gl_material_do_clone(material, clone);
    return clone;
}

} // extern "C"

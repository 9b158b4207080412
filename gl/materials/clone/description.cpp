// A material's description: its settings, parameters and input textures as a
// dictionary with the images beside it in PNG files, and the inputs restored
// from such a description.
#include "gl/materials/clone/clone.hpp"
#include "gl/materials/material/material.hpp"

#include "core/atoms.hpp"
#include "core/class_spec.hpp"

#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/gl_material_clone.h"
#include "vexil/gl_material_param.h"
#include "vexil/object.h"

#include <qor/dictionary.h>
#include <qor/qor.h>

#include <algorithm>

namespace vxl::material {

namespace {

// Turns a material into a dictionary with PNG files, and restores its inputs from them. Describing
// runs from vxl_gl_material_get_description over the shader's parameters to
// describe_sampler_texture, which adds a settings dictionary, and where possible an image, for a
// sampler whose texture is registered. Restoring takes the textures dictionary key by key:
// restore_input settles the object's class, applies the settings and then loads the image. The
// stem leads to the file paths in both directions; when it is empty the dictionaries are still
// handled, but no file is read or written.
bool empty_stem(qor_symbol *stem)
{
    return !stem || stem == syms().empty || !*stem->s_name;
}

std::span<const texture_setting> settings_of(bool cubemap)
{
    return cubemap ? cubemap_settings() : texture_settings();
}

// The object's settings as the description holds them.
qor_dictionary *settings_description(void *texture, bool cubemap)
{
    qor_dictionary *d = dictionary_new();
    // The mark that restore_input reads back to choose the class. A plain texture gets no such
    // entry, which counts as 0 there.
    if (cubemap)
        dictionary_appendlong(d, gensym("cubemap"), 1);
    for (const texture_setting &t : settings_of(cubemap)) {
        long n = 0;
        qor_atom *a = nullptr;
        if (object_attr_getvalueof(texture, gensym(t.name), &n, &a) == QOR_ERR_NONE && a && n > 0)
            dictionary_appendatoms(d, gensym(t.name), std::min(n, t.max), a);
        sysmem_freeptr(a);
    }
    return d;
}

// The object's image read back into a fresh matrix and written to the file.
void write_image(void *texture, bool cubemap, const char *file)
{
    // A unique name keeps this temporary wrapper apart from matrices that are in use under other
    // names.
    void *wrapper = new_wrapper(vxl_symbol_unique());
    void *matrix = wrapper ? vxl_object_method(wrapper, gensym("getmatrix")) : nullptr;
    if (matrix) {
        if (cubemap) {
            vxl_object_method(texture, gensym("to_panorama_matrix"), matrix);
        } else {
            qor_atom args[2] = {vxl::obj_atom(matrix), vxl::long_atom(1)};
            vxl_object_method(texture, gensym("tomatrix"), vxl::as_arg(2), args);
        }
        vxl_jgraphics_matrix_writepng(matrix, file);
    }
    vxl_object_free(wrapper);
}

void write_thumbnail(vxl_gl_material *x, const char *file)
{
    void *wrapper = new_wrapper(vxl_symbol_unique());
    // The steps run in order and stop at the first failure: no wrapper, no rendering or no file.
    // All three end in the same error message.
    if (!wrapper || vxl_gl_material_generate_thumbnail(x, wrapper) != VXL_ERR_NONE ||
        vxl_jgraphics_matrix_writepng(vxl_object_method(wrapper, gensym("getmatrix")), file) != VXL_ERR_NONE)
        vxl_gl_object_error(x, "vxl.gl.material: unable to write thumbnail");
    vxl_object_free(wrapper);
}

// State handed through the void pointer of the parameter walk. It lives on the stack of
// vxl_gl_material_write_textures, so the callback must not keep the pointer.
struct textures_walk {
    vxl_gl_material *material;
    qor_symbol *stem; // null when no file is written
    qor_dictionary *out;
};

void describe_sampler_texture(vxl_gl_material_param *p, void *arg)
{
    auto *w = static_cast<textures_walk *>(arg);
    void *texture = p->texture && p->texture != syms().empty ? vxl_object_findregistered(p->texture) : nullptr;
    qor_symbol *cls = vxl_object_classname(texture);
    // A parameter that is no sampler, or whose name leads to no texture or cube map, is skipped
    // and gets no key in the output.
    if (!vxl_gl_material_param_is_sampler(p) || !texture ||
        (cls != syms().vxl_gl_texture && cls != syms().vxl_gl_cubemap))
        return;
    const bool cubemap = cls == syms().vxl_gl_cubemap;
    char file[QOR_MAX_PATH_CHARS];
    // Only the image depends on the path. Without a stem, or when no path can be made, the
    // settings are still appended below.
    if (w->stem && vxl_gl_material_description_file(w->material, w->stem, p->name->s_name, file) == VXL_ERR_NONE)
        write_image(texture, cubemap, file);
    // The parameter's name becomes the key, from which vxl_gl_material_set_textures later finds
    // the input again.
    dictionary_appenddictionary(w->out, p->name, settings_description(texture, cubemap));
}

// Only long and symbol values are restored: a float setting such as the
// border colour keeps the object's own value.
bool restorable(long n, const qor_atom *a)
{
    // all_of is true for an empty range, hence the separate test of n. A single float rejects the
    // whole list: a long followed by a float is not restored at all.
    return n > 0 && std::all_of(a, a + n, [](const qor_atom &v) { return v.a_type == QOR_A_LONG || v.a_type == QOR_A_SYM; });
}

void apply_settings(void *texture, bool cubemap, const qor_dictionary *settings)
{
    // A setting missing from the dictionary leaves the object's value alone. Surplus values are
    // cut, so a wrap entry of six longs sets four.
    for (const texture_setting &t : settings_of(cubemap)) {
        long n = 0;
        qor_atom *a = nullptr;
        if (dictionary_getatoms(settings, gensym(t.name), &n, &a) == QOR_ERR_NONE && restorable(n, a))
            object_attr_setvalueof(texture, gensym(t.name), std::min(n, t.max), a);
    }
}

// The input's image from the description's file, when there is one.
void restore_image(vxl_gl_material *x, long index, void *texture, bool cubemap, qor_symbol *stem, qor_symbol *kind)
{
    char file[QOR_MAX_PATH_CHARS];
    // The empty stem is turned away before a path is asked for, and the input then keeps the
    // settings just applied without loading an image.
    if (empty_stem(stem) || vxl_gl_material_description_file(x, stem, kind->s_name, file) != VXL_ERR_NONE)
        return;
    void *wrapper = new_wrapper(vxl_symbol_unique());
    void *matrix = wrapper ? vxl_object_method(wrapper, gensym("getmatrix")) : nullptr;
    // A file that cannot be read leaves the input without an image rather
    // than loading an empty matrix into it.
    if (matrix && vxl_jgraphics_matrix_readpng(matrix, file) == VXL_ERR_NONE) {
        // The messages below carry no index, so the input is selected here first. It remains the
        // active one afterwards.
        x->activeinput = index;
        if (cubemap) {
            vxl_object_method(texture, gensym("panorama_matrix"), matrix);
            // The cube map has already loaded its panorama and is passed to the material by name,
            // while a plain texture's image goes to the material as a matrix.
            qor_atom a = vxl::sym_atom(vxl_attr_getsym(texture, syms().name));
            vxl_object_method(x, syms().vxl_gl_texture, vxl::as_arg(1), &a);
        } else {
            qor_atom a = vxl::obj_atom(matrix);
            vxl_object_method(x, syms().vxl_matrix, vxl::as_arg(1), &a);
        }
    }
    vxl_object_free(wrapper);
}

void restore_input(vxl_gl_material *x, qor_symbol *stem, qor_symbol *kind, const qor_dictionary *settings)
{
    const auto &s = syms();
    // Not checked for a negative value here: vxl_gl_material_set_textures has already dropped keys
    // that name no input, and any other caller must do the same.
    const long index = vxl_gl_material_texture_index_for_name(kind);
    // An input normally keeps the class it has. Only for the environment does the description
    // decide: a cubemap entry of 1 asks for a cube map, and a missing entry leaves wanted at 0 and
    // gives a texture.
    bool cubemap = vxl_object_classname(x->textures[index]) == s.vxl_gl_cubemap;
    if (kind == s.environment) {
        qor_atom_long wanted = 0;
        dictionary_getlong(settings, s.cubemap, &wanted);
        cubemap = wanted != 0;
    }
    // This may free the old object and make a new one, so settings and image have to follow it;
    // applied earlier, they would be lost with the old object.
    void *texture = replace_texture(x, index, cubemap ? s.vxl_gl_cubemap : s.vxl_gl_texture);
    if (!texture)
        return;
    apply_settings(texture, cubemap, settings);
    restore_image(x, index, texture, cubemap, stem, kind);
}

} // namespace

void *m_get_description(void *o, qor_symbol *stem)
{
    return vxl_gl_material_get_description(static_cast<vxl_gl_material *>(o), stem);
}

void *m_set_textures(void *o, qor_symbol *stem, qor_dictionary *textures)
{
    return vxl::as_arg(vxl_gl_material_set_textures(static_cast<vxl_gl_material *>(o), stem, textures));
}

vxl_err typed_set_textures(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *)
{
    // The stem comes first and the dictionary second, as an object atom. Shorter lists and other
    // types are refused before the object is read.
    if (argc < 2 || !argv || argv[1].a_type != QOR_A_OBJ)
        return VXL_ERR_GENERIC;
    return vxl_gl_material_set_textures(static_cast<vxl_gl_material *>(o), atom_getsym(argv),
                                        static_cast<qor_dictionary *>(atom_getobj(argv + 1)));
}

} // namespace vxl::material

using namespace vxl::material;

extern "C" {

VXL_API void vxl_gl_material_write_textures(vxl_gl_material *material, qor_symbol *stem, qor_dictionary *textures)
{
    if (!material || !textures)
        return;
    const context_restore restore;
    // An empty stem becomes null here, so the callback needs only a pointer test to know that no
    // files are wanted.
    textures_walk w{material, empty_stem(stem) ? nullptr : stem, textures};
    vxl_gl_material_param_list_funall(vxl_gl_material_shader_get_params(material->material_shader, nullptr),
                                      describe_sampler_texture, &w);
}

VXL_API qor_dictionary *vxl_gl_material_get_description(vxl_gl_material *material, qor_symbol *stem)
{
    if (!material)
        return nullptr;
    // Filled by the check below and used again for the thumbnail at the end; it may be read only
    // when files is true.
    char file[QOR_MAX_PATH_CHARS];
    // One check of the stem up front: a bad one writes no file at all.
    const bool files = !empty_stem(stem) && vxl_gl_material_description_file(material, stem, "thumbnail", file) == VXL_ERR_NONE;
    // The generator's description is the base dictionary, to which fog, params and textures are
    // added.
    qor_dictionary *d = vxl_gl_material_generator_get_description(material->generator);
    dictionary_appendsym(d, gensym("fog"), material->fog);
    dictionary_appenddictionary(d, gensym("params"), vxl_gl_material_shader_get_description(material->material_shader));
    qor_dictionary *textures = dictionary_new();
    // Without a usable path the stem is passed as null, so the textures are still described but
    // none of their images is written.
    vxl_gl_material_write_textures(material, files ? stem : nullptr, textures);
    dictionary_appenddictionary(d, gensym("textures"), textures);
    if (files)
        write_thumbnail(material, file);
    return d;
}

VXL_API vxl_err vxl_gl_material_set_textures(vxl_gl_material *material, qor_symbol *stem, qor_dictionary *textures)
{
    if (!material || !textures)
        return VXL_ERR_INVALID_PTR;
    const context_restore restore;
    // Clears the names of all inputs, including those the dictionary does not mention, whose
    // texture objects stay in place. Since this comes before the keys are read, a failure there
    // leaves the names cleared as well.
    std::fill_n(material->texture_names, VXL_GL_MATERIAL_INPUTS, syms().empty);
    long n = 0;
    qor_symbol **keys = nullptr;
    if (dictionary_getkeys(textures, &n, &keys) != QOR_ERR_NONE)
        return VXL_ERR_GENERIC;
    for (long k = 0; k < n; ++k) {
        // Starts at null for each key, so a failed lookup cannot reuse the settings of the key
        // before. Keys that name no input and entries that are not dictionaries are passed over,
        // and the call still returns VXL_ERR_NONE.
        qor_dictionary *settings = nullptr;
        if (vxl_gl_material_texture_index_for_name(keys[k]) >= 0 &&
            dictionary_getdictionary(textures, keys[k], &settings) == QOR_ERR_NONE && settings)
            restore_input(material, stem, keys[k], settings);
    }
    sysmem_freeptr(keys);
    return VXL_ERR_NONE;
}

} // extern "C"

// What cloning, descriptions and thumbnails share.
#pragma once

#include "vexil/gl_context.h"
#include "vexil/gl_material.h"

#include <span>

namespace vxl::material {

// Makes the GL context current at construction current again when it ends,
// whatever the steps between made current.
class context_restore {
public:
    context_restore();
    ~context_restore();
    context_restore(const context_restore &) = delete;
    context_restore &operator=(const context_restore &) = delete;

private:
    vxl_gl_context *saved_;
};

// A setting of an input's texture object that descriptions and clones carry,
// with the most values it takes.
struct texture_setting {
    const char *name;
    long max;
};
const std::span<const texture_setting> texture_settings();
const std::span<const texture_setting> cubemap_settings();

// A matrix wrapper under the name; the caller frees it.
void *new_wrapper(qor_symbol *name);

// At most max values of the attribute read from source set on destination.
void copy_attr(void *source, void *destination, qor_symbol *name, long max);
// The input's object, replaced by a new one of the class (in the material's
// context) unless it is of that class already; null when none can be made.
void *replace_texture(vxl_gl_material *x, long index, qor_symbol *cls);

// The object registered under the input's texture name, or null.
void *registered_texture(vxl_gl_material *x, long index);

// The messages "get_description" (path stem; answers the dictionary, which
// the caller owns) and "set_textures" (path stem, textures dictionary).
void *m_get_description(void *o, qor_symbol *stem);
void *m_set_textures(void *o, qor_symbol *stem, qor_dictionary *textures);
vxl_err typed_set_textures(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *);

// "clone" and "copy_texture" for the material class's userdata.
void register_script_functions();

} // namespace vxl::material

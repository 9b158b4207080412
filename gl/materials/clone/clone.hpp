// What cloning, descriptions and thumbnails share.
#pragma once

#include "vexil/gl_context.h"
#include "vexil/gl_material.h"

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

// The object registered under the input's texture name, or null.
void *registered_texture(vxl_gl_material *x, long index);

// "clone" and "copy_texture" for the material class's userdata.
void register_script_functions();

} // namespace vxl::material

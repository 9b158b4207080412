// The shader's back-ends: one row of steps each, found by the shader's
// back-end symbol. The GLSL and the assembly back-ends fill their rows; a
// step a row leaves null answers "MSTP".
#include "gl/resources/shader/shader.hpp"

#include <cstring>

extern "C" {

VXL_API vxl_gl_shader_backend _vxl_gl_shader_backends[VXL_GL_SHADER_BACKENDS] = {
    {"glsl", vxl::shader::glsl_compile, vxl::shader::glsl_link, vxl::shader::glsl_bind, vxl::shader::glsl_unbind,
     vxl::shader::glsl_destroy, vxl::shader::glsl_dump},
    {"asm", vxl_gl_shader_compile_asm, vxl_gl_shader_link_asm, vxl_gl_shader_bind_asm, vxl_gl_shader_unbind_asm,
     vxl_gl_shader_destroy_asm, vxl_gl_shader_dump_asm},
};

} // extern "C"

namespace vxl::shader {

const vxl_gl_shader_backend *backend_of(const vxl_gl_shader *x)
{
    if (!named(x->backend))
        return nullptr;
    for (const vxl_gl_shader_backend &b : _vxl_gl_shader_backends)
        if (b.name && std::strcmp(b.name, x->backend->s_name) == 0)
            return &b;
    return nullptr;
}

} // namespace vxl::shader

// What the mesh calls of a vertex buffer object directly; each answers the
// GL error code of its last report, or 0.
#pragma once

#include "gl/context/gl_headers.hpp"
#include "vexil/gl_vbo.h"

#include <cstdint>

namespace vxl::vbo {

uint32_t bind(vxl_gl_vbo *x);
uint32_t unbind(vxl_gl_vbo *x);
uint32_t destroy(vxl_gl_vbo *x);
// Maps the store for access into `mapped` (null when the map fails) and
// leaves it mapped.
uint32_t get_data(vxl_gl_vbo *x, uint32_t access);
uint32_t leave_data(vxl_gl_vbo *x);
// 1 to 4 planes choose the format; any other count leaves it.
inline void set_format(vxl_gl_vbo *x, long planes)
{
    constexpr uint32_t formats[] = {GL_RED, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    if (planes >= 1 && planes <= 4)
        x->format = formats[planes - 1];
}

} // namespace vxl::vbo

// What the capture back-end, its framebuffer object and its pixel buffer
// share: the texture they render into, reached only when it is one, and the
// typed GL entry calls of the current context's table.
#pragma once

#include "gl/context/gl_procs.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/gl_readback.h"

namespace vxl::capture {

// The texture instance behind an object, or null for anything else.
tex::texture *texture_of(void *o);

// The texture's own back-end, or null.
inline vxl_gl_readback *readback_of(const tex::texture *t)
{
    return t ? static_cast<vxl_gl_readback *>(t->readback) : nullptr;
}
// The framebuffer object of the texture's back-end, or null.
inline vxl_gl_fbo *fbo_of(const tex::texture *t)
{
    const vxl_gl_readback *rb = readback_of(t);
    return rb ? rb->fbo : nullptr;
}

inline int32_t to32(int64_t v)
{
    return v < INT32_MIN || v > INT32_MAX ? 0 : int32_t(v);
}

// The least power of two at or above v (at most 2^30).
inline int64_t power_of_two(int64_t v)
{
    int64_t p = 1;
    while (p < v && p < (int64_t(1) << 30))
        p <<= 1;
    return p;
}

// The GL integer state of a name.
GLint gl_integer(GLenum name);

// Posts the message as an error and answers 'EROR'.
vxl_err fail(const char *message);

// "bind" and "unbind" of the texture on unit 0.
vxl_err bind_unit0(void *texture);
vxl_err unbind_unit0(void *texture);

// The matrix element type GL data of this type reads into ("float32",
// "long", else "char"), and the GL type that fills exactly such cells: data
// of other types (half floats) is read as bytes, never past the matrix.
qor_symbol *matrix_type_of(uint32_t datatype);
uint32_t read_type_of(uint32_t datatype);

// Leaves no texture bound to or enabled on the 2D and rectangle targets of
// the active unit, so a texture rendered into is not sampled too.
void release_texture_targets();

} // namespace vxl::capture

// What the frame texture's class, submission and drawing files share: its
// symbols, its platform source and its conversion shader.
#pragma once

#include "core/class_spec.hpp"
#include "video/frame/frame_platform.hpp"
#include "vexil/gl_frame_texture.h"

namespace vxl::frame {

#define VXL_FRAME_TEXTURE_SYMBOLS(S, T)                                                            \
    S(vxl_gl_fbo_texture) S(vxl_gl_texture) S(vxl_gl_shader) S(defaultimage) S(black) S(flip)      \
    S(drawto) S(width) S(height) S(glid) S(gltarget) S(clear) S(setup_gl) S(close_gl)
VXL_SYMBOLS(syms, VXL_FRAME_TEXTURE_SYMBOLS);

inline platform_source *platform_of(const vxl_gl_fbo_texture *x)
{
    return static_cast<platform_source *>(x->platform);
}

// The shader object made in the context of "drawto" and loaded with the
// mode's description, or loaded again when the mode is not the current one.
void shader_for_mode(vxl_gl_fbo_texture *x, long mode);
void free_shader(vxl_gl_fbo_texture *x);
// An error line through the parent, or the frame texture without one.
void post(vxl_gl_fbo_texture *x, const char *text);
// The output texture bound once and unbound on unit 0, so that it makes its
// GL texture at its current size; the caller's texture state stays.
void touch_output(vxl_gl_fbo_texture *x);

} // namespace vxl::frame

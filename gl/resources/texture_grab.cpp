// Grabs: the current draw buffer's colour or depth copied into the texture,
// on request or when the capture source says a capture is complete.
#include "gl/context/gl_headers.hpp"
#include "gl/resources/capture/capture.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_readback.h"
#include "vexil/symbols.h"

#include <algorithm>

namespace vxl::tex {
namespace {

// Copies framebuffer contents into a GL texture, either on a direct call or when a capture source
// reports completion. A notification is filtered by message and sender, then routed by
// x->capture_buffer to a depth or a colour grab sized from the sender. Both grabs first settle
// dim, then format, then bind, then copy, since each step relies on what the one before left in
// the shared texture struct. The GL calls need a current context, and the adapt flag is borrowed
// and put back on the notified paths.
#define GRAB_SYMBOLS(S, T) S(capture_complete) S(width) S(height)
VXL_SYMBOLS(gsyms, GRAB_SYMBOLS);

// A rectangle texture takes the screen extent unchanged; other targets take whatever
// capture::power_of_two makes of it.
int64_t grab_extent(int64_t v, bool rectangle)
{
    return rectangle ? v : capture::power_of_two(v);
}

void set_dim(texture *x, int64_t w, int64_t h)
{
    const long d[2] = {long(w), long(h)};
    vxl_attr_setlong_array(x, _vxl_sym_dim, 2, d);
}

// Besides a format that doesn't match the capture buffer, a set toggle or a pending rebuild also
// forces the format step. vxl_gl_texture_format_for_grab flips the toggle at each call, so one
// call leaves it set and the next clears it.
bool needs_grab_format(const texture *x)
{
    return (x->capture_buffer == syms().color && x->format_flags != VXL_GL_RGBA) ||
           (x->capture_buffer == syms().depth && x->format_flags != VXL_GL_DEPTH) || x->grab_format_toggle ||
           x->rebuild_pending;
}

// The destination offset of a grab of extent screen into extent size with
// border b: centred when the screen is larger, never past the texture.
int64_t grab_offset(int64_t screen, int64_t size, int64_t b)
{
    // A 1920 wide screen with a 1024 wide texture and no border gives (1920 - 1024) / 2 = 448. A
    // 640 wide screen gives a negative half, which is raised to 0.
    return std::min(std::max<int64_t>((screen - size) / 2, 0) + b, std::min(screen, size));
}

} // namespace
} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

VXL_API vxl_err vxl_gl_texture_format_for_grab(void *texture)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Stays set after the call, so a caller that must keep its own adapt value saves it first, as
    // the depth grab does.
    x->adapt = 1;
    x->flip = 0;
    x->storage_pending = x->rebuild_pending = 1;
    x->grab_format_toggle = !x->grab_format_toggle;
    // With a capture buffer that is neither depth nor colour, the colour mode, type and flags
    // already in the texture are used to choose the format.
    if (x->capture_buffer == syms().depth) {
        x->colormode = syms().depth;
        x->type = _vxl_sym_long;
        x->format_flags = VXL_GL_DEPTH;
    } else if (x->capture_buffer == syms().color) {
        x->colormode = syms().argb;
        x->type = _vxl_sym_char;
        x->format_flags = VXL_GL_RGBA;
    }
    uint32_t internal = 0, format = 0, datatype = 0;
    const vxl_err e = vxl_gl_texture_choose_internal_format(x->colormode, x->type, &internal, &format, &datatype,
                                                            long(x->format_flags));
    if (e) {
        vxl_gl_object_error(x, "vxl.gl.texture: unsupported texture format!");
        return e;
    }
    // Stored together once the choice has succeeded, so a refused format leaves the former three
    // values in place.
    x->internal = internal;
    x->format = format;
    x->datatype = datatype;
    // A negative name means that no GL texture has been generated yet; an existing name is reused.
    if (x->name < 0) {
        GLuint n = 0;
        glGenTextures(1, &n);
        x->name = n;
    }
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_texture_screen_grab(void *texture, int32_t width, int32_t height, int32_t border)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return;
    const int64_t W = width, H = height;
    int64_t bx = 0, by = 0;
    if (border >= 1) {
        // The border is held below the screen extent so that at least one pixel remains: border 8
        // on a 640 x 5 screen gives bx = 8 and by = 4.
        bx = std::min<int64_t>(border, W - 1);
        by = bx > 0 ? std::min<int64_t>(bx, H - 1) : 0;
    }
    verbose("vxl_gl_texture_screen_grab %d %d %d %d", width, height, int(bx), int(by));
    if (x->adapt)
        set_dim(x, grab_extent(W - bx, x->rectangle), grab_extent(H - by, x->rectangle));
    if (needs_grab_format(x))
        vxl_gl_texture_format_for_grab(x);
    glFlush();
    if (vxl_gl_texture_bind(x, nullptr, 0, nullptr)) {
        vxl_object_error(nullptr, "vxl.gl.texture: error binding texture for screen grab!");
        return;
    }
    // Read after the bind, so that any size the bind settles is the one the copy is fitted to.
    const int64_t w = x->width, h = x->height;
    // With 1920 against 1024, dx is 448 and cw is the least of 1472, 1024 and 576, so 448 + 576
    // ends exactly at the texture's edge.
    const int64_t dx = grab_offset(W, w, bx), dy = grab_offset(H, h, by);
    // Within the texture as well as the screen: GL copies nothing of a region past it.
    const int64_t cw = std::min({W - dx, w, w - dx}), ch = std::min({H - dy, h, h - dy});
    // The read buffer is context state shared with other code, so it is saved here and restored
    // after the copy. The early return above comes before any change to it.
    GLint previous = 0, draw = 0;
    glGetIntegerv(GL_READ_BUFFER, &previous);
    glGetIntegerv(GL_DRAW_BUFFER, &draw);
    glReadBuffer(GLenum(draw));
    verbose("vxl_gl_texture_screen_grab glReadBuffer=%x", unsigned(draw));
    const auto target = GLenum(x->target);
    // An empty region posts a warning but still falls through to the restore and unbind below.
    if (cw < 1 || ch < 1)
        vxl_object_post(x, "vxl.gl.texture: warning attempting to grab empty region");
    else if (target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_ARB) {
        verbose("vxl_gl_texture_screen_grab glCopyTexSubImage2D %s",
                target == GL_TEXTURE_2D ? "GL_TEXTURE_2D" : "GL_TEXTURE_RECTANGLE_ARB");
        // dx and dy are offsets in the texture; the source region starts at the lower left corner,
        // 0, 0, of the read buffer.
        glCopyTexSubImage2D(target, 0, GLint(dx), GLint(dy), 0, 0, GLsizei(cw), GLsizei(ch));
    } else if (target == GL_TEXTURE_1D)
        glCopyTexSubImage1D(target, 0, GLint(dx), 0, 0, GLsizei(cw));
    glReadBuffer(GLenum(previous));
    vxl_gl_texture_unbind(x, nullptr, 0, nullptr);
    x->flip = 0;
}

VXL_API vxl_err vxl_gl_texture_depth_grab(void *texture, int32_t width, int32_t height)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Saved because the format step below turns adapt on.
    const int64_t adapt = x->adapt;
    set_dim(x, width, height);
    if (x->capture_buffer != syms().depth) {
        x->capture_buffer = syms().depth;
        vxl_gl_texture_format_for_grab(x);
    }
    glFlush();
    vxl_gl_texture_bind(x, nullptr, 0, nullptr);
    // Defines level 0 anew at the texture's full size, unlike the colour grab, which writes into
    // existing storage.
    glCopyTexImage2D(GLenum(x->target), 0, x->internal, 0, 0, GLsizei(x->width), GLsizei(x->height), 0);
    vxl_gl_texture_unbind(x, nullptr, 0, nullptr);
    x->adapt = adapt;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_texture_do_screen_grab(void *texture, void *sender)
{
    struct texture *x = as_texture(texture);
    if (!x || !sender)
        return;
    // Forced on so that the texture takes the sender's size, then restored for later grabs and
    // matrices.
    const int64_t adapt = x->adapt;
    x->adapt = 1;
    vxl_gl_texture_screen_grab(x, int32_t(vxl_attr_getlong(sender, gsyms().width)),
                               int32_t(vxl_attr_getlong(sender, gsyms().height)), 0);
    x->adapt = adapt;
}

VXL_API void vxl_gl_texture_do_depth_grab(void *texture, void *sender)
{
    if (!texture || !sender)
        return;
    vxl_gl_texture_depth_grab(texture, int32_t(vxl_attr_getlong(sender, gsyms().width)),
                              int32_t(vxl_attr_getlong(sender, gsyms().height)));
}

VXL_API void vxl_gl_texture_capture_notify(void *texture, qor_symbol *sender_name, qor_symbol *msg, void *sender)
{
    struct texture *x = as_texture(texture);
    // All the conditions must hold: the message is a completed capture, it comes from the source
    // this texture follows, and there is a sender to ask for its size.
    if (!x || msg != gsyms().capture_complete || sender_name != x->capture_source || !sender)
        return;
    if (x->capture_buffer == syms().depth)
        vxl_gl_texture_do_depth_grab(x, sender);
    else
        vxl_gl_texture_do_screen_grab(x, sender);
}

} // extern "C"

// Draw texture: the current source drawn as one quad into the framebuffer
// whose colour attachment is the destination, through the conversion shader
// of the shader mode, with the caller's framebuffers and GL state back
// afterwards whether the draw ran or not.
#include "video/frame/frame_texture.hpp"

#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/symbols.h"

namespace vxl::frame {
namespace {

using gl::call;

GLint integer(GLenum what)
{
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

// A result of 0 means there is no shader, so callers test it before setting any sampler.
GLhandleARB program_of(const vxl_gl_fbo_texture *x)
{
    return x->shader ? GLhandleARB(vxl_gl_shader_get_program_handle(x->shader)) : 0;
}

// Binds each texture on its unit (0, 1, ...) on the target and sets each
// sampler found to its unit; the active unit stays the caller's.
template <size_t N>
void bind_samplers(GLhandleARB program, GLenum target, const GLuint (&textures)[N], const char *const (&names)[N])
{
    // glUniform calls write to the program in use, so the caller must have bound the shader before
    // coming here.
    const GLint active = integer(GL_ACTIVE_TEXTURE);
    for (size_t unit = 0; unit < N; ++unit) {
        const GLint at = call<gl::slot_GetUniformLocationARB>(program, names[unit]);
        call<gl::slot_ActiveTexture>(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(target, textures[unit]);
        // A location of -1 means the program has no active uniform of that name; the texture is
        // still bound on its unit, but no sampler is set.
        if (at >= 0)
            call<gl::slot_Uniform1iARB>(at, GLint(unit));
    }
    call<gl::slot_ActiveTexture>(GLenum(active));
}

void bind_planar(vxl_gl_fbo_texture *x, GLhandleARB program)
{
    // The scales match the chroma plane sizes layout_of gives the same codes: format 1 halves both
    // sides, 6 only the width, 7 neither. A 640x480 picture in format 6 has 320x480 chroma planes,
    // hence 0.5 and 1.
    const float sub_x = x->last_format == 1 || x->last_format == 6 ? 0.5f : 1.0f;
    const float sub_y = x->last_format == 1 ? 0.5f : 1.0f;
    const vxl_gl_video_coefs &table = x->use_hd_cspace ? vxl_gl_video_coef_full : vxl_gl_video_coef_sd;
    static const char *const samplers[] = {"yTex", "uTex", "vTex"};
    bind_samplers(program, x->source_target, x->upload_textures, samplers);
    static const char *const rows[] = {"co0", "co1", "co2", "co3"};
    // GL ignores a uniform set at location -1, so a shader without one of these rows, or without
    // the subsample uniform below, needs no test.
    for (int i = 0; i < 4; ++i)
        call<gl::slot_Uniform4fARB>(call<gl::slot_GetUniformLocationARB>(program, rows[i]), table[i][0],
                                    table[i][1], table[i][2], table[i][3]);
    call<gl::slot_Uniform2fARB>(call<gl::slot_GetUniformLocationARB>(program, "subsample"), sub_x, sub_y);
    vxl_gl_object_report_error(x, "bind yuv shader params");
}

// Corner i of the vertices takes pair i of the coordinates. GL reads both arrays during
// glDrawArrays, so they need to live only until this returns; the client arrays stay enabled until
// end turns them off.
void draw_fan(const float (&vertices)[8], const float (&coords)[8])
{
    call<gl::slot_ClientActiveTexture>(GLenum(GL_TEXTURE0));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

void unbind_shader(vxl_gl_fbo_texture *x)
{
    if (x->shader)
        vxl_gl_shader_unbind(x->shader, nullptr, 0, nullptr);
}

void draw_quad(vxl_gl_fbo_texture *x)
{
    // Only the texture side is scaled: with a width of 640 and a scale of 0.5 the coordinates run
    // from 0 to 320 while the quad still covers 640 pixels.
    const float w = float(x->dim[0]), h = float(x->dim[1]), ws = w * x->width_scale;
    const float vertices[8] = {0, h, w, h, w, 0, 0, 0};
    float coords[8] = {0, h, ws, h, ws, 0, 0, 0};
    // Swaps the rows, so that with a height of 480 the top corners read row 0 and the bottom ones
    // row 480. An output we own is left alone here, because set_up_destination passes the flip on
    // as its attribute.
    if (!x->ownsoutput && x->dsttexflipped) {
        coords[1] = coords[3] = 0;
        coords[5] = coords[7] = h;
    }
    // A 2-D source takes normalised coordinates.
    if (x->source_target == GL_TEXTURE_2D)
        for (int i = 0; i < 8; i += 2) {
            // The divisor is the size of the texture, not of the picture: 638 texels in a 640 wide
            // texture end at 0.996875, which keeps the columns past the picture out of the quad.
            coords[i] /= float(x->compressed_width);
            coords[i + 1] /= float(x->compressed_height);
        }
    if (x->source_target)
        glEnable(x->source_target);
    // Binds the shader as well as the textures; unbind_shader below is its counterpart.
    vxl_gl_fbo_texture_bind(x);
    draw_fan(vertices, coords);
    unbind_shader(x);
}

// The two surface planes of a pixel buffer, the first row of the surface at
// the top of the output.
void draw_surface_planes(vxl_gl_fbo_texture *x)
{
    GLuint planes[2] = {0, 0};
    platform_gettexids(platform_of(x), planes);
    const float w = float(x->dim[0]), h = float(x->dim[1]);
    const float vertices[8] = {0, h, w, h, w, 0, 0, 0};
    // Rectangle textures are addressed in texels, so the corners go up to w and h undivided.
    const float coords[8] = {0, 0, w, 0, w, h, 0, h};
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    // Must come before bind_samplers, whose uniforms go to the bound program.
    if (x->shader)
        vxl_gl_shader_bind(x->shader, nullptr, 0, nullptr);
    static const char *const samplers[] = {"tex0", "tex1"};
    if (const GLhandleARB program = program_of(x))
        bind_samplers(program, GL_TEXTURE_RECTANGLE_ARB, planes, samplers);
    draw_fan(vertices, coords);
    vxl_gl_report_error("hwdecode draw");
    unbind_shader(x);
}

// Follows the output texture to the source's size and flip; false when the
// destination cannot follow.
bool set_up_destination(vxl_gl_fbo_texture *x)
{
    const syms_t &s = syms();
    // Stays 0 for a destination we do not own, so a flipped source counts as a mismatch there and
    // is refused even when the sizes agree.
    long flip = 0;
    if (x->ownsoutput) {
        x->destination_dim[0] = vxl_attr_getlong(x->output, s.width);
        x->destination_dim[1] = vxl_attr_getlong(x->output, s.height);
        flip = vxl_attr_getlong(x->output, s.flip);
    }
    // An output of our own is changed to fit: at 320x240 with a 640x480 source it is set to
    // 640x480 and given the source's flip. A foreign texture cannot be resized from here, so the
    // draw is given up.
    if (x->destination_dim[0] != x->dim[0] || x->destination_dim[1] != x->dim[1] || flip != x->srctexflipped) {
        x->destination_dim[0] = x->dim[0];
        x->destination_dim[1] = x->dim[1];
        if (!x->ownsoutput) {
            post(x, "texture dimensions do not match");
            return false;
        }
        const long dim[2] = {long(x->dim[0]), long(x->dim[1])};
        vxl_attr_setlong_array(x->output, _vxl_sym_dim, 2, dim);
        vxl_attr_setlong(x->output, s.flip, x->srctexflipped);
        touch_output(x);
    }
    // Read after the output followed: a new size may bring a new GL texture,
    // and its target is whatever the output's settings made it.
    if (x->ownsoutput) {
        x->destination_texture = uint32_t(vxl_attr_getlong(x->output, s.glid));
        x->destination_target = uint32_t(vxl_attr_getlong(x->output, s.gltarget));
    }
    return true;
}

// Each push here is undone in end, so the two must run as a pair. The attribute groups save the
// matrix mode but not the matrices, which is why the three stacks are pushed one by one.
void begin(vxl_gl_fbo_texture *x)
{
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT |
                 GL_TRANSFORM_BIT);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, GLsizei(x->dim[0]), GLsizei(x->dim[1]));
    // The texture matrix stack belongs to the active unit. Unit 0 is selected before the push, and
    // bind_samplers puts the active unit back, so end pops the same stack.
    call<gl::slot_ActiveTexture>(GLenum(GL_TEXTURE0));
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is one pixel with the origin at the bottom left, so a quad of dim[0] by dim[1]
    // fills the viewport exactly.
    glOrtho(0, double(x->dim[0]), 0, double(x->dim[1]), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4f(0, 0, 0, 1);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    // Without a shader, the default modulate mode would multiply the texels by the black colour
    // set above; replace passes them through.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Nearest texels of the rectangle source drawn, not of whatever the
    // caller left bound.
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, x->source_target == GL_TEXTURE_RECTANGLE_ARB ? x->source_texture : 0);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, wrap, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    vxl_gl_report_error("vxl.gl.fbo_texture draw begin");
}

void end(vxl_gl_fbo_texture *x)
{
    if (x->source_target) {
        glBindTexture(x->source_target, 0);
        glDisable(x->source_target);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    call<gl::slot_ClientActiveTexture>(GLenum(GL_TEXTURE0));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // The pops come before glPopAttrib, which may bring back another active unit and with it
    // another texture matrix stack. It also restores the caller's matrix mode, which this loop
    // changes.
    for (GLenum stack : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
        glMatrixMode(stack);
        glPopMatrix();
    }
    glPopClientAttrib();
    glPopAttrib();
    vxl_gl_report_error("vxl.gl.fbo_texture draw end");
}

} // namespace
} // namespace vxl::frame

using namespace vxl::frame;
namespace gl = vxl::gl;
using gl::call;

extern "C" {

// Leaves the shader bound on return, since the draw that follows needs it. The plane modes set
// samplers only when there is a program; other modes bind the single source texture.
VXL_API void vxl_gl_fbo_texture_bind(vxl_gl_fbo_texture *x)
{
    if (!x)
        return;
    if (x->shader)
        vxl_gl_shader_bind(x->shader, nullptr, 0, nullptr);
    switch (x->shader_mode) {
    case VXL_FRAME_MODE_TWOPLANE:
        if (const GLhandleARB program = program_of(x)) {
            static const char *const samplers[] = {"tex0", "tex1"};
            const GLuint planes[2] = {x->upload_textures[0], x->upload_textures[1]};
            bind_samplers(program, x->source_target, planes, samplers);
        }
        return;
    case VXL_FRAME_MODE_PLANAR8:
    case VXL_FRAME_MODE_PLANAR16:
        if (const GLhandleARB program = program_of(x))
            bind_planar(x, program);
        return;
    default:
        glBindTexture(x->source_target, x->source_texture);
    }
}

VXL_API vxl_err vxl_gl_fbo_texture_draw_texture(vxl_gl_fbo_texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Binding GL_FRAMEBUFFER_EXT below replaces both the draw and the read binding, and the caller
    // may have had two different ones, so each is saved by itself.
    const GLint draw_framebuffer = integer(GL_FRAMEBUFFER_BINDING_EXT);
    const GLint read_framebuffer = integer(GL_READ_FRAMEBUFFER_BINDING_EXT);
    if (!set_up_destination(x))
        return VXL_ERR_SUPPRESS;
    const bool surface = x->shader_mode == VXL_FRAME_MODE_SURFACE;
    // A surface source keeps its two textures in the platform source, so a source_texture of 0 is
    // accepted in that mode alone. Returning here also skips the flush, so the platform source
    // keeps what it holds.
    if (!x->destination_texture || (!x->source_texture && !surface) || !x->framebuffer)
        return VXL_ERR_SUPPRESS;
    call<gl::slot_BindFramebufferEXT>(GLenum(GL_FRAMEBUFFER_EXT), GLuint(x->framebuffer));
    call<gl::slot_FramebufferTexture2DEXT>(GLenum(GL_FRAMEBUFFER_EXT), GLenum(GL_COLOR_ATTACHMENT0_EXT),
                                           GLenum(x->destination_target), GLuint(x->destination_texture), GLint(0));
    // Stays the answer when the framebuffer is incomplete; begin and end are then both skipped,
    // but the bindings are still restored and the flush still runs.
    vxl_err result = VXL_ERR_SUPPRESS;
    if (call<gl::slot_CheckFramebufferStatusEXT>(GLenum(GL_FRAMEBUFFER_EXT)) == GL_FRAMEBUFFER_COMPLETE_EXT) {
        begin(x);
        if (surface)
            draw_surface_planes(x);
        else
            draw_quad(x);
        vxl_gl_report_error("vxl.gl.fbo_texture draw texture to FBO");
        end(x);
        result = VXL_ERR_NONE;
    }
    call<gl::slot_BindFramebufferEXT>(GLenum(GL_READ_FRAMEBUFFER_EXT), GLuint(read_framebuffer));
    call<gl::slot_BindFramebufferEXT>(GLenum(GL_DRAW_FRAMEBUFFER_EXT), GLuint(draw_framebuffer));
    // Comes after the draw because it lets go of the source texture the quad was reading.
    platform_flush(platform_of(x));
    return result;
}

} // extern "C"

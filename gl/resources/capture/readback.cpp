// The capture back-end of a texture: between start and end everything drawn
// lands in the texture, through a framebuffer object (with further textures
// as extra colour targets) or a pixel buffer, and reading back gives the
// captured image bottom row first with the copy that turns it upright.
#include "gl/resources/capture/capture.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/matrix.h"
#include "vexil/symbols.h"

#include <algorithm>

using vxl::capture::fail;
using vxl::capture::gl_integer;
using vxl::capture::to32;
using vxl::capture::fbo_of;
using vxl::capture::readback_of;
using vxl::capture::texture_of;
using vxl::tex::texture;

namespace vxl::capture {
// Called from vxl_gl_readback_init, so that both classes are registered by one call.
long fbo_class_init();
} // namespace vxl::capture

namespace {

// Null until vxl_gl_readback_init has run. It serves as the mark that registration is done, and
// readback_new allocates from it.
qor_class *readback_class = nullptr;

// The capability the mechanism needs, or 'EROR' after saying it is missing.
vxl_err check_support(int64_t vxl_gl_support::*capability, const char *missing)
{
    // The member pointer picks which capability field is read, so the framebuffer and pixel-buffer
    // checks share the test for a support record that is present and valid.
    vxl_gl_support *s = vxl_gl_get_support();
    if (!s || !s->valid)
        return fail("vxl.gl.readback: unable to create framebuffer: opengl support uninitialized!");
    return s->*capability ? vxl_err(VXL_ERR_NONE) : fail(missing);
}

vxl_err check_fbo_support()
{
    return check_support(&vxl_gl_support::fbo,
                         "vxl.gl.readback: error initializing framebuffer: framebuffer objects not supported!");
}

vxl_err check_pbuffer_support()
{
    return check_support(&vxl_gl_support::pbuffer,
                         "vxl.gl.readback: unable to create framebuffer: pbuffers not supported!!");
}

bool pixel_buffer_mode(long mode)
{
    return mode == VXL_GL_READBACK_RTT || mode == VXL_GL_READBACK_CTT;
}

// Saves both matrix stacks and leaves the modelview matrix as the current one. pop_matrices undoes
// it, so the two must run in pairs on the same context.
void push_matrices()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void pop_matrices()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Clears depth together with colour, and leaves the clear colour changed in the current context.
void clear_to(const float *rgba)
{
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void clear_to_erase_color(texture *t)
{
    float c[4] = {0, 0, 0, 0};
    vxl_gl_texture_get_erase_color(t, c);
    clear_to(c);
}

// The framebuffer object of the capturing texture laid out for these targets.
vxl_err prepare_fbo(vxl_gl_readback *rb, long count, texture **targets)
{
    vxl_gl_fbo *fbo = rb->fbo;
    if (!fbo)
        return VXL_ERR_GENERIC;
    // A single target needs a framebuffer laid out for one texture at the first colour attachment.
    // One left over from a capture with, say, three targets has count 3, so it is destroyed and
    // built again; a fitting one is reused from capture to capture.
    if (count == 1) {
        if (fbo->framebuffer && (fbo->count != 1 || fbo->attach_point != GL_COLOR_ATTACHMENT0_EXT))
            vxl_gl_fbo_destroy(fbo);
        if (!fbo->framebuffer)
            if (vxl_err e = vxl_gl_fbo_init_capture(fbo, targets[0])) {
                vxl_gl_fbo_destroy(fbo);
                return e;
            }
        return VXL_ERR_NONE;
    }
    // With several targets, target i must already sit at the attachment point for slot i. A target
    // that was captured in another position, or alone, makes the shared framebuffer out of date,
    // so it is torn down and the array set up anew below.
    for (long i = 0; i < count; ++i) {
        vxl_gl_fbo *own = fbo_of(targets[i]);
        if (!own)
            return VXL_ERR_GENERIC;
        if (own->attach_point != vxl_gl_fbo_attach_buffer_attach_point(i) && fbo->framebuffer)
            vxl_gl_fbo_destroy(fbo);
    }
    if (fbo->framebuffer && long(fbo->count) != count)
        if (vxl_err e = vxl_gl_fbo_destroy(fbo))
            return e;
    if (!fbo->framebuffer)
        if (vxl_err e = vxl_gl_fbo_init_capture_array(fbo, count, reinterpret_cast<void **>(targets))) {
            vxl_gl_fbo_destroy(fbo);
            return e;
        }
    return VXL_ERR_NONE;
}

vxl_err enter_fbo(vxl_gl_readback *rb, long count, texture **targets)
{
    // A scissor box would limit the clears below to part of the target.
    glDisable(GL_SCISSOR_TEST);
    if (vxl_err e = vxl_gl_fbo_bind(rb->fbo))
        return e;
    vxl_gl_report_error("vxl.gl.readback: error entering FBO");
    // Pushed after the bind, so the saved draw buffer is the one of this framebuffer. The saved
    // clear colour and viewport let end_capture undo the changes made from here on.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT);
    if (count == 1) {
        if (targets[0]->autoclear)
            clear_to_erase_color(targets[0]);
    } else {
        GLenum buffers[VXL_GL_READBACK_MAX_TARGETS];
        for (long i = 0; i < count; ++i) {
            buffers[i] = vxl_gl_fbo_attach_buffer_attach_point(i);
            if (!targets[i]->autoclear)
                continue;
            // Selecting one attachment at a time keeps the clear from touching the colour of
            // targets that do not ask for it. The first target uses its own erase colour and the
            // others transparent black.
            glDrawBuffer(buffers[i]);
            static const float none[4] = {0, 0, 0, 0};
            if (i == 0)
                clear_to_erase_color(targets[0]);
            else
                clear_to(none);
        }
        vxl_gl_report_error("vxl.gl.readback: error entering FBO");
        // The loop may have left a single attachment selected, so drawing is now directed to the
        // whole list. With three targets, the shader outputs 0, 1 and 2 go to the attachment
        // points of slots 0, 1 and 2.
        vxl::gl::call<vxl::gl::slot_DrawBuffersARB>(GLsizei(count), static_cast<const GLenum *>(buffers));
    }
    glViewport(0, 0, rb->width, rb->height);
    push_matrices();
    vxl_gl_report_error("vxl.gl.readback: error entering FBO");
    return vxl_gl_report_error("vxl.gl.readback.fbo: error starting capture");
}

// Whether the existing pixel buffer can serve this texture again. Target, internal format, data
// type, size and mode must all agree. Depth bits are not compared here;
// vxl_gl_readback_needs_rebuild looks at those.
bool pbuffer_matches(const vxl_gl_readback *rb, const texture *t)
{
    const vxl_gl_pbuffer_capture *pb = rb->pbuffer;
    return pb->initialised && pb->native.target == uint32_t(t->target) && pb->internal == t->internal &&
           pb->native.datatype == t->datatype && pb->native.width == t->width && pb->native.height == t->height &&
           pb->mode == rb->mode;
}

vxl_err enter_pbuffer(vxl_gl_readback *rb, texture *t)
{
    vxl_gl_pbuffer_capture *pb = rb->pbuffer;
    if (!pb)
        return VXL_ERR_GENERIC;
    if (!pbuffer_matches(rb, t)) {
        // Support is checked before the old buffer is destroyed, so a missing capability leaves
        // the old one in place.
        if (vxl_err e = check_pbuffer_support())
            return e;
        vxl_gl_pbuffer_destroy(pb);
        if (vxl_err e = vxl_gl_pbuffer_init_capture(pb, t, long(rb->mode)))
            return e;
        // A new buffer is bound once just to be cleared to opaque black, and then unbound. In copy
        // mode that unbind also writes the black image into the texture, so it starts with defined
        // contents. The capture proper begins with the second bind below.
        if (vxl_err e = vxl_gl_pbuffer_bind(pb))
            return e;
        glViewport(0, 0, to32(pb->native.width), to32(pb->native.height));
        static const float black[4] = {0, 0, 0, 1};
        clear_to(black);
        glFlush();
        if (vxl_err e = vxl_gl_pbuffer_unbind(pb))
            return e;
        if (vxl_err e = vxl_gl_report_error("vxl.gl.readback.pbuffer: error creating pbuffer"))
            return e;
    }
    if (vxl_err e = vxl_gl_pbuffer_bind(pb))
        return e;
    glViewport(0, 0, to32(pb->native.width), to32(pb->native.height));
    if (t->autoclear)
        clear_to_erase_color(t);
    vxl_gl_report_error("vxl.gl.readback.pbuffer: error entering capture");
    return vxl_gl_report_error("vxl.gl.readback.pbuffer: error starting capture");
}

// Remembers the first enabled target of the active texture unit, rectangle before 2D, with the
// texture bound to it. If neither is enabled both fields stay zero, and restoring does nothing.
void save_texture_state(vxl_gl_readback *rb)
{
    rb->saved_target = rb->saved_binding = 0;
    for (auto [target, binding] : {std::pair{GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_BINDING_RECTANGLE_ARB},
                                   std::pair{GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D}})
        if (glIsEnabled(target)) {
            rb->saved_target = target;
            rb->saved_binding = uint32_t(gl_integer(binding));
            return;
        }
}

// Needed because leaving a pixel buffer unbinds and disables both targets. The record is cleared
// afterwards, so a second call cannot bring back an old binding.
void restore_texture_state(vxl_gl_readback *rb)
{
    if (rb->saved_target) {
        glEnable(rb->saved_target);
        glBindTexture(rb->saved_target, rb->saved_binding);
    }
    rb->saved_target = rb->saved_binding = 0;
}

// Releases what the object holds. The object's own memory is not freed here.
void readback_free(vxl_gl_readback *rb)
{
    vxl_gl_readback_destroy(rb);
}

void *readback_new()
{
    auto *rb = static_cast<vxl_gl_readback *>(vxl_object_alloc(readback_class));
    if (rb) {
        // The pointers are set before the reset, because it passes them on to the resets of the
        // two buffers.
        rb->fbo = nullptr;
        rb->pbuffer = nullptr;
        vxl_gl_readback_reset(rb);
    }
    return rb;
}

} // namespace

namespace vxl::capture {

// Compares the class name before converting, so null and objects of another class both come out as
// null. The exported functions rely on this to check their untyped texture arguments.
texture *texture_of(void *o)
{
    return o && vxl_object_classname(o) == ps_vxl_gl_texture ? tex::as_texture(o) : nullptr;
}

GLint gl_integer(GLenum name)
{
    // glGetIntegerv leaves its output alone when it does not know the name, so such a query gives
    // 0.
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

vxl_err fail(const char *message)
{
    // The message goes through a format of its own, so a percent sign in it is not read as a
    // conversion.
    vxl_object_error(nullptr, "%s", message);
    return VXL_ERR_GENERIC;
}

vxl_err bind_unit0(void *texture)
{
    // The texture's bind method takes its unit as a list of atoms, here a single one holding 0.
    qor_atom unit;
    atom_setlong(&unit, 0);
    return vxl_gl_texture_bind(texture, ps_bind, 1, &unit);
}

vxl_err unbind_unit0(void *texture)
{
    qor_atom unit;
    atom_setlong(&unit, 0);
    return vxl_gl_texture_unbind(texture, ps_unbind, 1, &unit);
}

// Must agree with read_type_of, since glReadPixels writes straight into the matrix. A type that is
// neither float nor int becomes char here and is read there as bytes, or as four bytes packed in
// one word.
qor_symbol *matrix_type_of(uint32_t datatype)
{
    return datatype == GL_FLOAT ? _vxl_sym_float32 : datatype == GL_INT ? _vxl_sym_long : _vxl_sym_char;
}

uint32_t read_type_of(uint32_t datatype)
{
    switch (datatype) {
    case GL_FLOAT:
    case GL_INT:
    case GL_UNSIGNED_BYTE:
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV: return datatype;
    default: return GL_UNSIGNED_BYTE;
    }
}

void release_texture_targets()
{
    for (GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_RECTANGLE_ARB)}) {
        glBindTexture(target, 0);
        glDisable(target);
    }
}

} // namespace vxl::capture

extern "C" {

VXL_API long vxl_gl_readback_init(void)
{
    // The guard keeps a repeated call from registering the class twice.
    if (!readback_class)
        readback_class = vxl::register_class({"vxl_gl_readback", QOR_METHOD(readback_new), QOR_METHOD(readback_free),
                                              sizeof(vxl_gl_readback), QOR_A_CANT});
    return vxl::capture::fbo_class_init();
}

VXL_API long vxl_gl_readback_max_targets(void)
{
    // Without a context there is nothing to ask, so the fixed size of the target arrays is the
    // answer.
    if (!vxl_gl_get_context())
        return VXL_GL_READBACK_MAX_TARGETS;
    // A target needs both an attachment point and a draw buffer, so the smaller number counts: 8
    // attachments and 4 draw buffers give 4. The clamp keeps the result at 1 or more when a query
    // gives 0, and within the arrays on the stack in start_capture.
    const GLint most = std::min(vxl::capture::gl_integer(GL_MAX_COLOR_ATTACHMENTS_EXT),
                                vxl::capture::gl_integer(GL_MAX_DRAW_BUFFERS_ARB));
    return std::clamp<long>(most, 1, VXL_GL_READBACK_MAX_TARGETS);
}

// Discards the old mechanism and picks a new one for this texture and mode. The size and depth
// bits are recorded for vxl_gl_readback_needs_rebuild. The pixel buffer itself, like a missing
// framebuffer, is built when a capture starts.
VXL_API vxl_err vxl_gl_readback_setup(vxl_gl_readback *rb, long mode, void *texture)
{
    struct texture *t = texture_of(texture);
    if (!rb || !t)
        return VXL_ERR_INVALID_PTR;
    // This also puts the mode back to none, which is where it stays if no supported mechanism is
    // found below.
    vxl_gl_readback_destroy(rb);
    rb->width = vxl::capture::to32(t->width);
    rb->height = vxl::capture::to32(t->height);
    rb->depthbits = t->capture_depthbits;
    if (mode == VXL_GL_READBACK_FBO) {
        if (!check_fbo_support()) {
            rb->mode = VXL_GL_READBACK_FBO;
            rb->fbo = vxl_gl_fbo_new();
            return rb->fbo ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
        }
        // Without framebuffer objects the request falls through to a pixel buffer used as the
        // texture's image.
        mode = VXL_GL_READBACK_RTT;
    }
    if (!pixel_buffer_mode(mode))
        return VXL_ERR_NONE;
    if (vxl_err e = check_pbuffer_support())
        return e;
    rb->mode = mode;
    rb->pbuffer = vxl_gl_pbuffer_new();
    return rb->pbuffer ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

// Compares the texture with what setup recorded. A missing record or texture counts as needing a
// rebuild, as does one that the texture itself has marked pending.
VXL_API long vxl_gl_readback_needs_rebuild(vxl_gl_readback *rb, void *texture, long mode)
{
    const struct texture *t = texture_of(texture);
    if (!rb || !t)
        return 1;
    return rb->width != t->width || rb->height != t->height || rb->mode != mode ||
           rb->depthbits != t->capture_depthbits || t->rebuild_pending;
}

// The first texture belongs to the record itself; further ones are extra colour targets of a
// framebuffer object, while a pixel buffer uses the first alone. A count above the limit is cut
// down without an error.
VXL_API vxl_err vxl_gl_readback_start_capture(vxl_gl_readback *rb, long count, void **textures)
{
    if (!rb || !textures || count < 1)
        return VXL_ERR_INVALID_PTR;
    count = std::min(count, vxl_gl_readback_max_targets());
    texture *targets[VXL_GL_READBACK_MAX_TARGETS];
    for (long i = 0; i < count; ++i)
        if (!(targets[i] = texture_of(textures[i])))
            return VXL_ERR_INVALID_PTR;
    // Captures do not nest: a second start is refused before it can overwrite the saved texture
    // state.
    if (rb->capturing)
        return VXL_ERR_OBJECT_BUSY;
    save_texture_state(rb);
    vxl_err e = VXL_ERR_GENERIC;
    if (rb->mode == VXL_GL_READBACK_FBO) {
        e = prepare_fbo(rb, count, targets);
        if (!e)
            e = enter_fbo(rb, count, targets);
    } else if (pixel_buffer_mode(long(rb->mode)))
        e = enter_pbuffer(rb, targets[0]);
    // end_capture undoes the state only when this flag is set. A start that fails therefore puts
    // the texture state back itself.
    rb->capturing = e == VXL_ERR_NONE;
    if (e)
        restore_texture_state(rb);
    return e;
}

VXL_API vxl_err vxl_gl_readback_end_capture(vxl_gl_readback *rb)
{
    if (!rb)
        return VXL_ERR_INVALID_PTR;
    // Nothing was entered, so nothing is left: no state was pushed.
    if (!rb->capturing)
        return VXL_ERR_NONE;
    // Cleared before anything is undone, so a second end pops nothing.
    rb->capturing = 0;
    vxl_err e = VXL_ERR_NONE;
    if (rb->mode == VXL_GL_READBACK_FBO && rb->fbo) {
        // The reverse of the order on entry. The attributes are popped while the framebuffer is
        // still bound, since the saved draw buffer names one of its attachments and would not be
        // valid for the window.
        pop_matrices();
        glPopAttrib();
        e = vxl_gl_fbo_unbind(rb->fbo);
        vxl_gl_report_error("vxl.gl.readback: error leaving FBO");
    } else if (pixel_buffer_mode(long(rb->mode)) && rb->pbuffer) {
        // Drawing is handed to GL before unbind copies the image or changes the context.
        glFlush();
        e = vxl_gl_pbuffer_unbind(rb->pbuffer);
        vxl_gl_report_error("vxl.gl.readback.pbuffer: error leaving capture");
        vxl_gl_report_error("vxl.gl.readback.pbuffer: error ending capture");
    }
    restore_texture_state(rb);
    return e;
}

// Checks its arguments and changes nothing, as does the unbinding below.
VXL_API vxl_err vxl_gl_readback_bind_attachment(vxl_gl_readback *rb, void *texture)
{
    return rb && texture ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

VXL_API vxl_err vxl_gl_readback_unbind_attachment(vxl_gl_readback *rb, void *texture)
{
    return rb && texture ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

// Reads the captured image into the matrix and fills in copy so that a later matrix copy gives an
// upright picture with alpha first. The caller applies that copy; the matrix itself holds the rows
// as GL delivers them.
VXL_API vxl_err vxl_gl_readback_readpixels(vxl_gl_readback *rb, void *texture, void *matrix,
                                           vxl_matrix_frommatrix_info *copy)
{
    struct texture *t = texture_of(texture);
    // A framebuffer record whose GL object has not been built yet has nothing to read.
    if (!rb || !t || !matrix || !copy || (rb->fbo && !rb->fbo->framebuffer))
        return VXL_ERR_INVALID_PTR;
    const bool fbo = rb->mode == VXL_GL_READBACK_FBO && rb->fbo;
    vxl_gl_pbuffer_capture *pb = pixel_buffer_mode(long(rb->mode)) ? rb->pbuffer : nullptr;
    if (!fbo && !(pb && pb->has_context))
        return VXL_ERR_INVALID_PTR;
    // The size of what was rendered into, for the matrix and the read alike.
    const int32_t width = fbo ? rb->fbo->width : vxl::capture::to32(pb->native.width);
    const int32_t height = fbo ? rb->fbo->height : vxl::capture::to32(pb->native.height);
    const uint32_t format = fbo ? rb->fbo->format : uint32_t(GL_RGBA);
    const uint32_t datatype = fbo ? rb->fbo->datatype : pb->native.datatype;
    if (width < 1 || height < 1)
        return VXL_ERR_INVALID_PTR;
    vxl_matrix_info info{};
    vxl_matrix_info_default(&info);
    info.flags = VXL_MATRIX_DATA_PACK_TIGHT;
    info.dimcount = 2;
    info.dim[0] = width;
    info.dim[1] = height;
    info.planecount = vxl_gl_plane_from_format(format);
    info.type = vxl::capture::matrix_type_of(datatype);
    vxl_object_method(matrix, _vxl_sym_setinfo_ex, &info);
    // The matrix is asked what it really became, and the test below refuses it if the size was not
    // taken over. Otherwise glReadPixels could write past its data. The test on dimstride[0] also
    // guards the division further down.
    vxl_object_method(matrix, _vxl_sym_getinfo, &info);
    char *data = nullptr;
    vxl_object_method(matrix, _vxl_sym_getdata, &data);
    if (!data || info.dim[0] != width || info.dim[1] != height || info.dimstride[0] < 1)
        return VXL_ERR_INVALID_PTR;
    GLint read_buffer = 0;
    if (fbo) {
        // Taken before the bind and put back after the unbind, because the read buffer belongs to
        // whichever framebuffer is bound.
        read_buffer = vxl::capture::gl_integer(GL_READ_BUFFER);
        vxl_gl_fbo_bind(rb->fbo);
        glReadBuffer(rb->fbo->attach_point);
    } else {
        vxl_gl_pbuffer_bind(pb);
        glViewport(0, 0, width, height);
    }
    // GL counts the row length in pixels, the matrix in bytes. Rows of 32 bytes with 4-byte cells
    // give 32 / 4 = 8 pixels, even if the image is just 5 wide. Alignment 1 keeps GL from adding
    // padding of its own.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(info.dimstride[1] / info.dimstride[0]));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, format, vxl::capture::read_type_of(datatype), data);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (fbo) {
        vxl_gl_fbo_unbind(rb->fbo);
        glReadBuffer(GLenum(read_buffer));
    } else
        vxl_gl_pbuffer_unbind(pb);
    // The source rectangle runs from the last row to the first. For an image of 640 by 480 it goes
    // from (0, 480) to (640, 0), which turns the picture over.
    copy->flags |= VXL_MATRIX_CONVERT_USESRCDIM;
    copy->srcdimstart[0] = 0;
    copy->srcdimstart[1] = height;
    copy->srcdimend[0] = width;
    copy->srcdimend[1] = 0;
    const bool rgba = info.type == _vxl_sym_float32 || t->internal == GL_RGBA || pb;
    // Entry i names the source plane for destination plane i. Pixels stored as r, g, b, a need 3,
    // 0, 1, 2 to become a, r, g, b; pixels stored as b, g, r, a need 3, 2, 1, 0 for the same
    // result.
    const int64_t rgba_map[4] = {3, 0, 1, 2}, bgra_map[4] = {3, 2, 1, 0};
    std::copy_n(rgba ? rgba_map : bgra_map, 4, copy->planemap);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_readback_destroy(vxl_gl_readback *rb)
{
    if (!rb)
        return VXL_ERR_INVALID_PTR;
    vxl_err e = VXL_ERR_NONE;
    // setup creates one of the two buffers at most, so the error returned is that of the buffer in
    // use.
    if (rb->fbo) {
        e = vxl_gl_fbo_destroy(rb->fbo);
        vxl_object_free(rb->fbo);
    }
    if (rb->pbuffer) {
        // Destroyed separately for its error code, which free does not return. The destroy inside
        // free then finds a record already reset and has nothing left to release.
        e = vxl_gl_pbuffer_destroy(rb->pbuffer);
        vxl_gl_pbuffer_free(rb->pbuffer);
    }
    // Cleared before the reset, which would otherwise write through pointers to freed records.
    rb->fbo = nullptr;
    rb->pbuffer = nullptr;
    vxl_gl_readback_reset(rb);
    return e;
}

// Puts the fields back to their starting values but keeps the two buffer pointers, and releases no
// native resources. Use vxl_gl_readback_destroy for a record that has been set up.
VXL_API void vxl_gl_readback_reset(vxl_gl_readback *rb)
{
    if (!rb)
        return;
    vxl_gl_fbo_reset(rb->fbo);
    vxl_gl_pbuffer_reset(rb->pbuffer);
    rb->mode = VXL_GL_READBACK_NONE;
    rb->width = rb->height = 0;
    rb->depthbits = 0;
    rb->saved_target = rb->saved_binding = 0;
    rb->capturing = 0;
}

} // extern "C"

// The pixel-buffer mechanisms of the capture back-end: an off-screen buffer
// with a context of its own, shared with the drawing context. In mode 2 the
// buffer is the texture's image; in mode 3 it is copied into the texture when
// drawing into it ends. The record's own context record is a copy of the
// parent's that borrows its entry table and capability record: it is never
// destroyed as a context, and the native layer alone releases what it made.
#include "gl/resources/capture/capture.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/memory.h"

namespace {

// What the capture needs of the drawing context, or 'EROR' after saying why.
vxl_err check_context(vxl_gl_context *c)
{
    if (!c)
        return vxl::capture::fail("vxl.gl.pbuffer: unable to get current render context!");
    if (!c->support || !c->support->pbuffer)
        return vxl::capture::fail("vxl.gl.pbuffer: hardware does not support pbuffers!");
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

// The bytes are raw until reset assigns a whole value to them. A failed allocation comes back as
// null, because reset turns a null record away before touching it.
VXL_API vxl_gl_pbuffer_capture *vxl_gl_pbuffer_new(void)
{
    auto *pb = static_cast<vxl_gl_pbuffer_capture *>(vxl_getbytes(sizeof(vxl_gl_pbuffer_capture)));
    vxl_gl_pbuffer_reset(pb);
    return pb;
}

// Forgets the record's contents without releasing them. A record that has made native resources
// must go through vxl_gl_pbuffer_destroy, or the handles are lost here.
VXL_API vxl_err vxl_gl_pbuffer_reset(vxl_gl_pbuffer_capture *pb)
{
    if (!pb)
        return VXL_ERR_INVALID_PTR;
    *pb = vxl_gl_pbuffer_capture{};
    pb->mode = VXL_GL_READBACK_NONE;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_pbuffer_free(vxl_gl_pbuffer_capture *pb)
{
    if (!pb)
        return;
    vxl_gl_pbuffer_destroy(pb);
    vxl_freebytes(pb, sizeof(vxl_gl_pbuffer_capture));
}

// Native resources are released only when initialised is set, and the result is kept across the
// reset that wipes the record. The reset also clears initialised, so a second call releases
// nothing and returns no error.
VXL_API vxl_err vxl_gl_pbuffer_destroy(vxl_gl_pbuffer_capture *pb)
{
    if (!pb)
        return VXL_ERR_INVALID_PTR;
    const vxl_err e = pb->initialised ? vxl_gl_pbuffer_destroy_native(&pb->native) : vxl_err(VXL_ERR_NONE);
    vxl_gl_pbuffer_reset(pb);
    vxl_gl_report_error("vxl.gl.pbuffer: error destroying pbuffer");
    return e;
}

// Needs the drawing context to be current, since that context becomes the parent whose pixel
// format and entry tables the buffer takes over. The order is description, pixel format, native
// buffer, context copy, then attachment of the texture.
VXL_API vxl_err vxl_gl_pbuffer_init_capture(vxl_gl_pbuffer_capture *pb, void *texture, long mode)
{
    vxl::tex::texture *t = vxl::capture::texture_of(texture);
    if (!pb || !t)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_context *parent = vxl_gl_get_context();
    if (vxl_err e = check_context(parent))
        return e;
    // An earlier buffer goes only after the context has been checked, so a call without a usable
    // context leaves it as it was. Destruction resets the whole record, which is why the fields
    // are filled in afterwards.
    if (pb->initialised)
        vxl_gl_pbuffer_destroy(pb);
    pb->native.parent = parent;
    pb->native.texture = uint32_t(t->name);
    pb->native.target = uint32_t(t->target);
    pb->native.datatype = t->datatype;
    pb->native.width = t->width;
    pb->native.height = t->height;
    pb->native.depth = t->capture_depthbits;
    pb->native.mipmap_level = 0;
    pb->internal = t->internal;
    pb->mode = mode;
    void *format = vxl_gl_pbuffer_pixelformat_from_context(&pb->native, parent);
    if (!format)
        return VXL_ERR_GENERIC;
    // The format is needed just for creation and is destroyed right after it, whether creation
    // worked or not.
    pb->pixelformat_made = 1;
    const vxl_err made = vxl_gl_pbuffer_create_native(&pb->native, format);
    vxl_gl_pixelformat_destroy_native(format);
    // What creation made is released by destruction, also when it made half.
    pb->initialised = 1;
    if (made)
        return made;
    // The copy takes everything from the parent, then its native handle is replaced by the
    // buffer's own. has_context is set last, and bind and unbind refuse a record without it, as
    // after a failed creation.
    pb->context = *parent;
    pb->context.native = pb->native.holder[0];
    pb->has_context = 1;
    const vxl_err e = vxl_gl_pbuffer_attach(pb, t);
    vxl_gl_report_error("vxl.gl.pbuffer: error initializing capture");
    return e;
}

// Acts in mode 2 alone; in the other modes the call succeeds and changes nothing. The texture's
// name doubles as the attached flag, so a nonzero value means a second attach merely posts a
// message.
VXL_API vxl_err vxl_gl_pbuffer_attach(vxl_gl_pbuffer_capture *pb, void *texture)
{
    vxl::tex::texture *t = vxl::capture::texture_of(texture);
    if (!pb || !t)
        return VXL_ERR_INVALID_PTR;
    vxl_err e = VXL_ERR_NONE;
    if (pb->attached)
        vxl_object_post(nullptr, "vxl.gl.pbuffer: already bound to a texture");
    else if (pb->mode == VXL_GL_READBACK_RTT && t->name > 0) {
        e = vxl_gl_pbuffer_platform_attach(&pb->native, uint32_t(t->name));
        if (!e)
            pb->attached = uint32_t(t->name);
    }
    vxl_gl_report_error("vxl.gl.pbuffer: error attaching texture to pbuffer");
    return e;
}

// Makes the buffer's context current, and a caller that succeeds here pairs it with unbind to get
// the parent back. The address of pb->context becomes the current context, so the record must stay
// in place while it is bound.
VXL_API vxl_err vxl_gl_pbuffer_bind(vxl_gl_pbuffer_capture *pb)
{
    if (!pb || !pb->has_context || !pb->native.parent)
        return VXL_ERR_GENERIC;
    vxl_gl_report_error("vxl.gl.pbuffer: error binding pbuffer");
    // The screen that prebind fills in before the context switch is handed to the platform bind
    // after it.
    int32_t screen = 0;
    if (vxl_err e = vxl_gl_pbuffer_prebind(&pb->native, &screen))
        return e;
    vxl_gl_report_error("vxl.gl.pbuffer: error binding pbuffer");
    vxl_gl_set_context(&pb->context);
    if (vxl_gl_get_context() != &pb->context) {
        vxl_gl_report_error("vxl.gl.pbuffer: error setting pbuffer context");
        vxl_object_error(nullptr, "vxl.gl.pbuffer: unable to set current pbuffer context!");
    }
    vxl_gl_report_error("vxl.gl.pbuffer: error binding pbuffer");
    if (vxl_err e = vxl_gl_pbuffer_platform_bind(&pb->native, screen))
        return e;
    return vxl_gl_report_error("vxl.gl.pbuffer: error binding pbuffer");
}

// Ends drawing into the buffer and makes the parent current again. In mode 3 the copy has to come
// before the switch, because glCopyTexSubImage reads from the framebuffer of the context that is
// current.
VXL_API vxl_err vxl_gl_pbuffer_unbind(vxl_gl_pbuffer_capture *pb)
{
    if (!pb || !pb->has_context || !pb->native.parent)
        return VXL_ERR_GENERIC;
    vxl_err e = VXL_ERR_NONE;
    if (pb->mode == VXL_GL_READBACK_CTT) {
        const GLenum target = pb->native.target;
        const auto w = GLsizei(vxl::capture::to32(pb->native.width));
        const auto h = GLsizei(vxl::capture::to32(pb->native.height));
        // A texture name of zero, or one that turns negative as a 32-bit integer, gives an error.
        // The parent context is still restored below. Targets other than rectangle, 2D and 1D are
        // passed over without one.
        if (int32_t(pb->native.texture) <= 0)
            e = VXL_ERR_GENERIC;
        else if (target == GL_TEXTURE_RECTANGLE_ARB || target == GL_TEXTURE_2D) {
            glBindTexture(target, pb->native.texture);
            glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, w, h);
        } else if (target == GL_TEXTURE_1D) {
            glBindTexture(target, pb->native.texture);
            glCopyTexSubImage1D(target, 0, 0, 0, 0, w);
        }
    }
    vxl_gl_set_context(pb->native.parent);
    if (vxl_gl_get_context() != pb->native.parent)
        vxl_gl_report_error("vxl.gl.pbuffer: error restoring previous context");
    // This runs after the switch, so it is the parent's texture targets that are unbound and
    // disabled. The readback code saves and restores its own texture state around this.
    vxl::capture::release_texture_targets();
    return e;
}

// Succeeds without doing anything, as does the unbinding below.
VXL_API vxl_err vxl_gl_pbuffer_bind_texture(void)
{
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_pbuffer_unbind_texture(void)
{
    return VXL_ERR_NONE;
}

} // extern "C"

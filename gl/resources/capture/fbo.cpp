// The framebuffer-object mechanism of the capture back-end: the texture (or,
// for several targets, every texture) as colour attachment and a 24-bit depth
// renderbuffer. Of the targets of one capture only the object attached at the
// first colour attachment owns the shared framebuffer and its depth buffer.
#include "gl/resources/capture/capture.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/memory.h"

#include <iterator>

using namespace vxl::gl;
using vxl::capture::fail;
using vxl::capture::gl_integer;

namespace {

// A capture starts with one of two set-up calls: init_capture for a single texture, or
// init_capture_array, which attaches each texture at the point of its index and shares one
// framebuffer name among their objects. Drawing then goes between vxl_gl_fbo_bind and
// vxl_gl_fbo_unbind, which save and restore the framebuffer that was bound before. The set-up
// calls likewise put the former binding back before they return. The attach_point written during
// attachment later decides in destroy which object deletes the shared name.
qor_class *fbo_class = nullptr;

struct status_message {
    GLenum status;
    const char *text;
};
// Statuses that count as failures, each with the text to post. One that is not listed, the
// complete status included, passes as no error.
const status_message incomplete[] = {
    {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT, "vxl.gl.fbo: framebuffer incomplete, incomplete attachment!"},
    {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT, "vxl.gl.fbo: framebuffer incomplete, missing attachments!"},
    {0x8CD8, "vxl.gl.fbo: framebuffer incomplete, duplicate attachments!"},
    {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT,
     "vxl.gl.fbo: framebuffer incomplete, attachments must have same dimensions!"},
    {GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT, "vxl.gl.fbo: framebuffer incomplete, attachments must be the same format!"},
    {GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT, "vxl.gl.fbo: framebuffer incomplete, missing draw buffer!"},
    {GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT, "vxl.gl.fbo: framebuffer incomplete, missing read buffer!"},
    {GL_FRAMEBUFFER_UNSUPPORTED_EXT, "vxl.gl.fbo: unsupported framebuffer format!"},
    {0x8CDE, "vxl.gl.fbo: framebuffer status error"},
};

// Fails when the support record cannot be had as well as when it lacks framebuffer objects, so the
// status query is not made in either case.
vxl_err check_support()
{
    vxl_gl_support *s = nullptr;
    if (!vxl_gl_support_valid(&s) || !s->fbo)
        return fail("vxl.gl.fbo: unable to verify hardware support for framebuffer objects!");
    return VXL_ERR_NONE;
}

GLuint current_framebuffer()
{
    return GLuint(gl_integer(GL_FRAMEBUFFER_BINDING_EXT));
}

void bind_framebuffer(GLuint name)
{
    call<slot_BindFramebufferEXT>(GLenum(GL_FRAMEBUFFER_EXT), name);
}

// The 24-bit depth renderbuffer of the framebuffer's size, attached to it.
void attach_depth(vxl_gl_fbo *x)
{
    // The framebuffer must already be bound, since the last call attaches to the current one, and
    // x must hold its width and height. The attachment goes by name, so the renderbuffer can be
    // unbound before it.
    call<slot_GenRenderbuffersEXT>(1, &x->depth);
    call<slot_BindRenderbufferEXT>(GLenum(GL_RENDERBUFFER_EXT), x->depth);
    call<slot_RenderbufferStorageEXT>(GLenum(GL_RENDERBUFFER_EXT), GLenum(GL_DEPTH_COMPONENT24), x->width, x->height);
    call<slot_BindRenderbufferEXT>(GLenum(GL_RENDERBUFFER_EXT), 0u);
    call<slot_FramebufferRenderbufferEXT>(GLenum(GL_FRAMEBUFFER_EXT), GLenum(GL_DEPTH_ATTACHMENT_EXT),
                                          GLenum(GL_RENDERBUFFER_EXT), x->depth);
}

// The texture's shape, as the attachment describes it.
void describe(vxl_gl_fbo *x, const vxl::tex::texture *t)
{
    x->format = t->format;
    x->internal = t->internal;
    x->datatype = t->datatype;
    // An extent outside the 32-bit range becomes 0 here.
    x->width = vxl::capture::to32(t->width);
    x->height = vxl::capture::to32(t->height);
}

void fbo_free(vxl_gl_fbo *x)
{
    vxl_gl_fbo_destroy(x);
}

} // namespace

namespace vxl::capture {

long fbo_class_init()
{
    if (!fbo_class)
        fbo_class = register_class({"vxl_gl_fbo", QOR_METHOD(vxl_gl_fbo_new), QOR_METHOD(fbo_free),
                                    sizeof(vxl_gl_fbo), QOR_A_CANT});
    return 0;
}

} // namespace vxl::capture

extern "C" {

// Answers null when the memory cannot be had; the reset accepts null, so no test is needed in
// between.
VXL_API vxl_gl_renderbuffer *vxl_gl_renderbuffer_new(void)
{
    auto *rb = static_cast<vxl_gl_renderbuffer *>(vxl_getbytes(sizeof(vxl_gl_renderbuffer)));
    vxl_gl_renderbuffer_reset(rb);
    return rb;
}

// Forgets the name without deleting it in GL, so destroy deletes first and resets afterwards.
VXL_API vxl_err vxl_gl_renderbuffer_reset(vxl_gl_renderbuffer *rb)
{
    if (!rb)
        return VXL_ERR_INVALID_PTR;
    *rb = {0, 0, 0, -1};
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_renderbuffer_destroy(vxl_gl_renderbuffer *rb)
{
    if (!rb)
        return;
    call<slot_BindRenderbufferEXT>(GLenum(GL_RENDERBUFFER_EXT), 0u);
    // After the reset the name is 0, so a second destroy deletes nothing.
    if (rb->name)
        call<slot_DeleteRenderbuffersEXT>(1, &rb->name);
    vxl_gl_renderbuffer_reset(rb);
}

VXL_API void vxl_gl_renderbuffer_free(vxl_gl_renderbuffer *rb)
{
    if (!rb)
        return;
    vxl_gl_renderbuffer_destroy(rb);
    vxl_freebytes(rb, sizeof(vxl_gl_renderbuffer));
}

// Replaces the renderbuffer with one of the given size and attaches it to the framebuffer bound at
// the time of the call. GL errors along the way are posted but not returned; a null pointer and an
// excessive size are what answer an error.
VXL_API vxl_err vxl_gl_renderbuffer_create(vxl_gl_renderbuffer *rb, uint32_t internal, int32_t width, int32_t height,
                                           uint32_t attach_point)
{
    if (!rb)
        return VXL_ERR_INVALID_PTR;
    const GLint most = gl_integer(GL_MAX_RENDERBUFFER_SIZE_EXT);
    // Tested before the old renderbuffer is destroyed, so a refused size leaves it in place. With
    // a limit of 16384, a width of 20000 is refused.
    if (width > most || height > most) {
        vxl_object_error(nullptr,
                         "vxl.gl.rbo: unable to create renderbuffer, requested size exceeds system capabilites: "
                         "[%d,%d] > [%d,%d]",
                         width, height, most, most);
        return VXL_ERR_GENERIC;
    }
    vxl_gl_renderbuffer_destroy(rb);
    call<slot_GenRenderbuffersEXT>(1, &rb->name);
    vxl_gl_report_error("vxl.gl.renderbuffer: gen");
    vxl_gl_renderbuffer_bind(rb);
    vxl_gl_report_error("vxl.gl.renderbuffer: bind");
    call<slot_RenderbufferStorageEXT>(GLenum(GL_RENDERBUFFER_EXT), GLenum(internal), width, height);
    vxl_gl_report_error("vxl.gl.renderbuffer: allocate");
    call<slot_FramebufferRenderbufferEXT>(GLenum(GL_FRAMEBUFFER_EXT), GLenum(attach_point),
                                          GLenum(GL_RENDERBUFFER_EXT), rb->name);
    vxl_gl_report_error("vxl.gl.renderbuffer: attach");
    call<slot_BindRenderbufferEXT>(GLenum(GL_RENDERBUFFER_EXT), 0u);
    // Recorded at the end because the destroy above reset these fields.
    rb->width = width;
    rb->height = height;
    rb->internal = int32_t(internal);
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_renderbuffer_bind(vxl_gl_renderbuffer *rb)
{
    if (!rb)
        return;
    // Asks GL for the present binding and skips the call when this renderbuffer is already bound.
    if (GLuint(gl_integer(GL_RENDERBUFFER_BINDING_EXT)) != rb->name)
        call<slot_BindRenderbufferEXT>(GLenum(GL_RENDERBUFFER_EXT), rb->name);
    vxl_gl_report_error("vxl.gl: error binding renderbuffer object!");
}

VXL_API vxl_gl_fbo *vxl_gl_fbo_new(void)
{
    auto *x = static_cast<vxl_gl_fbo *>(vxl_object_alloc(fbo_class));
    if (x)
        vxl_gl_fbo_reset(x);
    return x;
}

// Clears the names without deleting the GL objects, so it is meant for a new object or for one
// whose objects are already gone.
VXL_API void vxl_gl_fbo_reset(vxl_gl_fbo *x)
{
    if (!x)
        return;
    vxl_gl_renderbuffer_reset(x->renderbuffer);
    x->attach_point = x->count = x->framebuffer = x->saved_binding = x->depth = 0;
    x->format = x->internal = x->datatype = 0;
    x->width = x->height = 0;
}

VXL_API vxl_err vxl_gl_fbo_destroy(vxl_gl_fbo *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_renderbuffer_free(x->renderbuffer);
    // Must be null before the reset below, which would otherwise write into the memory just freed.
    x->renderbuffer = nullptr;
    // An extra target's object names the shared framebuffer, which is not its own.
    const bool owner = x->attach_point == GL_COLOR_ATTACHMENT0_EXT;
    // With two targets, the objects at attachments 0 and 1 hold the same name. Destroying the
    // second leaves the framebuffer to the first, and the point has to be read before the reset
    // clears it.
    if (x->framebuffer && owner)
        call<slot_DeleteFramebuffersEXT>(1, &x->framebuffer);
    // The depth name is nonzero in the object that was passed to attach_depth, so the other
    // targets skip this.
    if (x->depth)
        call<slot_DeleteRenderbuffersEXT>(1, &x->depth);
    vxl_gl_fbo_reset(x);
    vxl_gl_report_error("vxl.gl.fbo: error destroying fbo");
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_fbo_bind(vxl_gl_fbo *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl::capture::release_texture_targets();
    // There is room for one saved name, so a bind must be followed by its unbind before the next.
    // A second bind in a row would save this framebuffer itself and lose the outer one.
    x->saved_binding = current_framebuffer();
    bind_framebuffer(x->framebuffer);
    return vxl_gl_report_error("vxl.gl.fbo: error binding fbo");
}

VXL_API vxl_err vxl_gl_fbo_unbind(vxl_gl_fbo *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    bind_framebuffer(x->saved_binding);
    x->saved_binding = 0;
    return vxl_gl_report_error("vxl.gl.fbo: error unbinding fbo");
}

// Checks the framebuffer bound at the moment, not the object passed in, so callers bind theirs
// first. The label is posted after the status text to tell which step failed.
VXL_API vxl_err vxl_gl_fbo_report_error(vxl_gl_fbo *, const char *label)
{
    if (vxl_err e = check_support())
        return e;
    const GLenum status = call<slot_CheckFramebufferStatusEXT>(GLenum(GL_FRAMEBUFFER_EXT));
    for (const status_message &m : incomplete)
        if (m.status == status) {
            vxl_object_error(nullptr, "%s", m.text);
            if (label)
                vxl_object_error(nullptr, "%s", label);
            return VXL_ERR_GENERIC;
        }
    return VXL_ERR_NONE;
}

VXL_API uint32_t vxl_gl_fbo_attach_buffer_attach_point(long index)
{
    // Colour attachment names are consecutive, so index 2 gives GL_COLOR_ATTACHMENT2.
    return uint32_t(GL_COLOR_ATTACHMENT0_EXT + index);
}

VXL_API void vxl_gl_fbo_attach(vxl_gl_fbo *x, void *texture, uint32_t attach_point)
{
    if (!x)
        return;
    const GLuint previous = current_framebuffer();
    vxl::tex::texture *t = vxl::capture::texture_of(texture);
    // Two objects take part: x supplies the framebuffer that is attached to, and own is the
    // texture's object, which records the point. Without a texture or an object of its own,
    // nothing is attached.
    if (vxl_gl_fbo *own = vxl::capture::fbo_of(t)) {
        own->attach_point = attach_point;
        vxl_gl_report_error("vxl.gl.fbo: pre-bind-attach");
        if (current_framebuffer() != x->framebuffer)
            bind_framebuffer(x->framebuffer);
        vxl_gl_report_error("vxl.gl.fbo: bind-attach");
        vxl::capture::bind_unit0(t);
        // Attaches mipmap level 0 of the texture under its own target, 2D or rectangle.
        call<slot_FramebufferTexture2DEXT>(GLenum(GL_FRAMEBUFFER_EXT), GLenum(attach_point), GLenum(t->target),
                                           GLuint(t->name), 0);
        vxl::capture::unbind_unit0(t);
    }
    // Puts back the binding found on entry. When x was already bound, as in the array set-up, it
    // simply stays bound.
    if (current_framebuffer() != previous)
        bind_framebuffer(previous);
    vxl_gl_report_error("vxl.gl.fbo: attach");
}

VXL_API vxl_err vxl_gl_fbo_init_capture(vxl_gl_fbo *x, void *texture)
{
    vxl::tex::texture *t = vxl::capture::texture_of(texture);
    if (!x || !t)
        return VXL_ERR_INVALID_PTR;
    describe(x, t);
    x->attach_point = GL_COLOR_ATTACHMENT0_EXT;
    x->count = 1;
    // Overwrites the name held in x, so an earlier framebuffer has to be destroyed before this.
    call<slot_GenFramebuffersEXT>(1, &x->framebuffer);
    vxl_gl_fbo_attach(x, t, GL_COLOR_ATTACHMENT0_EXT);
    const GLuint previous = current_framebuffer();
    // The attach call restored the former binding, so the framebuffer is bound again for the depth
    // buffer and the status check, which both act on the current one.
    bind_framebuffer(x->framebuffer);
    attach_depth(x);
    // Drawing into an incomplete framebuffer draws nothing: the caller hears of it.
    const vxl_err status = vxl_gl_fbo_report_error(x, "vxl.gl.fbo: error initializing capture");
    bind_framebuffer(previous);
    return status;
}

VXL_API vxl_err vxl_gl_fbo_init_capture_array(vxl_gl_fbo *x, long count, void **textures)
{
    if (!x || !textures)
        return VXL_ERR_INVALID_PTR;
    if (count < 1)
        return VXL_ERR_GENERIC;
    x->count = uint32_t(count);
    const GLuint previous = current_framebuffer();
    call<slot_GenFramebuffersEXT>(1, &x->framebuffer);
    // Stays bound through the loop because vxl_gl_renderbuffer_create attaches to the current
    // framebuffer.
    bind_framebuffer(x->framebuffer);
    vxl_err err = VXL_ERR_NONE;
    for (long i = 0; i < count && !err; ++i) {
        vxl::tex::texture *t = vxl::capture::texture_of(textures[i]);
        vxl_gl_fbo *target = vxl::capture::fbo_of(t);
        // Entries that are not textures or have no framebuffer object are passed over, but the
        // index still advances: if the middle one of three is skipped, the others sit at
        // attachments 0 and 2.
        if (!target)
            continue;
        describe(target, t);
        vxl_gl_renderbuffer_free(target->renderbuffer);
        target->renderbuffer = vxl_gl_renderbuffer_new();
        const uint32_t point = vxl_gl_fbo_attach_buffer_attach_point(i);
        // The renderbuffer is attached at this point first, and the texture then takes its place
        // at the same point, so the order of the two calls decides what is drawn into.
        err = target->renderbuffer ? vxl_gl_renderbuffer_create(target->renderbuffer, target->internal,
                                                                 target->width, target->height, point)
                                   : vxl_err(VXL_ERR_OUT_OF_MEM);
        if (err)
            break;
        vxl_gl_fbo_attach(x, t, point);
        // Every attached target learns the shared name, so binding through any of their objects
        // reaches the same framebuffer.
        target->framebuffer = x->framebuffer;
    }
    if (!err) {
        // The depth buffer takes its size from x, which the loop fills in only when x is itself
        // the object of one of the textures.
        attach_depth(x);
        err = vxl_gl_fbo_report_error(x, "vxl.gl.fbo: error initializing multiple render target capture");
    }
    // Reached after a failure too, so the caller's binding is restored either way. The framebuffer
    // name stays in x for a later destroy.
    bind_framebuffer(previous);
    return err;
}

} // extern "C"

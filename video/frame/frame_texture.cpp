// The frame texture: its life, attributes and private messages, its GL
// set-up in a context and its release, and the submissions of pixel buffers
// and texture descriptions.
#include "video/frame/frame_texture.hpp"

#include "core/attr.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_drawinfo.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstddef>

namespace vxl::frame {
namespace {

qor_class *frame_class = nullptr;

// The context name a new shader is created in; without an ob3d or a drawto it is the nothing
// symbol, and filter_drawto later moves the shader to the real context.
qor_symbol *drawto(const vxl_gl_fbo_texture *x)
{
    return x->ob3d && x->ob3d->drawto ? x->ob3d->drawto : _vxl_sym_nothing;
}

void load_shader(vxl_gl_fbo_texture *x, long mode)
{
    // A mode without a description leaves the shader's present contents alone.
    if (const char *text = vxl_gl_video_texture_getglsl(mode))
        vxl_gl_shader_read_buffer(x->shader, text);
}

void set_dim(int64_t dim[2], int64_t width, int64_t height)
{
    dim[0] = width;
    dim[1] = height;
}

// Drops the framebuffer and upload textures; the source they fed goes too.
void clean_gl(vxl_gl_fbo_texture *x)
{
    if (x->framebuffer) {
        gl::call<gl::slot_DeleteFramebuffersEXT>(GLsizei(1), &x->framebuffer);
        x->framebuffer = 0;
    }
    // The three names are generated together, so the first one stands for all of them.
    if (x->upload_textures[0]) {
        glDeleteTextures(3, x->upload_textures);
        x->upload_textures[0] = x->upload_textures[1] = x->upload_textures[2] = 0;
    }
    // The source may be one of the names just deleted, and a draw must not bind it again.
    x->source_texture = x->source_target = 0;
    // The 1 x 1 size also makes the next bitmap count as resized: 640 x 480 differs from it, so
    // the new texture names get storage before rows are copied into them.
    set_dim(x->dim, 1, 1);
    set_dim(x->destination_dim, 1, 1);
    platform_flush(platform_of(x));
}

void tell_parent(vxl_gl_fbo_texture *x, qor_symbol *message)
{
    if (x->parent)
        vxl_object_method(x->parent, message);
}

// ---- messages ----

void *m_draw(vxl_gl_fbo_texture *x)
{
    platform_source *p = platform_of(x);
    if (!platform_isglinited(p)) {
        platform_initgl(p);
        // A framebuffer name still held here belongs to an earlier set-up and is dropped before a
        // new one is generated over it.
        if (x->framebuffer)
            clean_gl(x);
        gl::call<gl::slot_GenFramebuffersEXT>(GLsizei(1), &x->framebuffer);
        if (x->ownsoutput)
            touch_output(x);
        x->gl_ready = 1;
    }
    // Nothing in this method sets parent_gl_ready, so the message is repeated on each draw until
    // the flag is set.
    if (!x->parent_gl_ready)
        tell_parent(x, syms().setup_gl);
    return nullptr;
}

void *m_dest_closing(vxl_gl_fbo_texture *x)
{
    // GL names go first, while the context that owns them can still take the calls, and clean_gl
    // also flushes the platform source before it is closed. The parent hears of it last, when
    // gl_ready is already 0.
    clean_gl(x);
    platform_closegl(platform_of(x));
    x->gl_ready = 0;
    tell_parent(x, syms().close_gl);
    return nullptr;
}

void *m_dest_changed(vxl_gl_fbo_texture *x)
{
    if (x->parent)
        vxl_attr_user_touch(x->parent, syms().drawto);
    // GL objects made in the old context are of no use in a new one, so a change releases them
    // just as a close does; the next draw makes them again.
    return m_dest_closing(x);
}

void *m_register(vxl_gl_fbo_texture *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

void *m_glready(vxl_gl_fbo_texture *x)
{
    return as_arg(platform_isglinited(platform_of(x)));
}

void *m_getparentvxlob(vxl_gl_fbo_texture *x)
{
    return x->parent;
}

const method_row methods[] = {
    {"ob3d_draw", QOR_METHOD(m_draw)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"register", QOR_METHOD(m_register)},
    {"glready", QOR_METHOD(m_glready)},
    {"getparentvxlob", QOR_METHOD(m_getparentvxlob)},
};

// ---- attributes ----

vxl_err get_texture_name(void *o, void *, long *argc, qor_atom **argv)
{
    auto *x = static_cast<vxl_gl_fbo_texture *>(o);
    qor_atom *dst = nullptr;
    // The name is kept by the output texture and not by this object, so it is read from there. The
    // atom is written only when give_atoms succeeded and provided one.
    const vxl_err e = give_atoms(1, argc, argv, &dst);
    if (e == VXL_ERR_NONE && *argc > 0)
        atom_setsym(dst, vxl_attr_getsym(x->output, _vxl_sym_name));
    return e;
}

vxl_err set_texture_name(void *o, void *, long argc, qor_atom *argv)
{
    auto *x = static_cast<vxl_gl_fbo_texture *>(o);
    // Without an argument the name stays as it is, and the call still succeeds.
    if (argc > 0 && argv)
        vxl_attr_setsym(x->output, _vxl_sym_name, atom_getsym(argv));
    return VXL_ERR_NONE;
}

// The shader and the output texture follow the object to its new context.
vxl_err filter_drawto(void *o, void *, long argc, qor_atom *argv)
{
    auto *x = static_cast<vxl_gl_fbo_texture *>(o);
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    if (x->shader) {
        vxl_attr_setsym(x->shader, syms().drawto, name);
        // The description is loaded again for the mode last recorded, since a program built in the
        // former context does not carry over.
        load_shader(x, long(x->shader_mode));
    }
    vxl_attr_setsym(x->output, syms().drawto, name);
    return VXL_ERR_NONE;
}

#define AT(field) offsetof(vxl_gl_fbo_texture, field)
// Rows with an offset are read and written straight in the struct, so their type must match the
// field's width; dim has size 2 and covers width and height. The texture_name row goes through
// functions because its value lives in the output texture.
const attr_row attrs[] = {
    {.name = "dim", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = AT(dim), .size = 2},
    {.name = "texture_name", .type = &_vxl_sym_symbol, .flags = attr_deferred, .get = QOR_METHOD(get_texture_name),
     .set = QOR_METHOD(set_texture_name)},
    {.name = "ownsoutput", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = AT(ownsoutput)},
    {.name = "srctexflipped", .type = &_vxl_sym_char, .flags = attr_deferred, .offset = AT(srctexflipped)},
    {.name = "dsttexflipped", .type = &_vxl_sym_char, .flags = attr_deferred, .offset = AT(dsttexflipped)},
};
#undef AT

void *frame_new(qor_symbol *context, void *parent)
{
    return vxl_gl_fbo_texture_new(context, parent);
}

} // namespace

// ---- shared with the submission and drawing files ----

void shader_for_mode(vxl_gl_fbo_texture *x, long mode)
{
    // The comparison below needs the mode of the previous submission, so callers must store the
    // new shader_mode only after this call. Stored earlier, a change from planar to two-plane
    // would look like no change and keep the planar program. If creation fails the pointer stays
    // null and the next call tries again.
    if (!x->shader) {
        x->shader = static_cast<vxl_gl_shader *>(vxl_object_new(syms().vxl_gl_shader, drawto(x)));
        if (x->shader)
            load_shader(x, mode);
    } else if (x->shader_mode != mode) {
        load_shader(x, mode);
    }
}

void free_shader(vxl_gl_fbo_texture *x)
{
    if (x->shader)
        vxl_object_free(x->shader);
    // The null makes a repeated call do nothing and lets shader_for_mode create a fresh object
    // when a conversion is needed again.
    x->shader = nullptr;
}

void post(vxl_gl_fbo_texture *x, const char *text)
{
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    vxl_object_error(x->parent ? x->parent : x, "%s", text);
}

void touch_output(vxl_gl_fbo_texture *x)
{
    vxl_gl_drawinfo info;
    if (vxl_gl_drawinfo_setup(x, &info))
        return;
    // A bind leaves its unit's binding, enables and texture matrix set up
    // for drawing; the caller's come back.
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    // Each texture unit has its own matrix stack, so unit 0 is selected before the push.
    gl::call<gl::slot_ActiveTexture>(GLenum(GL_TEXTURE0));
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    qor_symbol *name = vxl_attr_getsym(x->output, _vxl_sym_name);
    vxl_gl_bindtexture(&info, name, 0);
    vxl_gl_unbindtexture(&info, name, 0);
    // The bind may have left another unit or matrix mode selected; the pop has to reach the stack
    // that was pushed. Matrices are not part of the attribute stack, which is why they are saved
    // separately, while glPopAttrib brings back the caller's active unit and matrix mode.
    gl::call<gl::slot_ActiveTexture>(GLenum(GL_TEXTURE0));
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glPopAttrib();
}

} // namespace vxl::frame

using namespace vxl::frame;

extern "C" {

VXL_API long vxl_gl_fbo_texture_init(void)
{
    // A second call finds the class in place and does not register it twice.
    if (frame_class)
        return 0;
    syms();
    frame_class = vxl::make_class({"vxl_gl_fbo_texture", QOR_METHOD(frame_new), QOR_METHOD(vxl_gl_fbo_texture_free),
                                   sizeof(vxl_gl_fbo_texture), QOR_A_CANT, methods, attrs});
    if (!frame_class)
        return 0;
    vxl_ob3d_setup(frame_class, offsetof(vxl_gl_fbo_texture, ob3d), VXL_GL_FBO_TEXTURE_FLAGS);
    // The drawto attribute is not among the rows of attrs, so it is looked up only after
    // vxl_ob3d_setup has worked on the class.
    vxl_attr_addfilterset_proc(vxl_class_attr_get(frame_class, syms().drawto), filter_drawto);
    vxl_class_register(frame_class);
    return 0;
}

VXL_API vxl_gl_fbo_texture *vxl_gl_fbo_texture_new(qor_symbol *context, void *parent)
{
    if (!frame_class)
        return nullptr;
    auto *x = static_cast<vxl_gl_fbo_texture *>(vxl_object_alloc(frame_class));
    if (!x)
        return nullptr;
    qor_symbol *in = context ? context : _vxl_sym_nothing;
    x->parent = parent;
    x->ownsoutput = 1;
    set_dim(x->dim, 1, 1);
    set_dim(x->destination_dim, 1, 1);
    x->width_scale = 1.0f;
    x->destination_target = GL_TEXTURE_RECTANGLE_ARB;
    x->platform = platform_new(x);
    x->output = vxl_object_new(syms().vxl_gl_texture, in);
    // One exit for every failed part: the object may be half built here, so the free function has
    // to cope with an output or shader that was never made.
    if (!x->platform || !x->output || !vxl_ob3d_new(x, in) || !x->ob3d) {
        vxl_object_free(x);
        return nullptr;
    }
    vxl_attr_setsym(x->output, syms().defaultimage, syms().black);
    // A unique name keeps two frame textures from drawing into the same named output.
    vxl_attr_setsym(x->output, _vxl_sym_name, vxl_symbol_unique());
    vxl_attr_setlong(x->output, syms().flip, 0);
    return x;
}

VXL_API void vxl_gl_fbo_texture_free(vxl_gl_fbo_texture *x)
{
    if (!x)
        return;
    // GL names can be deleted only with a context current; without one that step is skipped and
    // the rest is still freed. It has to precede platform_free, because clean_gl flushes the
    // platform source.
    if (vxl_gl_get_context())
        clean_gl(x);
    platform_free(platform_of(x));
    x->platform = nullptr;
    if (x->output)
        vxl_object_free(x->output);
    x->output = nullptr;
    free_shader(x);
    vxl_ob3d_free(x);
}

VXL_API vxl_err vxl_gl_fbo_texture_submit_cvbuffer(vxl_gl_fbo_texture *x, void *buffer)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    platform_source *p = platform_of(x);
    // Buffers that come before the first draw has set up GL are refused, since turning them into
    // textures needs the context.
    if (!platform_isglinited(p))
        return VXL_ERR_SUPPRESS;
    // A null buffer takes the source away but keeps the size and the shader.
    if (!buffer) {
        x->source_texture = x->source_target = 0;
        return VXL_ERR_NONE;
    }
    // The present size goes in, and the platform call may replace it with the buffer's own.
    long width = long(x->dim[0]), height = long(x->dim[1]);
    const long name = platform_srctexfrombuffer(p, static_cast<pxb_buffer *>(buffer), &width, &height);
    set_dim(x->dim, width, height);
    if (name < 0) {
        // Two surface planes, drawn by the two-plane draw.
        shader_for_mode(x, VXL_FRAME_MODE_SURFACE);
        x->shader_mode = VXL_FRAME_MODE_SURFACE;
        return VXL_ERR_NONE;
    }
    // A single texture from the platform is drawn without a conversion shader.
    free_shader(x);
    if (name == 0) {
        post(x, "error retrieving OpenGL texture");
        return VXL_ERR_SUPPRESS;
    }
    x->source_texture = uint32_t(name);
    x->source_target = platform_getsrctarget(p);
    x->srctexflipped = char(platform_issrcflipped(p));
    // This mode differs from those of the bitmap paths, so a bitmap that follows specifies its
    // textures again even at the same size.
    x->shader_mode = VXL_FRAME_MODE_BUFFER;
    x->width_scale = 1.0f;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_fbo_texture_submit_texinfo(vxl_gl_fbo_texture *x, long count, qor_atom *atoms)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (!atoms)
        count = 0;
    // Atoms are taken by position, so a short list changes only the leading fields: three atoms
    // set the size and compressed_width and leave the texture name as it was. Atoms past the
    // eighth are ignored.
    for (long i = 0; i < count && i < 8; ++i) {
        const int64_t v = atom_getlong(atoms + i);
        switch (i) {
        case 0: x->dim[0] = v; break;
        case 1: x->dim[1] = v; break;
        case 2: x->compressed_width = uint32_t(v); break;
        case 3: x->compressed_height = uint32_t(v); break;
        case 4: x->source_texture = uint32_t(v); break;
        case 5: x->source_target = uint32_t(v); break;
        case 6: x->srctexflipped = char(v); break;
        case 7: x->last_format = uint8_t(v); break;
        }
    }
    // The format counts only when the eighth atom was given; otherwise a 102 left by an earlier
    // submission would bring in a shader this texture does not need.
    if (count >= 8 && x->last_format == 102) {
        shader_for_mode(x, VXL_FRAME_MODE_COMPRESSED);
    } else {
        if (count < 8)
            x->last_format = 0;
        free_shader(x);
    }
    x->width_scale = 1.0f;
    // Set after shader_for_mode, which compares against the old value.
    x->shader_mode = VXL_FRAME_MODE_COMPRESSED;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_fbo_texture_clear_texture(vxl_gl_fbo_texture *x)
{
    if (x && x->output)
        vxl_object_method(x->output, syms().clear);
}

} // extern "C"

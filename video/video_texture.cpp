// The video texture: the interface through which producers put frames into
// a frame texture they own through it, with the marks that let a user's
// settings win over the scene graph's implicit ones.
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "vexil/error.h"
#include "vexil/gl_video_texture.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace {

using vxl::as_arg;
using vxl::give_atoms;
using vt = vxl_gl_video_texture;

// A name must be listed here before the code below can use it as a member of syms().
#define VIDEO_TEXTURE_SYMBOLS(S, T)                                                                \
    S(vxl_gl_video_texture) S(drawto) S(texture_name) S(srctexflipped) S(ownsoutput) S(enable)     \
    S(automatic) S(output_texture) S(glready) S(getparentvxlob)
VXL_SYMBOLS(syms, VIDEO_TEXTURE_SYMBOLS);

// Null until the init function registers the class; init uses it to run only once, and
// vxl_gl_video_texture_new to refuse work before that.
qor_class *video_texture_class = nullptr;

// Warned on this many draws without a context.
constexpr int8_t warn_after = 3;

vxl_err from_qor(qor_err e)
{
    return vxl_err_from_qor_err(e);
}

// The message handlers return a pointer-sized value, so an error code travels inside the pointer
// and is not an address to follow.
void *result(vxl_err e)
{
    return as_arg(intptr_t(e));
}

// The frame texture was given the producer when it was made in vxl_gl_video_texture_new, so it is
// asked for it here.
void *producer_of(vt *x)
{
    return vxl_object_method(x->frame, syms().getparentvxlob);
}

// ---- attributes ----

vxl_err set_output_texture(vt *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const char v = char(vxl_atom_getlong(argv));
    // Only a changed value is passed on to the frame texture, where ownsoutput and enable follow
    // the switch together.
    if (v != x->output_texture) {
        x->output_texture = v;
        vxl_attr_setlong(x->frame, syms().ownsoutput, v);
        vxl_attr_setlong(x->frame, syms().enable, v);
        if (v)
            x->context_warnings = 0;
    }
    // Setting the value it already has still counts as a choice, and from then on
    // implicit_output_texture does nothing. That function clears this mark again after its own
    // change.
    x->output_texture_set = 1;
    return VXL_ERR_NONE;
}

vxl_err set_automatic(vt *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // An explicit value wins for good: the mark makes both implicit paths return without effect,
    // and the remembered implicit value is wiped. After implicit 1 and then a user's 0, another
    // implicit 1 leaves automatic at 0.
    x->automatic = char(vxl_atom_getlong(argv));
    x->automatic_set = 1;
    x->automatic_implicit = 0;
    return VXL_ERR_NONE;
}

vxl_err set_automatic_implicit(vt *x, void *, long argc, qor_atom *argv)
{
    // Records the implicit value alone; automatic itself is changed by the implicit_automatic
    // message.
    if (argc >= 1 && argv && !x->automatic_set)
        x->automatic_implicit = char(vxl_atom_getlong(argv));
    return VXL_ERR_NONE;
}

// The frame texture's symbol attribute, in one atom made when none is given.
template <qor_symbol *const *Name> vxl_err get_frame_symbol(vt *x, void *, long *argc, qor_atom **argv)
{
    // Without a frame texture the caller's count and atoms stay untouched and no error is raised;
    // the other frame getters do the same.
    if (!x->frame)
        return VXL_ERR_NONE;
    qor_atom *dst = nullptr;
    if (vxl_err e = give_atoms(1, argc, argv, &dst))
        return e;
    if (!dst)
        return VXL_ERR_OUT_OF_MEM;
    // Name is the address of a symbol variable, so the symbol is looked up at each call and not
    // when the template is instantiated.
    vxl_atom_setsym(dst, vxl_attr_getsym(x->frame, *Name));
    *argc = 1;
    return VXL_ERR_NONE;
}

// The frame texture's attribute of another name, read and written as it is.
template <qor_symbol *const *Name> vxl_err get_frame_attr(vt *x, void *, long *argc, qor_atom **argv)
{
    if (!x->frame)
        return VXL_ERR_NONE;
    // The caller's count and atom pointer go straight through, so the frame texture's own getter
    // supplies the atoms.
    return from_qor(object_attr_getvalueof(x->frame, *Name, argc, argv));
}

template <qor_symbol *const *Name> vxl_err set_frame_attr(vt *x, void *, long argc, qor_atom *argv)
{
    if (!x->frame || argc < 1 || !argv)
        return VXL_ERR_NONE;
    return from_qor(object_attr_setvalueof(x->frame, *Name, argc, argv));
}

vxl_err get_parentglready(vt *x, void *, long *argc, qor_atom **argv)
{
    if (!x->frame)
        return VXL_ERR_NONE;
    qor_atom *dst = nullptr;
    if (vxl_err e = give_atoms(1, argc, argv, &dst); e || !dst)
        return e;
    vxl_atom_setlong(dst, x->frame->parent_gl_ready);
    *argc = 1;
    return VXL_ERR_NONE;
}

vxl_err set_parentglready(vt *x, void *, long argc, qor_atom *argv)
{
    if (x->frame && argc >= 1 && argv)
        x->frame->parent_gl_ready = char(vxl_atom_getlong(argv));
    return VXL_ERR_NONE;
}

// Answers with zero atoms, which makes use_hd_cspace write-only in effect.
vxl_err get_nothing(vt *, void *, long *argc, qor_atom **)
{
    if (argc)
        *argc = 0;
    return VXL_ERR_NONE;
}

vxl_err set_use_hd_cspace(vt *x, void *, long argc, qor_atom *argv)
{
    if (x->frame && argc >= 1 && argv)
        x->frame->use_hd_cspace = uint8_t(vxl_atom_getlong(argv));
    return VXL_ERR_NONE;
}

// Symbols the attribute rows name before they are made.
qor_symbol *drawto_sym = nullptr, *texture_name_sym = nullptr, *dim_sym = nullptr, *srctexflipped_sym = nullptr;

constexpr long deferred = vxl::attr_deferred;
constexpr long hidden = vxl::attr_deferred | vxl::attr_user_hidden;

// Rows with an offset name a field of the texture itself and supply only a setter. The others have
// no field here, and their setters write to the frame texture, sometimes under another name:
// vidtexdim goes to the frame's dim.
const vxl::attr_row attrs[] = {
    {.name = "output_texture",
     .type = &_vxl_sym_char,
     .flags = deferred,
     .offset = offsetof(vt, output_texture),
     .set = QOR_METHOD(set_output_texture),
     .ui = {.label = "Output Texture", .style = "onoff"}},
    {.name = "drawto",
     .type = &_vxl_sym_symbol,
     .flags = deferred,
     .get = QOR_METHOD(get_frame_symbol<&drawto_sym>),
     .set = QOR_METHOD(set_frame_attr<&drawto_sym>),
     .ui = {.label = "Drawto"}},
    {.name = "texture_name",
     .type = &_vxl_sym_symbol,
     .flags = deferred,
     .get = QOR_METHOD(get_frame_symbol<&texture_name_sym>),
     .set = QOR_METHOD(set_frame_attr<&texture_name_sym>),
     .ui = {.label = "Texture Name"}},
    {.name = "automatic",
     .type = &_vxl_sym_char,
     .flags = deferred,
     .offset = offsetof(vt, automatic),
     .set = QOR_METHOD(set_automatic),
     .ui = {.label = "Automatic", .style = "onoff"}},
    {.name = "automatic_implicit",
     .type = &_vxl_sym_char,
     .flags = hidden,
     .offset = offsetof(vt, automatic_implicit),
     .set = QOR_METHOD(set_automatic_implicit)},
    {.name = "parentglready",
     .type = &_vxl_sym_char,
     .flags = hidden,
     .get = QOR_METHOD(get_parentglready),
     .set = QOR_METHOD(set_parentglready)},
    {.name = "vidtexdim",
     .type = &_vxl_sym_long,
     .flags = hidden,
     .size = 2,
     .get = QOR_METHOD(get_frame_attr<&dim_sym>),
     .set = QOR_METHOD(set_frame_attr<&dim_sym>)},
    {.name = "srctexflipped",
     .type = &_vxl_sym_long,
     .flags = hidden,
     .size = 2,
     .get = QOR_METHOD(get_frame_attr<&srctexflipped_sym>),
     .set = QOR_METHOD(set_frame_attr<&srctexflipped_sym>)},
    {.name = "use_hd_cspace",
     .type = &_vxl_sym_long,
     .flags = hidden,
     .size = 2,
     .get = QOR_METHOD(get_nothing),
     .set = QOR_METHOD(set_use_hd_cspace)},
};

// ---- messages ----

// The host object only while it lives: a producer may hand over anything.
void *get_qor_ob(vt *x)
{
    // The check belongs here because set_qor_ob stores the pointer as given, and the object may
    // have been freed since.
    return x->host && object_islive(x->host) ? x->host : nullptr;
}

void set_qor_ob(vt *x, void *o)
{
    x->host = o;
}

void implicit_automatic(vt *x, long v)
{
    if (x->automatic_set)
        return;
    // The fields are written directly and not through set_automatic, which would set automatic_set
    // and so block each later implicit change.
    x->automatic = x->automatic_implicit = char(v);
    vxl_attr_user_touch(producer_of(x), syms().automatic);
}

// Through the producer's own attribute, so that its filters run; the change
// is not the user's.
void implicit_output_texture(vt *x, long v)
{
    if (x->output_texture_set)
        return;
    void *producer = producer_of(x);
    vxl_attr_setlong(producer, syms().output_texture, v);
    vxl_attr_user_touch(producer, syms().output_texture);
    // Setting the producer's attribute can lead back to set_output_texture, which marks the value
    // as the user's. The mark must be cleared after both calls, or the first implicit change would
    // shut out the next.
    x->output_texture_set = 0;
}

void *submitted(vt *x, vxl_err e)
{
    // A failed submission leaves the flag as it was, so a frame submitted earlier and not yet
    // drawn stays pending.
    if (!e)
        x->new_frame = 1;
    return result(e);
}

void *submit_cvbuffer(vt *x, void *buffer)
{
    return submitted(x, vxl_gl_fbo_texture_submit_cvbuffer(x->frame, buffer));
}

void *submit_bitmap(vt *x, _vxl_bitmap *bitmap)
{
    return submitted(x, vxl_gl_fbo_texture_submit_bitmap(x->frame, bitmap));
}

void *submit_texinfo(vt *x, long argc, qor_atom *argv)
{
    // No error code is taken from this call, so the frame is marked new unconditionally, unlike in
    // the other two submit handlers.
    vxl_gl_fbo_texture_submit_texinfo(x->frame, argc, argv);
    x->new_frame = 1;
    return result(VXL_ERR_NONE);
}

void *draw_texture(vt *x)
{
    if (x->new_frame) {
        // The flag is cleared before drawing, so a draw that fails is not repeated until something
        // is submitted again. Two submissions before one draw lead to a single draw.
        x->new_frame = 0;
        return result(vxl_gl_fbo_texture_draw_texture(x->frame));
    }
    // Reached only when no new frame waits. Draws without a context count 1, 2, 3; the third
    // reports the error and stores -1, which fails the >= 0 test and keeps later draws silent. A
    // ready context leaves the count alone, so the three need not be consecutive. Switching output
    // on sets it back to 0.
    if (!vxl_object_method(x->frame, syms().glready) && x->context_warnings >= 0 &&
        ++x->context_warnings == warn_after) {
        object_error(get_qor_ob(x), "output_texture requires a valid OpenGL context");
        x->context_warnings = -1;
    }
    return result(VXL_ERR_NONE);
}

void clear_texture(vt *x)
{
    vxl_gl_fbo_texture_clear_texture(x->frame);
}

// The handlers take differing arguments and are stored through one cast, so a sender must pass
// exactly what the handler's signature expects.
const vxl::method_row methods[] = {
    {"get_qor_ob", QOR_METHOD(get_qor_ob)},
    {"set_qor_ob", QOR_METHOD(set_qor_ob)},
    {"implicit_automatic", QOR_METHOD(implicit_automatic)},
    {"implicit_output_texture", QOR_METHOD(implicit_output_texture)},
    {"submit_cvbuffer", QOR_METHOD(submit_cvbuffer)},
    {"submit_bitmap", QOR_METHOD(submit_bitmap)},
    {"submit_texinfo", QOR_METHOD(submit_texinfo)},
    {"draw_texture", QOR_METHOD(draw_texture)},
    {"clear_texture", QOR_METHOD(clear_texture)},
};

} // namespace

extern "C" {

VXL_API long t_vxl_gl_video_texture_init(void)
{
    if (video_texture_class)
        return 0;
    // The attribute rows hold the addresses of these variables, so they must be filled before the
    // class is registered and its attributes can be used.
    drawto_sym = syms().drawto;
    texture_name_sym = syms().texture_name;
    dim_sym = _vxl_sym_dim;
    srctexflipped_sym = syms().srctexflipped;
    video_texture_class = vxl::register_class({"vxl_gl_video_texture", QOR_METHOD(vxl_gl_video_texture_new),
                                               QOR_METHOD(vxl_gl_video_texture_free), sizeof(vt), QOR_A_CANT, methods,
                                               attrs});
    return 0;
}

VXL_API vxl_gl_video_texture *vxl_gl_video_texture_new(void *producer)
{
    if (!video_texture_class)
        return nullptr;
    auto *x = static_cast<vt *>(vxl_object_alloc(video_texture_class));
    if (!x)
        return nullptr;
    x->frame = vxl_gl_fbo_texture_new(_vxl_sym_nothing, producer);
    if (!x->frame) {
        // The free function also runs for this half-made object, which is why it tests frame
        // before releasing it.
        vxl_object_free(x);
        return nullptr;
    }
    // Not drawn until output is switched on.
    vxl_attr_setlong(x->frame, syms().enable, x->output_texture);
    return x;
}

VXL_API void vxl_gl_video_texture_free(vxl_gl_video_texture *x)
{
    // The frame texture is owned and goes with x; the host is only borrowed and is left alone.
    // Clearing the pointer lets the attribute accessors that test it do nothing afterwards.
    if (x && x->frame)
        vxl_object_free(x->frame);
    if (x)
        x->frame = nullptr;
}

} // extern "C"

// Rendering into a texture: capture through the texture's back-end into it
// and the further textures drawn at once, the double-size companion that
// antialiases a capture, and copies of another texture drawn into this one.
#include "gl/context/gl_headers.hpp"
#include "gl/resources/capture/capture.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context_view.h"
#include "vexil/kernel.h"
#include "vexil/symbols.h"

#include <GL/glu.h>

#include <algorithm>
#include <vector>

namespace vxl::tex {
namespace {

#define CAPTURE_SYMBOLS(S, T) S(fbo) S(rtt) S(vxl_gl_readback) S(type)
VXL_SYMBOLS(csyms, CAPTURE_SYMBOLS);

// The setting is read again at each begin_capture, so a change takes effect with the next capture.
// Any symbol other than fbo and rtt falls through to CTT.
long capture_mode()
{
    if (_vxl_glreadback == csyms().fbo)
        return VXL_GL_READBACK_FBO;
    return _vxl_glreadback == csyms().rtt ? VXL_GL_READBACK_RTT : VXL_GL_READBACK_CTT;
}

// A texture without an ob3d, or without a destination there, gives _vxl_sym_nothing and not null,
// so callers pass the result on unchecked.
qor_symbol *drawto(const texture *x)
{
    return x->ob3d && x->ob3d->drawto ? x->ob3d->drawto : _vxl_sym_nothing;
}

vxl_gl_readback *readback(texture *x)
{
    return static_cast<vxl_gl_readback *>(x->readback);
}

// The texture objects among the atoms, in order, at most room of them; the
// count of those past room comes back in dropped.
std::vector<texture *> texture_atoms(long argc, qor_atom *argv, size_t room, long &dropped)
{
    std::vector<texture *> found;
    dropped = 0;
    for (long i = 0; i < argc; ++i) {
        // Atoms that are not objects, and objects that are not textures, are skipped without
        // counting as dropped.
        texture *t = argv[i].a_type == QOR_A_OBJ ? capture::texture_of(atom_getobj(argv + i)) : nullptr;
        if (!t)
            continue;
        if (found.size() < room)
            found.push_back(t);
        else
            ++dropped;
    }
    return found;
}

// The fsaa texture of x made or brought into x's context, typed like x.
texture *companion(texture *x)
{
    if (!x->fsaa_texture) {
        x->fsaa_texture = vxl_object_new(ps_vxl_gl_texture, drawto(x));
        if (!x->fsaa_texture)
            return nullptr;
        // With adapt on, a copy or an incoming matrix would overwrite the type and size that the
        // companion has to take from x.
        as_texture(x->fsaa_texture)->adapt = 0;
        // The name is needed later: vxl_gl_texture_end_capture hands it to vxl_gl_texture_copy,
        // which finds its source by registered name alone.
        vxl_attr_setsym(x->fsaa_texture, _vxl_sym_name, vxl_symbol_unique());
    } else
        vxl_attr_setsym(x->fsaa_texture, ps_drawto, drawto(x));
    vxl_attr_setsym(x->fsaa_texture, csyms().type, x->type);
    vxl_attr_setfloat_array(x->fsaa_texture, syms().erase_color, 4, x->erase_color);
    return as_texture(x->fsaa_texture);
}

// x's companion conformed to twice x's size.
texture *double_size_companion(texture *x)
{
    texture *c = companion(x);
    if (!c)
        return nullptr;
    // vxl_gl_texture_capture_conform compares with and copies x's own fields, so x holds the
    // doubled size for the length of that call. An x of 512 by 256 gives a companion of 1024 by
    // 512, and x is back at 512 by 256 before the error is looked at.
    x->width *= 2;
    x->height *= 2;
    const vxl_err e = vxl_gl_texture_capture_conform(x, c);
    x->width /= 2;
    x->height /= 2;
    return e ? nullptr : c;
}

// Declared ahead because begin_targets and begin_fsaa_capture call each other. The recursion ends
// at the companion as long as its own fsaa is zero.
vxl_err begin_targets(texture *x, long mode, std::vector<texture *> &targets);

vxl_err begin_fsaa_capture(std::vector<texture *> &targets)
{
    std::vector<texture *> companions;
    for (texture *t : targets) {
        texture *c = double_size_companion(t);
        if (!c)
            return VXL_ERR_GENERIC;
        companions.push_back(c);
    }
    // The first companion takes x's place as the owner of the readback, and the companions of the
    // further targets follow in the same order.
    return begin_targets(companions[0], capture_mode(), companions);
}

// "begin_capture" on the list of targets, x first.
vxl_err begin_targets(texture *x, long mode, std::vector<texture *> &targets)
{
    // The readback is created at the first capture and reused. It has to exist before
    // vxl_gl_texture_setup_capture, which refuses a texture without one.
    if (!x->readback && !(x->readback = vxl_object_new(csyms().vxl_gl_readback)))
        return VXL_ERR_INVALID_PTR;
    if (vxl_gl_readback_needs_rebuild(readback(x), x, mode)) {
        const vxl_err e = vxl_gl_texture_setup_capture(x, mode);
        // A rebuild of x makes the further targets stale too. The flag defeats the early return in
        // vxl_gl_texture_capture_conform even where their fields still equal x's, and it is set
        // before the error check so that it also holds after a failed setup.
        for (size_t i = 1; i < targets.size(); ++i)
            targets[i]->storage_pending = 1;
        if (e)
            return e;
    }
    if (x->fsaa)
        return begin_fsaa_capture(targets);
    for (size_t i = 1; i < targets.size(); ++i)
        if (vxl_err e = vxl_gl_texture_capture_conform(x, targets[i]))
            return e;
    // State 1 means that storage is ready, 3 that a capture is running and 2 that one has ended. A
    // second begin during a running capture therefore starts nothing, while a rebuild above has
    // put the state back to 1 and leads to a new start.
    if (x->capture_state != 3) {
        x->capture_state = 3;
        if (vxl_err e = vxl_gl_readback_start_capture(readback(x), long(targets.size()),
                                                      reinterpret_cast<void **>(targets.data())))
            return e;
    }
    return vxl_gl_object_report_error(x, "vxl.gl.texture: error binding readback mechanism for capture");
}

// Whether drawing the source into the texture needs the source made first.
bool needs_building(const texture *s)
{
    // A pending upload counts only while the texture has no GL name yet. With a name, its target
    // and storage can already be used.
    return s->rebuild_pending || (s->upload_pending && s->name < 0) || s->target < 0 || s->storage_pending;
}

} // namespace
} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

VXL_API vxl_err vxl_gl_texture_capture_init_readback(void *texture)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The readback object stays in x->readback after the destroy call, and both callers hand it to
    // vxl_gl_readback_setup next.
    if (!x->readback && !(x->readback = vxl_object_new(csyms().vxl_gl_readback)))
        return VXL_ERR_INVALID_PTR;
    return vxl_gl_readback_destroy(readback(x));
}

VXL_API vxl_err vxl_gl_texture_capture_create(void *texture)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    destroy_data(x);
    x->capture_state = 1;
    const vxl_err e = create(x);
    // The target is disabled before the error is examined, so a failed creation does not leave it
    // enabled.
    disable_target(x);
    if (e)
        return e;
    // Cleared on success only. After a failure a set flag remains, and the next conform does not
    // take the texture for finished.
    x->rebuild_pending = 0;
    return vxl_gl_object_report_error(x, "vxl.gl.texture: error creating texture for capture");
}

VXL_API vxl_err vxl_gl_texture_setup_capture(void *texture, long mode)
{
    struct texture *x = as_texture(texture);
    if (!x || !x->readback)
        return VXL_ERR_INVALID_PTR;
    if (!support_valid(x)) {
        vxl_gl_object_error(x, "vxl.gl.texture: unable to setup readback mechanism: opengl support uninitialized!");
        return VXL_ERR_GENERIC;
    }
    // This comes before the target is chosen because vxl_gl_texture_choose_target2d and the size
    // below both read rectangle. The change stays in x.
    if ((mode == VXL_GL_READBACK_CTT && !x->support->texture_rect) ||
        (mode == VXL_GL_READBACK_RTT && !x->support->pbuffer_rtt_rect))
        x->rectangle = 0;
    x->target = vxl_gl_texture_choose_target2d(x);
    if (x->rectangle) {
        // A rectangle keeps its dimensions but has at least one pixel a side: dim 640 by 0 gives
        // 640 by 1. Otherwise the larger of the two powers serves for both sides, so the storage
        // is square.
        x->width = std::max<int64_t>(x->dim[0], 1);
        x->height = std::max<int64_t>(x->dim[1], 1);
    } else
        x->width = x->height = std::max(vxl::capture::power_of_two(x->dim[0]), vxl::capture::power_of_two(x->dim[1]));
    if (x->capture_depthbits)
        x->capture_depthbits = x->support->depth_bits;
    x->format = vxl_gl_texture_get_format(x, x->type);
    // The format must be settled first, since the internal format is looked up by it.
    x->internal = vxl_gl_texture_internal_for_format(x, x->format, x->type);
    x->datatype = vxl_gl_texture_get_datatype(x, x->type);
    x->capture_state = 1;
    vxl_err e = vxl_gl_texture_capture_init_readback(x);
    if (!e)
        e = vxl_gl_readback_setup(readback(x), mode, x);
    if (!e)
        e = vxl_gl_texture_capture_create(x);
    return e ? e : vxl_gl_object_report_error(x, "vxl.gl.texture: error setting up readback mechanism for capture");
}

VXL_API vxl_err vxl_gl_texture_capture_conform(void *texture, void *other)
{
    struct texture *a = as_texture(texture), *b = vxl::capture::texture_of(other);
    if (!a || !b)
        return VXL_ERR_INVALID_PTR;
    // Each capture runs this for every further target, so a texture that already matches must
    // return before any storage is made again. Size, target and formats can match while the
    // contents are stale, hence the two pending flags.
    if (b->target == a->target && b->width == a->width && b->height == a->height && b->format == a->format &&
        b->internal == a->internal && b->datatype == a->datatype && !b->rebuild_pending && !b->storage_pending)
        return VXL_ERR_NONE;
    b->target = a->target;
    b->width = a->width;
    b->height = a->height;
    b->format = a->format;
    b->internal = a->internal;
    b->datatype = a->datatype;
    vxl_err e = vxl_gl_texture_capture_create(b);
    if (!e)
        e = vxl_gl_texture_capture_init_readback(b);
    // The conformed texture is set up for FBO whatever mode the first texture captures with.
    if (!e)
        e = vxl_gl_readback_setup(readback(b), VXL_GL_READBACK_FBO, b);
    return e ? e : vxl_gl_object_report_error(a, "vxl.gl.texture: error conforming textures");
}

VXL_API vxl_err vxl_gl_texture_begin_capture(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_GENERIC;
    const long mode = capture_mode();
    std::vector<struct texture *> targets{x};
    // Only the FBO mode draws into several textures at once. In the other modes the atoms are
    // ignored.
    if (mode == VXL_GL_READBACK_FBO) {
        const long room = vxl_gl_readback_max_targets();
        long dropped = 0;
        // One place belongs to x itself. With room for 4 and five textures among the atoms, three
        // are taken and dropped becomes 2.
        std::vector<struct texture *> extra = texture_atoms(argc, argv, size_t(room - 1), dropped);
        targets.insert(targets.end(), extra.begin(), extra.end());
        if (dropped)
            vxl_object_post(x, "vxl.gl.texture: %ld capture targets past the context's %ld dropped", dropped, room);
    }
    return begin_targets(x, mode, targets);
}

VXL_API vxl_err vxl_gl_texture_end_capture(void *texture, qor_symbol *, long, qor_atom *)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_GENERIC;
    if (x->fsaa) {
        if (!x->fsaa_texture)
            return VXL_ERR_NONE;
        // The companion's capture has to end first, because its contents are then drawn into x.
        const vxl_err e = vxl_gl_texture_end_capture(x->fsaa_texture, ps_end_capture, 0, nullptr);
        if (e)
            return e;
        const int64_t adapt = x->adapt;
        // With fsaa still set, the begin_capture inside the copy would go to the companion again.
        // With adapt set, the copy would replace x's target, type and dimensions by the
        // companion's. Both are put back whether or not the copy succeeds.
        x->adapt = x->fsaa = 0;
        qor_atom source;
        atom_setsym(&source, vxl_attr_getsym(x->fsaa_texture, _vxl_sym_name));
        const vxl_err copied = vxl_gl_texture_copy(x, ps_vxl_gl_texture, 1, &source);
        x->fsaa = 1;
        x->adapt = adapt;
        return copied;
    }
    if (x->readback && x->capture_state == 3) {
        if (vxl_err e = vxl_gl_readback_end_capture(readback(x))) {
            vxl_gl_readback_destroy(readback(x));
            return e;
        }
        x->capture_state = 2;
    }
    return vxl_gl_object_report_error(x, "vxl.gl.texture: error disabling readback mechanism for capture");
}

VXL_API vxl_err vxl_gl_texture_copy(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv || argv[0].a_type != QOR_A_SYM)
        return VXL_ERR_NONE;
    void *found = vxl_object_findregistered(atom_getsym(argv));
    if (!found) {
        vxl_object_post(x, "vxl.gl.texture: couldn't get source texture object for copy!");
        return VXL_ERR_GENERIC;
    }
    struct texture *s = vxl::capture::texture_of(found);
    // Drawing a texture into itself, or from a context that shares no objects with x's, is skipped
    // without an error. The GL name of s means nothing outside its sharing contexts.
    if (s == x || !s || !vxl_gl_context_view_are_shared(drawto(x), drawto(s)))
        return VXL_ERR_NONE;
    if (!vxl_gl_get_context() || !support_valid(x))
        return VXL_ERR_GENERIC;
    if (x->adapt) {
        if (needs_building(s)) {
            // Binding makes a source that is not ready yet, so that the target and dimensions read
            // below are its final ones.
            vxl_gl_texture_bind(s, nullptr, 0, nullptr);
            vxl_gl_texture_unbind(s, nullptr, 0, nullptr);
        }
        x->rectangle = s->rectangle;
        x->target = s->target;
        x->type = s->type;
        std::copy(s->dim, s->dim + 3, x->dim);
        x->width = s->dim[0];
        x->height = s->dim[1];
        x->depth = s->dim[2];
        vxl_attr_user_touch(x, _vxl_sym_dim);
    }
    if (vxl_err e = vxl_gl_texture_begin_capture(x, ps_begin_capture, 0, nullptr))
        return e;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With this projection the unit quad drawn below covers the whole viewport, whatever the size
    // of x.
    gluOrtho2D(0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Lighting and blending would change the copied colours, and culling could drop the quad.
    // White leaves the texels unchanged where the texture environment multiplies them by the
    // current colour.
    for (GLenum cap : {GL_LIGHTING, GL_BLEND, GL_CULL_FACE})
        glDisable(cap);
    glColor4f(1, 1, 1, 1);
    vxl_err e = vxl_gl_texture_bind(s, nullptr, 0, nullptr);
    vxl_gl_texture_draw_quad(0, 0, 1, 1);
    // Unbinding and ending the capture happen even after a failed bind, so the capture is not left
    // open. The earliest of the three errors is the one returned.
    if (vxl_err u = vxl_gl_texture_unbind(s, nullptr, 0, nullptr); !e)
        e = u;
    const vxl_err ended = vxl_gl_texture_end_capture(x, ps_end_capture, 0, nullptr);
    return e ? e : ended;
}

} // extern "C"

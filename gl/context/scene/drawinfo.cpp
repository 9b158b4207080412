// Draw information and its helpers: texture coordinates on every unit in
// use, binding the textures an object names, and render-to-texture capture.
// Textures are found by registered name and driven by message; one is used
// only when it is capturing or draws in a context shared with the object's.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/context/object/ob3d.hpp"
#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_context_view.h"
#include "vexil/gl_drawinfo.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <vector>

namespace {

using namespace vxl::gl;

// The extra render targets a texture takes besides itself.
constexpr long max_extra_targets = 15;

// Whether two contexts share their objects, as their context views say.
bool contexts_shared(qor_symbol *a, qor_symbol *b)
{
    // Equal names need no query, and a missing name shares with nothing, so two objects without a
    // context do not match each other.
    return a && b && (a == b || vxl_gl_context_view_are_shared(a, b));
}

bool names_nothing(qor_symbol *name)
{
    return !name || name == _vxl_sym_nothing || name == ps_none;
}

// The texture registered under name, or null; cube maps only when allowed.
void *texture_named(qor_symbol *name, bool cubemap_too)
{
    if (names_nothing(name))
        return nullptr;
    void *t = vxl_object_findregistered(name);
    if (!t)
        return nullptr;
    qor_symbol *cls = vxl_object_classname(t);
    // The class is compared because a registered name may belong to any kind of object, which must
    // not be sent texture messages.
    return cls == ps_vxl_gl_texture || (cubemap_too && cls == ps_vxl_gl_cubemap) ? t : nullptr;
}

// Capturing, or drawing in a context shared with the object's.
bool usable(void *texture, t_ob3d *x)
{
    // A capturing texture passes whatever its context. Otherwise both records are needed, since a
    // missing one gives a null name and the context test then fails.
    const bool capturing = vxl_attr_getlong(texture, ps_capturing) != 0;
    t_ob3d *own = vxl_ob3d_get(texture);
    return capturing || contexts_shared(own ? own->drawto : nullptr, x ? x->drawto : nullptr);
}

void send_unit(void *texture, qor_symbol *msg, long unit)
{
    qor_atom a;
    atom_setlong(&a, unit);
    vxl_object_method(texture, msg, vxl::as_arg(1), &a);
}

void send_plain(void *texture, qor_symbol *msg)
{
    vxl_object_method(texture, msg, nullptr, nullptr);
}

bool has_multitexture(vxl_gl_drawinfo *info)
{
    // Each link is tested because drawing helpers may be called with a drawinfo whose setup
    // failed.
    return info && info->context && info->context->support && info->context->support->multitexture;
}

long clamp_capture_count(t_ob3d *x, long count)
{
    // The inner clamp keeps the stored count within the capture array, so indices below the result
    // can be read. Asking for 4 with 2 stored gives 2. A negative request passes through, so
    // callers reject it first.
    return std::min<long>(count, std::clamp<long>(long(x->capture_count), 0, VXL_OB3D_MAX_TEXTURES));
}

// Units 0 to n-1 of GL_TEXTURE0 onwards.
template <typename Fn> void each_unit(long n, Fn fn)
{
    for (long i = 0; i < n; ++i)
        fn(GLenum(GL_TEXTURE0 + i));
}

} // namespace

extern "C" {

// Fills in the context first and the record second. A failure at the context leaves the record
// field as it was, so callers must go by the returned error and not by the fields.
VXL_API vxl_err vxl_gl_drawinfo_setup(void *object, vxl_gl_drawinfo *info)
{
    if (!info) {
        vxl_gl_object_error(object, "vxl_gl_drawinfo_setup: invalid drawinfo pointer");
        return VXL_ERR_INVALID_PTR;
    }
    info->context = vxl_gl_get_context();
    if (!info->context) {
        vxl_gl_object_error(object, "vxl_gl_drawinfo_setup: no context");
        return VXL_ERR_GENERIC;
    }
    info->ob3d = object ? vxl_ob3d_get(object) : nullptr;
    if (!info->ob3d) {
        vxl_gl_object_error(object, "vxl_gl_drawinfo_setup: no ob3d");
        return VXL_ERR_GENERIC;
    }
    return VXL_ERR_NONE;
}

VXL_API long vxl_gl_drawinfo_active_textures(vxl_gl_drawinfo *info)
{
    if (!info || !info->ob3d)
        return 0;
    // A context without support information counts as having no units, so the result is 0. With 3
    // textures named and 2 units available the result is 2.
    const long units = info->context && info->context->support ? long(info->context->support->texture_units) : 0;
    return std::clamp<long>(std::min<long>(long(info->ob3d->texture_count), units), 0, VXL_OB3D_MAX_TEXTURES);
}

VXL_API void vxl_gl_texcoord1f(vxl_gl_drawinfo *info, float s)
{
    glTexCoord1f(s);
    each_unit(vxl_gl_drawinfo_active_textures(info), [&](GLenum u) { call<slot_MultiTexCoord1fARB>(u, s); });
}

VXL_API void vxl_gl_texcoord2f(vxl_gl_drawinfo *info, float s, float t)
{
    // Without multitexture the plain call is the only one that may be made; with it, unit 0 is
    // covered by the loop and the plain call is left out.
    if (!has_multitexture(info)) {
        glTexCoord2f(s, t);
        return;
    }
    // Unit 0 gets the coordinates even when the object names no texture.
    each_unit(std::max<long>(vxl_gl_drawinfo_active_textures(info), 1),
              [&](GLenum u) { call<slot_MultiTexCoord2fARB>(u, s, t); });
}

VXL_API void vxl_gl_texcoord3f(vxl_gl_drawinfo *info, float s, float t, float r)
{
    // The plain call sets unit 0, which covers contexts without multitexture and objects naming no
    // texture. With two textures the loop then sets units 0 and 1 to the same values.
    glTexCoord3f(s, t, r);
    if (has_multitexture(info))
        each_unit(vxl_gl_drawinfo_active_textures(info), [&](GLenum u) { call<slot_MultiTexCoord3fARB>(u, s, t, r); });
}

VXL_API void vxl_gl_texcoord1fv(vxl_gl_drawinfo *info, const float *v)
{
    // The same array is read again for each unit, so it must stay valid and unchanged until the
    // loop ends.
    glTexCoord1fv(v);
    if (has_multitexture(info))
        each_unit(vxl_gl_drawinfo_active_textures(info), [&](GLenum u) { call<slot_MultiTexCoord1fvARB>(u, v); });
}

VXL_API void vxl_gl_texcoord2fv(vxl_gl_drawinfo *info, const float *v)
{
    glTexCoord2fv(v);
    if (has_multitexture(info))
        each_unit(vxl_gl_drawinfo_active_textures(info), [&](GLenum u) { call<slot_MultiTexCoord2fvARB>(u, v); });
}

VXL_API void vxl_gl_texcoord3fv(vxl_gl_drawinfo *info, const float *v)
{
    glTexCoord3fv(v);
    if (has_multitexture(info))
        each_unit(vxl_gl_drawinfo_active_textures(info), [&](GLenum u) { call<slot_MultiTexCoord3fvARB>(u, v); });
}

VXL_API long vxl_gl_dobindtexture(t_ob3d *x, qor_symbol *name, long unit)
{
    if (void *t = texture_named(name, true)) {
        // The attribute below is written whether or not the texture is usable; only the bind
        // message depends on this result.
        const bool is_usable = usable(t, x);
        // The texture learns before any test whether a shader will sample it.
        const bool plain = x && !(x->finder_cell && (x->finder_cell->flags & VXL_OB3D_SLAB)) &&
                           x->shader == _vxl_sym_nothing;
        // Plain needs a record without the slab flag whose shader is the empty symbol. A missing
        // record therefore counts as shader-bound and stores 1.
        vxl_attr_setlong(t, ps_shader_bound, plain ? 0 : 1);
        if (is_usable)
            send_unit(t, ps_bind, unit);
    }
    // The GL error check runs even when no texture was found, so an unknown name is not in itself
    // a failure.
    return long(vxl_gl_report_error("vxl_gl_bind_texture"));
}

VXL_API void vxl_gl_dounbindtexture(t_ob3d *x, qor_symbol *name, long unit)
{
    // Goes by the same test as binding and leaves the shader-bound attribute as it is.
    if (void *t = texture_named(name, true); t && usable(t, x))
        send_unit(t, ps_unbind, unit);
}

VXL_API long vxl_gl_bindtexture(vxl_gl_drawinfo *info, qor_symbol *name, long unit)
{
    t_ob3d *x = info ? info->ob3d : nullptr;
    // A given name goes to the given unit. Without one, the object's textures are bound in order,
    // texture i on unit i, and the unit argument is ignored.
    if (name || !x)
        return vxl_gl_dobindtexture(x, name, unit);
    long err = 0;
    // The clamp keeps the index inside the record's texture array; the context's unit count is not
    // considered here.
    const long n = std::clamp<long>(long(x->texture_count), 0, VXL_OB3D_MAX_TEXTURES);
    for (long i = 0; i < n; ++i)
        err = vxl_gl_dobindtexture(x, x->texture[i], i);
    return err;
}

VXL_API void vxl_gl_unbindtexture(vxl_gl_drawinfo *info, qor_symbol *name, long unit)
{
    t_ob3d *x = info ? info->ob3d : nullptr;
    // Mirrors the bind: the same choice between one name and the whole list, with the same unit
    // numbering, so each texture is released from the unit it was given.
    if (name || !x) {
        vxl_gl_dounbindtexture(x, name, unit);
        return;
    }
    const long n = std::clamp<long>(long(x->texture_count), 0, VXL_OB3D_MAX_TEXTURES);
    for (long i = 0; i < n; ++i)
        vxl_gl_dounbindtexture(x, x->texture[i], i);
}

VXL_API long vxl_gl_dobegincapture(t_ob3d *, qor_symbol *name)
{
    // Only the class is checked, not the context, and cube maps are refused.
    if (void *t = texture_named(name, false))
        send_plain(t, ps_begin_capture);
    return long(vxl_gl_report_error("vxl_gl_begin_capture"));
}

VXL_API long vxl_gl_doendcapture(t_ob3d *, qor_symbol *name)
{
    if (void *t = texture_named(name, false))
        send_plain(t, ps_end_capture);
    return long(vxl_gl_report_error("vxl_gl_end_capture"));
}

VXL_API long vxl_gl_begincapture(vxl_gl_drawinfo *info, qor_symbol *name, long count)
{
    t_ob3d *x = info ? info->ob3d : nullptr;
    // A given name captures into that one texture; the count and the record's own list then play
    // no part.
    if (name)
        return vxl_gl_dobegincapture(x, name);
    if (!x || count <= 0)
        return 0;
    // The count can drop to 0 here when the object names no capture texture, hence the second test
    // further down.
    count = clamp_capture_count(x, count);
    if (count == 1)
        return vxl_gl_dobegincapture(x, x->capture[0]);
    if (count <= 0)
        return 0;
    // What cannot be allocated answers GL's out of memory: the capture's other
    // failures are GL's errors too.
    return vxl::guarded(long(GL_OUT_OF_MEMORY), [&] {
        // The first name's texture captures; the valid others are its extra targets.
        void *target = nullptr;
        // The atoms only have to last until the message is sent; they hold plain object pointers.
        std::vector<qor_atom> extras;
        for (long i = 0; i < count; ++i) {
            void *t = texture_named(x->capture[i], false);
            if (!t) {
                vxl_gl_object_error(nullptr, "vxl_gl_begincapture: invalid texture");
                // Invalid names are skipped and the later ones move up: a valid first, a bad
                // second and a valid third name give one extra target. When the first is invalid
                // the loop still reports the others, but no capture starts.
                continue;
            }
            if (i == 0) {
                // Position decides, not validity: a later texture does not take the place of an
                // invalid first one.
                target = t;
            } else if (long(extras.size()) < max_extra_targets) {
                qor_atom a;
                atom_setobj(&a, t);
                extras.push_back(a);
            }
        }
        // One message starts the whole capture, its argument count being the number of extra
        // targets, which may be 0 with a null list.
        if (target)
            vxl_object_method(target, ps_begin_capture, vxl::as_arg(intptr_t(extras.size())),
                              extras.empty() ? nullptr : extras.data());
        return long(vxl_gl_report_error("vxl_gl_begin_capture"));
    });
}

VXL_API long vxl_gl_endcapture(vxl_gl_drawinfo *info, qor_symbol *name, long count)
{
    t_ob3d *x = info ? info->ob3d : nullptr;
    if (name)
        return vxl_gl_doendcapture(x, name);
    if (!x || count <= 0)
        return 0;
    long err = 0;
    // Clamped as at the start of the capture, so the same count covers the same names while the
    // record is unchanged.
    count = clamp_capture_count(x, count);
    for (long i = 0; i < count; ++i)
        err = vxl_gl_doendcapture(x, x->capture[i]);
    return err;
}

} // extern "C"

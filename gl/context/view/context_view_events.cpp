// Context views: mouse, wheel and key events turned into notifications, the
// pick ray under a frame point and the description of a view.
#include "gl/context/view/context_view.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"
#include "vexil/vecmath.h"

#include <cmath>

namespace {

// The position in this table fixes the atom: bit i of the modifiers goes to atom 3 + i.
constexpr long modifier_bits[5] = {1, 2, 4, 8, 16};

qor_symbol *sym(const char *s)
{
    return gensym(s);
}

// x, y, button, then each modifier bit as 0 or 1.
void fill_pointer(qor_atom *atoms, long px, long py, long button, long modifiers)
{
    // Fills atoms 0 to 7, so the array needs at least eight. Modifiers of 5, for example, give 1,
    // 0, 1, 0, 0 in atoms 3 to 7.
    atom_setlong(&atoms[0], px);
    atom_setlong(&atoms[1], py);
    atom_setlong(&atoms[2], button);
    for (int i = 0; i < 5; ++i)
        atom_setlong(&atoms[3 + i], (modifiers & modifier_bits[i]) ? 1 : 0);
}

// Hands out a pointer into the view itself, not a copy. It is valid while the view lives, and the
// next event overwrites what it shows.
void *m_get_info(void *x, void **out, size_t offset)
{
    if (!x || !out)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    *out = static_cast<char *>(x) + offset;
    return nullptr;
}

void *m_get_key_info(vxl_gl_context_view *x, void **out)
{
    return m_get_info(x, out, offsetof(vxl_gl_context_view, key));
}

void *m_get_mouse_info(vxl_gl_context_view *x, void **out)
{
    return m_get_info(x, out, offsetof(vxl_gl_context_view, mouse));
}

void *m_get_mousewheel_info(vxl_gl_context_view *x, void **out)
{
    return m_get_info(x, out, offsetof(vxl_gl_context_view, wheel));
}

// Found by the view's name at each call, so a renamed view leads to the graph of its new name.
vxl_gl_scenegraph *graph_of(vxl_gl_context_view *x)
{
    return vxl::sg::graph_named(x->name);
}

// The far distance: the owner's far clip as an integer, 100 when it reads 0.
float far_distance(vxl_gl_context_view *x)
{
    vxl_gl_scenegraph *g = graph_of(x);
    // The cast cuts the fraction: 12.7 becomes 12, while 0.5 becomes 0 and so falls back to 100. A
    // missing graph or owner takes the same fallback.
    long far_clip = g && g->owner ? long(vxl_attr_getfloat(g->owner, sym("far_clip"))) : 0;
    return far_clip ? float(far_clip) : 100.0f;
}

const vxl::method_row event_methods[] = {
    {"handle_key", QOR_METHOD(vxl_gl_context_view_handle_key)},
    {"get_key_info", QOR_METHOD(m_get_key_info)},
    {"handle_mouse", QOR_METHOD(vxl_gl_context_view_handle_mouse)},
    {"handle_mousewheel", QOR_METHOD(vxl_gl_context_view_handle_mousewheel)},
    {"get_mouse_info", QOR_METHOD(m_get_mouse_info)},
    {"get_mousewheel_info", QOR_METHOD(m_get_mousewheel_info)},
};

} // namespace

namespace vxl::cv {

// Called by init between its two method tables, before the class is registered.
void add_event_methods(qor_class *c)
{
    vxl::add_methods(c, event_methods);
}

} // namespace vxl::cv

extern "C" {

// Stores the key in the view and then notifies. The notice carries no data, so clients fetch the
// atoms through get_key_info, and the record must be complete before it is sent.
VXL_API vxl_err vxl_gl_context_view_handle_key(vxl_gl_context_view *x, void *, long down, long code, long character,
                                               long modifiers)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    qor_atom *a = x->key.atoms;
    atom_setlong(&a[0], code);
    atom_setlong(&a[1], character);
    atom_setlong(&a[2], down ? 1 : 0);
    // Keeps the masked bit itself as the value: modifiers of 5 give 1, 0, 4, 0, 0 in atoms 3 to 7.
    for (int i = 0; i < 5; ++i)
        atom_setlong(&a[3 + i], modifiers & modifier_bits[i]);
    x->key.count = 8;
    x->key.event = sym(down ? "keydown" : "keyup");
    vxl_object_notify(x, x->key.event, nullptr);
    return VXL_ERR_NONE;
}

// Fills the mouse record first and notifies last, as with keys.
VXL_API vxl_err vxl_gl_context_view_handle_mouse(vxl_gl_context_view *x, qor_symbol *event, long button, long px,
                                                 long py, long modifiers)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Without an event name the record stays as it was and nobody is notified, yet the call
    // succeeds.
    if (!event)
        return VXL_ERR_NONE;
    fill_pointer(x->mouse.atoms, px, py, button, modifiers);
    x->mouse.count = 8;
    x->mouse.event = event;
    // The message is the same for different events. Which one took place is read from mouse.event.
    vxl_object_notify(x, sym("mouseout"), nullptr);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_context_view_handle_mousewheel(vxl_gl_context_view *x, qor_symbol *event, long button,
                                                      long px, long py, long modifiers, const double *deltas)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (!event)
        return VXL_ERR_NONE;
    fill_pointer(x->wheel.atoms, px, py, button, modifiers);
    // Atoms 8 and 9 are floats, unlike the eight integers before them, and read 0 when the caller
    // has no deltas.
    atom_setfloat(&x->wheel.atoms[8], deltas ? deltas[0] : 0.0);
    atom_setfloat(&x->wheel.atoms[9], deltas ? deltas[1] : 0.0);
    x->wheel.count = 10;
    x->wheel.event = event;
    // A wheel event sends the same message as the mouse, so a client that looks at mouse.event
    // finds the wheel's event name there. The mouse atoms keep their earlier values.
    x->mouse.event = event;
    vxl_object_notify(x, sym("mouseout"), nullptr);
    return VXL_ERR_NONE;
}

// Writes six floats, the ray's start and then its end. A camera from the scene graph computes them
// if there is one; otherwise the matrices of the current context do.
VXL_API vxl_err vxl_gl_context_view_calcpickray(vxl_gl_context_view *x, long px, long py, float *out)
{
    if (!x || !out)
        return VXL_ERR_GENERIC;
    if (vxl_gl_scenegraph *g = graph_of(x)) {
        if (void *camera = vxl_object_method(g, sym("get_camera_with_coord"), vxl::as_arg(px), vxl::as_arg(py)))
            return vxl_err(
                intptr_t(vxl_object_method(camera, sym("calcpickray"), vxl::as_arg(px), vxl::as_arg(py), out)));
    }
    // The viewport and the matrices below are read from the current context, so failing to make
    // this one current ends the call.
    if (vxl_gl_context_view_make_current(x) != 0)
        return VXL_ERR_GENERIC;
    GLint viewport[4] = {0, 0, 0, 0};
    vxl_mat4 modelview, projection, product, inverse;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview.vals);
    glGetFloatv(GL_PROJECTION_MATRIX, projection.vals);
    // A viewport without area has no point to unproject.
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return VXL_ERR_GENERIC;
    // The point runs down from the frame's top, GL's viewport up from its bottom.
    const float nx = 2.0f * float(px - viewport[0]) / float(viewport[2]) - 1.0f;
    // Flips the vertical axis and maps it to -1 to 1. With a frame and viewport height of 240 and
    // a viewport bottom of 0, py 60 gives 2 * 180 / 240 - 1 = 0.5.
    const float ny = 2.0f * float(x->frame[3] - py - viewport[1]) / float(viewport[3]) - 1.0f;
    // The product takes a world point through modelview and then projection, so its inverse leads
    // from normalized coordinates back to the world.
    vxl_mat4_mult(&product, &projection, &modelview);
    vxl_mat4_get_inverse(&inverse, &product);
    // Two points under the same pixel: n on the near plane at depth -1, m further in at depth 0.
    // The ray starts at the first and runs through the second.
    const vxl_vec3 n{nx, ny, -1.0f}, m{nx, ny, 0.0f};
    vxl_vec3 p0, p1;
    vxl_mat4_mult_vec3_pos(&p0, &inverse, &n);
    vxl_mat4_mult_vec3_pos(&p1, &inverse, &m);
    vxl_vec3 d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A matrix without a usable inverse can give a zero, infinite or NaN result. The negated
    // comparison catches NaN as well.
    if (!(length > 0.0f) || !std::isfinite(length) || !std::isfinite(p0.x + p0.y + p0.z))
        return VXL_ERR_GENERIC;
    const float far = far_distance(x);
    // Normalizes the direction, then stretches it to the far distance: 0, 0, -2 with a far
    // distance of 100 becomes 0, 0, -100.
    d = {d.x / length * far, d.y / length * far, d.z / length * far};
    const float ray[6] = {p0.x, p0.y, p0.z, p0.x + d.x, p0.y + d.y, p0.z + d.z};
    // Reached on success only, so on this path a failure leaves out untouched.
    std::copy(ray, ray + 6, out);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_context_view_describe(vxl_gl_context_view *x, qor_dictionary *d)
{
    if (!x || !d)
        return VXL_ERR_INVALID_PTR;
    // Kept for kinds without a case below, such as the root's or that of a detached view.
    const char *kind = "< NONE >";
    switch (x->target_kind) {
    case VXL_GL_TARGET_WINDOW: kind = "vxl.window"; break;
    case VXL_GL_TARGET_MATRIX: kind = "vxl.matrix"; break;
    case VXL_GL_TARGET_PWINDOW: kind = "vxl.pwindow"; break;
    default: break;
    }
    dictionary_appendsym(d, sym("targettype"), sym(kind));
    const std::pair<const char *, int64_t> longs[] = {{"sync", x->sync},
                                                      {"stereo", x->stereo},
                                                      {"depthbuffer", x->depthbuffer},
                                                      {"doublebuffer", x->doublebuffer},
                                                      {"fsaa", x->fsaa}};
    for (const auto &l : longs)
        dictionary_appendlong(d, sym(l.first), l.second);
    dictionary_appendsym(d, sym("name"), x->name ? x->name : _vxl_sym_nothing);
    dictionary_appendlong(d, sym("idlemouse"), x->idlemouse);
    qor_atom rect[4];
    for (int i = 0; i < 4; ++i)
        atom_setlong(&rect[i], x->frame[i]);
    dictionary_appendatoms(d, sym("rect"), 4, rect);
    // The view's own settings are in d by now; a view without a context simply has no context
    // entry.
    if (!x->context)
        return VXL_ERR_NONE;
    qor_dictionary *c = dictionary_new();
    if (!c)
        return VXL_ERR_OUT_OF_MEM;
    qor_dictionary *pf = dictionary_new();
    // The pixel format is optional: if its dictionary can't be made, the rest of the context is
    // still described.
    if (pf) {
        vxl_gl_context_describe_pixelformat(x->context, pf);
        dictionary_appenddictionary(c, sym("pixelformat"), pf);
    }
    // The GL queries may give null, which becomes the empty symbol instead of reaching gensym.
    auto text = [](const char *t) { return t ? sym(t) : _vxl_sym_nothing; };
    // The strings below belong to the current context, so this view's is made current for the
    // queries and the caller's is put back afterwards.
    vxl_gl_context *previous = g_vxl_gl_context;
    vxl_gl_set_context(x->context);
    dictionary_appendsym(c, sym("extensions"), text(x->context->extensions));
    dictionary_appendsym(c, sym("vendor"), text(vxl_gl_get_vendor()));
    dictionary_appendsym(c, sym("renderer"), text(vxl_gl_get_renderer()));
    dictionary_appendsym(c, sym("version"), text(vxl_gl_get_version()));
    dictionary_appendsym(c, sym("glsl_version"), text(vxl_gl_get_glsl_version()));
    vxl_gl_set_context(previous);
    dictionary_appenddictionary(d, sym("context"), c);
    return VXL_ERR_NONE;
}

} // extern "C"

// The camera: a 3D object that is never drawn but gives its context a
// projection, a view from its animation node, a viewport, an optional erase
// of that viewport and, through its render-target interface, capture targets.
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/anim_node.h"
#include "vexil/attr.h"
#include "vexil/camera.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_context_view.h"
#include "vexil/gl_state.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"
#include "vexil/vecmath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Set once by vxl_gl_camera_init and not changed after that; camera_new allocates from it, and a
// non-null value makes a second init return at once.
qor_class *camera_class = nullptr;

#define CAMERA_SYMBOLS(S, T)                                                                           \
    S(enable) S(locklook) S(tripod) S(worldquat) S(erase_color) S(scalefactor) S(is_valid) S(standard) \
    S(frustum) S(normalized) S(absolute) S(modelview) S(projection) S(fsaa) S(automatic) S(atomarray)  \
    S(nobox) S(vxl_gl_mrt_interface) S(ortho) S(lens_angle) S(near_clip)
VXL_SYMBOLS(syms, CAMERA_SYMBOLS);

vxl_gl_camera *as_cam(void *o)
{
    return static_cast<vxl_gl_camera *>(o);
}

// The result can be null, because camera_new keeps the camera even when the interface object could
// not be made; callers test it before reading its fields.
vxl_gl_mrt_interface *mrt_of(vxl_gl_camera *x)
{
    return static_cast<vxl_gl_mrt_interface *>(x->mrt);
}

// Values from outside become pixel counts without overflow; NaN gives 0.
long to_long(double v)
{
    // NaN is the one value unequal to itself. It would pass through the clamp, as its comparisons
    // are all false, and the cast of a NaN to long is undefined.
    if (!(v == v))
        return 0;
    // The bounds are those of a 32-bit integer, so the result also fits where long has 32 bits and
    // in the GLint casts of m_do_erase. The cast drops the fraction toward zero: 2.9 gives 2 and
    // -0.5 gives 0.
    return long(std::clamp(v, -2147483648.0, 2147483647.0));
}

bool finite(const float *v, int n)
{
    return std::all_of(v, v + n, [](float f) { return std::isfinite(f); });
}

// Finds the scene graph through the symbol of the context the object was made in, not through
// drawto. The result is null when there is no 3D object part or no slot for that symbol.
vxl_gl_scenegraph *graph_of(vxl_gl_camera *x)
{
    void **slot = x->ob3d ? vxl::sg::graph_slot(x->ob3d->context_symbol) : nullptr;
    return slot ? static_cast<vxl_gl_scenegraph *>(*slot) : nullptr;
}

// Only raises flags; an argument of false leaves a flag as it is. calc_projection and calc_view
// lower them once they have done their work.
void set_dirty(vxl_gl_camera *x, bool proj, bool view)
{
    if (proj)
        x->proj_dirty = 1;
    if (view)
        x->view_dirty = 1;
}

// ---- destination size, viewport, projection, view ----

struct size2 {
    double w, h;
};

// The size the viewport and aspect are measured against. A side of 0 (no
// size known yet) counts as 1, so that nothing divides by it.
size2 dest_size(vxl_gl_camera *x, bool for_viewport)
{
    // The size comes from the capture interface's dim while it captures, otherwise from the 3D
    // object's destination. With for_viewport the capture size is divided by the scale factor and,
    // under fsaa, either size is doubled: a capture of 800 x 600 at scale factor 2 gives 400 x
    // 300, and 800 x 600 again with fsaa on.
    long d[2] = {0, 0};
    vxl_gl_mrt_interface *m = mrt_of(x);
    if (m && m->capture != 0) {
        vxl_attr_getlong_array(m, _vxl_sym_dim, 2, d);
        if (for_viewport && x->scalefactor > 1)
            for (long &v : d)
                v = to_long(double(v) / x->scalefactor);
    } else if (x->ob3d) {
        d[0] = long(x->ob3d->dest_dim[0]);
        d[1] = long(x->ob3d->dest_dim[1]);
    }
    size2 out{double(d[0]), double(d[1])};
    // Relies on x->fsaa, which calc_viewport refreshes before it asks for the size.
    if (for_viewport && x->fsaa)
        out = {out.w * 2, out.h * 2};
    if (out.w <= 0)
        out.w = 1;
    if (out.h <= 0)
        out.h = 1;
    return out;
}

// Positions are cut down to whole pixels, while sizes are rounded and kept at 1 or more. On a
// width of 641, the viewport 0.5, 0.5 starts at 320 (from 320.5) and is 321 wide (320.5 + 0.5), so
// it ends exactly at 641.
void normalized_to_pixels(const float *vp, size2 d, long *pix)
{
    pix[0] = to_long(double(vp[0]) * d.w);
    pix[1] = to_long(double(vp[1]) * d.h);
    pix[2] = std::max(to_long(double(vp[2]) * d.w + 0.5), 1L);
    pix[3] = std::max(to_long(double(vp[3]) * d.h + 0.5), 1L);
}

// Turns the viewport attribute into viewport_pix, in the units of the current mode. window_top,
// pick_ray and the erase all read viewport_pix, so this has to run before them whenever the
// destination or the attribute may have changed.
void calc_viewport(vxl_gl_camera *x)
{
    // Reset at each call, so that the doubling ends as soon as the owner stops capturing. It has
    // to be settled before dest_size is called below.
    x->fsaa = 0;
    if (vxl_gl_scenegraph *g = graph_of(x); g && g->owner && g->owner_kind == 2 &&
                                            vxl_attr_getlong(g->owner, ps_capture) != 0)
        x->fsaa = vxl_attr_getlong(g->owner, syms().fsaa);
    const size2 d = dest_size(x, true);
    long pix[4];
    if (x->vp_mode == syms().absolute) {
        // The mode has just gone from normalized to absolute, so the attribute still holds
        // fractions. They are turned into pixels and written back, so the viewport stays in place:
        // a width of 0.5 on 640 becomes 320.
        if (x->vp_mode_changed) {
            normalized_to_pixels(x->viewport, d, pix);
            for (int i = 0; i < 4; ++i)
                x->viewport[i] = float(pix[i]);
        }
        pix[0] = to_long(x->viewport[0]);
        pix[1] = to_long(x->viewport[1]);
        // Written as a >= test so that NaN also ends up as 1: any comparison with NaN is false,
        // and to_long alone would give an empty viewport.
        pix[2] = x->viewport[2] >= 1 ? to_long(x->viewport[2]) : 1;
        pix[3] = x->viewport[3] >= 1 ? to_long(x->viewport[3]) : 1;
    } else {
        // The reverse switch: the attribute still holds pixels and is divided by the destination
        // size, so 320 on a width of 640 becomes 0.5. Entries 0 and 2 go with the width, 1 and 3
        // with the height.
        if (x->vp_mode_changed) {
            x->viewport[0] = float(x->viewport[0] / d.w);
            x->viewport[2] = float(x->viewport[2] / d.w);
            x->viewport[1] = float(x->viewport[1] / d.h);
            x->viewport[3] = float(x->viewport[3] / d.h);
        }
        normalized_to_pixels(x->viewport, d, pix);
    }
    // Only a real change dirties the projection, so calling this for every frame or pick costs no
    // new matrix.
    if (!std::equal(pix, pix + 4, x->viewport_pix)) {
        std::copy(pix, pix + 4, x->viewport_pix);
        x->proj_dirty = 1;
    }
    // Lowered only after the conversion above, which must run once per switch; a second pass would
    // scale values that are already converted.
    x->vp_mode_changed = 0;
}

// Fills the eight corners in camera space, where the view runs down negative z: 0 to 3 on the near
// plane, 4 to 7 on the far plane, each time right top, left top, left bottom, right bottom. It
// reads x->frustum, so calc_projection stores the planes there first.
void calc_corners(vxl_gl_camera *x)
{
    // In perspective the far rectangle is the near one scaled by far / near: with near 0.1 and far
    // 100 the scale is 1000, and a right edge of 0.05 becomes 50. A parallel projection has the
    // same rectangle at both ends.
    const float l = x->frustum[0], r = x->frustum[1], b = x->frustum[2], t = x->frustum[3];
    const float n = x->frustum[4], f = x->frustum[5];
    // A near plane at 0 has no scale to the far plane: the far corners stay unscaled.
    const float sc = x->ortho || n == 0 ? 1.0f : f / n;
    const float c[8][3] = {{r, t, -n},           {l, t, -n},           {l, b, -n},           {r, b, -n},
                           {sc * r, sc * t, -f}, {sc * l, sc * t, -f}, {sc * l, sc * b, -f}, {sc * r, sc * b, -f}};
    // Far / near can overflow for a tiny near plane; the corners then keep their former values.
    if (finite(&c[0][0], 24))
        std::memcpy(x->corners, c, sizeof c);
}

// Brings proj_matrix, frustum, corners and aspect up to date, and returns early when nothing has
// changed. Where the pixel viewport matters too, calc_viewport goes first, because it can rewrite
// x->viewport and set proj_dirty.
void calc_projection(vxl_gl_camera *x)
{
    // In absolute mode the viewport holds pixels and this ratio is already the aspect. In
    // normalized mode it holds fractions, which need the destination's own aspect as well: 0.5 x 1
    // on 640 x 480 gives 0.5 * 1.333 = 0.667.
    double a = x->viewport[3] != 0 ? double(x->viewport[2]) / x->viewport[3] : 1.0;
    if (x->vp_mode == syms().normalized) {
        // The unscaled size is enough here, since the scale factor and fsaa act on both sides
        // alike and cancel out in the ratio.
        const size2 d = dest_size(x, false);
        a *= d.w / d.h;
    }
    const float af = float(a);
    // Comparing the aspect as well catches a resized destination for which no one has set
    // proj_dirty.
    if (!x->proj_dirty && af == x->aspect)
        return;
    vxl_mat4 m{};
    // Starts as a copy of the stored planes, in the order left, right, bottom, top, near, far. In
    // frustum mode they are used as they stand, so storing f6 again below changes nothing;
    // lens_angle, near_clip and far_clip play no part there.
    float f6[6];
    std::copy(x->frustum, x->frustum + 6, f6);
    const float n = x->near_clip, fa = x->far_clip;
    if (x->projection_mode == syms().frustum) {
        (x->ortho ? vxl_mat4_ortho : vxl_mat4_frustum)(&m, f6[0], f6[1], f6[2], f6[3], f6[4], f6[5]);
    } else {
        // A window size with both sides set wins over every ortho setting, even 0, and gives a
        // parallel projection centred on the axis: 8 x 6 becomes -4 to 4 and -3 to 3.
        if (x->ortho_win[0] != 0 && x->ortho_win[1] != 0) {
            const float w = x->ortho_win[0] / 2, h = x->ortho_win[1] / 2;
            f6[0] = -w, f6[1] = w, f6[2] = -h, f6[3] = h;
        } else if (x->ortho == 2) {
            // Ignores the lens angle: the view is always 2 units high, and its width follows the
            // aspect.
            f6[0] = -af, f6[1] = af, f6[2] = -1, f6[3] = 1;
        } else if (x->ortho == 1) {
            const float pi = 3.14159265f;
            // Angle * pi / 360 is half the lens angle in radians, so h is the half height a
            // perspective view has at distance 2, the distance of a new camera from the origin.
            // For 45 degrees it is 2 * tan(22.5) = 0.828, and objects at that distance keep their
            // size when ortho is switched.
            const float h = float(2 * std::tan(double(x->lens_angle * pi) / 360.0)), w = h * af;
            f6[0] = -w, f6[1] = w, f6[2] = -h, f6[3] = h;
        } else {
            // The half height of the view on the near plane. With 45 degrees and a near plane of
            // 0.1 it is 0.414 * 0.1 = 0.0414; the half width is that times the aspect.
            const float t = float(std::tan(double(x->lens_angle * 0.017453292f * 0.5f))) * n;
            f6[0] = -af * t, f6[1] = af * t, f6[2] = -t, f6[3] = t;
        }
        f6[4] = n, f6[5] = fa;
        const bool perspective = !(x->ortho_win[0] != 0 && x->ortho_win[1] != 0) && x->ortho == 0;
        (perspective ? vxl_mat4_frustum : vxl_mat4_ortho)(&m, f6[0], f6[1], f6[2], f6[3], f6[4], f6[5]);
    }
    // A degenerate projection (near plane at 0, a lens angle of 0, equal
    // planes) keeps the last finite one, so no NaN reaches GL or picking.
    if (finite(m.vals, 16) && finite(f6, 6)) {
        std::copy(m.vals, m.vals + 16, x->proj_matrix);
        // In standard mode this replaces what the frustum attribute held, so a later switch to
        // frustum mode starts from the view last in use. It must come before calc_corners, which
        // works from these planes.
        std::copy(f6, f6 + 6, x->frustum);
        calc_corners(x);
    }
    // Recorded even when the result was rejected, so a degenerate setting is not worked out again
    // at each call but waits for the next change.
    x->aspect = af;
    x->proj_dirty = 0;
}

// Takes the world position and rotation from the animation node and rebuilds view_matrix when they
// differ from those last used. Without a node the camera sits at the origin with no rotation.
void calc_view(vxl_gl_camera *x)
{
    float p[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1};
    if (void *node = vxl::ob3d::anim_node(x->ob3d)) {
        vxl_attr_getfloat_array(node, ps_worldpos, 3, p);
        vxl_attr_getfloat_array(node, syms().worldquat, 4, q);
    }
    // The stored eye and orientation serve as the cache key, so a move of the node, or of
    // something above it, is noticed even if view_dirty was not set.
    if (!x->view_dirty && std::equal(p, p + 3, x->eye) && std::equal(q, q + 4, x->orientation))
        return;
    // The view is the inverse of the camera's placement. For a rotation R and position p that is
    // the transpose of R with the translation -(transpose of R) * p, so no general inverse is
    // needed. This holds for a unit quaternion; the node's scale is not read.
    vxl_mat4 r, rt;
    vxl_mat4_identity(&r);
    const vxl_quat quat{q[0], q[1], q[2], q[3]};
    vxl_mat4_from_quat(&r, &quat);
    vxl_mat4_get_transpose(&rt, &r);
    const vxl_vec3 pos{p[0], p[1], p[2]};
    vxl_vec3 t;
    vxl_mat4_mult_vec3_dir(&t, &rt, &pos);
    // Entries 12 to 14 are the translation of a column-major matrix. An unrotated camera at 0, 0,
    // 2 gets 0, 0, -2 here, which puts the world origin 2 units in front of it.
    rt.vals[12] = -t.x;
    rt.vals[13] = -t.y;
    rt.vals[14] = -t.z;
    std::copy(rt.vals, rt.vals + 16, x->view_matrix);
    std::copy(p, p + 3, x->eye);
    std::copy(q, q + 4, x->orientation);
    x->view_dirty = 0;
}

// The viewport is drawn by glViewport, from the destination's bottom; window
// points (events, picking, screen coordinates) run down from its top. This is
// the viewport's top edge in window points.
double window_top(vxl_gl_camera *x)
{
    // On a destination 480 high, a viewport at y 0 with height 240 fills the lower half, and its
    // top edge is 480 - 0 - 240 = 240. The answer is as fresh as viewport_pix, so callers that
    // need current values run calc_viewport before.
    return dest_size(x, true).h - double(x->viewport_pix[1]) - double(x->viewport_pix[3]);
}

// The GLU wrappers turn window y about their viewport's height: they get the
// viewport at y 0, and window points measured from its top edge.
struct gl_matrices {
    double modelview[16], projection[16];
    long viewport[4];
    double top;
};

// Refreshes all three parts and copies them into the form the GLU wrappers take. The order
// matters: calc_viewport can convert the viewport and dirty the projection, which calc_projection
// then picks up.
gl_matrices matrices_step(vxl_gl_camera *x)
{
    calc_viewport(x);
    calc_projection(x);
    calc_view(x);
    gl_matrices m{};
    std::copy(x->view_matrix, x->view_matrix + 16, m.modelview);
    std::copy(x->proj_matrix, x->proj_matrix + 16, m.projection);
    // Under fsaa the pixel viewport is twice the size of the destination, while the points passed
    // in and out are not, so it is halved again here.
    const double scale = x->fsaa ? 0.5 : 1.0;
    for (int i = 0; i < 4; ++i)
        m.viewport[i] = i == 1 ? 0 : to_long(double(x->viewport_pix[i]) * scale);
    m.top = window_top(x) * scale;
    return m;
}

// The near point and the point far_clip along the ray through a window point.
void pick_ray(vxl_gl_camera *x, double px, double py, float out[6])
{
    const double vx = double(x->viewport_pix[0]), top = window_top(x);
    // A side is taken as at least 1, so the divisions below cannot be by zero.
    const double vw = double(std::max<int64_t>(x->viewport_pix[2], 1)), vh = double(std::max<int64_t>(x->viewport_pix[3], 1));
    // Maps the window point to -1 to 1 across the viewport and turns y around: in a viewport 640
    // wide that starts at 0, px 320 gives 0; a point on the top edge gives y 1, one on the bottom
    // edge -1.
    const float nx = float(2 * (px - vx) / vw - 1), ny = float(1 - 2 * (py - top) / vh);
    vxl_mat4 proj, view, pv, inv;
    vxl_mat4_from_array(&proj, x->proj_matrix);
    vxl_mat4_from_array(&view, x->view_matrix);
    // Projection times view takes world points to clip space, so the inverse of the product brings
    // the two points below back to the world.
    vxl_mat4_mult(&pv, &proj, &view);
    vxl_mat4_get_inverse(&inv, &pv);
    // Depth -1 is the near plane. Depth 0 is just a second point further along the same ray, used
    // only for its direction.
    const vxl_vec3 a{nx, ny, -1}, b{nx, ny, 0};
    vxl_vec3 p0, p1;
    vxl_mat4_mult_vec3_pos(&p0, &inv, &a);
    vxl_mat4_mult_vec3_pos(&p1, &inv, &b);
    vxl_vec3 d{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    vxl_vec3_normalize(&d);
    const float far = x->far_clip;
    // The end lies far_clip units from the near point, measured along the ray, so it is in general
    // not on the far plane.
    const float ray[6] = {p0.x, p0.y, p0.z, p0.x + far * d.x, p0.y + far * d.y, p0.z + far * d.z};
    std::copy(ray, ray + 6, out);
}

// Answers with a new atomarray object. The buffer holds six atoms, so n must not exceed 6; when
// the object cannot be made, rv is left as it was.
void answer_floats(qor_atom *rv, const float *v, long n)
{
    qor_atom a[6];
    for (long i = 0; i < n; ++i)
        atom_setfloat(&a[i], v[i]);
    if (void *array = object_new(syms().nobox, syms().atomarray, vxl::as_arg(n), a))
        atom_setobj(rv, array);
}

// ---- messages ----

void *m_nothing(void *)
{
    return nullptr;
}

void *m_dest_changed(void *o)
{
    vxl_gl_camera *x = as_cam(o);
    // Without a view the last known scale factor stays in force; both flags are raised either way,
    // since the new destination can differ in size.
    if (void *view = vxl_ob3d_get_contextview(o))
        x->scalefactor = float(vxl_attr_getfloat(view, syms().scalefactor));
    set_dirty(x, true, true);
    return nullptr;
}

void *m_set_projection(void *o, vxl_gl_state *state)
{
    vxl_gl_camera *x = as_cam(o);
    calc_projection(x);
    // The load replaces the matrix of whichever mode is current, so the mode has to be set first;
    // m_set_modelview follows the same order.
    vxl_gl_state_matrix_mode(state, syms().projection);
    vxl_gl_state_load_matrix(state, x->proj_matrix);
    return nullptr;
}

void *m_set_modelview(void *o, vxl_gl_state *state)
{
    vxl_gl_camera *x = as_cam(o);
    calc_view(x);
    vxl_gl_state_matrix_mode(state, syms().modelview);
    vxl_gl_state_load_matrix(state, x->view_matrix);
    return nullptr;
}

void *m_calc_viewport(void *o)
{
    calc_viewport(as_cam(o));
    return nullptr;
}

void *m_set_viewport(void *o)
{
    vxl_gl_camera *x = as_cam(o);
    if (void *view = vxl_ob3d_get_contextview(o)) {
        calc_viewport(x);
        const int64_t *v = x->viewport_pix;
        vxl_gl_context_view_set_viewport(static_cast<vxl_gl_context_view *>(view), long(v[0]), long(v[1]), long(v[2]),
                                         long(v[3]));
    } else {
        vxl_gl_object_error(o, "error retrieving context view");
    }
    // The color mask is applied even when no view was found, but only with a current GL context,
    // as GL calls need one.
    if (vxl_gl_get_context())
        glColorMask(x->colormask[0] != 0, x->colormask[1] != 0, x->colormask[2] != 0, x->colormask[3] != 0);
    return nullptr;
}

void *m_within_viewport(void *o, long px, long py)
{
    vxl_gl_camera *x = as_cam(o);
    const int64_t *v = x->viewport_pix;
    const double top = window_top(x);
    // The left and top edges belong to the viewport, the right and bottom edges do not, so
    // viewports that touch never both claim a point: with x 0 and width 320, 319 is inside and 320
    // is not.
    const bool in = v[0] <= px && px < v[0] + v[2] && top <= double(py) && double(py) < top + double(v[3]);
    return vxl::as_arg(in ? 1 : 0);
}

// Stores in ui_ray the world points under a window position, the near one in the first three
// floats and the far one in the last three. In GLU's terms depth 0 is the near plane and depth 1
// the far plane.
void *m_set_ui_ray(void *o, vxl_gl_scenegraph *, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    if (argc < 2 || !argv)
        return vxl::as_arg(VXL_ERR_GENERIC);
    const gl_matrices m = matrices_step(x);
    const float px = float(atom_getlong(&argv[0])), py = float(double(atom_getlong(&argv[1])) - m.top);
    const float near_point[3] = {px, py, 0}, far_point[3] = {px, py, 1};
    vxl_ob3d_gluunproject(near_point, x->ui_ray, m.modelview, m.projection, m.viewport);
    vxl_ob3d_gluunproject(far_point, x->ui_ray + 3, m.modelview, m.projection, m.viewport);
    return nullptr;
}

void *m_do_erase(void *o)
{
    vxl_gl_camera *x = as_cam(o);
    // erase_set is raised only by a color with at least one value; without one, the camera leaves
    // the destination's content alone.
    if (!x->erase_set || !vxl_gl_get_context())
        return nullptr;
    float c[4] = {0, 0, 0, 1};
    vxl_attr_getfloat_array(x->mrt, syms().erase_color, 4, c);
    // glClear takes no notice of the viewport but respects the scissor box, so this is what limits
    // the erase to the camera's own area.
    glEnable(GL_SCISSOR_TEST);
    const double f = x->scalefactor;
    // The viewport is kept in window points and the scissor box in framebuffer pixels: a width of
    // 320 at scale factor 2 becomes 640. A negative width or height is a GL error, hence the lower
    // bound of 0.
    glScissor(GLint(to_long(x->viewport_pix[0] * f)), GLint(to_long(x->viewport_pix[1] * f)),
              GLsizei(std::max(to_long(x->viewport_pix[2] * f), 0L)), GLsizei(std::max(to_long(x->viewport_pix[3] * f), 0L)));
    glClearColor(c[0], c[1], c[2], c[3]);
    void *view = x->ob3d ? vxl_object_findregistered(x->ob3d->drawto) : nullptr;
    if (view && vxl_object_method(view, syms().is_valid))
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    vxl_gl_object_report_error(o, "clearing camera context view");
    // Left on, the scissor test would confine later drawing and clearing to this camera's
    // viewport.
    glDisable(GL_SCISSOR_TEST);
    return nullptr;
}

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

// out must have room for six floats, the start point and then the end point. Unlike viewport_ray,
// this also answers for points outside the viewport.
void *m_calcpickray(void *o, long px, long py, float *out)
{
    if (!out)
        return vxl::as_arg(VXL_ERR_GENERIC);
    vxl_gl_camera *x = as_cam(o);
    calc_viewport(x);
    pick_ray(x, double(px), double(py), out);
    return nullptr;
}

// Shared by the message and the typed form of getviewportray. A single argument is taken as x,
// with y as 0.
vxl_err viewport_ray(void *o, long argc, qor_atom *argv, qor_atom *rv)
{
    if (argc < 1 || !argv || !rv)
        return VXL_ERR_GENERIC;
    vxl_gl_camera *x = as_cam(o);
    const double px = atom_getfloat(&argv[0]), py = argc > 1 ? atom_getfloat(&argv[1]) : 0.0;
    calc_viewport(x);
    const int64_t *v = x->viewport_pix;
    const double top = window_top(x);
    // Both ends are included here, unlike in m_within_viewport, so a point right on the far edge
    // still gets a ray. A point outside is no error: the answer is simply nothing.
    if (px < double(v[0]) || px > double(v[0] + v[2]) || py < top || py > top + double(v[3])) {
        rv->a_type = QOR_A_NOTHING;
        return VXL_ERR_NONE;
    }
    float ray[6];
    pick_ray(x, px, py, ray);
    answer_floats(rv, ray, 6);
    return VXL_ERR_NONE;
}

vxl_err frustum_corner(void *o, long argc, qor_atom *argv, qor_atom *rv)
{
    if (argc < 1 || !argv || !rv)
        return VXL_ERR_GENERIC;
    vxl_gl_camera *x = as_cam(o);
    calc_projection(x);
    // An index out of range is moved to the nearest valid one: -1 gives corner 0 and 9 gives
    // corner 7. See calc_corners for their order.
    const long i = std::clamp<long>(atom_getlong(&argv[0]), 0, 7);
    answer_floats(rv, x->corners[i], 3);
    return VXL_ERR_NONE;
}

// The message form hands the error code back packed in a pointer, while the typed form below
// returns it directly.
void *m_getviewportray(void *o, long argc, qor_atom *argv, qor_atom *rv)
{
    return vxl::as_arg(viewport_ray(o, argc, argv, rv));
}

vxl_err t_getviewportray(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    return viewport_ray(o, argc, argv, rv);
}

void *m_getfrustumcorner(void *o, long argc, qor_atom *argv, qor_atom *rv)
{
    return vxl::as_arg(frustum_corner(o, argc, argv, rv));
}

vxl_err t_getfrustumcorner(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    return frustum_corner(o, argc, argv, rv);
}

// The deferred half of "try_adapt": runs on the main thread, and not at all
// when the camera is freed before.
void adapt_now(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    object_attr_setvalueof(x->mrt, _vxl_sym_dim, argc, argv);
    vxl_attr_user_touch(o, _vxl_sym_dim);
    // Lowered last, so a try_adapt that arrives while the size is being set does not queue another
    // pass.
    x->adapt_pending = 0;
}

// Queues a resize of the capture target to the size of the root graph it draws to. At most one is
// pending at a time, so a burst of calls leads to a single resize.
void *m_try_adapt(void *o)
{
    vxl_gl_camera *x = as_cam(o);
    vxl_gl_mrt_interface *m = mrt_of(x);
    if (!m || !m->adapt || x->adapt_pending || !x->ob3d)
        return nullptr;
    vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root(vxl::sg::graph_named(x->ob3d->drawto));
    if (!root)
        return nullptr;
    qor_atom dim[2];
    // The graph's size is multiplied by the scale factor to get pixels: 640 x 480 at 2 asks for a
    // target of 1280 x 960.
    atom_setlong(&dim[0], to_long(double(root->dest_dim[0]) * x->scalefactor));
    atom_setlong(&dim[1], to_long(double(root->dest_dim[1]) * x->scalefactor));
    // Raised before the call is queued, so that adapt_now, whenever it runs, is the one to have
    // the last word on the flag.
    x->adapt_pending = 1;
    defer_low(o, adapt_now, nullptr, 2, dim);
    return nullptr;
}

void *m_world_to_screen(void *o, const float *in, float *out)
{
    if (!in || !out)
        return vxl::as_arg(VXL_ERR_GENERIC);
    const gl_matrices m = matrices_step(as_cam(o));
    const vxl_err err = vxl_ob3d_gluproject(in, out, m.modelview, m.projection, m.viewport);
    // The wrapper's y counts from the top of the viewport, so the top edge is added to get a
    // window point. After a failure there is no result to move.
    if (!err)
        out[1] = float(double(out[1]) + m.top);
    return vxl::as_arg(err);
}

// The reverse of m_world_to_screen: with the viewport's top at 240, a window y of 300 is passed on
// as 60. The third input is the depth, 0 at the near plane and 1 at the far plane.
void *m_screen_to_world(void *o, const float *in, float *out)
{
    if (!in || !out)
        return vxl::as_arg(VXL_ERR_GENERIC);
    const gl_matrices m = matrices_step(as_cam(o));
    const float from_top[3] = {in[0], float(double(in[1]) - m.top), in[2]};
    return vxl::as_arg(vxl_ob3d_gluunproject(from_top, out, m.modelview, m.projection, m.viewport));
}

// ---- attribute accessors ----

float arg_float(long argc, const qor_atom *argv, long i)
{
    // A missing argument counts as 0, so a short lookat list clears the remaining coordinates.
    return i < argc ? float(atom_getfloat(&argv[i])) : 0.0f;
}

vxl_err get_drawto(void *o, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = vxl::give_atoms(1, argc, argv, &dst))
        return e;
    t_ob3d *r = as_cam(o)->ob3d;
    if (*argc > 0)
        atom_setsym(dst, r ? r->drawto : _vxl_sym_nothing);
    return VXL_ERR_NONE;
}

vxl_err set_drawto(void *o, void *attr, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    qor_symbol *v = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    // A root camera stays with its context, and naming the present destination again does nothing.
    if (x->rootcam || !x->ob3d || v == x->ob3d->drawto)
        return VXL_ERR_NONE;
    // Has to come before the rename below: the old graph is found through the old name in drawto,
    // and would otherwise keep this camera in its list.
    vxl_gl_scenegraph_remove_camera(vxl::sg::graph_named(x->ob3d->drawto), o);
    // The symbol is put in a fresh atom because argv may be empty, in which case the destination
    // becomes nothing.
    qor_atom a;
    atom_setsym(&a, v);
    vxl_ob3d_dest_name_set(o, attr, 1, &a);
    if (x->mrt)
        object_attr_setvalueof(x->mrt, ps_drawto, 1, &a);
    vxl_gl_scenegraph_add_camera(vxl::sg::graph_named(v), o);
    // Another destination can have another aspect.
    x->proj_dirty = 1;
    return VXL_ERR_NONE;
}

// One setter for tripod, locklook and lookat, told apart by the attribute's own name. The camera's
// field keeps the value for reading back, and the node receives the same arguments, because
// calc_view takes the orientation from the node.
vxl_err set_node_attr(void *o, void *attr, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    // Any value above 0 counts as on, so 0.5 does too.
    auto onoff = [&](void) -> int64_t { return atom_getfloat(argv) <= 0 ? 0 : 1; };
    if (name == syms().tripod)
        x->tripod = onoff();
    else if (name == syms().locklook)
        x->locklook = onoff();
    else
        for (long i = 0; i < 3; ++i)
            x->lookat[i] = arg_float(argc, argv, i);
    if (void *node = vxl::ob3d::anim_node(x->ob3d))
        object_attr_setvalueof(node, name, argc, argv);
    x->view_dirty = 1;
    return VXL_ERR_NONE;
}

// One setter for ortho, lens_angle, near_clip and far_clip, which brings each value into its
// range. A near clip of 0 is accepted here; calc_projection then keeps its last finite
// perspective.
vxl_err set_projection_attr(void *o, void *attr, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    x->proj_dirty = 1;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    const double v = atom_getfloat(argv);
    // Values in between go up to the next mode: 0.5 gives 1 and 1.5 gives 2.
    if (name == syms().ortho)
        x->ortho = v <= 0 ? 0 : v > 1 ? 2 : 1;
    else if (name == syms().lens_angle)
        x->lens_angle = v <= 0 ? 0.0f : v >= 180 ? 180.0f : float(v);
    else if (name == syms().near_clip)
        x->near_clip = v <= 0 ? 0.0f : float(v);
    else
        x->far_clip = v <= 0 ? 0.0f : float(v);
    return VXL_ERR_NONE;
}

vxl_err give_floats(const float *v, long n, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = vxl::give_atoms(n, argc, argv, &dst))
        return e;
    // Runs to the count give_atoms left in argc rather than to n.
    for (long i = 0; i < *argc; ++i)
        atom_setfloat(&dst[i], v[i]);
    return VXL_ERR_NONE;
}

vxl_err get_far_corner(void *o, void *, long *argc, qor_atom **argv)
{
    vxl_gl_camera *x = as_cam(o);
    // The corners are filled only by calc_projection, so a pending change has to be worked out
    // before they are read. Corner 4 is the right top one on the far plane.
    calc_projection(x);
    return give_floats(x->corners[4], 3, argc, argv);
}

vxl_err set_projection_mode(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    qor_symbol *v = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    // Every symbol but frustum, and a missing one too, means standard.
    v = v == syms().frustum ? syms().frustum : syms().standard;
    if (v != x->projection_mode)
        x->proj_dirty = 1;
    x->projection_mode = v;
    return VXL_ERR_NONE;
}

// A short list changes only the first planes and keeps the others. In standard mode the next
// calc_projection that succeeds writes its own planes over these.
vxl_err set_frustum(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    for (long i = 0; argv && i < std::min(argc, 6L); ++i)
        x->frustum[i] = float(atom_getfloat(&argv[i]));
    x->proj_dirty = 1;
    return VXL_ERR_NONE;
}

// A short list keeps the remaining entries. Width and height are held at 0 or more, while x and y
// may be negative to put the viewport partly outside.
vxl_err set_viewport(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    const long n = argv ? std::max(argc, 0L) : 0;
    for (long i = 0; i < std::min(n, 2L); ++i)
        x->viewport[i] = float(atom_getfloat(&argv[i]));
    for (long i = 2; i < std::min(n, 4L); ++i)
        x->viewport[i] = std::max(float(atom_getfloat(&argv[i])), 0.0f);
    // The new values are meant in the units of the current mode, so a conversion still waiting
    // from a mode switch must not be applied to them.
    x->vp_mode_changed = 0;
    x->proj_dirty = 1;
    return VXL_ERR_NONE;
}

vxl_err set_vp_mode(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    qor_symbol *v = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    if ((v != syms().absolute && v != syms().normalized) || v == x->vp_mode)
        return VXL_ERR_NONE;
    x->vp_mode = v;
    // Flipped rather than set, because two switches before the next calc_viewport cancel out:
    // going from normalized to absolute and back leaves the fractions untouched, and converting
    // them would spoil them.
    x->vp_mode_changed = !x->vp_mode_changed;
    return VXL_ERR_NONE;
}

vxl_err get_vp_dim(void *o, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = vxl::give_atoms(2, argc, argv, &dst))
        return e;
    for (long i = 0; i < *argc; ++i)
        atom_setlong(&dst[i], as_cam(o)->viewport_pix[2 + i]);
    return VXL_ERR_NONE;
}

vxl_err get_erase_color(void *o, void *, long *argc, qor_atom **argv)
{
    float c[4] = {0, 0, 0, 1};
    vxl_attr_getfloat_array(as_cam(o)->mrt, syms().erase_color, 4, c);
    return give_floats(c, 4, argc, argv);
}

// Components left out are 0 for red, green and blue and 1 for alpha, so a lone 1 gives opaque red.
// The color itself is kept by the capture interface object; the camera only notes whether it
// erases.
vxl_err set_erase_color(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_camera *x = as_cam(o);
    float c[4] = {0, 0, 0, 1};
    if (argc > 0 && argv) {
        for (long i = 0; i < std::min(argc, 4L); ++i)
            c[i] = float(atom_getfloat(&argv[i]));
        x->erase_set = 1;
    } else {
        // An empty list turns the camera's own erase off. The capture target then takes over the
        // color of the render object, or keeps the one it has if that cannot be read.
        x->erase_set = 0;
        void *render = x->ob3d ? x->ob3d->render_ptr : nullptr;
        if (!render || vxl_attr_getfloat_array(render, syms().erase_color, 4, c) == 0)
            return VXL_ERR_NONE;
    }
    if (x->mrt)
        vxl_attr_setfloat_array(x->mrt, syms().erase_color, 4, c);
    return VXL_ERR_NONE;
}

vxl_err get_viewproj(void *o, void *, long *argc, qor_atom **argv)
{
    vxl_gl_camera *x = as_cam(o);
    calc_projection(x);
    calc_view(x);
    vxl_mat4 p, v, pv;
    vxl_mat4_from_array(&p, x->proj_matrix);
    vxl_mat4_from_array(&v, x->view_matrix);
    // The view is on the right, so it is applied to a point first and the projection after it.
    vxl_mat4_mult(&pv, &p, &v);
    return give_floats(pv.vals, 16, argc, argv);
}

vxl_err get_ctxname(void *o, void *attr, long *argc, qor_atom **argv)
{
    return get_drawto(o, attr, argc, argv);
}

// Transform changes dirty the view; enable dirties both.
vxl_err filter_view(void *o, void *, long, qor_atom *)
{
    as_cam(o)->view_dirty = 1;
    return VXL_ERR_NONE;
}

vxl_err filter_enable(void *o, void *, long, qor_atom *)
{
    set_dirty(as_cam(o), true, true);
    return VXL_ERR_NONE;
}

// ---- the class ----

void camera_defaults(vxl_gl_camera *x)
{
    x->tripod = x->locklook = x->erase_set = x->ortho = 0;
    std::fill_n(x->lookat, 3, 0.0f);
    x->lens_angle = 45;
    x->near_clip = 0.1f;
    x->far_clip = 100;
    x->aspect = 1;
    x->ortho_win[0] = x->ortho_win[1] = 0;
    const float f[6] = {-0.05f, 0.05f, -0.05f, 0.05f, 0.1f, 100};
    std::copy(f, f + 6, x->frustum);
    x->projection_mode = syms().standard;
    std::fill_n(x->colormask, 4, 1);
    const int64_t pix[4] = {0, 0, 320, 240};
    std::copy(pix, pix + 4, x->viewport_pix);
    const float vp[4] = {0, 0, 1, 1};
    std::copy(vp, vp + 4, x->viewport);
    x->vp_mode = syms().normalized;
    x->vp_mode_changed = x->rootcam = 0;
    for (float *m : {x->proj_matrix, x->view_matrix}) {
        std::fill_n(m, 16, 0.0f);
        m[0] = m[5] = m[10] = m[15] = 1;
    }
    // The same place as the position camera_new gives the object.
    const float eye[3] = {0, 0, 2}, q[4] = {0, 0, 0, 1};
    std::copy(eye, eye + 3, x->eye);
    std::copy(q, q + 4, x->orientation);
    x->proj_dirty = x->view_dirty = 1;
    std::memset(x->corners, 0, sizeof x->corners);
    std::fill_n(x->ui_ray, 6, 0.0f);
    x->adapt_pending = 0;
    x->scalefactor = 1;
    x->fsaa = 0;
}

// Builds the camera in dependent steps: the 3D object part first, as graph_of needs it, then the
// capture interface and the defaults, and only then the entry in the scene graph, which can use
// the camera from that point on.
void *camera_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_camera *>(vxl_object_alloc(camera_class));
    if (!x)
        return nullptr;
    qor_symbol *ctx = context ? context : _vxl_sym_nothing;
    vxl_ob3d_new(x, ctx);
    // Nothing else has been made yet, so freeing the bare object is enough.
    if (!x->ob3d) {
        vxl_object_free(x);
        return nullptr;
    }
    x->mrt = vxl_object_new(syms().vxl_gl_mrt_interface, x, ctx);
    camera_defaults(x);
    const float position[3] = {0, 0, 2};
    vxl_attr_setfloat_array(x, _vxl_sym_position, 3, position);
    vxl_gl_scenegraph_add_camera(graph_of(x), x);
    vxl_attr_setlong(x, syms().automatic, 0);
    return x;
}

// The camera leaves the graph first, so that the graph holds no pointer to a freed object; the 3D
// object part goes last, because graph_of finds the graph through it.
void camera_free(vxl_gl_camera *x)
{
    vxl_gl_scenegraph_remove_camera(graph_of(x), x);
    vxl_object_free(x->mrt);
    x->mrt = nullptr;
    vxl_ob3d_free(x);
}

using vxl::attr_deferred;
using vxl::attr_read_only;
using vxl::attr_user_hidden;
using vxl::attr_user_read_only;

// The projections "ortho" selects by index.
constexpr const char *ortho_words =
    "\"Off (Perspective)\" \"Orthographic (Lens Angle)\" \"Orthographic (No Lens Angle)\"";

// A row takes the place of the record's attribute of its name.
const vxl::attr_row attrs[] = {
    {.name = "drawto", .type = &_vxl_sym_symbol, .flags = attr_deferred, .get = QOR_METHOD(get_drawto),
     .set = QOR_METHOD(set_drawto), .ui = {.label = "Drawto"}},
    {.name = "lookat", .type = &_vxl_sym_float32, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, lookat),
     .size = 3, .set = QOR_METHOD(set_node_attr), .ui = {.label = "Lookat", .basic = true}},
    {.name = "locklook", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, locklook),
     .set = QOR_METHOD(set_node_attr), .ui = {.label = "Lock Look", .style = "onoff"}},
    {.name = "tripod", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, tripod),
     .set = QOR_METHOD(set_node_attr), .ui = {.label = "Tripod", .style = "onoff"}},
    {.name = "lens_angle", .type = &_vxl_sym_float32, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_camera, lens_angle), .set = QOR_METHOD(set_projection_attr),
     .ui = {.label = "Lens Angle", .basic = true}},
    {.name = "near_clip", .type = &_vxl_sym_float32, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_camera, near_clip), .set = QOR_METHOD(set_projection_attr),
     .ui = {.label = "Near Clip"}},
    {.name = "far_clip", .type = &_vxl_sym_float32, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, far_clip),
     .set = QOR_METHOD(set_projection_attr), .ui = {.label = "Far Clip"}},
    {.name = "far_corner", .type = &_vxl_sym_float32, .flags = attr_deferred | attr_read_only | attr_user_hidden,
     .offset = offsetof(vxl_gl_camera, corners), .size = 3, .get = QOR_METHOD(get_far_corner),
     .ui = {.label = "Far Corner", .introduced = "7.0.0"}},
    {.name = "projection_mode", .type = &_vxl_sym_symbol, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_camera, projection_mode), .set = QOR_METHOD(set_projection_mode),
     .ui = {.label = "Projection Mode", .style = "enum", .enumvals = "standard frustum"}},
    {.name = "frustum", .type = &_vxl_sym_float32, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, frustum),
     .size = 6, .set = QOR_METHOD(set_frustum), .ui = {.label = "Frustum"}},
    {.name = "colormask", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, colormask),
     .size = 4, .ui = {.label = "Colormask"}},
    {.name = "ortho", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, ortho),
     .set = QOR_METHOD(set_projection_attr),
     .ui = {.label = "Ortho", .style = "enumindex", .enumvals = ortho_words, .basic = true}},
    {.name = "viewport", .type = &_vxl_sym_float32, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, viewport),
     .size = 4, .set = QOR_METHOD(set_viewport), .ui = {.label = "Viewport"}},
    {.name = "viewport_pix", .type = &_vxl_sym_long, .flags = attr_deferred | attr_read_only | attr_user_hidden,
     .offset = offsetof(vxl_gl_camera, viewport_pix), .size = 4, .ui = {.label = "Viewport Pix"}},
    {.name = "vp_mode", .type = &_vxl_sym_symbol, .flags = attr_deferred, .offset = offsetof(vxl_gl_camera, vp_mode),
     .set = QOR_METHOD(set_vp_mode),
     .ui = {.label = "Viewport Mode", .style = "enum", .enumvals = "normalized absolute"}},
    {.name = "vp_dim", .type = &_vxl_sym_long, .flags = attr_deferred | attr_read_only | attr_user_hidden,
     .offset = offsetof(vxl_gl_camera, viewport_pix), .size = 2, .get = QOR_METHOD(get_vp_dim),
     .ui = {.label = "Viewport Dim"}},
    {.name = "aspect", .type = &_vxl_sym_float32, .flags = attr_deferred | attr_read_only | attr_user_hidden,
     .offset = offsetof(vxl_gl_camera, aspect), .ui = {.label = "Aspect"}},
    {.name = "erase_color", .type = &_vxl_sym_float32, .flags = attr_deferred, .size = 4,
     .get = QOR_METHOD(get_erase_color), .set = QOR_METHOD(set_erase_color),
     .ui = {.label = "Erase Color", .style = "rgba", .basic = true}},
    {.name = "proj_matrix", .type = &_vxl_sym_float32, .flags = attr_read_only | attr_user_read_only,
     .offset = offsetof(vxl_gl_camera, proj_matrix), .size = 16,
     .ui = {.label = "Projection Matrix", .introduced = "7.0.0"}},
    {.name = "view_matrix", .type = &_vxl_sym_float32, .flags = attr_read_only | attr_user_read_only,
     .offset = offsetof(vxl_gl_camera, view_matrix), .size = 16, .ui = {.label = "View Matrix", .introduced = "7.0.0"}},
    {.name = "viewproj_matrix", .type = &_vxl_sym_float32, .flags = attr_read_only | attr_user_read_only, .size = 16,
     .get = QOR_METHOD(get_viewproj), .ui = {.label = "View Projection Matrix", .introduced = "7.0.0"}},
    {.name = "ctxname", .type = &_vxl_sym_symbol, .flags = attr_user_hidden | attr_read_only,
     .get = QOR_METHOD(get_ctxname)},
    {"ortho_win", &_vxl_sym_float32, attr_user_hidden, offsetof(vxl_gl_camera, ortho_win), 2},
    {"rootcam", &_vxl_sym_long, attr_user_hidden, offsetof(vxl_gl_camera, rootcam)},
    {"ui_ray", &_vxl_sym_float32, attr_user_hidden, offsetof(vxl_gl_camera, ui_ray), 6},
};

// getviewportray and getfrustumcorner each have two rows, a plain one for callers in C and a typed
// one that answers through a return atom; both lead to the same helper.
const vxl::method_row methods[] = {
    {"ob3d_draw", QOR_METHOD(m_nothing)},
    {"dest_closing", QOR_METHOD(m_nothing)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"set_projection", QOR_METHOD(m_set_projection)},
    {"set_modelview", QOR_METHOD(m_set_modelview)},
    {"calc_viewport", QOR_METHOD(m_calc_viewport)},
    {"set_viewport", QOR_METHOD(m_set_viewport)},
    {"within_viewport", QOR_METHOD(m_within_viewport)},
    {"set_ui_ray", QOR_METHOD(m_set_ui_ray)},
    {"do_erase", QOR_METHOD(m_do_erase)},
    {"register", QOR_METHOD(m_register)},
    {"calcpickray", QOR_METHOD(m_calcpickray)},
    {"getviewportray", QOR_METHOD(m_getviewportray)},
    {"try_adapt", QOR_METHOD(m_try_adapt)},
    {"getfrustumcorner", QOR_METHOD(m_getfrustumcorner)},
    {"world_to_screen", QOR_METHOD(m_world_to_screen)},
    {"screen_to_world", QOR_METHOD(m_screen_to_world)},
    {"getviewportray", QOR_METHOD(t_getviewportray), QOR_A_GIMMEBACK, vxl::method_typed_wrapper},
    {"getfrustumcorner", QOR_METHOD(t_getfrustumcorner), QOR_A_GIMMEBACK,
     vxl::method_typed_wrapper | vxl::method_undocumented},
};

} // namespace

extern "C" VXL_API long vxl_gl_camera_init(void)
{
    // A second call changes nothing.
    if (camera_class)
        return 0;
    camera_class = vxl_class_new("vxl_gl_camera", QOR_METHOD(camera_new), QOR_METHOD(camera_free),
                                 sizeof(vxl_gl_camera), QOR_A_CANT, 0);
    if (!camera_class)
        return 0;
    // Comes before the filters, which are attached to attributes that the table in this file does
    // not define and that the 3D object setup brings in.
    vxl_ob3d_setup(camera_class, offsetof(vxl_gl_camera, ob3d), VXL_GL_CAMERA_FLAGS);
    for (qor_symbol *n : {_vxl_sym_rotate, _vxl_sym_rotatexyz, _vxl_sym_position})
        vxl_attr_addfilterset_proc(vxl_class_attr_get(camera_class, n), filter_view);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(camera_class, syms().enable), filter_enable);
    vxl::add_attrs(camera_class, attrs, 0, vxl::on_clash::replace);
    vxl::add_methods(camera_class, methods);
    vxl_class_addinterface(camera_class, vxl_class_findbyname(syms().vxl_gl_mrt_interface),
                           offsetof(vxl_gl_camera, mrt), 0);
    vxl_ob3d_attr_propagate_init(camera_class, vxl_gl_propagate_restore_setattr_ob3d,
                                 vxl_gl_propagate_restore_setattr_array_ob3d);
    // Registered last, when the attributes, methods and interface are in place, so that no one can
    // make a camera from a half-built class.
    vxl_class_register(camera_class);
    return 0;
}

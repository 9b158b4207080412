// The begin and end of the draw pipeline around a class's "ob3d_draw":
// finding the scene graph and renderer, capture, saved GL state and
// render-state matrices, and their undoing in reverse order; the axes and
// the bounds box; renderer activation up the patchers; the capturing
// camera's rendering set-up.
#include "core/class_spec.hpp"
#include "gl/context/gl_core.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/ob3d_draw.hpp"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_drawinfo.h"
#include "vexil/kernel.h"
#include "vexil/object.h"
#include "vexil/ob3d_draw.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace vxl::ob3d;

namespace vxl::ob3d {

// Most graphs have no lights, and every draw turns them on or off: a graph
// without any answers 0 without building the list to send to.
long graph_enable_lights(vxl_gl_scenegraph *g)
{
    return vxl_gl_scenegraph_nlights(g) > 0 ? vxl_gl_scenegraph_enable_lights(g) : 0;
}

long graph_disable_lights(vxl_gl_scenegraph *g)
{
    return vxl_gl_scenegraph_nlights(g) > 0 ? vxl_gl_scenegraph_disable_lights(g) : 0;
}

bool graph_has_rendering_lights(vxl_gl_scenegraph *g)
{
    return vxl_gl_scenegraph_has_rendering_lights(g) != 0;
}

void graph_setup_lights(vxl_gl_scenegraph *g)
{
    vxl_gl_scenegraph_setup_lights(g);
}

} // namespace vxl::ob3d

namespace {

#define OB3D_DRAW_SYMBOLS(S, T) S(fbo) T(render_box, "vxl.gl.render")
VXL_SYMBOLS(dsyms, OB3D_DRAW_SYMBOLS);

// True when the first capture target is a registered texture and readback does not go through an
// fbo. ob3d_draw_begin then runs the renderer's set-up even if its caller asked for none.
bool capture_forced(t_ob3d *x)
{
    void *t = x->capture_count > 0 && x->capture[0] != _vxl_sym_nothing ? vxl_object_findregistered(x->capture[0])
                                                                          : nullptr;
    return t && vxl_object_classname(t) == ps_vxl_gl_texture && _vxl_glreadback != dsyms().fbo;
}

void begin_capture(t_ob3d *x)
{
    // A single target is captured by name, several through the draw info. A count of 0 starts
    // nothing, and neither does a failed draw info set-up.
    if (x->capture_count == 1) {
        vxl_gl_dobegincapture(x, x->capture[0]);
        report_step("ob3d_draw_begin capture");
    } else if (x->capture_count > 1) {
        vxl_gl_drawinfo info{};
        if (vxl_gl_drawinfo_setup(x->vxlob, &info) == VXL_ERR_NONE)
            vxl_gl_begincapture(&info, nullptr, long(x->capture_count));
    }
}

void clear_box(t_ob3d *x)
{
    // Only an object that has a qorob clears the active one, so an object without it leaves the
    // value set by another draw.
    if (x->qorob)
        vxl::gl::active_box() = nullptr;
}

// b holds the least x, y, z and then the greatest. Corners 0 to 3 go round the face at b[2] and 4
// to 7 round the one at b[5], in the same order.
void draw_box(const float *b)
{
    const float c[8][3] = {{b[0], b[1], b[2]}, {b[3], b[1], b[2]}, {b[3], b[4], b[2]}, {b[0], b[4], b[2]},
                           {b[0], b[1], b[5]}, {b[3], b[1], b[5]}, {b[3], b[4], b[5]}, {b[0], b[4], b[5]}};
    // Four edges for each of the two faces, then four that join corner i to corner i + 4.
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glBegin(GL_LINES);
    for (const auto &e : edges) {
        glVertex3fv(c[e[0]]);
        glVertex3fv(c[e[1]]);
    }
    glEnd();
}

} // namespace

extern "C" {

VXL_API vxl_gl_scenegraph *ob3d_get_scenegraph(t_ob3d *x)
{
    return record_scenegraph(x);
}

VXL_API vxl_err vxl_gl_ob3d_activate_renderer(void *object)
{
    t_ob3d *x = record(object);
    void *patcher = x ? x->patcher : nullptr;
    // Each look-up writes the next patcher to search back into patcher, so the loop climbs one
    // level at a time until it finds a renderer or runs out of patchers.
    void *render = nullptr;
    // The chain of patchers above a box is the host's, and ends.
    for (int depth = 0; patcher && !render && depth < 4096; ++depth)
        render = vxl_ob3d_find_render_in_patcher(patcher, dsyms().render_box, &patcher);
    if (render && record(render)) {
        vxl_object_method(render, ps_setup);
        // The look-up on a null object shows what a missing method looks like, so update goes only
        // to a graph that has one.
        if (vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(render))
            if (vxl_object_getmethod(g, ps_update) != vxl_object_getmethod(nullptr, ps_update))
                vxl_object_method(g, ps_update, render);
    }
    // Finding no renderer is not reported as an error. ob3d_draw_begin tests the object's
    // render_ptr again after the call.
    return VXL_ERR_NONE;
}

// The steps up to the renderer's set-up can fail before a matrix or attribute is pushed. After
// success the caller must call ob3d_draw_end, which pops what is pushed here.
VXL_API vxl_err ob3d_draw_begin(t_ob3d *x, long setup)
{
    if (!x)
        return VXL_ERR_GENERIC;
    vxl_gl_scenegraph *g = record_scenegraph(x);
    // The graph may be missing on the first try, so the free list is checked and the look-up
    // repeated once before giving up.
    if (!g) {
        vxl_gl_ob3d_freelist_check();
        g = record_scenegraph(x);
    }
    if (!g || !g->state) {
        vxl_gl_object_error(x->vxlob, "ob3d has no scenegraph");
        return VXL_ERR_GENERIC;
    }
    g->current_ob3d = x;
    ob3d_setactiveqorob(x);
    // Clearing setup also skips the root graph's matrices below. A forced capture still gets its
    // renderer set-up and rendering set-up.
    if (g->state->capturing && g->owner_kind == 2)
        setup = 0;
    if (!x->render_ptr)
        vxl_gl_ob3d_activate_renderer(x->vxlob);
    if (!x->render_ptr)
        return VXL_ERR_GENERIC;
    const bool forced = capture_forced(x);
    // Any answer other than 0 from the renderer's setup method stops the draw before capture
    // begins.
    if ((setup || forced) && vxl_object_method(x->render_ptr, ps_setup))
        return VXL_ERR_GENERIC;
    begin_capture(x);
    bool parented = false;
    // A graph owned by a node takes the matrices and the lighting graph of the root graph. This
    // must precede the rendering set-up, which reads both from the state.
    if (setup && g->owner_kind == 2)
        if (vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root(g); root && root != g && root->state) {
            // Pushed first, because vxl_gl_state_parent overwrites the tops.
            vxl_gl_state_push(g->state);
            vxl_gl_state_parent(g->state, root->state);
            parented = true;
        }
    if (setup || forced)
        vxl_gl_scenegraph_setup_rendering(g);
    // The calls below need a current context. The level pushed for the root graph is taken off
    // again before leaving.
    if (!vxl_gl_get_context()) {
        if (parented)
            vxl_gl_state_pop(g->state);
        vxl_gl_object_error(x->vxlob, "ob3d_draw_begin: no context");
        return VXL_ERR_GENERIC;
    }
    // GL keeps the last normal it was given, so each draw starts from a known one for geometry
    // that sends none.
    glNormal3f(0, 1, 0);
    // ob3d_draw_end tests the same flag for its glPopAttrib, so the flag has to keep its value
    // between the two calls.
    if (_vxl_glattribpush) {
        glPushAttrib(0xfffff);
        report_step("ob3d_draw_begin push attr");
    }
    // Matched by pop_kept in ob3d_draw_end under the same test of inherit_transform.
    if (!x->inherit_transform)
        vxl_gl_state_push_matrices(g->state);
    vxl_gl_state_draw_begin(g->state);
    ob3d_draw_preamble(x);
    report_step("ob3d_draw_begin preamble");
    // Takes one level off each stack in return for the push made for the root graph, and points
    // the lighting graph back at the state's owner.
    if (parented)
        vxl_gl_state_pop(g->state);
    return VXL_ERR_NONE;
}

VXL_API vxl_err ob3d_draw_end(t_ob3d *x)
{
    if (!x)
        return VXL_ERR_GENERIC;
    const long flags = record_flags(x);
    vxl_gl_scenegraph *g = record_scenegraph(x);
    t_ob3d *node = graph_node(g);
    const long mask = node_mask(node);
    // The node's setting wins when its mask has the bit. Culling below chooses its record in the
    // same way as the preamble did.
    const bool axes = (node && (mask & OV_AXES) ? node : x)->axes != 0;
    vxl_gl_context *ctx = vxl_gl_get_context();
    if (!ctx) {
        vxl_gl_object_error(x->vxlob, "ob3d_draw_end: no context");
        return VXL_ERR_GENERIC;
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!(flags & VXL_OB3D_NO_POLY) && (node && (mask & OV_CULL) ? node : x)->cull_face)
        glDisable(GL_CULL_FACE);
    // With a material bound the preamble bound no textures of the object's own, so there are none
    // to unbind.
    if (!(flags & VXL_OB3D_NO_TEXTURE) && !(x->bind_flags & (VXL_OB3D_BIND_MATERIAL | VXL_OB3D_BIND_INTERNAL))) {
        const long n = std::clamp<long>(long(x->texture_count), 0, VXL_OB3D_MAX_TEXTURES);
        for (long i = 0; i < n; ++i) {
            vxl_gl_dounbindtexture(x, x->texture[i], i);
            report_step("ob3d_draw_end texture");
        }
    }
    // Texture generation and GL_TEXTURE_2D are set per texture unit, so unit 0 is made active
    // again before they are disabled below.
    if (ctx->support && ctx->support->multitexture)
        vxl::gl::call<vxl::gl::slot_ActiveTextureARB>(GLenum(GL_TEXTURE0));
    bind_step(x, ps_unbind, "ob3d_draw_end material", "ob3d_draw_end shader");
    if (x->tex_map) {
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    // Axes and bounds are drawn after the material and shader are unbound, so that plain vertex
    // colours reach the screen.
    if (axes)
        ob3d_draw_axes();
    if (x->drawbounds) {
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 1, 1);
        draw_box(x->bounds);
    }
    if (!x->inherit_transform && g && g->state) {
        // The tops are kept as they are popped.
        pop_kept(g->state, x->last_projection, x->extra_projection != 0, x->last_modelview);
        // Reset so that the next end does not pop a projection that was never pushed.
        x->extra_projection = 0;
        report_step("ob3d_draw_end popmatrix");
    }
    // Captures end after the axes and the bounds box are drawn, so those are part of the captured
    // picture.
    const long captures = std::clamp<long>(long(x->capture_count), 0, VXL_OB3D_MAX_TEXTURES);
    for (long i = 0; i < captures; ++i) {
        vxl_gl_doendcapture(x, x->capture[i]);
        report_step("ob3d_draw_end capture");
    }
    if (_vxl_glattribpush) {
        glPopAttrib();
        report_step("ob3d_draw_end popattrib");
    }
    if (g && g->state)
        vxl_gl_state_draw_end(g->state);
    ob3d_clearactiveqorob(x);
    return VXL_ERR_NONE;
}

VXL_API void ob3d_draw_axes(void)
{
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    for (int axis = 0; axis < 3; ++axis) {
        // The axis number picks the colour channel too: x is red, y green and z blue. GL clamps
        // the 4 to full intensity.
        float c[3] = {0, 0, 0};
        c[axis] = 4;
        glColor3fv(c);
        float tip[3] = {0, 0, 0};
        tip[axis] = 4;
        glBegin(GL_LINES);
        glVertex3f(0, 0, 0);
        glVertex3fv(tip);
        glEnd();
        // Ticks: small squares around the axis at 1, 2, 3 and 4.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        // For the x axis u is y and v is z, so the tick at 1 has its corners at (1, ±0.01, ±0.01).
        // The sign pairs go round the square for the line loop.
        for (int d = 1; d <= 4; ++d) {
            glBegin(GL_LINE_LOOP);
            for (auto [su, sv] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                float p[3];
                p[axis] = float(d);
                p[u] = 0.01f * float(su);
                p[v] = 0.01f * float(sv);
                glVertex3fv(p);
            }
            glEnd();
        }
    }
    report_step("ob3d_draw_end axes");
}

// The angle is in degrees and the result is column by column. A turn of 90 about y gives out[2] =
// -1, out[8] = 1, and 0 in out[0] and out[10].
VXL_API void vxl_gl_build_rotation_matrix(float out[16], float angle, float x, float y, float z)
{
    if (!out)
        return;
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len > 0) {
        x /= len;
        y /= len;
        z /= len;
    }
    const float r = angle * float(M_PI / 180.0), c = std::cos(r), s = std::sin(r), t = 1 - c;
    const float m[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
                         t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
                         t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
                         0,                 0,                 0,                 1};
    std::memcpy(out, m, sizeof m);
}

VXL_API void orthoView(double fovy, double aspect, double znear, double zfar)
{
    // fovy x pi / 360 is half the angle in radians. For 90 degrees the tangent is 1, so the view
    // spans -2 to 2 in height and that times the aspect in width.
    const double t = std::tan(fovy * M_PI / 360.0);
    glOrtho(-2 * t * aspect, 2 * t * aspect, -2 * t, 2 * t, znear, zfar);
}

VXL_API void ob3d_setactiveqorob(t_ob3d *x)
{
    if (x && x->qorob)
        vxl::gl::active_box() = x->qorob;
}

VXL_API void ob3d_clearactiveqorob(t_ob3d *x)
{
    if (x)
        clear_box(x);
}

VXL_API vxl_err vxl_gl_scenegraph_setup_rendering(vxl_gl_scenegraph *g)
{
    // After vxl_gl_state_parent the lighting graph can differ from g. The lights then come from
    // that graph's owner, while the matrices still come from g.
    auto *lg = g && g->state ? static_cast<vxl_gl_scenegraph *>(g->state->lighting_graph) : nullptr;
    t_ob3d *owner = g && g->owner ? record(g->owner) : nullptr;
    t_ob3d *light_owner = lg && lg->owner ? record(lg->owner) : nullptr;
    if (!owner || !light_owner) {
        vxl_gl_object_error(nullptr, "vxl.gl.scenegraph: setup_rendering, invalid owner");
        return VXL_ERR_GENERIC;
    }
    // No node, mask or material is passed, so the light owner's own values apply. The matrices are
    // loaded last, leaving g's transformation current.
    ob3d_preamble_lighting(light_owner, record_flags(light_owner), lg, nullptr, 0, nullptr);
    ob3d_preamble_set_transformation(owner, g->state);
    return VXL_ERR_NONE;
}

} // extern "C"

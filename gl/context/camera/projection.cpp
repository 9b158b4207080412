// Conversions between world coordinates and window coordinates (y down from
// the top left) of an object's context: through its camera, or through the
// render state when the object replaces the projection itself.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/camera.h"
#include "vexil/error.h"
#include "vexil/gl_state.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <GL/glu.h>

#include <algorithm>

namespace {

#define PROJECTION_SYMBOLS(S, T) S(world_to_screen) S(screen_to_world) S(has_active_camera) S(get_camera_with_coord)
VXL_SYMBOLS(syms, PROJECTION_SYMBOLS);

void copy_viewport(const long *in, GLint *out)
{
    for (int i = 0; i < 4; ++i)
        out[i] = GLint(std::clamp<long>(in[i], -2147483647L, 2147483647L));
}

// A window coordinate truncated to an integer; NaN gives 0.
long coord(float v)
{
    return v == v ? long(std::clamp(v, -2e9f, 2e9f)) : 0;
}

void to_doubles(const float *m, double *out)
{
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(m ? m : identity, (m ? m : identity) + 16, out);
}

vxl_gl_scenegraph *graph_of(void *o)
{
    t_ob3d *x = o ? vxl_ob3d_get_ob3d(o) : nullptr;
    return x ? vxl::sg::graph_named(x->drawto) : nullptr;
}

vxl_err convert(void *o, const float *in, float *out, bool project)
{
    if (!in || !out)
        return VXL_ERR_GENERIC;
    vxl_gl_scenegraph *g = graph_of(o);
    if (!g)
        return VXL_ERR_GENERIC;
    vxl_ob3d_do_projectionifnecessary(g, vxl_ob3d_get_ob3d(o), in, out, project ? 1 : 0, 1);
    return VXL_ERR_NONE;
}

// Through the render state when the object replaces the projection, else
// through a camera of its context: the first active one from world to screen,
// the one whose viewport holds the window point from screen to world.
vxl_err through_context(void *o, const float *in, float *out, bool project)
{
    vxl_gl_scenegraph *g = graph_of(o);
    if (!g || !in || !out)
        return VXL_ERR_GENERIC;
    if (vxl_ob3d_do_projectionifnecessary(g, vxl_ob3d_get_ob3d(o), in, out, project ? 1 : 0, 0))
        return VXL_ERR_NONE;
    void *cam = project ? vxl_gl_scenegraph_first_active_camera(g)
                        : vxl_ob3d_get_camera_with_coord(g, coord(in[0]), coord(in[1]));
    if (!cam)
        return VXL_ERR_NONE;
    qor_symbol *msg = project ? syms().world_to_screen : syms().screen_to_world;
    return vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(cam, msg, in, out)));
}

} // namespace

namespace vxl::ob3d {

// The methods every 3D class but the camera gets: always the render state's matrices.
void *m_world_to_screen(void *o, const float *in, float *out)
{
    return vxl::as_arg(convert(o, in, out, true));
}

void *m_screen_to_world(void *o, const float *in, float *out)
{
    return vxl::as_arg(convert(o, in, out, false));
}

} // namespace vxl::ob3d

extern "C" {

VXL_API vxl_err vxl_ob3d_gluproject(const float *in, float *out, const double *modelview, const double *projection,
                                    const long *viewport)
{
    if (!in || !out || !modelview || !projection || !viewport)
        return VXL_ERR_GENERIC;
    GLint vp[4];
    copy_viewport(viewport, vp);
    double wx = 0, wy = 0, wz = 0;
    if (gluProject(in[0], in[1], in[2], modelview, projection, vp, &wx, &wy, &wz) != GL_TRUE) {
        std::fill_n(out, 3, 0.0f);
        return VXL_ERR_GENERIC;
    }
    out[0] = float(wx);
    out[1] = float(vp[3] - wy);
    out[2] = float(wz);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_gluunproject(const float *in, float *out, const double *modelview,
                                      const double *projection, const long *viewport)
{
    if (!in || !out || !modelview || !projection || !viewport)
        return VXL_ERR_GENERIC;
    GLint vp[4];
    copy_viewport(viewport, vp);
    double ox = 0, oy = 0, oz = 0;
    if (gluUnProject(in[0], vp[3] - double(in[1]), in[2], modelview, projection, vp, &ox, &oy, &oz) != GL_TRUE) {
        std::fill_n(out, 3, 0.0f);
        return VXL_ERR_GENERIC;
    }
    out[0] = float(ox);
    out[1] = float(oy);
    out[2] = float(oz);
    return VXL_ERR_NONE;
}

VXL_API long vxl_ob3d_do_projectionifnecessary(vxl_gl_scenegraph *g, t_ob3d *x, const float *in, float *out,
                                               long project, long force)
{
    if (!g || !x || !g->state || !in || !out)
        return 0;
    if (!force && !x->viewalign && !x->transform_reset && !g->state->transform_reset_mode)
        return 0;
    double modelview[16], projection[16];
    to_doubles(vxl_gl_state_modelview_matrix(g->state), modelview);
    to_doubles(vxl_gl_state_projection_matrix(g->state), projection);
    const long viewport[4] = {0, 0, long(g->dest_dim[0]), long(g->dest_dim[1])};
    if (project)
        vxl_ob3d_gluproject(in, out, modelview, projection, viewport);
    else
        vxl_ob3d_gluunproject(in, out, modelview, projection, viewport);
    return 1;
}

// Looking the object's context up builds its name, which can fail to allocate.
VXL_API vxl_err vxl_gl_worldtoscreen(void *o, const float *world, float *screen)
{
    return vxl::guarded_err([&] { return through_context(o, world, screen, true); });
}

VXL_API vxl_err vxl_gl_screentoworld(void *o, const float *screen, float *world)
{
    return vxl::guarded_err([&] { return through_context(o, screen, world, false); });
}

VXL_API void *vxl_ob3d_get_camera_with_coord(vxl_gl_scenegraph *g, long x, long y)
{
    if (!g)
        return nullptr;
    if (x < 0 || y < 0)
        return vxl_gl_scenegraph_first_active_camera(g);
    if (vxl_object_method(g, syms().has_active_camera))
        return vxl_object_method(g, syms().get_camera_with_coord, vxl::as_arg(x), vxl::as_arg(y));
    return g->root_camera;
}

} // extern "C"

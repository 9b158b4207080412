// Shadow maps: once a frame a light with shadows on places its camera over
// the view, draws the distance to every shadow-casting object into its
// float texture, and blurs the map through its two slabs.
#include "gl/materials/light/light.hpp"

#include "core/atoms.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/gl_drawinfo.h"
#include "vexil/gl_state.h"
#include "vexil/ob3d_draw.h"
#include "vexil/object.h"
#include "vexil/symbols.h"
#include "vexil/vecmath.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace vxl::light {

namespace {

// half picks float16 texels over float32, size is the side of the square map. From "med-lo" to
// "med" the side stays 1024 and just the precision goes up.
struct quality_row {
    std::string_view word;
    long size;
    bool half;
};

// Any word not listed is "lo".
constexpr quality_row qualities[] = {
    {"lo", 512, true}, {"med-lo", 1024, true}, {"med", 1024, false}, {"med-hi", 2048, false}, {"hi", 4096, false},
};

const quality_row &quality_of(const qor_symbol *word)
{
    for (const quality_row &q : qualities)
        if (word && q.word == word->s_name)
            return q;
    // The fallback is the first row, so "lo" must stay at the head of the table. A null word ends
    // here too.
    return qualities[0];
}

void *blur_output(vxl_gl_slab *s)
{
    return s ? vxl_object_method(s, syms().get_output) : nullptr;
}

qor_symbol *name_of(void *o)
{
    return o ? vxl_attr_getsym(o, syms().name) : _vxl_sym_nothing;
}

vxl_vec3 floats3(void *o, qor_symbol *attr, vxl_vec3 dflt)
{
    // The default is loaded before the read, so a null object gives it back whole. setup_camera
    // relies on this when there is no viewer or no node.
    float v[3] = {dflt.x, dflt.y, dflt.z};
    if (o)
        vxl_attr_getfloat_array(o, attr, 3, v);
    return {v[0], v[1], v[2]};
}

vxl_vec3 add_scaled(vxl_vec3 a, vxl_vec3 b, float s)
{
    return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}

// ---- the shadow camera ----

// The light looks along -z of a frame whose z is its negated direction.
vxl_quat light_frame(vxl_vec3 z)
{
    vxl_vec3 up{0, 1, 0};
    // Crossing z with a parallel up gives a vector of no length, which has no direction to
    // normalize. A light shining straight down has z = (0, 1, 0) and a dot of 1, so up becomes the
    // z axis.
    if (std::fabs(vxl_vec3_dot(&up, &z)) >= 0.9999f)
        up = {0, 0, 1};
    vxl_vec3 x, y;
    vxl_vec3_cross(&x, &z, &up);
    vxl_vec3_normalize(&x);
    vxl_vec3_cross(&y, &z, &x);
    vxl_vec3_normalize(&y);
    vxl_quat q;
    vxl_quat_from_axes(&q, &x, &y, &z);
    return q;
}

// A point moved to whole texels of the map in the light's frame, so that
// the map does not crawl as the viewer moves. A texel of no size (a range of
// 0 or less) leaves the point where it is: fmod by 0 is NaN.
vxl_vec3 snapped(vxl_vec3 p, const vxl_quat &q, double texel)
{
    // Written as a negation so that a NaN texel, which compares false with 0, takes this way out
    // too.
    if (!(texel > 0))
        return p;
    vxl_quat inverse;
    vxl_quat_inverse(&inverse, &q);
    vxl_vec3 local;
    vxl_quat_mult_vec3(&local, &inverse, &p);
    // Only x and y are rounded, since they lie in the plane of the map; z runs along the light.
    // fmod keeps the sign, so the move is toward 0: with a texel of 0.5, 1.3 becomes 1.0 and -1.3
    // becomes -1.0.
    local.x = float(double(local.x) - std::fmod(double(local.x), texel));
    local.y = float(double(local.y) - std::fmod(double(local.y), texel));
    vxl_vec3 out;
    vxl_quat_mult_vec3(&out, &q, &local);
    return out;
}

// Truncated toward 0; NaN gives 0 (a value from outside converts safely).
long whole(float v)
{
    // v == v is false for NaN alone, which clamp would let through. The clamp is needed because a
    // float outside the range of long has no defined conversion; 1e9 fits a 32-bit long too.
    return v == v ? long(std::clamp(v, -1e9f, 1e9f)) : 0;
}

float lens_for(const vxl_gl_light *x)
{
    if (x->type != syms().spot)
        return 120;
    // The cone is widened by a fifth so that the map reaches past its edge, then held within 1 to
    // 175 degrees. A spot of 45 gives 54, one of 150 gives 180 and is cut to 175; NaN fails both
    // tests and gives 1.
    const float a = x->spot_angle * 1.2f;
    return a >= 175 ? 175 : a > 1 ? a : 1;
}

// A directional light gets an orthographic window that follows the viewer; the others look from
// the light's own position through a lens angle. Without a viewer the values are those of one at
// the origin looking along -z, with clip planes at 0.1 and 100.
void setup_camera(vxl_gl_light *x, vxl_gl_state *state, void *viewer)
{
    void *camera = x->shadow_camera;
    const float R = x->shadowrange, h = 0.6f * R;
    const bool directional = x->type == syms().directional;
    float viewer_far = 100, viewer_near = 0.1f;
    if (viewer) {
        viewer_far = float(vxl_attr_getfloat(viewer, syms().far_clip));
        viewer_near = float(vxl_attr_getfloat(viewer, syms().near_clip));
    }
    // The directional range is the viewer's, cut at 1000: a far clip of 250.5 gives 250, one of
    // 5000 gives 1000. The other types use the shadow range without its fraction, so 10.7 gives
    // 10.
    const long far = directional ? (viewer_far <= 999 ? whole(viewer_far) : 1000) : whole(R);

    void *viewer_node = viewer ? vxl::ob3d::anim_node(vxl::ob3d::record(viewer)) : nullptr;
    void *light_node = x->ob3d ? vxl::ob3d::anim_node(x->ob3d) : nullptr;
    // Comes before worldpos and worlddir are read from the node, so that they can take in a move
    // made since its last update.
    if (light_node)
        vxl_object_method(light_node, syms().update);
    const vxl_vec3 P = floats3(viewer_node, syms().worldpos, {0, 0, 0});
    const vxl_vec3 D = floats3(viewer_node, syms().worlddir, {0, 0, -1});
    const vxl_vec3 light_pos = floats3(light_node, syms().worldpos, {1, 1, 1});
    const vxl_vec3 light_dir = floats3(light_node, syms().worlddir, {-1, -1, -1});
    const vxl_vec3 z{-light_dir.x, -light_dir.y, -light_dir.z};

    vxl_attr_setfloat(camera, syms().near_clip, viewer_near);
    vxl_attr_setfloat(camera, syms().far_clip, double(far));
    const long viewport[4] = {0, 0, long(x->shadow_size[0]), long(x->shadow_size[1])};
    vxl_attr_setlong_array(camera, syms().viewport, 4, viewport);
    const float window[2] = {directional ? 2 * R : 0, directional ? 2 * R : 0};
    vxl_attr_setfloat_array(camera, syms().ortho_win, 2, window);
    if (!directional)
        vxl_attr_setfloat(camera, syms().lens_angle, lens_for(x));
    // Stands after the clip planes, viewport, window and lens angle, as set_modelview below stands
    // after position and quat: each matrix is to be built from the values just set.
    vxl_object_method(camera, syms().set_projection, state);

    const vxl_quat q = light_frame(z);
    vxl_vec3 p = light_pos;
    if (directional) {
        // The window is centred ahead of the viewer, and the camera backs off from there toward
        // the light. With R = 10, h is 6: a viewer at the origin looking along -z under a light
        // shining straight down puts the camera at (0, 6, -6) before snapping. A map of 512 then
        // has texels of 20 / 512, about 0.039.
        const vxl_vec3 C = add_scaled(P, D, h);
        p = snapped(add_scaled(C, z, h), q, 2.0 * double(R) / double(x->shadow_size[0]));
    }
    // The vector and the quaternion are handed over as float arrays, which relies on their members
    // lying in a row from x.
    vxl_attr_setfloat_array(camera, syms().position, 3, &p.x);
    vxl_attr_setfloat_array(camera, syms().quat, 4, &q.x);
    if (void *node = vxl::ob3d::anim_node(vxl::ob3d::record(camera)))
        vxl_object_method(node, syms().update_node);
    vxl_object_method(camera, syms().set_modelview, state);
    // GL's own matrices are loaded as well, because the caster shaders use ftransform and
    // gl_ModelViewMatrix. The mode must be left at GL_MODELVIEW: draw_caster loads its matrices
    // without setting it.
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(vxl_gl_state_projection_matrix(state));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(vxl_gl_state_modelview_matrix(state));
}

// ---- the casters ----

struct caster_walk {
    vxl_gl_state *state;
    // The graphs walked so far for one map. Entries stay until the walk is over, so a graph named
    // by two nodes is drawn once.
    std::vector<vxl_gl_scenegraph *> met;
};

void draw_casters(vxl_gl_scenegraph *g, caster_walk &walk);

void draw_caster(void *o, void *data)
{
    auto &walk = *static_cast<caster_walk *>(data);
    t_ob3d *r = vxl::ob3d::record(o);
    if (!r)
        return;
    if (vxl::ob3d::class_is(o, syms().vxl_gl_node)) {
        // A node is not drawn itself: the objects of the graph that bears its name are walked in
        // its place, with the same camera. A disabled node hides that whole graph from the map.
        if (r->enable)
            draw_casters(vxl::sg::graph_named(r->name), walk);
        return;
    }
    if (!r->lighting_enable || !r->shadow_caster ||
        (vxl::ob3d::class_flags(o) & (VXL_OB3D_NO_DEPTH | VXL_OB3D_NO_LIGHTING)))
        return;
    // Its transform as this frame places it: the draw that would refresh it
    // comes after the map.
    ob3d_update_from_anim_node(r, nullptr, 1);
    // The object's matrix is multiplied onto the camera's and copied to GL before the pop. The
    // state is then back at the camera's modelview for the next object, while GL still holds the
    // combined matrix for drawraw.
    vxl_gl_state *S = walk.state;
    vxl_gl_state_matrix_mode(S, syms().modelview);
    vxl_gl_state_push_matrix(S);
    vxl_gl_state_mult_matrix(S, r->matrix);
    glLoadMatrixf(vxl_gl_state_modelview_matrix(S));
    vxl_gl_state_pop_matrix(S);
    vxl_object_method(o, syms().drawraw);
}

// Nodes drawing into each other name each other's graphs: a graph met
// before ends the walk.
void draw_casters(vxl_gl_scenegraph *g, caster_walk &walk)
{
    if (!g || !g->client_list || std::find(walk.met.begin(), walk.met.end(), g) != walk.met.end())
        return;
    // Noted before the iteration, not after it: two graphs that name each other would otherwise
    // recurse without end.
    walk.met.push_back(g);
    ob3d_client_list_iterate_safe(g->client_list, g->client_list->ordinary, draw_caster, &walk);
}

void relay(void *to, qor_symbol *msg, std::initializer_list<qor_atom> atoms)
{
    // The list's array is const and lives only until the call is over, so a receiver must neither
    // write to the atoms nor keep a pointer to them.
    object_method_typed(to, msg, long(atoms.size()), const_cast<qor_atom *>(std::data(atoms)), nullptr);
}

void blur(vxl_gl_light *x)
{
    // The blur amount counts hundredths of a texture coordinate per step. At 0.5 a step is 0.005,
    // and the shader's outermost samples lie three steps away, at 0.015. The first slab steps
    // along x, the second along y.
    const double w = double(x->shadowblur) * 0.01;
    vxl_gl_slab *first = x->blur[0], *second = x->blur[1];
    if (!first || !second)
        return;
    relay(first, syms().param, {sym_atom(syms().width), float_atom(w), float_atom(0)});
    relay(second, syms().param, {sym_atom(syms().width), float_atom(0), float_atom(w)});
    relay(first, syms().vxl_gl_texture, {sym_atom(name_of(x->shadow_texture))});
    vxl_object_method(first, syms().draw);
    // The second slab reads what the first has just drawn, so the first draw must come before
    // this.
    relay(second, syms().vxl_gl_texture, {sym_atom(vxl_attr_getsym(first, syms().out_name))});
    vxl_object_method(second, syms().draw);
}

} // namespace

void set_quality(vxl_gl_light *x, qor_symbol *quality)
{
    if (quality == x->shadowquality)
        return;
    const quality_row &q = quality_of(quality);
    // The word is kept even when it is not listed: an unknown one is stored as given while the
    // sizes are those of "lo". The test above compares symbols, so sending the same word again
    // does no work.
    x->shadowquality = quality;
    x->shadow_size[0] = x->shadow_size[1] = q.size;
    const long dim[2] = {q.size, q.size};
    // The map and both blur outputs must share size and type, or a blurred map would lose the
    // quality asked for. Slabs that are absent are passed over.
    for (void *t : {x->shadow_texture, blur_output(x->blur[0]), blur_output(x->blur[1])})
        if (t) {
            vxl_attr_setlong_array(t, syms().dim, 2, dim);
            vxl_attr_setsym(t, syms().type, q.half ? syms().float16 : syms().float32);
        }
}

qor_symbol *shadow_map_name(vxl_gl_light *x)
{
    // Uses the same shadowblur > 0 test as capture_shadowmap. At 0 the slabs are not drawn, so a
    // material has to bind the raw map.
    if (x->shadowblur > 0 && x->blur[1])
        return vxl_attr_getsym(x->blur[1], syms().out_name);
    return name_of(x->shadow_texture);
}

void load_descriptions(vxl_gl_light *x)
{
    // Both slabs run the same shader; blur() gives each its direction through the width parameter.
    for (vxl_gl_slab *s : x->blur)
        if (auto *shader = s ? static_cast<vxl_gl_shader *>(vxl_object_method(s, syms().get_shader)) : nullptr)
            vxl_gl_shader_read_buffer(shader, gl_light_gaussblur_shadow_glsl);
    if (x->casters[VXL_GL_LIGHT_DISTANCE_CASTER])
        vxl_gl_shader_read_buffer(x->casters[VXL_GL_LIGHT_DISTANCE_CASTER], gl_light_shadow_caster_glsl);
    if (x->casters[VXL_GL_LIGHT_DIRECTIONAL_CASTER])
        vxl_gl_shader_read_buffer(x->casters[VXL_GL_LIGHT_DIRECTIONAL_CASTER],
                                  gl_light_shadow_caster_directional_glsl);
}

vxl_err capture_shadowmap(vxl_gl_light *x, vxl_gl_scenegraph *g)
{
    vxl_gl_state *state = vxl_gl_scenegraph_get_state(g);
    vxl_gl_drawinfo info{};
    // These checks stand before the matrices are pushed, so a failed return has nothing to pop.
    if (!state || !x->shadow_texture || !x->shadow_camera || vxl_gl_drawinfo_setup(x, &info) != VXL_ERR_NONE)
        return VXL_ERR_GENERIC;
    qor_symbol *target = name_of(x->shadow_texture);
    // The graph's own matrices come back as they were.
    vxl_gl_state_push_matrices(state);
    // May still be null when the graph has no active camera; setup_camera then uses its defaults.
    void *viewer = g->current_camera ? g->current_camera : vxl_gl_scenegraph_first_active_camera(g);
    setup_camera(x, state, viewer);
    // The distances go into colour texels, and the depth test is what leaves the nearest caster's
    // in each.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    vxl_gl_begincapture(&info, target, 1);
    vxl_gl_state_capturing(state, 1);
    if (g->client_list) {
        const bool directional = x->type == syms().directional;
        vxl_gl_shader *caster =
            x->casters[directional ? VXL_GL_LIGHT_DIRECTIONAL_CASTER : VXL_GL_LIGHT_DISTANCE_CASTER];
        if (caster) {
            // The distance caster divides by this range, so it is sent again for each map. The
            // directional shader has no such parameter.
            if (!directional)
                relay(caster, syms().param, {sym_atom(syms().far_clip_distance), float_atom(x->shadowrange)});
            vxl_gl_shader_bind(caster, syms().bind, 0, nullptr);
            caster_walk walk{state, {}};
            draw_casters(g, walk);
            vxl_gl_shader_unbind(caster, syms().unbind, 0, nullptr);
        }
    }
    vxl_gl_state_capturing(state, 0);
    vxl_gl_endcapture(&info, target, 1);
    vxl_gl_state_pop_matrices(state);
    // The blur waits until the capture has ended, because its first slab reads the texture the
    // capture was drawing into.
    if (x->shadowblur > 0)
        blur(x);
    return VXL_ERR_NONE;
}

} // namespace vxl::light

extern "C" VXL_API void gl_light_setshadowtexdefaults(void *texture)
{
    using vxl::light::syms;
    if (!texture)
        return;
    // White stores 1, the far end of the range, in both the distance and its square. Texels no
    // caster covers, and lookups beyond the border, thus read as farthest away.
    const float white[4] = {1, 1, 1, 1};
    vxl_attr_setlong(texture, syms().rectangle, 0);
    vxl_attr_setlong(texture, syms().anisotropy, 16);
    vxl_attr_setfloat_array(texture, syms().erase_color, 4, white);
    vxl_attr_setsym(texture, syms().wrap, syms().clampborder);
    vxl_attr_setfloat_array(texture, syms().bordercolor, 4, white);
}

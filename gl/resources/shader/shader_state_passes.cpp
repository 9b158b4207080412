// The refresh of state-bound parameters at every bind: the matrix pass
// (software stacks, camera, lights, GL's own matrices), the texture pass
// (sizes of the drawing object's textures) and the general pass (camera,
// viewport, material and light state), with the matrix transforms and the
// climbs from a node's scene graph to the enclosing ones.
#include "core/boundary.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_state.h"
#include "vexil/scenegraph.h"
#include "vexil/scenegraph_lights.h"
#include "vexil/vecmath.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using vxl::shader::each_param;
using vxl::shader::each_program;
using vxl::shader::named;

// The attribute and message names used below, reached as symbols through attr_words().
#define VXL_STATE_ATTR_SYMBOLS(S, T)                                                               \
    S(anim) S(worldtransform) S(view_matrix) S(proj_matrix) S(viewproj_matrix) S(position) S(direction) \
    S(vp_dim) S(dest_dim) S(near_clip) S(far_clip) S(far_corner) S(getcamera) S(getlookat) S(drawto)   \
    S(shadowrange) S(texture) S(width) S(height) S(depth)
VXL_SYMBOLS(attr_words, VXL_STATE_ATTR_SYMBOLS);

// What a state name asks for, without its number. The matrix pass handles the matrix members, the
// texture pass handles texdim and the general pass the others. Each pass skips the members it does
// not handle, so one state name can safely meet all three.
enum class family : uint8_t {
    world, view, modelview, projection, view_projection, modelview_projection, prev_modelview_projection,
    normal, texture_matrix, light_viewproj, camera_position, camera_direction, viewport, inverse_viewport,
    near_clip, far_clip, far_corner, material, light, light_range, texdim
};

// One state name taken apart: LIGHT3_DIFFUSE becomes family::light with index 3 and GL_DIFFUSE.
// Members that do not use index or name hold 0 there.
struct state_id {
    family kind;
    int index;   // unit, light or texture number
    GLenum name; // the GL name a material or light state reads
};

// The state names by symbol, so that a bind compares pointers.
const std::unordered_map<qor_symbol *, state_id> &states()
{
    // Built on the first call and kept for the life of the program, so the pointers that state_of
    // hands out stay valid.
    static const std::unordered_map<qor_symbol *, state_id> table = [] {
        std::unordered_map<qor_symbol *, state_id> t;
        // gensym gives the same pointer for the same text, which is what makes a lookup by pointer
        // work.
        auto add = [&](const std::string &name, state_id id) { t.emplace(gensym(name.c_str()), id); };
        const std::pair<const char *, family> plain[] = {
            {"WORLD_MATRIX", family::world},
            {"VIEW_MATRIX", family::view},
            {"MODELVIEW_MATRIX", family::modelview},
            {"PROJECTION_MATRIX", family::projection},
            {"VIEW_PROJECTION_MATRIX", family::view_projection},
            {"MODELVIEW_PROJECTION_MATRIX", family::modelview_projection},
            {"PREV_MODELVIEW_PROJECTION_MATRIX", family::prev_modelview_projection},
            {"NORMAL_MATRIX", family::normal},
            {"CAMERA_POSITION", family::camera_position},
            {"CAMERA_DIRECTION", family::camera_direction},
            {"VIEWPORT", family::viewport},
            {"INVERSE_VIEWPORT", family::inverse_viewport},
            {"NEAR_CLIP", family::near_clip},
            {"FAR_CLIP", family::far_clip},
            {"FAR_CORNER", family::far_corner}};
        for (const auto &[name, f] : plain)
            add(name, {f, 0, 0});
        const std::pair<const char *, GLenum> materials[] = {
            {"AMBIENT", GL_AMBIENT}, {"DIFFUSE", GL_DIFFUSE}, {"SPECULAR", GL_SPECULAR}, {"EMISSION", GL_EMISSION}};
        for (const auto &[name, e] : materials)
            add(name, {family::material, 0, e});
        const std::pair<const char *, GLenum> lights[] = {
            {"_POSITION", GL_POSITION}, {"_DIRECTION", GL_SPOT_DIRECTION}, {"_AMBIENT", GL_AMBIENT},
            {"_DIFFUSE", GL_DIFFUSE},   {"_SPECULAR", GL_SPECULAR},        {"_CUTOFF", GL_SPOT_CUTOFF},
            {"_EXPONENT", GL_SPOT_EXPONENT}};
        // Adds nine names for each head and tail. With LIGHT and _DIFFUSE these are LIGHT_DIFFUSE
        // and LIGHT0_DIFFUSE to LIGHT7_DIFFUSE, and the one without a number means the same as
        // number 0. The id is a copy, so changing its index here does not reach the caller.
        auto numbered = [&](const std::string &head, const std::string &tail, state_id id) {
            add(head + tail, id);
            for (int n = 0; n < 8; ++n) {
                id.index = n;
                add(head + std::to_string(n) + tail, id);
            }
        };
        for (const auto &[suffix, e] : lights)
            numbered("LIGHT", suffix, {family::light, 0, e});
        numbered("TEXTURE", "_MATRIX", {family::texture_matrix, 0, 0});
        numbered("LIGHT_VIEWPROJ_MATRIX", "", {family::light_viewproj, 0, 0});
        numbered("LIGHT_RANGE", "", {family::light_range, 0, 0});
        numbered("TEXDIM", "", {family::texdim, 0, 0});
        return t;
    }();
    return table;
}

// Gives null for a parameter without a state and for a state name that is not in the table.
// Callers take null as nothing to do, not as an error.
const state_id *state_of(const vxl_gl_shader_param *p)
{
    const auto &t = states();
    const auto it = named(p->state) ? t.find(p->state) : t.end();
    return it == t.end() ? nullptr : &it->second;
}

// ---- climbs through node scene graphs ----

constexpr int64_t renderer_owner = 1;

// Asks each scene graph from g outwards until one answers: a node's graph
// leads to the graph it draws into. A graph met before ends the climb.
template <class F> void *climb(vxl_gl_scenegraph *g, F &&ask)
{
    // The graphs already asked. Two nodes that draw into each other would otherwise keep the climb
    // going forever.
    std::vector<vxl_gl_scenegraph *> met;
    while (g && std::find(met.begin(), met.end(), g) == met.end()) {
        met.push_back(g);
        if (void *found = ask(g))
            return found;
        // The owner is checked to be alive before its drawto attribute is read. A graph owned by a
        // renderer is the outermost one, so the climb ends there.
        if (!g->owner || g->owner_kind == renderer_owner || !object_islive(g->owner))
            return nullptr;
        qor_symbol *drawto = vxl_attr_getsym(g->owner, attr_words().drawto);
        g = named(drawto) ? vxl_gl_scenegraph_getscenegraph_if_exists(drawto) : nullptr;
    }
    return nullptr;
}

void *find_active_camera(vxl_gl_scenegraph *g)
{
    return climb(g, [](vxl_gl_scenegraph *s) { return vxl_gl_scenegraph_first_active_camera(s); });
}

// The index is looked up anew in each graph: the nearest graph that has a light of that index
// answers, and the lights of inner and outer graphs are not counted together.
void *find_light_index(vxl_gl_scenegraph *g, long index)
{
    return climb(g, [index](vxl_gl_scenegraph *s) { return vxl_gl_scenegraph_get_light(s, index); });
}

// ---- matrices ----

bool takes_matrix(const vxl_gl_shader_param *p)
{
    // Guards each write of 16 floats below: the parameter needs storage, a 4x4 shape and room for
    // one whole matrix.
    return p->floats && p->components == 16 && p->float_count >= 16;
}

// Returns true so that callers can chain it after their own tests. The caller must have checked
// takes_matrix.
bool copy16(vxl_gl_shader_param *p, const float *m)
{
    std::copy_n(m, 16, p->floats);
    return true;
}

bool from_attr(vxl_gl_shader_param *p, void *o, qor_symbol *attr)
{
    // Read into a local array first, so that an attribute with fewer than 16 floats leaves the
    // parameter's old values whole.
    float m[16];
    return o && vxl_attr_getfloat_array(o, attr, 16, m) == 16 && copy16(p, m);
}

// The order of the factors matters: callers pass the projection first and the view or modelview
// matrix second. Working on copies keeps the sources untouched.
bool product(vxl_gl_shader_param *p, const float *a, const float *b)
{
    vxl_mat4 r, ma, mb;
    std::memcpy(&ma, a, sizeof ma);
    std::memcpy(&mb, b, sizeof mb);
    vxl_mat4_mult(&r, &ma, &mb);
    return copy16(p, reinterpret_cast<const float *>(&r));
}

bool texture_matrix(vxl_gl_shader_param *p, int unit)
{
    vxl_gl_support *s = vxl_gl_get_support();
    if (!s || !s->multitexture)
        return false;
    // GL_TEXTURE_MATRIX is read from the active texture unit, so the unit is switched for the read
    // and the previous one put back afterwards. Leaving it switched would send later texture calls
    // to the wrong unit.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // A unit the hardware does not have is not read: with 4 units, index 3 is the last one. The
    // parameter then keeps its values and false is returned.
    const bool read = s->texture_units > unit;
    if (read) {
        vxl::gl::call<vxl::gl::slot_ActiveTextureARB>(GLenum(GL_TEXTURE0 + unit));
        glGetFloatv(GL_TEXTURE_MATRIX, p->floats);
    }
    vxl::gl::call<vxl::gl::slot_ActiveTextureARB>(GLenum(active));
    return read;
}

// The inverse transpose of the upper left 3x3 part of GL's modelview matrix, which keeps normals
// perpendicular to surfaces under uneven scaling. It reads GL's own matrix, not the software stack
// used for MODELVIEW_MATRIX.
bool normal_matrix(vxl_gl_shader_param *p)
{
    if (!p->floats)
        return false;
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    vxl_mat3 m, inv;
    // GL stores columns of four floats, and the fourth float of each is dropped: column 2, row 1
    // goes from mv[9] to m[7].
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            reinterpret_cast<float *>(&m)[c * 3 + r] = mv[c * 4 + r];
    vxl_mat3_get_inverse(&inv, &m);
    const float *n = reinterpret_cast<const float *>(&inv);
    // Transposed: element (row r, column c) of the result is element (c, r) of the inverse.
    auto at = [&](int r, int c) { return n[r * 3 + c]; };
    // The distance between columns in the parameter: 4 floats for 16 or 12 components, 3 for 9.
    // Other shapes give 0 and are refused.
    const int64_t stride = p->components == 16 || p->components == 12 ? 4 : p->components == 9 ? 3 : 0;
    if (!stride || p->float_count < p->components)
        return false;
    // Clears the places the 3x3 part does not reach. With 16 components these are the fourth
    // column and the fourth float of each other column.
    std::fill_n(p->floats, p->components, 0.f);
    // With a stride of 4, column 1, row 2 of the result goes to floats[6] and is taken from n[7].
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            p->floats[c * stride + r] = at(r, c);
    return true;
}

void transform(vxl_gl_shader_param *p)
{
    const auto &w = vxl::shader::state_words();
    // Transforms apply to 4x4 matrices only. Other shapes, and transform names not listed below,
    // leave the values as they are.
    if (!p->transform || p->components != 16 || !takes_matrix(p))
        return;
    vxl_mat4 m, out;
    std::memcpy(&m, p->floats, sizeof m);
    if (p->transform == w.INVERSE) {
        vxl_mat4_get_inverse(&out, &m);
    } else if (p->transform == w.TRANSPOSE) {
        vxl_mat4_get_transpose(&out, &m);
    } else if (p->transform == w.INVERSE_TRANSPOSE) {
        vxl_mat4 inv;
        vxl_mat4_get_inverse(&inv, &m);
        vxl_mat4_get_transpose(&out, &inv);
    } else {
        return;
    }
    // The result is built in out and copied back at the end, so no step reads floats that have
    // already been overwritten.
    std::memcpy(p->floats, &out, sizeof out);
}

// The matrix state into the parameter; refreshed tells whether its values
// were written, so that a transform is never applied twice to the same ones.
vxl_err assign_matrix(vxl_gl_shader *x, vxl_gl_shader_param *p, bool &refreshed)
{
    refreshed = false;
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(x);
    // Without a GL context or a scene graph no matrix can be had. The error makes each_state_param
    // pass over the parameters that follow.
    if (!vxl_gl_get_context() || !g)
        return VXL_ERR_GENERIC;
    if (!named(p->state))
        return VXL_ERR_INVALID_PTR;
    const state_id *id = state_of(p);
    if (!id)
        return VXL_ERR_NONE;
    // Comes before the takes_matrix test because a normal matrix may also have 9 or 12 components,
    // which that test would turn away.
    if (id->kind == family::normal) {
        refreshed = normal_matrix(p);
        return VXL_ERR_NONE;
    }
    if (!takes_matrix(p))
        return VXL_ERR_NONE;
    const auto &a = attr_words();
    void *camera = find_active_camera(g);
    vxl_gl_state *state = vxl_gl_scenegraph_get_state(g);
    const float *modelview = state ? vxl_gl_state_modelview_matrix(state) : nullptr;
    const float *projection = state ? vxl_gl_state_projection_matrix(state) : nullptr;
    void *drawing = vxl_gl_shader_drawing_object(x);
    switch (id->kind) {
    case family::world:
        // The drawing object names its anim node, and the world matrix is read from that node.
        // Without one the old values stay and refreshed remains false.
        if (qor_symbol *anim = drawing ? vxl_attr_getsym(drawing, a.anim) : nullptr; named(anim))
            refreshed = from_attr(p, vxl_object_findregistered(anim), a.worldtransform);
        break;
    case family::view: refreshed = from_attr(p, camera, a.view_matrix); break;
    case family::modelview: refreshed = modelview && copy16(p, modelview); break;
    case family::projection:
        // A camera takes precedence over the software stack. The stack is used when there is no
        // camera, not when the camera's attribute cannot be read.
        refreshed = camera ? from_attr(p, camera, a.proj_matrix) : projection && copy16(p, projection);
        break;
    case family::view_projection:
        // Both camera matrices must arrive whole before they are multiplied, as projection times
        // view. There is no fallback to the stack here.
        if (float v[16], pr[16]; camera && vxl_attr_getfloat_array(camera, a.view_matrix, 16, v) == 16 &&
                                 vxl_attr_getfloat_array(camera, a.proj_matrix, 16, pr) == 16)
            refreshed = product(p, pr, v);
        break;
    case family::modelview_projection: refreshed = modelview && projection && product(p, projection, modelview); break;
    case family::prev_modelview_projection:
        // The product of the matrices the drawing object keeps from its last drawing. Without a
        // drawing object, or with one that has no ob3d, the values stay.
        if (t_ob3d *r = drawing ? vxl_ob3d_get(drawing) : nullptr)
            refreshed = product(p, r->last_projection, r->last_modelview);
        break;
    case family::texture_matrix: refreshed = texture_matrix(p, id->index); break;
    case family::light_viewproj: refreshed = from_attr(p, find_light_index(g, id->index), a.viewproj_matrix); break;
    // States of the other passes end here without an error, so that the pass goes on to the next
    // parameter.
    default: break;
    }
    return VXL_ERR_NONE;
}

// ---- textures ----

vxl_err texture_dim(vxl_gl_shader *x, long number, float *width, float *height, float *depth)
{
    void *drawing = vxl_gl_shader_drawing_object(x);
    // Texture numbers start at 1, and 8 is the size of the names array below.
    if (!drawing || number < 1 || number > 8)
        return VXL_ERR_GENERIC;
    qor_symbol *names[8] = {};
    // Reads the names up to the wanted one and uses the last: for number 3 the first three are
    // fetched and names[2] is taken. Fewer names than that means the object has no such texture.
    if (vxl_attr_getsym_array(drawing, attr_words().texture, number, names) < number || !named(names[number - 1]))
        return VXL_ERR_GENERIC;
    void *t = vxl_object_findregistered(names[number - 1]);
    // The class is checked before the size attributes are read, since another kind of object can
    // be registered under the same name.
    if (!t || vxl_object_classname(t) != ps_vxl_gl_texture)
        return VXL_ERR_GENERIC;
    const auto &a = attr_words();
    *width = float(vxl_attr_getlong(t, a.width));
    *height = float(vxl_attr_getlong(t, a.height));
    *depth = float(vxl_attr_getlong(t, a.depth));
    return VXL_ERR_NONE;
}

vxl_err texture_pass(vxl_gl_shader *x)
{
    // Holds the outcome of the latest size query. Unlike each_state_param, this pass goes on after
    // a failure, so one absent texture does not keep the others from being refreshed.
    vxl_err last = VXL_ERR_NONE;
    each_program(x, [&](vxl_gl_shader_program *program) {
        each_param(program, [&](vxl_gl_shader_param *p) {
            const state_id *id = state_of(p);
            if (!id || id->kind != family::texdim)
                return;
            // The fourth component has no size to hold and is always 1.
            float v[4] = {0, 0, 0, 1};
            // The state's index counts from 0 and texture numbers from 1, so TEXDIM0 asks for
            // texture 1.
            last = texture_dim(x, id->index + 1, &v[0], &v[1], &v[2]);
            if (last)
                return;
            qor_atom atoms[4];
            // A parameter with two components gets width and height. Larger counts stop at the
            // four values there are, and a negative count sets none.
            const long n = long(std::clamp<int64_t>(p->components, 0, 4));
            for (long i = 0; i < n; ++i)
                atom_setfloat(&atoms[i], v[i]);
            vxl_gl_shader_param_setdefault(p, nullptr, n, atoms);
        });
    });
    return last;
}

// ---- the general states ----

// The float answer of a query message of exactly n atoms.
bool answer(void *o, qor_symbol *msg, long n, float *out)
{
    qor_atom rv;
    // Set to a plain number first, so that an object that gives no answer is recognised by the
    // type test below.
    atom_setlong(&rv, 0);
    vxl_object_method_typed(o, msg, 0, nullptr, &rv);
    if (rv.a_type != QOR_A_OBJ)
        return false;
    long count = 0;
    qor_atom *atoms = nullptr;
    atomarray_getatoms(static_cast<qor_atomarray *>(atom_getobj(&rv)), &count, &atoms);
    // An array of another length is refused whole, and out is then left untouched.
    const bool ok = count == n;
    for (long i = 0; ok && i < n; ++i)
        out[i] = float(atom_getfloat(&atoms[i]));
    // The answered array belongs to this function and is released whether or not its length was
    // right.
    object_free(atom_getobj(&rv));
    return ok;
}

vxl_err assign_general(vxl_gl_shader *x, vxl_gl_shader_param *p)
{
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(x);
    if (!g)
        return VXL_ERR_INVALID_PTR;
    const state_id *id = state_of(p);
    if (!id)
        return VXL_ERR_NONE;
    const auto &a = attr_words();
    void *camera = find_active_camera(g);
    void *drawing = vxl_gl_shader_drawing_object(x);
    // Starts as zeros, so components that a query does not fill are written as 0, not as garbage.
    float v[4] = {};
    int64_t limit = 4;
    bool got = true;
    switch (id->kind) {
    case family::camera_position:
    case family::camera_direction: {
        const bool position = id->kind == family::camera_position;
        if (camera)
            vxl_attr_getfloat_array(camera, position ? a.position : a.direction, 3, v);
        else if (drawing)
            answer(drawing, position ? a.getcamera : a.getlookat, 3, v), limit = 3;
        else
            got = false;
        break;
    }
    case family::viewport:
    case family::inverse_viewport: {
        long dim[2] = {};
        // The camera's viewport is preferred, and the drawing object's destination size is used
        // when the camera has none or cannot give both numbers.
        got = (camera && vxl_attr_getlong_array(camera, a.vp_dim, 2, dim) == 2) ||
              (drawing && vxl_attr_getlong_array(drawing, a.dest_dim, 2, dim) == 2);
        limit = 2;
        // INVERSE_VIEWPORT gives one over the size: 640 pixels become 0.0015625. A size of 0 gives
        // 0, which avoids a division by zero.
        for (int i = 0; i < 2; ++i)
            v[i] = id->kind == family::viewport ? float(dim[i]) : dim[i] ? 1.f / float(dim[i]) : 0.f;
        break;
    }
    case family::near_clip:
    case family::far_clip:
        got = camera != nullptr;
        if (got)
            v[0] = float(vxl_attr_getfloat(camera, id->kind == family::near_clip ? a.near_clip : a.far_clip));
        limit = 1;
        break;
    case family::far_corner:
        // Without a camera the three zeros are still written, unlike the clip distances, which
        // keep their old values.
        if (camera)
            vxl_attr_getfloat_array(camera, a.far_corner, 3, v);
        limit = 3;
        break;
    case family::material: glGetMaterialfv(GL_FRONT, id->name, v); break;
    // GL numbers its lights in a row from GL_LIGHT0. Cutoff and exponent fill one float of v and
    // the spot direction three, and the rest stay 0.
    case family::light: glGetLightfv(GLenum(GL_LIGHT0 + id->index), id->name, v); break;
    case family::light_range: {
        void *light = find_light_index(g, id->index);
        got = light != nullptr;
        if (got)
            v[0] = float(vxl_attr_getfloat(light, a.shadowrange));
        limit = 1;
        break;
    }
    default: got = false;
    }
    if (got && p->floats) {
        // The smallest limit wins: a viewport has two values, so a parameter with four components
        // has just its first two written.
        const int64_t n = std::min({p->components, limit, p->float_count, int64_t(4)});
        std::copy_n(v, std::max<int64_t>(n, 0), p->floats);
    }
    return VXL_ERR_NONE;
}

// Runs assign on the parameters that have a state and storage, until one fails. The walk itself
// cannot be cut short, so the test of e skips the remaining ones, and the first error is returned.
template <class F> vxl_err each_state_param(vxl_gl_shader *x, F &&assign)
{
    vxl_err e = VXL_ERR_NONE;
    each_program(x, [&](vxl_gl_shader_program *program) {
        each_param(program, [&](vxl_gl_shader_param *p) {
            if (!e && named(p->state) && p->floats)
                e = assign(p);
        });
    });
    return e;
}

vxl_err matrix_pass(vxl_gl_shader *x)
{
    return each_state_param(x, [&](vxl_gl_shader_param *p) {
        bool refreshed = false;
        const vxl_err e = assign_matrix(x, p, refreshed);
        // A transform works on the stored floats in place. If nothing was refreshed, they are
        // already transformed, and a second INVERSE would turn them back.
        if (!e && refreshed)
            transform(p);
        return e;
    });
}

vxl_err general_pass(vxl_gl_shader *x)
{
    return each_state_param(x, [&](vxl_gl_shader_param *p) { return assign_general(x, p); });
}

} // namespace

namespace vxl::shader {

// Runs the passes in a fixed order and stops at the first one that returns an error, so the
// parameters of the later passes keep their previous values.
vxl_err refresh_state_params(vxl_gl_shader *x)
{
    if (vxl_err e = matrix_pass(x))
        return e;
    if (vxl_err e = texture_pass(x))
        return e;
    return general_pass(x);
}

} // namespace vxl::shader

extern "C" {

VXL_API vxl_err vxl_gl_shader_set_matrix_state_param(vxl_gl_shader *x)
{
    return x ? vxl::guarded_err([&] { return matrix_pass(x); }) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_shader_set_texture_state_param(vxl_gl_shader *x)
{
    return x ? vxl::guarded_err([&] { return texture_pass(x); }) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_shader_set_general_state_param(vxl_gl_shader *x)
{
    return x ? vxl::guarded_err([&] { return general_pass(x); }) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_shader_assign_matrix_state_to_param(vxl_gl_shader *x, vxl_gl_shader_param *p)
{
    // The flag is dropped here, and the transform is not applied: callers of this entry point do
    // that with a call of their own.
    bool refreshed = false;
    return x && p ? vxl::guarded_err([&] { return assign_matrix(x, p, refreshed); }) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_shader_assign_general_state_to_param(vxl_gl_shader *x, vxl_gl_shader_param *p)
{
    return x && p ? vxl::guarded_err([&] { return assign_general(x, p); }) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_shader_apply_matrix_transform_to_param(vxl_gl_shader_param *p)
{
    // A missing transform is an error here, while one with an unknown name is accepted and changes
    // nothing. Each call transforms the floats again, so call it once after each refresh.
    if (!p || !p->transform)
        return VXL_ERR_INVALID_PTR;
    transform(p);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_shader_get_texture_dim(vxl_gl_shader *x, long number, float *width, float *height,
                                              float *depth)
{
    // The number counts from 1, and the three sizes are written only if the texture is found.
    if (!x || !width || !height || !depth)
        return VXL_ERR_GENERIC;
    return vxl::guarded_err([&] { return texture_dim(x, number, width, height, depth); });
}

VXL_API void *vxl_gl_shader_find_active_camera(vxl_gl_scenegraph *g)
{
    return vxl::guarded(static_cast<void *>(nullptr), [&] { return find_active_camera(g); });
}

VXL_API void *vxl_gl_shader_find_light_index(vxl_gl_scenegraph *g, long index)
{
    return vxl::guarded(static_cast<void *>(nullptr), [&] { return find_light_index(g, index); });
}

} // extern "C"

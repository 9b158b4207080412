// The light: a 3D object that draws nothing, joins its scene graph's light
// list while enabled, loads itself into an OpenGL light when an object is
// drawn with lighting, and owns the objects its shadow map is made with.
#include "gl/materials/light/light.hpp"

#include "core/attr.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/object/ob3d.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_texture.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <qor/queue.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vxl::light {

namespace {

// Null until vxl_gl_light_init has made the class. It also marks the class as made, so a second
// init does not register it again.
qor_class *light_class = nullptr;

// Looked up on every use and not kept in the light, because a change of `drawto` can put the light
// in another graph.
vxl_gl_scenegraph *graph_of(vxl_gl_light *x)
{
    return vxl_gl_scenegraph_getscenegraph_fromptr(x);
}

// Null when the light has no 3D part; callers test for it and then fall back to defaults or do
// nothing.
void *node_of(vxl_gl_light *x)
{
    return x->ob3d ? vxl::ob3d::anim_node(x->ob3d) : nullptr;
}

// The objects the light owns that follow its context.
template <class F> void each_owned(vxl_gl_light *x, F &&f)
{
    // Null entries are skipped, so this also works on a light whose shadow objects are not all
    // made yet. The parameter list is left out because it is made without a context.
    for (void *o : {static_cast<void *>(x->blur[0]), static_cast<void *>(x->blur[1]),
                    static_cast<void *>(x->casters[0]), static_cast<void *>(x->casters[1]), x->shadow_camera,
                    x->shadow_texture})
        if (o)
            f(o);
}

// ---- OpenGL light index ----

// NaN and values below lo give lo.
float held(float v, float lo, float hi)
{
    // The test is written as v > lo because a comparison with NaN is false and so falls to lo.
    // With limits 0 and 90, 100 gives 90, -5 gives 0 and NaN gives 0.
    return v > lo ? std::min(v, hi) : lo;
}

// Copies the light's fields and its node's world placement into one fixed-function OpenGL light.
// It does not switch that light on; "enable_light" does. The index must already be in range, which
// m_setup_light checks.
void setup_light(vxl_gl_light *x, long index)
{
    // OpenGL calls need a current context, so without one nothing is loaded.
    if (!vxl_gl_get_context())
        return;
    // OpenGL numbers its light constants consecutively, so index 2 is GL_LIGHT2.
    const GLenum L = GLenum(GL_LIGHT0 + index);
    // Used when there is no node: a light at the origin that shines down the negative z axis.
    float dir[3] = {0, 0, -1}, pos[3] = {0, 0, 0};
    if (void *node = node_of(x)) {
        // The node updates first, so that the world direction and position read next reflect its
        // latest changes.
        vxl_object_method(node, syms().update);
        vxl_attr_getfloat_array(node, syms().worlddir, 3, dir);
        vxl_attr_getfloat_array(node, syms().worldpos, 3, pos);
    }
    const bool spot = x->type == syms().spot;
    if (spot) {
        // `spot_angle` is the full width of the cone and OpenGL wants the half angle: 90 becomes a
        // cutoff of 45. Values above 180 are held at 90, the widest cone OpenGL accepts.
        glLightf(L, GL_SPOT_CUTOFF, held(x->spot_angle * 0.5f, 0, 90));
        // GL refuses an exponent past 128.
        glLightf(L, GL_SPOT_EXPONENT, held(x->spot_falloff, 0, 128));
    } else {
        // 180 is OpenGL's value for light in all directions. It must be set even without a cone,
        // since the same index may still hold the cutoff of an earlier spot.
        glLightf(L, GL_SPOT_CUTOFF, 180);
    }
    glLightfv(L, GL_DIFFUSE, x->diffuse);
    glLightfv(L, GL_SPECULAR, x->specular);
    glLightfv(L, GL_AMBIENT, x->ambient);
    // OpenGL refuses negative attenuation but sets no upper limit, so only the lower bound has an
    // effect on finite values.
    const float huge = HUGE_VALF;
    glLightf(L, GL_CONSTANT_ATTENUATION, held(x->atten_const, 0, huge));
    glLightf(L, GL_LINEAR_ATTENUATION, held(x->atten_linear, 0, huge));
    glLightf(L, GL_QUADRATIC_ATTENUATION, held(x->atten_quad, 0, huge));
    // A fourth component of 0 makes OpenGL read the vector as the direction towards the light,
    // hence the signs: shining along 0 0 -1 is passed as 0 0 1 0. A fourth component of 1 makes it
    // a place.
    const float position[4] = {-dir[0], -dir[1], -dir[2], 0}, point[4] = {pos[0], pos[1], pos[2], 1};
    // Any type other than `directional` is placed as a point, spots included. OpenGL transforms
    // the position by the modelview matrix in force at this call, and these are world values, so
    // the camera's view must be loaded there beforehand.
    glLightfv(L, GL_POSITION, x->type == syms().directional ? position : point);
    if (spot)
        glLightfv(L, GL_SPOT_DIRECTION, dir);
    vxl_gl_object_report_error(x, "vxl.gl.light: setting up light");
}

// ---- messages ----

bool light_index(long index)
{
    // Without a support record every index is refused. With a light count of 8, index 7 passes and
    // 8 does not.
    const vxl_gl_support *caps = vxl_gl_get_support();
    return caps && index >= 0 && index < caps->light_count;
}

// An index out of range is ignored without an error, as in the enable and disable messages.
void *m_setup_light(void *o, long index)
{
    if (light_index(index))
        setup_light(as_light(o), index);
    return nullptr;
}

// The switch belongs to the OpenGL context and not to this light, so the object is not used. The
// light's values are loaded separately by "setup_light".
void *m_enable_light(void *, long index)
{
    if (light_index(index))
        glEnable(GLenum(GL_LIGHT0 + index));
    return nullptr;
}

// Switches the index off whichever light was loaded into it; its loaded values stay as they were.
void *m_disable_light(void *, long index)
{
    if (light_index(index))
        glDisable(GLenum(GL_LIGHT0 + index));
    return nullptr;
}

// The scene graph sends the index through the typed call, which reaches a
// private message only through a typed wrapper of its name.
template <void *(*M)(void *, long)> vxl_err typed_index(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *)
{
    // Only a missing argument is an error. An index that the handler ignores as out of range still
    // answers success.
    if (argc < 1 || !argv)
        return VXL_ERR_GENERIC;
    M(o, long(atom_getlong(argv)));
    return VXL_ERR_NONE;
}

// Parameters are kept in the light's own list, and the list's error code is handed back in the
// pointer-sized return value.
void *m_param(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    return as_arg(vxl_gl_material_shader_set_param(as_light(o)->params, argc, argv));
}

// Answers "ob3d_draw": the light is a 3D object and gets the draw message, but has no geometry to
// draw.
void *m_nothing(void *)
{
    return nullptr;
}

void *m_get_params(void *o, vxl_gl_material_param_list **out)
{
    return vxl_gl_material_shader_get_params(as_light(o)->params, out);
}

void *m_set_params(void *o, vxl_gl_material_param_list *list)
{
    return as_arg(vxl_gl_material_shader_set_params(as_light(o)->params, list));
}

// Takes the light off the list of the graph that is closing. `enable` is left as it is, so
// m_dest_changed can add the light again in its next context.
void *m_dest_closing(void *o)
{
    vxl_gl_scenegraph_remove_light(graph_of(as_light(o)), o);
    return nullptr;
}

// The deferred half of moving out of a node's context. The host drops the
// task when the light is freed first.
void move_to(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    // An empty name leaves the light where it is, which covers a root graph without a context
    // name. Otherwise setting `drawto` also runs filter_drawto, so the owned shadow objects move
    // along.
    if (argc > 0 && argv && atom_getsym(argv) != _vxl_sym_nothing)
        object_attr_setvalueof(o, syms().drawto, 1, argv);
}

// Settles the light in its new graph. Under a node it schedules a move to the root context and
// stops; under a render context it joins the light list if enabled. Unless the light is under a
// node, the parameter descriptions are then loaded, even when no graph was found.
void *m_dest_changed(void *o)
{
    vxl_gl_light *x = as_light(o);
    const bool enabled = x->ob3d && x->ob3d->enable;
    if (vxl_gl_scenegraph *g = graph_of(x)) {
        if (g->owner_kind == 2 && g->owner) {
            // The warning is posted only when the owner's `vxl_world` is 0; the move to the root
            // happens in both cases.
            if (!vxl_attr_getlong(g->owner, syms().vxl_world))
                vxl_object_post(x, "warning: vxl.gl.node cannot contain lights - adding to parent render context");
            if (vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root(g)) {
                qor_atom a;
                atom_setsym(&a, root->ctxname ? root->ctxname : _vxl_sym_nothing);
                // Put off to the low-priority queue so that `drawto` is not set again while the
                // message about its last change is still being handled.
                defer_low(x, move_to, nullptr, 1, &a);
            }
            return nullptr; // the new context brings its own "dest_changed"
        }
        // A disabled light stays off the list here and joins later through filter_enable.
        if (g->owner_kind == 1 && enabled)
            vxl_gl_scenegraph_add_light(g, x);
    }
    load_descriptions(x);
    return nullptr;
}

void *m_capture_shadowmap(void *o, vxl_gl_scenegraph *g)
{
    return as_arg(capture_shadowmap(as_light(o), g));
}

// The message in front goes to the shadow texture through the typed call,
// which refuses private methods: the words come from outside.
void *m_sendoutput(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    // Without a shadow texture the message is dropped. Otherwise both blur slabs get it as
    // "sendoutput" with all its words, while the shadow texture gets it unwrapped.
    vxl_gl_light *x = as_light(o);
    if (!x->shadow_texture)
        return nullptr;
    for (vxl_gl_slab *s : x->blur)
        if (s)
            object_method_typed(s, syms().sendoutput, argc, argv, nullptr);
    // The first word becomes the message and the rest its arguments: "sendoutput dim 256 256"
    // reaches the texture as "dim 256 256". A message that starts with a number is not sent to the
    // texture.
    if (argc > 0 && argv && argv->a_type == QOR_A_SYM)
        object_method_typed(x->shadow_texture, atom_getsym(argv), argc - 1, argv + 1, nullptr);
    return nullptr;
}

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

// ---- set filters ----

vxl_err filter_enable(void *o, void *, long argc, qor_atom *argv)
{
    // The decision is taken from the incoming value and not from the stored field, so it does not
    // depend on whether the field has been written yet.
    vxl_gl_light *x = as_light(o);
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    if (atom_getlong(argv) != 0)
        vxl_gl_scenegraph_add_light(graph_of(x), x);
    else
        vxl_gl_scenegraph_remove_light(graph_of(x), x);
    return VXL_ERR_NONE;
}

// The node takes the new value first (the node turns) and updates; then the
// light's `direction` and `lookat`, other than the one being set, follow it.
vxl_err filter_node(void *o, void *attr, long argc, qor_atom *argv)
{
    // Keeps the light and its node turned the same way. `direction`, `lookat`, `rotate`,
    // `rotatexyz` and `quat` all share this filter.
    vxl_gl_light *x = as_light(o);
    void *node = node_of(x);
    if (argc < 1 || !argv || !node)
        return VXL_ERR_NONE;
    // The attribute's name tells which of the shared attributes is being set, and the node is
    // given the value under that same name.
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    object_attr_setvalueof(node, name, argc, argv);
    vxl_object_method(node, syms().update);
    // The attribute being set is left out, since its value is already on the way in from the
    // caller. Setting `quat` therefore refreshes both fields, while setting `direction` refreshes
    // only `lookat`.
    if (name != syms().direction) {
        vxl_attr_getfloat_array(node, syms().direction, 3, x->direction);
        // The field was written directly, past its setter, so the change has to be announced
        // separately.
        vxl_attr_user_touch(x, syms().direction);
    }
    if (name != syms().lookat) {
        vxl_attr_getfloat_array(node, syms().lookat, 3, x->lookat);
        vxl_attr_user_touch(x, syms().lookat);
    }
    return VXL_ERR_NONE;
}

vxl_err filter_drawto(void *o, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // The owned objects must share the light's context, so they are given the same name. Only the
    // first atom is passed on.
    each_owned(as_light(o), [&](void *owned) { object_attr_setvalueof(owned, syms().drawto, 1, argv); });
    return VXL_ERR_NONE;
}

// ---- attributes ----

qor_symbol *first_symbol(long argc, qor_atom *argv)
{
    // Null for an empty list or a first atom that is not a symbol, which the setters take as no
    // change. Further atoms are ignored.
    return argc > 0 && argv && argv->a_type == QOR_A_SYM ? atom_getsym(argv) : nullptr;
}

// A changed `type` or `shadows` regenerates the materials that use the
// light; the same value again regenerates nothing.
vxl_err set_type(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_light *x = as_light(o);
    qor_symbol *v = first_symbol(argc, argv);
    if (!v || v == x->type)
        return VXL_ERR_NONE;
    // Stored before the graph is told, so that whatever is regenerated in response reads the new
    // type.
    x->type = v;
    vxl_gl_scenegraph_light_changed(graph_of(x), x);
    return VXL_ERR_NONE;
}

vxl_err set_shadows(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_light *x = as_light(o);
    if (argc < 1 || !argv || atom_getlong(argv) == x->shadows)
        return VXL_ERR_NONE;
    x->shadows = atom_getlong(argv);
    vxl_gl_scenegraph_light_changed(graph_of(x), x);
    return VXL_ERR_NONE;
}

// The choice goes through set_quality instead of being stored here; a value that is not a symbol
// leaves the quality as it was.
vxl_err set_shadowquality(void *o, void *, long argc, qor_atom *argv)
{
    if (qor_symbol *v = first_symbol(argc, argv))
        set_quality(as_light(o), v);
    return VXL_ERR_NONE;
}

// A symbol answer; none reads as nothing.
template <class F> vxl_err give_symbol(long *argc, qor_atom **argv, F &&symbol)
{
    return vxl::give_one(argc, argv, [&](qor_atom *dst) {
        qor_symbol *s = symbol();
        atom_setsym(dst, s ? s : _vxl_sym_nothing);
    });
}

vxl_err get_shadowtexoutname(void *o, void *, long *argc, qor_atom **argv)
{
    return give_symbol(argc, argv, [o] { return shadow_map_name(as_light(o)); });
}

vxl_err get_shadowcamoutname(void *o, void *, long *argc, qor_atom **argv)
{
    void *camera = as_light(o)->shadow_camera;
    return give_symbol(argc, argv, [camera] { return camera ? vxl_attr_getsym(camera, syms().name) : nullptr; });
}

vxl_err get_viewproj_matrix(void *o, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    // Returns the error if there is one, and success without writing anything if no storage was
    // given.
    if (vxl_err e = vxl::give_atoms(16, argc, argv, &dst); e || !dst)
        return e;
    // The identity matrix is the answer when the light has no shadow camera.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (void *camera = as_light(o)->shadow_camera)
        vxl_attr_getfloat_array(camera, syms().viewproj_matrix, 16, m);
    // The count comes from the caller's variable as give_atoms left it. It must not exceed 16, the
    // size of m.
    for (long i = 0; i < *argc; ++i)
        atom_setfloat(dst + i, m[i]);
    return VXL_ERR_NONE;
}

using vxl::attr_deferred;
// Rows with these flags compute their value in a getter and have no setter or field in the light,
// so their offset of 0 is not a place to read from.
constexpr long read_only = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_OPAQUE_USER;
constexpr long hidden = QOR_ATTR_SET_OPAQUE | QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER;
// The table keeps the address of each symbol variable and not its value, so it can be built before
// the symbols themselves are filled in.
qor_symbol *const *const L = &_vxl_sym_long;
qor_symbol *const *const SYM = &_vxl_sym_symbol;
qor_symbol *const *const F32 = &_vxl_sym_float32;
constexpr const char *since = "7.0.0";

#define AT(field) offsetof(vxl_gl_light, field)
// A count of 0 marks a single value, while 3, 4 and 16 are array lengths. `direction` and `lookat`
// name filter_node here; the turning attributes that come with the 3D part get it in
// vxl_gl_light_init.
const attr_row attrs[] = {
    {"shadows", L, attr_deferred, AT(shadows), 0, 0, nullptr, QOR_METHOD(set_shadows),
     {.label = "Shadows", .style = "onoff", .introduced = since}},
    {"direction", F32, attr_deferred, AT(direction), 3, 0, nullptr, nullptr, {"Direction"}, filter_node},
    {"lookat", F32, attr_deferred, AT(lookat), 3, 0, nullptr, nullptr, {"Lookat"}, filter_node},
    {"type", SYM, attr_deferred, AT(type), 0, 0, nullptr, QOR_METHOD(set_type),
     {.label = "Type", .style = "enum", .enumvals = "point directional spot", .basic = true}},
    {"ambient", F32, attr_deferred, AT(ambient), 4, 0, nullptr, nullptr,
     {.label = "Ambient", .style = "rgba", .basic = true}},
    {"diffuse", F32, attr_deferred, AT(diffuse), 4, 0, nullptr, nullptr,
     {.label = "Diffuse", .style = "rgba", .basic = true}},
    {"specular", F32, attr_deferred, AT(specular), 4, 0, nullptr, nullptr,
     {.label = "Specular", .style = "rgba", .basic = true}},
    {"spot_angle", F32, attr_deferred, AT(spot_angle), 0, 0, nullptr, nullptr, {"Spot Angle"}},
    {"spot_falloff", F32, attr_deferred, AT(spot_falloff), 0, 0, nullptr, nullptr, {"Spot Faloff"}},
    {"atten_const", F32, attr_deferred, AT(atten_const), 0, 0, nullptr, nullptr, {"Atten Constant"}},
    {"atten_linear", F32, attr_deferred, AT(atten_linear), 0, 0, nullptr, nullptr, {"Atten Linear"}},
    {"atten_quad", F32, attr_deferred, AT(atten_quad), 0, 0, nullptr, nullptr, {"Atten Quadratic"}},
    {"shadowrange", F32, attr_deferred, AT(shadowrange), 0, 0, nullptr, nullptr,
     {.label = "Shadow Range", .introduced = since}},
    {"shadowblur", F32, attr_deferred, AT(shadowblur), 0, 0, nullptr, nullptr,
     {.label = "Shadow Blur", .introduced = since}},
    {"shadowtexoutname", SYM, read_only, 0, 0, 0, QOR_METHOD(get_shadowtexoutname), nullptr,
     {.label = "Shadow Tex Out Name", .introduced = since}},
    {"viewproj_matrix", F32, read_only, 0, 16, 0, QOR_METHOD(get_viewproj_matrix), nullptr,
     {.label = "View Proj Matrix", .introduced = since}},
    {"shadowquality", SYM, attr_deferred, AT(shadowquality), 0, 0, nullptr, QOR_METHOD(set_shadowquality),
     {.label = "Shadow Quality", .style = "enum", .enumvals = "lo med-lo med med-hi hi", .introduced = since}},
    {"shadowcamoutname", SYM, hidden, 0, 0, 0, QOR_METHOD(get_shadowcamoutname)},
};
#undef AT

constexpr int deferred = QOR_A_DEFER_LOW;
// The three OpenGL index messages appear twice, once as the direct method and once as its typed
// wrapper. Both entries must keep the same name, or the typed call no longer finds the method.
const method_row methods[] = {
    {"param", QOR_METHOD(m_param), deferred, method_undocumented},
    {"ob3d_draw", QOR_METHOD(m_nothing)},
    {"get_params", QOR_METHOD(m_get_params)},
    {"set_params", QOR_METHOD(m_set_params)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"setup_light", QOR_METHOD(m_setup_light)},
    {"enable_light", QOR_METHOD(m_enable_light)},
    {"disable_light", QOR_METHOD(m_disable_light)},
    {"setup_light", QOR_METHOD(typed_index<m_setup_light>), QOR_A_GIMMEBACK, method_typed_wrapper},
    {"enable_light", QOR_METHOD(typed_index<m_enable_light>), QOR_A_GIMMEBACK, method_typed_wrapper},
    {"disable_light", QOR_METHOD(typed_index<m_disable_light>), QOR_A_GIMMEBACK, method_typed_wrapper},
    {"capture_shadowmap", QOR_METHOD(m_capture_shadowmap)},
    {"sendoutput", QOR_METHOD(m_sendoutput), deferred},
    {"register", QOR_METHOD(m_register)},
};

// ---- construction ----

void set_floats(vxl_gl_light *x, qor_symbol *attr, std::initializer_list<float> v)
{
    // Sets through the attribute and not the field, so that filters run and the node hears of the
    // value.
    vxl_attr_setfloat_array(x, attr, long(v.size()), std::data(v));
}

// Writes the fields directly. For `type` this skips set_type, so a light under construction does
// not ask its graph to regenerate materials.
void colour_defaults(vxl_gl_light *x)
{
    std::copy_n((const float[]){0, 0, 0, 1}, 4, x->ambient);
    std::fill_n(x->diffuse, 4, 1.0f);
    std::fill_n(x->specular, 4, 1.0f);
    x->spot_angle = 90;
    x->spot_falloff = 0;
    x->atten_const = 1;
    x->atten_linear = x->atten_quad = 0;
    x->type = syms().directional;
}

// The unique name lets other objects refer to this one by name, as `shadowcamoutname` does for the
// camera. Returns null if the object could not be made.
void *owned(qor_symbol *cls, qor_symbol *context)
{
    void *o = vxl_object_new(cls, context);
    if (o)
        vxl_attr_setsym(o, syms().name, vxl_symbol_unique());
    return o;
}

// Makes the camera, two caster shaders, the texture and two blur slabs. On failure it returns
// false and leaves what it has made in the light, where vxl_gl_light_free picks it up.
bool make_shadow_objects(vxl_gl_light *x, qor_symbol *context)
{
    const long size[2] = {512, 512};
    const long viewport[4] = {0, 0, 512, 512};
    if (!(x->shadow_camera = owned(syms().vxl_gl_camera, context)))
        return false;
    // Starts disabled, so the camera does not take part in the context's ordinary drawing. Its
    // viewport is in absolute pixels and matches the 512 by 512 texture made below.
    vxl_attr_setlong(x->shadow_camera, syms().enable, 0);
    vxl_attr_setsym(x->shadow_camera, syms().vp_mode, syms().absolute);
    vxl_attr_setlong_array(x->shadow_camera, syms().viewport, 4, viewport);
    // The loop variable is a reference, so each new object is stored in the light at once and is
    // not lost if the next one fails.
    for (vxl_gl_shader *&c : x->casters)
        if (!(c = static_cast<vxl_gl_shader *>(owned(ps_vxl_gl_shader, context))))
            return false;
    if (!(x->shadow_texture = owned(syms().vxl_gl_texture, context)))
        return false;
    // With adapting off, the texture keeps the size set on the next line.
    vxl_attr_setlong(x->shadow_texture, syms().adapt, 0);
    vxl_attr_setlong_array(x->shadow_texture, syms().dim, 2, size);
    vxl_attr_setsym(x->shadow_texture, syms().type, syms().float16);
    for (vxl_gl_slab *&s : x->blur)
        if (!(s = static_cast<vxl_gl_slab *>(owned(syms().vxl_gl_slab, context))))
            return false;
    x->shadowblur = 0.2f;
    gl_light_setshadowtexdefaults(x->shadow_texture);
    // Each slab draws into an output texture of its own, which needs the same defaults as the
    // shadow texture itself.
    for (vxl_gl_slab *s : x->blur)
        gl_light_setshadowtexdefaults(vxl_object_method(s, syms().get_output));
    return true;
}

} // namespace
} // namespace vxl::light

using namespace vxl::light;

extern "C" {

// Builds the light in stages and frees it if one fails, so the caller gets a complete light or
// null.
VXL_API vxl_gl_light *vxl_gl_light_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_light *>(vxl_object_alloc(light_class));
    if (!x)
        return nullptr;
    // A missing context becomes the empty symbol, and the owned objects are made with the same
    // name as the light.
    qor_symbol *ctx = context ? context : _vxl_sym_nothing;
    if (!vxl_ob3d_new(x, ctx) || !x->ob3d) {
        vxl_object_free(x);
        return nullptr;
    }
    // The three defaults agree: from 1 1 1 along -1 -1 -1 the light faces the origin, which is the
    // `lookat` set below. Direction goes through filter_node to the node.
    set_floats(x, syms().position, {1, 1, 1});
    set_floats(x, syms().direction, {-1, -1, -1});
    std::fill_n(x->lookat, 3, 0.0f);
    if (void *node = node_of(x))
        vxl_object_method(node, syms().update);
    colour_defaults(x);
    x->params = vxl_gl_material_shader_new();
    x->shadowrange = 50;
    x->shadows = 0;
    // Matches the texture size and viewport that make_shadow_objects sets; the three belong
    // together.
    x->shadow_size[0] = x->shadow_size[1] = 512;
    if (!x->params || !make_shadow_objects(x, ctx)) {
        // This runs vxl_gl_light_free on a partly built light, so the pointers not reached yet
        // must read as null.
        vxl_object_free(x);
        return nullptr;
    }
    // Through the setter: the quality is empty until now, so "med" applies.
    qor_atom quality;
    atom_setsym(&quality, syms().med);
    object_attr_setvalueof(x, syms().shadowquality, 1, &quality);
    return x;
}

VXL_API void vxl_gl_light_free(vxl_gl_light *x)
{
    if (!x)
        return;
    // First of all, so that the graph's list no longer points at the light while its parts are
    // being freed.
    vxl_gl_scenegraph_remove_light(graph_of(x), x);
    vxl_object_free(x->params);
    x->params = nullptr;
    for (vxl_gl_shader *&c : x->casters) {
        vxl_object_free(c);
        // Cleared after freeing, so that each_owned skips the entry if a later step still reaches
        // the light.
        c = nullptr;
    }
    vxl_object_free(x->shadow_texture);
    vxl_object_free(x->shadow_camera);
    x->shadow_texture = x->shadow_camera = nullptr;
    for (vxl_gl_slab *&s : x->blur) {
        vxl_object_free(s);
        s = nullptr;
    }
    // The 3D part goes last, because the light's link to its node and graph runs through it.
    vxl_ob3d_free(x);
}

// Prepares the parameter classes, then makes and registers the light class once. It returns 0 on
// every path, so the result does not tell whether the class was made.
VXL_API long vxl_gl_light_init(void)
{
    vxl_gl_material_param_init();
    vxl_gl_material_shader_init();
    if (light_class)
        return 0;
    light_class = vxl_class_new("vxl_gl_light", QOR_METHOD(vxl_gl_light_new), QOR_METHOD(vxl_gl_light_free),
                                sizeof(vxl_gl_light), QOR_A_DEFSYM, 0);
    if (!light_class)
        return 0;
    // Must come before the filters below: `rotate`, `rotatexyz`, `quat`, `enable` and `drawto` are
    // not in the light's own table, and a filter can be attached only to an attribute the class
    // already has.
    vxl_ob3d_setup(light_class, offsetof(vxl_gl_light, ob3d), VXL_GL_LIGHT_CLASS_FLAGS);
    vxl::add_attrs(light_class, attrs);
    vxl::add_methods(light_class, methods);
    for (qor_symbol *n : {syms().rotate, syms().rotatexyz, syms().quat})
        vxl_attr_addfilterset_proc(vxl_class_attr_get(light_class, n), filter_node);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(light_class, syms().enable), filter_enable);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(light_class, syms().drawto), filter_drawto);
    for (const char *m : {"param", "sendoutput"})
        vxl_class_method_addargsafe(light_class, m, m);
    // Comes after all attributes, methods and filters are in place, so the class is complete once
    // it can be found by name.
    vxl_class_register(light_class);
    return 0;
}

} // extern "C"

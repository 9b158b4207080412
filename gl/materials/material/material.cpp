// The material: a 3D object that draws nothing but gives the objects naming
// it a shader generated from its models, textures and options and from the
// lights of its scene graph. Generating and building wait for the next
// "bind", where the drawing context is current.
#include "gl/materials/material/material.hpp"

#include "gl/materials/clone/clone.hpp"

#include "core/atoms.hpp"
#include "core/attr.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl_context.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/scenegraph_lights.h"
#include "vexil/symbols.h"

#include <qor/qor.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vxl::material {

namespace {

// Holds a material's settings, the parts it owns and the flags that ask for work. Setters write
// fields and raise generate or rebuild, and vxl_gl_material_bind acts on the flags in order:
// generate, rebuild, uniforms, shader. Generation ends by setting the type attribute, whose setter
// builds at once, so a single bind can go from settings to finished shader. Shading values run
// through set_param, which keeps the field and the material shader's parameter in step. The
// material has to leave its scene graph before its context changes or its ob3d is freed.
qor_class *material_class = nullptr;

// Null while the material has no ob3d, as when construction fails before vxl_ob3d_new, so no
// lookup is made on a half-built object.
vxl_gl_scenegraph *graph_of(vxl_gl_material *x)
{
    return x->ob3d ? vxl_gl_scenegraph_getscenegraph_fromptr(x) : nullptr;
}

// Null for an empty message, a missing argv or a first atom of another type, so callers test one
// pointer instead of three conditions.
qor_symbol *first_symbol(long argc, qor_atom *argv)
{
    return argc > 0 && argv && argv->a_type == QOR_A_SYM ? atom_getsym(argv) : nullptr;
}

bool one_of(qor_symbol *v, std::initializer_list<qor_symbol *> allowed)
{
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

// ---- generation and building ----

void notify_clients(vxl_gl_material *x, qor_symbol *msg)
{
    // A client's handler may make another context current.
    vxl_gl_context *saved = vxl_gl_get_context();
    vxl_object_notify(x, msg, nullptr);
    // Switches back only when a handler really changed the context. With none current at the start
    // there is nothing to go back to, and the handler's choice stays.
    if (saved && saved != vxl_gl_get_context())
        vxl_gl_set_context(saved);
}

// Follows the drawing object to its scene graph and that graph's state, and copies the state's
// capturing for the coming build. A gap anywhere in the chain leaves the earlier count standing.
void capture_count_of(vxl_gl_material *x, void *drawing)
{
    vxl_gl_scenegraph *g = drawing ? vxl_gl_scenegraph_getscenegraph_fromptr(drawing) : nullptr;
    vxl_gl_state *s = g ? vxl_gl_scenegraph_get_state(g) : nullptr;
    if (s)
        x->capture_targets = s->capturing;
}

// ---- messages ----

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

void *m_nothing(void *)
{
    return nullptr;
}

void *m_bind(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    return as_arg(vxl_gl_material_bind(as_material(o), s, argc, argv));
}

void *m_unbind(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    return as_arg(vxl_gl_material_unbind(as_material(o), s, argc, argv));
}

// Generates at once instead of waiting for bind. The flag drops only on success, so a request
// still pending after a failure is tried again at the next bind; the sender is not told of the
// error.
void *m_do_generate(void *o)
{
    vxl_gl_material *x = as_material(o);
    if (vxl_gl_material_do_generate(x) == VXL_ERR_NONE)
        x->generate = 0;
    return nullptr;
}

// Only raises the flag: the build itself happens at the next bind of an enabled material.
void *m_rebuild(void *o)
{
    as_material(o)->rebuild = 1;
    return nullptr;
}

void *m_get_params(void *o, vxl_gl_material_param_list **out)
{
    return vxl_gl_material_shader_get_params(as_material(o)->material_shader, out);
}

void *m_set_params(void *o, vxl_gl_material_param_list *list)
{
    set_params(as_material(o), list);
    return nullptr;
}

void *m_set_uniforms(void *o, vxl_gl_material_param_list *list)
{
    set_uniforms(as_material(o), list);
    return nullptr;
}

void *m_param(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    set_param(as_material(o), argc, argv);
    return nullptr;
}

// Goes through the attribute and not the field, so that its setter and set filters run. The
// material colours and the shininess have filter_override attached in vxl_gl_material_init, so
// resetting them also switches the override on.
void set_through_attr(vxl_gl_material *x, qor_symbol *name, std::initializer_list<float> v)
{
    std::vector<qor_atom> a;
    for (float f : v)
        a.push_back(vxl::float_atom(f));
    object_attr_setvalueof(x, name, long(a.size()), a.data());
}

void reset_shading_model(vxl_gl_material *x)
{
    const auto &s = syms();
    // Both models pass through set_model, which may raise generate, so a changed model shows at
    // the next bind and not here.
    vxl_attr_setsym(x, s.diffuse_model, s.lambert);
    vxl_attr_setsym(x, s.specular_model, s.blinn);
    const std::pair<qor_symbol *, float> values[] = {
        {s.diffuse_size, 0.4f},  {s.diffuse_smooth, 0.1f}, {s.specular_size, 0.3f}, {s.specular_smooth, 0.1f},
        {s.roughness, 1.0f},     {s.darkness, 0.3f},       {s.shininess, 10.0f},    {s.shadow_radius, 0.3f},
        {s.shadow_eps, 0.2f},    {s.shadow_hard, 0.7f},
    };
    // Each value runs its own setter: roughness goes by way of set_shading to the field and on to
    // the material shader, while shadow_radius stops at the field.
    for (const auto &[name, v] : values)
        set_through_attr(x, name, {v});
}

void reset_colors(vxl_gl_material *x)
{
    const auto &s = syms();
    set_through_attr(x, s.mat_emission, {0, 0, 0, 1});
    for (qor_symbol *n : {s.mat_ambient, s.mat_diffuse, s.mat_specular})
        set_through_attr(x, n, {0.5f, 0.5f, 0.5f, 1});
}

void *m_reset_shading_model(void *o, qor_symbol *, long, qor_atom *)
{
    reset_shading_model(as_material(o));
    return nullptr;
}

void *m_reset_colors(void *o, qor_symbol *, long, qor_atom *)
{
    reset_colors(as_material(o));
    return nullptr;
}

// Leaves the texture names in place; emptying those along with the generator is the work of
// m_reset_generator.
void *m_reset(void *o, qor_symbol *, long, qor_atom *)
{
    vxl_gl_material *x = as_material(o);
    reset_shading_model(x);
    reset_colors(x);
    x->vtf_warning_shown = 0;
    return nullptr;
}

// The generator and the input names are emptied together, because vxl_gl_material_rebuild_shader
// hands each non-empty name to the material shader: one left behind would be applied again after
// the next build. No flag is raised here.
void *m_reset_generator(void *o)
{
    vxl_gl_material *x = as_material(o);
    vxl_gl_material_generator_reset(x->generator);
    std::fill_n(x->texture_names, VXL_GL_MATERIAL_INPUTS, syms().empty);
    return nullptr;
}

// A material file's import empties the settings through the typed call,
// which reaches a private message only through a typed wrapper of its name.
vxl_err typed_reset_generator(void *o, qor_symbol *, long, qor_atom *, qor_atom *)
{
    m_reset_generator(o);
    return VXL_ERR_NONE;
}

// ---- parameter queries ----

void answer_atoms(qor_atom *rv, const std::vector<qor_atom> &atoms)
{
    // With no atoms, or when the array cannot be made, rv is left as the sender passed it.
    if (rv && !atoms.empty())
        if (qor_atomarray *a = atomarray_new(long(atoms.size()), atoms.data()))
            atom_setobj(rv, a);
}

// Searches the uniforms list, not the material shader's parameters, so the queries have no answer
// until set_uniforms has stored a list.
vxl_gl_material_param *queried(vxl_gl_material *x, long argc, qor_atom *argv)
{
    qor_symbol *name = first_symbol(argc, argv);
    return name && x->uniforms ? vxl_gl_material_param_list_get_param(x->uniforms, name) : nullptr;
}

// One value answers as a plain float, several as an atom array: a vec3 gives an array of three. A
// null pointer or a count below one answers nothing.
void answer_values(qor_atom *rv, const float *v, int64_t count)
{
    if (!rv || !v || count < 1)
        return;
    if (count == 1) {
        atom_setfloat(rv, v[0]);
        return;
    }
    std::vector<qor_atom> a(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        atom_setfloat(&a[size_t(i)], v[i]);
    answer_atoms(rv, a);
}

// Run by vxl_gl_material_param_list_funall for the records it finds; the vector travels through
// the untyped argument.
void gather_name(vxl_gl_material_param *p, void *names)
{
    auto &v = *static_cast<std::vector<qor_atom> *>(names);
    v.emplace_back();
    atom_setsym(&v.back(), p->name);
}

void *m_getparamlist(void *o, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    vxl_gl_material *x = as_material(o);
    // Growing the vector can throw, so it is filled and answered under guarded and not directly in
    // a method that the message dispatch calls.
    vxl::guarded([&] {
        std::vector<qor_atom> names;
        if (x->uniforms)
            vxl_gl_material_param_list_funall(x->uniforms, gather_name, &names);
        answer_atoms(rv, names);
    });
    return nullptr;
}

void *m_getparamtype(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    if (vxl_gl_material_param *p = queried(as_material(o), argc, argv); p && rv)
        atom_setsym(rv, p->type);
    return nullptr;
}

void *m_getparamval(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    if (vxl_gl_material_param *p = queried(as_material(o), argc, argv))
        vxl::guarded([&] { answer_values(rv, p->values, p->count); });
    return nullptr;
}

// The same route as m_getparamval over the other array; one count serves both, since
// vxl_gl_material_param_new sizes them alike.
void *m_getparamdefault(void *o, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    if (vxl_gl_material_param *p = queried(as_material(o), argc, argv))
        vxl::guarded([&] { answer_values(rv, p->defaults, p->count); });
    return nullptr;
}

// The editor is made on first use and kept in x->editor, so later calls refill the same one. It
// lives until vxl_gl_material_free.
void *m_shader_code(void *o, qor_symbol *, long, qor_atom *)
{
    vxl_gl_material *x = as_material(o);
    const auto &s = syms();
    if (!x->editor)
        x->editor = object_new(s.nobox, s.jed, x);
    if (!x->editor)
        return nullptr;
    object_method(x->editor, s.title, x->generator->name);
    object_method(x->editor, s.settext, object_method(x->shader_text, s.getptr));
    object_method(x->editor, s.visible, as_arg(1));
    object_method(x->editor, s.dirty, as_arg(0));
    return nullptr;
}

// ---- attributes ----

vxl_err set_type(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_material *x = as_material(o);
    qor_symbol *v = first_symbol(argc, argv);
    if (!x || !v)
        return VXL_ERR_INVALID_PTR;
    // The same type again ends here, so a generation that yields the name already held causes no
    // build by this path.
    if (v == x->type)
        return VXL_ERR_NONE;
    x->type = v;
    // Builds now and not at the next bind, so the drawing context must be current.
    // vxl_gl_material_do_generate arrives here by setting the attribute.
    return vxl_gl_material_rebuild_shader(x);
}

vxl_err get_drawto(void *o, void *, long *argc, qor_atom **argv)
{
    const t_ob3d *r = as_material(o)->ob3d;
    return vxl::give_one(argc, argv, [r](qor_atom *a) { atom_setsym(a, r && r->drawto ? r->drawto : syms().empty); });
}

vxl_err set_drawto(void *o, void *attr, long argc, qor_atom *argv)
{
    vxl_gl_material *x = as_material(o);
    qor_symbol *n = first_symbol(argc, argv);
    // Without a symbol the context name becomes the empty one, the same fallback as in
    // vxl_gl_material_new.
    if (!n)
        n = syms().empty;
    if (!x->ob3d || n == x->ob3d->drawto)
        return VXL_ERR_NONE;
    // The graph is looked up from the material itself, so the material leaves the old graph before
    // its context name changes, and joins the new one only after its shader and textures have
    // followed.
    vxl_gl_scenegraph_remove_material(graph_of(x), x);
    qor_atom a = vxl::sym_atom(n);
    if (vxl_err e = vxl_ob3d_dest_name_set(x, attr, 1, &a))
        return e;
    if (x->shader)
        vxl_attr_setsym(x->shader, syms().drawto, n);
    set_textures_drawto(x, n);
    vxl_gl_scenegraph_add_material(graph_of(x), x);
    return VXL_ERR_NONE;
}

vxl_err set_fog(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_material *x = as_material(o);
    const auto &s = syms();
    // An empty message means none. A first atom that is not a symbol gives null, which fails the
    // test below and is ignored without an error.
    qor_symbol *v = argc > 0 && argv ? first_symbol(argc, argv) : s.none;
    if (!one_of(v, {s.none, s.linear, s.exp, s.exp2}))
        return VXL_ERR_NONE;
    // An empty message asks for a build even if the fog is none already, while naming the current
    // mode again does not: exp sent twice raises the flag for the first only.
    if (v != x->fog || argc < 1) {
        x->fog = v;
        x->rebuild = 1;
    }
    return VXL_ERR_NONE;
}

// One body for both models, chosen at compile time: true checks the diffuse names, false the
// specular ones. An unknown name is dropped without an error, and generation is queued only when
// the generator's call returns non-zero.
template <bool Diffuse> vxl_err set_model(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_material *x = as_material(o);
    const auto &s = syms();
    qor_symbol *v = first_symbol(argc, argv);
    const bool known = Diffuse ? one_of(v, {s.lambert, s.oren_nayer, s.toon, s.minnaert, s.oren_nayer_lut})
                               : one_of(v, {s.blinn, s.phong, s.toon, s.ward, s.cook_torrance});
    if (known && vxl_gl_material_generator_set_model(x->generator, Diffuse ? s.diffuse : s.specular, v))
        x->generate = 1;
    return VXL_ERR_NONE;
}

// The models are kept in the generator and not in the material, hence a getter where other rows of
// the table give a field offset.
template <bool Diffuse> vxl_err get_model(void *o, void *, long *argc, qor_atom **argv)
{
    const vxl_gl_material_generator *g = as_material(o)->generator;
    return vxl::give_one(argc, argv, [g](qor_atom *a) { atom_setsym(a, Diffuse ? g->diffuse_model : g->specular_model); });
}

// The shading floats go to their field and, through "param", to the
// generated parameter of their name.
vxl_err set_shading(void *o, void *attr, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // The attribute supplies its own name, so one setter serves every SHADING row: setting
    // roughness to 0.5 reaches set_param as the pair "roughness 0.5".
    qor_atom a[2] = {vxl::sym_atom(static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname))),
                     vxl::float_atom(atom_getfloat(argv))};
    set_param(as_material(o), 2, a);
    return VXL_ERR_NONE;
}

// One softness drives two attributes: 0.3 gives a radius of 0.3 and a hardness of 0.7, the same
// pair that defaults sets. Both go through their own setters.
vxl_err set_shadow_soft(void *o, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double v = atom_getfloat(argv);
    vxl_attr_setfloat(o, syms().shadow_radius, v);
    vxl_attr_setfloat(o, syms().shadow_hard, 1.0 - v);
    return VXL_ERR_NONE;
}

// Softness is read back from the radius alone, so a shadow_hard set by itself does not show here.
vxl_err get_shadow_soft(void *o, void *, long *argc, qor_atom **argv)
{
    const float v = as_material(o)->shadow_radius;
    return vxl::give_one(argc, argv, [v](qor_atom *a) { atom_setfloat(a, v); });
}

vxl_err set_heightmap_mode(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_material *x = as_material(o);
    const auto &s = syms();
    qor_symbol *v = first_symbol(argc, argv);
    if (!v || v == x->heightmap_mode)
        return VXL_ERR_NONE;
    x->heightmap_mode = v;
    // Only a generator that already has a heightmap mode is told to handle the heightmap texture
    // again; otherwise the new mode just waits in the field.
    if (x->generator->heightmap_mode != s.empty)
        vxl_gl_material_generator_do(x, s.texture, s.heightmap, 1);
    return VXL_ERR_NONE;
}

vxl_err get_override(void *o, void *, long *argc, qor_atom **argv)
{
    const t_ob3d *r = as_material(o)->ob3d;
    return vxl::give_one(argc, argv, [r](qor_atom *a) { atom_setlong(a, r ? long(r->override_mask != 0) : 0); });
}

vxl_err set_override(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_material *x = as_material(o);
    // Any non-zero number counts as on, so 5 is stored as 1.
    if (argc > 0 && argv && x->ob3d)
        x->ob3d->override_mask = atom_getlong(argv) != 0;
    return VXL_ERR_NONE;
}

// Setting a lighting colour or the shininess on the material makes its own
// values the drawn objects'.
vxl_err filter_override(void *o, void *, long, qor_atom *)
{
    if (t_ob3d *r = as_material(o)->ob3d)
        r->override_mask = 1;
    return VXL_ERR_NONE;
}

using vxl::attr_deferred;
// Setting is closed to the user but open to code, which the type attribute needs:
// vxl_gl_material_do_generate writes it to start a build.
constexpr long read_only = attr_deferred | QOR_ATTR_SET_OPAQUE_USER;
constexpr long hidden = attr_deferred | QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER;
// Addresses of the symbol variables and not their values, so a row's type can be read when the
// attributes are added and need not be known when this static table is filled.
qor_symbol *const *const L = &_vxl_sym_long;
qor_symbol *const *const SYM = &_vxl_sym_symbol;
qor_symbol *const *const F32 = &_vxl_sym_float32;
constexpr const char *since = "7.0.0";

#define AT(field) offsetof(vxl_gl_material, field)
// Reading takes the field at its offset, writing goes through set_shading. The attribute's name is
// made from the member's, so renaming a member renames the attribute and breaks its match in
// set_param.
#define SHADING(field, text, version)                                                              \
    {#field, F32, attr_deferred, AT(field), 0, 0, nullptr, QOR_METHOD(set_shading), {.label = text, .introduced = version}}
// Rows with a getter give offset 0 because their value is elsewhere: in the ob3d, in the generator
// or, for shadow_soft, derived from the radius.
const attr_row attrs[] = {
    {"type", SYM, read_only, AT(type), 0, 0, nullptr, QOR_METHOD(set_type), {"Type"}},
    {"drawto", SYM, attr_deferred, 0, 0, 0, QOR_METHOD(get_drawto), QOR_METHOD(set_drawto),
     {.label = "Drawto", .basic = true}},
    {"fog", SYM, attr_deferred, AT(fog), 0, 0, nullptr, QOR_METHOD(set_fog),
     {.label = "Fog", .style = "enum", .enumvals = "none linear exp exp2"}},
    {"override", L, attr_deferred, 0, 0, 0, QOR_METHOD(get_override), QOR_METHOD(set_override),
     {.label = "Override", .style = "onoff", .basic = true}},
    {"specular_model", SYM, attr_deferred, 0, 0, 0, QOR_METHOD(get_model<false>), QOR_METHOD(set_model<false>),
     {.label = "Specular Model", .style = "enum", .enumvals = "blinn phong toon ward cook_torrance", .basic = true}},
    {"diffuse_model", SYM, attr_deferred, 0, 0, 0, QOR_METHOD(get_model<true>), QOR_METHOD(set_model<true>),
     {.label = "Diffuse Model", .style = "enum", .enumvals = "lambert oren_nayer toon minnaert", .basic = true}},
    SHADING(diffuse_size, "Diffuse Size", nullptr),
    SHADING(diffuse_smooth, "Diffuse Smooth", nullptr),
    SHADING(specular_size, "Specular Size", nullptr),
    SHADING(specular_smooth, "Specular Smooth", nullptr),
    SHADING(roughness, "Roughness", nullptr),
    SHADING(darkness, "Darkness", nullptr),
    {"shadow_soft", F32, attr_deferred, 0, 0, 0, QOR_METHOD(get_shadow_soft), QOR_METHOD(set_shadow_soft),
     {.label = "Shadow Softness", .introduced = since}},
    SHADING(shadow_radius, "Shadow Radius", since),
    SHADING(shadow_eps, "Shadow Eps", since),
    SHADING(shadow_hard, "Shadow Hardness", since),
    {"heightmap_mode", SYM, attr_deferred, AT(heightmap_mode), 0, 0, nullptr, QOR_METHOD(set_heightmap_mode),
     {.label = "Heightmap Mode", .style = "enum", .enumvals = "parallax vtf vtf_normals"}},
    {"activeinput", L, hidden, AT(activeinput), 0, 0, nullptr, nullptr, {"Active Input"}},
};
#undef SHADING
#undef AT

constexpr int deferred = QOR_A_DEFER_LOW;
// ob3d_draw and the two dest messages answer null, as the material acts in bind and unbind. Nine
// texture messages share m_vxl_gl_texture, which receives the message name and so can tell
// normals_texture from diffuse_texture.
const method_row methods[] = {
    {"register", QOR_METHOD(m_register)},
    {"ob3d_draw", QOR_METHOD(m_nothing)},
    {"dest_changed", QOR_METHOD(m_nothing)},
    {"dest_closing", QOR_METHOD(m_nothing)},
    {"bind", QOR_METHOD(m_bind), deferred},
    {"unbind", QOR_METHOD(m_unbind), deferred},
    {"vxl_matrix", QOR_METHOD(m_vxl_matrix), QOR_A_GIMME},
    {"vxl_gl_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"normals_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"environment_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"specular_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"diffuse_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"ambient_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"emission_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"heightmap_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"glossmap_texture", QOR_METHOD(m_vxl_gl_texture), QOR_A_GIMME},
    {"clear", QOR_METHOD(m_clear), QOR_A_GIMME},
    {"reset_shading_model", QOR_METHOD(m_reset_shading_model), QOR_A_GIMME},
    {"reset_colors", QOR_METHOD(m_reset_colors), QOR_A_GIMME},
    {"reset", QOR_METHOD(m_reset), QOR_A_GIMME},
    {"reset_generator", QOR_METHOD(m_reset_generator)},
    {"reset_generator", QOR_METHOD(typed_reset_generator), QOR_A_GIMMEBACK, method_typed_wrapper},
    {"do_generate", QOR_METHOD(m_do_generate)},
    {"rebuild", QOR_METHOD(m_rebuild)},
    {"get_params", QOR_METHOD(m_get_params)},
    {"set_params", QOR_METHOD(m_set_params)},
    {"set_uniforms", QOR_METHOD(m_set_uniforms)},
    {"param", QOR_METHOD(m_param), deferred},
    {"get_description", QOR_METHOD(m_get_description)},
    {"set_textures", QOR_METHOD(m_set_textures)},
    {"set_textures", QOR_METHOD(typed_set_textures), QOR_A_GIMMEBACK, method_typed_wrapper},
    {"getparamlist", QOR_METHOD(m_getparamlist), QOR_A_GIMMEBACK},
    {"getparamtype", QOR_METHOD(m_getparamtype), QOR_A_GIMMEBACK},
    {"getparamval", QOR_METHOD(m_getparamval), QOR_A_GIMMEBACK},
    {"getparamdefault", QOR_METHOD(m_getparamdefault), QOR_A_GIMMEBACK},
    {"shader_code", QOR_METHOD(m_shader_code), deferred, method_undocumented},
};

// ---- construction ----

void defaults(vxl_gl_material *x)
{
    // The fields are written directly because this runs before make_parts: the material shader, to
    // which set_param passes values on, does not exist yet.
    const auto &s = syms();
    x->type = s.dflt;
    x->fog = s.none;
    std::fill_n(x->texture_names, VXL_GL_MATERIAL_INPUTS, s.empty);
    x->activeinput = 0;
    // Makes the first enabled bind build a shader even if no setting is touched before it.
    x->rebuild = 1;
    x->capture_targets = 0;
    x->generate = 0;
    x->diffuse_size = 0.3f;
    x->diffuse_smooth = 0.1f;
    x->specular_size = 0.3f;
    x->specular_smooth = 0.1f;
    x->roughness = 1.0f;
    x->darkness = 0.3f;
    x->shadow_radius = 0.3f;
    x->shadow_eps = 0.2f;
    x->shadow_hard = 0.7f;
    x->heightmap_mode = s.parallax;
    x->vtf_warning_shown = 0;
}

// Each part is stored in x as soon as it is made, so after a false return the caller can release
// what exists through x alone.
bool make_parts(vxl_gl_material *x, qor_symbol *context)
{
    const auto &s = syms();
    x->shader = vxl_gl_shader_new(context);
    x->shader_text = object_new(s.nobox, s.string, const_cast<char *>(""));
    x->material_shader = vxl_gl_material_shader_new();
    x->generator = vxl_gl_material_generator_create();
    if (!x->shader || !x->shader_text || !x->material_shader || !x->generator)
        return false;
    for (void *&t : x->textures)
        if (!(t = vxl_object_new(s.vxl_gl_texture, context)))
            return false;
    return true;
}

} // namespace

// ---- shared steps ----

void set_params(vxl_gl_material *x, vxl_gl_material_param_list *list)
{
    const auto &s = syms();
    struct field {
        qor_symbol *name;
        float *at;
    };
    const field fields[] = {{s.diffuse_size, &x->diffuse_size},   {s.diffuse_smooth, &x->diffuse_smooth},
                            {s.specular_size, &x->specular_size}, {s.specular_smooth, &x->specular_smooth},
                            {s.roughness, &x->roughness},         {s.darkness, &x->darkness}};
    // Samplers and parameters without values are skipped. A field whose name the list lacks keeps
    // its value, and a null list changes no field.
    for (const field &f : fields) {
        vxl_gl_material_param *p = list ? vxl_gl_material_param_list_get_param(list, f.name) : nullptr;
        if (p && !vxl_gl_material_param_is_sampler(p) && p->count > 0 && p->values)
            *f.at = p->values[0];
    }
    // Comes last because ownership of the list passes here: its records have to be read before
    // that.
    vxl_gl_material_shader_set_params(x->material_shader, list);
}

void set_uniforms(vxl_gl_material *x, vxl_gl_material_param_list *list)
{
    // The list held already: freeing it first would leave it dangling.
    if (list == x->uniforms)
        return;
    // The records need not go with their list: each loses one count, and those that another list
    // holds live on.
    vxl_gl_material_param_list_free(x->uniforms);
    x->uniforms = list;
}

// Refreshes the contents only; making the editor and bringing it up is left to m_shader_code.
void show_in_editor(vxl_gl_material *x)
{
    if (!x->editor)
        return;
    object_method(x->editor, syms().title, x->generator->name);
    object_method(x->editor, syms().settext, object_method(x->shader_text, syms().getptr));
}

// A name without a value leaves the fields alone but is still passed on. "roughness 0.5" sets the
// field and goes to the material shader, while "shadow_eps 0.1" sets the field and stops. Only the
// first value after the name reaches a field.
void set_param(vxl_gl_material *x, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return;
    const auto &s = syms();
    qor_symbol *name = first_symbol(argc, argv);
    struct field {
        qor_symbol *name;
        float *at;
    };
    const field fields[] = {{s.diffuse_size, &x->diffuse_size},   {s.diffuse_smooth, &x->diffuse_smooth},
                            {s.specular_size, &x->specular_size}, {s.specular_smooth, &x->specular_smooth},
                            {s.roughness, &x->roughness},         {s.darkness, &x->darkness},
                            {s.shadow_radius, &x->shadow_radius}, {s.shadow_eps, &x->shadow_eps},
                            {s.shadow_hard, &x->shadow_hard}};
    if (argc >= 2)
        for (const field &f : fields)
            if (f.name == name)
                *f.at = float(atom_getfloat(argv + 1));
    // The shadow values reach the shader as "vsm_params" only.
    if (one_of(name, {s.shadow_radius, s.shadow_eps, s.shadow_hard}))
        return;
    vxl_gl_material_shader_set_param(x->material_shader, argc, argv);
}

} // namespace vxl::material

using namespace vxl::material;

extern "C" {

VXL_API vxl_err vxl_gl_material_bind(vxl_gl_material *x, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!x || !x->ob3d)
        return VXL_ERR_INVALID_PTR;
    // A disabled material reports no error and keeps its flags, so work asked for meanwhile is
    // done at the first bind after it is enabled.
    if (!x->ob3d->enable)
        return VXL_ERR_NONE;
    // The count has to be in place before generation, since setting the type can already build the
    // shader there. A first atom that is not an object leaves the count as it was.
    if (argc > 0 && argv && (x->generate || x->rebuild))
        capture_count_of(x, argv->a_type == QOR_A_OBJ ? atom_getobj(argv) : nullptr);
    // After a failure the flag stays up and generation is tried again at the next bind, while this
    // one goes on with the type it has.
    if (x->generate && vxl_gl_material_do_generate(x) == VXL_ERR_NONE)
        x->generate = 0;
    // Follows generation so that a build asked for by a setting such as fog works from the newly
    // generated type.
    if (x->rebuild)
        vxl_gl_material_rebuild_shader(x);
    vxl_gl_material_bind_uniforms(x);
    return vxl_gl_shader_bind(x->shader, s, argc, argv);
}

VXL_API vxl_err vxl_gl_material_unbind(vxl_gl_material *x, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!x || !x->ob3d)
        return VXL_ERR_INVALID_PTR;
    // The same test as in bind, so a material that was skipped there for being disabled is skipped
    // here too.
    if (!x->ob3d->enable)
        return VXL_ERR_NONE;
    return vxl_gl_shader_unbind(x->shader, s, argc, argv);
}

// A generator error returns before the type is touched, so the old type stays in use. On success
// the generator's name goes to the type attribute, and set_type, seeing a new name, calls
// vxl_gl_material_rebuild_shader. Clearing x->generate is left to the caller.
VXL_API vxl_err vxl_gl_material_do_generate(vxl_gl_material *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = vxl_gl_material_system_generate(x->generator))
        return e;
    qor_atom a = vxl::sym_atom(x->generator->name);
    return vxl_err(object_attr_setvalueof(x, syms().type, 1, &a));
}

VXL_API vxl_err vxl_gl_material_rebuild_shader(vxl_gl_material *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The result is held to the end: the texture names are handed over and the clients told even
    // when the build fails, and only then is the error returned.
    const vxl_err e = vxl_gl_material_build_shader(x);
    for (long i = 0; i < VXL_GL_MATERIAL_INPUTS; ++i) {
        if (x->texture_names[i] == syms().empty)
            continue;
        // The input's index gives the parameter name and texture_names the value, sent as a pair
        // in the form that "param" uses. This follows the build so that the names reach the
        // parameters it leaves in place.
        qor_atom a[2] = {vxl::sym_atom(vxl_gl_material_texture_name_for_index(i)), vxl::sym_atom(x->texture_names[i])};
        vxl_gl_material_shader_set_param(x->material_shader, 2, a);
    }
    notify_clients(x, syms().rebuild);
    return e;
}

VXL_API vxl_gl_material *vxl_gl_material_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_material *>(vxl_object_alloc(material_class));
    if (!x)
        return nullptr;
    qor_symbol *ctx = context ? context : syms().empty;
    defaults(x);
    // The tests stop at the first failure, so no ob3d is made for a material with missing parts.
    // x->ob3d is checked as well because graph_of, bind and unbind depend on it.
    if (!make_parts(x, ctx) || !vxl_ob3d_new(x, ctx) || !x->ob3d) {
        vxl_object_free(x);
        return nullptr;
    }
    // Possible only now: before vxl_ob3d_new, graph_of has no ob3d and answers null.
    vxl_gl_scenegraph_add_material(graph_of(x), x);
    return x;
}

VXL_API void vxl_gl_material_free(vxl_gl_material *x)
{
    if (!x)
        return;
    // Comes first, while the ob3d is still there for graph_of, and so that the graph does not keep
    // a material whose parts are being freed.
    vxl_gl_scenegraph_remove_material(graph_of(x), x);
    for (void *&t : x->textures) {
        vxl_object_free(t);
        t = nullptr;
    }
    vxl_object_free(x->shader);
    vxl_object_free(x->material_shader);
    vxl_gl_material_param_list_free(x->uniforms);
    if (x->shader_text)
        object_free(x->shader_text);
    vxl_gl_material_generator_destroy(x->generator);
    if (x->editor)
        object_free(x->editor);
    // Nulled before vxl_ob3d_free receives x, so nothing it reaches in the material points at a
    // freed part.
    x->shader = nullptr;
    x->material_shader = nullptr;
    x->uniforms = nullptr;
    x->shader_text = x->editor = nullptr;
    x->generator = nullptr;
    vxl_ob3d_free(x);
}

VXL_API long vxl_gl_material_init(void)
{
    // A repeated call finds the class and leaves, so methods, attributes and filters are added
    // once.
    if (material_class)
        return 0;
    material_class = vxl_class_new("vxl_gl_material", QOR_METHOD(vxl_gl_material_new),
                                   QOR_METHOD(vxl_gl_material_free), sizeof(vxl_gl_material), QOR_A_DEFSYM, 0);
    if (!material_class)
        return 0;
    // Describes the class's matrix input as one plane of char. If the object cannot be made, the
    // setup goes on without it.
    if (void *mop = vxl_object_new(_vxl_sym_vxl_mop, vxl::as_arg(0), vxl::as_arg(1))) {
        vxl_mop_single_type(static_cast<vxl_mop *>(mop), _vxl_sym_char);
        vxl_mop_single_planecount(static_cast<vxl_mop *>(mop), 1);
        vxl_class_addadornment(material_class, mop);
    }
    vxl_ob3d_setup(material_class, offsetof(vxl_gl_material, ob3d), VXL_GL_MATERIAL_CLASS_FLAGS);
    vxl::add_methods(material_class, methods);
    // Runs after vxl_ob3d_setup, and replace lets a row of the table take over from an attribute
    // of the same name already on the class.
    vxl::add_attrs(material_class, attrs, 0, vxl::on_clash::replace);
    const auto &s = syms();
    // These attributes are not in the table above, so the class must have them before this loop
    // looks them up.
    for (qor_symbol *n : {s.color, s.mat_ambient, s.mat_diffuse, s.mat_specular, s.mat_emission, s.shininess})
        vxl_attr_addfilterset_proc(vxl_class_attr_get(material_class, n), filter_override);
    vxl_class_method_addargsafe(material_class, "param", "param");
    vxl_class_register(material_class);
    vxl_gl_material_system_init();
    vxl_gl_material_shader_init();
    vxl_gl_material_param_init();
    register_script_functions();
    return 0;
}

} // extern "C"

// A material's shader from its definition and the lights of its scene graph:
// the generator script writes the description and names the parameters of
// the material and of each light; every bind then pushes the material's
// values into the shader.
#include "gl/materials/material/material.hpp"
#include "gl/materials/system/system.hpp"

#include "core/atoms.hpp"
#include "core/boundary.hpp"
#include "vexil/error.h"
#include "vexil/gl_material.h"
#include "vexil/object.h"
#include "vexil/scenegraph.h"
#include "vexil/scenegraph_lights.h"

#include <qor/qor.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Turns a material and the lights of its scene graph into shader text and parameter lists, and
// later pushes the values into the shader. vxl_gl_material_build_shader goes through get_vxs to
// get_src, which calls the generator script for the text, then for one list per light and one for
// the material, each also gathered by name into a uniforms list. build_lists owns the lists until
// every stage has succeeded; then they pass to the lights and the material. bind_uniforms works
// from the uniforms list such a build left on the material.
qor_symbol *sym(const char *s)
{
    return gensym(s);
}

using vxl::long_atom;
using vxl::obj_atom;

// Takes the arguments by value, so the array handed to the script call lives until it returns.
// Without a result object, text the script returns is dropped.
vxl_err call(vxl_gl_material_system *x, const char *fn, std::vector<qor_atom> args, const char *prefix,
             void *result = nullptr)
{
    return vxl_gl_material_system_call(x, sym(fn), long(args.size()), args.data(), result, prefix);
}

// Callback for funall; the untyped argument carries the list being filled.
void add_by_name(vxl_gl_material_param *p, void *uniforms)
{
    vxl_gl_material_param_list_add_name(static_cast<vxl_gl_material_param_list *>(uniforms), p);
}

// A material parameter with a default of its name takes the default's unit.
void take_default_unit(vxl_gl_material_param *p, void *defaults)
{
    auto *d = vxl_gl_material_param_list_get_param(static_cast<vxl_gl_material_param_list *>(defaults), p->name);
    if (d)
        p->unit = d->unit;
}

// The lists of one build until they are handed out: a failed stage frees
// them and the material keeps what it had.
struct build_lists {
    // Made at once and possibly null, which get_src checks before use. The other lists are added
    // as their stages begin.
    vxl_gl_material_param_list *uniforms = vxl_gl_material_param_list_new();
    vxl_gl_material_param_list *material = nullptr;
    std::vector<std::pair<void *, vxl_gl_material_param_list *>> lights;

    ~build_lists()
    {
        // Entries already handed out have been set to null and reach these calls as null.
        for (auto &[light, list] : lights)
            vxl_gl_material_param_list_free(list);
        vxl_gl_material_param_list_free(material);
        vxl_gl_material_param_list_free(uniforms);
    }
};

// Asks the script for one list; false after a script error.
bool script_list(vxl_gl_material_system *x, const char *fn, std::vector<qor_atom> args, const char *prefix,
                 vxl_gl_material_param_list *list, vxl_gl_material_param_list *uniforms)
{
    // Puts the list right after the system: {x, i} becomes {x, list, i}. As an object argument it
    // is lent for the length of the call, which is what lets create_param in the script add to it.
    args.insert(args.begin() + 1, obj_atom(list));
    if (call(x, fn, std::move(args), prefix) != VXL_ERR_NONE)
        return false;
    vxl_gl_material_param_list_funall(list, add_by_name, uniforms);
    return true;
}

bool light_lists(vxl_gl_material_system *x, vxl_gl_scenegraph *g, build_lists &b)
{
    const long n = vxl_gl_scenegraph_nlights(g);
    for (long i = 0; i < n; ++i) {
        void *light = vxl_gl_scenegraph_get_light(g, i);
        if (!light)
            continue;
        vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
        if (!list)
            return false;
        // Recorded before the script runs, so that a failing light_params call still gets this
        // list freed by build_lists.
        b.lights.emplace_back(light, list);
        // The index i counts from 0 and is the same one vxl_gl_scenegraph_get_light takes. Lights
        // that come back null are skipped without shifting the numbers of the others.
        if (!script_list(x, "light_params", {obj_atom(x), long_atom(i)}, "error setting light parameters", list,
                         b.uniforms))
            return false;
    }
    return true;
}

// ---- uniform binding ----

void set_floats(vxl_gl_shader_param *sp, const float *v, long n)
{
    qor_atom a[4];
    // Keeps n within the four atoms of the array: a count of 7 sends the first 4 values, a
    // negative one sends none.
    n = std::clamp(n, 0L, 4L);
    for (long i = 0; i < n; ++i)
        atom_setfloat(a + i, v[i]);
    vxl_gl_shader_param_setvalueof(sp, nullptr, n, a);
}

// Releases the unit's former texture only if the shader owned it, then marks the new one as
// borrowed, so it is not freed here later. The unit must have passed usable_unit, as the arrays
// are indexed unchecked.
void set_unit_texture(vxl_gl_shader *s, long unit, void *texture)
{
    if (s->owned[unit])
        vxl_object_free(s->units[unit]);
    s->units[unit] = texture;
    s->owned[unit] = 0;
}

bool usable_unit(int64_t unit)
{
    return unit >= 0 && unit < VXL_GL_SHADER_UNITS;
}

// A shadow map sampler "shadowMapN" reads the map of light N - 1.
void *shadow_map_of(vxl_gl_material *m, const char *name)
{
    const char *prefix = "shadowMap";
    if (std::strncmp(name, prefix, std::strlen(prefix)) != 0)
        return nullptr;
    char *end = nullptr;
    const char *digits = name + std::strlen(prefix);
    // For "shadowMap2" this gives 2, and the light read below is index 1. A name without digits
    // leaves end at digits, and "shadowMap0" fails the n <= 0 test.
    const long n = std::strtol(digits, &end, 10);
    if (end == digits || n <= 0)
        return nullptr;
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(m->ob3d ? m->ob3d->drawto : nullptr);
    if (!g || n > vxl_gl_scenegraph_nlights(g))
        return nullptr;
    void *light = vxl_gl_scenegraph_get_light(g, n - 1);
    qor_symbol *map = light ? vxl_attr_getsym(light, sym("shadowtexoutname")) : nullptr;
    // The light names its map by symbol and the object is looked up on each bind, so null comes
    // back while nothing is registered under that name.
    return map ? vxl_object_findregistered(map) : nullptr;
}

void bind_sampler(vxl_gl_material_param *p, vxl_gl_material *m, vxl_gl_shader_param *sp)
{
    vxl_gl_shader *s = m->shader;
    if (p->texture == sym("")) {
        // Nothing is reported in this branch: with no usable unit or no shadow map, the unit and
        // the sampler simply stay as they were.
        if (!usable_unit(p->unit))
            return;
        void *map = shadow_map_of(m, p->name->s_name);
        if (!map)
            return;
        set_unit_texture(s, long(p->unit), map);
    } else {
        if (!usable_unit(p->unit)) {
            vxl_object_error(m, "vxl.gl.material: invalid texture unit");
            return;
        }
        void *t = vxl_object_findregistered(p->texture);
        const bool texture = t && (vxl_object_classname(t) == sym("vxl_gl_texture") ||
                                   vxl_object_classname(t) == sym("vxl_gl_cubemap"));
        // An object that is missing or of another class empties the unit instead of leaving the
        // former texture there. The sampler is still pointed at the unit below.
        set_unit_texture(s, long(p->unit), texture ? t : nullptr);
        if (!texture)
            vxl_object_error(m, "vxl.gl.material: couldn't get texture object!");
    }
    qor_atom unit = long_atom(p->unit);
    vxl_gl_shader_param_setvalueof(sp, nullptr, 1, &unit);
}

// Calls f for each filled slot of the program of that type. A shader without such a program, or
// without parameters, gives no calls.
template <class F> void each_param_of(vxl_gl_shader *s, const char *type, F &&f)
{
    vxl_gl_shader_program *prog = vxl_gl_shader_get_program_by_type(s, sym(type));
    for (int64_t i = 0; prog && prog->params && i < prog->param_slots; ++i)
        if (vxl_gl_shader_param *sp = prog->params[i])
            f(sp);
}

void bind_uniform(vxl_gl_material_param *p, void *arg)
{
    auto *m = static_cast<vxl_gl_material *>(arg);
    const bool sampler = vxl_gl_material_param_is_sampler(p);
    // In the vertex program only samplers are bound; plain values go to the fragment program
    // alone.
    each_param_of(m->shader, "vertex", [&](vxl_gl_shader_param *sp) {
        if (sp->name == p->name && sampler)
            bind_sampler(p, m, sp);
    });
    qor_symbol *vsm = sym("vsm_params");
    each_param_of(m->shader, "fragment", [&](vxl_gl_shader_param *sp) {
        if (sp->name == vsm && p->name != vsm) {
            // Computed from the material's shadow fields: radius 2 gives 0.02, eps 5 gives 0.005,
            // and a hardness of 1 is held at 0.999. A list parameter itself named vsm_params skips
            // this branch and sends its own values.
            const float v[3] = {m->shadow_radius * 0.01f, m->shadow_eps * 0.001f, std::min(m->shadow_hard, 0.999f)};
            set_floats(sp, v, 3);
        } else if (sp->name == p->name && sampler) {
            bind_sampler(p, m, sp);
        } else if (sp->name == p->name) {
            set_floats(sp, p->values, long(p->count));
        }
    });
}

// Counts names wherever they sit among the inputs, so names in the first and third slot alone give
// 2.
long inputs_on(const vxl_gl_material *m)
{
    return long(std::count_if(m->texture_names, m->texture_names + VXL_GL_MATERIAL_INPUTS,
                              [](qor_symbol *n) { return n && n != sym(""); }));
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_gl_material_system_get_src(vxl_gl_material_system *x, vxl_gl_material *material,
                                               qor_symbol *context, qor_symbol *type, void *text_object,
                                               long texture_count)
{
    if (!x || !material || !context || !type || !text_object)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&]() -> vxl_err {
        // Found, never made: a material must not bring a context to life.
        vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(context);
        if (!g || context == sym(""))
            return VXL_ERR_GENERIC;
        // Held across the whole sequence, so that no call from another thread comes between the
        // settings, generate and the parameter lists. The lock is recursive, so each call below
        // can take it again.
        std::lock_guard<std::recursive_mutex> guard(vxl::material_system::lock());
        if (vxl_err e = vxl_gl_material_system_initialize_material(x, type))
            return e;
        const char *prefix = "error generating material";
        call(x, "set_texunits", {long_atom(texture_count)}, prefix);
        call(x, "set_targets", {long_atom(long(material->capture_targets))}, prefix);
        call(x, "set_fog_type", {vxl::sym_atom(material->fog)}, prefix);
        // Writes the text into text_object straight away. If a later stage fails, the object
        // already holds the new text, so callers must go by the returned error.
        if (vxl_err e = call(x, "generate", {obj_atom(x), vxl::sym_atom(context)}, prefix, text_object))
            return e;
        build_lists b;
        if (!b.uniforms || !light_lists(x, g, b))
            return VXL_ERR_GENERIC;
        if (!(b.material = vxl_gl_material_param_list_new()) ||
            !script_list(x, "mtl_params", {obj_atom(x)}, "error setting material parameters", b.material, b.uniforms))
            return VXL_ERR_GENERIC;
        // Defaults are merged first and the parameters the material already had second. Units are
        // taken from the defaults after both, so neither merge decides the unit of a parameter
        // that has a default.
        vxl_gl_material_param_list *defaults = vxl_gl_material_system_get_material_defaults(type);
        if (defaults)
            vxl_gl_material_param_list_merge(defaults, b.material);
        if (vxl_gl_material_param_list *previous = vxl_gl_material_shader_get_params(material->material_shader, nullptr))
            vxl_gl_material_param_list_merge(previous, b.material);
        if (defaults)
            vxl_gl_material_param_list_funall(b.material, take_default_unit, defaults);
        // Reached only when no stage can return an error any more. Each exchange clears the
        // pointer before the call it feeds, so build_lists will not free a list that has been
        // handed over.
        for (auto &[light, list] : b.lights)
            vxl_object_method(light, sym("set_params"), std::exchange(list, nullptr));
        vxl::material::set_params(material, std::exchange(b.material, nullptr));
        vxl::material::set_uniforms(material, std::exchange(b.uniforms, nullptr));
        return VXL_ERR_NONE;
    });
}

// Supplies the shared system and takes the context from the material's ob3d, which must therefore
// exist.
VXL_API vxl_err vxl_gl_material_system_get_vxs(vxl_gl_material *material, qor_symbol *type, void *text_object,
                                               long texture_count)
{
    if (!material || !material->ob3d)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_material_system *x = vxl_gl_material_system_get();
    if (!x)
        return VXL_ERR_GENERIC;
    return vxl_gl_material_system_get_src(x, material, material->ob3d->drawto, type, text_object, texture_count);
}

VXL_API vxl_err vxl_gl_material_build_shader(vxl_gl_material *material)
{
    if (!material)
        return VXL_ERR_INVALID_PTR;
    // The shader's GL resources go only once a new description is there: a
    // build that fails keeps drawing with the shader it had.
    vxl_err e = vxl_gl_material_system_get_vxs(material, material->type, material->shader_text, inputs_on(material));
    const char *description = vxl::material_system::code_text(material->shader_text);
    // The error is tested as well as the text, because a failed build can leave new text in
    // shader_text.
    if (e == VXL_ERR_NONE && *description) {
        if ((e = vxl_gl_shader_dispose(material->shader)))
            return e;
        // The rebuild flag is cleared only once the shader has read the description; after any
        // failure it stays as it was.
        if (vxl_gl_shader_read_buffer(material->shader, description) == VXL_ERR_NONE)
            material->rebuild = 0;
    }
    vxl::material::show_in_editor(material);
    return e;
}

// Does nothing while the material has no uniforms list. The shader test here is the one
// bind_uniform depends on, as it uses m->shader unchecked.
VXL_API void vxl_gl_material_bind_uniforms(vxl_gl_material *material)
{
    if (material && material->uniforms && material->shader)
        vxl_gl_material_param_list_funall(material->uniforms, bind_uniform, material);
}

} // extern "C"

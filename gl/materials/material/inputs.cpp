// The material's eight texture inputs: loaded from a matrix into the
// input's own texture, or naming a texture (or cube map) of the patch; each
// change switches the input's slot in the generator settings, which carries
// the options that go with it.
#include "gl/materials/material/material.hpp"

#include "core/atoms.hpp"

#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"

#include <qor/qor.h>

namespace vxl::material {

namespace {

struct input {
    // Serves both as the entry's name in the generator's texture list and as the sampler parameter
    // that texture_param sets.
    qor_symbol *kind;
    // The message that selects this input, also sent as the notification once the input has
    // changed.
    qor_symbol *message;
};

// By index; the kinds are also the generated samplers' names.
const input &input_at(long i)
{
    // Built on the first call rather than at load, because it takes its entries from syms(). The
    // order is the index into textures and texture_names, so moving a row changes which input a
    // number means.
    static const input inputs[VXL_GL_MATERIAL_INPUTS] = {
        {syms().diffuse, syms().diffuse_texture},     {syms().specular, syms().specular_texture},
        {syms().ambient, syms().ambient_texture},     {syms().emission, syms().emission_texture},
        {syms().normals, syms().normals_texture},     {syms().environment, syms().environment_texture},
        {syms().heightmap, syms().heightmap_texture}, {syms().glossmap, syms().glossmap_texture},
    };
    // Not range-checked: callers pass an index that came through is_input, active_input or a loop
    // over the inputs.
    return inputs[i];
}

bool is_input(long i)
{
    return i >= 0 && i < VXL_GL_MATERIAL_INPUTS;
}

// The active input, or -1 after posting that it is unused.
long active_input(vxl_gl_material *x)
{
    if (is_input(long(x->activeinput)))
        return long(x->activeinput);
    vxl_object_error(x, "input %ld to vxl.gl.material not used right now", long(x->activeinput));
    return -1;
}

bool is_class(void *o, qor_symbol *cls)
{
    return o && vxl_object_classname(o) == cls;
}

void texture_param(vxl_gl_material *x, long i, qor_symbol *name)
{
    qor_atom a[2] = {vxl::sym_atom(input_at(i).kind), vxl::sym_atom(name)};
    set_param(x, 2, a);
}

// A live "vxl_matrix" only: anything else named by an object atom is not
// read as a matrix.
bool is_matrix(void *o)
{
    // Liveness is tested before the class is asked for, since the pointer in an object atom may be
    // out of date.
    return o && object_islive(o) && is_class(o, syms().vxl_matrix);
}

vxl_err load_matrix(vxl_gl_material *x, long i, const qor_atom &matrix)
{
    const auto &s = syms();
    void *&t = x->textures[i];
    // The input's own texture is made at the first matrix and reused for later ones. t refers to
    // the slot itself, so a failed creation leaves null there and not the freed object.
    if (!is_class(t, s.vxl_gl_texture)) {
        vxl_object_free(t);
        t = vxl_object_new(s.vxl_gl_texture, x->ob3d ? x->ob3d->drawto : s.empty);
        if (!t)
            return VXL_ERR_OUT_OF_MEM;
    }
    // Vertex texture fetch reads a 2D texture.
    if (input_at(i).kind == s.heightmap && x->heightmap_mode != s.parallax)
        vxl_attr_setlong(t, s.rectangle, 0);
    // A copy, because the atom comes in as const while the call takes a pointer it could write
    // through.
    qor_atom a = matrix;
    object_method_typed(t, s.vxl_matrix, 1, &a, nullptr);
    vxl_gl_material_generator_do(x, s.texture, input_at(i).kind, 1);
    // The matrix went into a plain texture, so a cubemap option left by an earlier cube map has to
    // be switched off.
    if (input_at(i).kind == s.environment)
        vxl_gl_material_generator_do(x, s.option, s.cubemap, 0);
    qor_symbol *name = vxl_attr_getsym(t, s.name);
    texture_param(x, i, name ? name : s.empty);
    x->texture_names[i] = name ? name : s.empty;
    vxl_object_notify(x, input_at(i).message, nullptr);
    return VXL_ERR_NONE;
}

vxl_err vxl_matrix_input(vxl_gl_material *x, long argc, qor_atom *argv)
{
    const long i = active_input(x);
    if (i < 0)
        return VXL_ERR_GENERIC;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const auto &s = syms();
    qor_atom matrix;
    // Three forms are taken: the word vxl_matrix followed by a name, an object atom holding a live
    // matrix, and a bare name. An object atom of another kind is an error, whereas an empty
    // message passes quietly above.
    if (argc >= 2 && argv[0].a_type == QOR_A_SYM && atom_getsym(argv) == s.vxl_matrix)
        matrix = argv[1];
    else if (argv[0].a_type == QOR_A_OBJ && is_matrix(atom_getobj(argv)))
        matrix = argv[0];
    else if (argv[0].a_type == QOR_A_OBJ)
        return VXL_ERR_GENERIC;
    else
        matrix = vxl::sym_atom(atom_getsym(argv));
    return load_matrix(x, i, matrix);
}

long index_of_message(vxl_gl_material *x, qor_symbol *s)
{
    for (long i = 0; i < VXL_GL_MATERIAL_INPUTS; ++i)
        if (input_at(i).message == s)
            return i;
    // A message that is not one of the eight, such as the plain texture message, goes to the input
    // already active.
    return long(x->activeinput);
}

void warn_vtf_once(vxl_gl_material *x, void *texture)
{
    // Parallax mode leaves before the flag is set, so a warning can still come after a switch to
    // another mode.
    if (x->vtf_warning_shown || x->heightmap_mode == syms().parallax)
        return;
    if (texture && vxl_attr_getlong(texture, syms().rectangle) != 0)
        vxl_object_post(x, "vxl.gl.material: heightmap_mode vtf requires rectangle 0 on heightmap input texture");
    x->vtf_warning_shown = 1;
}

vxl_err texture_input(vxl_gl_material *x, qor_symbol *msg, long argc, qor_atom *argv)
{
    const auto &s = syms();
    // The choice lasts: after specular_texture the active input is 1, and a matrix sent next loads
    // into the specular input.
    x->activeinput = index_of_message(x, msg);
    const long i = active_input(x);
    if (i < 0)
        return VXL_ERR_GENERIC;
    qor_symbol *name = nullptr;
    // With two atoms the class word may be either one, because the registered object decides below
    // what the name means. No arguments, or the empty symbol, leave name null, which turns the
    // input off.
    if (argc >= 2 && argv[0].a_type == QOR_A_SYM &&
        (atom_getsym(argv) == s.vxl_gl_texture || atom_getsym(argv) == s.vxl_matrix))
        name = atom_getsym(argv + 1);
    else if (argc == 1 && argv)
        name = atom_getsym(argv);
    if (name == s.empty)
        name = nullptr;
    void *registered = name ? vxl_object_findregistered(name) : nullptr;
    // A matrix's name cannot be bound as a texture, so its contents go through the input's own
    // texture as in vxl_matrix_input.
    if (is_class(registered, s.vxl_matrix))
        return load_matrix(x, i, vxl::obj_atom(registered));
    const input &in = input_at(i);
    if (!name) {
        vxl_gl_material_generator_do(x, s.texture, in.kind, 0);
        x->texture_names[i] = s.empty;
    } else {
        vxl_gl_material_generator_do(x, s.texture, in.kind, 1);
        // A name with nothing registered under it is still bound, but counts as no cube map, since
        // is_class is false for null.
        if (in.kind == s.environment)
            vxl_gl_material_generator_do(x, s.option, s.cubemap, is_class(registered, s.vxl_gl_cubemap));
        if (in.kind == s.heightmap)
            warn_vtf_once(x, registered);
        texture_param(x, i, name);
        x->texture_names[i] = name;
    }
    vxl_object_notify(x, in.message, nullptr);
    return VXL_ERR_NONE;
}

// Sets one entry, with generate pending when it changed.
void entry(vxl_gl_material *x, bool texture, qor_symbol *name, long on)
{
    vxl_gl_material_generator *g = x->generator;
    // The generator's return value is what sets generate, so repeating a setting asks for no new
    // shader. The flag is only raised here, never lowered.
    if (texture ? vxl_gl_material_generator_texture(g, name, on) : vxl_gl_material_generator_option(g, name, on))
        x->generate = 1;
}

} // namespace

void *m_vxl_matrix(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    return as_arg(vxl_matrix_input(as_material(o), argc, argv));
}

void *m_vxl_gl_texture(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    return as_arg(texture_input(as_material(o), s, argc, argv));
}

void *m_clear(void *o, qor_symbol *, long, qor_atom *)
{
    vxl_gl_material *x = as_material(o);
    const long i = active_input(x);
    if (i < 0)
        return as_arg(VXL_ERR_GENERIC);
    // The input's own texture stays in its slot for a later matrix; just the generator entry and
    // the recorded name are cleared.
    vxl_gl_material_generator_do(x, syms().texture, input_at(i).kind, 0);
    x->texture_names[i] = syms().empty;
    return nullptr;
}

void set_textures_drawto(vxl_gl_material *x, qor_symbol *context)
{
    // Only textures the inputs made for themselves are moved; those bound by name are not in this
    // array.
    for (void *t : x->textures)
        if (t)
            vxl_attr_setsym(t, syms().drawto, context);
}

} // namespace vxl::material

using namespace vxl::material;

extern "C" {

VXL_API qor_symbol *vxl_gl_material_texture_name_for_index(long index)
{
    return is_input(index) ? input_at(index).kind : syms().empty;
}

VXL_API qor_symbol *vxl_gl_material_texture_method_name_for_index(long index)
{
    return is_input(index) ? input_at(index).message : syms().empty;
}

VXL_API long vxl_gl_material_texture_index_for_name(qor_symbol *kind)
{
    // A null kind fails the loop condition at once and gives -1, like a name that matches nothing.
    for (long i = 0; kind && i < VXL_GL_MATERIAL_INPUTS; ++i)
        if (input_at(i).kind == kind)
            return i;
    return -1;
}

VXL_API void vxl_gl_material_generator_do(vxl_gl_material *x, qor_symbol *what, qor_symbol *name, long on)
{
    if (!x || !x->generator || !what || !name)
        return;
    const auto &s = syms();
    vxl_gl_material_generator *g = x->generator;
    if (what == s.texture) {
        if (name == s.normals) {
            entry(x, true, name, on);
            vxl_gl_material_generator_option(g, s.bump, on);
        } else if (name == s.heightmap) {
            entry(x, true, name, on);
            // The mode is compared on its own because it can change while the heightmap entry
            // stays on; the entry alone would then report no change. Switching the input off
            // stores the empty symbol, which drops the mode from the description.
            qor_symbol *mode = on ? x->heightmap_mode : s.empty;
            if (g->heightmap_mode != mode) {
                g->heightmap_mode = mode;
                x->generate = 1;
            }
        } else if (name == s.environment) {
            // An environment texture brings fresnel along. Turning it on leaves cubemap alone,
            // because that depends on the class of the texture, which the callers know; turning it
            // off takes both options with it.
            entry(x, true, name, on);
            entry(x, false, s.fresnel, on);
            if (!on)
                entry(x, false, s.cubemap, 0);
        } else {
            entry(x, true, name, on);
        }
    } else if (what == s.option) {
        entry(x, false, name, on);
        // The other direction: an option switches the texture it belongs to, so fresnel 1 turns
        // environment on and fresnel 0 turns it off. The pair is set through entry() and not by
        // calling this function again, so the two directions cannot chase each other. cubemap is
        // absent from the table, which lets load_matrix switch it off and keep the environment
        // input.
        const std::pair<qor_symbol *, qor_symbol *> coupled[] = {
            {s.fresnel, s.environment}, {s.bump, s.normals}, {s.parallax, s.heightmap}};
        for (const auto &[option, kind] : coupled)
            if (name == option)
                entry(x, true, kind, on);
    }
}

} // extern "C"

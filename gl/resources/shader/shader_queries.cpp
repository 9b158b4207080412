// What the shader answers of its parameters (names, types, values, defaults,
// descriptions, each a host atom array or a symbol), the geometry settings
// given by "program_param", and the restoring of user parameters' defaults.
#include "core/boundary.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/symbols.h"

#include <vector>

namespace {

using vxl::shader::each_param;
using vxl::shader::each_program;
using vxl::shader::named;
using vxl::shader::syms;

// The companions of the texture units are the library's own.
constexpr const char companion_prefix[] = "intel_texdim";

void answer_atoms(qor_atom *rv, int64_t count, const qor_atom *atoms)
{
    // With nothing to answer, rv stays untouched: the caller gets no array rather than an empty
    // one.
    if (rv && count > 0 && atoms)
        if (qor_atomarray *a = atomarray_new(long(count), atoms))
            atom_setobj(rv, a);
}

// The parameter a query names, or null (reported with verbose on).
vxl_gl_shader_param *queried(vxl_gl_shader *x, long argc, qor_atom *argv)
{
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    if (!named(name))
        return nullptr;
    vxl_gl_shader_param *p = vxl::shader::find_param(x, name);
    if (!p && x->verbose)
        vxl_object_post(x, "vxl.gl.shader: attempted to get unknown parameter '%s'", name->s_name);
    return p;
}

// The geometry program answers these settings; nothing else is relayed.
bool geometry_setting(qor_symbol *name)
{
    const auto &s = syms();
    return name == s.vertices_out || name == s.input_type || name == s.output_type;
}

vxl_err store_program_param(vxl_gl_shader *x, qor_symbol *name, long argc, qor_atom *argv)
{
    const vxl::shader::named_slot slot =
        vxl::shader::find_or_add(x->program_params, x->program_param_count, VXL_GL_SHADER_PROGRAM_PARAMS, name);
    // A slot that neither failed nor holds a parameter means the setting is dropped, and the
    // answer is still VXL_ERR_NONE.
    if (slot.outcome == vxl::shader::named_slot::failed)
        return VXL_ERR_INVALID_PTR;
    return slot.param ? vxl_gl_shader_programparam_setvalueof(slot.param, nullptr, argc, argv) : vxl_err(VXL_ERR_NONE);
}

} // namespace

namespace vxl::shader {

void *m_getparamlist(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    qor_symbol *which = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    // Another word, or none, sets neither flag, and both kinds are listed.
    const bool only_user = which == syms().user, only_state = which == syms().state;
    vxl::guarded([&] {
        std::vector<qor_atom> names;
        each_program(x, [&](vxl_gl_shader_program *program) {
            // Names come in program order and are not compared, so one used in two programs
            // appears twice. The loops are not left early; once the maximum is reached the first
            // test turns the rest away. p->name is tested before its s_name is read.
            each_param(program, [&](vxl_gl_shader_param *p) {
                const bool state = named(p->state);
                if (names.size() >= VXL_GL_SHADER_PARAMLIST_MAX || (only_user && state) || (only_state && !state) ||
                    !p->name || vxl_str_begins_with(p->name->s_name, companion_prefix))
                    return;
                names.emplace_back();
                atom_setsym(&names.back(), p->name);
            });
        });
        answer_atoms(rv, int64_t(names.size()), names.data());
    });
    return nullptr;
}

void *m_getparamtype(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    // An unknown name leaves rv alone, whereas a known parameter without a type answers
    // _vxl_sym_nothing.
    if (vxl_gl_shader_param *p = queried(x, argc, argv); p && rv)
        atom_setsym(rv, p->type ? p->type : _vxl_sym_nothing);
    return nullptr;
}

void *m_getparamdescription(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    if (vxl_gl_shader_param *p = queried(x, argc, argv); p && rv)
        atom_setsym(rv, p->description ? p->description : _vxl_sym_nothing);
    return nullptr;
}

void *m_getparamval(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    // These are the atoms as set, before the limits: with a maximum of 1, a float parameter set to
    // 2 answers 2.
    if (vxl_gl_shader_param *p = queried(x, argc, argv))
        answer_atoms(rv, p->value_count, p->value);
    return nullptr;
}

void *m_getparamdefault(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    // The numbers as given, not spread over the shape: a vec4 with the default 0.5 answers one
    // atom here and, once restored, four in m_getparamval.
    if (vxl_gl_shader_param *p = queried(x, argc, argv))
        answer_atoms(rv, p->default_count, p->defaults);
    return nullptr;
}

void *m_program_param(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (argc < 2 || !argv)
        return nullptr;
    qor_symbol *name = atom_getsym(argv);
    // Without a file the setting is only kept under its name, and nothing is relayed or linked.
    // The shifted count and pointer leave the name itself out of the values.
    if (!named(x->file))
        return vxl::as_arg(store_program_param(x, name, argc - 1, argv + 1));
    // Slot 1 is taken as the geometry program, and only when there is more than one program.
    vxl_gl_shader_program *geometry = x->program_count > 1 ? x->programs[1] : nullptr;
    if (geometry && geometry_setting(name))
        vxl_object_method(geometry, name, vxl::as_arg(argc - 1), argv + 1);
    // Reached for every name once a file is set, even one that was not relayed, so each such
    // message links the shader again.
    vxl_gl_shader_disable(x);
    x->params_changed = 1;
    vxl_gl_shader_link(x);
    return nullptr;
}

void *m_build_reset(vxl_gl_shader *x, void *target)
{
    each_program(x, [&](vxl_gl_shader_program *program) {
        each_param(program, [&](vxl_gl_shader_param *p) {
            // Parameters bound to a state are passed over. One without a default becomes 0, since
            // restoring an empty default fills the value with zeros.
            if (named(p->state))
                return;
            vxl_gl_shader_param_restoredefault(p);
            if (target)
                vxl_attr_user_touch(target, p->name);
        });
    });
    return nullptr;
}

} // namespace vxl::shader

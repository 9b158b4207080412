// Parameters set by name (waiting as pending ones until a description is
// loaded), the shader's reset before a load, the records of the user
// parameters' values and defaults, and the parameter dump.
#include "core/boundary.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"

#include <cstdio>
#include <string>

namespace {

using vxl::shader::each_param;
using vxl::shader::each_program;
using vxl::shader::named;
using vxl::shader::text_or_null;

// Once the shader has a file or a backend, a name has to match a declared parameter, whose value
// is then set directly. Before that, the value is held in the pending list under its name.
vxl_err set_by_name(vxl_gl_shader *x, qor_symbol *name, long argc, qor_atom *argv)
{
    if (named(x->file) || named(x->backend)) {
        if (vxl_gl_shader_param *p = named(name) ? vxl::shader::find_param(x, name) : nullptr) {
            vxl_gl_shader_param_setvalueof(p, nullptr, argc, argv);
            return VXL_ERR_NONE;
        }
    } else if (named(name)) {
        const vxl::shader::named_slot slot =
            vxl::shader::find_or_add(x->pending, x->pending_count, VXL_GL_SHADER_PENDING_MAX, name);
        if (slot.outcome == vxl::shader::named_slot::failed)
            return VXL_ERR_INVALID_PTR;
        // The pointer is tested apart from the outcome, because a slot that did not fail may still
        // come without a parameter.
        if (slot.param)
            vxl_gl_shader_param_setvalueof(slot.param, nullptr, argc, argv);
        // A name that was already pending is done here. Any other outcome goes on to the verbose
        // message below.
        if (slot.outcome == vxl::shader::named_slot::found)
            return VXL_ERR_NONE;
    }
    if (x->verbose)
        vxl_object_post(x, "vxl.gl.shader: attempted to set unknown parameter '%s'", text_or_null(name));
    // An unknown name is no error for the caller and shows up in the verbose message alone.
    return VXL_ERR_NONE;
}

// The old record goes before the new array is made, so if that fails the name is left with no
// record rather than a stale one.
void store_copy(qor_hashtab *table, qor_symbol *name, int64_t count, const qor_atom *atoms)
{
    // A later parameter of the same name replaces the record of an earlier one.
    hashtab_delete(table, name);
    if (qor_atomarray *a = atomarray_new(long(count), atoms))
        hashtab_store(table, name, a);
}

// The rows of one element's values by the number of components.
void post_values(vxl_gl_shader *x, const vxl_gl_shader_param *p, const float *v)
{
    // The buffer holds any finite float: the largest has 39 digits before the point and 6 after
    // it, which with the space, a minus sign and the closing zero makes 49 of the 64 characters.
    auto row = [&](const float *r, int n) {
        std::string line = "    [";
        char number[64];
        for (int i = 0; i < n; ++i) {
            std::snprintf(number, sizeof number, " %f", double(r[i]));
            line += number;
        }
        vxl_object_post(x, "%s ]", line.c_str());
    };
    switch (p->components) {
    case 1: case 2: case 3: case 4: row(v, int(p->components)); break;
    // Twelve components give three rows, starting at floats 0, 4 and 8.
    case 8: case 12: case 16:
        for (int64_t i = 0; i < p->components; i += 4)
            row(v + i, 4);
        break;
    case 9:
        for (int i = 0; i < 9; i += 3)
            row(v + i, 3);
        break;
    default:
        vxl_object_post(x, " user param: %s %s", text_or_null(p->type), text_or_null(p->name));
    }
}

void dump_param(vxl_gl_shader *x, const vxl_gl_shader_param *p)
{
    const char *type = text_or_null(p->type), *name = text_or_null(p->name);
    if (!p->floats) {
        vxl_object_post(x, "user param: %s %s", type, name);
        return;
    }
    // A kind adds the element count and the location to the heading, and a state adds the state's
    // name and its transform.
    const bool kind = named(p->kind), state = named(p->state);
    if (kind && state)
        vxl_object_post(x, "state param: %s %ldx%s: %s %s -> %s[%ld] :", name, long(p->count), type,
                        p->state->s_name, text_or_null(p->transform), p->kind->s_name, long(p->location));
    else if (kind)
        vxl_object_post(x, " user param: %s %ldx%s -> %s[%ld] :", name, long(p->count), type, p->kind->s_name,
                        long(p->location));
    else if (state)
        vxl_object_post(x, "state param: %s %s : %s %s ", type, name, p->state->s_name, text_or_null(p->transform));
    else
        vxl_object_post(x, " user param: %s %s : ", type, name);
    // Prints whole elements only: with 16 components and 32 floats, e runs over 0 and 1 and stops
    // at 2, since 48 exceeds 32. The test for components above zero keeps a count of 0 from
    // looping without end.
    for (int64_t e = 0; p->components > 0 && (e + 1) * p->components <= p->float_count; ++e)
        post_values(x, p, p->floats + e * p->components);
}

} // namespace

namespace vxl::shader {

std::string heading(vxl_gl_shader *x, vxl_gl_shader_program *p)
{
    return std::string(text_or_null(x->language)) + " : " + text_or_null(p->name) + " -> " +
           text_or_null(p->source);
}

} // namespace vxl::shader

extern "C" {

VXL_API vxl_err vxl_gl_shader_do_setparam(vxl_gl_shader *x, qor_symbol *name, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // A null argv counts as no arguments, whatever argc says.
    return vxl::guarded_err([&] { return set_by_name(x, name, argv ? argc : 0, argv); });
}

VXL_API vxl_err vxl_gl_shader_reset(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // A live program handle has to go through the destroy call. Without one, unloading is enough.
    if (x->program_handle != 0) {
        if (vxl_gl_shader_destroy(x) == VXL_ERR_NONE)
            return VXL_ERR_NONE;
        vxl_gl_object_error(x, "shader not properly destroyed");
        return VXL_ERR_GENERIC;
    }
    vxl::shader::unload(x);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_shader_cache_params(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Both tables are emptied first, so names from an earlier description do not linger.
    hashtab_clear(x->values);
    hashtab_clear(x->defaults);
    each_program(x, [&](vxl_gl_shader_program *program) {
        each_param(program, [&](vxl_gl_shader_param *p) {
            // State-bound parameters get their values from the refresh at each bind, so they have
            // no user value to record. The return leaves the lambda, and the walk goes on with the
            // next parameter.
            if (named(p->state) || !named(p->name))
                return;
            store_copy(x->defaults, p->name, p->default_count, p->defaults);
            store_copy(x->values, p->name, p->value_count, p->value);
        });
    });
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_shader_dump_program_params(vxl_gl_shader *x, vxl_gl_shader_program *program)
{
    if (!x || !program)
        return VXL_ERR_MISMATCH_TYPE;
    return vxl::guarded_err([&] {
        const std::string h = vxl::shader::heading(x, program);
        // The list ends at a null entry, so a null first entry means an empty list. This is
        // reported, but is not a failure.
        if (!program->params || !program->params[0]) {
            vxl_gl_object_error(x, "vxl.gl.shader: program has no parameters defined: %s", h.c_str());
            return vxl_err(VXL_ERR_NONE);
        }
        vxl_object_post(x, "-- START PARAMS: %s --", h.c_str());
        each_param(program, [&](vxl_gl_shader_param *p) { dump_param(x, p); });
        vxl_object_post(x, "-- END PARAMS: %s --", h.c_str());
        return vxl_err(VXL_ERR_NONE);
    });
}

} // extern "C"

// The shader program: one stage of a shader, its text and where it came
// from, its geometry settings and its parameters.
#include "gl/resources/shader/shader.hpp"
#include "vexil/error.h"
#include "vexil/symbols.h"

#include <climits>

namespace {

using vxl::shader::syms;

qor_class *program_class = nullptr;

constexpr long empty_text_size = 16;

void free_params(vxl_gl_shader_program *x)
{
    // The program owns its parameter objects as well as the array that holds them. Clearing
    // pointer and count afterwards lets this run again, as a reset followed by a param_init does.
    for (int64_t i = 0; x->params && i < x->param_slots; ++i)
        vxl_object_free(x->params[i]);
    sysmem_freeptr(x->params);
    x->params = nullptr;
    x->param_slots = 0;
}

void free_text(vxl_gl_shader_program *x)
{
    if (x->text)
        sysmem_freehandle(x->text);
    x->text = nullptr;
}

// A geometry setting's first atom, when there is one.
void *m_vertices_out(vxl_gl_shader_program *x, long argc, qor_atom *argv)
{
    // The shader's "program_param" message reaches this method by name with just a count and
    // atoms, hence no symbol parameter. An empty list leaves the setting as it is.
    if (argc > 0 && argv)
        x->vertices_out = atom_getlong(argv);
    return nullptr;
}

void *m_input_type(vxl_gl_shader_program *x, long argc, qor_atom *argv)
{
    if (argc > 0 && argv)
        x->input_type = atom_getsym(argv);
    return nullptr;
}

void *m_output_type(vxl_gl_shader_program *x, long argc, qor_atom *argv)
{
    if (argc > 0 && argv)
        x->output_type = atom_getsym(argv);
    return nullptr;
}

const vxl::method_row program_methods[] = {
    {"vertices_out", QOR_METHOD(m_vertices_out)},
    {"input_type", QOR_METHOD(m_input_type)},
    {"output_type", QOR_METHOD(m_output_type)},
};

} // namespace

extern "C" {

VXL_API long vxl_gl_shader_program_init(void)
{
    if (program_class)
        return 0;
    syms();
    vxl::shader::program_words();
    program_class = vxl::register_class({"vxl_gl_shader_program", QOR_METHOD(vxl_gl_shader_program_new),
                                         QOR_METHOD(vxl_gl_shader_program_free), sizeof(vxl_gl_shader_program),
                                         QOR_A_CANT, program_methods});
    return 0;
}

VXL_API vxl_gl_shader_program *vxl_gl_shader_program_new(qor_symbol *)
{
    auto *x = static_cast<vxl_gl_shader_program *>(vxl_object_alloc(program_class));
    if (x)
        vxl_gl_shader_program_reset(x);
    return x;
}

VXL_API void vxl_gl_shader_program_free(vxl_gl_shader_program *x)
{
    if (!x)
        return;
    free_text(x);
    free_params(x);
}

VXL_API vxl_err vxl_gl_shader_program_reset(vxl_gl_shader_program *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const auto &s = syms();
    x->cache_key = nullptr;
    x->name = x->source = s.none_name;
    x->object_flag = 0;
    x->entry = s.main;
    free_text(x);
    // A 16-byte buffer with a zero in front stands for no text, and the text_length of -1 marks it
    // as such. The handle stays locked between file loads so that its text keeps its address. If
    // it cannot be had, the reset still succeeds and a later load from a file answers
    // VXL_ERR_INVALID_PTR.
    if ((x->text = sysmem_newhandle(empty_text_size))) {
        **x->text = 0;
        sysmem_lockhandle(x->text, 1);
    }
    x->text_length = -1;
    x->instruction_count = 0;
    free_params(x);
    x->params_expected = 0;
    x->language = x->type = s.unknown;
    x->profile = nullptr;
    x->gl_target = 0;
    x->text_date = 0;
    x->gl_object = -1;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_shader_program_param_init(vxl_gl_shader_program *x, long n, long create)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The old parameters go before n is looked at, so an n of 0 or less simply drops them all.
    free_params(x);
    if (n <= 0)
        return VXL_ERR_NONE;
    // The byte count must fit in a long: with a 32-bit long and 8-byte pointers that is 268435455
    // slots at most.
    if (uint64_t(n) > uint64_t(LONG_MAX) / sizeof(void *))
        return VXL_ERR_INVALID_PTR;
    x->params = static_cast<vxl_gl_shader_param **>(sysmem_newptrclear(n * long(sizeof(void *))));
    if (!x->params)
        return VXL_ERR_INVALID_PTR;
    // Set before the loop, since free_params goes by it: when the third of five cannot be made,
    // the two already made are freed with the array.
    x->param_slots = n;
    // With create 0 the slots stay null for the caller to fill.
    for (long i = 0; create && i < n; ++i)
        if (!(x->params[i] = static_cast<vxl_gl_shader_param *>(vxl_object_new(gensym("vxl_gl_shader_param"))))) {
            free_params(x);
            return VXL_ERR_INVALID_PTR;
        }
    return VXL_ERR_NONE;
}

VXL_API vxl_gl_shader_param *vxl_gl_shader_program_get_param_by_name(vxl_gl_shader_program *x, qor_symbol *name)
{
    if (!x || !vxl::shader::named(name))
        return nullptr;
    // The first of several equal names wins, although each_param still visits the rest.
    vxl_gl_shader_param *found = nullptr;
    vxl::shader::each_param(x, [&](vxl_gl_shader_param *p) {
        if (!found && p->name == name)
            found = p;
    });
    return found;
}

VXL_API vxl_err vxl_gl_shader_load_program_from_file(vxl_gl_shader *shader, vxl_gl_shader_program *x)
{
    if (!x || !x->text)
        return VXL_ERR_INVALID_PTR;
    // Unlocked for the load alone, so that the handle may be resized to the text, and locked again
    // whether or not it succeeds. The loader's own error is replaced by VXL_ERR_DATA_UNAVAILABLE.
    sysmem_lockhandle(x->text, 0);
    const vxl_err e = vxl_gl_shader_load_source_from_file(shader, x->source, x->text, &x->text_length, &x->text_date);
    sysmem_lockhandle(x->text, 1);
    return e ? VXL_ERR_DATA_UNAVAILABLE : VXL_ERR_NONE;
}

} // extern "C"

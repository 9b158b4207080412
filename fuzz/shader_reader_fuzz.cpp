// Arbitrary bytes as a shader description, read by a shader that has no GL
// context; every parameter it lists is then asked for its type, value,
// default and description and set by name, the programs' parameters are
// dumped and recorded, and the defaults restored before the shader is freed.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<qor_atom> ask(void *x, const char *msg, qor_atom *arg)
{
    qor_atom rv;
    atom_setlong(&rv, 0);
    vxl_object_method_typed(x, gensym(msg), arg ? 1 : 0, arg, &rv);
    std::vector<qor_atom> out;
    if (rv.a_type != QOR_A_OBJ)
        return out;
    long n = 0;
    qor_atom *atoms = nullptr;
    if (atomarray_getatoms(static_cast<qor_atomarray *>(atom_getobj(&rv)), &n, &atoms) == QOR_ERR_NONE)
        out.assign(atoms, atoms + n);
    object_free(atom_getobj(&rv));
    return out;
}

void exercise(vxl_gl_shader *x)
{
    for (const char *which : {"all", "user", "state"}) {
        qor_atom w;
        atom_setsym(&w, gensym(which));
        for (qor_atom &name : ask(x, "getparamlist", &w)) {
            for (const char *q : {"getparamtype", "getparamval", "getparamdefault", "getparamdescription"})
                ask(x, q, &name);
            qor_atom set[9];
            set[0] = name;
            for (int i = 1; i < 9; ++i)
                atom_setfloat(&set[i], i * 0.5 - 2);
            for (long n : {1L, 2L, 9L})
                vxl_object_method_typed(x, gensym("param"), n, set, nullptr);
        }
    }
    for (vxl_gl_shader_program *p : x->programs)
        vxl_gl_shader_dump_program_params(x, p);
    vxl_gl_shader_cache_params(x);
    vxl_object_method(x, gensym("build_reset"), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::start_quiet_library();
    if (size > 1 << 20)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    auto *x = static_cast<vxl_gl_shader *>(vxl_object_new(gensym("vxl_gl_shader"), gensym("fuzz_shader")));
    if (!x)
        std::abort();
    if (vxl_gl_shader_read_buffer(x, text.c_str()) == VXL_ERR_NONE)
        exercise(x);
    vxl_gl_shader_read_buffer(x, text.c_str()); // a second load replaces the first
    exercise(x);
    vxl_object_free(x);
    return 0;
}

// Arbitrary bytes as a material definition file, read from text; what the
// material system accepts is compiled with one default light into a shader
// description (text only, no GL): a material with the generator script's
// default light, a light with a small material that reads it.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A global the generator script lacks: one light definition compiled with a
// fixed material, as "generate" compiles a material.
constexpr const char *compile_light = R"lua(
function fuzz_compile_light(name, code)
    local description = require("Program2").transform({
        code = "void main() { vec3 Nn = normalize(vxl_Surface.normal); accumulate {\n" ..
               "vxl_Material.color += vxl_Light.diffuse * lambertian(Nn, normalize(vxl_Surface.toLight)); } }",
        defaults = {}, textures = {} }, { { name = name, code = code, shadows = false, defaults = {} } }, "none", 1)
    return require("Template").render("vxs", description)
end
)lua";

std::vector<qor_symbol *> keys_of(qor_hashtab *t)
{
    long n = 0;
    qor_symbol **keys = nullptr;
    std::vector<qor_symbol *> out;
    if (hashtab_getkeys(t, &n, &keys) == QOR_ERR_NONE && keys)
        out.assign(keys, keys + n);
    sysmem_freeptr(keys);
    return out;
}

// Each input starts from empty tables.
void clear(qor_hashtab *t)
{
    for (qor_symbol *k : keys_of(t)) {
        void *r = nullptr;
        hashtab_lookup(t, k, &r);
        hashtab_chuckkey(t, k);
        vxl_gl_vmtl_destroy(static_cast<vxl_gl_vmtl *>(r));
    }
}

// The code goes to the script as a symbol: interned for the process, which
// a fuzzing run of short inputs affords.
void compile(vxl_gl_material_system *x, const char *fn, qor_symbol *name, void *code, void *text)
{
    qor_atom args[2];
    atom_setsym(&args[0], name);
    atom_setsym(&args[1], gensym(static_cast<const char *>(object_method(code, gensym("getptr")))));
    if (std::string(fn) == "setmaterial") {
        vxl_gl_material_system_call(x, gensym(fn), 2, args, nullptr, "fuzz");
        qor_atom gen[2];
        atom_setobj(&gen[0], x);
        atom_setsym(&gen[1], gensym("fuzz_no_lights"));
        vxl_gl_material_system_call(x, gensym("generate"), 2, gen, text, "fuzz");
    } else {
        vxl_gl_material_system_call(x, gensym(fn), 2, args, text, "fuzz");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::start_quiet_library();
    static vxl_gl_material_system *x = [] {
        vxl_gl_material_system *s = vxl_gl_material_system_get();
        if (!s)
            std::abort();
        const char *lines[] = {compile_light};
        if (!s->lua || object_method(s->lua, gensym("dolisting"), reinterpret_cast<void *>(1), lines))
            std::abort();
        return s;
    }();
    if (size > 1 << 20)
        return 0;
    for (qor_hashtab *t : {x->lights, x->materials, x->volumes})
        clear(t);
    const std::string text(reinterpret_cast<const char *>(data), size);
    vxl_gl_material_system_read_source(text.c_str());
    void *out = object_new(gensym("nobox"), gensym("string"), const_cast<char *>(""));
    for (qor_symbol *name : keys_of(x->materials))
        compile(x, "setmaterial", name, vxl_gl_material_system_get_material_code(name), out);
    for (qor_symbol *name : keys_of(x->lights))
        compile(x, "fuzz_compile_light", name, vxl_gl_material_system_get_light_code(name), out);
    object_free(out);
    return 0;
}

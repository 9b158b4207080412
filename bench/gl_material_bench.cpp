// 100 small spheres per frame drawn with one generated material, against the
// same spheres drawn with the material's generated shader named directly as
// their "shader": two renderers in one patch, each into its own 64x64
// matrix, each context with the same directional light. The material's own
// cost per object is its "bind" (nothing pending once built: the uniform
// values pushed into the shader, then the shader's bind). Goal: the material
// at most 1.5 times the shader named directly, per object.
#include "bench_timing.hpp"
#include "plugins.h"
#include "vexil/vexil.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long objects = 100;

struct material_patch {
    void *patcher = nullptr;
    void *material_render = nullptr, *shader_render = nullptr;
    vxl_gl_material *material = nullptr;
    void *shader = nullptr;

    material_patch()
    {
        qor_plugins_init();
        patcher = patcher_new();
        for (const char *which : {"mtl", "shd"}) {
            const std::string ctx = std::string("bench_") + which + "_ctx", frame = std::string("bench_") + which;
            box("vxl.matrix", {frame, "4", "char", "64", "64"});
            (which[0] == 'm' ? material_render : shader_render) = box("vxl.gl.render", {ctx, "@dest", frame});
            box("vxl.gl.light", {ctx, "@direction", "-1", "0", "-1"});
        }
        material = static_cast<vxl_gl_material *>(
            qor_vxl_obex_vxlob_get(box("vxl.gl.material", {"bench_mtl_ctx", "@name", "bench_material"})));
        spheres("bench_mtl_ctx", "@material", "bench_material");
        frame(material_render); // builds the material's shader
        const char *text = material ? static_cast<const char *>(object_method(material->shader_text, gensym("getptr")))
                                    : nullptr;
        shader = vxl_object_new(gensym("vxl_gl_shader"), gensym("bench_shd_ctx"));
        if (!text || !*text || !shader || vxl_gl_shader_read_buffer(static_cast<vxl_gl_shader *>(shader), text))
            return;
        vxl_attr_setsym(shader, gensym("name"), gensym("bench_generated"));
        spheres("bench_shd_ctx", "@shader", "bench_generated");
        frame(shader_render);
    }
    ~material_patch()
    {
        object_free(patcher);
        vxl_object_free(shader);
    }
    bool ready() const
    {
        return material && !material->rebuild && shader && vxl_object_findregistered(gensym("bench_generated"));
    }
    void spheres(const std::string &ctx, const char *attr, const char *name)
    {
        for (long i = 0; i < objects; ++i) {
            const std::string x = std::to_string(double(i % 10) * 0.16 - 0.72),
                              y = std::to_string(double(i / 10) * 0.16 - 0.72);
            box("vxl.gl.shape", {ctx, "@shape", "sphere", "@lighting_enable", "1", "@scale", "0.05", "0.05", "0.05",
                                 "@position", x, y, "0", attr, name});
        }
    }
    void *box(const char *cls, std::vector<std::string> words)
    {
        std::vector<qor_atom> a(words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            const char *w = words[i].c_str();
            char *end = nullptr;
            const double f = std::strtod(w, &end);
            if (end != w && *end == 0)
                atom_setfloat(&a[i], f);
            else
                atom_setsym(&a[i], gensym(w));
        }
        void *b = patcher_newbox(patcher, gensym(cls), long(a.size()), a.data());
        return b ? box_getobject(b) : nullptr;
    }
    static void frame(void *render) { object_method(render, gensym("bang")); }
};

void material_against_shader(benchmark::State &state)
{
    material_patch p;
    if (!p.ready()) {
        state.SkipWithError("the material's shader was not built");
        return;
    }
    const std::vector<double> t =
        bench::median_seconds({[&] { p.frame(p.material_render); }, [&] { p.frame(p.shader_render); }}, 5, 25);
    for (auto _ : state)
        p.frame(p.material_render);
    state.counters["material_us_per_object"] = t[0] * 1e6 / double(objects);
    state.counters["shader_us_per_object"] = t[1] * 1e6 / double(objects);
    state.counters["ratio"] = t[0] / t[1];
    state.counters["goal"] = 1.5;
}

BENCHMARK(material_against_shader)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

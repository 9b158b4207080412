// A slab pass (one input, one output, the example's brightness, contrast and
// saturation shader, the input uploaded once) drawn through the 3D object's
// pipeline, against a plain draw of the same GLSL program over the same input
// texture: one quad into a framebuffer object on an output texture of the
// same size. Both end with glFinish. The passes take turns on one context, so
// that both meet the same load; the goal is at least 0.8 of the plain draw's
// rate at 640x480 and 1920x1080, and at 64x64 the difference of the two is the
// slab's cost per pass.
// Then a render pass of three such sub-passes over the first slab's output
// (as a node's capture would be), per frame, against the same three slabs
// driven directly: the goal is at most 1.2 of their time.
#include "bench_timing.hpp"
#include "gl_target.hpp"
#include "vexil/vexil.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The renderer of the slab's context, a 3D object whose "setup" has nothing
// to do: the context is current already.
struct render {
    qor_object ob;
    t_ob3d *ob3d;
};

void *render_setup(void *)
{
    return nullptr;
}

void *bench_render()
{
    static void *r = [] {
        qor_class *c = vxl_class_new("bench_slab_render", QOR_METHOD(+[]() -> void * {
                                         void *x = vxl_object_alloc(vxl_class_findbyname(gensym("bench_slab_render")));
                                         return x ? vxl_ob3d_new(x, gensym("")) : nullptr;
                                     }),
                                     QOR_METHOD(vxl_ob3d_free), sizeof(render), QOR_A_CANT, 0);
        vxl_ob3d_setup(c, offsetof(render, ob3d), VXL_OB3D_RENDERER);
        vxl_class_addmethod(c, QOR_METHOD(render_setup), "setup", QOR_A_CANT, 0);
        vxl_class_register(c);
        return vxl_object_new(gensym("bench_slab_render"));
    }();
    return r;
}

// A context, a slab of the size with the example's shader and its input
// uploaded, drawn once so that its program is linked and its outputs made.
struct slab_pass {
    bench::gl_target target{64, 64};
    void *input = nullptr;
    vxl_gl_slab *slab = nullptr;
    vxl_gl_scenegraph *graph = nullptr;

    slab_pass(long width, long height)
    {
        if (!target.context)
            return;
        slab = static_cast<vxl_gl_slab *>(vxl_object_new(gensym("vxl_gl_slab"), gensym("bench_slab_ctx")));
        graph = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("bench_slab_ctx"));
        graph->owner_kind = 1;
        qor_searchpath_add(VEXIL_EXAMPLE_SHADERS);
        vxl_attr_setsym(slab, gensym("file"), gensym("brcosa.vxs"));
        qor_searchpath_remove(VEXIL_EXAMPLE_SHADERS);
        for (auto [name, value] : {std::pair{"brightness", 1.2}, {"contrast", 1.3}, {"saturation", 0.6}}) {
            qor_atom a[2];
            atom_setsym(a, gensym(name));
            atom_setfloat(a + 1, value);
            vxl_object_method(slab, gensym("param"), reinterpret_cast<void *>(2), a);
        }
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.dim[0] = width;
        i.dim[1] = height;
        input = vxl_matrix_new(&i);
        vxl_object_method(input, gensym("setall"), reinterpret_cast<void *>(0), nullptr);
        vxl_object_method(graph, gensym("update"), bench_render());
        qor_atom m;
        atom_setobj(&m, input);
        vxl_object_method(slab, gensym("vxl_matrix"), reinterpret_cast<void *>(1), &m);
        vxl_object_method(graph, gensym("update"), bench_render());
        draw();
    }
    ~slab_pass()
    {
        vxl_object_free(slab);
        vxl_object_free(input);
    }
    void draw() const
    {
        vxl_object_method(slab, gensym("draw"));
        glFinish();
    }
};

// The slab's program over its input texture into an output texture of the
// bench's own, attached to a framebuffer object of its own.
struct plain_draw {
    GLuint program = 0, input = 0, output = 0, framebuffer = 0;
    GLenum target = GL_TEXTURE_RECTANGLE_ARB;
    GLsizei width, height;

    plain_draw(const slab_pass &p, long w, long h) : width(GLsizei(w)), height(GLsizei(h))
    {
        program = GLuint(vxl_gl_shader_get_program_handle(p.slab->shader));
        input = GLuint(vxl_gl_texture_get_glname(p.slab->own_textures[0]));
        target = GLenum(vxl_gl_texture_get_gltarget(p.slab->own_textures[0]));
        glGenTextures(1, &output);
        glBindTexture(target, output);
        glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(target, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, output, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~plain_draw()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &output);
    }
    void operator()() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_ALPHA_TEST, GL_SCISSOR_TEST, GL_LIGHTING})
            glDisable(cap);
        for (GLenum m : {GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(m);
            glLoadIdentity();
        }
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        if (target == GL_TEXTURE_RECTANGLE_ARB)
            glScalef(float(width), float(height), 1);
        glMatrixMode(GL_MODELVIEW);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, input);
        glUseProgram(program);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(1, 0);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(0, 1);
        glEnd();
        glUseProgram(0);
        glBindTexture(target, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    }
};

void slab(benchmark::State &state)
{
    const long w = long(state.range(0)), h = long(state.range(1));
    slab_pass pass(w, h);
    if (!pass.target.context || !pass.slab || !vxl_gl_shader_get_program_handle(pass.slab->shader)) {
        state.SkipWithError("no GL context or no linked program");
        return;
    }
    const plain_draw plain(pass, w, h);
    const std::vector<double> s = bench::median_seconds({[&] { pass.draw(); }, [&] { plain(); }}, 5, 41);
    for (auto _ : state)
        pass.draw();
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["slab_us"] = s[0] * 1e6;
    state.counters["plain_us"] = s[1] * 1e6;
    state.counters["overhead_us"] = (s[0] - s[1]) * 1e6;
    state.counters["speed_of_plain"] = s[1] / s[0];
    state.counters["goal"] = 0.8;
}

BENCHMARK(slab)
    ->Args({64, 64})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond);

// Three slabs with the example's shader over the input texture, and a pass
// file of the same three steps chained through "PREVIOUS".
struct three_steps {
    vxl_gl_slab *slabs[3] = {};
    void *pass = nullptr;
    std::string folder;

    explicit three_steps(vxl_gl_scenegraph *graph)
    {
        // A "passes" folder beside the file: the host has passes installed.
        folder = (std::filesystem::temp_directory_path() / "vexil-bench-pass").string();
        std::filesystem::create_directories(folder + "/passes");
        std::ofstream(folder + "/three.xml")
            << "<pass name=\"three\"><subpass file=\"brcosa.vxs\"><input source=\"COLOR\"/></subpass>"
               "<subpass file=\"brcosa.vxs\"><input source=\"PREVIOUS\"/></subpass>"
               "<subpass file=\"brcosa.vxs\"><input source=\"PREVIOUS\"/></subpass></pass>";
        qor_searchpath_add(VEXIL_EXAMPLE_SHADERS);
        qor_searchpath_add(folder.c_str());
        for (vxl_gl_slab *&s : slabs) {
            s = static_cast<vxl_gl_slab *>(vxl_object_new(gensym("vxl_gl_slab"), gensym("bench_slab_ctx")));
            vxl_attr_setsym(s, gensym("file"), gensym("brcosa.vxs"));
        }
        pass = vxl_object_new(gensym("vxl_gl_pass"), gensym("bench_slab_ctx"));
        vxl_attr_setsym(pass, gensym("file"), gensym("three.xml"));
        qor_searchpath_remove(folder.c_str());
        qor_searchpath_remove(VEXIL_EXAMPLE_SHADERS);
        vxl_object_method(graph, gensym("update"), bench_render());
    }
    ~three_steps()
    {
        vxl_object_free(pass);
        for (vxl_gl_slab *s : slabs)
            vxl_object_free(s);
        std::filesystem::remove_all(folder);
    }
    static void draw(void *slab, qor_symbol *input)
    {
        qor_atom a;
        atom_setsym(&a, input);
        object_method_typed(slab, gensym("vxl_gl_texture"), 1, &a, nullptr);
        vxl_object_method(slab, gensym("draw"));
    }
    void direct(qor_symbol *input) const
    {
        for (vxl_gl_slab *s : slabs) {
            draw(s, input);
            input = vxl_attr_getsym(s, gensym("out_name"));
        }
        glFinish();
    }
    void frame(qor_symbol *input) const
    {
        vxl_object_method(pass, gensym("cleardrawflag"));
        vxl_object_method(pass, gensym("drawpass"), nullptr, input);
        glFinish();
    }
};

void pass_of_three(benchmark::State &state)
{
    const long w = long(state.range(0)), h = long(state.range(1));
    slab_pass capture(w, h);
    if (!capture.target.context || !capture.slab || !vxl_gl_shader_get_program_handle(capture.slab->shader)) {
        state.SkipWithError("no GL context or no linked program");
        return;
    }
    const three_steps steps(capture.graph);
    qor_symbol *input = vxl_attr_getsym(capture.slab, gensym("out_name"));
    steps.direct(input);
    steps.frame(input);
    const std::vector<double> s =
        bench::median_seconds({[&] { steps.frame(input); }, [&] { steps.direct(input); }}, 5, 41);
    for (auto _ : state)
        steps.frame(input);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["pass_us"] = s[0] * 1e6;
    state.counters["slabs_us"] = s[1] * 1e6;
    state.counters["time_of_slabs"] = s[0] / s[1];
    state.counters["goal"] = 1.2;
}

BENCHMARK(pass_of_three)->Args({640, 480})->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond);

} // namespace

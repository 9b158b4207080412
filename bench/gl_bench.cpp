// A matrix-target swap (the image read into the target top row first, in
// ARGB order) against glReadPixels of the same image into plain memory, at
// 640x480 and 1920x1080. Both draw the same clear first, so the ratio of the
// two is the cost of the swap beyond the readback itself.
//
// The frame path: N small plane shapes drawn by a renderer box (its scene
// graph's setup and draw, each shape through the draw pipeline, then the swap
// into a 64x64 matrix) against a plain C loop making the GL calls that the
// pipeline makes for a default object, in its order, around the same quad with
// the same matrices, into the same view. The shapes cover a few pixels each,
// so that the cost per object is not hidden behind filling the frame. Both also
// count the time spent on this thread, apart from the driver's own threads:
// the goal is on that time per object.
#include "bench_timing.hpp"
#include "gl_target.hpp"
#include "plugins.h"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::gl_target;

void draw()
{
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// glReadPixels of the whole image into plain memory, bottom row first: what
// any swap into a matrix has to do at least.
struct bare_read {
    std::vector<unsigned char> pixels;
    GLsizei width, height;

    bare_read(int64_t w, int64_t h) : pixels(size_t(w * h * 4)), width(GLsizei(w)), height(GLsizei(h)) {}
    void operator()()
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
};

// The swap's speed against the bare read's comes from passes that take turns
// on the same context, so that both meet the same load.
void swap(benchmark::State &state)
{
    gl_target t(state.range(0), state.range(1));
    if (!t.context) {
        state.SkipWithError("no GL context");
        return;
    }
    bare_read read(state.range(0), state.range(1));
    auto swap_once = [&] {
        draw();
        vxl_gl_context_swap_buffers(t.context);
        benchmark::ClobberMemory();
    };
    const std::vector<double> s = bench::median_seconds({swap_once, [&] {
                                                             draw();
                                                             read();
                                                         }},
                                                        5, 41);
    for (auto _ : state)
        swap_once();
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1) * 4);
    state.counters["swap_us"] = s[0] * 1e6;
    state.counters["read_us"] = s[1] * 1e6;
    state.counters["speed_of_read"] = s[1] / s[0];
    state.counters["goal"] = 0.8;
}

void read_pixels(benchmark::State &state)
{
    gl_target t(state.range(0), state.range(1));
    if (!t.context) {
        state.SkipWithError("no GL context");
        return;
    }
    bare_read read(state.range(0), state.range(1));
    for (auto _ : state) {
        draw();
        read();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1) * 4);
}

// The projection of a renderer's default camera (lens angle 45, near 0.1,
// far 100) over a square view, as gluPerspective builds it, column-major.
std::array<float, 16> default_projection()
{
    const double f = 1 / std::tan(45 * M_PI / 360), n = 0.1, r = 100;
    return {float(f), 0, 0, 0, 0, float(f), 0, 0, 0, 0, float((r + n) / (n - r)), -1, 0, 0, float(2 * r * n / (n - r)), 0};
}

// The scale of every shape: a power of two, so that the view times the
// shape's scale is exact whichever way it is multiplied.
constexpr float shape_scale = 0.125f;

// gluLookAt's view of the default camera, from (0, 0, 2) at the origin, y up,
// times the shape's scale.
std::array<float, 16> shape_modelview()
{
    using vec = std::array<double, 3>;
    const vec eye = {0, 0, 2}, centre = {0, 0, 0}, up = {0, 1, 0};
    auto cross = [](const vec &a, const vec &b) {
        return vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto dot = [](const vec &a, const vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto normalized = [&](const vec &v) {
        const double l = std::sqrt(dot(v, v));
        return vec{v[0] / l, v[1] / l, v[2] / l};
    };
    const vec f = normalized({centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]});
    const vec side = normalized(cross(f, up));
    const vec u = cross(side, f);
    std::array<float, 16> m{};
    for (int i = 0; i < 3; ++i) {
        m[size_t(i * 4)] = float(side[size_t(i)]);
        m[size_t(i * 4 + 1)] = float(u[size_t(i)]);
        m[size_t(i * 4 + 2)] = float(-f[size_t(i)]);
    }
    for (size_t i = 0; i < 12; ++i)
        m[i] *= shape_scale;
    m[12] = float(-dot(side, eye));
    m[13] = float(-dot(u, eye));
    m[14] = float(dot(f, eye));
    m[15] = 1;
    return m;
}

// A patcher with a 64x64 matrix, a renderer drawing into it and n shapes.
struct frame_patch {
    void *patcher = nullptr;
    void *render_box = nullptr;
    vxl_gl_context_view *view = nullptr;

    explicit frame_patch(long n)
    {
        qor_plugins_init();
        patcher = patcher_new();
        box("vxl.matrix", {"bench_frame_matrix", "4", "char", "64", "64"});
        render_box = box("vxl.gl.render", {"bench_frame_ctx", "@dest", "bench_frame_matrix"});
        const std::string scale = std::to_string(shape_scale);
        for (long i = 0; i < n; ++i)
            box("vxl.gl.shape", {"bench_frame_ctx", "@shape", "plane", "@lighting_enable", "0", "@scale", scale, scale,
                                 scale});
        view = static_cast<vxl_gl_context_view *>(vxl_object_findregistered(gensym("bench_frame_ctx")));
    }
    ~frame_patch() { object_free(patcher); }
    void *box(const char *cls, std::vector<std::string> words)
    {
        std::vector<qor_atom> a(words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            const char *w = words[i].c_str();
            char *end = nullptr;
            const long v = std::strtol(w, &end, 10);
            if (end != w && *end == 0) {
                atom_setlong(&a[i], v);
                continue;
            }
            const double f = std::strtod(w, &end);
            if (end != w && *end == 0)
                atom_setfloat(&a[i], f);
            else
                atom_setsym(&a[i], gensym(w));
        }
        return box_getobject(patcher_newbox(patcher, gensym(cls), long(a.size()), a.data()));
    }
    void library_frame() const { object_method(render_box, gensym("bang")); }
    std::vector<unsigned char> image() const
    {
        void *m = vxl_object_findregistered(gensym("bench_frame_matrix"));
        unsigned char *d = nullptr;
        if (m)
            vxl_object_method(m, _vxl_sym_getdata, &d);
        return d ? std::vector<unsigned char>(d, d + 64 * 64 * 4) : std::vector<unsigned char>{};
    }
    // What the pipeline sends GL for a default unlit object of a renderer
    // without a camera box, in its order, around the same quad as the
    // renderer draws a plane's chunk (texture coordinates and normal with each
    // vertex), with the matrices of the renderer's own default camera and the
    // shapes' scale, and so the same pixels covered. With checks, also the
    // pipeline's error checks, one glGetError at each of its reports.
    void plain_frame(long n, bool checks) const
    {
        auto check = [checks] {
            if (checks)
                glGetError();
        };
        vxl_gl_context_view_make_current(view);
        glViewport(0, 0, 64, 64);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        const std::array<float, 16> projection = default_projection(), modelview = shape_modelview();
        static const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};
        for (long i = 0; i < n; ++i) {
            glColor4fv(grey); // the renderer's colour, then the draw's begin
            glNormal3f(0, 1, 0);
            check(); // the preamble's first report
            glPolygonMode(GL_FRONT, GL_FILL);
            glPolygonMode(GL_BACK, GL_FILL);
            check();
            glDisable(GL_CULL_FACE);
            check();
            glPointSize(1);
            glLineWidth(1);
            check();
            glDisable(GL_POINT_SMOOTH);
            glDisable(GL_LINE_SMOOTH);
            check();
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            check();
            glDisable(GL_FOG);
            check();
            glColor4fv(grey);
            glShadeModel(GL_FLAT);
            check();
            glDisable(GL_BLEND);
            check();
            check(); // the texture step's report, with no texture to bind
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(projection.data());
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(modelview.data());
            check();
            glDisable(GL_LIGHTING);
            glDisable(GL_LIGHT0);
            glDisable(GL_NORMALIZE);
            check();
            check(); // the begin's report of the preamble
            glBegin(GL_QUADS);
            for (const auto &c : corners) {
                glTexCoord2f(c[2], c[3]);
                glNormal3f(0, 0, 1);
                glVertex3f(c[0], c[1], 0);
            }
            glEnd();
            glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); // the draw's end
            check();
        }
        vxl_gl_context_view_swap(view);
    }
};

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The second argument, 1, leaves the library's GL error checks on (its
// default) and has the plain loop make the same checks; 0 turns them off, as
// a patch set for speed does, and the plain loop makes none.
void frame_path(benchmark::State &state)
{
    const long n = long(state.range(0));
    const bool checks = state.range(1) != 0;
    const int64_t checking = _vxl_glerrorcheck;
    _vxl_glerrorcheck = checks;
    frame_patch p(n);
    if (!p.render_box || !p.view) {
        _vxl_glerrorcheck = checking;
        state.SkipWithError("no renderer");
        return;
    }
    // The two loops are peers only while they draw the same image.
    p.library_frame();
    const std::vector<unsigned char> drawn = p.image();
    p.plain_frame(n, checks);
    if (drawn.empty() || p.image() != drawn) {
        _vxl_glerrorcheck = checking;
        state.SkipWithError("the plain loop draws another image than the library");
        return;
    }
    // Besides the time of a frame, the time this thread spent in it: the rest
    // is the driver's own threads drawing and the read back waiting for them.
    std::vector<double> cpu[2];
    auto on_this_thread = [&](int k, std::function<void()> f) {
        return [&cpu, k, f] {
            const double start = thread_cpu_seconds();
            f();
            cpu[k].push_back(thread_cpu_seconds() - start);
        };
    };
    const std::vector<double> t = bench::median_seconds(
        {on_this_thread(0, [&] { p.library_frame(); }), on_this_thread(1, [&] { p.plain_frame(n, checks); })}, 5,
        25);
    for (auto _ : state)
        p.library_frame();
    _vxl_glerrorcheck = checking;
    state.counters["vexil_us_per_object"] = t[0] * 1e6 / double(n);
    state.counters["plain_us_per_object"] = t[1] * 1e6 / double(n);
    state.counters["vexil_cpu_us_per_object"] = median(cpu[0]) * 1e6 / double(n);
    state.counters["plain_cpu_us_per_object"] = median(cpu[1]) * 1e6 / double(n);
    state.counters["ratio"] = t[0] / t[1];
    state.counters["cpu_ratio"] = median(cpu[0]) / median(cpu[1]);
    state.counters["cpu_goal"] = 1.5;
}

BENCHMARK(frame_path)
    ->ArgNames({"objects", "checks"})
    ->ArgsProduct({{100, 1000, 10000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK(swap)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(read_pixels)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

} // namespace

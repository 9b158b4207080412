// A matrix-target swap (the image read into the offscreen matrix, then copied
// into the target in ARGB order) against glReadPixels of the same image into
// plain memory, at 640x480 and 1920x1080. Both draw the same clear first, so
// the ratio of the two is the cost of the swap beyond the readback itself.
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct gl_target {
    void *matrix = nullptr;
    vxl_gl_context_info info{};
    vxl_gl_context *context = nullptr;

    gl_target(int64_t width, int64_t height)
    {
        initialize();
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.dim[0] = width;
        i.dim[1] = height;
        matrix = vxl_matrix_new(&i);
        info.target_kind = VXL_GL_TARGET_MATRIX;
        context = vxl_gl_create_context(matrix, &info);
    }
    ~gl_target()
    {
        vxl_gl_set_context(nullptr);
        vxl_gl_destroy_context(context);
        vxl_gl_pixelformat_free(info.pixelformat);
        vxl_object_free(matrix);
    }
};

void draw()
{
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void swap(benchmark::State &state)
{
    gl_target t(state.range(0), state.range(1));
    if (!t.context) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        draw();
        vxl_gl_context_swap_buffers(t.context);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1) * 4);
}

void read_pixels(benchmark::State &state)
{
    gl_target t(state.range(0), state.range(1));
    if (!t.context) {
        state.SkipWithError("no GL context");
        return;
    }
    std::vector<unsigned char> pixels(size_t(state.range(0) * state.range(1) * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (auto _ : state) {
        draw();
        glReadPixels(0, 0, GLsizei(state.range(0)), GLsizei(state.range(1)), GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1) * 4);
}

BENCHMARK(swap)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(read_pixels)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

} // namespace

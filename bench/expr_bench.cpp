// The expression evaluator over 1920x1080 matrices against a plain C++ loop
// computing the same values, banded over the same threads by the parallel
// calculation with a plain cell function:
//   in[0] * 0.5 + 0.25 into a 4-plane "char" output from a 4-plane "char" input;
//   sin(norm[0] * TWOPI) * cos(norm[1] * TWOPI) into float32, "cache" 0 and 1;
//   noise.gradient(norm[0] * 8, norm[1] * 8) into float32 with "cache" 0 (with
//   1 the call is reused and only copied; the loop calls the functor's own
//   float32 entry, so both sides compute the same noise).
// Every node of an expression is a full pass over an output-sized matrix;
// the loop makes one pass.
#include "evaluator_bench.hpp"
#include "vexil/functor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using bench::height;
using bench::matrix;
using bench::width;

struct expression {
    void *x;
    expression(const char *text, long cache)
    {
        initialize();
        x = vxl_object_new(gensym("vxl_expr"));
        qor_atom a;
        atom_setlong(&a, cache);
        object_attr_setvalueof(x, gensym("cache"), 1, &a);
        atom_setsym(&a, gensym(text));
        object_attr_setvalueof(x, gensym("expr"), 1, &a);
    }
    ~expression() { vxl_object_free(x); }
    void run(void *in, void *out) { vxl_object_method(x, _vxl_sym_matrix_calc, in, out); }
};

void library(benchmark::State &state, expression &e, void *in, void *out)
{
    e.run(in, out); // node matrices are made on the first calculation
    for (auto _ : state) {
        e.run(in, out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

// The largest difference between the loop's output and the library's.
double difference(expression &e, void *in, const matrix &loop)
{
    matrix lib(loop.info.type->s_name, loop.info.planecount);
    e.run(in, lib.m);
    double d = 0;
    const int64_t n = width * loop.info.planecount;
    for (int64_t j = 0; j < height; ++j) {
        const char *a = lib.data + j * lib.info.dimstride[1], *b = loop.data + j * loop.info.dimstride[1];
        for (int64_t i = 0; i < n; ++i)
            d = std::max(d, loop.info.type == _vxl_sym_char
                                ? std::abs(double(uint8_t(a[i])) - double(uint8_t(b[i])))
                                : std::abs(double(reinterpret_cast<const float *>(a)[i]) -
                                           double(reinterpret_cast<const float *>(b)[i])));
    }
    return d;
}

template <class F> void loop(benchmark::State &state, F once, expression &e, void *in, const matrix &out, double tolerance)
{
    once();
    if (difference(e, in, out) > tolerance) {
        state.SkipWithError("the loop's values differ from the library's");
        return;
    }
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

// ---- in[0] * 0.5 + 0.25 ----

const char *const scale_text = "in[0] * 0.5 + 0.25";

void fill_char(matrix &in)
{
    std::mt19937 gen(5);
    for (int64_t j = 0; j < height; ++j)
        for (int64_t i = 0; i < width * 4; ++i)
            in.data[j * in.info.dimstride[1] + i] = char(gen());
}

// As the evaluator converts: "char" reads as c / 255 in float32, float32
// writes as the product with 255, clamped and truncated.
void scale_cells(void *, int64_t, int64_t *dim, int64_t, vxl_matrix_info *in, void *indata, vxl_matrix_info *out,
                 void *outdata, vxl_parallel_band *)
{
    for (int64_t j = 0; j < dim[1]; ++j) {
        auto *s = reinterpret_cast<const uint8_t *>(static_cast<char *>(indata) + j * in->dimstride[1]);
        auto *o = reinterpret_cast<uint8_t *>(static_cast<char *>(outdata) + j * out->dimstride[1]);
        for (int64_t i = 0; i < dim[0] * 4; ++i) {
            const float v = float(double(s[i]) / 255.0) * 0.5f + 0.25f;
            o[i] = uint8_t(int32_t(std::min(std::max(0.0f, v * 255.0f), 255.0f)));
        }
    }
}

void BM_scale_char_library(benchmark::State &state)
{
    expression e(scale_text, 1);
    matrix in("char", 4), out("char", 4);
    fill_char(in);
    library(state, e, in.m, out.m);
}

void BM_scale_char_loop(benchmark::State &state)
{
    expression e(scale_text, 1);
    matrix in("char", 4), out("char", 4);
    fill_char(in);
    int64_t dim[32] = {width, height};
    auto once = [&] {
        vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(scale_cells), nullptr, 2, dim, 4, &in.info, in.data,
                                      &out.info, out.data, 0, 0);
    };
    loop(state, once, e, in.m, out, 0);
}

// ---- sin(norm[0] * TWOPI) * cos(norm[1] * TWOPI) ----

const char *const wave_text = "sin(norm[0] * TWOPI) * cos(norm[1] * TWOPI)";

// The ramps as the evaluator makes them: float64 steps added up, then float32.
struct ramps {
    std::vector<float> x = std::vector<float>(size_t(width)), y = std::vector<float>(size_t(height));
    void make()
    {
        double v = 0;
        for (int64_t i = 0; i < width; ++i, v += 1.0 / double(width - 1))
            x[size_t(i)] = float(v);
        v = 0;
        for (int64_t j = 0; j < height; ++j, v += 1.0 / double(height - 1))
            y[size_t(j)] = float(v);
    }
};

void wave_cells(ramps *r, int64_t, int64_t *dim, int64_t, vxl_matrix_info *out, void *data, vxl_parallel_band *band)
{
    const float twopi = float(6.283185307179586);
    for (int64_t j = 0; j < dim[1]; ++j) {
        auto *o = reinterpret_cast<float *>(static_cast<char *>(data) + j * out->dimstride[1]);
        const float y = r->y[size_t(band->rowoffset + j)];
        for (int64_t i = 0; i < dim[0]; ++i)
            o[i] = float(std::sin(double(r->x[size_t(i)] * twopi))) * float(std::cos(double(y * twopi)));
    }
}

void wave_library(benchmark::State &state, long cache)
{
    expression e(wave_text, cache);
    matrix out("float32", 1);
    library(state, e, nullptr, out.m);
}

void BM_wave_cache0_library(benchmark::State &state)
{
    wave_library(state, 0);
}

void BM_wave_cache1_library(benchmark::State &state)
{
    wave_library(state, 1);
}

void BM_wave_loop(benchmark::State &state)
{
    expression e(wave_text, 0);
    matrix out("float32", 1);
    ramps r;
    int64_t dim[32] = {width, height};
    auto once = [&] {
        r.make();
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(wave_cells), &r, 2, dim, 1, &out.info, out.data, 0);
    };
    // The vector sine of the operators and the library's scalar one may
    // differ in the last place.
    loop(state, once, e, nullptr, out, 1e-6);
}

// ---- noise.gradient(norm[0] * 8, norm[1] * 8) ----

const char *const noise_text = "noise.gradient(norm[0] * 8, norm[1] * 8)";

struct noise_loop {
    ramps r;
    void *noise = nullptr;
    functor_interface *fi = nullptr;
    float offset[2] = {}; // the evaluator's alignment offsets of plane 0
};

void noise_cells(noise_loop *n, int64_t, int64_t *dim, int64_t, vxl_matrix_info *out, void *data,
                 vxl_parallel_band *band)
{
    for (int64_t j = 0; j < dim[1]; ++j) {
        auto *o = reinterpret_cast<float *>(static_cast<char *>(data) + j * out->dimstride[1]);
        const float y = n->r.y[size_t(band->rowoffset + j)] * 8.0f + n->offset[1];
        for (int64_t i = 0; i < dim[0]; ++i) {
            const float p[2] = {n->r.x[size_t(i)] * 8.0f + n->offset[0], y};
            o[i] = n->fi->evalfloat32(n->noise, 2, p) * 1.0f;
        }
    }
}

void BM_noise_library(benchmark::State &state)
{
    expression e(noise_text, 0);
    matrix out("float32", 1);
    library(state, e, nullptr, out.m);
}

void BM_noise_loop(benchmark::State &state)
{
    initialize();
    noise_loop n;
    vxl_functor_new_object_with_interface(&n.noise, &n.fi, nullptr, gensym("noise.gradient"));
    // The evaluator's table at seed -1138 and align 10: 32 draws per coordinate.
    vxl_rand_setseed(-1138);
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 32; ++p) {
            const double t = (double(vxl_rand()) + 0.5) * 2.3283064365386963e-10 * 10;
            if (p == 0)
                n.offset[d] = float(t);
        }
    expression e(noise_text, 0);
    matrix out("float32", 1);
    int64_t dim[32] = {width, height};
    const float zero[2] = {0, 0};
    n.fi->evalfloat32(n.noise, 2, zero); // tables are built on first use
    auto once = [&] {
        n.r.make();
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(noise_cells), &n, 2, dim, 1, &out.info, out.data, 0);
    };
    loop(state, once, e, nullptr, out, 0);
    vxl_object_free(n.noise);
}

BENCHMARK(BM_scale_char_library)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scale_char_loop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wave_cache0_library)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wave_cache1_library)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_wave_loop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_noise_library)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_noise_loop)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

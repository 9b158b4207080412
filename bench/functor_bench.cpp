// The functor evaluator over 1920x1080 matrices against a plain C++ loop of
// the same values, banded over the same threads by the same parallel
// calculation with a plain cell function:
//   coordinate mode, "transfer.smoothstep", float32, align 0, 1 plane;
//   coordinate mode, "filter.gaussian", float32, align 0, 1 plane;
//   value mode, "transfer.cubic", a 2-plane float64 input, 1 plane out;
//   coordinate mode, "transfer.sine", fixed point, 4-plane "char".
// Each library run is marked changed first, so coordinate mode recomputes.
// The loop's output is checked to equal the library's, bit for bit, before
// the two are timed in turns. Prints a table of ratios; --json FILE also
// writes one record per case.
#include "bench/ratio_table.hpp"
#include "evaluator_bench.hpp"
#include "vexil/functor.h"
#include "vexil/vexil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace bench;

// ---- the plain loops: the same values, written out ----

struct band_rows {
    int64_t rowoffset, rows, stride;
};

band_rows rows_of(int64_t *dim, vxl_matrix_info *info, vxl_parallel_band *band)
{
    return {band->rowoffset, dim[1], info->dimstride[1]};
}

// The functors' parameters, read from memory as the functors read theirs.
struct params {
    double low = 0, high = 1;
    double a = 0, b = 0, c = 3, d = -2;
};

float smoothstep(const params &q, float x)
{
    const double xd = x;
    if (xd < q.low)
        return 0;
    if (xd >= q.high)
        return 1;
    const float t = (x - float(q.low)) / (float(q.high) - float(q.low));
    return t * t * (3.0f - 2.0f * t);
}

// The gaussian filter's float32 entry at (x, y) with its defaults: width
// 2.5, alpha 1, the floor o = exp(-6.25) taken off.
struct gaussian_params {
    double width = 2.5, alpha = 1, o = std::exp(-6.25);
};

float gaussian(const gaussian_params &g, float x, float y)
{
    const float qx = float(double(x + x) / g.width), qy = float(double(y + y) / g.width);
    const float s = qx * qx + qy * qy;
    const float e = float(std::exp(-(double(s) * g.alpha)));
    const float v = float(double(e) - g.o);
    return v < 0 ? 0.0f : v;
}

float smoothstep2(const params &q, float x, float y)
{
    return smoothstep(q, x) * smoothstep(q, y);
}

// Coordinate mode over [0, 1] in both dimensions, x accumulated along the
// row, y from the row index, as the evaluator forms them.
template <class P, float (*F)(const P &, float, float)>
void coordinate_cells(P *q, int64_t, int64_t *dim, int64_t, vxl_matrix_info *out, void *data, vxl_parallel_band *band)
{
    const band_rows b = rows_of(dim, out, band);
    const float step0 = 1.0f / float(width - 1), step1 = 1.0f / float(height - 1);
    for (int64_t j = 0; j < b.rows; ++j) {
        auto *o = reinterpret_cast<float *>(static_cast<char *>(data) + j * b.stride);
        const float y = float(b.rowoffset + j) * step1;
        float x = 0;
        for (int64_t i = 0; i < dim[0]; ++i, x += step0)
            o[i] = F(*q, x, y) * 1.0f;
    }
}

double cubic(const params &q, double x)
{
    return ((q.d * x + q.c) * x + q.b) * x + q.a;
}

void cubic_cells(params *q, int64_t, int64_t *dim, int64_t, vxl_matrix_info *in, void *indata, vxl_matrix_info *out,
                 void *outdata, vxl_parallel_band *)
{
    for (int64_t j = 0; j < dim[1]; ++j) {
        auto *s = reinterpret_cast<const double *>(static_cast<char *>(indata) + j * in->dimstride[1]);
        auto *o = reinterpret_cast<double *>(static_cast<char *>(outdata) + j * out->dimstride[1]);
        for (int64_t i = 0; i < dim[0]; ++i)
            o[i] = cubic(*q, s[2 * i]) * cubic(*q, s[2 * i + 1]) * 1.0;
    }
}

struct sine_loop {
    std::vector<int32_t> table = std::vector<int32_t>(65536);
    int32_t offsets[2][4] = {}; // 16.16 alignment offsets [coordinate][plane]
    int32_t step0 = 0, step1 = 0;
};

int32_t mul4(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a >> 4) * uint32_t(b >> 4)) >> 8;
}

void sine_cells(sine_loop *s, int64_t, int64_t *dim, int64_t, vxl_matrix_info *out, void *data, vxl_parallel_band *band)
{
    const band_rows b = rows_of(dim, out, band);
    for (int64_t j = 0; j < b.rows; ++j) {
        auto *o = reinterpret_cast<uint8_t *>(static_cast<char *>(data) + j * b.stride);
        const int32_t y = int32_t(uint32_t(b.rowoffset + j) * uint32_t(s->step1));
        int32_t x = 0;
        for (int64_t i = 0; i < dim[0]; ++i, o += 4, x += s->step0)
            for (int p = 0; p < 4; ++p) {
                const int32_t v = mul4(s->table[uint32_t(x + s->offsets[0][p]) & 0xFFFF],
                                       s->table[uint32_t(y + s->offsets[1][p]) & 0xFFFF]);
                o[p] = uint8_t(std::clamp<int64_t>((int64_t(v >> 8) * 65280) >> 16, 0, 255));
            }
    }
}

// ---- cases ----

// Whether the loop computed what the library computes, row by row.
bool same_values(const matrix &a, const matrix &b)
{
    const int64_t row = width * a.info.planecount * (a.info.type == _vxl_sym_char ? 1 : a.info.type == _vxl_sym_float64 ? 8 : 4);
    for (int64_t j = 0; j < height; ++j)
        if (std::memcmp(a.data + j * a.info.dimstride[1], b.data + j * b.info.dimstride[1], size_t(row)) != 0)
            return false;
    return true;
}

// A case of the evaluator over `in` into a matrix like `out`, against the
// loop filling `out`; the evaluator, matrices and whatever the loop reads
// are kept by the case.
ratio_case evaluator_case(const char *name, std::shared_ptr<evaluator> e, std::shared_ptr<matrix> in,
                          std::shared_ptr<matrix> out, std::function<void()> loop, double goal)
{
    auto lib = std::make_shared<matrix>(out->info.type->s_name, out->info.planecount);
    ratio_case c;
    c.name = name;
    c.goal = goal;
    c.library = [e, in, lib] {
        e->touch();
        e->run(in->m, lib->m);
    };
    c.loop = loop;
    c.same = [lib_pass = c.library, loop, lib, out] {
        lib_pass();
        loop();
        return same_values(*lib, *out);
    };
    return c;
}

template <class P, float (*F)(const P &, float, float)> ratio_case coordinate_case(const char *basis, double goal)
{
    auto e = std::make_shared<evaluator>(basis, "float32", 0);
    auto in = std::make_shared<matrix>("float32", 1, false), out = std::make_shared<matrix>("float32", 1);
    auto q = std::make_shared<P>();
    auto loop = [q, out] {
        int64_t dim[32] = {width, height};
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN((coordinate_cells<P, F>)), q.get(), 2, dim, 1,
                                      &out->info, out->data, 0);
    };
    return evaluator_case(bench::format("coordinate %s float32", basis).c_str(), e, in, out, loop, goal);
}

void fill_input(matrix &in)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(0, 1);
    for (int64_t j = 0; j < height; ++j) {
        auto *s = reinterpret_cast<double *>(in.data + j * in.info.dimstride[1]);
        for (int64_t i = 0; i < 2 * width; ++i)
            s[i] = d(gen);
    }
}

ratio_case cubic_case(double goal)
{
    auto e = std::make_shared<evaluator>("transfer.cubic", "float64", 0);
    auto in = std::make_shared<matrix>("float64", 2), out = std::make_shared<matrix>("float64", 1);
    fill_input(*in);
    auto q = std::make_shared<params>();
    auto loop = [q, in, out] {
        int64_t dim[32] = {width, height};
        vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(cubic_cells), q.get(), 2, dim, 1, &in->info, in->data,
                                      &out->info, out->data, 0, 0);
    };
    return evaluator_case("value transfer.cubic float64, 2 planes in", e, in, out, loop, goal);
}

ratio_case sine_case(double goal)
{
    auto s = std::make_shared<sine_loop>();
    for (int i = 0; i < 65536; ++i)
        s->table[size_t(i)] = int32_t(std::sin(i * 1.52587890625e-5 * 6.283185307179586) * 65536);
    // The evaluator's table: 32 draws per coordinate, one per plane.
    vxl_rand_setseed(-1138);
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 32; ++p) {
            const double t = (double(vxl_rand()) + 0.5) * 2.3283064365386963e-10 * 10;
            if (p < 4)
                s->offsets[d][p] = int32_t(t * 65536);
        }
    s->step0 = int32_t(65536.0 / double(width - 1));
    s->step1 = int32_t(65536.0 / double(height - 1));
    auto e = std::make_shared<evaluator>("transfer.sine", "fixed", 10);
    auto in = std::make_shared<matrix>("char", 4, false), out = std::make_shared<matrix>("char", 4);
    auto loop = [s, out] {
        int64_t dim[32] = {width, height};
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(sine_cells), s.get(), 2, dim, 4, &out->info, out->data,
                                      0);
    };
    return evaluator_case("coordinate transfer.sine fixed into 4-plane char", e, in, out, loop, goal);
}

std::vector<ratio_case> cases()
{
    initialize();
    return {
        coordinate_case<params, smoothstep2>("transfer.smoothstep", 0.8),
        coordinate_case<gaussian_params, gaussian>("filter.gaussian", 0.8),
        cubic_case(0.8),
        sine_case(0.8),
    };
}

} // namespace

int main(int argc, char **argv)
{
    return bench::ratio_main(argc, argv, "the functor evaluator against plain loops of the same values", cases);
}

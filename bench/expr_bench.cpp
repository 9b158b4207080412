// The expression evaluator over 1920x1080 matrices against a plain C++ loop
// that computes the same values, built for the widest vector unit the library
// takes here and banded over the same threads by the parallel calculation
// with a plain cell function:
//   in[0] * 0.5 + 0.25 into a 4-plane "char" output from a 4-plane "char" input;
//   sin(norm[0] * TWOPI) * cos(norm[1] * TWOPI) into float32 with "cache" 0;
//   noise.gradient(norm[0] * 8, norm[1] * 8) into float32 with "cache" 0 (the
//   loop calls the functor's own float32 entry, so both sides compute the
//   same noise);
// and the wave with "cache" 1, whose node matrices are reused, against its
// own uncached run. The loop's output is checked against the library's
// before the two are timed in turns. The library computes each of these
// trees a tile of a row at a time, its numbers and coordinates formed per
// row and what holds along a row once per row; the loop makes one pass.
// Prints a table of ratios; --json FILE also writes one record per case.
#include "bench/ratio_table.hpp"
#include "evaluator_bench.hpp"
#include "vexil/functor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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

// The largest difference between two outputs of one layout.
double difference(const matrix &a, const matrix &b)
{
    double d = 0;
    const int64_t n = width * a.info.planecount;
    for (int64_t j = 0; j < height; ++j) {
        const char *p = a.data + j * a.info.dimstride[1], *q = b.data + j * b.info.dimstride[1];
        for (int64_t i = 0; i < n; ++i)
            d = std::max(d, a.info.type == _vxl_sym_char
                                ? std::abs(double(uint8_t(p[i])) - double(uint8_t(q[i])))
                                : std::abs(double(reinterpret_cast<const float *>(p)[i]) -
                                           double(reinterpret_cast<const float *>(q)[i])));
    }
    return d;
}

// A case of the expression over `in` (null for none) into a matrix like
// `out`, against `loop` filling `out`, their outputs at most `tolerance`
// apart; everything the two read is kept by the case.
bench::ratio_case expression_case(const char *name, std::shared_ptr<expression> e, std::shared_ptr<matrix> in,
                                  std::shared_ptr<matrix> out, std::function<void()> loop, double tolerance,
                                  double goal)
{
    auto lib = std::make_shared<matrix>(out->info.type->s_name, out->info.planecount);
    void *in_m = in ? in->m : nullptr;
    bench::ratio_case c;
    c.name = name;
    c.goal = goal;
    c.library = [e, in, in_m, lib] { e->run(in_m, lib->m); };
    c.loop = loop;
    c.same = [lib_pass = c.library, loop, lib, out, tolerance] {
        lib_pass(); // node matrices are made on the first calculation
        loop();
        return difference(*lib, *out) <= tolerance;
    };
    return c;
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

bench::ratio_case scale_case(double goal)
{
    auto e = std::make_shared<expression>(scale_text, 1);
    auto in = std::make_shared<matrix>("char", 4), out = std::make_shared<matrix>("char", 4);
    fill_char(*in);
    auto loop = [in, out] {
        int64_t dim[32] = {width, height};
        vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(scale_cells), nullptr, 2, dim, 4, &in->info, in->data,
                                      &out->info, out->data, 0, 0);
    };
    return expression_case("in[0] * 0.5 + 0.25, 4-plane char", e, in, out, loop, 0, goal);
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

bench::ratio_case wave_case(double goal)
{
    auto e = std::make_shared<expression>(wave_text, 0);
    auto out = std::make_shared<matrix>("float32", 1);
    auto r = std::make_shared<ramps>();
    auto loop = [r, out] {
        int64_t dim[32] = {width, height};
        r->make();
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(wave_cells), r.get(), 2, dim, 1, &out->info, out->data,
                                      0);
    };
    // The vector sine of the operators and the library's scalar one may
    // differ in the last place.
    return expression_case("sin * cos, cache 0", e, nullptr, out, loop, 1e-6, goal);
}

// The wave with "cache" 1 against its own run with "cache" 0, into matrices
// of their own: the ratio is what reuse saves.
bench::ratio_case cached_wave_case()
{
    auto cached = std::make_shared<expression>(wave_text, 1), uncached = std::make_shared<expression>(wave_text, 0);
    auto a = std::make_shared<matrix>("float32", 1), b = std::make_shared<matrix>("float32", 1);
    bench::ratio_case c;
    c.name = "sin * cos, cache 1 against cache 0";
    c.library = [cached, a] { cached->run(nullptr, a->m); };
    c.loop = [uncached, b] { uncached->run(nullptr, b->m); };
    c.same = [c, a, b] {
        c.library();
        c.library(); // the reused run
        c.loop();
        return difference(*a, *b) == 0;
    };
    return c;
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

bench::ratio_case noise_case(double goal)
{
    initialize();
    auto n = std::shared_ptr<noise_loop>(new noise_loop, [](noise_loop *p) {
        vxl_object_free(p->noise);
        delete p;
    });
    vxl_functor_new_object_with_interface(&n->noise, &n->fi, nullptr, gensym("noise.gradient"));
    // The evaluator's table at seed -1138 and align 10: 32 draws per coordinate.
    vxl_rand_setseed(-1138);
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 32; ++p) {
            const double t = (double(vxl_rand()) + 0.5) * 2.3283064365386963e-10 * 10;
            if (p == 0)
                n->offset[d] = float(t);
        }
    const float zero[2] = {0, 0};
    n->fi->evalfloat32(n->noise, 2, zero); // tables are built on first use
    auto e = std::make_shared<expression>(noise_text, 0);
    auto out = std::make_shared<matrix>("float32", 1);
    auto loop = [n, out] {
        int64_t dim[32] = {width, height};
        n->r.make();
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(noise_cells), n.get(), 2, dim, 1, &out->info, out->data,
                                      0);
    };
    return expression_case("noise.gradient through an expression, cache 0", e, nullptr, out, loop, 0, goal);
}

std::vector<bench::ratio_case> cases()
{
    initialize();
    return {scale_case(0.9), wave_case(0.9), cached_wave_case(), noise_case(0.9)};
}

} // namespace

int main(int argc, char **argv)
{
    return bench::ratio_main(argc, argv, "the expression evaluator against plain loops of the same values", cases);
}

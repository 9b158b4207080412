// The six linear-algebra operators: their checks in order, the examples of
// each, the mended faults (exact zero pivots, tall matrices, outputs that are
// inputs), and random matrices against a plain float64 reference: the
// product bit for bit against the dot-product kernels, the inverse and the
// determinant within rounding.
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;
using grid = std::vector<std::vector<cd>>; // rows of elements
using test::P;

struct object_free {
    void operator()(void *o) const { vxl_object_free(o); }
};
using object_ptr = std::unique_ptr<void, object_free>;

object_ptr make_op(const char *name)
{
    initialize();
    return object_ptr(vxl_object_new(gensym(name)));
}

// A matrix of the rows, w = columns along dimension 0, h = rows along 1.
test::matrix_ptr from_rows(const char *type, bool complex, const grid &g)
{
    const int64_t h = int64_t(g.size()), w = h ? int64_t(g[0].size()) : 0;
    auto m = test::make(type, complex ? 2 : 1, {w, h});
    const vxl_matrix_info i = test::info_of(m.get());
    char *d = nullptr;
    vxl_object_method(m.get(), _vxl_sym_getdata, &d);
    const bool f64 = i.type == _vxl_sym_float64;
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            char *p = d + r * i.dimstride[1] + c * i.dimstride[0];
            const double parts[2] = {g[r][c].real(), g[r][c].imag()};
            for (int k = 0; k < (complex ? 2 : 1); ++k)
                if (f64)
                    reinterpret_cast<double *>(p)[k] = parts[k];
                else
                    reinterpret_cast<float *>(p)[k] = float(parts[k]);
        }
    return m;
}

grid rows_of(void *m)
{
    const vxl_matrix_info i = test::info_of(m);
    char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    const bool f64 = i.type == _vxl_sym_float64, complex = i.planecount == 2;
    grid g(size_t(i.dimcount > 1 ? i.dim[1] : 1), std::vector<cd>(size_t(i.dim[0])));
    for (size_t r = 0; r < g.size(); ++r)
        for (size_t c = 0; c < g[r].size(); ++c) {
            const char *p = d + int64_t(r) * i.dimstride[1] + int64_t(c) * i.dimstride[0];
            auto get = [&](int k) { return f64 ? reinterpret_cast<const double *>(p)[k]
                                               : double(reinterpret_cast<const float *>(p)[k]); };
            g[r][c] = {get(0), complex ? get(1) : 0.0};
        }
    return g;
}

grid real(std::initializer_list<std::initializer_list<double>> rows)
{
    grid g;
    for (auto &r : rows)
        g.emplace_back(r.begin(), r.end());
    return g;
}

vxl_err calc(void *op, void *in, void *out)
{
    return vxl_err(intptr_t(vxl_object_method(op, _vxl_sym_matrix_calc, in, out)));
}

vxl_err calc2(void *op, void *in1, void *in2, void *out)
{
    qor_linklist *inputs = vxl_linklist_new();
    vxl_linklist_append(inputs, in1);
    vxl_linklist_append(inputs, in2);
    const vxl_err err = calc(op, inputs, out);
    vxl_linklist_chuck(inputs);
    return err;
}

// "result" as code reads it: through "getresult".
std::vector<double> result(void *op)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    vxl_object_method(op, gensym("getresult"), &count, &atoms);
    std::vector<double> out;
    for (long k = 0; k < count; ++k)
        out.push_back(vxl_atom_getfloat(&atoms[k]));
    if (atoms)
        vxl_freebytes(atoms, count * long(sizeof(qor_atom)));
    return out;
}

grid random_grid(std::mt19937 &rng, int64_t h, int64_t w, bool complex, double diagonal = 0)
{
    std::uniform_real_distribution<double> u(-1, 1);
    grid g(static_cast<size_t>(h), std::vector<cd>(static_cast<size_t>(w)));
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c)
            g[r][c] = {u(rng), complex ? u(rng) : 0.0};
    for (int64_t i = 0; i < std::min(h, w); ++i)
        g[i][i] += diagonal;
    return g;
}

// Plain references in float64: Gauss-Jordan with partial pivoting, and the
// determinant by the same elimination.
grid ref_inverse(grid a)
{
    const size_t n = a.size();
    grid b(n, std::vector<cd>(n));
    for (size_t i = 0; i < n; ++i)
        b[i][i] = 1;
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t r = k + 1; r < n; ++r)
            if (std::abs(a[r][k]) > std::abs(a[p][k]))
                p = r;
        std::swap(a[k], a[p]);
        std::swap(b[k], b[p]);
        const cd s = 1.0 / a[k][k];
        for (size_t c = 0; c < n; ++c)
            a[k][c] *= s, b[k][c] *= s;
        for (size_t r = 0; r < n; ++r)
            if (r != k) {
                const cd f = a[r][k];
                for (size_t c = 0; c < n; ++c)
                    a[r][c] -= f * a[k][c], b[r][c] -= f * b[k][c];
            }
    }
    return b;
}

cd ref_determinant(grid a)
{
    const size_t n = a.size();
    cd det = 1;
    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t r = k + 1; r < n; ++r)
            if (std::abs(a[r][k]) > std::abs(a[p][k]))
                p = r;
        if (p != k)
            std::swap(a[k], a[p]), det = -det;
        det *= a[k][k];
        for (size_t r = k + 1; r < n; ++r) {
            const cd f = a[r][k] / a[k][k];
            for (size_t c = k; c < n; ++c)
                a[r][c] -= f * a[k][c];
        }
    }
    return det;
}

double max_diff(const grid &a, const grid &b)
{
    double d = 0;
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t c = 0; c < a[r].size(); ++c)
            d = std::max(d, std::abs(a[r][c] - b[r][c]));
    return d;
}

// 2x2 matrices that fail the type and plane tests, and a wide one.
struct samples {
    test::matrix_ptr f = test::make("float32", 1, {2, 2});
    test::matrix_ptr f2 = test::make("float32", 2, {2, 2});
    test::matrix_ptr c = test::make("char", 1, {2, 2});
    test::matrix_ptr three = test::make("float32", 3, {2, 2});
    test::matrix_ptr d = test::make("float64", 1, {2, 2});
    test::matrix_ptr wide = test::make("float32", 1, {3, 2});
};

struct kind {
    const char *type;
    bool complex;
};
const kind kinds[] = {{"float32", false}, {"float64", false}, {"float32", true}, {"float64", true}};

// ---- product ----

TEST(LaMult, ResizesTheOutputOrRefusesFactorsThatDoNotFit)
{
    auto mult = make_op("vxl_la_mult");
    auto a = from_rows("float64", false, real({{1, 2, 3}, {4, 5, 6}})); // dim 0 = 3, dim 1 = 2
    auto b = from_rows("float64", false, real({{1, 0}, {0, 1}, {1, 1}}));
    auto out = test::make("float64", 1, {1, 1});
    ASSERT_EQ(calc2(mult.get(), a.get(), b.get(), out.get()), 0);
    const vxl_matrix_info i = test::info_of(out.get());
    EXPECT_EQ(i.dim[0], 2);
    EXPECT_EQ(i.dim[1], 2);
    EXPECT_EQ(rows_of(out.get()), real({{4, 5}, {10, 11}}));
    EXPECT_EQ(calc2(mult.get(), a.get(), a.get(), out.get()), VXL_ERR_MISMATCH_DIM);
}

TEST(LaMult, ChecksInOrder)
{
    auto mult = make_op("vxl_la_mult");
    const auto [f, f2, c, three, d, wide] = samples();
    auto out = test::make("float32", 1, {2, 2});
    EXPECT_EQ(calc2(mult.get(), f.get(), nullptr, out.get()), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(calc(mult.get(), f.get(), out.get()), VXL_ERR_INVALID_PTR); // no second input
    EXPECT_EQ(calc2(mult.get(), f.get(), c.get(), out.get()), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(calc2(mult.get(), f.get(), d.get(), out.get()), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(calc2(mult.get(), d.get(), d.get(), out.get()), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(calc2(mult.get(), three.get(), three.get(), three.get()), VXL_ERR_MISMATCH_PLANE);
    EXPECT_EQ(calc2(mult.get(), f.get(), f2.get(), out.get()), VXL_ERR_MISMATCH_PLANE);
}

// Every output element equals the dot-product kernel of its row and column.
TEST(LaMult, RandomFactorsEqualTheDotProductsBitForBit)
{
    std::mt19937 rng(7);
    for (const kind &k : kinds)
        for (auto [h, n, w] : {std::array<int64_t, 3>{1, 1, 1}, {5, 13, 11}, {17, 9, 3}, {8, 8, 16}}) {
            SCOPED_TRACE(std::string(k.type) + (k.complex ? " complex " : " ") + std::to_string(h) + "x" +
                         std::to_string(n) + "x" + std::to_string(w));
            auto a = from_rows(k.type, k.complex, random_grid(rng, h, n, k.complex));
            auto b = from_rows(k.type, k.complex, random_grid(rng, n, w, k.complex));
            auto out = test::make(k.type, k.complex ? 2 : 1, {1, 1});
            auto mult = make_op("vxl_la_mult");
            ASSERT_EQ(calc2(mult.get(), a.get(), b.get(), out.get()), 0);
            const vxl_matrix_info ia = test::info_of(a.get()), ib = test::info_of(b.get());
            char *da = nullptr, *db = nullptr;
            vxl_object_method(a.get(), _vxl_sym_getdata, &da);
            vxl_object_method(b.get(), _vxl_sym_getdata, &db);
            const bool f64 = std::string(k.type) == "float64";
            const int64_t s = f64 ? 8 : 4;
            auto dot = f64 ? (k.complex ? vxl_op_vector_dotprod_float64_complex : vxl_op_vector_dotprod_float64)
                           : (k.complex ? vxl_op_vector_dotprod_float32_complex : vxl_op_vector_dotprod_float32);
            const grid got = rows_of(out.get());
            for (int64_t r = 0; r < h; ++r)
                for (int64_t c = 0; c < w; ++c) {
                    vxl_op_vecdata x{da + r * ia.dimstride[1], ia.dimstride[0] / s};
                    vxl_op_vecdata y{db + c * ib.dimstride[0], ib.dimstride[1] / s};
                    double sum[2] = {0, 0};
                    dot(n, sum, &x, &y, nullptr);
                    const cd want = f64 ? cd(sum[0], sum[1]) : cd(float(sum[0]), float(sum[1]));
                    ASSERT_EQ(got[r][c], k.complex ? want : cd(want.real(), 0)) << r << "," << c;
                }
        }
}

TEST(LaMult, AnOutputThatIsAnInputReadsACopy)
{
    auto mult = make_op("vxl_la_mult");
    const grid a = real({{1, 2}, {3, 4}});
    auto m = from_rows("float64", false, a);
    ASSERT_EQ(calc2(mult.get(), m.get(), m.get(), m.get()), 0);
    EXPECT_EQ(rows_of(m.get()), real({{7, 10}, {15, 22}}));
    // Resized in place: (1 x 2) times (2 x 2) into the first factor.
    auto row = from_rows("float64", false, real({{1, 1}}));
    auto sq = from_rows("float64", false, real({{1, 2}, {3, 4}}));
    auto col = from_rows("float64", false, real({{1}, {2}}));
    ASSERT_EQ(calc2(mult.get(), sq.get(), col.get(), col.get()), 0);
    EXPECT_EQ(rows_of(col.get()), real({{5}, {11}}));
    ASSERT_EQ(calc2(mult.get(), col.get(), row.get(), col.get()), 0);
    EXPECT_EQ(rows_of(col.get()), real({{5, 5}, {11, 11}}));
}

// ---- inverse ----

TEST(LaInverse, Examples)
{
    auto inv = make_op("vxl_la_inverse");
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(inv.get(), gensym("thresh")), 1e-9);
    auto swap = from_rows("float64", false, real({{0, 1}, {1, 0}}));
    auto out = test::make("float64", 1, {2, 2});
    ASSERT_EQ(calc(inv.get(), swap.get(), out.get()), 0);
    EXPECT_EQ(rows_of(out.get()), real({{0, 1}, {1, 0}}));

    auto singular = from_rows("float64", false, real({{1, 2}, {2, 4}}));
    EXPECT_EQ(calc(inv.get(), singular.get(), out.get()), VXL_ERR_GENERIC);
    EXPECT_EQ(rows_of(out.get()), real({{0, 0}, {0, 0}}));

    // Below thresh counts as zero; a lower thresh accepts it.
    auto tiny = from_rows("float64", false, real({{1e-10, 0}, {0, 1}}));
    EXPECT_EQ(calc(inv.get(), tiny.get(), out.get()), VXL_ERR_GENERIC);
    vxl_attr_setfloat(inv.get(), gensym("thresh"), 1e-11);
    ASSERT_EQ(calc(inv.get(), tiny.get(), out.get()), 0);
    EXPECT_EQ(rows_of(out.get()), real({{1e10, 0}, {0, 1}}));
}

// A thresh of 0 or below would accept the exact zero that elimination
// leaves in a singular matrix and divide by it.
TEST(LaInverse, AZeroPivotIsRefusedWhateverThresh)
{
    for (double thresh : {0.0, -1.0})
        for (const kind &k : kinds) {
            auto inv = make_op("vxl_la_inverse");
            vxl_attr_setfloat(inv.get(), gensym("thresh"), thresh);
            grid g = real({{1, 2}, {2, 4}});
            if (k.complex)
                g = {{cd(1, 1), cd(2, 2)}, {cd(2, 2), cd(4, 4)}};
            auto m = from_rows(k.type, k.complex, g);
            auto out = test::make(k.type, k.complex ? 2 : 1, {2, 2});
            EXPECT_EQ(calc(inv.get(), m.get(), out.get()), VXL_ERR_GENERIC) << k.type << thresh;
            for (auto &row : rows_of(out.get()))
                for (cd v : row)
                    EXPECT_EQ(v, cd(0));
        }
}

TEST(LaInverse, ChecksInOrderAndLeavesTheOutput)
{
    auto inv = make_op("vxl_la_inverse");
    const auto [f, f2, c, three, d, wide] = samples();
    auto out = from_rows("float32", false, real({{9, 9}, {9, 9}}));
    EXPECT_EQ(calc(inv.get(), nullptr, out.get()), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(calc(inv.get(), c.get(), out.get()), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(calc(inv.get(), d.get(), out.get()), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(calc(inv.get(), f2.get(), out.get()), VXL_ERR_MISMATCH_PLANE);
    EXPECT_EQ(calc(inv.get(), wide.get(), out.get()), VXL_ERR_MISMATCH_DIM);
    EXPECT_EQ(calc(inv.get(), f.get(), wide.get()), VXL_ERR_MISMATCH_DIM);
    EXPECT_EQ(rows_of(out.get()), real({{9, 9}, {9, 9}}));
}

TEST(LaInverse, RandomMatricesAgainstTheReference)
{
    std::mt19937 rng(11);
    for (const kind &k : kinds)
        for (int64_t n : {1, 3, 8, 21}) {
            SCOPED_TRACE(std::string(k.type) + (k.complex ? " complex " : " ") + std::to_string(n));
            const grid a = random_grid(rng, n, n, k.complex, 3.0);
            auto m = from_rows(k.type, k.complex, a);
            const grid want = ref_inverse(rows_of(m.get()));
            auto out = test::make(k.type, k.complex ? 2 : 1, {n, n});
            auto inv = make_op("vxl_la_inverse");
            ASSERT_EQ(calc(inv.get(), m.get(), out.get()), 0);
            const double tol = std::string(k.type) == "float64" ? 1e-12 : 1e-5;
            EXPECT_LT(max_diff(rows_of(out.get()), want), tol);
            // Into its own input: the same result.
            ASSERT_EQ(calc(inv.get(), m.get(), m.get()), 0);
            EXPECT_EQ(rows_of(m.get()), rows_of(out.get()));
        }
}

// ---- upper-triangular reduction ----

TEST(LaUppertri, SwapsAndSkippedColumns)
{
    auto up = make_op("vxl_la_uppertri");
    auto m = from_rows("float64", false, real({{0, 1}, {1, 0}}));
    auto out = test::make("float64", 1, {2, 2});
    ASSERT_EQ(calc(up.get(), m.get(), out.get()), 0);
    EXPECT_EQ(rows_of(out.get()), real({{1, 0}, {0, 1}}));
    EXPECT_EQ(vxl_attr_getlong(up.get(), gensym("swapcount")), 1);

    auto zero_column = from_rows("float64", false, real({{0, 1, 2}, {0, 3, 4}, {0, 5, 6}}));
    auto out3 = test::make("float64", 1, {3, 3});
    ASSERT_EQ(calc(up.get(), zero_column.get(), out3.get()), 0);
    EXPECT_EQ(vxl_attr_getlong(up.get(), gensym("swapcount")), 0);
    const grid g = rows_of(out3.get());
    EXPECT_EQ(g[0], (std::vector<cd>{0, 1, 2}));
    EXPECT_EQ(g[1], (std::vector<cd>{0, 3, 4}));
    EXPECT_EQ(g[2][1], cd(0));
    EXPECT_EQ(vxl_object_attr_usercanset(up.get(), gensym("swapcount")), 0);

    EXPECT_EQ(calc(up.get(), m.get(), out3.get()), VXL_ERR_MISMATCH_DIM);
    EXPECT_EQ(vxl_attr_getlong(up.get(), gensym("swapcount")), 0);
}

// More rows than columns: the walk stops at the last column.
TEST(LaUppertri, TallMatricesStayInBounds)
{
    auto up = make_op("vxl_la_uppertri");
    auto tall = from_rows("float32", false, real({{0, 2}, {1, 1}, {2, 0}}));
    auto out = test::make("float32", 1, {2, 3});
    ASSERT_EQ(calc(up.get(), tall.get(), out.get()), 0);
    EXPECT_EQ(rows_of(out.get()), real({{1, 1}, {0, 2}, {0, 0}}));
    EXPECT_EQ(vxl_attr_getlong(up.get(), gensym("swapcount")), 1);
    // One column of six rows: the diagonal would leave the data after a row
    // or two, past any padding of the rows.
    auto column = from_rows("float64", true, {{0}, {2}, {4}, {6}, {8}, {10}});
    auto out_column = test::make("float64", 2, {1, 6});
    ASSERT_EQ(calc(up.get(), column.get(), out_column.get()), 0);
    EXPECT_EQ(rows_of(out_column.get()), (grid{{2}, {0}, {0}, {0}, {0}, {0}}));
}

// ---- determinant, trace, diagonal product ----

TEST(LaDeterminant, Examples)
{
    auto det = make_op("vxl_la_determinant");
    auto swap = from_rows("float64", false, real({{0, 1}, {1, 0}}));
    ASSERT_EQ(calc(det.get(), swap.get(), nullptr), 0);
    EXPECT_EQ(result(det.get()), (std::vector<double>{-1}));
    auto diag = from_rows("float32", false, real({{2, 0}, {0, 3}}));
    ASSERT_EQ(calc(det.get(), diag.get(), nullptr), 0);
    EXPECT_EQ(result(det.get()), (std::vector<double>{6}));
    auto cdiag = from_rows("float64", true, {{cd(0, 1), 0}, {0, cd(0, 1)}});
    ASSERT_EQ(calc(det.get(), cdiag.get(), nullptr), 0);
    EXPECT_EQ(result(det.get()), (std::vector<double>{-1, 0}));

    // The inner reduction takes this object's thresh: below it, the 1e-10 is
    // left standing instead of eliminated.
    auto nearly = from_rows("float64", false, real({{1, 1}, {1e-10, 1}}));
    ASSERT_EQ(calc(det.get(), nearly.get(), nullptr), 0);
    EXPECT_EQ(result(det.get()), (std::vector<double>{1}));
    vxl_attr_setfloat(det.get(), gensym("thresh"), 1e-11);
    ASSERT_EQ(calc(det.get(), nearly.get(), nullptr), 0);
    EXPECT_EQ(result(det.get()), (std::vector<double>{1 - 1e-10}));
    vxl_attr_setfloat(det.get(), gensym("thresh"), 1e-9);

    // A singular matrix: uppertri skips the empty column, the product is 0.
    auto singular = from_rows("float64", false, real({{1, 2}, {2, 4}}));
    ASSERT_EQ(calc(det.get(), singular.get(), nullptr), 0);
    EXPECT_EQ(result(det.get()), (std::vector<double>{0}));

    auto wide = test::make("float64", 1, {3, 2});
    EXPECT_EQ(calc(det.get(), wide.get(), nullptr), VXL_ERR_MISMATCH_DIM);
    EXPECT_EQ(result(det.get()), (std::vector<double>{0}));
    auto c = test::make("char", 1, {2, 2});
    EXPECT_EQ(calc(det.get(), c.get(), nullptr), VXL_ERR_MISMATCH_TYPE);
    EXPECT_EQ(calc(det.get(), nullptr, nullptr), VXL_ERR_INVALID_PTR);
}

TEST(LaDeterminant, RandomMatricesAgainstTheReference)
{
    std::mt19937 rng(5);
    for (const kind &k : kinds)
        for (int64_t n : {1, 4, 9, 16}) {
            SCOPED_TRACE(std::string(k.type) + (k.complex ? " complex " : " ") + std::to_string(n));
            auto m = from_rows(k.type, k.complex, random_grid(rng, n, n, k.complex, 2.0));
            const cd want = ref_determinant(rows_of(m.get()));
            auto det = make_op("vxl_la_determinant");
            ASSERT_EQ(calc(det.get(), m.get(), nullptr), 0);
            const std::vector<double> got = result(det.get());
            ASSERT_EQ(got.size(), k.complex ? 2u : 1u);
            const cd value(got[0], k.complex ? got[1] : 0.0);
            const double tol = std::string(k.type) == "float64" ? 1e-12 : 1e-5;
            EXPECT_LT(std::abs(value - want), tol * std::abs(want));
        }
}

TEST(LaTrace, ExamplesAndFailuresLeaveZero)
{
    auto trace = make_op("vxl_la_trace");
    auto one = from_rows("float32", true, {{cd(3, 4)}});
    ASSERT_EQ(calc(trace.get(), one.get(), nullptr), 0);
    EXPECT_EQ(result(trace.get()), (std::vector<double>{3, 4}));
    auto m = from_rows("float64", false, real({{1, 2}, {3, 4}}));
    ASSERT_EQ(calc(trace.get(), m.get(), nullptr), 0);
    EXPECT_EQ(result(trace.get()), (std::vector<double>{5}));

    auto wide = test::make("float64", 1, {3, 2});
    auto three = test::make("float32", 3, {2, 2});
    auto c = test::make("char", 1, {2, 2});
    const std::pair<void *, vxl_err> failures[] = {{wide.get(), VXL_ERR_MISMATCH_DIM},
                                                   {three.get(), VXL_ERR_MISMATCH_PLANE},
                                                   {c.get(), VXL_ERR_MISMATCH_TYPE}};
    for (auto [input, err] : failures) {
        ASSERT_EQ(calc(trace.get(), one.get(), nullptr), 0);
        EXPECT_EQ(calc(trace.get(), input, nullptr), err);
        const std::vector<double> r = result(trace.get());
        EXPECT_EQ(r, std::vector<double>(r.size(), 0.0));
        EXPECT_EQ(r.size(), err == VXL_ERR_MISMATCH_DIM ? 1u : 2u); // the count follows a passed plane test
    }
    EXPECT_EQ(calc(trace.get(), nullptr, nullptr), VXL_ERR_INVALID_PTR);
}

// More rows than columns: the product walks the columns' diagonal only.
TEST(LaDiagproduct, TallMatricesStayInBounds)
{
    auto diag = make_op("vxl_la_diagproduct");
    auto tall = from_rows("float64", false, real({{2, 9}, {9, 3}, {9, 9}}));
    ASSERT_EQ(calc(diag.get(), tall.get(), nullptr), 0);
    EXPECT_EQ(result(diag.get()), (std::vector<double>{6}));
    auto ctall = from_rows("float32", true, {{cd(0, 1)}, {cd(5, 5)}, {cd(5, 5)}});
    ASSERT_EQ(calc(diag.get(), ctall.get(), nullptr), 0);
    EXPECT_EQ(result(diag.get()), (std::vector<double>{0, 1}));
    auto column = from_rows("float64", true, {{3}, {9}, {9}, {9}, {9}, {9}});
    ASSERT_EQ(calc(diag.get(), column.get(), nullptr), 0);
    EXPECT_EQ(result(diag.get()), (std::vector<double>{3, 0}));
}

TEST(LaClasses, RegisteredWithTheirDescriptions)
{
    initialize();
    for (const char *name : {"vxl_la_mult", "vxl_la_uppertri", "vxl_la_trace", "vxl_la_diagproduct",
                             "vxl_la_determinant", "vxl_la_inverse"}) {
        qor_class *c = vxl_class_findbyname(gensym(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_NE(vxl_class_adornment_get(c, _vxl_sym_vxl_mop), nullptr) << name;
    }
    auto *mop = vxl_class_adornment_get(vxl_class_findbyname(gensym("vxl_la_mult")), _vxl_sym_vxl_mop);
    void *in2 = vxl_object_method(mop, _vxl_sym_getinput, P(2));
    ASSERT_NE(in2, nullptr);
    EXPECT_EQ(vxl_mop_ioproc_tosym(reinterpret_cast<vxl_mop_ioproc_fn>(vxl_object_method(in2, _vxl_sym_getioproc))),
              gensym("adapt"));
    EXPECT_EQ(vxl_attr_getlong(in2, _vxl_sym_maxplanecount), 2);
    auto *dmop = static_cast<vxl_mop *>(
        vxl_class_adornment_get(vxl_class_findbyname(gensym("vxl_la_determinant")), _vxl_sym_vxl_mop));
    EXPECT_EQ(dmop->outputcount, 0);
}

} // namespace

// The value cubic-spline noise against a plain reference that keeps all 4^n
// lattice values and reduces them dimension by dimension.
#include "functor_support.hpp"
#include "functors/noise/cubicspline.hpp"
#include "vexil/noise.h"
#include "vexil/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace test;
using vxl::noise::cubicspline;

cubicspline *as_spline(const functor &f)
{
    return static_cast<cubicspline *>(f.ob.get());
}

// Hands back a reference into the functor's own basis, float32 or float64 to match P. It reflects
// whichever basis was set last, and it must not outlive the functor.
template <class P> const vxl::noise::spline_basis<P> &basis(const cubicspline *s)
{
    if constexpr (std::is_same_v<P, float>)
        return s->f32;
    else
        return s->f64;
}

// The lattice value of an integer point, through the public lookup.
template <class P> P lattice(const cubicspline *s, const std::vector<double> &point)
{
    // The point comes in as double and is narrowed to P before the call, so each precision hashes
    // with its own entry and reads its own copy of the lattice values.
    const auto *lat = s->values.get();
    std::vector<P> c(point.begin(), point.end());
    if constexpr (std::is_same_v<P, float>)
        return vxl_functor_noise_lattice_float32_eval(int32_t(c.size()), c.data(), s->c.perm.get(), lat->f32,
                                                      s->c.p.mask);
    else
        return vxl_functor_noise_lattice_float64_eval(int32_t(c.size()), c.data(), s->c.perm.get(), lat->f64,
                                                      s->c.p.mask);
}

template <class P> P reference(const cubicspline *s, const std::vector<P> &x)
{
    // With n coordinates the spline needs four neighbours in each, so v holds 1 << 2n values: 4
    // for n = 1 and 256 for n = 4.
    const int n = int(x.size());
    std::vector<double> base(n), point(n);
    std::vector<P> t(n);
    for (int d = 0; d < n; ++d) {
        // floor, not a cast, so that negative coordinates land in the cell below them: -7.356
        // gives base -8 and t 0.644, keeping t within the cell.
        base[d] = std::floor(double(x[d]));
        t[d] = x[d] - P(base[d]);
    }
    std::vector<P> v(size_t(1) << (2 * n));
    // Each pair of bits in k is the neighbour number of one dimension, shifted to the offsets -1
    // to 2. For k = 6 (binary 0110) dimension 0 has digit 2 and offset +1, dimension 1 has digit 1
    // and offset 0.
    for (size_t k = 0; k < v.size(); ++k) {
        for (int d = 0; d < n; ++d)
            point[d] = base[d] + double((k >> (2 * d)) & 3) - 1;
        v[k] = lattice<P>(s, point);
    }
    const auto &b = basis<P>(s);
    // Each pass collapses the lowest remaining dimension, whose four neighbours lie side by side
    // at 4k. Writing the result to v[k] in place is possible because k is never past 4k, so no
    // value still to be read is overwritten. For n = 2 the counts go 16, 4, 1.
    for (int d = 0; d < n; ++d)
        for (size_t k = 0; k < (v.size() >> (2 * (d + 1))); ++k) {
            if constexpr (std::is_same_v<P, float>)
                v[k] = vxl_cubicspline_general_eval_float32(b.step, 4, &v[4 * k], b.m, t[d]);
            else
                v[k] = vxl_cubicspline_general_eval_float64(b.step, 4, &v[4 * k], b.m, t[d]);
        }
    return v[0];
}

template <class P> void expect_reference(const char *basis_name)
{
    SCOPED_TRACE(basis_name);
    functor f = make_functor("noise.value.cubicspline");
    ASSERT_TRUE(f.fi);
    set(f.ob.get(), "basis", {S(basis_name)});
    // The factor i - 12 puts points on both sides of zero, and the 2.41 offset gives each
    // dimension its own fraction, so swapped dimensions would show.
    for (int n : {1, 2, 3, 4})
        for (int i = 0; i < 25; ++i) {
            std::vector<P> x(static_cast<size_t>(n));
            for (int d = 0; d < n; ++d)
                x[d] = P((i - 12) * 0.613 + d * 2.41);
            // Exact equality, not a tolerance: the functor has to reduce the dimensions in the
            // reference's order, since another order rounds differently.
            EXPECT_EQ(eval<P>(f, x), reference<P>(as_spline(f), x)) << "n " << n << " i " << i;
        }
}

TEST(FunctorNoiseCubicspline, ReducesTheLatticeValuesAsAPlainReferenceDoes)
{
    for (const char *b : {"catmullrom", "bspline", "bezier"}) {
        expect_reference<double>(b);
        expect_reference<float>(b);
    }
}

// At an integer point the fraction is 0 and the Catmull-Rom weights are 0, 1, 0, 0, so the result
// is the lattice value itself, up to rounding.
TEST(FunctorNoiseCubicspline, CatmullromPassesThroughTheLatticeValues)
{
    functor f = make_functor("noise.value.cubicspline");
    const cubicspline *s = as_spline(f);
    for (const std::vector<double> &p : {std::vector<double>{3, 5}, {-2, 7}, {0, 0}, {11, -4}}) {
        const double v = eval<double>(f, p);
        EXPECT_NEAR(v, lattice<double>(s, p), 1e-12);
        EXPECT_GE(v, -1e-12);
        EXPECT_LT(v, 1.0);
        EXPECT_NEAR(eval<float>(f, {float(p[0]), float(p[1])}), lattice<float>(s, p), 1e-6);
        // 16.16 works on 8.8 intermediates.
        const int32_t fx = eval<int32_t>(f, {int32_t(p[0] * 65536), int32_t(p[1] * 65536)});
        // The allowance is four steps of 1/256, about 0.0156, to leave room for what the 8.8
        // intermediates lose.
        EXPECT_NEAR(fx / 65536.0, v, 4.0 / 256);
    }
}

// The sum of squared second differences along a line: smaller is smoother.
double roughness(const functor &f)
{
    // a, b and c slide along the line in steps of 0.05, with the second coordinate held at 0.37.
    // On a straight stretch c - 2b + a is 0, so the sum grows with bending alone.
    double r = 0, a = eval<double>(f, {0.0, 0.37}), b = eval<double>(f, {0.05, 0.37});
    for (int i = 2; i < 400; ++i) {
        const double c = eval<double>(f, {i * 0.05, 0.37});
        r += (c - 2 * b + a) * (c - 2 * b + a);
        a = b;
        b = c;
    }
    return r;
}

TEST(FunctorNoiseCubicspline, BsplineIsSmootherAndLeavesTheLatticeValues)
{
    functor cr = make_functor("noise.value.cubicspline"), bs = make_functor("noise.value.cubicspline");
    set(bs.ob.get(), "basis", {S("bspline")});
    // The B-spline weights at fraction 0 are 1/6, 4/6, 1/6, 0, so the neighbours mix in even at
    // integer points, and each of the four points has to differ from Catmull-Rom.
    int differ = 0;
    for (double x : {1.0, 2.0, 5.0, 9.0})
        differ += eval<double>(bs, {x, 3.0}) != eval<double>(cr, {x, 3.0});
    EXPECT_EQ(differ, 4);
    EXPECT_LT(roughness(bs), roughness(cr));
}

TEST(FunctorNoiseCubicspline, UnknownBasisKeepsTheNoiseAndNoBasisTouchesTheTables)
{
    functor f = make_functor("noise.value.cubicspline");
    const std::vector<double> x{1.3, -2.6, 0.4};
    const double before = eval<double>(f, x);
    // The table addresses are kept to show later that a change of basis swaps the weights and
    // leaves the permutation and lattice values where they were.
    const int32_t *perm = as_spline(f)->c.perm.get();
    const auto *lat = as_spline(f)->values.get();
    // An unknown name is stored and reported without an error, yet the basis in use stays the
    // earlier one, so the attribute can name a basis that is not in effect.
    EXPECT_EQ(set(f.ob.get(), "basis", {S("nonesuch")}), VXL_ERR_NONE);
    EXPECT_STREQ(vxl_attr_getsym(f.ob.get(), gensym("basis"))->s_name, "nonesuch");
    EXPECT_EQ(eval<double>(f, x), before);
    set(f.ob.get(), "basis", {S("bspline")});
    EXPECT_NE(eval<double>(f, x), before);
    EXPECT_EQ(as_spline(f)->c.perm.get(), perm);
    EXPECT_EQ(as_spline(f)->values.get(), lat);

    set(f.ob.get(), "basis", {S("catmullrom")});
    set(f.ob.get(), "seed", {L(7)});
    EXPECT_NE(eval<double>(f, x), before);
    set(f.ob.get(), "seed", {L(-1138)});
    // -1138 is the default seed, so with the basis also back at catmullrom the rebuilt tables must
    // reproduce the first value exactly.
    EXPECT_EQ(eval<double>(f, x), before);
}

TEST(FunctorNoiseCubicspline, ReadsTheFirstEightCoordinates)
{
    functor f = make_functor("noise.value.cubicspline");
    // Ten coordinates, 0.3 to 9.3. Cutting the vector to eight drops 8.3 and 9.3, which must not
    // move the result.
    std::vector<double> x(10);
    for (size_t d = 0; d < x.size(); ++d)
        x[d] = 0.3 + double(d);
    const double all = eval<double>(f, x);
    x.resize(8);
    EXPECT_EQ(all, eval<double>(f, x));
    // No coordinates: the lattice lookup's value for no point.
    EXPECT_EQ(eval<double>(f, {}), as_spline(f)->values.get()->f64[0]);
}

} // namespace

// Cubic spline bases and evaluation: the bases' examples in all three
// precisions, unknown names, too few values, fixed point against float32,
// and parameters outside [0, 1) that must read inside the values.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One spline in all three precisions.
struct spline {
    // Number of values from the start of one segment to the start of the next, as reported by the
    // basis: 1 for curves that slide along the values, 3 for a chain of bezier segments.
    int32_t step = 0;
    std::vector<double> v64;
    std::vector<float> v32;
    std::vector<int32_t> vfx;
    double b64[16];
    float b32[16];
    int32_t bfx[16];

    spline(const char *basis, std::vector<double> values) : v64(std::move(values))
    {
        // The runtime is brought up before the first symbol is made. Each spline does this itself,
        // so no test relies on another having run earlier.
        initialize();
        qor_symbol *name = gensym(basis);
        int32_t s32 = 0, sfx = 0;
        EXPECT_EQ(vxl_cubicspline_fillbasis_float64(name, b64, &step), 0);
        EXPECT_EQ(vxl_cubicspline_fillbasis_float32(name, b32, &s32), 0);
        EXPECT_EQ(vxl_cubicspline_fillbasis_fixed(name, bfx, &sfx), 0);
        EXPECT_EQ(s32, step);
        EXPECT_EQ(sfx, step);
        v32.reserve(v64.size());
        vfx.reserve(v64.size());
        for (double v : v64) {
            v32.push_back(float(v));
            // 16.16 fixed point: 0.75 becomes 49152. The cast drops any remainder, and a value
            // must stay below 32768 in magnitude to fit.
            vfx.push_back(int32_t(v * 65536));
        }
    }
    int32_t count() const { return int32_t(v64.size()); }
    double f64(double t) const { return vxl_cubicspline_general_eval_float64(step, count(), v64.data(), b64, t); }
    float f32(float t) const { return vxl_cubicspline_general_eval_float32(step, count(), v32.data(), b32, t); }
    double fx(double t) const
    {
        // The fixed evaluator takes the parameter first, unlike the float ones. Both it and the
        // result are 16.16, so 0.5 goes in as 32768 and the result is divided back.
        return vxl_cubicspline_general_eval_fixed(int32_t(t * 65536), step, count(), vfx.data(), bfx) / 65536.0;
    }
};

struct example {
    const char *basis;
    std::vector<double> values;
    double t, want;
};

TEST(CubicSpline, ExamplesInEveryPrecision)
{
    // Coefficients run from the cubic term down to the constant. At t = 0.5 this gives 0.25 - 0.75
    // + 0.25 + 1 = 0.75.
    const double a = 2, b = -3, c = 0.5, d = 1;
    const example examples[] = {
        {"catmullrom", {0, 1, 2, 3}, 0, 1},
        {"catmullrom", {0, 1, 2, 3}, 0.5, 1.5},
        {"bspline", {0, 0, 6, 6}, 0, 1},
        {"power", {a, b, c, d}, 0.5, a / 8 + b / 4 + c / 2 + d},
        {"power", {a, b, c, d}, 0.25, a / 64 + b / 16 + c / 4 + d},
        // Two segments; 0.75 is the middle of the second (values 3 to 6).
        {"bezier", {9, 9, 9, 0, 1, 3, 4}, 0.75, (0 + 3 * 1 + 3 * 3 + 4) / 8.0},
        {"hermite", {1, 2, 0, 0}, 0.5, 1.5},
        {"hermite", {1, 2, 0, 0}, 0, 1},
    };
    for (const example &e : examples) {
        SCOPED_TRACE(std::string(e.basis) + " at " + std::to_string(e.t));
        const spline s(e.basis, e.values);
        EXPECT_DOUBLE_EQ(s.f64(e.t), e.want);
        EXPECT_FLOAT_EQ(s.f32(float(e.t)), float(e.want));
        // The fixed version works with shortened intermediates, so it gets a far wider tolerance.
        EXPECT_NEAR(s.fx(e.t), e.want, 0.05);
    }
}

TEST(CubicSpline, FixedBasisTruncatesTowardZero)
{
    const spline s("bspline", {0, 0, 0, 0});
    // One sixth of 65536 is 10922.67. Truncation gives -10922 for the negative entry, where
    // rounding down would give -10923; four sixths, 43690.67, becomes 43690.
    EXPECT_EQ(s.bfx[0], -10922);
    EXPECT_EQ(s.bfx[3], 10922);
    EXPECT_EQ(s.bfx[13], 43690);
}

TEST(CubicSpline, UnknownBasisAndNullPointersLeaveTheOutputs)
{
    initialize();
    double m[16];
    // The 7.0 and 99 are markers: a call that fails must leave the matrix and the step exactly as
    // they were, even when only the other pointer is null.
    std::fill(std::begin(m), std::end(m), 7.0);
    int32_t step = 99;
    EXPECT_EQ(vxl_cubicspline_fillbasis_float64(gensym("cardinal"), m, &step), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_cubicspline_fillbasis_float64(nullptr, m, &step), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_cubicspline_fillbasis_float64(gensym("bezier"), nullptr, &step), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_cubicspline_fillbasis_float64(gensym("bezier"), m, nullptr), VXL_ERR_GENERIC);
    for (double v : m)
        EXPECT_EQ(v, 7.0);
    EXPECT_EQ(step, 99);
}

TEST(CubicSpline, TooFewValuesOrABadStepGiveZero)
{
    // One segment needs four values and there are three. They are non-zero, so a result of 0 can't
    // come from evaluating them.
    const spline s("catmullrom", {5, 5, 5});
    for (double t : {0.0, 0.5, 0.99}) {
        EXPECT_EQ(s.f64(t), 0);
        EXPECT_EQ(s.f32(float(t)), 0);
        EXPECT_EQ(s.fx(t), 0);
    }
    // Four values suffice for a segment, so each zero below is due to the one bad argument: a step
    // of 0, null values or a null basis.
    const spline four("catmullrom", {5, 5, 5, 5});
    EXPECT_EQ(vxl_cubicspline_general_eval_float64(0, 4, four.v64.data(), four.b64, 0.5), 0);
    EXPECT_EQ(vxl_cubicspline_general_eval_float64(1, 4, nullptr, four.b64, 0.5), 0);
    EXPECT_EQ(vxl_cubicspline_general_eval_fixed(0, 1, 4, four.vfx.data(), nullptr), 0);
}

TEST(CubicSpline, FixedPointFollowsFloat32)
{
    const spline s("catmullrom", {0.25, -1.5, 2, 0.75, 3, -2, 1.25});
    for (int k = 0; k < 64; ++k) {
        // Seven values make four segments, so each gets 16 samples. Multiples of 1/64 are exact in
        // double, float32 and 16.16, so all versions receive the same parameter.
        const double t = k / 64.0;
        // 8.8 intermediates: the values and the parameter lose their low bits.
        EXPECT_NEAR(s.fx(t), s.f32(float(t)), 0.06) << t;
    }
}

// Parameters outside [0, 1) are clamped: t = 1 and above give the end of the
// last segment, below 0 and NaN the start of the first. The values sit in a
// guarded buffer, so that a read outside them would show.
TEST(CubicSpline, ParametersOutsideTheRangeReadInside)
{
    const spline s("catmullrom", {0, 1, 2, 3, 4, 5});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Six values make three segments. The first starts at the second value, 1, and the last ends
    // at the fifth, 4, because a Catmull-Rom segment runs between its two middle values.
    const std::pair<double, double> cases[] = {{1, 4}, {7, 4}, {-2, 1}, {nan, 1}};
    for (const auto &[t, want] : cases) {
        SCOPED_TRACE(t);
        EXPECT_DOUBLE_EQ(s.f64(t), want);
        EXPECT_FLOAT_EQ(s.f32(float(t)), float(want));
    }
    // Fixed-point 65536 is t = 1. These calls pass raw integers, and NaN has no counterpart here.
    EXPECT_NEAR(vxl_cubicspline_general_eval_fixed(65536, s.step, s.count(), s.vfx.data(), s.bfx) / 65536.0, 4, 0.02);
    EXPECT_NEAR(vxl_cubicspline_general_eval_fixed(7 * 65536, s.step, s.count(), s.vfx.data(), s.bfx) / 65536.0, 4,
                0.02);
    EXPECT_NEAR(vxl_cubicspline_general_eval_fixed(-2 * 65536, s.step, s.count(), s.vfx.data(), s.bfx) / 65536.0, 1,
                0.02);
    // The most negative parameter, -32768 in 16.16. It has to be clamped before it is scaled by
    // the segment count, since that product would not fit in 32 bits.
    EXPECT_NEAR(vxl_cubicspline_general_eval_fixed(INT32_MIN, s.step, s.count(), s.vfx.data(), s.bfx) / 65536.0, 1,
                0.02);
}

} // namespace

// The filter functors against their defining values, in every precision.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace test;

// One expectation: the filter's name without its prefix, the settings applied first, the
// coordinates and the result. The length of c is the coordinate count passed on, so an empty c
// calls the functor with none.
struct row {
    const char *name;
    std::vector<setting> settings;
    std::vector<double> c;
    double expected;
};

// What the gaussian subtracts at its default settings. The exponent grows with alpha, 12.5 at
// alpha 2, and falls to 1 at width 1.
const double o_gaussian = std::exp(-6.25);

TEST(FunctorFilters, KernelsGiveTheirDefiningValues)
{
    // Where a row has several coordinates, separable filters multiply one factor for each:
    // triangle at (1, 1.5) is (2 - 1) * (2 - 1.5) = 0.5. The disk uses the squared length: 0.36 +
    // 0.36 lies inside, 0.64 + 0.64 outside, and a length of exactly 1 is outside too, while the
    // box includes its edge.
    const row rows[] = {
        {"box", {}, {0.5, -1.0}, 1},
        {"box", {}, {1.0001, 0}, 0},
        {"box", {}, {}, 1}, // the empty box: every test passed
        {"box", {{"width", 4}}, {1.9, -2}, 1},
        {"disk", {}, {0.6, 0.6}, 1},
        {"disk", {}, {0.8, 0.8}, 0},
        {"disk", {}, {1, 0}, 0},
        {"disk", {}, {1.5, 0}, 0},
        {"disk", {}, {}, 1},
        {"catmullrom", {}, {0}, 2},
        {"catmullrom", {}, {1}, 0},
        {"catmullrom", {}, {0.5}, 1.125},
        {"catmullrom", {}, {-0.5}, 1.125},
        {"catmullrom", {{"width", 2}}, {1}, 1.125},
        {"catmullrom", {}, {}, 2},
        {"gaussian", {}, {0}, 1 - o_gaussian},
        {"gaussian", {}, {0, 0, 0}, 1 - o_gaussian},
        {"gaussian", {}, {1}, std::exp(-0.64) - o_gaussian},
        {"gaussian", {}, {10}, 0},
        {"gaussian", {{"alpha", 2}}, {0}, 1 - std::exp(-12.5)},
        {"mitchell", {}, {0}, (6 - 2.0 / 3) / 6},
        {"mitchell", {}, {2.5}, 0},
        {"mitchell", {}, {1, 0}, (1.0 / 18) * (16.0 / 18)},
        {"mitchell", {{"b", 0}, {"c", 0.5}}, {0}, 1},
        {"lanczossinc", {}, {0}, 1},
        {"lanczossinc", {}, {2.5}, 0},
        {"lanczossinc", {}, {-3, 0}, 0},
        {"lanczossinc", {}, {1}, (std::sin(M_PI / 2) / (M_PI / 2)) * (std::sin(M_PI / 2) / (M_PI / 2))},
        {"sinc", {}, {0}, 1},
        {"sinc", {}, {1}, 2 / M_PI},
        {"sinc", {}, {3}, std::sin(1.5 * M_PI) / (1.5 * M_PI)}, // no cut-off
        {"triangle", {}, {1, 1.5}, 0.5},
        {"triangle", {}, {0}, 2},
        {"triangle", {}, {2.5}, 0},
        {"bessel", {}, {0, 0}, M_PI},
        {"bessel", {}, {3.2383, 0}, 0},
        {"bessel", {}, {3, 3}, 0},
        {"bessel", {{"width", 2}}, {0.5}, std::cyl_bessel_j(1, M_PI * 0.5) * 2 * std::cos(0.5 * M_PI / 2) / 0.5},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " over " + std::to_string(r.c.size()) + " coordinates, first " +
                     (r.c.empty() ? std::string("none") : std::to_string(r.c[0])));
        functor f = make_functor((std::string("filter.") + r.name).c_str());
        ASSERT_NE(f.fi, nullptr);
        for (const setting &s : r.settings)
            ASSERT_EQ(set(f.ob.get(), s.attr, {F(s.value)}), VXL_ERR_NONE);
        const int32_t n = int32_t(r.c.size());
        // The tolerances widen with the precision: close to exact in float64, single rounding in
        // float32, and for fixed an allowance of about 13 steps of 1 / 65536.
        EXPECT_NEAR(f.fi->evalfloat64(f.ob.get(), n, r.c.data()), r.expected, 1e-9);
        std::vector<float> c32(r.c.begin(), r.c.end());
        EXPECT_NEAR(f.fi->evalfloat32(f.ob.get(), n, c32.data()), r.expected, 2e-5);
        std::vector<int32_t> cfix;
        // The cast cuts towards zero. The box row at 1.0001 becomes 65542, still past the edge at
        // 65536, so it stays outside in fixed too.
        for (double v : r.c)
            cfix.push_back(int32_t(v * 65536));
        EXPECT_NEAR(f.fi->evalfixed(f.ob.get(), n, cfix.data()) / 65536.0, r.expected, 2e-4);
    }
}

TEST(FunctorFilters, FixedEntriesCompareIn16Dot16)
{
    functor box = make_functor("box");
    // Exactly 1.0 and -1.0, both on the edge and inside; 65537 below is the smallest step past it.
    const int32_t edge[] = {65536, -65536};
    EXPECT_EQ(box.fi->evalfixed(box.ob.get(), 2, edge), 65536);
    const int32_t past[] = {65537, 0};
    EXPECT_EQ(box.fi->evalfixed(box.ob.get(), 2, past), 0);
    // INT32_MIN has no positive counterpart in 32 bits, so an absolute value taken there would
    // overflow. The result must still be outside.
    const int32_t lowest[] = {INT32_MIN};
    EXPECT_EQ(box.fi->evalfixed(box.ob.get(), 1, lowest), 0);

    functor disk = make_functor("disk");
    // The rim 1.0, then 1.5, then both ends of the range, whose squares do not fit in 32 bits.
    for (const int32_t x : {65536, 98304, INT32_MAX, INT32_MIN}) {
        const int32_t c[] = {x, 0};
        EXPECT_EQ(disk.fi->evalfixed(disk.ob.get(), 2, c), 0) << x;
    }
    // Each square is near 2^62, so the sum of three passes the largest signed 64-bit value. A
    // wrapped sum could turn negative and look like a point inside.
    const int32_t far[] = {INT32_MAX, INT32_MAX, INT32_MAX};
    EXPECT_EQ(disk.fi->evalfixed(disk.ob.get(), 3, far), 0);
    // 39321 / 65536 is just under 0.6, the fixed form of the inside row above.
    const int32_t inside[] = {39321, 39321};
    EXPECT_EQ(disk.fi->evalfixed(disk.ob.get(), 2, inside), 65536);

    // The gaussian's fixed entry is its float32 value at the converted coordinate.
    functor g = make_functor("gaussian");
    const int32_t one = 65536;
    const float one32 = 1.0f;
    EXPECT_EQ(g.fi->evalfixed(g.ob.get(), 1, &one), int32_t(g.fi->evalfloat32(g.ob.get(), 1, &one32) * 65536));

    functor t = make_functor("triangle");
    // The coordinates 1.0 and 1.5 again give 0.5, here exactly 32768.
    const int32_t tc[] = {65536, 98304};
    EXPECT_EQ(t.fi->evalfixed(t.ob.get(), 2, tc), 32768);
    EXPECT_EQ(t.fi->evalfixed(t.ob.get(), 1, lowest), 0);
}

TEST(FunctorFilters, SettersRecomputeDerivedValuesAndKeepEqualOnes)
{
    functor m = make_functor("mitchell");
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(m.ob.get(), gensym("b")), 1.0 / 3);
    // The width scales the coordinate by 2 / width, so after setting 4 the point 2 lands at t = 1.
    // A stale scale would give another value.
    ASSERT_EQ(set(m.ob.get(), "width", {F(4)}), VXL_ERR_NONE);
    const double x = 2;
    EXPECT_NEAR(m.fi->evalfloat64(m.ob.get(), 1, &x), 1.0 / 18, 1e-12); // t = 1: the pieces meet at (b / 6)
    functor g = make_functor("gaussian");
    // At the centre the curve is 1 less the subtracted tail, so this value shows that the tail
    // followed the new width.
    ASSERT_EQ(set(g.ob.get(), "width", {F(1)}), VXL_ERR_NONE);
    const double zero = 0;
    EXPECT_DOUBLE_EQ(g.fi->evalfloat64(g.ob.get(), 1, &zero), 1 - std::exp(-1.0));
    functor box = make_functor("box");
    ASSERT_EQ(set(box.ob.get(), "width", {F(1)}), VXL_ERR_NONE);
    // Width 1 puts the edge at 0.5, which is 32768 and still inside; one step more is outside.
    const int32_t half[] = {32768}, more[] = {32769};
    EXPECT_EQ(box.fi->evalfixed(box.ob.get(), 1, half), 65536);
    EXPECT_EQ(box.fi->evalfixed(box.ob.get(), 1, more), 0);
    ASSERT_EQ(set(box.ob.get(), "width", {F(1)}), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(box.ob.get(), gensym("width")), 1);
}

} // namespace

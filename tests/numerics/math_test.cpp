// fmod, fold and wrap against their rules, case by case.
#include "vexil/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Drives fmod, fold and wrap through one table checker. A row holds three arguments and the wanted
// result, and expect_rows calls the function under test on each row and compares. Since fmod takes
// two arguments, fmod2 adapts it to the common signature.
constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct row {
    double x, lo, hi, want;
};

// NaN results are tested with isnan, as no comparison with NaN succeeds. The others may differ by
// a few units in the last place, and 0 and -0 count as equal.
void expect_rows(const char *name, double (*fn)(double, double, double), std::initializer_list<row> rows)
{
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << name << "(" << r.x << ", " << r.lo << ", " << r.hi << ")");
        const double got = fn(r.x, r.lo, r.hi);
        if (std::isnan(r.want))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_DOUBLE_EQ(got, r.want);
    }
}

// The third argument is ignored, which is why the hi column of the fmod rows is just a 0.
double fmod2(double x, double y, double)
{
    return vxl_math_fmod(x, y);
}

TEST(MathFmod, RemainderHasTheSignOfX)
{
    // A zero divisor gives 0 here, where the C fmod gives NaN. The quotient is truncated: -5.5 =
    // -2 * 2 - 1.5 leaves -1.5.
    expect_rows("fmod", fmod2,
                {
                    {5.5, 0, 0, 0},        {5.5, -0.0, 0, 0},    {-5.5, 2, 0, -1.5},
                    {5.5, -2, 0, 1.5},     {1.5, 2, 0, 1.5},     {-1.5, 2, 0, -1.5},
                    {2, 2, 0, 0},          {3, 2, 0, 1},         {-2, 2, 0, -0.0},
                    {-3, 2, 0, -1},        {7.25, 2, 0, 1.25},   {-7.25, 2, 0, -1.25},
                    {1e6 + 0.5, 1, 0, 0.5}, {nan_, 2, 0, nan_},   {2, nan_, 0, nan_},
                    {inf, 2, 0, nan_},     {3, inf, 0, 3},
                });
    // The magnitude stays below |y|.
    for (double x = -20; x <= 20; x += 0.37)
        EXPECT_LT(std::fabs(vxl_math_fmod(x, 3)), 3) << x;
}

TEST(MathFold, ReflectsIntoTheRange)
{
    // Folding repeats after twice the width. For 7 in [2, 4] the offset 5 leaves 1 after a period
    // of 4, giving 3; 3.25 in [0, 1] becomes 1.25 and reflects to 0.75. An empty range gives its
    // bound, and swapped bounds are accepted.
    expect_rows("fold", vxl_math_fold,
                {
                    {1.25, 0, 1, 0.75},  {-0.25, 0, 1, 0.25}, {0.5, 0, 1, 0.5},  {1, 0, 1, 1},
                    {2, 0, 1, 0},        {2.25, 0, 1, 0.25},  {3.25, 0, 1, 0.75}, {-1.25, 0, 1, 0.75},
                    {5, 0, 0, 0},        {5, 3, 3, 3},        {1.25, 1, 0, 0.75}, {-0.5, 0, -1, -0.5},
                    {-1.25, 0, -1, -0.75}, {7, 2, 4, 3},      {nan_, 0, 1, nan_},
                });
}

TEST(MathWrap, WrapsPeriodicallyIntoTheRange)
{
    // Both bounds are kept as they are. Whole periods above the range land on hi (2 gives 1) and
    // those below land on lo (-1 gives 0). For 7 in [2, 4] the offset 5 leaves 1 after a width of
    // 2, giving 3.
    expect_rows("wrap", vxl_math_wrap,
                {
                    {1.25, 0, 1, 0.25},   {-0.25, 0, 1, 0.75}, {1, 0, 1, 1},      {0, 0, 1, 0},
                    {2, 0, 1, 1},         {2.5, 0, 1, 0.5},    {3.25, 0, 1, 0.25}, {-1, 0, 1, 0},
                    {-1.25, 0, 1, 0.75},  {-2.75, 0, 1, 0.25}, {5, 0, 0, 0},      {5, 3, 3, 3},
                    {1.25, 1, 0, 0.25},   {-1.25, 0, -1, -0.25}, {7, 2, 4, 3},    {nan_, 0, 1, nan_},
                });
}

} // namespace

// The math library's wrappers, Bessel function, bit tests, trackball height
// and fast float32 functions, against the C library as the plain reference.
#include "vexil/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <math.h> // ::j1, the reference Bessel function

namespace {

// Runs the vxl_math functions beside reference values, most of them taken from the C library at
// the same argument. The usual form is a table of rows and a loop that reports the failing row by
// name or argument. Results are compared exactly where the function has one right answer, and
// within a tolerance where it approximates. The two constants feed the special-value rows, and
// cut_root models what the table-driven root should return. The tests share no changing state, so
// they can run in any order.
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();

TEST(MathWrappers, EachCallsItsOwnFunction)
{
    // The pointer type double (*)(double) also selects the double version where a library name is
    // overloaded.
    struct row {
        const char *name;
        double (*fn)(double);
        double (*ref)(double);
        double x;
    };
    // Arguments stay inside each function's domain: acosh needs x >= 1, hence 1.7, while acos,
    // asin and atanh take values between -1 and 1. For expm1 the 1e-9 matters: computing exp(x) -
    // 1 there loses about half the digits and would fail the exact comparison.
    const row rows[] = {
        {"cos", vxl_math_cos, ::cos, 0.7},       {"sin", vxl_math_sin, ::sin, 0.7},
        {"tan", vxl_math_tan, ::tan, 0.7},       {"acos", vxl_math_acos, ::acos, 0.3},
        {"asin", vxl_math_asin, ::asin, 0.3},    {"atan", vxl_math_atan, ::atan, 0.3},
        {"cosh", vxl_math_cosh, ::cosh, 0.7},    {"sinh", vxl_math_sinh, ::sinh, 0.7},
        {"tanh", vxl_math_tanh, ::tanh, 0.7},    {"acosh", vxl_math_acosh, ::acosh, 1.7},
        {"asinh", vxl_math_asinh, ::asinh, 0.7}, {"atanh", vxl_math_atanh, ::atanh, 0.7},
        {"exp", vxl_math_exp, ::exp, 0.7},       {"expm1", vxl_math_expm1, ::expm1, 1e-9},
        {"exp2", vxl_math_exp2, ::exp2, 0.7},    {"log", vxl_math_log, ::log, 3.7},
        {"log2", vxl_math_log2, ::log2, 3.7},    {"log10", vxl_math_log10, ::log10, 3.7},
        {"sqrt", vxl_math_sqrt, ::sqrt, 2},      {"ceil", vxl_math_ceil, ::ceil, -2.5},
        {"floor", vxl_math_floor, ::floor, -2.5}, {"trunc", vxl_math_trunc, ::trunc, -2.5},
    };
    for (const row &r : rows)
        EXPECT_EQ(r.fn(r.x), r.ref(r.x)) << r.name;
    // The first argument is y. Swapped arguments would show, since atan2(1, -2) is about 2.68 and
    // atan2(-2, 1) about -1.11.
    EXPECT_EQ(vxl_math_atan2(1, -2), ::atan2(1, -2));
    EXPECT_EQ(vxl_math_hypot(3, 4), 5);
    // Argument order shows here too: 2 to the 10th is 1024, but 10 squared is 100.
    EXPECT_EQ(vxl_math_pow(2, 10), 1024);
    // Halves round away from zero.
    EXPECT_EQ(vxl_math_round(2.5), 3);
    EXPECT_EQ(vxl_math_round(-2.5), -3);
}

TEST(MathBessel, FollowsTheReferenceAcrossBothMethods)
{
    EXPECT_EQ(vxl_math_j1(0), 0);
    // The step is 1/16, exact in binary, so x lands on 0, 8 and 40 without accumulated error and
    // the loop makes 1281 passes.
    for (double x = -40; x <= 40; x += 0.0625) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(vxl_math_j1(x), ::j1(x), 1e-14);
        // Exact oddness holds only if the sign is applied apart from the magnitude; -0 and 0
        // compare equal, so x = 0 passes as well.
        EXPECT_EQ(vxl_math_j1(-x), -vxl_math_j1(x));
    }
    // Both sides of the change of method at 8 meet.
    EXPECT_NEAR(vxl_math_j1(8), vxl_math_j1(std::nextafter(8.0, 9.0)), 1e-14);
    EXPECT_EQ(vxl_math_j1(-8), -vxl_math_j1(8));
    // NaN gives 0 rather than NaN, so a caller can't recognise a bad argument from the result. The
    // infinities give 0, which is the function's limit there.
    EXPECT_EQ(vxl_math_j1(std::nan("")), 0);
    EXPECT_EQ(vxl_math_j1(HUGE_VAL), 0);
    EXPECT_EQ(vxl_math_j1(-HUGE_VAL), 0);
}

TEST(MathPowerOfTwo, RoundsUpAcrossAllSixtyFourBits)
{
    // Zero stays 0 and an exact power stays itself. The entries one above 2^32, 2^40 and 2^62 need
    // the upper half of the word to take part. For 2^63 + 1 the next power would be 2^64, which
    // does not fit, and the result is 0.
    const struct {
        uint64_t n, want;
    } rows[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {5, 8},
        {8, 8},
        {1000, 1024},
        {(1ull << 32) + 1, 1ull << 33},
        {(1ull << 40) + 1, 1ull << 41},
        {(1ull << 62) + 1, 1ull << 63},
        {1ull << 63, 1ull << 63},
        {(1ull << 63) + 1, 0}, // past the largest power of two
    };
    for (const auto &r : rows)
        EXPECT_EQ(vxl_math_roundup_poweroftwo(r.n), r.want) << r.n;
    // Zero counts as a power of two, so a caller about to divide or shift by n has to exclude it
    // separately.
    for (uint64_t n : {0ull, 1ull, 2ull, 1024ull, 1ull << 63})
        EXPECT_EQ(vxl_math_is_poweroftwo(n), 1) << n;
    for (uint64_t n : {3ull, 1000ull, (1ull << 40) + 1, ~0ull})
        EXPECT_EQ(vxl_math_is_poweroftwo(n), 0) << n;
}

TEST(MathFloatTests, NanIsFiniteButNotValid)
{
    // Only the infinities fail the finite test; NaN passes it. The valid column is 1 just where
    // finite is 1 and nan is 0. The denormal 1e-45f is an ordinary valid number.
    const struct {
        float x;
        int finite, nan, valid;
    } rows[] = {
        {0, 1, 0, 1},     {-1e30f, 1, 0, 1}, {1e-45f, 1, 0, 1}, {fnan, 1, 1, 0},
        {-fnan, 1, 1, 0}, {finf, 0, 0, 0},   {-finf, 0, 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(vxl_math_is_finite(r.x), r.finite);
        EXPECT_EQ(vxl_math_is_nan(r.x), r.nan);
        EXPECT_EQ(vxl_math_is_valid(r.x), r.valid);
    }
}

TEST(MathProjectToSphere, SphereInsideSheetOutside)
{
    // Inside the sphere the height is sqrt(r^2 - d^2): sqrt(1 - 0.25) = 0.8660254.
    EXPECT_EQ(vxl_math_project_to_sphere(1, 0.5f, 0), 0.8660254f);
    EXPECT_EQ(vxl_math_project_to_sphere(1, 0, 0), 1);
    // (1, 1, 0) lies past r / sqrt 2: (1 / 1.4142135)^2 / 1 in float32.
    EXPECT_EQ(vxl_math_project_to_sphere(1, 1, 0), 0.49999997f);
    // Here d = 4 lies outside, so the height is (2 / sqrt 2)^2 / 4 = 2 / 4 = 0.5, up to float32
    // rounding.
    EXPECT_FLOAT_EQ(vxl_math_project_to_sphere(2, 0, 4), 0.5f);
}

// The root of x with its significand cut to the table's top 15 bits.
float cut_root(float x)
{
    // A float32 stores 23 significand bits; clearing the low 8 leaves 15 and does not touch sign
    // or exponent. The cut lowers the root by less than about one part in 65536.
    return std::sqrt(std::bit_cast<float>(std::bit_cast<uint32_t>(x) & ~0xFFu));
}

TEST(MathFastSqrt, ExactOnTheTableGrid)
{
    EXPECT_EQ(vxl_math_fast_sqrt(4), 2);
    EXPECT_EQ(vxl_math_fast_sqrt(0.25f), 0.5f);
    EXPECT_EQ(vxl_math_fast_sqrt(2), std::sqrt(2.0f));
    EXPECT_EQ(vxl_math_fast_sqrt(2), 1.4142135f);
    // Bits below the top 15 of the significand are ignored.
    const float low = std::bit_cast<float>(std::bit_cast<uint32_t>(2.0f) | 0xFFu);
    EXPECT_EQ(vxl_math_fast_sqrt(low), vxl_math_fast_sqrt(2));
    // Every normal float, sampled with a stride prime to the table's index.
    for (uint32_t b = 0x00800000u; b < 0x7F800000u; b += 997) {
        // The loop counts bit patterns, from the smallest normal float up to just below infinity,
        // so every exponent is visited. With some two million samples, ASSERT stops at the first
        // mismatch instead of flooding the log.
        const float x = std::bit_cast<float>(b);
        ASSERT_EQ(vxl_math_fast_sqrt(x), cut_root(x)) << std::hex << b;
    }
}

TEST(MathFastSqrt, SpecialArguments)
{
    const struct {
        float x, want;
    } rows[] = {
        {0.0f, 0.0f}, {-0.0f, -0.0f}, {finf, finf}, {-finf, fnan}, {-1, fnan}, {-1e-30f, fnan}, {fnan, fnan},
        {-fnan, fnan},
    };
    for (const auto &r : rows) {
        const float got = vxl_math_fast_sqrt(r.x);
        // NaN is unequal to itself and its payload is not fixed, so it gets its own check. The
        // other rows compare bits, because == would accept 0 where -0 is wanted.
        if (std::isnan(r.want))
            EXPECT_TRUE(std::isnan(got)) << r.x << " gave " << got;
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(r.want)) << r.x;
    }
}

TEST(MathFastInvsqrt, WithinOneNewtonStep)
{
    for (uint32_t b = 0x00800000u; b < 0x7F800000u; b += 4099) {
        const double x = std::bit_cast<float>(b);
        // Multiplying by the true root turns the check into a relative one: a perfect inverse root
        // gives 1 at any magnitude. The root is taken in double, so its own rounding is negligible
        // beside 0.002.
        ASSERT_NEAR(vxl_math_fast_invsqrt(float(x)) * std::sqrt(x), 1, 0.002) << x;
    }
}

TEST(MathFastPolynomials, CloseToTheLibraryOverTheirRanges)
{
    const struct {
        const char *name;
        float (*fn)(float);
        double (*ref)(double);
        float lo, hi;
        double tolerance;
    } rows[] = {
        {"sin", vxl_math_fast_sin, ::sin, -1.5707964f, 1.5707964f, 2e-4},
        {"cos", vxl_math_fast_cos, ::cos, -1.5707964f, 1.5707964f, 1.5e-3},
        {"tan", vxl_math_fast_tan, ::tan, -1, 1, 4e-4},
        {"atan", vxl_math_fast_atan, ::atan, -1, 1, 2e-7},
        {"asin", vxl_math_fast_asin, ::asin, 0, 1, 1e-4},
        {"acos", vxl_math_fast_acos, ::acos, 0, 1, 1e-4},
    };
    for (const auto &r : rows)
        for (int i = 0; i <= 1000; ++i) {
            const float x = r.lo + (r.hi - r.lo) * float(i) / 1000;
            // The float x widens to double without change, so the reference sees exactly the
            // argument that the fast function got.
            ASSERT_NEAR(r.fn(x), r.ref(x), r.tolerance) << r.name << "(" << x << ")";
        }
}

} // namespace

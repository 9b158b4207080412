// Half floats: conversions both ways against a plain rounding reference, the
// exponent-table path against the general routine, rounding, arithmetic and
// the bit tests.
#include "vexil/half.h"

#include "numerics/half.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Nearest half by plain arithmetic, ties away from zero; what is too small
// for the smallest denormal becomes +0, as do both zeros.
uint16_t reference(float f)
{
    const uint32_t b = std::bit_cast<uint32_t>(f);
    const uint16_t s = (b >> 16) & 0x8000;
    if (std::isnan(f)) {
        const uint16_t m = (b >> 13) & 0x3FF;
        return s | 0x7C00 | (m ? m : 1);
    }
    const double a = std::fabs(double(f));
    if (a >= 65520)
        return s | 0x7C00;
    if (a < std::ldexp(1.0, -14)) {
        const auto k = uint16_t(std::floor(std::ldexp(a, 24) + 0.5)); // in smallest denormals
        return k ? s | k : 0;
    }
    int ex;
    std::frexp(a, &ex);
    int e = ex - 1;
    auto k = uint32_t(std::floor(std::ldexp(a, 10 - e) + 0.5)); // 1024 to 2048
    if (k == 2048) {
        k = 1024;
        ++e;
    }
    return uint16_t(s | ((e + 15) << 10) | (k - 1024));
}

class Half : public testing::Test {
protected:
    static void SetUpTestSuite() { vxl_half_init(); }
};

TEST_F(Half, FromFloat)
{
    const struct {
        float f;
        uint16_t want;
    } rows[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00}, // rounds up into the overflow
        {-65520.0f, 0xFC00},
        {1e-8f, 0},
        {-1e-8f, 0}, // the sign of what vanishes is not kept
        {-0.0f, 0},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0001},
        {std::ldexp(1.0f, -26), 0},
        {std::bit_cast<float>(0x387FF000u), 0x0400}, // a denormal rounding up to the smallest normal
        {std::bit_cast<float>(0x3F801000u), 0x3C01}, // a tie rounds up
        {std::bit_cast<float>(0x3F800FFFu), 0x3C00},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {std::bit_cast<float>(0x7F800001u), 0x7C01}, // a NaN without high payload stays a NaN
        {std::bit_cast<float>(0xFF800001u), 0xFC01},
        {std::bit_cast<float>(0x7FC00000u), 0x7E00},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << std::bit_cast<uint32_t>(r.f));
        EXPECT_EQ(vxl_float_to_half(r.f), r.want);
        EXPECT_EQ(reference(r.f), r.want);
    }
}

TEST_F(Half, OverflowRaisesTheProcessorsFlag)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(vxl_float_to_half(65504.0f), 0x7BFF);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
    EXPECT_EQ(vxl_float_to_half(1e6f), 0x7C00);
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Sampled float32 patterns, and every significand of the exponents around
// the half range near its rounding bit, convert alike through the library,
// the general routine alone, and the reference.
TEST_F(Half, TablePathAndGeneralRoutineAgree)
{
    uint16_t elut[512];
    vxl::half::build_elut(elut);
    auto check = [&](uint32_t b) {
        const float f = std::bit_cast<float>(b);
        const uint16_t got = vxl_float_to_half(f);
        ASSERT_EQ(got, vxl::half::from_bits(b, nullptr)) << std::hex << b;
        ASSERT_EQ(got, vxl::half::from_bits(b, elut)) << std::hex << b;
        ASSERT_EQ(got, reference(f)) << std::hex << b;
    };
    std::fenv_t env;
    std::feholdexcept(&env); // the overflows raise their flag
    for (uint64_t b = 0; b <= 0xFFFFFFFFu; b += 4093)
        check(uint32_t(b));
    for (uint32_t sign = 0; sign < 2; ++sign)
        for (uint32_t e = 98; e <= 145; ++e)
            for (uint32_t hi = 0; hi < 1024; ++hi)
                for (uint32_t lo : {0x0000u, 0x0FFFu, 0x1000u, 0x1001u, 0x1FFFu})
                    check(sign << 31 | e << 23 | hi << 13 | lo);
    std::feupdateenv(&env);
}

TEST_F(Half, ToFloat)
{
    EXPECT_EQ(vxl_half_to_float(0x0001), 5.9604645e-8f);
    EXPECT_EQ(vxl_half_to_float(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(std::bit_cast<uint32_t>(vxl_half_to_float(0x8000)), 0x80000000u);
    EXPECT_EQ(vxl_half_to_float(0x3C00), 1.0f);
    EXPECT_EQ(vxl_half_to_float(0x7BFF), 65504.0f);
    EXPECT_EQ(vxl_half_to_float(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(std::bit_cast<uint32_t>(vxl_half_to_float(0xFE01)), 0xFFC02000u); // payload kept
    // Every finite half comes back to itself.
    for (uint32_t h = 0; h < 65536; ++h) {
        if (!vxl_half_is_finite(uint16_t(h)) || h == 0x8000)
            continue;
        ASSERT_EQ(vxl_float_to_half(vxl_half_to_float(uint16_t(h))), h) << std::hex << h;
    }
}

TEST_F(Half, Round)
{
    const struct {
        uint16_t h;
        unsigned n;
        uint16_t want;
    } rows[] = {
        {0x3C01, 0, 0x3C00},
        {0x3E00, 0, 0x4000}, // ties round the kept bits up
        {0xBE00, 0, 0xC000},
        {0x7BFF, 5, 0x7BE0}, // rounding would reach the infinity exponent
        {0x3C01, 10, 0x3C01},
        {0x3C01, 99, 0x3C01},
        {0x3FFF, 9, 0x4000},
        {0x7C00, 0, 0x7C00},
        {0x7C01, 0, 0x7C01}, // a NaN is not rounded into an infinity
    };
    for (const auto &r : rows)
        EXPECT_EQ(vxl_half_round(r.h, r.n), r.want) << std::hex << r.h << " to " << std::dec << r.n;
}

TEST_F(Half, Arithmetic)
{
    EXPECT_EQ(vxl_half_add(0x3C00, 0x3C00), 0x4000);
    EXPECT_EQ(vxl_half_sub(0x3C00, 0x4000), 0xBC00);
    EXPECT_EQ(vxl_half_mul(0x4000, 0xC000), 0xC400);
    EXPECT_EQ(vxl_half_div(0x3C00, 0x4000), 0x3800);
    EXPECT_EQ(vxl_half_div(0x3C00, 0x0000), 0x7C00);
    EXPECT_EQ(vxl_half_add_float(0x3C00, 0.5f), 0x3E00);
    EXPECT_EQ(vxl_half_sub_float(0x3C00, 3.0f), 0xC000);
    EXPECT_EQ(vxl_half_mul_float(0x7BFF, 2.0f), 0x7C00);
    EXPECT_EQ(vxl_half_div_float(0x4000, 4.0f), 0x3800);
    EXPECT_EQ(vxl_half_negate(0x3C00), 0xBC00);
    EXPECT_EQ(vxl_half_negate(0x8000), 0x0000);
}

TEST_F(Half, BitTests)
{
    const struct {
        uint16_t h;
        int finite, normalized, denormalized, zero, negative, nan, inf;
    } rows[] = {
        {0x0000, 1, 0, 0, 1, 0, 0, 0}, {0x8000, 1, 0, 0, 1, 1, 0, 0}, {0x0001, 1, 0, 1, 0, 0, 0, 0},
        {0x3C00, 1, 1, 0, 0, 0, 0, 0}, {0xFBFF, 1, 1, 0, 0, 1, 0, 0}, {0x7C00, 0, 0, 0, 0, 0, 0, 1},
        {0xFC00, 0, 0, 0, 0, 1, 0, 1}, {0x7C01, 0, 0, 0, 0, 0, 1, 0}, {0xFE00, 0, 0, 0, 0, 1, 1, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.h);
        EXPECT_EQ(vxl_half_is_finite(r.h), r.finite);
        EXPECT_EQ(vxl_half_is_normalized(r.h), r.normalized);
        EXPECT_EQ(vxl_half_is_denormalized(r.h), r.denormalized);
        EXPECT_EQ(vxl_half_is_zero(r.h), r.zero);
        EXPECT_EQ(vxl_half_is_negative(r.h), r.negative);
        EXPECT_EQ(vxl_half_is_nan(r.h), r.nan);
        EXPECT_EQ(vxl_half_is_inf(r.h), r.inf);
    }
}

} // namespace

// Every colour-space row kernel of every vector unit this processor has
// against a plain reference of the formulas, written here a unit at a time.
// Dispatch runs only the widest unit, and the library keeps the units'
// kernel sets to itself, so the units are compiled in here too.
#include "video/colour_kernels_units.cpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace vxl::colour;

// Each unit's copy of the kernels, and whether this processor has the unit.
#define VXL_TEST_UNIT_(unit) {#unit, &unit::kernels, vxl::vector_unit::unit},
const struct {
    const char *name;
    const kernel_set *set;
    vxl::vector_unit id;
} copies[] = {VXL_VECTOR_UNITS(VXL_TEST_UNIT_)};
#undef VXL_TEST_UNIT_

bool present(vxl::vector_unit u)
{
    return vxl::widest_vector_unit() >= u;
}

// ---- the reference ----

int64_t clamp(int64_t x)
{
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

// Signed 64-bit, ">>" rounding toward minus infinity.
void to_rgb(int64_t Y, int64_t u, int64_t v, uint8_t *rgb)
{
    const int64_t y = 75962 * Y - 1215392;
    rgb[0] = uint8_t(clamp((y + 91947 * v) >> 16));
    rgb[1] = uint8_t(clamp((y - 22544 * u - 46792 * v) >> 16));
    rgb[2] = uint8_t(clamp((y + 115998 * u) >> 16));
}

// The decoders keep the previous pair's centred chroma (the first pair is
// its own previous); pixel is 4 (alpha 255 first) or 3 bytes.
template <int pixel, bool rgb> void ref_from_uyvy(int64_t n, const uint8_t *in, uint8_t *out)
{
    int64_t pu = n > 0 ? in[0] - 128 : 0, pv = n > 0 ? in[2] - 128 : 0;
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t *c = in + 4 * k;
        const int64_t u = c[0] - 128, v = c[2] - 128;
        const int64_t left[2] = {(pu + u) >> 1, (pv + v) >> 1}, right[2] = {u, v};
        for (int side = 0; side < 2; ++side) {
            uint8_t *o = out + (2 * k + side) * pixel;
            if (pixel == 4)
                *o++ = 255;
            const int64_t *chroma = side ? right : left;
            const uint8_t y = c[1 + 2 * side];
            if (rgb) {
                to_rgb(y, chroma[0], chroma[1], o);
            } else {
                o[0] = y;
                o[1] = uint8_t(chroma[0] + 128);
                o[2] = uint8_t(chroma[1] + 128);
            }
        }
        pu = u;
        pv = v;
    }
}

// Unsigned 32-bit arithmetic, its low 8 bits stored.
uint32_t luma_sum(const uint8_t *rgb)
{
    return 306u * rgb[0] + 601u * rgb[1] + 116u * rgb[2];
}

uint8_t studio_luma(uint32_t l)
{
    return uint8_t(((l * 883u) >> 20) + 16);
}

template <int pixel> void ref_rgb_to_uyvy(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t *p0 = in + 2 * pixel * k + (pixel - 3), *p1 = p0 + pixel;
        const uint32_t l0 = luma_sum(p0), l1 = luma_sum(p1), s = (l0 + l1) >> 10;
        uint8_t *o = out + 4 * k;
        o[0] = uint8_t((((p0[2] + p1[2] - s) * 37027u) >> 17) + 128);
        o[1] = studio_luma(l0);
        o[2] = uint8_t((((p0[0] + p1[0] - s) * 46727u) >> 17) + 128);
        o[3] = studio_luma(l1);
    }
}

template <int pixel> void ref_yuv_to_uyvy(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t *p0 = in + 2 * pixel * k + (pixel - 3), *p1 = p0 + pixel;
        uint8_t *o = out + 4 * k;
        o[0] = uint8_t((p0[1] + p1[1]) >> 1);
        o[1] = p0[0];
        o[2] = uint8_t((p0[2] + p1[2]) >> 1);
        o[3] = p1[0];
    }
}

// Of one pixel the chroma is clamped: unclamped, pure blue's Cb is 256.
void ref_argb2ayuv(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t *p = in + 4 * k;
        uint8_t *o = out + 4 * k;
        const int64_t l = luma_sum(p + 1), grey = l >> 10;
        o[0] = p[0];
        o[1] = studio_luma(uint32_t(l));
        o[2] = uint8_t(clamp((((p[3] - grey) * 37027) >> 16) + 128));
        o[3] = uint8_t(clamp((((p[1] - grey) * 46727) >> 16) + 128));
    }
}

void ref_ayuv2argb(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        out[4 * k] = in[4 * k];
        to_rgb(in[4 * k + 1], in[4 * k + 2] - 128, in[4 * k + 3] - 128, out + 4 * k + 1);
    }
}

uint8_t full_range(int64_t y)
{
    return uint8_t(clamp((75962 * y - 1215392) >> 16));
}

uint8_t from_full_range(int64_t l)
{
    return uint8_t(((l * 56540) >> 16) + 16);
}

struct kernel_case {
    const char *name;
    row_kernel kernel_set::*member;
    int64_t in_bytes, out_bytes; // per unit
    void (*ref)(int64_t n, const uint8_t *in, uint8_t *out);
};

const kernel_case kernel_cases[] = {
    {"uyvy2argb", &kernel_set::uyvy2argb, 4, 8, ref_from_uyvy<4, true>},
    {"uyvy2rgb", &kernel_set::uyvy2rgb, 4, 6, ref_from_uyvy<3, true>},
    {"argb2uyvy", &kernel_set::argb2uyvy, 8, 4, ref_rgb_to_uyvy<4>},
    {"rgb2uyvy", &kernel_set::rgb2uyvy, 6, 4, ref_rgb_to_uyvy<3>},
    {"uyvy2ayuv", &kernel_set::uyvy2ayuv, 4, 8, ref_from_uyvy<4, false>},
    {"uyvy2yuv", &kernel_set::uyvy2yuv, 4, 6, ref_from_uyvy<3, false>},
    {"ayuv2uyvy", &kernel_set::ayuv2uyvy, 8, 4, ref_yuv_to_uyvy<4>},
    {"yuv2uyvy", &kernel_set::yuv2uyvy, 6, 4, ref_yuv_to_uyvy<3>},
    {"argb2ayuv", &kernel_set::argb2ayuv, 4, 4, ref_argb2ayuv},
    {"ayuv2argb", &kernel_set::ayuv2argb, 4, 4, ref_ayuv2argb},
    {"uyvy2luma", &kernel_set::uyvy2luma, 4, 2,
     [](int64_t n, const uint8_t *i, uint8_t *o) {
         for (int64_t k = 0; k < n; ++k) {
             o[2 * k] = full_range(i[4 * k + 1]);
             o[2 * k + 1] = full_range(i[4 * k + 3]);
         }
     }},
    {"luma2uyvy", &kernel_set::luma2uyvy, 2, 4,
     [](int64_t n, const uint8_t *i, uint8_t *o) {
         for (int64_t k = 0; k < n; ++k) {
             const uint8_t cell[4] = {128, from_full_range(i[2 * k]), 128, from_full_range(i[2 * k + 1])};
             std::memcpy(o + 4 * k, cell, 4);
         }
     }},
    {"ayuv2luma", &kernel_set::ayuv2luma, 4, 1,
     [](int64_t n, const uint8_t *i, uint8_t *o) {
         for (int64_t k = 0; k < n; ++k)
             o[k] = full_range(i[4 * k + 1]);
     }},
    {"luma2ayuv", &kernel_set::luma2ayuv, 1, 4,
     [](int64_t n, const uint8_t *i, uint8_t *o) {
         for (int64_t k = 0; k < n; ++k) {
             const uint8_t cell[4] = {255, from_full_range(i[k]), 128, 128};
             std::memcpy(o + 4 * k, cell, 4);
         }
     }},
    {"uyvy2yuy2", &kernel_set::uyvy2yuy2, 4, 4,
     [](int64_t n, const uint8_t *i, uint8_t *o) {
         for (int64_t k = 0; k < 4 * n; k += 4) {
             const uint8_t cell[4] = {i[k + 1], i[k], i[k + 3], i[k + 2]};
             std::memcpy(o + k, cell, 4);
         }
     }},
};

// Random bytes in an input of exactly n units, so that a read past them
// shows under AddressSanitizer; the outputs end in guard bytes that must
// stay as they were.
TEST(ColourKernels, EveryVectorUnitMatchesThePlainFormulas)
{
    constexpr size_t guard = 16;
    std::mt19937 gen(61);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const auto &u : copies) {
        if (!present(u.id))
            continue;
        for (const kernel_case &c : kernel_cases)
            for (int64_t n = 0; n <= 70; ++n) {
                SCOPED_TRACE(std::string(u.name) + " " + c.name + " n=" + std::to_string(n));
                std::vector<uint8_t> in(size_t(n * c.in_bytes));
                for (uint8_t &b : in)
                    b = uint8_t(byte(gen));
                std::vector<uint8_t> want(size_t(n * c.out_bytes) + guard, 0xA5), got = want;
                c.ref(n, in.data(), want.data());
                (u.set->*c.member)(n, in.data(), got.data());
                ASSERT_EQ(got, want);
            }
    }
}

// Every colour of one pixel: the clamp changes pure blue's Cb (256 stored
// as 0 without it) to 255 and nothing else, against the formulas in
// unsigned 32-bit arithmetic storing their low 8 bits.
TEST(ColourKernels, OfEveryColourOnlyPureBlueMeetsTheChromaClamp)
{
    constexpr int64_t n = int64_t(1) << 24;
    std::vector<uint8_t> in(size_t(n) * 4), out(in.size());
    for (int64_t k = 0; k < n; ++k) {
        const uint8_t argb[4] = {uint8_t(k), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)};
        std::memcpy(&in[size_t(4 * k)], argb, 4);
    }
    for (const auto &u : copies) {
        if (!present(u.id))
            continue;
        SCOPED_TRACE(u.name);
        u.set->argb2ayuv(n, in.data(), out.data());
        int64_t differing = 0;
        for (int64_t k = 0; k < n; ++k) {
            const uint8_t *p = &in[size_t(4 * k)], *o = &out[size_t(4 * k)];
            const uint32_t l = luma_sum(p + 1), grey = l >> 10;
            const uint8_t plain[4] = {p[0], studio_luma(l), uint8_t((((p[3] - grey) * 37027u) >> 16) + 128),
                                      uint8_t((((p[1] - grey) * 46727u) >> 16) + 128)};
            if (std::memcmp(plain, o, 4) != 0) {
                ++differing;
                EXPECT_EQ(k, 0xFF) << "red " << int(p[1]) << " green " << int(p[2]) << " blue " << int(p[3]);
                EXPECT_EQ(plain[2], 0);
                EXPECT_EQ(o[2], 255);
                EXPECT_EQ(std::memcmp(plain, o, 2), 0);
                EXPECT_EQ(plain[3], o[3]);
            }
        }
        EXPECT_EQ(differing, 1);
    }
}

} // namespace

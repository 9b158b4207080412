// The colour-space row kernels, compiled for one vector unit.
// video/colour_kernels_units.cpp includes it once per unit, inside the unit's
// target options, after naming the unit's namespace in VXL_COLOUR_UNIT; it
// undefines VXL_COLOUR_UNIT at its end. No include guard: every unit gets its
// own copy.
//
// Each kernel is one pass of plain integer code over its row that reads a
// four-byte cell as one 32-bit word (bytes in memory order from the low end),
// the form the compiler turns into whole vectors of 32-bit lanes. Every
// intermediate fits such a lane: the largest, 75962 x 255 - 1215392 +
// 115998 x 127, is about 3.3 x 10^7.
#include "video/colour_kernels.hpp"

#include <cstring>

namespace vxl::colour::VXL_COLOUR_UNIT {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "cells are read as little-endian words");

inline uint32_t load_word(const uint8_t *p)
{
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline void store_word(uint8_t *p, uint32_t w)
{
    std::memcpy(p, &w, sizeof w);
}

inline int32_t byte_of(uint32_t w, int k)
{
    return int32_t((w >> (8 * k)) & 0xFF);
}

// The low bytes of four values, in memory order.
inline uint32_t word_of(int32_t b0, int32_t b1, int32_t b2, int32_t b3)
{
    return uint32_t(b0 & 0xFF) | uint32_t(b1 & 0xFF) << 8 | uint32_t(b2 & 0xFF) << 16 | uint32_t(b3 & 0xFF) << 24;
}

inline int32_t clamp_byte(int32_t x)
{
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

// Red, green and blue, or Y, Cb and Cr.
struct triple {
    int32_t c0, c1, c2;
};

// ---- pixel forms: four bytes, alpha first (ARGB, AYUV), or three (RGB, YUV) ----
// Each reads and writes one pixel, and the four pixels of two pairs at once:
// three-byte pixels four at a time are three whole words.

struct four {
    static constexpr int64_t bytes = 4;
    static triple read(const uint8_t *p)
    {
        const uint32_t w = load_word(p);
        return {byte_of(w, 1), byte_of(w, 2), byte_of(w, 3)};
    }
    static void write(uint8_t *p, triple t) { store_word(p, word_of(255, t.c0, t.c1, t.c2)); }
    static void read4(const uint8_t *p, triple (&t)[4])
    {
        for (int k = 0; k < 4; ++k)
            t[k] = read(p + 4 * k);
    }
    static void write4(uint8_t *p, const triple (&t)[4])
    {
        for (int k = 0; k < 4; ++k)
            write(p + 4 * k, t[k]);
    }
};

struct three {
    static constexpr int64_t bytes = 3;
    // A byte at a time: the last pixel of a row may end its data.
    static triple read(const uint8_t *p) { return {p[0], p[1], p[2]}; }
    static void write(uint8_t *p, triple t)
    {
        p[0] = uint8_t(t.c0);
        p[1] = uint8_t(t.c1);
        p[2] = uint8_t(t.c2);
    }
    static triple unpack(uint32_t w) { return {byte_of(w, 0), byte_of(w, 1), byte_of(w, 2)}; }
    static uint32_t pack(triple t) { return word_of(t.c0, t.c1, t.c2, 0); }
    static void read4(const uint8_t *p, triple (&t)[4])
    {
        const uint32_t w0 = load_word(p), w1 = load_word(p + 4), w2 = load_word(p + 8);
        t[0] = unpack(w0);
        t[1] = unpack(w0 >> 24 | w1 << 8);
        t[2] = unpack(w1 >> 16 | w2 << 16);
        t[3] = unpack(w2 >> 8);
    }
    static void write4(uint8_t *p, const triple (&t)[4])
    {
        const uint32_t a = pack(t[0]), b = pack(t[1]), c = pack(t[2]), d = pack(t[3]);
        store_word(p, a | b << 24);
        store_word(p + 4, b >> 8 | c << 16);
        store_word(p + 8, c >> 16 | d << 8);
    }
};

// ---- the formulas ----

// 75962 (Y - 16): studio-swing luma in full range, scaled by 2^16.
inline int32_t scaled_luma(int32_t y)
{
    return 75962 * y - 1215392;
}

inline int32_t full_range_luma(int32_t y)
{
    return clamp_byte(scaled_luma(y) >> 16);
}

inline int32_t studio_from_full_range(int32_t full)
{
    return ((full * 56540) >> 16) + 16;
}

// Luma and centred chroma to red, green and blue.
inline triple to_rgb(int32_t y, int32_t u, int32_t v)
{
    const int32_t s = scaled_luma(y);
    return {clamp_byte((s + 91947 * v) >> 16), clamp_byte((s - 22544 * u - 46792 * v) >> 16),
            clamp_byte((s + 115998 * u) >> 16)};
}

// 306 R + 601 G + 116 B: the weights sum to 1023.
inline int32_t weighted(triple rgb)
{
    return 306 * rgb.c0 + 601 * rgb.c1 + 116 * rgb.c2;
}

inline int32_t studio_from_sum(int32_t weighted_sum)
{
    return ((weighted_sum * 883) >> 20) + 16;
}

// The colour of one decoded pixel from its luma and raw chroma bytes.
struct rgb_colour {
    static triple of(int32_t y, int32_t u, int32_t v) { return to_rgb(y, u - 128, v - 128); }
};

struct yuv_colour {
    static triple of(int32_t y, int32_t u, int32_t v) { return {y, u, v}; }
};

// The UYVY cell of two pixels. The chroma stays unclamped: of two pixels it
// never leaves 0 to 255.
struct rgb_pair {
    static uint32_t of(triple a, triple b)
    {
        const int32_t l0 = weighted(a), l1 = weighted(b), s = (l0 + l1) >> 10;
        return word_of((((a.c2 + b.c2 - s) * 37027) >> 17) + 128, studio_from_sum(l0),
                       (((a.c0 + b.c0 - s) * 46727) >> 17) + 128, studio_from_sum(l1));
    }
};

struct yuv_pair {
    static uint32_t of(triple a, triple b) { return word_of((a.c1 + b.c1) >> 1, a.c0, (a.c2 + b.c2) >> 1, b.c0); }
};

// ---- the kernels ----

// The two pixels of a UYVY cell, given the cell before it. The left pixel
// averages the chroma of both: raw bytes averaged give the same as centred
// values, 256 being even.
template <class Colour> inline void decode_pair(uint32_t cell, uint32_t before, triple *pixels)
{
    const int32_t u = byte_of(cell, 0), v = byte_of(cell, 2);
    pixels[0] = Colour::of(byte_of(cell, 1), (byte_of(before, 0) + u) >> 1, (byte_of(before, 2) + v) >> 1);
    pixels[1] = Colour::of(byte_of(cell, 3), u, v);
}

// Two pairs at a time after the first, which is its own pair before; no
// pair past the last is read.
template <class Form, class Colour> void from_uyvy(int64_t n, const uint8_t *in, uint8_t *out)
{
    if (n < 1)
        return;
    triple t[4];
    decode_pair<Colour>(load_word(in), load_word(in), t);
    Form::write(out, t[0]);
    Form::write(out + Form::bytes, t[1]);
    int64_t k = 1;
    for (; k + 1 < n; k += 2) {
        const uint32_t before = load_word(in + 4 * k - 4), cell = load_word(in + 4 * k);
        decode_pair<Colour>(cell, before, t);
        decode_pair<Colour>(load_word(in + 4 * k + 4), cell, t + 2);
        Form::write4(out + 2 * Form::bytes * k, t);
    }
    if (k < n) {
        decode_pair<Colour>(load_word(in + 4 * k), load_word(in + 4 * k - 4), t);
        Form::write(out + 2 * Form::bytes * k, t[0]);
        Form::write(out + 2 * Form::bytes * k + Form::bytes, t[1]);
    }
}

template <class Form, class Pair> void to_uyvy(int64_t n, const uint8_t *in, uint8_t *out)
{
    int64_t k = 0;
    for (; k + 1 < n; k += 2) {
        triple t[4];
        Form::read4(in + 2 * Form::bytes * k, t);
        store_word(out + 4 * k, Pair::of(t[0], t[1]));
        store_word(out + 4 * k + 4, Pair::of(t[2], t[3]));
    }
    if (k < n) {
        const uint8_t *p = in + 2 * Form::bytes * k;
        store_word(out + 4 * k, Pair::of(Form::read(p), Form::read(p + Form::bytes)));
    }
}

// Of one pixel, Cb reaches 256 for pure blue alone: both are clamped.
void argb2ayuv(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        const uint32_t w = load_word(in + 4 * k);
        const triple rgb = {byte_of(w, 1), byte_of(w, 2), byte_of(w, 3)};
        const int32_t l = weighted(rgb), grey = l >> 10;
        const int32_t cb = clamp_byte((((rgb.c2 - grey) * 37027) >> 16) + 128);
        const int32_t cr = clamp_byte((((rgb.c0 - grey) * 46727) >> 16) + 128);
        store_word(out + 4 * k, word_of(byte_of(w, 0), studio_from_sum(l), cb, cr));
    }
}

void ayuv2argb(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        const uint32_t w = load_word(in + 4 * k);
        const triple rgb = to_rgb(byte_of(w, 1), byte_of(w, 2) - 128, byte_of(w, 3) - 128);
        store_word(out + 4 * k, word_of(byte_of(w, 0), rgb.c0, rgb.c1, rgb.c2));
    }
}

void uyvy2luma(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        const uint32_t w = load_word(in + 4 * k);
        const uint16_t pair = uint16_t(full_range_luma(byte_of(w, 1)) | full_range_luma(byte_of(w, 3)) << 8);
        std::memcpy(out + 2 * k, &pair, sizeof pair);
    }
}

void luma2uyvy(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k)
        store_word(out + 4 * k,
                   word_of(128, studio_from_full_range(in[2 * k]), 128, studio_from_full_range(in[2 * k + 1])));
}

void ayuv2luma(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k)
        out[k] = uint8_t(full_range_luma(byte_of(load_word(in + 4 * k), 1)));
}

void luma2ayuv(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k)
        store_word(out + 4 * k, word_of(255, studio_from_full_range(in[k]), 128, 128));
}

void uyvy2yuy2(int64_t n, const uint8_t *in, uint8_t *out)
{
    for (int64_t k = 0; k < n; ++k) {
        const uint32_t w = load_word(in + 4 * k);
        store_word(out + 4 * k, (w & 0x00FF00FFu) << 8 | (w >> 8 & 0x00FF00FFu));
    }
}

} // namespace

extern const kernel_set kernels;
const kernel_set kernels = {
    .uyvy2argb = from_uyvy<four, rgb_colour>,
    .uyvy2rgb = from_uyvy<three, rgb_colour>,
    .argb2uyvy = to_uyvy<four, rgb_pair>,
    .rgb2uyvy = to_uyvy<three, rgb_pair>,
    .uyvy2ayuv = from_uyvy<four, yuv_colour>,
    .uyvy2yuv = from_uyvy<three, yuv_colour>,
    .ayuv2uyvy = to_uyvy<four, yuv_pair>,
    .yuv2uyvy = to_uyvy<three, yuv_pair>,
    .argb2ayuv = argb2ayuv,
    .ayuv2argb = ayuv2argb,
    .uyvy2luma = uyvy2luma,
    .luma2uyvy = luma2uyvy,
    .ayuv2luma = ayuv2luma,
    .luma2ayuv = luma2ayuv,
    .uyvy2yuy2 = uyvy2yuy2,
};

} // namespace vxl::colour::VXL_COLOUR_UNIT

#undef VXL_COLOUR_UNIT

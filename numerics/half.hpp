// Float32 to half conversion, shared by numerics/half.cpp and its tests: the
// exponent-table path and the general routine round alike, so a conversion
// gives the same bits whether or not the table has been built.
#pragma once

#include <cstdint>

namespace vxl::half {

// For the nine sign and exponent bits of a float32, the sign and exponent
// bits of the half; 0 where the general routine decides (zeros, denormals,
// the top exponent whose rounding may overflow, infinities and NaNs).
inline void build_elut(uint16_t (&elut)[512])
{
    for (int i = 0; i < 256; ++i) {
        const uint16_t e = (i >= 113 && i <= 141) ? uint16_t((i - 112) << 10) : 0;
        elut[i] = e;
        elut[i + 256] = e ? uint16_t(e | 0x8000) : 0;
    }
}

// An overflowing float32 multiplication the compiler may not fold, so that
// the processor's overflow flag reports an overflowing conversion.
inline void raise_overflow()
{
    volatile float f = 1e10f;
    for (int i = 0; i < 10; ++i)
        f = f * f;
}

// Every float32 bit pattern b other than a zero.
inline uint16_t from_bits_general(uint32_t b)
{
    const uint32_t s = (b >> 16) & 0x8000;
    int e = int((b >> 23) & 0xFF) - 112;
    uint32_t m = b & 0x7FFFFF;
    if (e <= 0) {
        if (e < -10)
            return 0; // below half the smallest denormal; the sign goes too
        m = (m | 0x800000) >> (1 - e);
        if (m & 0x1000)
            m += 0x2000;
        return uint16_t(s | (m >> 13)); // a carry makes the smallest normal
    }
    if (e == 255 - 112) {
        if (m == 0)
            return uint16_t(s | 0x7C00);
        m >>= 13;
        return uint16_t(s | 0x7C00 | m | (m == 0)); // a NaN stays a NaN
    }
    if (m & 0x1000) {
        m += 0x2000;
        if (m & 0x800000) {
            m = 0;
            e += 1;
        }
    }
    if (e >= 31) {
        raise_overflow();
        return uint16_t(s | 0x7C00);
    }
    return uint16_t(s | (e << 10) | (m >> 13));
}

// elut may be null: then every value takes the general routine.
inline uint16_t from_bits(uint32_t b, const uint16_t *elut)
{
    if ((b & 0x7FFFFFFF) == 0)
        return 0;
    if (elut)
        if (const uint16_t x = elut[b >> 23])
            return uint16_t(x + (((b & 0x7FFFFF) + 0x1000) >> 13)); // a carry raises the exponent
    return from_bits_general(b);
}

} // namespace vxl::half

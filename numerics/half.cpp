// Half-precision floats. A half becomes a float32 by one table read; a
// float32 becomes a half through the exponent table where the exponent alone
// decides, else through the general routine (numerics/half.hpp). The tables
// are built once, by whichever call needs them first.
#include "vexil/half.h"

#include "numerics/half.hpp"

#include <atomic>
#include <bit>
#include <mutex>

namespace {

uint16_t vxl_half_elut[512];
float vxl_half_flut[65536];
// Each set after the last entry of its table.
std::atomic<bool> vxl_half_elut_ok{false};
std::atomic<bool> vxl_half_flut_ok{false};
std::once_flag tables_once;

// The float32 bits of half h; half denormals become normal float32 values.
uint32_t float_bits(uint32_t h)
{
    const uint32_t s = (h & 0x8000) << 16;
    const uint32_t e = (h >> 10) & 0x1F;
    uint32_t m = h & 0x3FF;
    if (e == 31)
        return s | 0x7F800000 | (m << 13); // an infinity, or a NaN keeping its payload
    if (e != 0)
        return s | ((e + 112) << 23) | (m << 13);
    if (m == 0)
        return s;
    int x = 1;
    while (!(m & 0x400)) {
        m <<= 1;
        --x;
    }
    return s | (uint32_t(x + 112) << 23) | ((m & 0x3FF) << 13);
}

void build_tables()
{
    vxl::half::build_elut(vxl_half_elut);
    vxl_half_elut_ok.store(true, std::memory_order_release);
    for (uint32_t h = 0; h < 65536; ++h)
        vxl_half_flut[h] = std::bit_cast<float>(float_bits(h));
    vxl_half_flut_ok.store(true, std::memory_order_release);
}

void ensure_tables()
{
    if (!vxl_half_flut_ok.load(std::memory_order_acquire))
        std::call_once(tables_once, build_tables);
}

float to_float(vxl_half h)
{
    return vxl_half_flut[h];
}

} // namespace

extern "C" {

VXL_API void vxl_half_init(void)
{
    ensure_tables();
}

// Works before the tables exist: without the exponent table every value
// takes the general routine, which rounds alike.
VXL_API vxl_half vxl_float_to_half(float f)
{
    const bool table = vxl_half_elut_ok.load(std::memory_order_acquire);
    return vxl::half::from_bits(std::bit_cast<uint32_t>(f), table ? vxl_half_elut : nullptr);
}

VXL_API float vxl_half_to_float(vxl_half h)
{
    ensure_tables();
    return to_float(h);
}

VXL_API vxl_half vxl_half_round(vxl_half h, unsigned int n)
{
    // Rounding could only turn a NaN with a small payload into an infinity.
    if (n >= 10 || !vxl_half_is_finite(h))
        return h;
    const unsigned drop = 9 - n;
    const unsigned s = h & 0x8000u;
    unsigned v = (h & 0x7FFFu) >> drop;
    v += v & 1;
    v <<= drop;
    if (v >= 0x7C00) // rounding reached the infinity exponent: truncate
        v = (h >> (drop + 1)) << (drop + 1);
    return vxl_half(s | v);
}

VXL_API vxl_half vxl_half_negate(vxl_half h)
{
    return vxl_half(h ^ 0x8000);
}

#define VXL_HALF_OP(name, op)                                                                      \
    VXL_API vxl_half vxl_half_##name(vxl_half a, vxl_half b)                                      \
    {                                                                                              \
        ensure_tables();                                                                           \
        return vxl_float_to_half(to_float(a) op to_float(b));                                     \
    }                                                                                              \
    VXL_API vxl_half vxl_half_##name##_float(vxl_half a, float f)                                 \
    {                                                                                              \
        ensure_tables();                                                                           \
        return vxl_float_to_half(to_float(a) op f);                                               \
    }
VXL_HALF_OP(add, +)
VXL_HALF_OP(sub, -)
VXL_HALF_OP(mul, *)
VXL_HALF_OP(div, /)
#undef VXL_HALF_OP

VXL_API int vxl_half_is_finite(vxl_half h)
{
    return (h & 0x7C00) != 0x7C00;
}

VXL_API int vxl_half_is_normalized(vxl_half h)
{
    const unsigned e = (h >> 10) & 0x1F;
    return e >= 1 && e <= 30;
}

VXL_API int vxl_half_is_denormalized(vxl_half h)
{
    return (h & 0x7C00) == 0 && (h & 0x3FF) != 0;
}

VXL_API int vxl_half_is_zero(vxl_half h)
{
    return (h & 0x7FFF) == 0;
}

VXL_API int vxl_half_is_negative(vxl_half h)
{
    return (h & 0x8000) != 0;
}

VXL_API int vxl_half_is_nan(vxl_half h)
{
    return (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
}

VXL_API int vxl_half_is_inf(vxl_half h)
{
    return (h & 0x7FFF) == 0x7C00;
}

} // extern "C"

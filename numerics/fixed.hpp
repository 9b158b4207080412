// 16.16 fixed point: 0x10000 is 1.0. Products and sums are
// formed in unsigned 32-bit arithmetic, which wraps where signed overflow
// would be undefined; right shifts of signed values are arithmetic. Floats
// enter fixed point by saturating conversions, NaN giving 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vxl::fixed {

constexpr int32_t one = 0x10000;
constexpr double to_float64 = 1.52587890625e-5; // 1 / 65536
constexpr float to_float32 = 1.52587890625e-5f;

constexpr int32_t add(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) + uint32_t(b));
}

constexpr int32_t mul_raw(int32_t a, int32_t b)
{
    return int32_t(uint32_t(a) * uint32_t(b));
}

// The combiners' product: ((a >> 4) * (b >> 4)) >> 8.
constexpr int32_t mul4(int32_t a, int32_t b)
{
    return mul_raw(a >> 4, b >> 4) >> 8;
}

// The evaluator's product: (a >> 8) * (b >> 8).
constexpr int32_t mul8(int32_t a, int32_t b)
{
    return mul_raw(a >> 8, b >> 8);
}

// Truncation toward zero into an integer type, saturating at its range and
// taking NaN as 0. The bounds are compared in the float type: a float32
// cannot hold INT32_MAX, so the top is reached from below.
template <class I, class F> I saturate(F v)
{
    static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
    constexpr F lo = F(std::numeric_limits<I>::min());
    constexpr F hi = F(std::numeric_limits<I>::max());
    if (!(v == v))
        return 0;
    if (v <= lo)
        return std::numeric_limits<I>::min();
    if (v >= hi)
        return std::numeric_limits<I>::max();
    return I(v);
}

// Float to 16.16: trunc(v * 65536), saturating.
inline int32_t from_float(double v)
{
    return saturate<int32_t>(v * 65536.0);
}

inline int32_t from_float(float v)
{
    return saturate<int32_t>(v * 65536.0f);
}

// Any integer to int32, saturating.
constexpr int32_t clamp32(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

} // namespace vxl::fixed

// Arithmetic written once for the three precisions of the functor
// operators: 16.16 in int32_t, float32 and float64.
#pragma once

#include "numerics/fixed.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace vxl::functor {

template <class P> constexpr bool is_fixed = std::is_same_v<P, int32_t>;

// A float64 value in the precision (16.16 saturating).
template <class P> P to_prec(double v)
{
    if constexpr (is_fixed<P>)
        return fixed::from_float(v);
    else
        return P(v);
}

template <class P> P padd(P a, P b)
{
    if constexpr (is_fixed<P>)
        return fixed::add(a, b);
    else
        return a + b;
}

// start + i * step; in 16.16 the integer index multiplies the step directly.
template <class P> P at_index(P start, int64_t i, P step)
{
    if constexpr (is_fixed<P>)
        return fixed::add(start, fixed::mul_raw(int32_t(i), step));
    else
        return start + P(i) * step;
}

// A 16.16 value at a 16.16 weight as a char, in 64 bits and clamped.
inline uint8_t fixed_char(int32_t v, int32_t w)
{
    const int64_t vs = v >> 8, ws = w >> 8;
    return uint8_t(std::clamp<int64_t>((vs * ((ws * 0xFF00) >> 8)) >> 16, 0, 255));
}

// fixed_char at one weight in 32-bit lanes, so that a run of it vectorises.
// The scale is (w >> 8) * 255; with k its magnitude and u the value's on the
// scale's side, every u from `full` on gives 255, and below `full` u * k is
// under 255 << 16.
struct fixed_char_scale {
    int32_t flip; // -1 where the scale is negative: u is then -(v >> 8)
    uint32_t k;
    int32_t full;

    explicit fixed_char_scale(int32_t w)
    {
        const int64_t scale = int64_t(w >> 8) * 255;
        flip = scale < 0 ? -1 : 0;
        k = uint32_t(scale < 0 ? -scale : scale);
        full = k == 0 ? std::numeric_limits<int32_t>::max() : int32_t(((int64_t(255) << 16) + k - 1) / k);
    }

    uint8_t operator()(int32_t v) const
    {
        const int32_t u = ((v >> 8) ^ flip) - flip;
        const uint32_t below = uint32_t(std::clamp(u, 0, full - 1));
        return u >= full ? 255 : uint8_t((below * k) >> 16);
    }
};

} // namespace vxl::functor

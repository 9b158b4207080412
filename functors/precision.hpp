// Arithmetic written once for the three precisions of the functor
// operators: 16.16 in int32_t, float32 and float64.
#pragma once

#include "numerics/fixed.hpp"

#include <cstdint>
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

} // namespace vxl::functor

// The combiners as templates, so that a functor class built from a scalar
// function gets it inlined; the exported combiners are these over a
// function pointer.
#pragma once

#include "numerics/fixed.hpp"

#include <cstdint>
#include <type_traits>

namespace vxl::functor {

enum class combine { product, sum };

// The product or sum of value(i) for i below n; n below 1 reads nothing and
// gives the empty product 1 (0x10000 in fixed point) or the empty sum 0.
template <combine K, class T, class Value> T combine_values(long n, Value value)
{
    constexpr bool is_fixed = std::is_same_v<T, int32_t>;
    if (n < 1)
        return K == combine::sum ? T(0) : is_fixed ? T(fixed::one) : T(1);
    T r = value(0);
    for (long i = 1; i < n; ++i) {
        if constexpr (is_fixed)
            r = K == combine::product ? fixed::mul4(r, value(i)) : fixed::add(r, value(i));
        else
            r = K == combine::product ? r * value(i) : r + value(i);
    }
    return r;
}

template <class T, class F> T scalar_product(void *ob, long n, const T *c, F f)
{
    return combine_values<combine::product, T>(n, [&](long i) { return T(f(ob, c[i])); });
}

template <class T, class F> T scalar_sum(void *ob, long n, const T *c, F f)
{
    return combine_values<combine::sum, T>(n, [&](long i) { return T(f(ob, c[i])); });
}

// Over a table of 65536 16.16 entries covering one unit: wrap takes the
// coordinate's fractional part (also of negative coordinates), clip clamps
// the coordinate into the table.
enum class lut_index { wrap, clip };

template <combine K, lut_index I> int32_t lut(long n, const int32_t *c, const int32_t *table)
{
    return combine_values<K, int32_t>(n, [&](long i) {
        if constexpr (I == lut_index::wrap)
            return table[c[i] & 0xFFFF];
        else
            return table[c[i] < 0 ? 0 : c[i] > 0xFFFF ? 0xFFFF : c[i]];
    });
}

} // namespace vxl::functor

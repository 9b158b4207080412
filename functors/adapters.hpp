// The combiners as templates, so that a functor class built from a scalar
// function gets it inlined; the exported combiners are these over a
// function pointer.
#pragma once

#include "numerics/fixed.hpp"
#include "vexil/functor.h"

#include <cstdint>
#include <type_traits>

namespace vxl::functor {

// An entry that evaluates through the class's entry F of another precision,
// by the converters of the C interface.
template <vxl_functor_float32_fn F> int32_t fixed_via_float32(void *ob, int32_t n, const int32_t *c)
{
    return vxl_functor_eval_fixed_with_float32(ob, n, c, F);
}

template <vxl_functor_float64_fn F> int32_t fixed_via_float64(void *ob, int32_t n, const int32_t *c)
{
    return vxl_functor_eval_fixed_with_float64(ob, n, c, F);
}

template <vxl_functor_float64_fn F> float float32_via_float64(void *ob, int32_t n, const float *c)
{
    return vxl_functor_eval_float32_with_float64(ob, n, c, F);
}

enum class combine { product, sum };

// The product or sum of value(i) for i below n; n below 1 reads nothing and
// gives the empty product 1 (0x10000 in fixed point) or the empty sum 0.
// The combiners below read no coordinate without a point.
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
    return combine_values<combine::product, T>(c ? n : 0, [&](long i) { return T(f(ob, c[i])); });
}

template <class T, class F> T scalar_sum(void *ob, long n, const T *c, F f)
{
    return combine_values<combine::sum, T>(c ? n : 0, [&](long i) { return T(f(ob, c[i])); });
}

// Over a table of 65536 16.16 entries covering one unit: wrap takes the
// coordinate's fractional part (also of negative coordinates), clip clamps
// the coordinate into the table.
enum class lut_index { wrap, clip };

template <combine K, lut_index I> int32_t lut(long n, const int32_t *c, const int32_t *table)
{
    return combine_values<K, int32_t>(c ? n : 0, [&](long i) {
        if constexpr (I == lut_index::wrap)
            return table[c[i] & 0xFFFF];
        else
            return table[c[i] < 0 ? 0 : c[i] > 0xFFFF ? 0xFFFF : c[i]];
    });
}

} // namespace vxl::functor

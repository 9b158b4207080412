// The element-wise kernel families: one functor per operation, its rule for
// every element type. matrix/op_kernels_unit.hpp turns each into a kernel
// once per vector unit.
#pragma once

#include "core/vector_unit.hpp"
#include "vexil/math.h"
#include "vexil/op.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vxl::op {

// Element types by their type names, so that lists can paste them.
using t_char = uint8_t;
using t_long = int32_t;
using t_float32 = float;
using t_float64 = double;

template <class T> inline constexpr bool is_char = std::is_same_v<T, uint8_t>;
template <class T> inline constexpr bool is_long = std::is_same_v<T, int32_t>;

// Truth values: 255 in char, 1 in the other types.
template <class T> T truth(bool v)
{
    if constexpr (is_char<T>)
        return v ? 255 : 0;
    else
        return T(v);
}

// Long arithmetic that wraps is done in unsigned; the conversion back is
// modulo 2^32.
inline uint32_t u32(int32_t v)
{
    return uint32_t(v);
}

// Long "abs": -2147483648 stays itself.
inline int32_t abs32(int32_t v)
{
    return v < 0 ? int32_t(0u - u32(v)) : v;
}

#define VXL_OP_FN1(op, ...)                                                                        \
    template <class T> struct f_##op {                                                             \
        static constexpr int arity = 1;                                                            \
        T operator()(T a) const { __VA_ARGS__ }                                                    \
    };
#define VXL_OP_FN2(op, ...)                                                                        \
    template <class T> struct f_##op {                                                             \
        static constexpr int arity = 2;                                                            \
        T operator()(T a, T b) const { __VA_ARGS__ }                                               \
    };

VXL_OP_FN1(pass, return a;)

// char: the high byte of the 16-bit product (255 x 255 gives 254).
template <class T> struct f_mult {
    static constexpr int arity = 2;
    T operator()(T a, T b) const
    {
        if constexpr (is_char<T>)
            return T((unsigned(a) * b) >> 8);
        else if constexpr (is_long<T>)
            return T(u32(a) * u32(b));
        else
            return a * b;
    }
};

// Division by 0 gives 0. -2147483648 / -1 does not fit: its quotient wraps to
// -2147483648, like every other long result, instead of trapping.
template <class T> struct f_div {
    static constexpr int arity = 2;
    T operator()(T a, T b) const
    {
        if (b == 0)
            return T(0);
        if constexpr (is_long<T>)
            if (b == -1)
                return T(0u - u32(a));
        return T(a / b);
    }
};

// Remainder with the sign of the dividend; by 0 it is the dividend for the
// integers and 0 for the floats. -2147483648 mod -1 is 0.
template <class T> struct f_mod {
    static constexpr int arity = 2;
    T operator()(T a, T b) const
    {
        if constexpr (std::is_floating_point_v<T>) {
            return T(vxl_math_fmod(a, b));
        } else {
            if (b == 0)
                return a;
            if constexpr (is_long<T>)
                if (b == -1)
                    return 0;
            return T(a % b);
        }
    }
};

VXL_OP_FN2(add, if constexpr (is_long<T>) return T(u32(a) + u32(b)); else return T(a + b);)
VXL_OP_FN2(adds, return T(std::min(unsigned(a) + b, 255u));)
VXL_OP_FN2(sub, if constexpr (is_long<T>) return T(u32(a) - u32(b)); else return T(a - b);)
VXL_OP_FN2(subs, return a > b ? T(a - b) : T(0);)
// Floats: a NaN a gives b, a NaN b gives NaN (for max too).
VXL_OP_FN2(min, return a < b ? a : b;)
VXL_OP_FN2(max, return a > b ? a : b;)

// Long: the wrapped sum, halved toward minus infinity.
template <class T> struct f_avg {
    static constexpr int arity = 2;
    T operator()(T a, T b) const
    {
        if constexpr (is_char<T>)
            return T((unsigned(a) + b) >> 1);
        else if constexpr (is_long<T>)
            return T(int32_t(u32(a) + u32(b)) >> 1);
        else
            return (a + b) * T(0.5);
    }
};

// Floats: -0 and NaN come out as they are.
VXL_OP_FN1(abs, if constexpr (is_long<T>) return abs32(a); else return a < 0 ? -a : a;)

// char: one of the two clamped differences is 0, written so that each
// becomes a saturating vector subtract. Long: the wrapped difference, then
// its abs.
template <class T> struct f_absdiff {
    static constexpr int arity = 2;
    T operator()(T a, T b) const
    {
        if constexpr (is_char<T>) {
            return T(f_subs<T>{}(a, b) | f_subs<T>{}(b, a));
        } else if constexpr (is_long<T>) {
            return abs32(int32_t(u32(a) - u32(b)));
        } else {
            const T d = a - b;
            return d < 0 ? -d : d;
        }
    }
};

VXL_OP_FN2(fold, return T(vxl_math_fold(a, 0, b));)
VXL_OP_FN2(wrap, return T(vxl_math_wrap(a, 0, b));)

VXL_OP_FN2(bitand, return T(a & b);)
VXL_OP_FN2(bitor, return T(a | b);)
VXL_OP_FN2(bitxor, return T(a ^ b);)
VXL_OP_FN1(bitnot, return T(~a);)
// Shifts count b modulo 64 on a widened to 64 bits (char without sign, long
// with it), then cut back to the element.
inline unsigned shift_count(int64_t b)
{
    return unsigned(b) & 63u;
}
VXL_OP_FN2(rshift, if constexpr (is_char<T>) return T(uint64_t(a) >> shift_count(b));
           else return T(int64_t(a) >> shift_count(b));)
VXL_OP_FN2(lshift, return T(uint64_t(int64_t(a)) << shift_count(b));)

// For floats, NaN is true and either zero false.
VXL_OP_FN2(and, return truth<T>((a != 0) & (b != 0));)
VXL_OP_FN2(or, return truth<T>((a != 0) | (b != 0));)
VXL_OP_FN1(not, return truth<T>(a == 0);)

// IEEE rules: every comparison with a NaN is false but "not equal".
VXL_OP_FN2(gt, return truth<T>(a > b);)
VXL_OP_FN2(gte, return truth<T>(a >= b);)
VXL_OP_FN2(lt, return truth<T>(a < b);)
VXL_OP_FN2(lte, return truth<T>(a <= b);)
VXL_OP_FN2(eq, return truth<T>(a == b);)
VXL_OP_FN2(neq, return truth<T>(a != b);)
VXL_OP_FN2(gtp, return a > b ? a : T(0);)
VXL_OP_FN2(gtep, return a >= b ? a : T(0);)
VXL_OP_FN2(ltp, return a < b ? a : T(0);)
VXL_OP_FN2(ltep, return a <= b ? a : T(0);)
VXL_OP_FN2(eqp, return a == b ? a : T(0);)
VXL_OP_FN2(neqp, return a != b ? a : T(0);)

// The transcendental functions of float32 are the float64 function, rounded.
#define VXL_OP_MATH1(op) VXL_OP_FN1(op, return T(std::op(double(a)));)
#define VXL_OP_MATH2(op) VXL_OP_FN2(op, return T(std::op(double(a), double(b)));)
VXL_OP_MATH1(sin)
VXL_OP_MATH1(cos)
VXL_OP_MATH1(tan)
VXL_OP_MATH1(asin)
VXL_OP_MATH1(acos)
VXL_OP_MATH1(atan)
VXL_OP_MATH2(atan2)
VXL_OP_MATH1(sinh)
VXL_OP_MATH1(cosh)
VXL_OP_MATH1(tanh)
VXL_OP_MATH1(asinh)
VXL_OP_MATH1(acosh)
VXL_OP_MATH1(atanh)
VXL_OP_MATH1(exp)
VXL_OP_MATH1(exp2)
VXL_OP_MATH1(log)
VXL_OP_MATH1(log2)
VXL_OP_MATH1(log10)
VXL_OP_MATH2(hypot)
VXL_OP_MATH2(pow)
#undef VXL_OP_MATH2
#undef VXL_OP_MATH1
// These stay in the element's own precision (round: halves away from zero).
VXL_OP_FN1(sqrt, return std::sqrt(a);)
VXL_OP_FN1(ceil, return std::ceil(a);)
VXL_OP_FN1(floor, return std::floor(a);)
VXL_OP_FN1(round, return std::round(a);)
VXL_OP_FN1(trunc, return std::trunc(a);)

#undef VXL_OP_FN2
#undef VXL_OP_FN1

// One vector unit's kernels, a member per entry of VXL_OP_KERNEL_LIST.
struct kernel_set {
#define VXL_OP_MEMBER_(op, type) vxl_op_kernel op##_##type;
    VXL_OP_KERNEL_LIST(VXL_OP_MEMBER_)
#undef VXL_OP_MEMBER_
};

VXL_UNIT_COPIES(kernel_set, kernels)

} // namespace vxl::op

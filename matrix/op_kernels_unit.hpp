// The row loop of every kernel, compiled for one vector unit.
// matrix/op_kernels_units.cpp includes it once per unit, inside the unit's
// target options, after naming the unit's namespace in VXL_OP_UNIT and, when
// VXL_OP_SIMD is 1, declaring there the unit's primitives (struct simd); it
// undefines both at its end. No include guard: every unit gets its own copy.
#include "matrix/op_kernels.hpp"

namespace vxl::op::VXL_OP_UNIT {

#if VXL_OP_SIMD
// Vectors of the unit's width; a float vector holds as many lanes as a double
// vector, so that it widens to one.
using vu8 = uint8_t __attribute__((vector_size(simd::bytes)));
using vf64 = double __attribute__((vector_size(simd::bytes)));
using vf32 = float __attribute__((vector_size(simd::bytes / 2)));

template <class V, class T> V load(const T *p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class V, class T> void store(T *p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// The blocks a unit computes with its own instructions. Each returns how many
// leading elements it wrote; the plain loop does the rest. gcc does not turn
// saturating byte arithmetic into the unit's saturating instructions by itself.
// One pass of whole vectors over two char rows, Op::of combining two vectors.
template <class Op> int64_t char_block(int64_t n, const uint8_t *a, const uint8_t *b, uint8_t *o)
{
    constexpr int64_t lanes = sizeof(vu8);
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes)
        store(o + i, Op::of(load<vu8>(a + i), load<vu8>(b + i)));
    return i;
}

struct char_adds {
    static vu8 of(vu8 x, vu8 y) { return simd::adds(x, y); }
};
struct char_subs {
    static vu8 of(vu8 x, vu8 y) { return simd::subs(x, y); }
};
// Char "absdiff" is the two saturating differences joined: one of them is 0.
struct char_absdiff {
    static vu8 of(vu8 x, vu8 y) { return simd::subs(x, y) | simd::subs(y, x); }
};

inline int64_t block(f_adds<uint8_t>, int64_t n, const uint8_t *a, const uint8_t *b, uint8_t *o)
{
    return char_block<char_adds>(n, a, b, o);
}

inline int64_t block(f_subs<uint8_t>, int64_t n, const uint8_t *a, const uint8_t *b, uint8_t *o)
{
    return char_block<char_subs>(n, a, b, o);
}

inline int64_t block(f_absdiff<uint8_t>, int64_t n, const uint8_t *a, const uint8_t *b, uint8_t *o)
{
    return char_block<char_absdiff>(n, a, b, o);
}

// float32 "sin" is the float64 sine, rounded: the vector library's float64
// sine is within a few float64 steps of it, so the rounded result is the same
// or, where the float64 value lies that close to a float32 midpoint, the
// neighbouring float32.
inline int64_t block(f_sin<float>, int64_t n, const float *a, float *o)
{
    constexpr int64_t lanes = sizeof(vf64) / sizeof(double);
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const vf64 x = __builtin_convertvector(load<vf32>(a + i), vf64);
        store(o + i, __builtin_convertvector(simd::sin(x), vf32));
    }
    return i;
}

// float32 "pow" likewise: 2^(b log2 a) for a positive finite a and a finite b
// stays within about 2^-44 of the float64 pow over the float32 range. The
// other lanes (zeros, signs, infinities, NaN) take the C library's pow.
inline int64_t block(f_pow<float>, int64_t n, const float *a, const float *b, float *o)
{
    constexpr int64_t lanes = sizeof(vf64) / sizeof(double);
    constexpr double inf = __builtin_inf();
    int64_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const vf64 x = __builtin_convertvector(load<vf32>(a + i), vf64);
        const vf64 y = __builtin_convertvector(load<vf32>(b + i), vf64);
        const auto fast = (x > 0) & (x < inf) & (y > -inf) & (y < inf);
        vf32 r = __builtin_convertvector(simd::exp2(y * simd::log2(x)), vf32);
        if (!simd::all(fast))
            for (int64_t k = 0; k < lanes; ++k)
                if (!fast[k])
                    r[k] = float(std::pow(x[k], y[k]));
        store(o + i, r);
    }
    return i;
}
#endif

// One kernel: a contiguous loop when every stride it reads or writes is 1,
// else the strided walk, with the same results.
template <class F, class T>
void kernel(int64_t n, void *, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *out)
{
    if (n < 1)
        return;
    const F f{};
    const T *a = static_cast<const T *>(in1->p);
    T *o = static_cast<T *>(out->p);
    const int64_t sa = in1->stride, so = out->stride;
    if constexpr (F::arity == 1) {
        if (sa == 1 && so == 1) {
            int64_t i = 0;
            if constexpr (requires { block(f, n, a, o); })
                i = block(f, n, a, o);
            for (; i < n; ++i)
                o[i] = f(a[i]);
        } else {
            for (int64_t i = 0; i < n; ++i)
                o[i * so] = f(a[i * sa]);
        }
    } else {
        const T *b = static_cast<const T *>(in2->p);
        const int64_t sb = in2->stride;
        if (sa == 1 && sb == 1 && so == 1) {
            int64_t i = 0;
            if constexpr (requires { block(f, n, a, b, o); })
                i = block(f, n, a, b, o);
            for (; i < n; ++i)
                o[i] = f(a[i], b[i]);
        } else {
            for (int64_t i = 0; i < n; ++i)
                o[i * so] = f(a[i * sa], b[i * sb]);
        }
    }
}

extern const kernel_set kernels;
const kernel_set kernels = {
#define VXL_OP_ENTRY_(op, type) &kernel<f_##op<t_##type>, t_##type>,
    VXL_OP_KERNEL_LIST(VXL_OP_ENTRY_)
#undef VXL_OP_ENTRY_
};

} // namespace vxl::op::VXL_OP_UNIT

#undef VXL_OP_SIMD
#undef VXL_OP_UNIT

// The kernels for processors with AVX-512 (F, BW, DQ, VL), chosen at run time.
#include "matrix/op_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

// As for AVX2: only what follows is compiled for the unit.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,avx512f,avx512bw,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512bw,avx512dq,avx512vl")
#endif

extern "C" {
__m512d _ZGVeN8v_sin(__m512d);
__m512d _ZGVeN8v_log2(__m512d);
__m512d _ZGVeN8v_exp2(__m512d);
}

namespace vxl::op::avx512 {
struct simd {
    static constexpr int bytes = 64;
    template <class V> static V adds(V a, V b) { return (V)_mm512_adds_epu8((__m512i)a, (__m512i)b); }
    template <class V> static V subs(V a, V b) { return (V)_mm512_subs_epu8((__m512i)a, (__m512i)b); }
    template <class V> static V sin(V x) { return (V)_ZGVeN8v_sin((__m512d)x); }
    template <class V> static V log2(V x) { return (V)_ZGVeN8v_log2((__m512d)x); }
    template <class V> static V exp2(V x) { return (V)_ZGVeN8v_exp2((__m512d)x); }
    // Whether every lane of a comparison's result is true.
    template <class M> static bool all(M m) { return _mm512_movepi64_mask((__m512i)m) == 0xFF; }
};
} // namespace vxl::op::avx512

#define VXL_OP_UNIT avx512
#define VXL_OP_SIMD 1
#include "matrix/op_kernels_unit.hpp"
#undef VXL_OP_SIMD
#undef VXL_OP_UNIT

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

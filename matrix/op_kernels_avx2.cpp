// The kernels for processors with AVX2 and FMA, chosen at run time.
#include "matrix/op_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

// Everything from here on is compiled for the unit; the headers above are not,
// so that no inline function they define is emitted with its instructions.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

extern "C" {
__m256d _ZGVdN4v_sin(__m256d);
__m256d _ZGVdN4v_log2(__m256d);
__m256d _ZGVdN4v_exp2(__m256d);
}

namespace vxl::op::avx2 {
struct simd {
    static constexpr int bytes = 32;
    template <class V> static V adds(V a, V b) { return (V)_mm256_adds_epu8((__m256i)a, (__m256i)b); }
    template <class V> static V subs(V a, V b) { return (V)_mm256_subs_epu8((__m256i)a, (__m256i)b); }
    template <class V> static V sin(V x) { return (V)_ZGVdN4v_sin((__m256d)x); }
    template <class V> static V log2(V x) { return (V)_ZGVdN4v_log2((__m256d)x); }
    template <class V> static V exp2(V x) { return (V)_ZGVdN4v_exp2((__m256d)x); }
    // Whether every lane of a comparison's result is true.
    template <class M> static bool all(M m) { return _mm256_movemask_pd((__m256d)m) == 0xF; }
};
} // namespace vxl::op::avx2

#define VXL_OP_UNIT avx2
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

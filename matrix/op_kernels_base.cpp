// The kernels for the processor baseline; on x86-64 that is SSE2, with the
// vector library's two-lane float64 functions.
#include "matrix/op_kernels.hpp"

#if defined(__x86_64__)
#include <emmintrin.h>

extern "C" {
__m128d _ZGVbN2v_sin(__m128d);
__m128d _ZGVbN2v_log2(__m128d);
__m128d _ZGVbN2v_exp2(__m128d);
}

namespace vxl::op::base {
struct simd {
    static constexpr int bytes = 16;
    template <class V> static V adds(V a, V b) { return (V)_mm_adds_epu8((__m128i)a, (__m128i)b); }
    template <class V> static V subs(V a, V b) { return (V)_mm_subs_epu8((__m128i)a, (__m128i)b); }
    template <class V> static V sin(V x) { return (V)_ZGVbN2v_sin((__m128d)x); }
    template <class V> static V log2(V x) { return (V)_ZGVbN2v_log2((__m128d)x); }
    template <class V> static V exp2(V x) { return (V)_ZGVbN2v_exp2((__m128d)x); }
    // Whether every lane of a comparison's result is true.
    template <class M> static bool all(M m) { return _mm_movemask_pd((__m128d)m) == 0x3; }
};
} // namespace vxl::op::base
#define VXL_OP_SIMD 1
#else
#define VXL_OP_SIMD 0
#endif

#define VXL_OP_UNIT base
#include "matrix/op_kernels_unit.hpp"
#undef VXL_OP_UNIT
#undef VXL_OP_SIMD

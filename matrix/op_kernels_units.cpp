// The kernels of every vector unit: the processor baseline (on x86-64 SSE2),
// AVX2 with FMA, and AVX-512 (F, BW, DQ, VL); the exported kernels call the
// widest one present.
#include "core/vector_unit.hpp"
#include "matrix/op_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

// A unit's primitives (struct simd) in its namespace, for registers of `bits`
// bits: saturating byte arithmetic through the intrinsics prefixed mm, the
// vector library's float64 functions prefixed mvec, and `all`, whether every
// lane of the comparison result m (all_lanes) is true. The library's functions
// take the unit's registers, so they are declared inside its options too.
#define VXL_OP_PRIMITIVES(unit, bits, mm, mvec, all_lanes)                                         \
    extern "C" {                                                                                   \
    __m##bits##d mvec##_sin(__m##bits##d);                                                         \
    __m##bits##d mvec##_log2(__m##bits##d);                                                        \
    __m##bits##d mvec##_exp2(__m##bits##d);                                                        \
    }                                                                                              \
    namespace vxl::op::unit {                                                                      \
    struct simd {                                                                                  \
        static constexpr int bytes = bits / 8;                                                     \
        template <class V> static V adds(V a, V b)                                                 \
        {                                                                                          \
            return (V)mm##_adds_epu8((__m##bits##i)a, (__m##bits##i)b);                            \
        }                                                                                          \
        template <class V> static V subs(V a, V b)                                                 \
        {                                                                                          \
            return (V)mm##_subs_epu8((__m##bits##i)a, (__m##bits##i)b);                            \
        }                                                                                          \
        template <class V> static V sin(V x) { return (V)mvec##_sin((__m##bits##d)x); }            \
        template <class V> static V log2(V x) { return (V)mvec##_log2((__m##bits##d)x); }          \
        template <class V> static V exp2(V x) { return (V)mvec##_exp2((__m##bits##d)x); }          \
        template <class M> static bool all(M m) { return all_lanes; }                              \
    };                                                                                             \
    }

VXL_OP_PRIMITIVES(base, 128, _mm, _ZGVbN2v, _mm_movemask_pd((__m128d)m) == 0x3)
#define VXL_OP_SIMD 1
#else
#define VXL_OP_SIMD 0
#endif
#define VXL_OP_UNIT base
#include "matrix/op_kernels_unit.hpp"

#if defined(__x86_64__)
VXL_UNIT_BEGIN(avx2)
VXL_OP_PRIMITIVES(avx2, 256, _mm256, _ZGVdN4v, _mm256_movemask_pd((__m256d)m) == 0xF)
#define VXL_OP_UNIT avx2
#define VXL_OP_SIMD 1
#include "matrix/op_kernels_unit.hpp"
VXL_UNIT_END

VXL_UNIT_BEGIN(avx512)
VXL_OP_PRIMITIVES(avx512, 512, _mm512, _ZGVeN8v, _mm512_movepi64_mask((__m512i)m) == 0xFF)
#define VXL_OP_UNIT avx512
#define VXL_OP_SIMD 1
#include "matrix/op_kernels_unit.hpp"
VXL_UNIT_END
#undef VXL_OP_PRIMITIVES
#endif

// The gradient noise's per-point entries of every vector unit: the processor
// baseline (on x86-64 SSE2), AVX2 and AVX-512. Built without contraction
// into fused multiply-add, so that every unit gives the baseline's bits.
#include "core/vector_unit.hpp"
#include "functors/noise/gradient.hpp"

#define VXL_GRADIENT_POINTS_UNIT base
#include "functors/noise/gradient_points_unit.hpp"

#if defined(__x86_64__)
VXL_UNIT_BEGIN(avx2)
#define VXL_GRADIENT_POINTS_UNIT avx2
#include "functors/noise/gradient_points_unit.hpp"
VXL_UNIT_END

// The AVX-512 copy takes AVX2's options: a point's few lanes gain nothing
// from the wider unit, and its code measured slower.
VXL_UNIT_BEGIN(avx2)
#define VXL_GRADIENT_POINTS_UNIT avx512
#include "functors/noise/gradient_points_unit.hpp"
VXL_UNIT_END
#endif

// The plane copies of every vector unit: the processor baseline (on x86-64
// SSE2), AVX2 and AVX-512. Built without contraction into fused
// multiply-add, so that every unit gives the baseline's bits.
#include "core/vector_unit.hpp"
#include "numerics/expr/expr_planes.hpp"

#define VXL_PLANES_UNIT base
#include "numerics/expr/expr_planes_unit.hpp"

#if defined(__x86_64__)
VXL_UNIT_BEGIN(avx2)
#define VXL_PLANES_UNIT avx2
#include "numerics/expr/expr_planes_unit.hpp"
VXL_UNIT_END

VXL_UNIT_BEGIN(avx512)
#define VXL_PLANES_UNIT avx512
#include "numerics/expr/expr_planes_unit.hpp"
VXL_UNIT_END
#endif

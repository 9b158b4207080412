// The linear-algebra kernels of every vector unit: the processor baseline,
// AVX2 and AVX-512. Each product is rounded before it is added, but gcc turns
// a complex multiply into fused multiply-add-subtract on any unit with FMA,
// even with contraction off: the AVX2 copy leaves FMA out, and AVX-512, whose
// instructions include it, serves only the real kernels and the real tile
// (see choose()).
#include "core/vector_unit.hpp"
#include "numerics/linalg/la_kernels.hpp"

#define VXL_LA_UNIT base
#include "numerics/linalg/la_kernels_unit.hpp"

#if defined(__x86_64__)
#define VXL_LA_UNIT avx2
VXL_UNIT_BEGIN(avx2, "no-fma")
#include "numerics/linalg/la_kernels_unit.hpp"
VXL_UNIT_END

#define VXL_LA_UNIT avx512
VXL_UNIT_BEGIN(avx512)
#include "numerics/linalg/la_kernels_unit.hpp"
VXL_UNIT_END
#endif

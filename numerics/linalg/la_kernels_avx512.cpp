// The linear-algebra kernels for processors with AVX-512, chosen at run time.
// Only the real kernels and the real tile are taken from this unit (see
// unit()): in the complex ones gcc turns the complex multiply into fused
// multiply-add-subtract even with contraction off.
#include "numerics/linalg/la_kernels.hpp"

#if defined(__x86_64__)
#define VXL_LA_UNIT avx512
#define VXL_LA_TARGET "avx512f"
#include "numerics/linalg/la_kernels_unit.hpp"
#endif

// The linear-algebra kernels for processors with AVX2, chosen at run time.
// The unit is AVX2 without FMA: each product is rounded before it is added.
#include "numerics/linalg/la_kernels.hpp"

#if defined(__x86_64__)
#define VXL_LA_UNIT avx2
#define VXL_LA_TARGET "avx2"
#include "numerics/linalg/la_kernels_unit.hpp"
#endif

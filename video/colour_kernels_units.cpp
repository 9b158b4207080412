// The colour-space kernels of every vector unit: the processor baseline (on
// x86-64 SSE2), AVX2 and AVX-512 (F, BW, DQ, VL).
#include "core/vector_unit.hpp"
#include "video/colour_kernels.hpp"

#define VXL_COLOUR_UNIT base
#include "video/colour_kernels_unit.hpp"

#if defined(__x86_64__)
#define VXL_COLOUR_UNIT avx2
VXL_UNIT_BEGIN(avx2)
#include "video/colour_kernels_unit.hpp"
VXL_UNIT_END

#define VXL_COLOUR_UNIT avx512
VXL_UNIT_BEGIN(avx512)
#include "video/colour_kernels_unit.hpp"
VXL_UNIT_END
#endif

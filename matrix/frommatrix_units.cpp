// The converters of every vector unit: the processor baseline, AVX2 with FMA,
// and AVX-512 (F, BW, DQ, VL); the copy takes the widest one present.
#include "matrix/frommatrix.hpp"
#include "core/vector_unit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#define VXL_FM_UNIT base
#define VXL_FM_SHUFFLE 0
#define VXL_FM_FMA 0
#include "matrix/frommatrix_unit.hpp"

#if defined(__x86_64__)
#define VXL_FM_UNIT avx2
#define VXL_FM_SHUFFLE 1
#define VXL_FM_FMA 1
VXL_UNIT_BEGIN(avx2)
#include "matrix/frommatrix_unit.hpp"
VXL_UNIT_END

#define VXL_FM_UNIT avx512
#define VXL_FM_SHUFFLE 1
#define VXL_FM_FMA 1
VXL_UNIT_BEGIN(avx512)
#include "matrix/frommatrix_unit.hpp"
VXL_UNIT_END
#endif

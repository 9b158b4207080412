// The linear-algebra kernels for every x86-64 processor.
#include "numerics/linalg/la_kernels.hpp"

#define VXL_LA_UNIT base
#include "numerics/linalg/la_kernels_unit.hpp"
#undef VXL_LA_UNIT

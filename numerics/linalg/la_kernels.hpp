// The kernel set of the linear algebra: the sixteen level-1 kernels and the
// product's register tiles, compiled once per vector unit
// (numerics/linalg/la_kernels_units.cpp) and chosen at run time by unit().
#pragma once

#include "core/vector_unit.hpp"
#include "vexil/linalg.h"

#include <cstdint>

namespace vxl::la {

// Product tiles: a real tile is 4 rows by 8 columns, a complex tile 2 rows
// by 8 columns. a holds the rows' elements k-major (real a[4k + r]; complex
// a[4k + 2r] and a[4k + 2r + 1], the parts of row r's element k), b the
// columns' (real b[8k + c]; complex b[16k + c] and b[16k + 8 + c]). out gets
// the tile row by row (complex: 8 real parts, then 8 imaginary parts).
constexpr int64_t real_rows = 4, real_cols = 8;
constexpr int64_t complex_rows = 2, complex_cols = 8;
using tile_fn = void (*)(int64_t n, const double *a, const double *b, double *out);

struct kernel_set {
    // ax, axpy, dotprod, swap, each as float32, float64, float32 complex and
    // float64 complex.
    vxl_op_kernel vector[16];
    tile_fn real_tile;
    tile_fn complex_tile;
};

VXL_UNIT_COPIES(kernel_set, kernels)

// The set of the widest unit this processor has.
const kernel_set &unit();

} // namespace vxl::la

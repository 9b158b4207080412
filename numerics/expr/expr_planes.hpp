// What the plane copies' dispatch shares with their loops, which
// numerics/expr/expr_planes_units.cpp compiles once per vector unit.
#pragma once

#include "core/vector_unit.hpp"
#include "numerics/expr/expr.hpp"
#include "vexil/matrix.h"
#include "vexil/parallel.h"

#include <cstdint>

namespace vxl::expr {

// The plane a banded copy writes and the one it reads.
struct plane_pair {
    int64_t dst, src;
};

using rows_copy = void (*)(plane_pair *, int64_t, int64_t *, int64_t, vxl_matrix_info *, void *, vxl_matrix_info *,
                           void *, vxl_parallel_band *);

// The copies of one pair of types: whole rows for the banded copy, a run
// into one plane of interleaved cells, one plane of them into a run.
struct copy_fns {
    rows_copy rows = nullptr;
    run_writer write = nullptr;
    run_reader read = nullptr;
};

// One vector unit's copies of each pair the banded copies take.
struct plane_copy_set {
    copy_fns float_from_char, char_from_float, float_from_float;
};

VXL_UNIT_COPIES(plane_copy_set, plane_copies)

} // namespace vxl::expr

// The functor evaluator's cell functions: one per mode, precision and
// element type, compiled for every vector unit (evaluate_cells_unit.hpp);
// the evaluator calls those of the widest unit present.
#pragma once

#include "core/vector_unit.hpp"
#include "functors/evaluate.hpp"
#include "functors/rows.hpp"
#include "functors/transfer.hpp"
#include "functors/walk.hpp"
#include "vexil/matrix_info.h"
#include "vexil/parallel.h"

#include <array>
#include <cstdint>

namespace vxl::functor {

// Where coordinate k of the input cells lives: plane k of one interleaved
// matrix, or the only plane of a matrix of its own. Addresses are of the
// whole matrices, whichever band reads them.
struct value_inputs {
    int count = 0;
    const char *data[max_dims];         // coordinate k of the first cell
    int64_t cellstride[max_dims];       // bytes from cell to cell along dimension 0
    const int64_t *dimstride[max_dims]; // the matrix's strides in bytes
};

struct calc {
    const evaluate *x;
    held_functor f;
    void *cells; // the cell function of the precision and element type
    const value_inputs *in = nullptr; // in value mode
    const transfer_object *cubic = nullptr; // the functor when it is the cubic transfer, weighed inline
};

// Both modes run over the output's bands; value mode finds its inputs in the calculation.
using cell_fn = void (*)(const calc *, int64_t, const int64_t *, int64_t, const vxl_matrix_info *, void *,
                         const vxl_parallel_band *);

using cell_fn_row = std::array<cell_fn, 4>;

// One vector unit's cell functions.
struct evaluate_cell_set {
    // Rows by precision (fixed, float32, float64), columns by element type
    // (char, long, float32, float64).
    cell_fn_row coordinate[3];
    cell_fn_row value[3];
    // value_runs::eval: n float32 cells, plane 0's offsets and weight.
    void (*float_runs)(const value_runs &r, const float *const *coords, int64_t n, float *out);
};

VXL_UNIT_COPIES(evaluate_cell_set, evaluate_cells)

} // namespace vxl::functor

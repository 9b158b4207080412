// The row walk of the functor operators' cell functions: every row of one
// band, with its position in dimensions 1 and up. Dimension 1 is counted
// from the start of the whole matrix (the band's row offset added), so that
// a coordinate formed from the index is the same whichever band computes it.
#pragma once

#include "functors/precision.hpp"
#include "vexil/parallel.h"

#include <cstdint>

namespace vxl::functor {

constexpr int max_dims = VXL_MATRIX_MAX_DIMCOUNT;

// row(index, rows) for each row: index[d] for d >= 1, rows[k] the first
// byte of the row in matrix k. A one-dimensional matrix is one row.
template <int K, class Row>
void for_each_row(int64_t dimcount, const int64_t *dim, const vxl_matrix_info *const *info, char *const *data,
                  int64_t rowoffset, Row row)
{
    if (dimcount < 1 || dimcount > max_dims || dim[0] < 1)
        return;
    const int64_t rows = dimcount >= 2 ? dim[1] : 1;
    if (rows < 1)
        return;
    for (int64_t d = 2; d < dimcount; ++d)
        if (dim[d] < 1)
            return;
    int64_t index[max_dims] = {};
    for (;;) {
        char *base[K];
        for (int k = 0; k < K; ++k) {
            base[k] = data[k];
            for (int64_t d = 2; d < dimcount; ++d)
                base[k] += index[d] * info[k]->dimstride[d];
        }
        for (int64_t j = 0; j < rows; ++j) {
            index[1] = rowoffset + j;
            char *at[K];
            for (int k = 0; k < K; ++k)
                at[k] = base[k] + (dimcount >= 2 ? j * info[k]->dimstride[1] : 0);
            row(static_cast<const int64_t *>(index), static_cast<char *const *>(at));
        }
        int64_t d = 2;
        while (d < dimcount && ++index[d] == dim[d])
            index[d++] = 0;
        if (d >= dimcount)
            return;
    }
}

// cell(at, coord) for every cell of one band of a grid in precision P:
// coord[d] = start[d] + index * step[d] for d >= 1, formed per row, and
// coord[0] accumulated along the row from start[0]; at is the cell's first
// byte, cells cellbytes apart.
template <class P, class Cell>
void for_each_grid_cell(int64_t dimcount, const int64_t *dim, const vxl_matrix_info *out, void *outdata,
                        const vxl_parallel_band *band, const P *start, const P *step, int64_t cellbytes, Cell cell)
{
    const int C = int(dimcount);
    char *const data[1] = {static_cast<char *>(outdata)};
    const vxl_matrix_info *const info[1] = {out};
    for_each_row<1>(dimcount, dim, info, data, band ? band->rowoffset : 0, [&](const int64_t *index, char *const *row) {
        P coord[max_dims];
        coord[0] = start[0];
        for (int d = 1; d < C; ++d)
            coord[d] = at_index<P>(start[d], index[d], step[d]);
        char *at = row[0];
        for (int64_t i = 0; i < dim[0]; ++i, at += cellbytes) {
            cell(at, static_cast<const P *>(coord));
            coord[0] = padd(coord[0], step[0]);
        }
    });
}

} // namespace vxl::functor

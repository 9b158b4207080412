// The functor evaluator's cell functions, compiled for one vector unit:
// the coordinate and value passes over a row of 128-cell runs, the
// conversions into the output's type and the stores. Each run's values come
// from the functor's row entry, of whatever unit the functor's class chose,
// but for the cubic transfer in value mode, weighed here as the cells are read.
// functors/evaluate_cells_units.cpp includes it once per unit, inside the
// unit's target options, after naming the unit's namespace in
// VXL_EVALUATE_UNIT; it undefines it at its end. No include guard: every
// unit gets its own copy.
#include "functors/evaluate_cells.hpp"
#include "functors/precision.hpp"
#include "functors/transfer.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace vxl::functor::VXL_EVALUATE_UNIT {

namespace fx = vxl::fixed;

// ---- precisions ----

template <class P> P rotation_term(P m, P x)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return fx::mul8(m, x);
    else
        return m * x;
}

// An input value at face value, in the precision.
template <class P, class E> P from_input(E v)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return fx::from_float(double(v));
    else
        return P(v);
}

// ---- output conversion: clamped in floating point before truncating ----

template <class F> uint8_t to_char(F t)
{
    if (!(t > F(0)))
        return 0; // negative or NaN
    return t >= F(255) ? 255 : uint8_t(t);
}

template <class E> E to_output(float v, float w)
{
    if constexpr (std::is_same_v<E, uint8_t>)
        return to_char(v * w * 255.0f);
    else if constexpr (std::is_same_v<E, int32_t>)
        return fx::saturate<int32_t>(v * w * 2147483648.0f);
    else
        return E(v * w);
}

template <class E> E to_output(double v, double w)
{
    if constexpr (std::is_same_v<E, uint8_t>)
        return to_char(v * w * 255.0);
    else if constexpr (std::is_same_v<E, int32_t>)
        return fx::saturate<int32_t>(v * w * 2147483647.0);
    else
        return E(v * w);
}

// Fixed point in 64 bits, saturated where the result is narrowed.
template <class E> E to_output(int32_t v, int32_t w)
{
    const int64_t vs = v >> 8, ws = w >> 8;
    if constexpr (std::is_same_v<E, uint8_t>)
        return fixed_char(v, w);
    else if constexpr (std::is_same_v<E, int32_t>)
        return fx::clamp32(int64_t(fx::clamp32((ws * 0x7FFFFF) >> 8)) * vs);
    else
        return E(fx::clamp32(vs * ws)) * E(fx::to_float64);
}

// ---- cell functions ----

// Per-band copies of the operator's values in the precision, on the band's stack.
template <class P> struct band_values {
    P table[max_dims][max_dims];
    P weight[max_dims];

    band_values(const evaluate *x, int coords, int planes)
    {
        for (int d = 0; d < coords; ++d)
            for (int p = 0; p < planes; ++p)
                table[d][p] = to_prec<P>(x->table[d][p]);
        for (int p = 0; p < planes; ++p)
            weight[p] = to_prec<P>(x->weight[p]);
    }
};

// The columns of one run of points, a plane's offsets added.
template <class P> struct point_columns {
    P values[max_dims][run_tile];
    const P *at[max_dims];
    int64_t stride[max_dims];

    run<P> as_run(int n, int64_t count) const { return {int32_t(n), count, at, stride}; }
};

// Plane p's values of m cells from cell `first` of an output row of
// interleaved planes.
template <class P, class E> void store_plane(E *row, int planes, int p, int64_t first, int64_t m, const P *values, P w)
{
    E *cell = row + first * planes + p;
    if (planes == 1) // contiguous: a loop the compiler can vectorise
        for (int64_t i = 0; i < m; ++i)
            cell[i] = to_output<E>(values[i], w);
    else
        for (int64_t i = 0; i < m; ++i, cell += planes)
            *cell = to_output<E>(values[i], w);
}

// Four planes (colour with alpha) are worked plane by plane into `values`
// and then stored a whole cell at a time, not in four strided passes.
constexpr int whole_cell_planes = 4;

template <class P, class E> void store_cells(E *cell, int64_t m, const P (*values)[run_tile], const P *w)
{
    if constexpr (is_fixed<P> && std::is_same_v<E, uint8_t>) {
        // Fixed point into char: each plane converted in 32-bit lanes, then interleaved.
        uint8_t chars[whole_cell_planes][run_tile];
        for (int p = 0; p < whole_cell_planes; ++p) {
            const fixed_char_scale to_char(w[p]);
            for (int64_t i = 0; i < m; ++i)
                chars[p][i] = to_char(values[p][i]);
        }
        for (int64_t i = 0; i < m; ++i, cell += whole_cell_planes)
            for (int p = 0; p < whole_cell_planes; ++p)
                cell[p] = chars[p][i];
    } else {
        for (int64_t i = 0; i < m; ++i, cell += whole_cell_planes)
            for (int p = 0; p < whole_cell_planes; ++p)
                cell[p] = to_output<E>(values[p][i], w[p]);
    }
}

// The m cells from cell `first` of an output row, plane(p, values) filling
// plane p's values of the run: four planes kept and stored a cell at a time,
// other counts stored plane by plane as they come.
template <class P, class E, class Plane>
void store_run(E *cells, int planes, int64_t first, int64_t m, const P *w, Plane plane)
{
    if (planes == whole_cell_planes) {
        P values[whole_cell_planes][run_tile];
        for (int p = 0; p < whole_cell_planes; ++p)
            plane(p, values[p]);
        store_cells<P>(cells + first * planes, m, values, w);
    } else {
        P values[run_tile];
        for (int p = 0; p < planes; ++p) {
            plane(p, values);
            store_plane<P>(cells, planes, p, first, m, values, w[p]);
        }
    }
}

template <class P, class E>
void coordinate_cells(const calc *c, int64_t dimcount, const int64_t *dim, int64_t planecount,
                      const vxl_matrix_info *out, void *outdata, const vxl_parallel_band *band)
{
    const evaluate *x = c->x;
    if (!c->f.has<P>())
        return;
    const int C = int(dimcount), planes = int(planecount);
    const band_values<P> v(x, C, planes);
    P start[max_dims], step[max_dims];
    for (int d = 0; d < C; ++d) {
        start[d] = to_prec<P>(x->eff_origin[d] + x->offset[d]);
        step[d] = to_prec<P>(x->step[d]);
    }
    const P *M = x->rotating && x->rotation_m.rows == C ? x->rotation_m.in<P>() : nullptr;
    char *const data[1] = {static_cast<char *>(outdata)};
    const vxl_matrix_info *const info[1] = {out};
    for_each_row<1>(dimcount, dim, info, data, band ? band->rowoffset : 0, [&](const int64_t *index, char *const *row) {
        P coord[max_dims];
        for (int d = 1; d < C; ++d)
            coord[d] = at_index<P>(start[d], index[d], step[d]);
        E *cells = reinterpret_cast<E *>(row[0]);
        P x0 = start[0]; // accumulated along the row, as a cell-by-cell walk forms it
        for (int64_t first = 0; first < dim[0]; first += run_tile) {
            const int64_t m = std::min(run_tile, dim[0] - first);
            P along[run_tile];
            for (int64_t i = 0; i < m; ++i, x0 = padd(x0, step[0]))
                along[i] = x0;
            store_run<P>(cells, planes, first, m, v.weight, [&](int p, P *into) {
                point_columns<P> cols;
                P fixed_at[max_dims]; // the plane's coordinates in dimensions 1 and up
                for (int d = 1; d < C; ++d)
                    fixed_at[d] = padd(coord[d], v.table[d][p]);
                for (int64_t i = 0; i < m; ++i)
                    cols.values[0][i] = padd(along[i], v.table[0][p]);
                if (M) {
                    // Every rotated coordinate varies along the row.
                    P rotated[max_dims][run_tile];
                    for (int r = 0; r < C; ++r) {
                        for (int64_t i = 0; i < m; ++i) {
                            P acc = 0;
                            for (int k = 0; k < C; ++k)
                                acc = padd(acc, rotation_term(M[r * C + k], k == 0 ? cols.values[0][i] : fixed_at[k]));
                            rotated[r][i] = acc;
                        }
                    }
                    for (int r = 0; r < C; ++r) {
                        std::copy(rotated[r], rotated[r] + m, cols.values[r]);
                        cols.at[r] = cols.values[r];
                        cols.stride[r] = 1;
                    }
                } else {
                    cols.at[0] = cols.values[0];
                    cols.stride[0] = 1;
                    for (int d = 1; d < C; ++d) {
                        cols.at[d] = &fixed_at[d];
                        cols.stride[d] = 0;
                    }
                }
                c->f.eval<P>(cols.as_run(C, m), into);
            });
        }
    });
}

// Plane p of m cells in value mode: coordinate k of cell i at at[k] +
// i * cellstride[k], the results into `values`.
template <class P, class E>
void value_run(const held_functor &f, const band_values<P> &v, int C, const char *const *at, const int64_t *cellstride,
               int64_t m, int p, P *values)
{
    point_columns<P> cols;
    if (C == 2 && at[1] == at[0] + sizeof(E) && cellstride[0] == 2 * int64_t(sizeof(E)) &&
        cellstride[1] == cellstride[0]) {
        // Interleaved pairs apart in one pass over their cells.
        const E *pair = reinterpret_cast<const E *>(at[0]);
        for (int64_t i = 0; i < m; ++i) {
            cols.values[0][i] = padd(from_input<P>(pair[2 * i]), v.table[0][p]);
            cols.values[1][i] = padd(from_input<P>(pair[2 * i + 1]), v.table[1][p]);
        }
    } else {
        for (int k = 0; k < C; ++k)
            for (int64_t i = 0; i < m; ++i) {
                const E c = *reinterpret_cast<const E *>(at[k] + i * cellstride[k]);
                cols.values[k][i] = padd(from_input<P>(c), v.table[k][p]);
            }
    }
    for (int k = 0; k < C; ++k) {
        cols.at[k] = cols.values[k];
        cols.stride[k] = 1;
    }
    f.eval<P>(cols.as_run(C, m), values);
}

// The cubic transfer's values of m cells in floating point, weighed inline
// as the coordinates are read, in one pass over the cells: put(i, value) for
// each. The offsets are still added (x + 0.0 turns -0 into +0 and quiets a
// signalling NaN) and the product taken in coordinate order, as the
// per-cell entry forms it.
template <class P, class E, class Put>
void cubic_run(const transfer_object *cubic, const band_values<P> &v, int C, const char *const *at,
               const int64_t *cellstride, int64_t m, int p, Put put)
{
    auto weight = [&](int k, E c) { return cubic_value<P>(cubic, padd(from_input<P>(c), v.table[k][p])); };
    if (C == 2 && at[1] == at[0] + sizeof(E) && cellstride[0] == 2 * int64_t(sizeof(E)) &&
        cellstride[1] == cellstride[0]) {
        const E *pair = reinterpret_cast<const E *>(at[0]);
        for (int64_t i = 0; i < m; ++i)
            put(i, weight(0, pair[2 * i]) * weight(1, pair[2 * i + 1]));
        return;
    }
    for (int64_t i = 0; i < m; ++i) {
        P r = weight(0, *reinterpret_cast<const E *>(at[0] + i * cellstride[0]));
        for (int k = 1; k < C; ++k)
            r = r * weight(k, *reinterpret_cast<const E *>(at[k] + i * cellstride[k]));
        put(i, r);
    }
}

// Asks for the next `next` cells' coordinates while this run's m are
// worked, so that the reads of a run do not wait on memory one after
// another.
void prefetch_next(int C, const char *const *at, const int64_t *cellstride, int64_t m, int64_t next)
{
    for (int k = 0; k < C; ++k) {
        const char *from = at[k] + m * cellstride[k], *to = from + next * cellstride[k];
        for (const char *a = from; a < to; a += 64)
            __builtin_prefetch(a);
    }
}

template <class P, class E>
void value_cells(const calc *c, int64_t dimcount, const int64_t *dim, int64_t planecount, const vxl_matrix_info *out,
                 void *outdata, const vxl_parallel_band *band)
{
    const evaluate *x = c->x;
    if (!c->f.has<P>())
        return;
    const value_inputs &in = *c->in;
    const int C = in.count, planes = int(planecount);
    const band_values<P> v(x, C, planes);
    const int64_t width = dim[0];
    const transfer_object *cubic = is_fixed<P> || C < 1 ? nullptr : c->cubic;
    char *const data[1] = {static_cast<char *>(outdata)};
    const vxl_matrix_info *const info[1] = {out};
    for_each_row<1>(dimcount, dim, info, data, band ? band->rowoffset : 0, [&](const int64_t *index, char *const *row) {
        const char *src[max_dims]; // each coordinate's first cell in the row
        for (int k = 0; k < C; ++k) {
            src[k] = in.data[k];
            for (int64_t d = 1; d < dimcount; ++d)
                src[k] += index[d] * in.dimstride[k][d];
        }
        E *cells = reinterpret_cast<E *>(row[0]);
        for (int64_t first = 0; first < width; first += run_tile) {
            const int64_t m = std::min(run_tile, width - first);
            const char *at[max_dims];
            for (int k = 0; k < C; ++k)
                at[k] = src[k] + first * in.cellstride[k];
            prefetch_next(C, at, in.cellstride, m, std::min(run_tile, width - first - m));
            if (cubic && planes == 1) {
                // Converted and stored in the same pass as the reads.
                E *cell = cells + first;
                cubic_run<P, E>(cubic, v, C, at, in.cellstride, m, 0,
                                [&](int64_t i, P r) { cell[i] = to_output<E>(r, v.weight[0]); });
                continue;
            }
            store_run<P>(cells, planes, first, m, v.weight, [&](int p, P *into) {
                if (cubic)
                    cubic_run<P, E>(cubic, v, C, at, in.cellstride, m, p, [into](int64_t i, P r) { into[i] = r; });
                else
                    value_run<P, E>(c->f, v, C, at, in.cellstride, m, p, into);
            });
        }
    });
}

template <class P> constexpr cell_fn_row coordinate_row = {coordinate_cells<P, uint8_t>, coordinate_cells<P, int32_t>,
                                                          coordinate_cells<P, float>, coordinate_cells<P, double>};
template <class P> constexpr cell_fn_row value_row = {value_cells<P, uint8_t>, value_cells<P, int32_t>,
                                                     value_cells<P, float>, value_cells<P, double>};

void float_runs(const value_runs &r, const float *const *coords, int64_t n, float *out)
{
    const band_values<float> v(r.x, r.count, 1);
    int64_t cellstride[max_dims];
    std::fill_n(cellstride, r.count, int64_t(sizeof(float)));
    for (int64_t first = 0; first < n; first += run_tile) {
        const char *at[max_dims];
        for (int k = 0; k < r.count; ++k)
            at[k] = reinterpret_cast<const char *>(coords[k] + first);
        const int64_t m = std::min(run_tile, n - first);
        float values[run_tile];
        value_run<float, float>(r.f, v, r.count, at, cellstride, m, 0, values);
        store_plane<float>(out + first, 1, 0, 0, m, values, v.weight[0]);
    }
}

extern const evaluate_cell_set evaluate_cells;
const evaluate_cell_set evaluate_cells = {
    .coordinate = {coordinate_row<int32_t>, coordinate_row<float>, coordinate_row<double>},
    .value = {value_row<int32_t>, value_row<float>, value_row<double>},
    .float_runs = float_runs,
};

} // namespace vxl::functor::VXL_EVALUATE_UNIT

#undef VXL_EVALUATE_UNIT

// The gradient noise's row loops of 1 to 3 coordinates over an opened
// frame, compiled for one vector unit; the row entry in gradient.cpp opens
// the frame and calls the widest unit's loop.
// functors/noise/gradient_rows_units.cpp includes it once per unit, inside
// the unit's target options, after naming the unit's namespace in
// VXL_GRADIENT_UNIT; it undefines it at its end. No include guard: every
// unit gets its own copy.
#include "functors/noise/gradient.hpp"

namespace vxl::noise::VXL_GRADIENT_UNIT {

// A run of N coordinates: each column's cells, fractions and weights
// formed down the column, a constant column's once, then the corners of
// each point.
template <class P, int N> void raw_rows(const gradient_frame<P> &fr, const params &p, const functor::run<P> &r, P *out)
{
    constexpr int64_t tile = functor::run_tile;
    for (int64_t first = 0; first < r.count; first += tile) {
        const int64_t m = std::min(tile, r.count - first);
        uint32_t cells[N][tile];
        P f[N][tile], w[N][tile];
        int64_t step[N]; // 0 for a constant column
        for (int k = 0; k < N; ++k) {
            step[k] = r.constant(k) ? 0 : 1;
            const int64_t count = r.constant(k) ? 1 : m;
            for (int64_t i = 0; i < count; ++i) {
                const cell<P> c = cell_of(r.coord(k, first + i));
                cells[k][i] = c.index;
                f[k][i] = c.fraction;
            }
            if (count == 1)
                w[k][0] = fr.w.one(f[k][0]);
            else
                fr.w.row(f[k], count, w[k]);
        }
        cell_state<P, N> s;
        s.dir = components<P>(fr.d);
        s.perm = fr.perm;
        s.mask = fr.mask;
        for (int64_t i = 0; i < m; ++i) {
            for (int k = 0; k < N; ++k) {
                s.cells[k] = cells[k][i * step[k]];
                s.f[k] = f[k][i * step[k]];
                s.w[k] = w[k][i * step[k]];
            }
            out[first + i] = map_signed(p, s.template tree<N, N - 1>(0));
        }
    }
}

extern const gradient_row_loops gradient_loops;
const gradient_row_loops gradient_loops = {{raw_rows<int32_t, 1>, raw_rows<int32_t, 2>, raw_rows<int32_t, 3>},
                                           {raw_rows<float, 1>, raw_rows<float, 2>, raw_rows<float, 3>},
                                           {raw_rows<double, 1>, raw_rows<double, 2>, raw_rows<double, 3>}};

} // namespace vxl::noise::VXL_GRADIENT_UNIT

#undef VXL_GRADIENT_UNIT

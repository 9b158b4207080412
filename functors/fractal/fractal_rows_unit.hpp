// The fractals' row entries, compiled for one vector unit.
// functors/fractal/fractal_rows_units.cpp includes it once per unit, inside
// the unit's target options, after naming the unit's namespace in
// VXL_FRACTAL_UNIT; it undefines it at its end. No include guard: every
// unit gets its own copy.
#include "functors/fractal/octaves.hpp"

namespace vxl::fractal::VXL_FRACTAL_UNIT {

template <kind K, class P> void rows_of(void *ob, const functor::run<P> &r, P *out)
{
    auto *x = static_cast<fractal *>(ob);
    octaves<P> base;
    int oct;
    P rem;
    if (!open(x, r.n, true, base, oct, rem)) {
        std::fill(out, out + r.count, P(0));
        return;
    }
    if (base.n == 0 || r.count < 1)
        return functor::each_point(ob, r, out, fractal_eval<K, P>);
    // The recorded points of a tile of the run, and the basis's values there.
    constexpr size_t capacity = 4096;
    P points[capacity], values[capacity];
    recording_octaves<P> probe{base, points};
    place<K>(x, probe, [&r](int d) { return r.coord(d, 0); });
    loop<K>(probe, oct, rem);
    const int calls = probe.calls, n = base.n;
    const int64_t tile = std::min<int64_t>(functor::run_tile, int64_t(capacity) / std::max(calls * n, 1));
    const P result = value<P>(x->result);
    for (int64_t first = 0; first < r.count; first += tile) {
        const int64_t m = std::min(tile, r.count - first);
        for (int64_t i = 0; i < m; ++i) {
            recording_octaves<P> rec{base, points + i * calls * n};
            place<K>(x, rec, [&r, first, i](int d) { return r.coord(d, first + i); });
            loop<K>(rec, oct, rem);
        }
        const P *at[max_coords];
        int64_t stride[max_coords];
        for (int k = 0; k < calls; ++k) {
            for (int d = 0; d < n; ++d) {
                at[d] = points + k * n + d;
                stride[d] = int64_t(calls) * n;
            }
            x->held_basis.eval<P>(functor::run<P>{n, m, at, stride}, values + k * m);
        }
        for (int64_t i = 0; i < m; ++i) {
            replaying_octaves<P> rep{base, values + i, m};
            out[first + i] = loop<K>(rep, oct, rem) * result;
        }
    }
}

template <kind K>
constexpr functor::row_entries entries_of = {functor::rows_via<int32_t, float, rows_of<K, float>>, rows_of<K, float>,
                                             rows_of<K, double>};

extern const functor::row_entries fractal_rows[kind_count];
const functor::row_entries fractal_rows[kind_count] = {entries_of<kind::mono>,   entries_of<kind::multi>,
                                                       entries_of<kind::hetero>, entries_of<kind::hybrid>,
                                                       entries_of<kind::ridged>, entries_of<kind::turbulence>};

} // namespace vxl::fractal::VXL_FRACTAL_UNIT

#undef VXL_FRACTAL_UNIT

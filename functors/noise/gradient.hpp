// The gradient noise's object: a random direction per lattice point, dotted
// with the offset from each corner of the cell and blended by the weights a
// filter functor gives the fractions. The arithmetic of one point is here
// too, inline, for the gradient's entries and a fractal's octaves alike.
#pragma once

#include "core/vector_unit.hpp"
#include "functors/noise/noise.hpp"
#include "functors/rows.hpp"
#include "functors/transfer.hpp"
#include "vexil/functor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vxl::noise {

// The gradient reads the first 16 coordinates: a point costs 2^n corners.
constexpr int gradient_max_coords = 16;

// Directions of n components for every table entry, entry after entry, in
// the three precisions.
struct directions {
    int32_t n = 0;
    vxl_functor_combined_dynarray v{};
};

struct gradient {
    qor_object ob;
    qor_symbol *filter_name;
    common c;
    // One table per coordinate count, so that evaluations of several counts
    // at once never free a table another is reading.
    functor::lazy<directions> dirs[gradient_max_coords + 1];
    vxl_functor_wrapper filter;
    // Read from the filter when it is set: the cubic transfer, weighed
    // inline, or else the filter's class with its row entries.
    const functor::transfer_object *cubic;
    functor::held_functor held_filter;
    // The entries of every count, filter and precision, which build the
    // tables: a unit's entries, compiled apart, leave the rest to them.
    const functor::eval_entries *general;
};

// The filter's weight of each fraction.
template <class P> struct filter_weights {
    const functor::transfer_object *cubic;
    const functor::held_functor *filter;

    P one(P fraction) const
    {
        if (cubic)
            return functor::cubic_value<P>(cubic, fraction);
        P x = fraction; // only this copy escapes to the filter
        return functor::cell_entry<P>(filter->fi)(filter->ob, 1, &x);
    }

    void row(const P *fractions, int64_t count, P *w) const
    {
        if (cubic) {
            for (int64_t i = 0; i < count; ++i)
                w[i] = functor::cubic_value<P>(cubic, fractions[i]);
            return;
        }
        const P *at[1] = {fractions};
        const int64_t stride[1] = {1};
        filter->eval<P>(functor::run<P>{1, count, at, stride}, w);
    }
};

// Two lanes of P: the two coordinates of a point worked side by side.
template <class P> struct two_lanes;
template <> struct two_lanes<float> {
    typedef float type __attribute__((vector_size(8)));
};
template <> struct two_lanes<double> {
    typedef double type __attribute__((vector_size(16)));
};
template <class P> using lanes = typename two_lanes<P>::type;

template <class P> inline lanes<P> load_lanes(const P *p)
{
    lanes<P> v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The filter's weights of two fractions, one call each.
template <class P> lanes<P> two_weights(const filter_weights<P> &w, lanes<P> f)
{
    return lanes<P>{w.one(f[0]), w.one(f[1])};
}

// The weights of a cubic filter, with no test per fraction and no call
// that could change the coefficients, which a loop over octaves may then
// keep from one to the next.
template <class P> struct cubic_weights {
    const functor::transfer_object *cubic;

    cubic_weights() = default;
    explicit cubic_weights(const filter_weights<P> &w) : cubic(w.cubic) {}
    P one(P fraction) const { return functor::cubic_value<P>(cubic, fraction); }
};

template <class P> lanes<P> two_weights(const cubic_weights<P> &w, lanes<P> f)
{
    return functor::cubic_value<P>(w.cubic, f);
}

// What every evaluation of n coordinates reads, or the value it gives
// without reading the lattice.
template <class P> struct gradient_frame {
    const directions *d = nullptr;
    const int32_t *perm = nullptr;
    uint32_t mask = 0;
    int m = 0; // the coordinates read
    filter_weights<P> w{};
    P fixed_value = 0; // when d is null
};

// ---- the lattice arithmetic of one point ----

template <class P> inline const P *components(const directions *d)
{
    if constexpr (functor::is_fixed<P>)
        return d->v.fixed;
    else if constexpr (std::is_same_v<P, float>)
        return d->v.f32;
    else
        return d->v.f64;
}

template <class P> inline P blend(P a, P b, P w)
{
    if constexpr (functor::is_fixed<P>)
        return fixed::add(a, int32_t(uint32_t(uint64_t(((int64_t(b) - a) * w) >> 16))));
    else
        return a + (b - a) * w;
}

// v plus one dimension's term of the dot product of a corner's direction
// with the offset from the corner, at the upper side or the lower.
template <class P> inline P add_term(P v, P e, P f, bool upper)
{
    if constexpr (functor::is_fixed<P>)
        return fixed::add(v, fixed::mul8(e, f - (upper ? fixed::one : 0)));
    else
        return v + e * (f - P(upper));
}

// The dot product; bit i of corner says whether it lies at the upper side
// in dimension i.
template <class P> inline P dot(const P *e, const P *f, uint32_t corner, int dims)
{
    P v = 0;
    for (int i = 0; i < dims; ++i)
        v = add_term(v, e[i], f[i], (corner >> i) & 1u);
    return v;
}

// The cell of one evaluation: its corners' directions, fractions and weights.
template <class P, int Cap> struct cell_state {
    const P *dir;
    const int32_t *perm;
    uint32_t mask;
    uint32_t cells[Cap];
    P f[Cap], w[Cap];

    // The corner's value: bit i of k says whether it lies at the upper side
    // in dimension i.
    P corner(uint32_t k, int dims) const
    {
        uint32_t acc = cells[0] + (k & 1u);
        for (int i = 1; i < dims; ++i)
            acc = hash_step(acc, cells[i] + ((k >> i) & 1u), perm, mask);
        return dot(dir + size_t(acc & mask) * size_t(dims), f, k, dims);
    }

    // corner(k, N) with N known at compile time, unrolled.
    template <int N> P corner(uint32_t k) const
    {
        uint32_t acc = cells[0] + (k & 1u);
        each<N - 1>([&](auto i) { acc = hash_step(acc, cells[i + 1] + ((k >> (i + 1)) & 1u), perm, mask); });
        const P *e = dir + size_t(acc & mask) * size_t(N);
        P v = 0;
        each<N>([&](auto i) { v = add_term(v, e[i], f[i], (k >> i) & 1u); });
        return v;
    }

    // With the count known at compile time: the lower and upper halves along
    // dimension D, blended. This visits and pairs the corners as the counting
    // loop below does, and lets the compiler unroll it whole.
    template <int N, int D> P tree(uint32_t k) const
    {
        if constexpr (D < 0)
            return corner<N>(k);
        else
            return blend(tree<N, D - 1>(k), tree<N, D - 1>(k | (1u << D)), w[D]);
    }

    // Corners in binary counting order, dimension 0 fastest: each upper
    // corner closes a pair, blended with its pending lower corner and carried
    // up as a binary counter carries; one pending value per dimension.
    P count(int dims) const
    {
        P pending[Cap];
        const uint32_t corners = 1u << dims;
        P r = 0;
        for (uint32_t k = 0; k < corners; ++k) {
            P v = corner(k, dims);
            int i = 0;
            for (; i < dims && ((k >> i) & 1u); ++i)
                v = blend(pending[i], v, w[i]);
            if (i < dims)
                pending[i] = v;
            else
                r = v;
        }
        return r;
    }
};

// Two floating coordinates, their steps in pairs of lanes: both weights at
// once, then the lower and the upper corners along x, each pair with its
// two y sides in the lanes, blended along x and the lanes blended along y.
// Each lane takes the scalar tree's steps in its order.
template <class P, class W> inline P raw2(const gradient_frame<P> &fr, const W &w, cell<P> cx, cell<P> cy)
{
    using L = lanes<P>;
    const L wt = two_weights(w, L{cx.fraction, cy.fraction});
    const P *dir = components<P>(fr.d);
    const uint32_t mask = fr.mask;
    const L fy = L{cy.fraction, cy.fraction} - L{0, 1};
    auto side = [&](uint32_t i) {
        const uint32_t a = cx.index + i;
        const uint32_t acc = a + uint32_t(fr.perm[a & mask]) + cy.index;
        const L lower = load_lanes(dir + size_t(acc & mask) * 2), upper = load_lanes(dir + size_t((acc + 1) & mask) * 2);
        const L ex = __builtin_shufflevector(lower, upper, 0, 2), ey = __builtin_shufflevector(lower, upper, 1, 3);
        return (P(0) + ex * (cx.fraction - P(i))) + ey * fy;
    };
    const L low = side(0), high = side(1);
    const L along_x = low + (high - low) * wt[0];
    return blend(along_x[0], along_x[1], wt[1]);
}

// Three floating coordinates, the two z sides of each corner in a pair of
// lanes: the four pairs blended along x, then along y, and the lanes along z.
// Each lane takes the scalar tree's steps in its order.
template <class P, class W> inline P raw3(const gradient_frame<P> &fr, const W &w, cell<P> cx, cell<P> cy, cell<P> cz)
{
    using L = lanes<P>;
    const P wx = w.one(cx.fraction), wy = w.one(cy.fraction), wz = w.one(cz.fraction);
    const P *dir = components<P>(fr.d);
    const uint32_t mask = fr.mask;
    const L fz = L{cz.fraction, cz.fraction} - L{0, 1};
    auto sides = [&](uint32_t i, uint32_t j) {
        const uint32_t a = cx.index + i;
        uint32_t acc = a + uint32_t(fr.perm[a & mask]) + (cy.index + j);
        acc = acc + uint32_t(fr.perm[acc & mask]) + cz.index;
        const P *lower = dir + size_t(acc & mask) * 3, *upper = dir + size_t((acc + 1) & mask) * 3;
        const L ex = {lower[0], upper[0]}, ey = {lower[1], upper[1]}, ez = {lower[2], upper[2]};
        return ((P(0) + ex * (cx.fraction - P(i))) + ey * (cy.fraction - P(j))) + ez * fz;
    };
    auto along_x = [&](uint32_t j) {
        const L low = sides(0, j), high = sides(1, j);
        return low + (high - low) * wx;
    };
    const L low = along_x(0), high = along_x(1);
    const L along_y = low + (high - low) * wy;
    return blend(along_y[0], along_y[1], wz);
}

// The raw value over the cells cell_i(i) of N coordinates (N not 0), each
// fraction weighed by w; three floating coordinates in lanes when Lanes3.
template <class P, int N, bool Lanes3 = true, class W, class C>
inline P raw_over(const gradient_frame<P> &fr, const W &w, C cell_i)
{
    if constexpr (N == 2 && !functor::is_fixed<P>) {
        return raw2<P>(fr, w, cell_i(0), cell_i(1));
    } else if constexpr (N == 3 && !functor::is_fixed<P> && Lanes3) {
        return raw3<P>(fr, w, cell_i(0), cell_i(1), cell_i(2));
    } else {
        cell_state<P, N> s;
        s.dir = components<P>(fr.d);
        s.perm = fr.perm;
        s.mask = fr.mask;
        each<N>([&](auto i) {
            const cell<P> c = cell_i(i);
            s.cells[i] = c.index;
            s.f[i] = c.fraction;
            s.w[i] = w.one(c.fraction);
        });
        return s.template tree<N, N - 1>(0);
    }
}

// The raw value at x, N coordinates when N is not 0, else fr.m, each
// fraction weighed by w.
template <class P, int N, class W> inline P raw(const gradient_frame<P> &fr, const W &w, const P *x)
{
    if constexpr (N != 0) {
        return raw_over<P, N>(fr, w, [x](int i) { return cell_of(x[i]); });
    } else {
        const int dims = fr.m;
        cell_state<P, gradient_max_coords> s;
        s.dir = components<P>(fr.d);
        s.perm = fr.perm;
        s.mask = fr.mask;
        for (int i = 0; i < dims; ++i) {
            const cell<P> c = cell_of(x[i]);
            s.cells[i] = c.index;
            s.f[i] = c.fraction;
            s.w[i] = w.one(c.fraction);
        }
        return s.count(dims);
    }
}

// The raw value at N floating coordinates x over built tables, each
// fraction weighed by w, with no call on its way, for a loop over octaves
// that keeps everything in registers. A coordinate past 32 bits sets far,
// and the value is then not the noise's: the caller evaluates the point
// again by the general way.
template <class P, int N, class W> inline P near_raw(const gradient_frame<P> &fr, const W &w, const P *x, bool &far)
{
    int32_t t[N];
    each<N>([&](auto i) {
        t[i] = truncation(x[i]);
        far |= t[i] == INT32_MIN;
    });
    // Three coordinates keep the scalar tree here: in the octaves' loop the
    // lanes' packing measured slower in float32.
    return raw_over<P, N, false>(fr, w, [x, &t](int i) { return cell_from_truncation(x[i], t[i]); });
}

constexpr const char *gradient_classname = "vxl.functor.noise.gradient";

// Builds the table of n components (1 .. 16) for t entries and the seed;
// null when memory runs out.
directions *directions_build(int32_t n, int32_t t, long seed);

// The table of n directions, built on first use.
inline const directions *directions_for(gradient *g, int n)
{
    return g->dirs[n].get_or_build(g->c.lock, [g, n] {
        return directions_build(n, int32_t(g->c.p.tablesize), long(g->c.p.seed));
    });
}

// The frame of an evaluation of n coordinates (none without has_coords).
// Inlined into each entry and into a fractal's octaves, so that a point
// pays no call and no copy of the frame through memory for it.
template <class P> [[gnu::always_inline]] inline gradient_frame<P> open_frame(gradient *g, int32_t n, bool has_coords)
{
    gradient_frame<P> f;
    if (!g->filter.ob || !functor::cell_entry<P>(g->filter.fi))
        return f;
    f.perm = permutations(g->c);
    if (!f.perm)
        return f;
    f.m = has_coords ? coords_read(g, g->c, gradient_classname, n, gradient_max_coords) : 0;
    if (f.m == 0) {
        f.fixed_value = map_signed(g->c.p, P(0)); // no coordinates: no corner offsets, raw 0
        return f;
    }
    f.d = directions_for(g, f.m);
    f.mask = uint32_t(g->c.p.mask);
    f.w = {g->cubic, &g->held_filter};
    return f;
}

// The value at N coordinates within 32 bits over built tables and the
// cubic filter, with no call on its way; false for any other point, which
// the general entry evaluates.
template <class P, int N> inline bool near_value(const gradient *g, const P *x, P &v)
{
    gradient_frame<P> fr;
    fr.perm = g->c.perm.get();
    fr.d = g->dirs[N].get();
    const functor::transfer_object *cubic = g->cubic;
    int32_t t[N] = {};
    bool near = true;
    if constexpr (!functor::is_fixed<P>)
        each<N>([&](auto i) {
            t[i] = truncation(x[i]);
            near = near && t[i] != INT32_MIN;
        });
    if (!fr.perm || !fr.d || !cubic || !near) [[unlikely]]
        return false;
    fr.mask = uint32_t(g->c.p.mask);
    cubic_weights<P> w;
    w.cubic = cubic;
    v = map_signed(g->c.p, raw_over<P, N>(fr, w, [x, &t](int i) {
                       if constexpr (functor::is_fixed<P>)
                           return cell_of(x[i]);
                       else
                           return cell_from_truncation(x[i], t[i]);
                   }));
    return true;
}

// The gradient as a fractal's basis: its frame opened once for all the
// octaves of a point, then the value at each octave's N coordinates, the
// bits of the gradient's own entry. Inline, so that a caller's loop over
// octaves keeps the frame and the cubic's coefficients in registers.
bool is_gradient(const functor_interface *fi);
template <class P, int N, class W>
inline P gradient_at(const gradient *g, const gradient_frame<P> &fr, const W &w, const P *x)
{
    return fr.d ? map_signed(g->c.p, raw<P, N>(fr, w, x)) : fr.fixed_value;
}

// A row loop of N coordinates over an opened frame with a lattice.
template <class P> using raw_rows_fn = void (*)(const gradient_frame<P> &, const params &, const functor::run<P> &, P *);

// One vector unit's row loops of 1, 2 and 3 coordinates in each precision.
struct gradient_row_loops {
    raw_rows_fn<int32_t> fixed[3];
    raw_rows_fn<float> f32[3];
    raw_rows_fn<double> f64[3];

    template <class P> raw_rows_fn<P> of(int m) const
    {
        if constexpr (functor::is_fixed<P>)
            return fixed[m - 1];
        else if constexpr (std::is_same_v<P, float>)
            return f32[m - 1];
        else
            return f64[m - 1];
    }
};

// Each vector unit's row loops (gradient_rows_unit.hpp).
VXL_UNIT_COPIES(gradient_row_loops, gradient_loops)

// Each vector unit's per-point entries (gradient_points_unit.hpp): fixed
// point is the general entry's.
VXL_UNIT_COPIES(functor::eval_entries, gradient_points)

} // namespace vxl::noise

// Row entries: a functor class's evaluation of a whole run of points in one
// call, so that callers that evaluate rows (the evaluator, the sampler, the
// noises over their filters) pay one call per run, not one per point, and
// the class's arithmetic can run down a row of coordinates. A run gives each
// coordinate as a strided column: coordinates that hold for the whole run
// (a row's position in dimensions 1 and up) are read and worked once. Every
// row entry gives, point for point, the bits of the class's per-cell entry.
#pragma once

#include "numerics/fixed.hpp"
#include "vexil/functor.h"
#include "vexil/object.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace vxl::functor {

// Coordinates a run may have: as many as a matrix has dimensions or planes.
constexpr int max_run_coords = 32;
// Points a caller puts in one run, so that its columns stay in the cache.
constexpr int64_t run_tile = 128;

// Coordinate d of point i is at[d][i * stride[d]]; stride 0 keeps one value
// for the whole run. n is 0 to max_run_coords.
template <class P> struct run {
    int32_t n;
    int64_t count;
    const P *const *at;
    const int64_t *stride;

    P coord(int d, int64_t i) const { return at[d][i * stride[d]]; }
    bool constant(int d) const { return stride[d] == 0; }
};

template <class P> using row_fn = void (*)(void *ob, const run<P> &r, P *out);

// Null where the class has none: eval_run falls back to the per-cell entry.
struct row_entries {
    row_fn<int32_t> fixed;
    row_fn<float> f32;
    row_fn<double> f64;
};

// The row entries of the object's class, stored by register_functor_class;
// null for a class without them.
const row_entries *row_entries_of(void *ob);

template <class P> row_fn<P> row_entry(const row_entries *rows)
{
    if (!rows)
        return nullptr;
    if constexpr (std::is_same_v<P, int32_t>)
        return rows->fixed;
    else if constexpr (std::is_same_v<P, float>)
        return rows->f32;
    else
        return rows->f64;
}

template <class P> auto cell_entry(const functor_interface *fi)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return fi ? fi->evalfixed : nullptr;
    else if constexpr (std::is_same_v<P, float>)
        return fi ? fi->evalfloat32 : nullptr;
    else
        return fi ? fi->evalfloat64 : nullptr;
}

// f(ob, n, point) for every point of the run, the point gathered first.
template <class P, class F> void each_point(void *ob, const run<P> &r, P *out, F f)
{
    P x[max_run_coords];
    for (int d = 0; d < r.n; ++d)
        x[d] = r.at[d][0];
    for (int64_t i = 0; i < r.count; ++i) {
        for (int d = 0; d < r.n; ++d)
            if (!r.constant(d))
                x[d] = r.coord(d, i);
        out[i] = f(ob, r.n, x);
    }
}

// The row entry of a class whose per-cell entry is F: no call per point.
template <class P, P (*F)(void *, int32_t, const P *)> void rows_by_point(void *ob, const run<P> &r, P *out)
{
    each_point(ob, r, out, F);
}

// One functor held by a caller, with its class's row entries.
struct held_functor {
    void *ob = nullptr;
    const functor_interface *fi = nullptr;
    const row_entries *rows = nullptr;

    held_functor() = default;
    explicit held_functor(const vxl_functor_wrapper &w)
        : ob(w.ob), fi(w.fi), rows(w.ob ? row_entries_of(w.ob) : nullptr)
    {
    }

    // Whether the precision can be evaluated at all.
    template <class P> bool has() const { return ob && (row_entry<P>(rows) || cell_entry<P>(fi)); }

    // out[i] for each point of the run; a class without a row entry of P
    // through its per-cell entry; nothing without either.
    template <class P> void eval(const run<P> &r, P *out) const
    {
        if (const row_fn<P> f = row_entry<P>(rows); f && r.n <= max_run_coords)
            f(ob, r, out);
        else if (const auto cell = cell_entry<P>(fi); cell && r.n <= max_run_coords)
            each_point(ob, r, out, cell);
    }
};

// ---- row entries written once for the kinds of classes ----

// The product of k(x) over the coordinates, column by column in the order
// the per-cell combiner multiplies, a constant column's factor formed once;
// no coordinates give 1 (0x10000 in fixed point). K is the per-coordinate
// function over the object. Inlined into each caller, so that a caller
// compiled for a vector unit has the loops in that unit's instructions.
template <class P, class K>
[[gnu::always_inline]] inline void product_rows(void *ob, const run<P> &r, P *out, K k)
{
    if (r.n < 1) {
        std::fill(out, out + r.count, std::is_same_v<P, int32_t> ? P(fixed::one) : P(1));
        return;
    }
    auto factor = [&](int d, auto &&combine) __attribute__((always_inline)) {
        if (r.constant(d)) {
            const P v = k(ob, r.at[d][0]);
            for (int64_t i = 0; i < r.count; ++i)
                out[i] = combine(out[i], v);
        } else {
            const P *c = r.at[d];
            const int64_t s = r.stride[d];
            if (s == 1) // the common layout, a loop the compiler can vectorise
                for (int64_t i = 0; i < r.count; ++i)
                    out[i] = combine(out[i], k(ob, c[i]));
            else
                for (int64_t i = 0; i < r.count; ++i)
                    out[i] = combine(out[i], k(ob, c[i * s]));
        }
    };
    auto times = [](P a, P v) __attribute__((always_inline)) {
        if constexpr (std::is_same_v<P, int32_t>)
            return fixed::mul4(a, v);
        else
            return a * v;
    };
    if (r.n == 2 && r.stride[0] == 1 && r.stride[1] == 1) {
        // Two columns that both vary (value mode's pairs): one pass.
        const P *a = r.at[0], *b = r.at[1];
        for (int64_t i = 0; i < r.count; ++i)
            out[i] = times(k(ob, a[i]), k(ob, b[i]));
        return;
    }
    factor(0, [](P, P v) { return v; });
    for (int d = 1; d < r.n; ++d)
        factor(d, times);
}

// A value of one precision in another, as the per-cell converters take it:
// 16.16 scaled into floating point, floating point into 16.16 saturating.
template <class To, class From> To converted(From v)
{
    if constexpr (std::is_same_v<To, From>)
        return v;
    else if constexpr (std::is_same_v<To, int32_t>)
        return fixed::from_float(v);
    else if constexpr (std::is_same_v<From, int32_t>)
        return To(v) * To(fixed::to_float64);
    else
        return To(v);
}

// A row of precision P through a row entry of precision F, as the per-cell
// converters evaluate through an entry of another precision: each
// coordinate converted to F, each result back to P.
template <class P, class F, row_fn<F> Row> void rows_via(void *ob, const run<P> &r, P *out)
{
    F columns[max_run_coords][run_tile];
    const F *at[max_run_coords];
    int64_t stride[max_run_coords];
    F values[run_tile];
    for (int64_t t0 = 0; t0 < r.count; t0 += run_tile) {
        const int64_t m = std::min(run_tile, r.count - t0);
        for (int d = 0; d < r.n; ++d) {
            const int64_t k = r.constant(d) ? 1 : m;
            for (int64_t i = 0; i < k; ++i)
                columns[d][i] = converted<F>(r.coord(d, t0 + i));
            at[d] = columns[d];
            stride[d] = r.constant(d) ? 0 : 1;
        }
        Row(ob, run<F>{r.n, m, at, stride}, values);
        for (int64_t i = 0; i < m; ++i)
            out[t0 + i] = converted<P>(values[i]);
    }
}

} // namespace vxl::functor

// The value cubic-spline noise's object: lattice values blended by a cubic
// spline of a chosen basis, one dimension after the other. The arithmetic of
// a point lies here, for the entries of every vector unit
// (cubicspline_points_unit.hpp) and the general entries (cubicspline.cpp).
#pragma once

#include "core/vector_unit.hpp"
#include "functors/noise/noise.hpp"
#include "numerics/spline.hpp"
#include "vexil/spline.h"

#include <cstdint>
#include <type_traits>

namespace vxl::noise {

// A point reads 4^n lattice values: the first 8 coordinates are used.
constexpr int cubicspline_max_coords = 8;

template <class P> struct spline_basis {
    int32_t step = 0;
    P m[16] = {};
};

struct cubicspline {
    qor_object ob;
    qor_symbol *basis_name;
    common c;
    lattice values;
    spline_basis<int32_t> fixed;
    spline_basis<float> f32;
    spline_basis<double> f64;
    // The entries of every count and precision, which build the tables: a
    // unit's entries, compiled apart, leave the rare cases to them.
    const functor::eval_entries *general;
};

template <class P> const spline_basis<P> &basis_of(const cubicspline *s)
{
    if constexpr (functor::is_fixed<P>)
        return s->fixed;
    else if constexpr (std::is_same_v<P, float>)
        return s->f32;
    else
        return s->f64;
}

template <class P> P spline(const spline_basis<P> &b, const P *knots, P t)
{
    if constexpr (functor::is_fixed<P>)
        return vxl_cubicspline_general_eval_fixed(t, b.step, 4, knots, b.m);
    else // four knots make one segment, whatever the step; raw() checks the step
        return spline::segment(knots, b.m, spline::clamp_unit(t));
}

// The 4^n points of one evaluation: point k has digit d of k in base 4 as
// its offset + 1 in dimension d.
template <class P, int Cap> struct lattice_walk {
    const spline_basis<P> &b;
    const int32_t *perm;
    int32_t mask;
    const P *values;
    uint32_t base[Cap];
    P t[Cap];

    P value(uint32_t k, int dims) const
    {
        uint32_t cells[Cap];
        for (int d = 0; d < dims; ++d)
            cells[d] = base[d] + ((k >> (2 * d)) & 3u);
        return values[hash_cells(dims, cells, perm, mask)];
    }

    // With the count known at compile time: the four runs along dimension D
    // reduced, which visits and groups the points as the counting loop below
    // does and lets the compiler unroll it whole.
    template <int N, int D> P tree(uint32_t k) const
    {
        if constexpr (D < 0) {
            return value(k, N);
        } else {
            P knots[4];
            for (uint32_t j = 0; j < 4; ++j)
                knots[j] = tree<N, D - 1>(k | (j << (2 * D)));
            return spline(b, knots, t[D]);
        }
    }

    // Points in counting order, dimension 0 fastest; each fourth value of a
    // dimension closes a run, whose spline is carried to the next dimension.
    P count(int dims) const
    {
        P pending[Cap][4];
        const uint32_t points = 1u << (2 * dims);
        P r = 0;
        for (uint32_t k = 0; k < points; ++k) {
            P v = value(k, dims);
            int d = 0;
            for (; d < dims; ++d) {
                const uint32_t digit = (k >> (2 * d)) & 3u;
                pending[d][digit] = v;
                if (digit != 3u)
                    break;
                v = spline(b, pending[d], t[d]);
            }
            if (d == dims)
                r = v;
        }
        return r;
    }
};

// The raw value of N coordinates (n when N is 0).
template <class P, int N>
P cubicspline_raw(const spline_basis<P> &b, const int32_t *perm, int32_t mask, const P *values, int n, const P *x)
{
    if constexpr (!functor::is_fixed<P>)
        if (b.step < 1)
            return P(0); // as the spline of a basis without a step
    const int dims = N ? N : n;
    lattice_walk<P, N ? N : cubicspline_max_coords> w{b, perm, mask, values, {}, {}};
    for (int d = 0; d < dims; ++d) {
        const cell<P> c = cell_of(x[d]);
        w.base[d] = c.index - 1u; // offsets from -1
        w.t[d] = c.fraction;
    }
    if constexpr (N != 0)
        return w.template tree<N, N - 1>(0);
    else
        return w.count(dims);
}

// Each vector unit's entries (cubicspline_points_unit.hpp): fixed point is
// the general entry's.
VXL_UNIT_COPIES(functor::eval_entries, cubicspline_points)

} // namespace vxl::noise

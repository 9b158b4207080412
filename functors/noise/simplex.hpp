// The simplex noise's object and the arithmetic of a point, for the entries
// of every vector unit (simplex_points_unit.hpp) and the general entries
// (simplex.cpp).
#pragma once

#include "core/vector_unit.hpp"
#include "functors/noise/noise.hpp"

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace vxl::noise {

// The gradient rows of one dimension (12 or 32 rows, the first 2, 3 or 4
// components used) with the skew and unskew factors.
struct simplex_table {
    int32_t count;
    int32_t gfixed[32][4];
    float g32[32][4];
    double g64[32][4];
    float f32, g32s;
    double f64, g64s;
};

struct simplex {
    qor_object ob;
    common c; // T is twice the rounded "tablesize"
    // One table per dimension (2, 3, 4), so that evaluations of several
    // counts at once never free a table another is reading.
    functor::lazy<simplex_table> tables[3];
    std::atomic<int32_t> last_count; // of the latest evaluation, -1 before any
    // The entries of every count and precision, which note the count and
    // build the tables: a unit's entries, compiled apart, leave the rest to
    // them.
    const functor::eval_entries *general;
};

template <class P> const P *simplex_row(const simplex_table *t, int32_t g)
{
    if constexpr (std::is_same_v<P, float>)
        return t->g32[g];
    else
        return t->g64[g];
}

template <class P> P simplex_skew(const simplex_table *t)
{
    if constexpr (std::is_same_v<P, float>)
        return t->f32;
    else
        return t->f64;
}

template <class P> P simplex_unskew(const simplex_table *t)
{
    if constexpr (std::is_same_v<P, float>)
        return t->g32s;
    else
        return t->g64s;
}

template <int D> constexpr double simplex_radius = D == 2 ? 0.5 : 0.6;
template <int D> constexpr double simplex_scale = D == 2 ? 70 : D == 3 ? 32 : 27;

template <class P> P fourth_power(P t)
{
    const P t2 = t * t;
    return t2 * t2;
}

// The raw value of D-dimensional simplex noise at x (D coordinates).
template <class P, int D> P simplex_raw(const simplex_table *tab, const int32_t *perm, uint32_t m, const P *x)
{
    const P F = simplex_skew<P>(tab), G = simplex_unskew<P>(tab);
    P sum = x[0];
    each<D - 1>([&](auto d) { sum += x[d + 1]; });
    const P s = sum * F;
    uint32_t cells[D];
    int64_t cell_sum = 0;
    each<D>([&](auto d) {
        cells[d] = cell_of(P(x[d] + s)).index;
        cell_sum += int32_t(cells[d]);
    });
    const P t = P(cell_sum) * G;
    P x0[D];
    each<D>([&](auto d) { x0[d] = x[d] - (P(int32_t(cells[d])) - t); });

    // Of two components the earlier beats the later when strictly greater
    // in two and four dimensions, when not smaller in three.
    int rank[D] = {};
    each<D>([&](auto a) {
        each<D>([&](auto b) {
            if constexpr (b > a) {
                const int earlier = D == 3 ? x0[a] >= x0[b] : x0[a] > x0[b];
                rank[a] += earlier;
                rank[b] += 1 - earlier;
            }
        });
    });

    const int32_t count = D == 4 ? 32 : 12;
    P total = 0;
    each<D + 1>([&](auto c) {
        uint32_t offset[D];
        P v[D];
        each<D>([&](auto d) {
            offset[d] = c == 0 ? 0u : c == D ? 1u : rank[d] >= D - c ? 1u : 0u;
            v[d] = (x0[d] - P(offset[d])) + P(c) * G;
        });
        P falloff;
        if constexpr (D == 2) {
            falloff = P(simplex_radius<D>) - v[0] * v[0] - v[1] * v[1];
        } else {
            P len = v[0] * v[0];
            each<D - 1>([&](auto d) { len += v[d + 1] * v[d + 1]; });
            falloff = P(simplex_radius<D>) - len;
        }
        if (falloff < 0)
            return;
        uint32_t h = uint32_t(perm[((cells[D - 1] & m) + offset[D - 1]) & m]);
        each<D - 1>([&](auto e) {
            constexpr int d = D - 2 - e;
            h = uint32_t(perm[((cells[d] & m) + offset[d] + h) & m]);
        });
        const P *g = simplex_row<P>(tab, int32_t(h % uint32_t(count)));
        P dot = g[0] * v[0];
        each<D - 1>([&](auto d) { dot += g[d + 1] * v[d + 1]; });
        total += fourth_power(falloff) * dot;
    });
    return P(simplex_scale<D>) * total;
}

// Each vector unit's entries (simplex_points_unit.hpp): fixed point is the
// general entry's.
VXL_UNIT_COPIES(functor::eval_entries, simplex_points)

} // namespace vxl::noise

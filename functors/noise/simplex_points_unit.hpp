// The simplex noise's float32 and float64 entries for 2 and 3 coordinates
// over built tables, compiled for one vector unit; every other case goes to
// the general entries in simplex.cpp.
// functors/noise/simplex_points_units.cpp includes it once per unit, inside
// the unit's target options, after naming the unit's namespace in
// VXL_SIMPLEX_UNIT; it undefines it at its end. No include guard: every unit
// gets its own copy.
#include "functors/noise/simplex.hpp"

namespace vxl::noise::VXL_SIMPLEX_UNIT {

// Flattened: the arithmetic's templates, defined outside the unit's target
// options, would otherwise be emitted once, for the baseline, and called.
// A count not yet noted goes to the general entry, which notes it.
template <class P> [[gnu::flatten]] P simplex_point(void *ob, int32_t n, const P *c)
{
    auto *x = static_cast<simplex *>(ob);
    if (c && (n == 2 || n == 3) && x->last_count.load(std::memory_order_relaxed) == n) {
        const int32_t *perm = x->c.perm.get();
        const simplex_table *t = x->tables[n - 2].get();
        const uint32_t m = uint32_t(x->c.p.mask);
        if (perm && t) [[likely]]
            return map_signed(x->c.p, n == 2 ? simplex_raw<P, 2>(t, perm, m, c) : simplex_raw<P, 3>(t, perm, m, c));
    }
    return functor::eval_entry<P>(*x->general)(ob, n, c);
}

extern const functor::eval_entries simplex_points;
const functor::eval_entries simplex_points = {nullptr, simplex_point<float>, simplex_point<double>};

} // namespace vxl::noise::VXL_SIMPLEX_UNIT

#undef VXL_SIMPLEX_UNIT

// The fractals' float32 and float64 entries for 2 and 3 coordinates over a
// gradient noise whose tables are built and whose filter is the cubic,
// without rotations, compiled for one vector unit; every other case goes to
// the general entries in fractal.cpp.
// functors/fractal/fractal_points_units.cpp includes it once per unit,
// inside the unit's target options, after naming the unit's namespace in
// VXL_FRACTAL_UNIT; it undefines it at its end. No include guard: every
// unit gets its own copy.
#include "functors/fractal/octaves.hpp"

namespace vxl::fractal::VXL_FRACTAL_UNIT {

// In a function of its own with no call on its way, so that it keeps its
// values in registers. Flattened: the octaves' templates, defined outside
// the unit's target options, would otherwise be emitted once, for the
// baseline, and called. Called with the entry's arguments (n is N), so that
// the entry jumps here as it is.
template <kind K, class P, int N> [[gnu::noinline, gnu::flatten]] P fractal_leaf(void *ob, int32_t n, const P *p)
{
    auto *x = static_cast<fractal *>(ob);
    P v;
    if (p && near_value<K, P, N>(x, p, v)) [[likely]]
        return v;
    return functor::eval_entry<P>(*x->general)(ob, n, p);
}

template <kind K, class P> P fractal_point(void *ob, int32_t n, const P *p)
{
    if (n == 2) [[likely]]
        return fractal_leaf<K, P, 2>(ob, n, p);
    if (n == 3)
        return fractal_leaf<K, P, 3>(ob, n, p);
    return functor::eval_entry<P>(*static_cast<fractal *>(ob)->general)(ob, n, p);
}

template <kind K> constexpr functor::eval_entries points_of = {nullptr, fractal_point<K, float>, fractal_point<K, double>};

extern const kind_entries fractal_points;
const kind_entries fractal_points = {points_of<kind::mono>,   points_of<kind::multi>,  points_of<kind::hetero>,
                                     points_of<kind::hybrid>, points_of<kind::ridged>, points_of<kind::turbulence>};

} // namespace vxl::fractal::VXL_FRACTAL_UNIT

#undef VXL_FRACTAL_UNIT

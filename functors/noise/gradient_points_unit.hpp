// The gradient noise's float32 and float64 entries for 2 and 3 coordinates
// within 32 bits over built tables and the cubic filter, compiled for one
// vector unit; every other case goes to the general entries in gradient.cpp.
// functors/noise/gradient_points_units.cpp includes it once per unit, inside
// the unit's target options, after naming the unit's namespace in
// VXL_GRADIENT_POINTS_UNIT; it undefines it at its end. No include guard:
// every unit gets its own copy.
#include "functors/noise/gradient.hpp"

namespace vxl::noise::VXL_GRADIENT_POINTS_UNIT {

// In a function of its own with no call on its way, so that it needs no
// saved register and no frame. Flattened: the arithmetic's templates,
// defined outside the unit's target options, would otherwise be emitted
// once, for the baseline, and called. Called with the entry's arguments
// (n is N), so that the entry jumps here as it is.
template <class P, int N> [[gnu::noinline, gnu::flatten]] P gradient_leaf(void *ob, int32_t n, const P *x)
{
    auto *g = static_cast<gradient *>(ob);
    P v;
    if (x && near_value<P, N>(g, x, v)) [[likely]]
        return v;
    return functor::eval_entry<P>(*g->general)(ob, n, x);
}

template <class P> P gradient_point(void *ob, int32_t n, const P *x)
{
    if (n == 2) [[likely]]
        return gradient_leaf<P, 2>(ob, n, x);
    if (n == 3)
        return gradient_leaf<P, 3>(ob, n, x);
    return functor::eval_entry<P>(*static_cast<gradient *>(ob)->general)(ob, n, x);
}

extern const functor::eval_entries gradient_points;
const functor::eval_entries gradient_points = {nullptr, gradient_point<float>, gradient_point<double>};

} // namespace vxl::noise::VXL_GRADIENT_POINTS_UNIT

#undef VXL_GRADIENT_POINTS_UNIT

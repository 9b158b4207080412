// The value cubic-spline noise's float32 and float64 entries for 2 and 3
// coordinates over built tables, compiled for one vector unit; every other
// case goes to the general entries in cubicspline.cpp.
// functors/noise/cubicspline_points_units.cpp includes it once per unit,
// inside the unit's target options, after naming the unit's namespace in
// VXL_CUBICSPLINE_UNIT; it undefines it at its end. No include guard: every
// unit gets its own copy.
#include "functors/noise/cubicspline.hpp"

namespace vxl::noise::VXL_CUBICSPLINE_UNIT {

// Flattened: the arithmetic's templates, defined outside the unit's target
// options, would otherwise be emitted once, for the baseline, and called.
// The check is all a point pays before it.
template <class P> [[gnu::flatten]] P cubicspline_point(void *ob, int32_t n, const P *x)
{
    auto *s = static_cast<cubicspline *>(ob);
    const int32_t *perm = s->c.perm.get();
    const vxl_functor_combined_dynarray *lat = s->values.get();
    const spline_basis<P> &b = basis_of<P>(s);
    if (x && perm && lat && b.step >= 1) [[likely]] {
        const P *values = values_of<P>(lat);
        const int32_t mask = s->c.p.mask;
        if (n == 2)
            return map_unsigned(s->c.p, cubicspline_raw<P, 2>(b, perm, mask, values, n, x));
        if (n == 3)
            return map_unsigned(s->c.p, cubicspline_raw<P, 3>(b, perm, mask, values, n, x));
    }
    return functor::eval_entry<P>(*s->general)(ob, n, x);
}

extern const functor::eval_entries cubicspline_points;
const functor::eval_entries cubicspline_points = {nullptr, cubicspline_point<float>, cubicspline_point<double>};

} // namespace vxl::noise::VXL_CUBICSPLINE_UNIT

#undef VXL_CUBICSPLINE_UNIT

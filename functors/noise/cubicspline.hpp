// The value cubic-spline noise's object: lattice values blended by a cubic
// spline of a chosen basis, one dimension after the other.
#pragma once

#include "functors/noise/noise.hpp"

#include <cstdint>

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
};

} // namespace vxl::noise

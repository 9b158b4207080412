// The distorted noise's object: an inner functor's value displaces the
// point, an outer functor is evaluated there and scaled.
#pragma once

#include "functors/noise/noise.hpp"
#include "vexil/functor.h"

#include <cstdint>

namespace vxl::noise {

struct distorted {
    qor_object ob;
    qor_symbol *outer_name;
    qor_symbol *inner_name;
    double amount[max_coords];
    float amount32[max_coords];
    int32_t amountfix[max_coords];
    int64_t amount_count; // the count last given, for reading back
    double result;
    float result32;
    int32_t resultfix;
    vxl_functor_wrapper outer;
    vxl_functor_wrapper inner;
};

} // namespace vxl::noise

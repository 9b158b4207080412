// The gradient noise's object: a random direction per lattice point, dotted
// with the offset from each corner of the cell and blended by the weights a
// filter functor gives the fractions.
#pragma once

#include "functors/noise/noise.hpp"
#include "functors/transfer.hpp"
#include "vexil/functor.h"

#include <cstdint>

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
};

// Builds the table of n components (1 .. 16) for t entries and the seed;
// null when memory runs out.
directions *directions_build(int32_t n, int32_t t, long seed);

} // namespace vxl::noise

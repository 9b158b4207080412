// The gradient noise's object: a random direction per lattice point, dotted
// with the offset from each corner of the cell and blended by the weights a
// filter functor gives the fractions.
#pragma once

#include "functors/noise/noise.hpp"
#include "functors/rows.hpp"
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

// The filter's weight of each fraction.
template <class P> struct filter_weights {
    const functor::transfer_object *cubic;
    const functor::held_functor *filter;

    P one(P fraction) const
    {
        if (cubic)
            return functor::cubic_value<P>(cubic, fraction);
        P x = fraction; // only this copy escapes to the filter
        return functor::cell_entry<P>(filter->fi)(filter->ob, 1, &x);
    }

    void row(const P *fractions, int64_t count, P *w) const
    {
        if (cubic) {
            for (int64_t i = 0; i < count; ++i)
                w[i] = functor::cubic_value<P>(cubic, fractions[i]);
            return;
        }
        const P *at[1] = {fractions};
        const int64_t stride[1] = {1};
        filter->eval<P>(functor::run<P>{1, count, at, stride}, w);
    }
};

// What every evaluation of n coordinates reads, or the value it gives
// without reading the lattice.
template <class P> struct gradient_frame {
    const directions *d = nullptr;
    const int32_t *perm = nullptr;
    uint32_t mask = 0;
    int m = 0; // the coordinates read
    filter_weights<P> w{};
    P fixed_value = 0; // when d is null
};

// The gradient as a fractal's basis: its frame opened once for all the
// octaves of a point, then the value at each octave's N coordinates (2 or 3;
// float32 or float64), the bits of the gradient's own entry.
bool is_gradient(const functor_interface *fi);
// Filled in place: a returned frame copied by the caller in wider moves than
// its fields were stored in would stall every point on store forwarding.
template <class P> void open_gradient(void *ob, int32_t n, gradient_frame<P> &fr);
template <class P, int N> P gradient_at(void *ob, const gradient_frame<P> &fr, const P *x);

// Builds the table of n components (1 .. 16) for t entries and the seed;
// null when memory runs out.
directions *directions_build(int32_t n, int32_t t, long seed);

} // namespace vxl::noise

// The two convolution noises' object: random values on a lattice (impulses
// scattered in each cell, or the lattice values) summed with the weights a
// radial filter kernel gives their distance from the point. One record and
// one evaluation frame serve both classes.
#pragma once

#include "functors/noise/noise.hpp"
#include "vexil/functor.h"

#include <cstdint>

namespace vxl::noise {

// Coordinates read: the sparse noise visits 5^n cells, the value noise 4^n
// points.
constexpr int sparse_max_coords = 6;
constexpr int value_convolution_max_coords = 8;
constexpr int impulse_components = 32;
constexpr int32_t max_density = 16;
constexpr int64_t max_impulses = int64_t(1) << 18;
constexpr int64_t max_samplerate = 65536;

// A weight (entry 0) and 32 position components, each in [0, 1).
struct impulse {
    int32_t fixed[impulse_components + 1];
    float f32[impulse_components + 1];
    double f64[impulse_components + 1];
};

struct convolution {
    qor_object ob;
    bool sparse;
    common c;
    lattice values;  // value class only
    impulse *impulses; // sparse class only: impulse_count records
    int32_t impulse_count;
    int64_t density;
    functor::lazy<vxl_functor_combined_dynarray> samples;
    int64_t samplerate;
    int32_t sample_count;
    qor_symbol *filter_name;
    double width;
    bool width_set; // the filter keeps its own width until "width" is set
    int64_t kernel;
    int64_t fastsqrt;
    vxl_functor_wrapper filter;
};

} // namespace vxl::noise

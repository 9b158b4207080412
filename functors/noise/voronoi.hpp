// The Voronoi noise's object: feature points scattered over the lattice
// cells, the distances of the nearest ones combined rank by rank.
#pragma once

#include "core/vector_unit.hpp"
#include "functors/noise/noise.hpp"
#include "vexil/functor.h"

#include <cstdint>

namespace vxl::noise {

constexpr const char *voronoi_classname = "vxl.functor.noise.voronoi";

// Coordinates read: the search may visit 3^n cells.
constexpr int voronoi_max_coords = 10;
// Ranks tracked, whatever "features" says, and the bounds of the settings.
constexpr int voronoi_max_ranks = 32;
constexpr int32_t voronoi_max_features = 256;
constexpr double voronoi_max_density = 64;

struct voronoi {
    qor_object ob;
    qor_symbol *distance_name;
    qor_symbol *combiner;
    qor_symbol *metric;
    qor_symbol *shape;
    common c;
    lattice values;
    double density;
    int64_t features;
    double *exponents; // features entries each; null when they could not be had
    double *weights;
    int64_t postsqrt;
    vxl_functor_wrapper distance;
    bool squares; // the distance is "euclidean.squared"
    // One rank by that distance among random features, the distance itself
    // combined: two coordinates take the inline nearest search.
    bool nearest_random;
};

// The words of "combiner" ("add" is predefined), "shape" and "metric".
#define VXL_VORONOI_SYMBOLS(S, T)                                                                  \
    T(plus, "+") S(mult) T(times, "*") S(random) S(triangle) S(square) S(hexagon) S(octagon) S(distance) S(id)
VXL_SYMBOLS(voronoi_words, VXL_VORONOI_SYMBOLS);
#undef VXL_VORONOI_SYMBOLS

// Each vector unit's per-point entries (voronoi_unit.hpp).
VXL_UNIT_COPIES(functor::eval_entries, voronoi_entries)

} // namespace vxl::noise

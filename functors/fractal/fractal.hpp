// The fractal functors' one record: octaves of a basis functor at ever finer
// scales, with per-octave weights and optional rotations between octaves.
// The six classes differ only in their octave loop and in a few rows of
// their class table.
#pragma once

#include "functors/evaluate.hpp"
#include "functors/functors.hpp"
#include "functors/lazy.hpp"
#include "functors/rows.hpp"
#include "vexil/functor.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace vxl::noise {
struct gradient;
}

namespace vxl::fractal {

constexpr int max_coords = 32;

enum class kind { mono, multi, hetero, hybrid, ridged, turbulence };
constexpr size_t kind_count = size_t(kind::turbulence) + 1;

// One value in the three precisions, rewritten together.
struct triple {
    double f64;
    float f32;
    int32_t fixed;
};

// The rotations for one coordinate count: one matrix per whole octave.
struct rotation_set {
    int32_t count = 0;
    functor::rotation_matrix *m = nullptr;
};

struct fractal {
    qor_object ob;
    kind k;
    qor_symbol *basis;
    int64_t seed;
    std::atomic<int32_t> rotation_dim; // the count the setters build for
    int64_t rotate;
    double scale[max_coords];
    float scale32[max_coords];
    int32_t scalefix[max_coords];
    int64_t scale_count;
    double offset[max_coords];
    float offset32[max_coords];
    int32_t offsetfix[max_coords];
    int64_t offset_count;
    triple roughness, lacunarity, detail, level, gain, result;
    vxl_functor_combined_dynarray exponents;
    // Per coordinate count, so that evaluations of several counts at once
    // never free a set another is reading.
    std::mutex lock;
    functor::lazy<rotation_set> rotations[max_coords + 1];
    vxl_functor_wrapper slot;
    functor::held_functor held_basis; // the slot's functor with its row entries
    noise::gradient *gradient_basis;  // the slot's functor when it is a gradient noise, else null
    // The class's entries of every count and precision: a unit's entries,
    // compiled apart, leave the rest to them.
    const functor::eval_entries *general;
};

// Exponent table of max(trunc(detail) + 1, 2) entries.
vxl_err exponents_init(vxl_functor_combined_dynarray *table, double detail, double roughness, double lacunarity);
// trunc(detail) matrices of n x n; null when memory runs out.
rotation_set *rotations_build(int32_t n, long seed, double detail);
void rotations_destroy(rotation_set *set);
// One matrix from the seed: n draws, angles (r mod 65535) / 65535 + pi / 2000.
vxl_err rotation_matrix_init(functor::rotation_matrix &m, int32_t n, long seed);

} // namespace vxl::fractal

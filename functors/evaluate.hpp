// The functor evaluator's object.
#pragma once

#include "numerics/fixed.hpp"
#include "vexil/functor.h"
#include "vexil/math.h"

#include <cstdint>
#include <type_traits>

namespace vxl::functor {

// An n by n matrix, row after row, in the three precisions; empty for n 0.
struct rotation_matrix {
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t *fixed = nullptr;
    float *f32 = nullptr;
    double *f64 = nullptr;

    template <class P> const P *in() const
    {
        if constexpr (std::is_same_v<P, int32_t>)
            return fixed;
        else if constexpr (std::is_same_v<P, float>)
            return f32;
        else
            return f64;
    }
};

struct evaluate {
    qor_object ob;
    qor_symbol *category;
    qor_symbol *classname; // "basis" and "classname"
    qor_symbol *precision;
    double table[32][32]; // alignment offsets [coordinate][plane]
    double origin[32];
    double eff_origin[32];
    double offset[32];
    double scale[32];
    double rotation[32];
    double step[32];
    double weight[32];
    double align;
    int64_t seed;
    int64_t autocenter;
    bool changed;
    int32_t coordcount;
    int32_t planecount;
    int64_t prevdim[32];
    rotation_matrix rotation_m;
    bool rotating;
    vxl_functor_wrapper functor;
};

// The evaluator's value mode over one-plane matrices, one per coordinate,
// read as the planes of a single input matrix would be: for callers that hold
// their coordinates apart. Each matrix has the output's type and dimensions,
// else "INVI"; "INVO" for an output without data or of a bad layout.
vxl_err evaluate_planes(void *evaluator, void *const *planes, long count, void *out);

// The product of plane rotations R(0, k) by rotation[k - 1] + pi / 2000,
// for n coordinates; "INVP" when n is out of range or memory runs out.
vxl_err rotation_build(rotation_matrix &m, int32_t n, const double *rotation);
void rotation_free(rotation_matrix &m);

} // namespace vxl::functor

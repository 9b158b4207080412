// The functor evaluator's object.
#pragma once

#include "functors/rows.hpp"
#include "numerics/fixed.hpp"
#include "vexil/functor.h"
#include "vexil/math.h"
#include "vexil/matrix_info.h"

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

// The value mode of a float32 evaluator over runs of float32 cells, one
// contiguous run per coordinate, into contiguous float32 cells: the values
// evaluate_planes writes into a one-plane float32 output, for callers that
// hold their coordinates a tile at a time. Opened once per calculation on
// the calling thread; eval may then run on any thread.
struct value_runs {
    const evaluate *x = nullptr;
    held_functor f;
    int count = 0;

    void eval(const float *const *coords, int64_t n, float *out) const;
};

// Sets the evaluator up as evaluate_planes does for `count` coordinates and
// an output of the layout; false, with nothing set, where evaluate_planes
// would write nothing or refuse the call, or the evaluator's precision is
// not float32.
bool open_value_runs(void *evaluator, long count, const vxl_matrix_info &out, value_runs &r);

// The product of plane rotations R(0, k) by rotation[k - 1] + pi / 2000,
// for n coordinates; "INVP" when n is out of range or memory runs out.
vxl_err rotation_build(rotation_matrix &m, int32_t n, const double *rotation);
void rotation_free(rotation_matrix &m);

} // namespace vxl::functor

// The functor layer's own set-up calls and the helpers its classes share.
#pragma once

#include "vexil/functor.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {
// Step "functors" of the object initialisation: the registry, every
// built-in functor class in order, then the two operators.
long vxl_functor_init(void);

long vxl_functor_curve_linear_init(void);
long vxl_functor_curve_cubicspline_init(void);
// The spline's private messages "setbasis" and "resize". A basis name the
// spline bases lack is kept as the name, the curve's shape unchanged; "EROR"
// for a null name. "resize" keeps the first knots and appends zeros; "INVP"
// for a negative count or a failed allocation (the curve then has no knots).
vxl_err vxl_functor_curve_cubicspline_setbasis(void *ob, qor_symbol *basis);
vxl_err vxl_functor_curve_cubicspline_resize(void *ob, long n);

long vxl_functor_filter_bessel_init(void);
long vxl_functor_filter_box_init(void);
long vxl_functor_filter_catmullrom_init(void);
long vxl_functor_filter_disk_init(void);
long vxl_functor_filter_gaussian_init(void);
long vxl_functor_filter_lanczossinc_init(void);
long vxl_functor_filter_mitchell_init(void);
long vxl_functor_filter_sinc_init(void);
long vxl_functor_filter_triangle_init(void);

long vxl_functor_distance_chebychev_init(void);
long vxl_functor_distance_euclidean_init(void);
long vxl_functor_distance_euclidean_squared_init(void);
long vxl_functor_distance_manhattan_init(void);
long vxl_functor_distance_manhattan_radial_init(void);
long vxl_functor_distance_minkovsky_init(void);
long vxl_functor_distance_superquadratic_init(void);

long vxl_functor_transfer_bias_init(void);
long vxl_functor_transfer_cubic_init(void);
long vxl_functor_transfer_gain_init(void);
long vxl_functor_transfer_linear_init(void);
long vxl_functor_transfer_pulse_init(void);
long vxl_functor_transfer_quintic_init(void);
long vxl_functor_transfer_saw_init(void);
long vxl_functor_transfer_sine_init(void);
long vxl_functor_transfer_smoothstep_init(void);
long vxl_functor_transfer_smoothpulse_init(void);
long vxl_functor_transfer_step_init(void);
long vxl_functor_transfer_solarize_init(void);

long vxl_functor_noise_cell_init(void);
long vxl_functor_noise_checker_init(void);
long vxl_functor_noise_distorted_init(void);
long vxl_functor_noise_gradient_init(void);
long vxl_functor_noise_simplex_init(void);
long vxl_functor_noise_sparse_convolution_init(void);
long vxl_functor_noise_value_convolution_init(void);
long vxl_functor_noise_value_cubicspline_init(void);
long vxl_functor_noise_voronoi_init(void);

long vxl_functor_fractal_mono_init(void);
long vxl_functor_fractal_multi_init(void);
long vxl_functor_fractal_hetero_init(void);
long vxl_functor_fractal_multi_hybrid_init(void);
long vxl_functor_fractal_multi_ridged_init(void);
long vxl_functor_fractal_turbulence_init(void);

long vxl_functor_evaluate_init(void);
long vxl_functor_sampler_regular_init(void);
}

namespace vxl::functor {

// Attribute flags of the two operators: getter deferred at low priority,
// setter coalesced at low priority.
constexpr long operator_attr_flags = 0x8040000;

inline void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// Adds a float64, long or symbol attribute at a byte offset of the object,
// or a float64 array of 32 (with a long count field at count_offset when
// not 0), with its own setter.
void add_offset_attr(qor_class *c, const char *name, qor_symbol *type, long flags, qor_method set, size_t offset);
void add_array_attr(qor_class *c, const char *name, long flags, qor_method set, size_t offset,
                    size_t count_offset = 0);

// Stores the first min(count, 32) numbers over the array; true when one
// differs from what it replaces (a NaN always differs).
bool store_array(double *values, long count, const qor_atom *atoms);

// store_array over the first min(argc, 32) atoms, kept also as float32 and
// 16.16 (saturated); when one changed, count becomes that number. True then.
bool store_list(double *f64, float *f32, int32_t *fix, int64_t &count, long argc, const qor_atom *argv);

// No name the registry holds, short or qualified, is longer than this.
constexpr size_t longest_name = 255;

// Whether the registry holds the text as a name; read without making a symbol
// of it, so that any text may be asked about.
bool registered_name(std::string_view text);

// Whether two values count as equal for a setter: a NaN never does.
inline bool same(double a, double b)
{
    return a == b;
}

} // namespace vxl::functor

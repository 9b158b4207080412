// The functor layer's own set-up calls and the helpers its classes share.
#pragma once

#include "core/class_spec.hpp"
#include "functors/rows.hpp"
#include "vexil/functor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <type_traits>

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

// The nine filter classes, in the order of their table.
long vxl_functor_filter_init(void);

// The seven distance classes, in the order of their table.
long vxl_functor_distance_init(void);

// The twelve transfer classes, in the order of their table.
long vxl_functor_transfer_init(void);

long vxl_functor_noise_cell_init(void);
long vxl_functor_noise_checker_init(void);
long vxl_functor_noise_distorted_init(void);
long vxl_functor_noise_gradient_init(void);
long vxl_functor_noise_simplex_init(void);
long vxl_functor_noise_sparse_convolution_init(void);
long vxl_functor_noise_value_convolution_init(void);
long vxl_functor_noise_value_cubicspline_init(void);
long vxl_functor_noise_voronoi_init(void);

// The six fractal classes, mono to turbulence.
long vxl_functor_fractal_init(void);

long vxl_functor_evaluate_init(void);
long vxl_functor_sampler_regular_init(void);
}

namespace vxl::functor {

// ---- class set-up ----

// The three evaluation entries of a functor class.
struct eval_entries {
    vxl_functor_fixed_fn fixed;
    vxl_functor_float32_fn f32;
    vxl_functor_float64_fn f64;
};

// The entry of the precision P (16.16 in int32_t).
template <class P> auto eval_entry(const eval_entries &e)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return e.fixed;
    else if constexpr (std::is_same_v<P, float>)
        return e.f32;
    else
        return e.f64;
}

// The entries as the private messages "evalfixed", "evalfloat32" and
// "evalfloat64", in that order.
std::array<vxl::method_row, 3> eval_methods(const eval_entries &e);

// A float64, long or symbol attribute at a byte offset of the object, with
// its own setter.
vxl::attr_row offset_attr(const char *name, qor_symbol *const *type, qor_method set, size_t offset, long flags = 0);
// A float64 array of 32 at a byte offset, with a long count field at
// count_offset when not 0, and its own setter.
vxl::attr_row array_attr(const char *name, qor_method set, size_t offset, size_t count_offset = 0, long flags = 0);

// A float64 list read and written by its own getter and setter.
vxl::attr_row list_attr(const char *name, qor_method get, qor_method set, size_t offset = 0);

// The rows of several tables (arrays or std::arrays) as one, in order: the
// runs classes share, such as the evaluation entries, and a class's own.
template <class Run> constexpr size_t run_size = std::tuple_size_v<Run>;
template <class Row, size_t N> constexpr size_t run_size<Row[N]> = N;

template <class First, class... More> auto join(const First &first, const More &...more)
{
    using Row = std::remove_cvref_t<decltype(*std::begin(first))>;
    std::array<Row, (run_size<First> + ... + run_size<More>)> all{};
    auto at = std::copy(std::begin(first), std::end(first), all.begin());
    ((at = std::copy(std::begin(more), std::end(more), at)), ...);
    return all;
}

// The class made from its rows, set up as a functor of the category under
// its short name (vxl_functor_setup_class), given its row entries when not
// null (they live as long as the library) and registered; null when it
// cannot be made.
qor_class *register_functor_class(const vxl::class_spec &spec, const char *category, const char *name,
                                  const row_entries *rows = nullptr);

// The class made from its rows with a matrix-operator description of the
// given numbers of inputs and outputs, and registered; null when it cannot
// be made.
qor_class *register_operator_class(const vxl::class_spec &spec, long inputs, long outputs);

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

// Whether the object is a "distance.euclidean.squared", whose value a caller
// may form inline as the sum of the squares in coordinate order.
bool sums_squares(void *ob);

// Whether two values count as equal for a setter: a NaN never does.
inline bool same(double a, double b)
{
    return a == b;
}

} // namespace vxl::functor

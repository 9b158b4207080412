// The curve functors: a value shaped by a curve through knots, a cubic
// spline of a named basis or linear interpolation; over a coordinate vector
// the product of the curve at each coordinate.
#include "core/attr.hpp"
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
#include "numerics/fixed.hpp"
#include "vexil/attr.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/spline.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace vxl::functor {
namespace {

// A curve in one precision. The count is the length of knots, and knots is null when the count is
// 0, so the two must change together.
template <class T> struct spline_record {
    int32_t step;
    int32_t count;
    T *knots; // the knot array of the precision, owned
    // Filled together with step from the basis name; the evaluators take both along with the
    // knots.
    T basis[16];
};

// Holds the same curve three times, once per precision. Changes to the knots or the basis must
// reach all three records, or the precisions would give different curves.
struct cubicspline {
    qor_object ob;
    qor_symbol *basis;
    spline_record<int32_t> fixed;
    spline_record<float> f32;
    spline_record<double> f64;
};

// Keeps its knots in float64 alone; the float32 entry narrows the two it needs at each evaluation.
struct linear {
    qor_object ob;
    double *knots; // owned
    int32_t count;
};

// Set by the init functions below, which must run before an object is made, as the constructors
// allocate from these classes.
qor_class *spline_class = nullptr;
qor_class *linear_class = nullptr;

// ---- knot arrays ----

// A new array of n values, zeroed; n of 0 is no array. False when it cannot
// be allocated.
template <class T> bool allocate(T **out, long n)
{
    *out = nullptr;
    // Succeeds with a null pointer, which lets a resize to 0 clear the curve without counting as a
    // failure.
    if (n == 0)
        return true;
    // The count is stored as an int32_t, and the byte size must fit a long: where long has 32
    // bits, that allows 268435455 doubles.
    if (n < 0 || n > INT32_MAX || n > LONG_MAX / long(sizeof(T)))
        return false;
    *out = static_cast<T *>(vxl_newptr(n * long(sizeof(T))));
    // Growing a curve copies only the old knots, so the added ones rely on this for their value of
    // 0.
    if (*out)
        std::fill(*out, *out + n, T(0));
    return *out != nullptr;
}

// Takes the pointer by reference and nulls it, so releasing twice does no harm.
template <class T> void release(T *&knots)
{
    if (knots)
        vxl_disposeptr(knots);
    knots = nullptr;
}

// Moves a record to a new array of n values and takes ownership of it. Going from 4 knots to 6
// keeps the four and leaves two zeros; going to 2 keeps the first two.
template <class T> void adopt(spline_record<T> &r, T *knots, long n)
{
    const long kept = std::min<long>(r.count, n);
    // Must come before the release, which frees the array copied from.
    if (kept > 0)
        std::copy(r.knots, r.knots + kept, knots);
    release(r.knots);
    r.knots = knots;
    r.count = int32_t(n);
}

// The records differ in type, so f has to be a generic callable.
template <class F> void each_record(cubicspline *x, F f)
{
    f(x->fixed);
    f(x->f32);
    f(x->f64);
}

// All three arrays are made before any is replaced, so a failure leaves no
// precision with knots the others lack: the curve then has none.
vxl_err resize(cubicspline *x, long n)
{
    if (n < 0)
        return VXL_ERR_INVALID_PTR;
    // Null from the start, because the test below stops at the first failure and the cleanup then
    // releases arrays that were never made.
    int32_t *kf = nullptr;
    float *k32 = nullptr;
    double *k64 = nullptr;
    if (!allocate(&kf, n) || !allocate(&k32, n) || !allocate(&k64, n)) {
        release(kf);
        release(k32);
        release(k64);
        each_record(x, [](auto &r) {
            release(r.knots);
            r.count = 0;
        });
        return VXL_ERR_INVALID_PTR;
    }
    adopt(x->fixed, kf, n);
    adopt(x->f32, k32, n);
    adopt(x->f64, k64, n);
    return VXL_ERR_NONE;
}

// ---- curve functions of one value ----

template <class T> const spline_record<T> &record_of(const cubicspline *x)
{
    if constexpr (std::is_same_v<T, float>)
        return x->f32;
    else
        return x->f64;
}

// Casts ob without a check, so it must be a cubicspline; T picks both the record and the
// evaluator.
template <class T> T spline_at(void *ob, T t)
{
    const spline_record<T> &r = record_of<T>(static_cast<const cubicspline *>(ob));
    if constexpr (std::is_same_v<T, float>)
        return vxl_cubicspline_general_eval_float32(r.step, r.count, r.knots, r.basis, t);
    else
        return vxl_cubicspline_general_eval_float64(r.step, r.count, r.knots, r.basis, t);
}

// Evenly spaced knots over 0..1; x outside is clamped, a NaN counts as 0.
template <class T> T linear_at(void *ob, T x)
{
    auto *l = static_cast<const linear *>(ob);
    const int32_t n = l->count;
    // A segment needs two knots. A single knot therefore gives 0, not its own value.
    if (n < 2)
        return 0;
    // The order of the tests handles NaN: both comparisons are false for it, which selects 0 and
    // keeps the index below in range.
    const T xc = x > T(1) ? T(1) : x > T(0) ? x : T(0);
    // With knots 0, 10, 20 and x of 0.75, t is 1.5 and i is 1, giving 10 + 10 * 0.5 = 15.
    const T t = T(n - 1) * xc;
    // At x of 1 with three knots t is 2, which has no knot after it; i is held at 1 and the
    // fraction becomes 1, so the result is the last knot.
    const int32_t i = std::min(int32_t(t), n - 2);
    const T a = T(l->knots[i]), b = T(l->knots[i + 1]);
    return a + (b - a) * (t - T(i));
}

// F is a template argument, so the compiler can inline the curve into the loop. Without
// coordinates the result is 1, the empty product.
template <class T, T (*F)(void *, T)> T over_coordinates(void *ob, int32_t n, const T *c)
{
    return scalar_product(ob, n, c, [](void *o, T x) { return F(o, x); });
}

// "evalfloat32" and "evalfloat64" over the curve function, "evalfixed"
// through "evalfloat64".
template <float (*F32)(void *, float), double (*F64)(void *, double)> constexpr eval_entries curve_entries()
{
    return {fixed_via_float64<over_coordinates<double, F64>>, over_coordinates<float, F32>,
            over_coordinates<double, F64>};
}

// ---- the cubic spline ----

void *spline_new()
{
    auto *x = static_cast<cubicspline *>(vxl_object_alloc(spline_class));
    if (!x)
        return nullptr;
    // Null before the call to setbasis, which returns early when the name equals the stored one
    // and would then leave the matrices unfilled.
    x->basis = nullptr;
    // Clears the knot pointers too, so that a later resize or free does not release a stray
    // address.
    each_record(x, [](auto &r) { r = {}; });
    vxl_functor_curve_cubicspline_setbasis(x, gensym("catmullrom"));
    return x;
}

void spline_free(cubicspline *x)
{
    each_record(x, [](auto &r) { release(r.knots); });
}

vxl_err spline_resize(cubicspline *x, long n)
{
    return x ? resize(x, n) : vxl_err(VXL_ERR_INVALID_PTR);
}

// An empty list keeps the current basis and is no error.
vxl_err spline_set_basis(cubicspline *x, void *, long argc, qor_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    return vxl_functor_curve_cubicspline_setbasis(x, vxl_atom_getsym(argv));
}

vxl_err spline_set_knots(cubicspline *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // A null or empty list gives 0, which removes the knots.
    const long n = argv ? std::max(argc, 0L) : 0;
    // Gives all three arrays room for n values before the loop writes to them; on failure the
    // curve is left without knots.
    if (const vxl_err err = resize(x, n))
        return err;
    for (long i = 0; i < n; ++i) {
        const double v = vxl_atom_getfloat(argv + i);
        // Each precision is converted from the atom's own value, not from another precision, so
        // none rounds twice.
        x->fixed.knots[i] = fixed::from_float(v);
        x->f32.knots[i] = float(v);
        x->f64.knots[i] = v;
    }
    return VXL_ERR_NONE;
}

// Getting "knots" answers the float64 knots.
vxl_err knots_get(long n, const double *knots, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return VXL_ERR_INVALID_PTR;
    qor_atom *dst = nullptr;
    const vxl_err err = vxl::give_atoms(n, count, atoms, &dst);
    // Runs to the count that give_atoms leaves, not to n, so the writes stay within the atoms it
    // reports.
    for (long i = 0; i < *count; ++i)
        atom_setfloat(dst + i, knots[i]);
    return err;
}

vxl_err spline_get_knots(cubicspline *x, void *, long *count, qor_atom **atoms)
{
    return x ? knots_get(x->f64.count, x->f64.knots, count, atoms) : vxl_err(VXL_ERR_INVALID_PTR);
}

// ---- the linear curve ----

void *linear_new()
{
    auto *l = static_cast<linear *>(vxl_object_alloc(linear_class));
    if (!l)
        return nullptr;
    // Null so that the first set of knots, or a free without one, has nothing to release.
    l->knots = nullptr;
    l->count = 0;
    return l;
}

void linear_free(linear *l)
{
    release(l->knots);
}

vxl_err linear_set_knots(linear *l, void *, long argc, qor_atom *argv)
{
    if (!l)
        return VXL_ERR_INVALID_PTR;
    const long n = argv ? std::max(argc, 0L) : 0;
    // Old knots go first, as none are carried over; if the allocation fails the curve is empty and
    // evaluates to 0.
    release(l->knots);
    l->count = 0;
    double *knots = nullptr;
    if (!allocate(&knots, n))
        return VXL_ERR_INVALID_PTR;
    for (long i = 0; i < n; ++i)
        knots[i] = vxl_atom_getfloat(argv + i);
    // Attached only once filled, together with the matching count.
    l->knots = knots;
    l->count = int32_t(n);
    return VXL_ERR_NONE;
}

vxl_err linear_get_knots(linear *l, void *, long *count, qor_atom **atoms)
{
    return l ? knots_get(l->count, l->knots, count, atoms) : vxl_err(VXL_ERR_INVALID_PTR);
}

} // namespace
} // namespace vxl::functor

extern "C" {

vxl_err vxl_functor_curve_cubicspline_setbasis(void *ob, qor_symbol *basis)
{
    auto *x = static_cast<vxl::functor::cubicspline *>(ob);
    if (!x || !basis)
        return VXL_ERR_GENERIC;
    // Symbols are unique per name, so comparing pointers compares names, and setting the same
    // basis again skips the refill.
    if (basis == x->basis)
        return VXL_ERR_NONE;
    x->basis = basis;
    // A name no basis has leaves the steps and matrices as they were.
    vxl_cubicspline_fillbasis_fixed(basis, x->fixed.basis, &x->fixed.step);
    vxl_cubicspline_fillbasis_float32(basis, x->f32.basis, &x->f32.step);
    vxl_cubicspline_fillbasis_float64(basis, x->f64.basis, &x->f64.step);
    return VXL_ERR_NONE;
}

vxl_err vxl_functor_curve_cubicspline_resize(void *ob, long n)
{
    return vxl::functor::spline_resize(static_cast<vxl::functor::cubicspline *>(ob), n);
}

long vxl_functor_curve_cubicspline_init(void)
{
    using namespace vxl::functor;
    // Joined below to the evaluation methods, so the class answers these by name as well.
    const vxl::method_row own[] = {
        {"resize", QOR_METHOD(vxl_functor_curve_cubicspline_resize)},
        {"setbasis", QOR_METHOD(vxl_functor_curve_cubicspline_setbasis)},
    };
    const vxl::attr_row attrs[] = {
        offset_attr("basis", &_vxl_sym_symbol, QOR_METHOD(spline_set_basis), offsetof(cubicspline, basis)),
        list_attr("knots", QOR_METHOD(spline_get_knots), QOR_METHOD(spline_set_knots), offsetof(cubicspline, f64)),
    };
    // The returned class is kept because spline_new allocates from it.
    spline_class = register_functor_class(
        {"vxl_functor_curve_cubicspline", QOR_METHOD(spline_new), QOR_METHOD(spline_free), long(sizeof(cubicspline)),
         QOR_A_NOTHING, join(eval_methods(curve_entries<spline_at<float>, spline_at<double>>()), own), attrs},
        "curve", "cubicspline");
    return 0;
}

long vxl_functor_curve_linear_init(void)
{
    using namespace vxl::functor;
    const vxl::attr_row attrs[] = {
        list_attr("knots", QOR_METHOD(linear_get_knots), QOR_METHOD(linear_set_knots), offsetof(linear, knots)),
    };
    // Adds no methods beyond the evaluation entries; knots change only through the attribute.
    linear_class = register_functor_class({"vxl_functor_curve_linear", QOR_METHOD(linear_new), QOR_METHOD(linear_free),
                                           long(sizeof(linear)), QOR_A_NOTHING,
                                           eval_methods(curve_entries<linear_at<float>, linear_at<double>>()), attrs},
                                          "curve", "linear");
    return 0;
}

} // extern "C"

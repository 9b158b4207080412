// What functor classes are built from: the wrapper that holds another
// functor, the converters that evaluate through an entry of another
// precision, the scalar and table combiners, and the triple array.
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
#include "functors/rows.hpp"
#include "numerics/fixed.hpp"
#include "vexil/memory.h"
#include "vexil/object.h"

#include <algorithm>
#include <climits>
#include <type_traits>

namespace {

// Sizes the stack buffer in through, so a conversion allocates nothing; a larger value costs stack
// on each call, and double coordinates already take 2048 bytes.
constexpr long max_coords = 256;

// Converts the first min(n, 256) coordinates, evaluates through f and
// converts the result back. A count below 1 converts nothing; without a
// point there are no coordinates.
template <class Dst, class Src, class Entry> Dst through(void *ob, long n, const Dst *c, Entry f)
{
    // Left unset past the first m values, so f must read no further than the count it is given.
    Src buffer[max_coords];
    // An n of 300 becomes 256, so coordinates past the buffer are dropped without an error; an n
    // of 0 or a null c gives f a count of 0.
    const long m = c ? std::min(n, max_coords) : 0;
    for (long i = 0; i < m; ++i)
        buffer[i] = vxl::functor::converted<Src>(c[i]);
    return vxl::functor::converted<Dst>(f(ob, int32_t(m), buffer));
}

} // namespace

extern "C" {

// Makes the functor called name and gives it to the wrapper, which owns it and frees it at the
// next init. Since w->ob is read first, the wrapper must be zeroed before its first init.
VXL_API vxl_err vxl_functor_wrapper_init(vxl_functor_wrapper *w, void *, qor_symbol *name)
{
    if (!w || !name)
        return VXL_ERR_INVALID_PTR;
    if (w->ob)
        vxl_object_free(w->ob);
    // Cleared before the new object is made, so that a failure leaves an empty wrapper instead of
    // a pointer to the freed functor.
    w->ob = nullptr;
    w->fi = nullptr;
    void *ob = nullptr;
    functor_interface *fi = nullptr;
    const vxl_err err = vxl_functor_new_object_with_interface(&ob, &fi, nullptr, name);
    if (err != VXL_ERR_NONE) {
        // An object handed back together with an error was not given to the wrapper, so it has to
        // be freed here.
        if (ob)
            vxl_object_free(ob);
        return err;
    }
    w->ob = ob;
    w->fi = fi;
    return VXL_ERR_NONE;
}

// The first template argument is the type of the caller's coordinates and result, the second the
// type f works in.
VXL_API int32_t vxl_functor_eval_fixed_with_float64(void *ob, long n, const int32_t *c, vxl_functor_float64_fn f)
{
    return through<int32_t, double>(ob, n, c, f);
}

// A float has 24 significant bits, so large fixed-point coordinates may round on the way to f; a
// double has room for all 32.
VXL_API int32_t vxl_functor_eval_fixed_with_float32(void *ob, long n, const int32_t *c, vxl_functor_float32_fn f)
{
    return through<int32_t, float>(ob, n, c, f);
}

VXL_API float vxl_functor_eval_float32_with_float64(void *ob, long n, const float *c, vxl_functor_float64_fn f)
{
    return through<float, double>(ob, n, c, f);
}

// Fractions finer than 16.16 are lost before f sees the coordinates, and again in its result.
VXL_API float vxl_functor_eval_float32_with_fixed(void *ob, long n, const float *c, vxl_functor_fixed_fn f)
{
    return through<float, int32_t>(ob, n, c, f);
}

VXL_API double vxl_functor_eval_float64_with_fixed(void *ob, long n, const double *c, vxl_functor_fixed_fn f)
{
    return through<double, int32_t>(ob, n, c, f);
}

VXL_API double vxl_functor_eval_float64_with_float32(void *ob, long n, const double *c, vxl_functor_float32_fn f)
{
    return through<double, float>(ob, n, c, f);
}

// Calls f once per coordinate and multiplies as it goes. Nothing is buffered, so the limit of 256
// coordinates in the converters does not apply here.
VXL_API int32_t vxl_functor_eval_fixed_with_scalar_product(void *ob, long n, const int32_t *c,
                                                           vxl_functor_scalar_fixed_fn f)
{
    return vxl::functor::scalar_product(ob, n, c, f);
}

VXL_API float vxl_functor_eval_float32_with_scalar_product(void *ob, long n, const float *c,
                                                           vxl_functor_scalar_float32_fn f)
{
    return vxl::functor::scalar_product(ob, n, c, f);
}

VXL_API double vxl_functor_eval_float64_with_scalar_product(void *ob, long n, const double *c,
                                                            vxl_functor_scalar_float64_fn f)
{
    return vxl::functor::scalar_product(ob, n, c, f);
}

// Adds f of each coordinate from left to right; no coordinates give 0, where the product gives
// 0x10000.
VXL_API int32_t vxl_functor_eval_fixed_with_scalar_sum(void *ob, long n, const int32_t *c,
                                                       vxl_functor_scalar_fixed_fn f)
{
    return vxl::functor::scalar_sum(ob, n, c, f);
}

VXL_API float vxl_functor_eval_float32_with_scalar_sum(void *ob, long n, const float *c,
                                                       vxl_functor_scalar_float32_fn f)
{
    return vxl::functor::scalar_sum(ob, n, c, f);
}

VXL_API double vxl_functor_eval_float64_with_scalar_sum(void *ob, long n, const double *c,
                                                        vxl_functor_scalar_float64_fn f)
{
    return vxl::functor::scalar_sum(ob, n, c, f);
}

// The table must hold 65536 entries, as the masked index can reach each of them: 0x18000 reads
// entry 0x8000, and -1 reads entry 0xFFFF.
VXL_API int32_t vxl_functor_eval_fixed_with_lut_wrap_product(void *, long n, const int32_t *c, const int32_t *table)
{
    return vxl::functor::lut<vxl::functor::combine::product, vxl::functor::lut_index::wrap>(n, c, table);
}

VXL_API int32_t vxl_functor_eval_fixed_with_lut_wrap_sum(void *, long n, const int32_t *c, const int32_t *table)
{
    return vxl::functor::lut<vxl::functor::combine::sum, vxl::functor::lut_index::wrap>(n, c, table);
}

// Coordinates outside the table read its nearest end: 0x18000 reads entry 0xFFFF and -1 reads
// entry 0. One full unit, 0x10000, reads the last entry here but the first one under wrap.
VXL_API int32_t vxl_functor_eval_fixed_with_lut_clip_product(void *, long n, const int32_t *c, const int32_t *table)
{
    return vxl::functor::lut<vxl::functor::combine::product, vxl::functor::lut_index::clip>(n, c, table);
}

VXL_API int32_t vxl_functor_eval_fixed_with_lut_clip_sum(void *, long n, const int32_t *c, const int32_t *table)
{
    return vxl::functor::lut<vxl::functor::combine::sum, vxl::functor::lut_index::clip>(n, c, table);
}

// Each array is tested by itself, since an init that failed part way leaves only some of them. The
// struct is zeroed at the end, so a second call finds nothing to free.
VXL_API vxl_err vxl_functor_combined_dynarray_destroy(vxl_functor_combined_dynarray *a)
{
    if (!a)
        return VXL_ERR_INVALID_PTR;
    if (a->fixed)
        vxl_disposeptr(a->fixed);
    if (a->f32)
        vxl_disposeptr(a->f32);
    if (a->f64)
        vxl_disposeptr(a->f64);
    *a = {};
    return VXL_ERR_NONE;
}

// The struct must be zeroed or come from an earlier init, because its old arrays are freed first.
// The new values are not set here. After a failed allocation the arrays already made stay in the
// struct for destroy to free.
VXL_API vxl_err vxl_functor_combined_dynarray_init(vxl_functor_combined_dynarray *a, long n)
{
    if (!a)
        return VXL_ERR_INVALID_PTR;
    // Runs before n is checked, so a refused n also leaves the struct empty.
    vxl_functor_combined_dynarray_destroy(a);
    // The largest float64 array must fit the allocator's long size.
    if (n < 0 || n > INT32_MAX || n > LONG_MAX / long(sizeof(double)))
        return VXL_ERR_INVALID_PTR;
    a->count = int32_t(n);
    a->fixed = static_cast<int32_t *>(vxl_newptr(n * long(sizeof(int32_t))));
    if (!a->fixed)
        return VXL_ERR_INVALID_PTR;
    a->f32 = static_cast<float *>(vxl_newptr(n * long(sizeof(float))));
    if (!a->f32)
        return VXL_ERR_INVALID_PTR;
    a->f64 = static_cast<double *>(vxl_newptr(n * long(sizeof(double))));
    return a->f64 ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

} // extern "C"

// Cubic spline bases and the evaluation of a spline in three precisions.
#include "vexil/spline.h"
#include "numerics/spline.hpp"
#include "numerics/fixed.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace {

// m holds four rows of four weights, highest power of t first; each row is combined with four
// consecutive values. step is how far the next segment's values start after this one's. At t = 0
// only the last row counts: for catmullrom it is 0, 1, 0, 0, the second value.
struct basis {
    const char *name;
    int32_t step;
    double m[16];
};

constexpr double sixth = 1.0 / 6.0, two_thirds = 2.0 / 3.0;

// The position in this table ties an entry to its symbol in names.
const basis bases[] = {
    {"bezier", 3, {-1, 3, -3, 1, 3, -6, 3, 0, -3, 3, 0, 0, 1, 0, 0, 0}},
    {"bspline", 1, {-sixth, 0.5, -0.5, sixth, 0.5, -1, 0.5, 0, -0.5, 0, 0.5, 0, sixth, two_thirds, sixth, 0}},
    {"catmullrom", 1, {-0.5, 1.5, -1.5, 0.5, 1, -2.5, 2, -0.5, -0.5, 0, 0.5, 0, 0, 1, 0, 0}},
    {"hermite", 2, {2, -2, 1, 1, -3, 3, -2, -1, 0, 0, 1, 0, 1, 0, 0, 0}},
    {"power", 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
};
constexpr int basis_count = int(std::size(bases));

// Written by every init, with the same values, so racing first calls agree.
std::atomic<qor_symbol *> names[basis_count];
std::atomic<bool> initialised{false};

// Compares symbol pointers, not text, relying on gensym giving one pointer per name. The acquire
// load makes the names stored before the flag visible, so relaxed loads suffice in the loop.
const basis *find(qor_symbol *name)
{
    if (!initialised.load(std::memory_order_acquire))
        vxl_cubicspline_init();
    for (int b = 0; b < basis_count; ++b)
        if (name == names[b].load(std::memory_order_relaxed))
            return &bases[b];
    return nullptr;
}

// out needs room for 16 elements. On an error neither out nor step is written.
template <class T, class Convert> vxl_err fill(qor_symbol *name, T *out, int32_t *step, Convert convert)
{
    if (!name || !out || !step)
        return VXL_ERR_GENERIC;
    const basis *b = find(name);
    if (!b)
        return VXL_ERR_GENERIC;
    *step = b->step;
    for (int k = 0; k < 16; ++k)
        out[k] = convert(b->m[k]);
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API long vxl_cubicspline_init(void)
{
    for (int b = 0; b < basis_count; ++b)
        names[b].store(gensym(bases[b].name), std::memory_order_relaxed);
    // Must follow the name stores, as the release publishes them to find.
    initialised.store(true, std::memory_order_release);
    return 0;
}

VXL_API vxl_err vxl_cubicspline_fillbasis_fixed(qor_symbol *name, int32_t *basis, int32_t *step)
{
    return fill(name, basis, step, [](double v) { return vxl::fixed::from_float(v); });
}

VXL_API vxl_err vxl_cubicspline_fillbasis_float32(qor_symbol *name, float *basis, int32_t *step)
{
    return fill(name, basis, step, [](double v) { return float(v); });
}

VXL_API vxl_err vxl_cubicspline_fillbasis_float64(qor_symbol *name, double *basis, int32_t *step)
{
    return fill(name, basis, step, [](double v) { return v; });
}

VXL_API float vxl_cubicspline_general_eval_float32(int32_t step, int32_t count, const float *values,
                                                   const float *basis, float t)
{
    return vxl::spline::eval(step, count, values, basis, t);
}

VXL_API double vxl_cubicspline_general_eval_float64(int32_t step, int32_t count, const double *values,
                                                    const double *basis, double t)
{
    return vxl::spline::eval(step, count, values, basis, t);
}

VXL_API int32_t vxl_cubicspline_general_eval_fixed(int32_t t, int32_t step, int32_t count, const int32_t *values,
                                                   const int32_t *basis)
{
    const int64_t n = vxl::spline::last_segment(step, count);
    if (!values || !basis || n < 0)
        return 0;
    const int32_t tc = t < 0 ? 0 : t > 65536 ? 65536 : t;
    // Spreads t over the n + 1 segments, with 65536 as 1.0. For t = 32768 and n = 2, u is 98304:
    // segment 1, fraction 32768.
    const int64_t u = int64_t(double(float(tc)) / 65536.0 * double(float(n + 1)) * 65536.0);
    int64_t s = u / 65536;
    // At t = 65536 the quotient is n + 1. Clamping to n leaves a fraction of exactly 1.0, the end
    // of the last segment.
    if (s > n)
        s = n;
    const int32_t *v = values + s * step;
    int32_t p[4], c[4];
    // Dropping 8 of the 16 fraction bits leaves headroom in the products below.
    for (int k = 0; k < 4; ++k)
        p[k] = v[k] >> 8;
    for (int r = 0; r < 4; ++r) {
        c[r] = 0;
        // A weight with 16 fraction bits times a value with 8 has 24, and the shift returns to 16:
        // 0.5 times 2.0 is 32768 * 512 >> 8 = 65536.
        for (int k = 0; k < 4; ++k)
            c[r] = vxl::fixed::add(c[r], vxl::fixed::mul_raw(basis[4 * r + k], p[k]) >> 8);
    }
    const int32_t f = int32_t((u - s * 65536) >> 8);
    int32_t result = c[0];
    // Horner's rule from the cubic term down. Both factors carry 8 fraction bits, so the product
    // has 16 again and needs no shift.
    for (int r = 1; r < 4; ++r)
        result = vxl::fixed::add(vxl::fixed::mul_raw(result >> 8, f), c[r]);
    return result;
}

} // extern "C"

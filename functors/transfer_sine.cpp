// The sine transfer: sin(2 pi x) per coordinate, multiplied. Fixed point
// reads a class-wide table of one period instead of calling sin; the table is
// filled once, by the first fixed-point evaluation, whichever thread it runs.
#include "functors/adapters.hpp"
#include "functors/transfer.hpp"
#include "vexil/math.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace vxl::functor {
namespace {

constexpr double two_pi = 6.283185307179586;
constexpr long table_size = 65536;

int32_t *_sine_fixlut = nullptr; // allocated at class set-up, kept for the library's life
std::once_flag _sine_fixlut_init;
std::atomic<bool> filled{false}; // the fast check before the once flag

void vxl_functor_transfer_sine_fixlut_init()
{
    for (long i = 0; i < table_size; ++i)
        _sine_fixlut[i] = fixed::from_float(vxl_math_sin(double(i) * fixed::to_float64 * two_pi));
    filled.store(true, std::memory_order_release);
}

// The filled table; null when it could not be allocated.
const int32_t *sine_table()
{
    if (!_sine_fixlut)
        return nullptr;
    if (!filled.load(std::memory_order_acquire))
        std::call_once(_sine_fixlut_init, vxl_functor_transfer_sine_fixlut_init);
    return _sine_fixlut;
}

void sine_rows_float64(void *ob, const run<double> &r, double *out)
{
    product_rows(ob, r, out, [](void *, double x) { return vxl_math_sin(two_pi * x); });
}

void sine_rows_fixed(void *ob, const run<int32_t> &r, int32_t *out)
{
    const int32_t *table = sine_table();
    if (!table)
        std::fill(out, out + r.count, 0);
    else
        product_rows(ob, r, out, [table](void *, int32_t x) { return table[x & 0xFFFF]; });
}

} // namespace

void sine_prepare()
{
    if (!_sine_fixlut)
        _sine_fixlut = new (std::nothrow) int32_t[table_size];
}

double sine_float64(void *, int32_t n, const double *c)
{
    return combine_values<combine::product, double>(n, [c](long i) { return vxl_math_sin(two_pi * c[i]); });
}

float sine_float32(void *ob, int32_t n, const float *c)
{
    return vxl_functor_eval_float32_with_float64(ob, n, c, sine_float64);
}

int32_t sine_fixed(void *, int32_t n, const int32_t *c)
{
    const int32_t *table = sine_table();
    return table ? lut<combine::product, lut_index::wrap>(n, c, table) : 0;
}

const row_entries sine_rows = {sine_rows_fixed, rows_via<float, double, sine_rows_float64>, sine_rows_float64};

} // namespace vxl::functor

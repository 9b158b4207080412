// Scalar math functions. Values within one period of the range take the
// branches without a division; further out the result is the plain
// q - trunc(q) form, not an exact remainder, as the operators define it.
// The fast float32 functions trade the last digits for a table read or a
// short polynomial in per-pixel loops.
#include "vexil/math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct range {
    double mn, r;
};

range order(double lo, double hi)
{
    return lo <= hi ? range{lo, hi - lo} : range{hi, lo - hi};
}

double frac(double q)
{
    return q - std::trunc(q);
}

// Chebyshev coefficients, c0 first, of the series pieces of J1.
constexpr double j1_0_coef[] = {
    1.2967175412105298, -1.1918011605412169, 1.2879940988576777, -0.6614439341345433,
    0.1777091172397283, -0.02917552480615421, 0.00324027018268386, -0.00026044438934858,
    1.588701923993e-05, -7.6175878054e-07,  2.949707007e-08,    -9.424213e-10,
    2.528124e-11,       -5.7774e-13,         1.139e-14,          -2e-16,
};
constexpr double p1_coef[] = {
    2.0018060817200274, 0.00089898983308594, -3.98728430049e-06, 6.177633961e-08, -1.87189075e-09,
    8.816899e-11,       -5.70486e-12,        4.6992e-13,         -4.684e-14,      5.45e-15,
    -7.2e-16,           1.1e-16,             -2e-17,
};
constexpr double q1_coef[] = {
    0.09355557413907065, -9.627723549157e-05, 9.138615258e-07, -2.095978138e-08, 8.2291933e-10,
    -4.683664e-11,       3.51522e-12,         -3.2643e-13,     3.597e-14,        -4.56e-15,
    6.5e-16,             -1e-16,              2e-17,
};

// Clenshaw's recurrence for the sum of c[k] T_k(u) with the first term halved.
template <std::size_t N> double chebyshev(double u, const double (&c)[N])
{
    const double y = 2 * u;
    double b0 = 0, b1 = 0, b2 = 0;
    for (std::size_t k = N; k-- > 0;) {
        b2 = b1;
        b1 = b0;
        b0 = y * b1 - b2 + c[k];
    }
    return (b0 - b2) / 2;
}

// The square-root significands: index bit 15 set for [1, 2), clear for [2, 4)
// (the low bit of the argument's exponent), the other bits the top 15
// significand bits of the argument.
struct sqrt_table {
    uint32_t v[65536];

    sqrt_table()
    {
        for (uint32_t i = 0; i < 32768; ++i) {
            const uint32_t m = i << 8;
            v[32768 + i] = std::bit_cast<uint32_t>(std::sqrt(std::bit_cast<float>(m | 0x3F800000u))) & 0x7FFFFFu;
            v[i] = std::bit_cast<uint32_t>(std::sqrt(std::bit_cast<float>(m | 0x40000000u))) & 0x7FFFFFu;
        }
    }
};

// Built once, by whichever thread comes first; the others wait for it.
const uint32_t *fast_sqrt_table()
{
    static const sqrt_table t;
    return t.v;
}

// The arc cosine polynomial (Abramowitz and Stegun 4.4.45), shared by asin.
float acos_poly(float x)
{
    return (((-0.0187293f * x + 0.074261f) * x - 0.2121144f) * x + 1.5707288f) * std::sqrt(1.0f - x);
}

} // namespace

extern "C" {

VXL_API double vxl_math_fmod(double x, double y)
{
    if (y == 0)
        return 0;
    const double m = std::fabs(y);
    if (-m < x && x < m)
        return x;
    if (m <= x && x < 2 * m)
        return x - m;
    if (-2 * m < x && x <= -m)
        return x + m;
    return frac(x / m) * m; // a NaN x or y ends here as NaN
}

VXL_API double vxl_math_fold(double x, double lo, double hi)
{
    const auto [mn, r] = order(lo, hi);
    if (r == 0)
        return mn;
    const double d = std::fabs(x - mn);
    if (d <= r)
        return mn + d;
    if (d <= 2 * r)
        return mn + 2 * r - d;
    const double q = d / r;
    double f = frac(q);
    if (std::fmod(std::trunc(q), 2.0) != 0) // odd number of whole ranges (NaN stays NaN)
        f = 1 - f;
    return mn + f * r;
}

VXL_API double vxl_math_wrap(double x, double lo, double hi)
{
    const auto [mn, r] = order(lo, hi);
    if (r == 0)
        return mn;
    const double d = x - mn;
    if (d > 2 * r)
        return mn + frac(d / r) * r;
    if (d > r)
        return mn + d - r;
    if (d >= 0)
        return mn + d;
    if (d >= -r)
        return mn + r + d;
    double t = frac(d / r) * r; // below -r, or NaN
    if (t < 0)
        t += r;
    return mn + t;
}

#define VXL_MATH_WRAP1(name)                                                                       \
    VXL_API double vxl_math_##name(double x) { return std::name(x); }
VXL_MATH_WRAP1(cos)
VXL_MATH_WRAP1(sin)
VXL_MATH_WRAP1(tan)
VXL_MATH_WRAP1(acos)
VXL_MATH_WRAP1(asin)
VXL_MATH_WRAP1(atan)
VXL_MATH_WRAP1(cosh)
VXL_MATH_WRAP1(sinh)
VXL_MATH_WRAP1(tanh)
VXL_MATH_WRAP1(acosh)
VXL_MATH_WRAP1(asinh)
VXL_MATH_WRAP1(atanh)
VXL_MATH_WRAP1(exp)
VXL_MATH_WRAP1(expm1)
VXL_MATH_WRAP1(exp2)
VXL_MATH_WRAP1(log)
VXL_MATH_WRAP1(log2)
VXL_MATH_WRAP1(log10)
VXL_MATH_WRAP1(sqrt)
VXL_MATH_WRAP1(ceil)
VXL_MATH_WRAP1(floor)
VXL_MATH_WRAP1(round)
VXL_MATH_WRAP1(trunc)
#undef VXL_MATH_WRAP1

VXL_API double vxl_math_atan2(double y, double x)
{
    return std::atan2(y, x);
}

VXL_API double vxl_math_hypot(double x, double y)
{
    return std::hypot(x, y);
}

VXL_API double vxl_math_pow(double base, double exponent)
{
    return std::pow(base, exponent);
}

VXL_API double vxl_math_j1_0(double x)
{
    const double t = x / 8;
    return t * chebyshev(2 * t * t - 1, j1_0_coef);
}

VXL_API double vxl_math_p1(double x)
{
    const double t = 8 / x;
    return chebyshev(2 * t * t - 1, p1_coef);
}

VXL_API double vxl_math_q1(double x)
{
    const double t = 8 / x;
    return t * chebyshev(2 * t * t - 1, q1_coef);
}

VXL_API double vxl_math_j1(double x)
{
    if (!std::isfinite(x)) // NaN, and the limit 0 at either infinity
        return 0;
    if (x < -8)
        return -vxl_math_j1(-x);
    if (x <= 8)
        return vxl_math_j1_0(x);
    const double z = x - 2.356194490192345; // 3 pi / 4
    return 0.7978845608028654 / std::sqrt(x) * (vxl_math_p1(x) * std::cos(z) - vxl_math_q1(x) * std::sin(z));
}

VXL_API uint64_t vxl_math_roundup_poweroftwo(uint64_t n)
{
    uint64_t v = n - 1;
    for (int s = 1; s < 64; s *= 2)
        v |= v >> s;
    return v + 1;
}

VXL_API int vxl_math_is_poweroftwo(uint64_t n)
{
    return (n & (n - 1)) == 0;
}

VXL_API int vxl_math_is_finite(float x)
{
    return !std::isinf(x);
}

VXL_API int vxl_math_is_nan(float x)
{
    return std::isnan(x);
}

VXL_API int vxl_math_is_valid(float x)
{
    return std::isfinite(x);
}

VXL_API float vxl_math_project_to_sphere(float r, float x, float y)
{
    const float d = std::sqrt(x * x + y * y);
    if (r * 0.7071067811865476 > d)
        return std::sqrt(r * r - d * d);
    const float t = r / 1.4142135f;
    return t * t / d;
}

VXL_API void vxl_math_fast_sqrt_table_init(void)
{
    fast_sqrt_table();
}

VXL_API float vxl_math_fast_sqrt(float x)
{
    const uint32_t b = std::bit_cast<uint32_t>(x);
    // One comparison sends both zeros, every negative, infinity and NaN aside.
    if (b - 1 >= 0x7F7FFFFFu) {
        if (b == 0x7F800000u || (b & 0x7FFFFFFFu) == 0)
            return x;
        return std::numeric_limits<float>::quiet_NaN();
    }
    const uint32_t *table = fast_sqrt_table();
    const uint32_t e = (((b - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    return std::bit_cast<float>(e | table[(b >> 8) & 0xFFFF]);
}

VXL_API float vxl_math_fast_invsqrt(float x)
{
    const float y = std::bit_cast<float>(0x5F3759DFu - uint32_t(std::bit_cast<int32_t>(x) >> 1));
    return (x * -0.5f * y * y + 1.5f) * y;
}

VXL_API float vxl_math_fast_sin(float x)
{
    const float x2 = x * x;
    return ((0.00761f * x2 - 0.16605f) * x2 + 1.0f) * x;
}

VXL_API float vxl_math_fast_cos(float x)
{
    const float x2 = x * x;
    return (0.03705f * x2 - 0.4967f) * x2 + 1.0f;
}

VXL_API float vxl_math_fast_tan(float x)
{
    const float x2 = x * x;
    return ((((((0.009516809f * x2 + 0.002900525f) * x2 + 0.02456509f) * x2 + 0.05337406f) * x2 + 0.1333924f) * x2 +
             0.3333314f) * x2 + 1.0f) * x;
}

VXL_API float vxl_math_fast_acos(float x)
{
    return acos_poly(x);
}

VXL_API float vxl_math_fast_asin(float x)
{
    return 1.5707964f - acos_poly(x);
}

VXL_API float vxl_math_fast_atan(float x)
{
    const float x2 = x * x;
    return ((((((((0.0028662258f * x2 - 0.016165737f) * x2 + 0.042909615f) * x2 - 0.07528964f) * x2 + 0.10656264f) *
                  x2 - 0.142089f) * x2 + 0.19993551f) * x2 - 0.33333147f) * x2 + 1.0f) * x;
}

} // extern "C"

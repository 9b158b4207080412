// Scalar math functions. Values within one period of the range take the
// branches without a division; further out the result is the plain
// q - trunc(q) form, not an exact remainder, as the operators define it.
#include "vexil/math.h"

#include <cmath>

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

} // extern "C"

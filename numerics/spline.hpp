// The floating-point spline evaluation, inline for callers that evaluate
// many short splines (the value cubic-spline noise).
#pragma once

#include <cstdint>

namespace vxl::spline {

// The last segment index, or -1 when there are fewer than 4 values.
inline int64_t last_segment(int32_t step, int32_t count)
{
    return step < 1 || count < 4 ? -1 : (int64_t(count) - 4) / step;
}

// t within [0, 1]; NaN as 0.
template <class T> inline T clamp_unit(T t)
{
    return t > T(1) ? T(1) : t >= T(0) ? t : T(0);
}

// One segment of four values p at f in [0, 1].
template <class T> inline T segment(const T *p, const T *m, T f)
{
    T c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3] * p[3];
    return ((c[0] * f + c[1]) * f + c[2]) * f + c[3];
}

template <class T> inline T eval(int32_t step, int32_t count, const T *values, const T *m, T t)
{
    const int64_t n = last_segment(step, count);
    if (!values || !m || n < 0)
        return 0;
    const T u = T(n + 1) * clamp_unit(t);
    int64_t s = int64_t(u);
    if (s > n)
        s = n; // t = 1 ends the last segment
    const T f = u - T(s);
    return segment(values + s * step, m, f);
}

} // namespace vxl::spline

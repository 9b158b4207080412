// Float32 comparisons by units in the last place, and attribute read-backs.
#pragma once

#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace test {

// Distance in representable float32 values; signed zeros are 0 apart.
inline int64_t ulps(float a, float b)
{
    // Catches +0 and -0 as well as equal infinities before any bits are compared.
    if (a == b)
        return 0;
    // The largest distance, so a NaN fails any smaller limit.
    if (std::isnan(a) || std::isnan(b))
        return INT64_MAX;
    // Lays floats out in order on one integer line. Negative floats have bit patterns that grow as
    // the value falls, so they are mirrored: -0 maps to 0 and the smallest negative value to -1,
    // which puts it 2 steps from the smallest positive one.
    auto key = [](float f) {
        int32_t i;
        std::memcpy(&i, &f, 4);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    return std::llabs(key(a) - key(b));
}

template <size_t N> std::array<float, N> floats(void *o, const char *name)
{
    // Zeroed first, so components the attribute doesn't fill read as 0.
    std::array<float, N> v{};
    vxl_attr_getfloat_array(o, gensym(name), long(N), v.data());
    return v;
}

inline qor_err set(void *o, const char *name, std::vector<double> vals)
{
    std::vector<qor_atom> a(vals.size());
    for (size_t i = 0; i < vals.size(); ++i)
        atom_setfloat(&a[i], vals[i]);
    return object_attr_setvalueof(o, gensym(name), long(a.size()), a.data());
}

// Passes when every component pair passes the test.
template <size_t N, class F>
::testing::AssertionResult each(const std::array<float, N> &got, const std::array<float, N> &want, F ok)
{
    for (size_t i = 0; i < N; ++i)
        if (!ok(got[i], want[i])) {
            // Stops at the first bad component but prints both arrays whole.
            auto r = ::testing::AssertionFailure() << "component " << i << ": got (";
            for (float f : got)
                r << f << " ";
            r << ") want (";
            for (float f : want)
                r << f << " ";
            return r << ")";
        }
    return ::testing::AssertionSuccess();
}

template <size_t N>
::testing::AssertionResult within_ulps(const std::array<float, N> &got, const std::array<float, N> &want, int64_t max)
{
    return each(got, want, [max](float a, float b) { return ulps(a, b) <= max; });
}

template <size_t N>
::testing::AssertionResult near(const std::array<float, N> &got, const std::array<float, N> &want, double tol)
{
    // Compared in double, limit included; a NaN fails because the comparison is false.
    return each(got, want, [tol](float a, float b) { return std::fabs(double(a) - b) <= tol; });
}

} // namespace test

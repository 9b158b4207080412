// The operations the vector types and the quaternion share, written once over
// the component count. The public types are plain structs of floats; they are
// read into and written from std::array through memcpy, which the compiler
// turns into register moves and which stays defined for any of them.
#pragma once

#include "vexil/math.h"
#include "vexil/vecmath.h"

#include <array>
#include <cmath>
#include <cstring>

namespace vxl::vecn {

template <class V> constexpr int count = sizeof(V) / sizeof(float);
template <class V> using comps = std::array<float, count<V>>;

// The square roots of the family: float64, back to float32.
inline float root(float s)
{
    return static_cast<float>(vxl_math_sqrt(s));
}

template <class V> comps<V> load(const V *v)
{
    comps<V> c;
    std::memcpy(c.data(), v, sizeof c);
    return c;
}

template <class V> void store(V *v, const comps<V> &c)
{
    std::memcpy(v, c.data(), sizeof c);
}

template <class V, class F> void map2(V *out, const V *a, const V *b, F f)
{
    comps<V> x = load(a);
    const comps<V> y = load(b);
    for (int i = 0; i < count<V>; ++i)
        x[i] = f(x[i], y[i]);
    store(out, x);
}

template <class V> void fill(V *v, float s)
{
    comps<V> c;
    c.fill(s);
    store(v, c);
}

template <class V> void assign(V *dst, const V *src)
{
    if (dst != src)
        std::memcpy(dst, src, sizeof(V));
}

template <class V> void from_array(V *dst, const float *a)
{
    std::memmove(dst, a, sizeof(V));
}

template <class V> void to_array(const V *src, float *a)
{
    std::memmove(a, src, sizeof(V));
}

// Coordinates through pointers, as many as the type has.
template <class V, class... P> void to_coords(const V *src, P *...p)
{
    static_assert(sizeof...(P) == count<V>);
    const comps<V> c = load(src);
    int i = 0;
    ((*p = c[i++]), ...);
}

template <class V> int equal(const V *a, const V *b)
{
    const comps<V> x = load(a), y = load(b);
    for (int i = 0; i < count<V>; ++i)
        if (!(x[i] == y[i]))
            return 0;
    return 1;
}

template <class V> int not_equal(const V *a, const V *b)
{
    return !equal(a, b);
}

template <class V> void mult(V *out, const V *a, const V *b)
{
    map2(out, a, b, [](float p, float q) { return p * q; });
}

template <class V> void add(V *out, const V *a, const V *b)
{
    map2(out, a, b, [](float p, float q) { return p + q; });
}

template <class V> void sub(V *out, const V *a, const V *b)
{
    map2(out, a, b, [](float p, float q) { return p - q; });
}

template <class V> void max(V *out, const V *a, const V *b)
{
    map2(out, a, b, [](float p, float q) { return p > q ? p : q; });
}

template <class V> void min(V *out, const V *a, const V *b)
{
    map2(out, a, b, [](float p, float q) { return p < q ? p : q; });
}

template <class V> void scale(V *out, const V *v, float s)
{
    comps<V> c = load(v);
    for (float &x : c)
        x *= s;
    store(out, c);
}

template <class V> void div(V *out, const V *v, float s)
{
    scale(out, v, s == 0 ? 0.0f : 1.0f / s);
}

template <class V> float get_coord(const V *v, int i)
{
    return i >= 0 && i < count<V> ? load(v)[i] : 0.0f;
}

template <class V> float dot(const V *a, const V *b)
{
    const comps<V> x = load(a), y = load(b);
    float s = 0;
    for (int i = 0; i < count<V>; ++i)
        s += x[i] * y[i];
    return s;
}

template <class V> float mag_sqr(const V *v)
{
    return dot(v, v);
}

template <class V> float mag(const V *v)
{
    const float s = mag_sqr(v);
    return s == 0 ? 0.0f : root(s);
}

template <class V> void negate(V *v)
{
    scale(v, v, -1.0f);
}

template <class V> void lerp(V *out, float t, const V *a, const V *b)
{
    map2(out, a, b, [t](float p, float q) { return p + (q - p) * t; });
}

template <class V> int is_valid(const V *v)
{
    for (float x : load(v))
        if (!std::isfinite(x))
            return 0;
    return 1;
}

// A vector too short to scale safely (squared length at most 1e-5) becomes
// 1e-5 in every component, so callers never divide by a zero length.
template <class V> float normalize(V *v)
{
    constexpr float tiny = 1e-5f;
    const float s = mag_sqr(v);
    if (s > tiny) {
        const float f = 1.0f / root(s);
        scale(v, v, f);
        return f;
    }
    fill(v, tiny);
    return tiny;
}

} // namespace vxl::vecn

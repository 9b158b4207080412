// The filter functors' shared object layout and kernels, and the row entries
// of every vector unit. Five kernels are functions of the whole coordinate
// vector (bessel, box, catmullrom, disk, gaussian), four the product of a
// one-coordinate kernel (lanczossinc, mitchell, sinc, triangle). Each kernel
// is one template over float32 and float64 whose roundings are written out
// as conversions, and the fixed-point entries that work in float32 read
// their 16.16 coordinates through the same template.
#pragma once

#include "core/vector_unit.hpp"
#include "functors/precision.hpp"
#include "functors/rows.hpp"
#include "numerics/fixed.hpp"
#include "vexil/math.h"
#include "vexil/object.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace vxl::functor {

// The classes whose row entries are compiled per vector unit: all of them.
#define VXL_FILTER_ROWS(X)                                                                         \
    X(bessel) X(box) X(catmullrom) X(disk) X(gaussian) X(lanczossinc) X(mitchell) X(sinc) X(triangle)

// One vector unit's row entries of every class (filter_rows_unit.hpp).
struct filter_row_set {
#define VXL_FILTER_MEMBER_(name) row_entries name;
    VXL_FILTER_ROWS(VXL_FILTER_MEMBER_)
#undef VXL_FILTER_MEMBER_
};

VXL_UNIT_COPIES(filter_row_set, filter_rows)

namespace filter_fns {
enum param { width, alpha, b, c, param_count };
}

struct filter_kind;

// One layout for every filter class: the attributes, then what each class
// derives from them.
struct filter_object {
    qor_object ob;
    const filter_kind *kind;
    double p[filter_fns::param_count];
    double inv;  // 1 / width
    double w2;   // bessel: (width / 2)^2
    double half; // box: width / 2
    double d;    // disk: 1 / (width / 2)^2
    double o;    // gaussian: exp(-alpha width^2), the value taken off so the kernel ends at 0
    double k[9]; // mitchell: the two cubic pieces
    int32_t half_fixed, width_fixed, d_fixed;
};

namespace filter_fns {

constexpr double pi = 3.141592653589793;

// A coordinate in the kernel's precision: 16.16 becomes float32 by scaling.
template <class T, class In> T load(In v)
{
    if constexpr (is_fixed<In>)
        return T(float(v) * fixed::to_float32);
    else
        return T(v);
}

// ---- kernels of the whole vector: f<T>(filter, n, coordinates of type In) ----
// fixed_native: whether 16.16 is worked in 16.16, else in float32.

struct bessel {
    static constexpr bool fixed_native = false;
    static double value(double r2, double s)
    {
        if (!(s < 1))
            return 0;
        const double r = vxl_math_sqrt(r2);
        if (r == 0)
            return pi;
        return vxl_math_j1(pi * r) * (2 * vxl_math_cos(vxl_math_sqrt(s) * (pi / 2))) / r;
    }
    template <class T, class In> static T f(const filter_object *o, long n, const In *c)
    {
        const T w2 = T(o->w2);
        T r2 = 0, s = 0;
        for (long i = 0; i < n; ++i) {
            const T x = load<T>(c[i]);
            const T sq = x * x;
            r2 += sq;
            s += sq / w2;
        }
        return T(value(r2, s));
    }
};

// No coordinates pass every test, so the empty box is 1.
struct box {
    static constexpr bool fixed_native = true;
    template <class T, class In> static T f(const filter_object *o, long n, const In *c)
    {
        for (long i = 0; i < n; ++i) {
            if constexpr (is_fixed<T>) {
                if (!(std::abs(int64_t(c[i])) <= o->half_fixed))
                    return 0;
            } else if (!(double(std::abs(c[i])) <= o->half)) {
                return 0;
            }
        }
        return is_fixed<T> ? T(fixed::one) : T(1);
    }
};

// L is summed in float64 and rounded to the precision after each addition.
struct catmullrom {
    static constexpr bool fixed_native = false;
    template <class T, class In> static T f(const filter_object *o, long n, const In *c)
    {
        T l = 0, q = 0;
        for (long i = 0; i < n; ++i) {
            const double x = double(load<T>(c[i])) * o->inv;
            l = T(double(l) + std::abs(x));
            const T xt = T(x);
            q += xt * xt;
        }
        if (l >= T(2))
            return 0;
        if (l < T(1))
            return (q * T(-5) + l * T(3) * q) + T(2);
        return (l * T(-8) + (q * T(5) - l * q)) + T(4);
    }
};

// The 16.16 terms stay non-negative, so the sum stops as soon as it reaches
// 1; a product that would pass 64 bits is past it already.
struct disk {
    static constexpr bool fixed_native = true;
    template <class T, class In> static T f(const filter_object *o, long n, const In *c)
    {
        if constexpr (is_fixed<T>) {
            int64_t s = 0;
            for (long i = 0; i < n && s < fixed::one; ++i) {
                const int64_t sq = (int64_t(c[i]) * c[i]) >> 16;
                if (o->d_fixed != 0 && sq > INT64_MAX / o->d_fixed)
                    return 0;
                s += (sq * o->d_fixed) >> 16;
            }
            return s < fixed::one ? fixed::one : 0;
        } else {
            const T d = T(o->d);
            T s = 0;
            for (long i = 0; i < n; ++i)
                s += (c[i] * c[i]) * d;
            return s < T(1) ? T(1) : T(0);
        }
    }
};

// The quotient by width is formed in float64, the exponential rounded to the
// precision, and o taken off in float64.
// A sum of one term per coordinate, finished: rows form the terms of
// constant columns once.
struct gaussian {
    static constexpr bool fixed_native = false;
    template <class T, class In> static T term(const filter_object *o, In c)
    {
        const T x = load<T>(c);
        const T q = T(double(x + x) / o->p[width]);
        return q * q;
    }
    template <class T> static T finish(const filter_object *o, T s)
    {
        const T e = T(vxl_math_exp(-(double(s) * o->p[alpha])));
        const T v = T(double(e) - o->o);
        return v < 0 ? T(0) : v;
    }
    template <class T, class In> static T f(const filter_object *o, long n, const In *c)
    {
        T s = 0;
        for (long i = 0; i < n; ++i)
            s += term<T>(o, c[i]);
        return finish(o, s);
    }
};

// A whole-vector kernel's value in precision P.
template <class K, class P> P whole_value(const filter_object *o, int32_t n, const P *c)
{
    if constexpr (is_fixed<P> && !K::fixed_native)
        return fixed::from_float(K::template f<float>(o, n, c));
    else
        return K::template f<P>(o, n, c);
}

// ---- one-coordinate kernels: k<T>(filter, x) ----
// Fixed: the precision their 16.16 entries work in, through the converters.

struct lanczossinc {
    using fixed_in = float;
    template <class T> static T k(const filter_object *o, T x)
    {
        const T t = T(std::abs(double(x) * o->inv));
        if (double(t) < 1e-5)
            return 1;
        if (t > T(1))
            return 0;
        const double u = T(double(t) * pi);
        const double a = o->p[alpha];
        return T(vxl_math_sin(u) / u) * T(vxl_math_sin(a * u) / (a * u));
    }
};

struct mitchell {
    using fixed_in = double;
    template <class T> static T k(const filter_object *o, T x)
    {
        const T t = T(std::abs(double(x + x) * o->inv));
        if (t > T(2))
            return 0;
        const double u = t;
        const double *k = o->k;
        if (t > T(1))
            return T(((u * k[2] + (k[1] * u * u + k[0] * u * u * u)) + k[3]) * k[4]);
        return T(((k[6] * u * u + k[5] * u * u * u) + k[7]) * k[8]);
    }
};

struct sinc {
    using fixed_in = float;
    template <class T> static T k(const filter_object *o, T x)
    {
        const T t = T(std::abs(double(x) * o->inv));
        if (t < T(1e-5))
            return 1;
        const double u = T(double(t) * pi);
        const double a = o->p[alpha];
        return T(vxl_math_sin(a * u) / (u * a));
    }
};

// The peak is the width, not 1.
struct triangle {
    using fixed_in = int32_t;
    template <class T> static T k(const filter_object *o, T x)
    {
        if constexpr (is_fixed<T>) {
            const int64_t v = int64_t(o->width_fixed) - std::abs(int64_t(x));
            return v < 0 ? 0 : int32_t(v);
        } else {
            const T v = T(o->p[width] - std::abs(double(x)));
            return v < 0 ? T(0) : v;
        }
    }
};

} // namespace filter_fns

} // namespace vxl::functor

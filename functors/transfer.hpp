// The transfer functors' shared object layout, class table row and shaping
// functions, and the row entries of every vector unit.
#pragma once

#include "core/vector_unit.hpp"
#include "functors/functors.hpp"
#include "functors/rows.hpp"
#include "vexil/functor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vxl::functor {

// The parameters of a class at most.
constexpr size_t max_params = 6;

enum class setter_rule {
    plain,       // stores the value
    coefficient, // reads the value as float32, so both precisions use the float32 value
    ordered,     // keeps each pair (0, 1), (2, 3) in order by swapping
    derived_k,   // recomputes k = 1 / beta - 2
};

// The classes whose row entries are compiled per vector unit.
#define VXL_TRANSFER_ROWS(X)                                                                       \
    X(bias) X(cubic) X(gain) X(linear) X(pulse) X(quintic) X(saw) X(smoothstep) X(smoothpulse) X(step) X(solarize)

// One vector unit's row entries of every class (transfer_rows_unit.hpp).
struct transfer_row_set {
#define VXL_TRANSFER_MEMBER_(name) row_entries name;
    VXL_TRANSFER_ROWS(VXL_TRANSFER_MEMBER_)
#undef VXL_TRANSFER_MEMBER_
};

VXL_UNIT_COPIES(transfer_row_set, transfer_rows)

struct transfer_kind {
    const char *classname;
    const char *name; // short name
    const char *attrs[max_params];
    double defaults[max_params];
    int count;
    setter_rule rule;
    eval_entries entries;
    // The class's row entries in the chosen unit's set, else the same in
    // every unit.
    row_entries transfer_row_set::*unit_rows;
    const row_entries *rows = nullptr;
    void (*prepare)() = nullptr; // once the class is set up
};

// One layout for every transfer class: each attribute in three precisions.
struct transfer_object {
    qor_object ob;
    const transfer_kind *kind;
    double p[max_params];
    float p32[max_params];
    int32_t pfix[max_params];
    double k;
    float k32;
};

// The object when it is a "transfer.cubic", for callers that weigh by the
// cubic inline; else null.
const transfer_object *as_cubic(void *ob);

// The cubic's value at x as its entry of the precision gives it (fixed
// point through float64): Horner's rule from d down to a. X is P, or a
// vector of P whose lanes each take the same steps.
template <class P, class X = P> X cubic_value(const transfer_object *o, X x)
{
    if constexpr (std::is_same_v<P, int32_t>) {
        return fixed::from_float(cubic_value<double>(o, converted<double>(x)));
    } else {
        const P *p = [o] {
            if constexpr (std::is_same_v<P, float>)
                return o->p32;
            else
                return o->p;
        }();
        return ((p[3] * x + p[2]) * x + p[1]) * x + p[0];
    }
}

// The sine's entries, over its class-wide 16.16 table (transfer_sine.cpp);
// its rows call the library's sine per coordinate, in every unit the same.
int32_t sine_fixed(void *ob, int32_t n, const int32_t *c);
float sine_float32(void *ob, int32_t n, const float *c);
double sine_float64(void *ob, int32_t n, const double *c);
extern const row_entries sine_rows;
void sine_prepare();

// The functions of the classes, each f(o, x) in float32 and float64, whose
// roundings are written out as conversions.
namespace transfer_fns {

template <class T> T param(const transfer_object *o, int i)
{
    if constexpr (std::is_same_v<T, float>)
        return o->p32[i];
    else
        return o->p[i];
}

template <class T> T derived_k(const transfer_object *o)
{
    if constexpr (std::is_same_v<T, float>)
        return o->k32;
    else
        return o->k;
}

// T(x) for the cubic and quintic: Horner's rule from the highest coefficient.
template <class T, int N> T polynomial(const transfer_object *o, T x)
{
    T r = param<T>(o, N - 1);
    for (int i = N - 2; i >= 0; --i)
        r = r * x + param<T>(o, i);
    return r;
}

template <class T> T smooth(T t)
{
    return t * t * (T(3) - T(2) * t);
}

struct bias {
    template <class T> static T f(const transfer_object *o, T x) { return x / ((T(1) - x) * derived_k<T>(o) + T(1)); }
};

struct cubic {
    template <class T> static T f(const transfer_object *o, T x) { return cubic_value<T>(o, x); }
};

struct quintic {
    template <class T> static T f(const transfer_object *o, T x) { return polynomial<T, 6>(o, x); }
};

// float64 rounds x and g to float32 before dividing; float32 forms g in
// float64 from its float32 x and rounds it.
struct gain {
    static double f(const transfer_object *o, double x)
    {
        const double xf = float(x);
        const double g = float((1 - 2 * x) * o->k);
        return x < 0.5 ? xf / (g + 1) : (g - xf) / (g - 1);
    }
    static float f(const transfer_object *o, float x)
    {
        const float g = float((1 - 2 * double(x)) * o->k);
        return x < 0.5f ? x / (g + 1) : (g - x) / (g - 1);
    }
};

struct linear {
    template <class T> static T f(const transfer_object *o, T x)
    {
        return param<T>(o, 0) + (param<T>(o, 1) - param<T>(o, 0)) * x;
    }
};

// Pulse, step and the smooth steps compare in float64 in both precisions.
struct pulse {
    template <class T> static T f(const transfer_object *o, T x)
    {
        const double xd = x;
        return o->p[0] <= xd && xd < o->p[1] ? T(1) : T(0);
    }
};

struct step {
    template <class T> static T f(const transfer_object *o, T x) { return double(x) >= o->p[0] ? T(1) : T(0); }
};

struct smoothstep {
    template <class T> static T f(const transfer_object *o, T x)
    {
        const double xd = x;
        if (xd < o->p[0])
            return T(0);
        if (xd >= o->p[1])
            return T(1);
        return smooth<T>((x - param<T>(o, 0)) / (param<T>(o, 1) - param<T>(o, 0)));
    }
};

struct smoothpulse {
    template <class T> static T f(const transfer_object *o, T x)
    {
        const double xd = x;
        if (xd < o->p[0] || xd >= o->p[3])
            return T(0);
        if (xd < o->p[1])
            return smooth<T>((x - param<T>(o, 0)) / (param<T>(o, 1) - param<T>(o, 0)));
        if (xd < o->p[2])
            return T(1);
        return T(1) - smooth<T>((x - param<T>(o, 2)) / (param<T>(o, 3) - param<T>(o, 2)));
    }
};

// Floored in floating point: a 32-bit truncation would overflow beyond 2^31.
struct saw {
    template <class T> static T f(const transfer_object *, T x) { return x - std::floor(x); }
};

struct solarize {
    template <class T> static T f(const transfer_object *o, T x) { return param<T>(o, 1) * std::abs(x - param<T>(o, 0)); }
};

} // namespace transfer_fns

} // namespace vxl::functor

// The transfer functors' shared object layout and class table row.
#pragma once

#include "functors/functors.hpp"
#include "vexil/functor.h"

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

struct transfer_kind {
    const char *classname;
    const char *name; // short name
    const char *attrs[max_params];
    double defaults[max_params];
    int count;
    setter_rule rule;
    eval_entries entries;
    const row_entries *rows;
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
// point through float64): Horner's rule from d down to a.
template <class P> P cubic_value(const transfer_object *o, P x)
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

// The sine's entries, over its class-wide 16.16 table (transfer_sine.cpp).
int32_t sine_fixed(void *ob, int32_t n, const int32_t *c);
float sine_float32(void *ob, int32_t n, const float *c);
double sine_float64(void *ob, int32_t n, const double *c);
extern const row_entries sine_rows;
void sine_prepare();

} // namespace vxl::functor

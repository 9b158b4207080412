// The transfer functors' shared object layout and class table row.
#pragma once

#include "vexil/functor.h"

#include <cstdint>

namespace vxl::functor {

enum class setter_rule {
    plain,       // stores the value
    coefficient, // reads the value as float32, so both precisions use the float32 value
    ordered,     // keeps each pair (0, 1), (2, 3) in order by swapping
    derived_k,   // recomputes k = 1 / beta - 2
};

struct transfer_entries {
    vxl_functor_fixed_fn fixed;
    vxl_functor_float32_fn f32;
    vxl_functor_float64_fn f64;
    void (*prepare)(); // at class set-up; null for none
};

struct transfer_kind {
    const char *name; // short name; the class is "vxl_functor_transfer_" and this
    const char *attrs[6];
    double defaults[6];
    int count;
    setter_rule rule;
    transfer_entries entries;
};

// One layout for every transfer class: each attribute in three precisions.
struct transfer_object {
    qor_object ob;
    const transfer_kind *kind;
    double p[6];
    float p32[6];
    int32_t pfix[6];
    double k;
    float k32;
};

// The sine's entries, over its class-wide 16.16 table (transfer_sine.cpp).
int32_t sine_fixed(void *ob, int32_t n, const int32_t *c);
float sine_float32(void *ob, int32_t n, const float *c);
double sine_float64(void *ob, int32_t n, const double *c);
void sine_prepare();

} // namespace vxl::functor

// The transfer functors' shared object layout and class table row.
#pragma once

#include "functors/functors.hpp"
#include "vexil/functor.h"

#include <cstddef>
#include <cstdint>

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

// The sine's entries, over its class-wide 16.16 table (transfer_sine.cpp).
int32_t sine_fixed(void *ob, int32_t n, const int32_t *c);
float sine_float32(void *ob, int32_t n, const float *c);
double sine_float64(void *ob, int32_t n, const double *c);
extern const row_entries sine_rows;
void sine_prepare();

} // namespace vxl::functor

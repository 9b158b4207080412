// What the noise benchmark's two sources share: the objects timed, the
// points they are timed over. Built twice, once for the references' vector
// unit and once for the baseline the units' row entries are compared with,
// so every definition here is file-local.
#pragma once

#include "vexil/functor.h"
#include "vexil/vexil.h"

#include "bench/ratio_table.hpp"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

constexpr int point_count = 4096;

struct object {
    void *ob = nullptr;
    functor_interface *fi = nullptr;
    explicit object(const char *name)
    {
        initialize();
        vxl_functor_new_object_with_interface(&ob, &fi, nullptr, gensym(name));
    }
    ~object() { vxl_object_free(ob); }
    object(const object &) = delete;
    object &operator=(const object &) = delete;

    template <class P> P eval(int n, const P *x) const
    {
        if constexpr (std::is_same_v<P, float>)
            return fi->evalfloat32(ob, n, x);
        else
            return fi->evalfloat64(ob, n, x);
    }
};

template <class P, int N> std::vector<P> points()
{
    std::vector<P> p(size_t(point_count) * N);
    for (int i = 0; i < point_count; ++i)
        for (int d = 0; d < N; ++d)
            p[size_t(i) * N + d] = P(0.173 * i * (d + 1) + 0.37 * d - 11.3);
    return p;
}

template <class P> const char *precision_name()
{
    return std::is_same_v<P, float> ? "float32" : "float64";
}

} // namespace

// The gradient's row entries of each vector unit present past the baseline,
// against the baseline's (noise_units_bench.cpp).
void add_unit_rows_cases(std::vector<bench::ratio_case> &cases);

// Functors and operators made in one expression, for the functor tests.
#pragma once

#include "support/atoms.hpp"
#include "support/matrix.hpp"
#include "vexil/functor.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

namespace test {

using object_ptr = matrix_ptr; // frees any library object

struct functor {
    object_ptr ob;
    functor_interface *fi = nullptr;
};

inline functor make_functor(const char *name)
{
    initialize();
    void *ob = nullptr;
    functor f;
    if (vxl_functor_new_object_with_interface(&ob, &f.fi, nullptr, gensym(name)) != VXL_ERR_NONE)
        f.fi = nullptr;
    f.ob.reset(ob);
    return f;
}

inline object_ptr make_object(const char *classname)
{
    initialize();
    return object_ptr(vxl_object_new(gensym(classname)));
}

inline vxl_err set(void *o, const char *attr, atoms values)
{
    return vxl_err(object_attr_setvalueof(o, gensym(attr), long(values.size()), values.data()));
}

// The functor's value at x in the precision of x (16.16 in int32_t).
template <class P> P eval(const functor &f, std::vector<P> x)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return f.fi->evalfixed(f.ob.get(), int32_t(x.size()), x.data());
    else if constexpr (std::is_same_v<P, float>)
        return f.fi->evalfloat32(f.ob.get(), int32_t(x.size()), x.data());
    else
        return f.fi->evalfloat64(f.ob.get(), int32_t(x.size()), x.data());
}

// The functor's values in every precision at a few points of n coordinates
// over several cells, in one list: what two functors are compared by.
inline std::vector<double> sample_every_precision(const functor &f, int n)
{
    std::vector<double> out;
    for (int i = 0; i < 12; ++i) {
        std::vector<double> x;
        for (int d = 0; d < n; ++d)
            x.push_back((i - 6) * 0.613 + d * 1.29);
        out.push_back(eval<double>(f, x));
        out.push_back(eval<float>(f, std::vector<float>(x.begin(), x.end())));
        std::vector<int32_t> fx;
        for (double v : x)
            fx.push_back(int32_t(v * 65536));
        out.push_back(eval<int32_t>(f, fx));
    }
    return out;
}

// Makes a change to an object of the class after it has evaluated 2 and 3
// coordinates and to a fresh one: their next values must agree, and differ
// from the first object's values before the change.
template <class Change> void expect_change_reaches_next_evaluations(const char *name, Change change)
{
    functor changed = make_functor(name), fresh = make_functor(name);
    const std::vector<double> before[] = {sample_every_precision(changed, 2), sample_every_precision(changed, 3)};
    change(changed);
    change(fresh);
    for (int n : {2, 3}) {
        EXPECT_EQ(sample_every_precision(changed, n), sample_every_precision(fresh, n)) << n << " coordinates";
        EXPECT_NE(sample_every_precision(changed, n), before[n - 2]) << n << " coordinates";
    }
}

// One attribute set to one number, for tables of cases.
struct setting {
    const char *attr;
    double value;
};

// Runs an operator's "matrix_calc" over one input (or none) and one output.
inline vxl_err calc(void *op, void *in, void *out)
{
    return vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(op, _vxl_sym_matrix_calc, in, out)));
}

template <class E> E cell(void *m, std::vector<int64_t> index, int64_t plane)
{
    const vxl_matrix_info i = info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    int64_t at = plane * int64_t(sizeof(E));
    for (size_t d = 0; d < index.size(); ++d)
        at += index[d] * i.dimstride[d];
    return *reinterpret_cast<E *>(data + at);
}

template <class E> void fill(void *m, E value)
{
    const vxl_matrix_info i = info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    E *e = reinterpret_cast<E *>(data);
    std::fill(e, e + i.size / int64_t(sizeof(E)), value);
}

// A matrix without data: the evaluator's input in coordinate mode.
inline matrix_ptr no_data()
{
    matrix_ptr m = make("float32", 1, {1, 1});
    vxl_object_method(m.get(), gensym("freedata"));
    return m;
}

} // namespace test

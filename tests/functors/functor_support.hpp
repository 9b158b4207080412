// Functors and operators made in one expression, for the functor tests.
#pragma once

#include "support/atoms.hpp"
#include "support/matrix.hpp"
#include "vexil/functor.h"
#include "vexil/vexil.h"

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

// The functor's general entry of the precision P at x.
template <class P> P eval_at(const functor &f, std::vector<P> x)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return f.fi->evalfixed(f.ob.get(), int32_t(x.size()), x.data());
    else if constexpr (std::is_same_v<P, float>)
        return f.fi->evalfloat32(f.ob.get(), int32_t(x.size()), x.data());
    else
        return f.fi->evalfloat64(f.ob.get(), int32_t(x.size()), x.data());
}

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

// What the six linear-algebra operators share: matrix messages, the view of a
// locked matrix as rows and columns, the level-1 kernels of its element type,
// pivot tests and class setup.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/linalg.h"
#include "vexil/matrix.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace vxl::la {

inline void *item(void *list, intptr_t index)
{
    return list ? vxl_object_method(list, _vxl_sym_getindex, as_arg(index)) : nullptr;
}

inline long lock(void *m, long state)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, as_arg(state))));
}

inline vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i{};
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// The record with dimensions from dimcount on read as 1, so that a
// one-dimensional matrix is one row.
inline vxl_matrix_info record(void *m)
{
    vxl_matrix_info i = info_of(m);
    for (int64_t d = i.dimcount < 0 ? 0 : i.dimcount; d < 2; ++d)
        i.dim[d] = 1;
    return i;
}

inline char *data_of(void *m)
{
    void *p = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &p);
    return static_cast<char *>(p);
}

// Locks matrices for a scope and gives them their previous states back, the
// last locked first.
class lock_scope {
  public:
    explicit lock_scope(std::initializer_list<void *> ms)
    {
        for (void *m : ms)
            if (m && count < 4) {
                held[count] = m;
                kept[count++] = lock(m, 1);
            }
    }
    ~lock_scope()
    {
        while (count > 0) {
            --count;
            lock(held[count], kept[count]);
        }
    }
    lock_scope(const lock_scope &) = delete;
    lock_scope &operator=(const lock_scope &) = delete;

  private:
    void *held[4]{};
    long kept[4]{};
    int count = 0;
};

inline bool float_type(qor_symbol *t)
{
    return t == _vxl_sym_float32 || t == _vxl_sym_float64;
}

inline bool plane_ok(int64_t planes)
{
    return planes == 1 || planes == 2;
}

inline int64_t scalar_size(qor_symbol *t)
{
    return t == _vxl_sym_float64 ? 8 : 4;
}

struct value {
    double re = 0, im = 0;
};

// A locked float matrix as h rows of w elements; row r, column c is the cell
// (c, r).
struct view {
    char *data = nullptr;
    int64_t w = 0, h = 0;
    int64_t cell = 0, row = 0; // byte strides of dimensions 0 and 1
    bool f64 = false, complex = false;

    view() = default;
    view(const vxl_matrix_info &i, char *d)
        : data(d), w(i.dim[0]), h(i.dimcount > 1 ? i.dim[1] : 1), cell(i.dimstride[0]),
          row(i.dimcount > 1 ? i.dimstride[1] : 0), f64(i.type == _vxl_sym_float64), complex(i.planecount == 2)
    {
    }
    int64_t scalar() const { return f64 ? 8 : 4; }
    char *at(int64_t r, int64_t c) const { return data + r * row + c * cell; }
    value get(int64_t r, int64_t c) const
    {
        const char *p = at(r, c);
        const int64_t s = scalar();
        auto load = [&](const char *q) { return f64 ? *reinterpret_cast<const double *>(q) : double(*reinterpret_cast<const float *>(q)); };
        return {load(p), complex ? load(p + s) : 0.0};
    }
    void set(int64_t r, int64_t c, value v) const
    {
        char *p = at(r, c);
        auto store = [&](char *q, double x) {
            if (f64)
                *reinterpret_cast<double *>(q) = x;
            else
                *reinterpret_cast<float *>(q) = float(x);
        };
        store(p, v.re);
        if (complex)
            store(p + scalar(), v.im);
    }
    // Row r from column c on, as the kernels take it.
    vxl_op_vecdata rowvec(int64_t r, int64_t c = 0) const { return {at(r, c), cell / scalar()}; }
};

// The level-1 kernels of one element type.
struct kernels {
    vxl_op_kernel ax, axpy, dotprod, swap;
};

inline kernels kernels_of(const view &v)
{
    if (v.f64)
        return v.complex ? kernels{vxl_op_vector_ax_float64_complex, vxl_op_vector_axpy_float64_complex,
                                   vxl_op_vector_dotprod_float64_complex, vxl_op_vector_swap_float64_complex}
                         : kernels{vxl_op_vector_ax_float64, vxl_op_vector_axpy_float64,
                                   vxl_op_vector_dotprod_float64, vxl_op_vector_swap_float64};
    return v.complex ? kernels{vxl_op_vector_ax_float32_complex, vxl_op_vector_axpy_float32_complex,
                               vxl_op_vector_dotprod_float32_complex, vxl_op_vector_swap_float32_complex}
                     : kernels{vxl_op_vector_ax_float32, vxl_op_vector_axpy_float32, vxl_op_vector_dotprod_float32,
                               vxl_op_vector_swap_float32};
}

// A value counts in pivot choice and elimination when its magnitude (of
// either part) reaches the threshold. Exactly 0 never does, whatever the
// threshold: dividing by it would fill the result with non-finite cells.
inline bool acceptable(value v, double thresh)
{
    if (v.re == 0 && v.im == 0)
        return false;
    return (v.re < 0 ? -v.re : v.re) >= thresh || (v.im < 0 ? -v.im : v.im) >= thresh;
}

// The first row from k on whose element in column k is acceptable, or -1.
inline int64_t find_pivot(const view &m, int64_t k, double thresh)
{
    for (int64_t r = k; r < m.h; ++r)
        if (acceptable(m.get(r, k), thresh))
            return r;
    return -1;
}

#define VXL_LA_SYMBOLS(S, T)                                                                       \
    S(thresh) S(result) S(getresult) S(swapcount) T(uppertri, "vxl_la_uppertri")                   \
    T(diagproduct, "vxl_la_diagproduct")
VXL_SYMBOLS(syms, VXL_LA_SYMBOLS);

struct object_free {
    void operator()(void *o) const { vxl_object_free(o); }
};
using owned_matrix = std::unique_ptr<void, object_free>;

// A new matrix of the record's type, planes and extents, owning its data;
// null when it cannot be made.
void *matrix_like(const vxl_matrix_info &info);
// The same, planes and extents holding a copy of
// the source; null when it cannot be made.
void *copy_of(void *src, const vxl_matrix_info &info);

// "thresh": values of a smaller magnitude count as zero.
constexpr attr_row thresh_attr(size_t offset)
{
    return {.name = "thresh", .type = &_vxl_sym_float64, .flags = attr_deferred, .offset = offset,
            .ui = {.label = "Thresh"}};
}
// "result": the number, or its real and imaginary parts, for code to read.
constexpr attr_row result_attr(size_t count_offset, size_t offset)
{
    return {.name = "result", .type = &_vxl_sym_float64, .flags = attr_user_hidden, .offset = offset, .size = 2,
            .count_offset = count_offset};
}
// The message "getresult" (count, atoms): the value of "result".
vxl_err getresult(void *x, long *count, qor_atom **atoms);

// Makes the class of the spec with its matrix-operator description of the
// given counts, lets describe (when given) set what its inputs and outputs
// accept, and registers it; null when it cannot be made.
qor_class *register_mop_class(const class_spec &spec, long inputs, long outputs,
                              void (*describe)(vxl_mop *) = nullptr);

} // namespace vxl::la

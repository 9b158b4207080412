// Matrices made and read in one expression, for the matrix tests.
#pragma once

#include "vexil/vexil.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace test {

using atoms = std::vector<qor_atom>;

// A pointer-sized message argument.
inline void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

struct matrix_free {
    void operator()(void *m) const { vxl_object_free(m); }
};
using matrix_ptr = std::unique_ptr<void, matrix_free>;

inline vxl_matrix_info record(const char *type, int64_t planes, std::vector<int64_t> dims, uint64_t flags = 0)
{
    initialize();
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.type = gensym(type);
    i.planecount = planes;
    i.dimcount = int64_t(dims.size());
    for (size_t d = 0; d < dims.size(); ++d)
        i.dim[d] = dims[d];
    i.flags = flags;
    return i;
}

inline matrix_ptr make(const vxl_matrix_info &i)
{
    return matrix_ptr(vxl_matrix_new(&i));
}

inline matrix_ptr make(const char *type, int64_t planes, std::vector<int64_t> dims, uint64_t flags = 0)
{
    return make(record(type, planes, std::move(dims), flags));
}

inline vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i{};
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// Sets the lock state; answers the previous one.
inline long lock(void *m, long state)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, P(state))));
}

// Every plane of every cell of a matrix of one or two dimensions, row by
// row, read through "getcell".
inline std::vector<double> cells(void *m)
{
    const vxl_matrix_info i = info_of(m);
    qor_symbol *getcell = gensym("getcell");
    std::vector<double> out;
    for (int64_t y = 0; y < i.dim[1]; ++y)
        for (int64_t x = 0; x < i.dim[0]; ++x) {
            long n = 0;
            qor_atom *a = nullptr;
            qor_atom at[2];
            atom_setlong(&at[0], long(x));
            atom_setlong(&at[1], long(y));
            vxl_object_method(m, getcell, getcell, P(2), at, &n, &a);
            for (long k = i.dimcount + 1; k < n; ++k)
                out.push_back(vxl_atom_getfloat(a + k));
            vxl_freebytes(a, n * long(sizeof(qor_atom)));
        }
    return out;
}

} // namespace test

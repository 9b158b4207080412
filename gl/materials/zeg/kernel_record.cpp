// The compiled kernel record's layout, checked to the byte because code
// outside the library builds it, and the helpers that take matrices out of
// a list and compare their information records. An entry is sent a matrix
// message only when it is a live matrix.
#include "vexil/object.h"
#include "vexil/symbols.h"
#include "vexil/zeg.h"

#include <cstddef>
#include <cstring>

// Pins the parameter and kernel records to exact sizes and offsets at compile time, then supplies
// C helpers over plain arrays of matrices and of information records. A list is first copied into
// an array by vxl_matrix_list_get_matrices. The lock, info, data and unlock helpers walk such an
// array through each_matrix, while the three uniform comparisons test records against one
// reference. Nothing is kept between calls, so the lock states live with the caller, who hands
// them back when unlocking.
static_assert(sizeof(vxl_zeg_param) == 536);
static_assert(offsetof(vxl_zeg_param, index) == 8 && offsetof(vxl_zeg_param, count) == 12);
static_assert(offsetof(vxl_zeg_param, values) == 16 && offsetof(vxl_zeg_param, reserved) == 144);
static_assert(offsetof(vxl_zeg_param, minimum) == 272 && offsetof(vxl_zeg_param, maximum) == 400);
static_assert(offsetof(vxl_zeg_param, has_minimum) == 528 && offsetof(vxl_zeg_param, has_maximum) == 532);
static_assert(sizeof(vxl_zeg_compiled_kernel) == 88);
static_assert(offsetof(vxl_zeg_compiled_kernel, input_count) == 8);
static_assert(offsetof(vxl_zeg_compiled_kernel, output_count) == 12);
static_assert(offsetof(vxl_zeg_compiled_kernel, input_names) == 16);
static_assert(offsetof(vxl_zeg_compiled_kernel, output_names) == 24);
static_assert(offsetof(vxl_zeg_compiled_kernel, param_count) == 32);
static_assert(offsetof(vxl_zeg_compiled_kernel, params) == 40);
static_assert(offsetof(vxl_zeg_compiled_kernel, perform) == 48);
static_assert(offsetof(vxl_zeg_compiled_kernel, destroy) == 64);
static_assert(offsetof(vxl_zeg_compiled_kernel, setparameter) == 72);
static_assert(offsetof(vxl_zeg_compiled_kernel, getparameter) == 80);

namespace {

// The order of the tests matters: null goes first, and liveness is checked before the class query,
// because that query is itself a message to the object.
bool is_matrix(void *o)
{
    return o && object_islive(o) && vxl_object_method(o, _vxl_sym_class_vxl_matrix);
}

void *P(long v) { return reinterpret_cast<void *>(intptr_t(v)); }

// Serves every matrix entry; "EROR" when some entry was not one.
template <class F> vxl_err each_matrix(void **matrices, long n, F serve)
{
    // An empty array succeeds before its pointer is looked at, so null with a count of 0 is no
    // error.
    if (n < 1)
        return VXL_ERR_NONE;
    if (!matrices)
        return VXL_ERR_GENERIC;
    vxl_err result = VXL_ERR_NONE;
    // A bad entry does not stop the walk: for {matrix, null, matrix} serve runs for 0 and 2, and
    // the result is still an error.
    for (long i = 0; i < n; ++i)
        if (is_matrix(matrices[i]))
            serve(i, matrices[i]);
        else
            result = VXL_ERR_GENERIC;
    return result;
}

template <class F> vxl_err uniform(const vxl_matrix_info *ref, long n, const vxl_matrix_info *info, F same)
{
    if (n < 1)
        return VXL_ERR_NONE;
    if (!ref || !info)
        return VXL_ERR_GENERIC;
    for (long i = 0; i < n; ++i)
        if (!same(*ref, info[i]))
            return VXL_ERR_GENERIC;
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_zeg_param *vxl_zeg_param_create(void)
{
    auto *p = static_cast<vxl_zeg_param *>(sysmem_newptr(sizeof(vxl_zeg_param)));
    if (!p)
        return nullptr;
    p->name = nullptr;
    p->index = 0;
    p->count = 1;
    // The range 0 to 1 set below has no effect on its own: add_param_attr installs a bounds filter
    // only for a flag that is not 0.
    p->has_minimum = p->has_maximum = 0;
    for (int i = 0; i < VXL_ZEG_PARAM_MAX_VALUES; ++i) {
        p->values[i] = 0;
        p->minimum[i] = 0;
        p->maximum[i] = 1;
    }
    return p;
}

VXL_API vxl_err vxl_matrix_list_get_matrices(void *list, long n, void **matrices)
{
    if (n < 1)
        return VXL_ERR_NONE;
    // A list shorter than n is refused here, before anything is written to the caller's array.
    if (!matrices || !list || !object_islive(list) || long(intptr_t(vxl_object_method(list, _vxl_sym_getsize))) < n)
        return VXL_ERR_GENERIC;
    for (long i = 0; i < n; ++i) {
        void *m = vxl_object_method(list, _vxl_sym_getindex, P(i));
        // On failure the entries before i are filled, entry i is null and later ones are
        // untouched. A caller that zeroed its array can therefore count the leading entries that
        // are not null.
        if (!is_matrix(m)) {
            matrices[i] = nullptr;
            return VXL_ERR_GENERIC;
        }
        matrices[i] = m;
    }
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_matrix_array_lock(void **matrices, long n, long *states)
{
    if (n >= 1 && !states)
        return VXL_ERR_GENERIC;
    // Entries that each_matrix skips keep this 0 as their state.
    if (n >= 1 && matrices)
        std::memset(states, 0, size_t(n) * sizeof *states);
    return each_matrix(matrices, n, [&](long i, void *m) {
        states[i] = long(intptr_t(vxl_object_method(m, _vxl_sym_lock, P(1))));
    });
}

VXL_API vxl_err vxl_matrix_array_unlock(void **matrices, long n, const long *states)
{
    // Sends back the reply stored by vxl_matrix_array_lock, not a fixed 0. The walk's result is
    // dropped, so unlocking reports no error for entries that are not matrices.
    if (n >= 1 && states)
        each_matrix(matrices, n, [&](long i, void *m) { vxl_object_method(m, _vxl_sym_lock, P(states[i])); });
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_matrix_array_get_matrix_info(void **matrices, long n, vxl_matrix_info *info)
{
    if (n >= 1 && !info)
        return VXL_ERR_GENERIC;
    // Records of skipped entries stay as the caller left them; unlike the states and data
    // pointers, they are not cleared first.
    return each_matrix(matrices, n, [&](long i, void *m) { vxl_object_method(m, _vxl_sym_getinfo, &info[i]); });
}

VXL_API vxl_err vxl_matrix_array_get_data(void **matrices, long n, void **data)
{
    if (n >= 1 && !data)
        return VXL_ERR_GENERIC;
    if (n >= 1 && matrices)
        std::memset(data, 0, size_t(n) * sizeof *data);
    vxl_err e = each_matrix(matrices, n, [&](long i, void *m) { vxl_object_method(m, _vxl_sym_getdata, &data[i]); });
    // Reached with no error only when every entry was a matrix. One that supplied no data pointer
    // still holds the null from the clearing above and turns the result into an error.
    for (long i = 0; e == VXL_ERR_NONE && i < n; ++i)
        if (!data[i])
            e = VXL_ERR_GENERIC;
    return e;
}

VXL_API vxl_err vxl_matrix_info_equal_matrix_structure(const vxl_matrix_info *a, const vxl_matrix_info *b)
{
    // Dimension sizes are left out: 320 by 240 and 640 by 480 match when planes, type and number
    // of dimensions agree.
    return a && b && a->planecount == b->planecount && a->type == b->type && a->dimcount == b->dimcount
               ? VXL_ERR_NONE
               : VXL_ERR_GENERIC;
}

VXL_API vxl_err vxl_matrix_info_uniform_planecount(const vxl_matrix_info *ref, long n, const vxl_matrix_info *info)
{
    return uniform(ref, n, info,
                   [](const vxl_matrix_info &r, const vxl_matrix_info &i) { return r.planecount == i.planecount; });
}

VXL_API vxl_err vxl_matrix_info_uniform_type(const vxl_matrix_info *ref, long n, const vxl_matrix_info *info)
{
    return uniform(ref, n, info, [](const vxl_matrix_info &r, const vxl_matrix_info &i) { return r.type == i.type; });
}

VXL_API vxl_err vxl_matrix_info_uniform_dim(const vxl_matrix_info *ref, long n, const vxl_matrix_info *info)
{
    return uniform(ref, n, info, [](const vxl_matrix_info &r, const vxl_matrix_info &i) {
        // The range check protects the dim index below, so two equal but out-of-range counts do
        // not match.
        if (r.dimcount != i.dimcount || r.dimcount < 0 || r.dimcount > VXL_MATRIX_MAX_DIMCOUNT)
            return false;
        for (int64_t d = 0; d < r.dimcount; ++d)
            if (r.dim[d] != i.dim[d])
                return false;
        return true;
    });
}

} // extern "C"

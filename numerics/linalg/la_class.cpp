// Class setup shared by the linear-algebra operators, and their work copies.
#include "numerics/linalg/la.hpp"
#include "core/attr.hpp"
#include "vexil/attr.h"
#include "vexil/memory.h"
#include "vexil/mop.h"

#include <cstddef>

namespace vxl::la {

const symbols &syms()
{
    static const symbols s{gensym("thresh"),    gensym("result"),          gensym("getresult"),
                           gensym("swapcount"), gensym("vxl_la_uppertri"), gensym("vxl_la_diagproduct")};
    return s;
}

void *matrix_like(const vxl_matrix_info &info)
{
    vxl_matrix_info i = info;
    i.flags = 0; // owns its data, whatever the original refers to
    void *m = vxl_matrix_new(&i);
    if (m && info.size > 0 && !data_of(m)) {
        vxl_object_free(m);
        return nullptr;
    }
    return m;
}

void *copy_of(void *src, const vxl_matrix_info &info)
{
    void *m = matrix_like(info);
    if (m)
        vxl_object_method(m, _vxl_sym_frommatrix, src, nullptr);
    return m;
}

qor_class *make_class(const char *name, qor_method mnew, qor_method mfree, long size, qor_method calc,
                      long inputs, long outputs)
{
    qor_class *c = vxl_class_new(name, mnew, mfree, size, 0);
    if (!c)
        return nullptr;
    if (void *mop = vxl_object_new(_vxl_sym_vxl_mop, arg(inputs), arg(outputs)))
        vxl_class_addadornment(c, mop);
    vxl_class_addmethod(c, calc, "matrix_calc", QOR_A_CANT, 0);
    return c;
}

// "getresult" (count, atoms): the value of "result", for code.
static vxl_err getresult(void *x, long *count, qor_atom **atoms)
{
    void *attr = vxl_object_attr_get(x, syms().result);
    if (!x || !attr || !count || !atoms)
        return VXL_ERR_INVALID_PTR;
    vxl_object_method(attr, _vxl_sym_get, x, count, atoms);
    return VXL_ERR_NONE;
}

void add_thresh(qor_class *c, long offset)
{
    constexpr long flags = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW;
    if (void *a = vxl_object_new(_vxl_sym_vxl_attr_offset, "thresh", _vxl_sym_float64, arg(flags), nullptr,
                                 nullptr, arg(offset))) {
        vxl::add_inspector(a, "Thresh");
        vxl_class_addattr(c, a);
    }
}

void add_result(qor_class *c, long count_offset, long offset)
{
    constexpr long flags = QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER;
    if (void *a = vxl_object_new(_vxl_sym_vxl_attr_offset_array, "result", _vxl_sym_float64, arg(2), arg(flags),
                                 nullptr, nullptr, arg(count_offset), arg(offset)))
        vxl_class_addattr(c, a);
    vxl_class_addmethod(c, QOR_METHOD(getresult), "getresult", QOR_A_CANT, 0);
}

} // namespace vxl::la

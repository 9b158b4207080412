// Class setup shared by the linear-algebra operators, and their work copies.
#include "numerics/linalg/la.hpp"
#include "vexil/attr.h"
#include "vexil/memory.h"

namespace vxl::la {

// Makes matrices that own their data, delivers an attribute's value through its getter, and sets
// up operator classes in a fixed order: make the class, attach the operator description, let the
// caller adjust it, register.
void *matrix_like(const vxl_matrix_info &info)
{
    vxl_matrix_info i = info;
    i.flags = 0; // owns its data, whatever the original refers to
    void *m = vxl_matrix_new(&i);
    // A nonzero size without a data pointer means there are no cells to use; the object is freed
    // here, so callers need only test for null.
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

vxl_err getresult(void *x, long *count, qor_atom **atoms)
{
    void *attr = vxl_object_attr_get(x, syms().result);
    if (!x || !attr || !count || !atoms)
        return VXL_ERR_INVALID_PTR;
    vxl_object_method(attr, _vxl_sym_get, x, count, atoms);
    return VXL_ERR_NONE;
}

qor_class *register_mop_class(const class_spec &spec, long inputs, long outputs, void (*describe)(vxl_mop *))
{
    qor_class *c = make_class(spec);
    if (!c)
        return nullptr;
    if (auto *mop = static_cast<vxl_mop *>(vxl_object_new(_vxl_sym_vxl_mop, as_arg(inputs), as_arg(outputs)))) {
        vxl_class_addadornment(c, mop);
        if (describe)
            describe(mop);
    }
    vxl_class_register(c);
    return c;
}

} // namespace vxl::la

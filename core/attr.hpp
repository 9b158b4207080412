// Internals shared by the attribute and interface code.
#pragma once

#include "core/class_spec.hpp" // method_as and add_inspector, which attribute code uses
#include "vexil/export.h"

namespace vxl {

// Marks a filter that the library made and installed itself: no caller holds
// it, so it is freed when its last attribute lets it go, replaced or not.
void filter_made_here(void *filter);

// The read convention of get methods: n atoms go into the caller's array (at
// most its count) or into a new one (vxl_getbytes); an empty value allocates
// nothing. *dst is where to write *count atoms.
vxl_err give_atoms(long n, long *count, qor_atom **atoms, qor_atom **dst);

// One value by the read convention: the answer's atom is had first, since
// what fill reads may allocate too; fill writes it.
template <class F> vxl_err give_one(long *count, qor_atom **atoms, F &&fill)
{
    qor_atom *dst = nullptr;
    if (!count || !atoms)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = give_atoms(1, count, atoms, &dst); e || !dst)
        return e;
    fill(dst);
    return VXL_ERR_NONE;
}

} // namespace vxl

// Internals shared by the attribute and interface code.
#pragma once

#include "vexil/export.h"

namespace vxl {

// A stored method as the function type it was stored from.
template <class F> F method_as(qor_method m)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m));
}

// Marks a filter that the library made and installed itself: no caller holds
// it, so it is freed when its last attribute lets it go, replaced or not.
void filter_made_here(void *filter);

// The read convention of get methods: n atoms go into the caller's array (at
// most its count) or into a new one (vxl_getbytes); an empty value allocates
// nothing. *dst is where to write *count atoms.
vxl_err give_atoms(long n, long *count, qor_atom **atoms, qor_atom **dst);

// What the host's inspector shows of an attribute object: its label, and its
// style and word list where given.
void add_inspector(void *attr, const char *label, const char *style = nullptr, const char *enumvals = nullptr);

} // namespace vxl

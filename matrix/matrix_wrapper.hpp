// The named matrix wrapper's instance and what its two sources share.
#pragma once

#include "vexil/frommatrix.h"
#include "vexil/matrix_wrapper.h"

#include <cstdint>

namespace vxl::mw {

// Holds one reference to its matrix, registered under `name`, for as long
// as it has one; `matrix` is null after another holder freed it.
struct wrapper {
    qor_object ob;
    void *obex; // the host's key store
    qor_symbol *name;
    void *matrix;
    uint8_t adapt, interp, usesrcdim, usedstdim; // the "char" attributes
    vxl_matrix_frommatrix_info params;
    short path;               // the folder of file names without one
    void *export_settings[2]; // kept for the movie engine between "exportimage" calls
};

struct wrapper_symbols {
    qor_symbol *assist, *preset, *op, *nobox, *atomarray, *usercanset, *usercanget, *free, *newcopy, *none;
};
const wrapper_symbols &syms();

// A pointer-sized message argument.
inline void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// The wrapper an object atom holds, or null; the pointer is checked first.
wrapper *as_wrapper(const qor_atom &a);

// Adds "exportmovie", "exportimage", "importmovie", "read" and "write", in
// that order.
void add_io_messages(qor_class *c);

} // namespace vxl::mw

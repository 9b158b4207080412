// The named matrix wrapper's instance and what its two sources share.
#pragma once

#include "core/class_spec.hpp"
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

// The wrapper's own symbols; those it shares with the matrix sources are
// vxl::matrix_syms().
#define WRAPPER_SYMBOLS(S, T) S(assist) S(preset) S(usercanset) S(usercanget) T(none, "<none>")
VXL_SYMBOLS(syms, WRAPPER_SYMBOLS);

// The wrapper an object atom holds, or null; the pointer is checked first.
wrapper *as_wrapper(const qor_atom &a);

// Adds "exportmovie", "exportimage", "importmovie", "read" and "write", in
// that order.
void add_io_messages(qor_class *c);

} // namespace vxl::mw

// What the parts of the matrix-operator wrapper share: reaching an
// instance's description and ios, making and releasing io matrices, name
// binding, setting one field of an io's matrix, and the instance lock.
#pragma once

#include "vexil/mop.h"

#include <cstdint>

#include <mutex>

namespace vxl::mop {

// A method's pointer-sized answer as the error code it is.
inline vxl_err as_err(void *answer)
{
    return vxl_err(reinterpret_cast<intptr_t>(answer));
}

// The instance's description copy, or null.
vxl_mop *mop_of(void *x);
// Input or output n (from 1), or null.
vxl_mop_io *io_at(vxl_mop *mop, bool input, long n);
// Gives the io the matrix (not owned), as its "matrix" message does.
void set_io_matrix(vxl_mop_io *io, void *matrix);
// The io a word names: output n, or input n from 2; null for any other.
vxl_mop_io *named_io(vxl_mop *mop, qor_symbol *word);

// Gives the io a matrix of the defaults within its limits, registered under
// a fresh unique name, with the host object attached to the name.
void make_io_matrix(void *x, vxl_mop_io *io);
// Detaches the host object from the io's name, frees its matrix and clears
// both; nothing for an io without a matrix.
void release_io_matrix(void *x, vxl_mop_io *io);

// Binds the io that `word` names to the name in the first atom (a fresh
// one without it): 0, or EROR for a name held by something else.
vxl_err bind_by_word(void *x, qor_symbol *word, long count, qor_atom *atoms);

enum class field { type, dim, planecount };
// The field named by an attribute word; false for any other word.
bool field_of(qor_symbol *word, field &f);
// The value of a field from atoms into a record; false without a value
// (only "dim" takes none: dimension count 0).
bool read_field(field f, long count, const qor_atom *atoms, vxl_matrix_info &value);
// Puts the field of value into the io's matrix, within the io's limits.
void set_io_field(vxl_mop_io *io, field f, const vxl_matrix_info &value);

// One recursive lock per instance around what changes its ios.
std::recursive_mutex &lock_of(void *x);

// Ends the probe when x is the probed object.
void probe_release(void *x);

} // namespace vxl::mop

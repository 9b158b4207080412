// The matrix instance, its element types and what the matrix sources share.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/matrix.h"
#include "vexil/op.h"

#include <cstdint>

namespace vxl {

// The instance of "vxl_matrix". `owned` and `owned_size` only ever hold a
// block this matrix must free (its own allocation or one handed in with
// "data16"); referenced addresses live in `data` alone, so no path can free
// memory the matrix does not own.
struct matrix {
    qor_object ob;
    vxl_matrix_info info;
    char *data;        // first cell, or null
    qor_handle handle; // relocatable data (data-handle flag), or null
    char *owned;       // start of the owned block; data is it rounded up to 16
    int64_t owned_size;
};

// One element type: its size, how an atom becomes an element and back, and
// the "pass" kernel of the fills. Null functions: the type is not read,
// written or filled that way.
struct element_ops {
    qor_symbol *const *type;
    int64_t size;
    void (*write)(char *element, const qor_atom *a);
    void (*read)(const char *element, qor_atom *a);
    vxl_op_kernel pass;
};

// The operations of a type symbol, or null for a type outside the table.
const element_ops *element_of(qor_symbol *type);

// Whether a record that did not come from building storage (another object's
// answer, or data handed over by its owner) can be trusted: a type of the
// matrix class, 1 to 32 planes, 0 to 32 dimensions whose extents are at
// least 1 and whose strides keep each dimension clear of the one below, and
// a size that holds the last cell. The entries from dimcount on become 1 and
// 0, as a matrix keeps them.
bool sound_record(vxl_matrix_info &i);

// Symbols of the message handlers: the classes they make objects of and the
// messages and attributes they send.
#define VXL_MATRIX_SYMBOLS(S, T) S(atomarray) S(nobox) S(vxl_op) S(op) S(vxl_expr) S(expr) S(tomatrix)
VXL_SYMBOLS(matrix_syms, VXL_MATRIX_SYMBOLS);

// The words the host's inspector offers for an element type.
inline constexpr const char *type_words = "char long float32 float64";

// Entry i is i / 255 computed in double precision; filled when the class is
// registered. "char" elements are read into floats through them.
extern float char_to_float32[256];
extern double char_to_float64[256];

// Pins handle data for the life of the guard ("lock" 1) and gives the
// previous state back afterwards.
class data_lock {
public:
    explicit data_lock(matrix *m);
    ~data_lock();
    data_lock(const data_lock &) = delete;
    data_lock &operator=(const data_lock &) = delete;

private:
    matrix *m_;
    long previous_;
};

// While a named matrix wrapper acts on matrices on this thread, the lines
// that building their storage posts are the wrapper's: posted through it
// with the prefix of its own lines, the class as hosts name it, so that the
// console shows that name once whether or not a box holds the wrapper.
class reported_by {
public:
    explicit reported_by(void *wrapper);
    ~reported_by();
    reported_by(const reported_by &) = delete;
    reported_by &operator=(const reported_by &) = delete;

private:
    void *previous_;
};

// Adds the cell, plane and fill messages, "clear" to "setplane3d", in order.
void add_cell_messages(qor_class *c);

// Handlers shared between the matrix sources.
vxl_err matrix_clear(matrix *m, qor_symbol *s, long argc, qor_atom *argv);
long matrix_lock(matrix *m, long state);

// The answer of a file or movie message: a host "atomarray" [name, result]
// stored in *rv (nothing for a null rv).
void give_file_answer(qor_atom *rv, qor_symbol *name, long result);

} // namespace vxl

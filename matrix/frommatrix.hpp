// Matrix copying: the messages "frommatrix" and "frommatrix_trunc", and the
// plan of a two-dimensional conversion shared by the walk and the converters.
#pragma once

#include "core/vector_unit.hpp"
#include "vexil/frommatrix.h"

#include <cstdint>

namespace vxl::fm {

// Adds the private messages "frommatrix" (source, record or null) and
// "frommatrix_trunc" (source) to the matrix class, in that order.
void add_copy_messages(qor_class *c);

// One axis of a slice: destination cells, the step through the source (negative
// when its range runs backwards) and the source index range, relative to the
// range origin, that reads are clamped into.
struct axis {
    int64_t count = 1;
    double step = 0;
    int64_t lo = 0, hi = 0;
    int sign = 0;

    int64_t clamp(int64_t i) const { return i < lo ? lo : i > hi ? hi : i; }
};

struct plane_pair {
    int dst, src;
};

// How one two-dimensional slice is converted; the same for every slice of a copy.
struct slice {
    int64_t dcell = 0, scell = 0;     // cell steps in elements
    int64_t drow = 0, srow = 0;       // row steps in bytes
    int64_t doffset = 0, soffset = 0; // bytes from a slice's first cell to its range origin
    axis x, y;
    plane_pair planes[VXL_MATRIX_MAX_PLANECOUNT] = {};
    int nplanes = 0;
    bool dense = false;  // destination cells packed and every plane written: a row is one run of elements
    bool sorted = false; // source planes 0, 1, ... in order
    bool run = false;    // dense and sorted from packed source cells: a straight row is one run
    int words = 0;    // "char" four-plane cells as 32-bit words: 1 as they are, 2 byte-reversed
    bool stream = false; // the slice outgrows the caches: whole rows are stored past them
};

// Source cells of a range: negative when it runs backwards.
inline int64_t span(int64_t start, int64_t end)
{
    const int64_t diff = end - start;
    return diff >= 0 ? diff + 1 : diff - 1;
}

using kernel = void (*)(const slice &, char *dst, const char *src);

struct plan {
    kernel run = nullptr; // null: a non-numeric type, nothing is written
    slice sl;
};

// The converter of a slice in one vector unit; the types are 0 "char",
// 1 "long", 2 "float32", 3 "float64".
using picker = kernel (*)(int dtype, int stype, const slice &sl, bool interp, bool large);
#define VXL_FM_PICKER_(unit)                                                                       \
    namespace unit {                                                                               \
    kernel pick(int dtype, int stype, const slice &sl, bool interp, bool large);                   \
    }
VXL_VECTOR_UNITS(VXL_FM_PICKER_)
#undef VXL_FM_PICKER_

// Plans the slices of a copy from two records in the data model whose ranges
// are clamped into them, with the converters of the unit.
void make_plan(plan &p, picker unit, const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info &d,
               const vxl_matrix_info &s);

} // namespace vxl::fm

// The attribute rows and setter stores the functor classes and operators share.
#include "functors/functors.hpp"
#include "numerics/fixed.hpp"
#include "vexil/attr.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>

namespace vxl::functor {

vxl::attr_row offset_attr(const char *name, qor_symbol *const *type, qor_method set, size_t offset, long flags)
{
    return {.name = name, .type = type, .flags = flags, .offset = offset, .set = set};
}

// The size of 32 matches the limit in store_array, so the field at offset needs room for 32
// doubles.
vxl::attr_row array_attr(const char *name, qor_method set, size_t offset, size_t count_offset, long flags)
{
    return {.name = name,
            .type = &_vxl_sym_float64,
            .flags = flags,
            .offset = offset,
            .size = 32,
            .count_offset = count_offset,
            .set = set};
}

// Names a getter as well as a setter and gives no size or count offset, so the getter decides how
// many values are answered.
vxl::attr_row list_attr(const char *name, qor_method get, qor_method set, size_t offset)
{
    return {.name = name, .type = &_vxl_sym_float64, .flags = 0, .offset = offset, .get = get, .set = set};
}

// Stores at most 32 values and tells whether one of them differed. Values past count keep what
// they held.
bool store_array(double *values, long count, const qor_atom *atoms)
{
    const long n = atoms ? std::clamp(count, 0L, 32L) : 0;
    bool changed = false;
    for (long i = 0; i < n; ++i) {
        const double v = vxl_atom_getfloat(atoms + i);
        // Compared before the store overwrites the old value; the store itself runs even once a
        // change is known.
        changed = changed || !same(v, values[i]);
        values[i] = v;
    }
    return changed;
}

bool store_list(double *f64, float *f32, int32_t *fix, int64_t &count, long argc, const qor_atom *argv)
{
    const long n = argv ? std::clamp(argc, 0L, 32L) : 0;
    if (!store_array(f64, n, argv))
        return false;
    // Both copies come from the float64 values just stored, so each is rounded once.
    for (long i = 0; i < n; ++i) {
        f32[i] = float(f64[i]);
        fix[i] = fixed::from_float(f64[i]);
    }
    count = n;
    return true;
}

} // namespace vxl::functor

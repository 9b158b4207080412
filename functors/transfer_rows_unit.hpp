// The transfer classes' row entries, compiled for one vector unit.
// functors/transfer_rows_units.cpp includes it once per unit, inside the
// unit's target options, after naming the unit's namespace in
// VXL_TRANSFER_UNIT; it undefines it at its end. No include guard: every
// unit gets its own copy.
#include "functors/transfer.hpp"

namespace vxl::functor::VXL_TRANSFER_UNIT {

// The product of the class's function over the coordinates, the loops
// inlined here so that they take the unit's instructions.
template <class Fn, class T> void eval_rows(void *ob, const run<T> &r, T *out)
{
    auto *o = static_cast<const transfer_object *>(ob);
    product_rows(ob, r, out, [o](void *, T x) { return Fn::f(o, x); });
}

template <class Fn>
constexpr row_entries rows_of = {rows_via<int32_t, double, eval_rows<Fn, double>>, eval_rows<Fn, float>,
                                 eval_rows<Fn, double>};

extern const transfer_row_set transfer_rows;
const transfer_row_set transfer_rows = {
#define VXL_TRANSFER_ENTRY_(name) .name = rows_of<transfer_fns::name>,
    VXL_TRANSFER_ROWS(VXL_TRANSFER_ENTRY_)
#undef VXL_TRANSFER_ENTRY_
};

} // namespace vxl::functor::VXL_TRANSFER_UNIT

#undef VXL_TRANSFER_UNIT

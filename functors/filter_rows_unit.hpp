// The filter classes' row entries, compiled for one vector unit.
// functors/filter_rows_units.cpp includes it once per unit, inside the
// unit's target options, after naming the unit's namespace in
// VXL_FILTER_UNIT; it undefines it at its end. No include guard: every unit
// gets its own copy.
#include "functors/filter.hpp"

namespace vxl::functor::VXL_FILTER_UNIT {

// A whole-vector kernel point by point.
template <class K, class T> void whole_rows(void *ob, const run<T> &r, T *out)
{
    auto *o = static_cast<const filter_object *>(ob);
    each_point(ob, r, out, [o](void *, int32_t n, const T *c) { return filter_fns::whole_value<K>(o, n, c); });
}

// The rows of a kernel that sums one term per coordinate (in T, the
// coordinates of type In): a constant column's term is formed once, the
// sum still taken in coordinate order. 16.16 is worked in float32.
template <class K, class In> void summed_rows(void *ob, const run<In> &r, In *out)
{
    using T = std::conditional_t<is_fixed<In>, float, In>;
    auto *o = static_cast<const filter_object *>(ob);
    T sums[run_tile];
    for (int64_t first = 0; first < r.count; first += run_tile) {
        const int64_t m = std::min(run_tile, r.count - first);
        std::fill(sums, sums + m, T(0));
        for (int d = 0; d < r.n; ++d) {
            if (r.constant(d)) {
                const T t = K::template term<T>(o, r.at[d][0]);
                for (int64_t i = 0; i < m; ++i)
                    sums[i] += t;
            } else {
                for (int64_t i = 0; i < m; ++i)
                    sums[i] += K::template term<T>(o, r.coord(d, first + i));
            }
        }
        for (int64_t i = 0; i < m; ++i) {
            const T v = K::finish(o, sums[i]);
            if constexpr (is_fixed<In>)
                out[first + i] = fixed::from_float(v);
            else
                out[first + i] = v;
        }
    }
}

// The product of a one-coordinate kernel over the coordinates.
template <class K, class T> void separable_rows(void *ob, const run<T> &r, T *out)
{
    auto *o = static_cast<const filter_object *>(ob);
    product_rows(ob, r, out, [o](void *, T x) { return K::k(o, x); });
}

// 16.16 in 16.16, or through the rows of the precision the kernel works it in.
template <class K> constexpr row_fn<int32_t> separable_fixed_rows()
{
    using F = typename K::fixed_in;
    if constexpr (is_fixed<F>)
        return separable_rows<K, int32_t>;
    else
        return rows_via<int32_t, F, separable_rows<K, F>>;
}

// Each class's rows by the kind of its kernel.
template <class K>
constexpr row_entries kernel_rows = {whole_rows<K, int32_t>, whole_rows<K, float>, whole_rows<K, double>};
template <>
constexpr row_entries kernel_rows<filter_fns::gaussian> = {summed_rows<filter_fns::gaussian, int32_t>,
                                                           summed_rows<filter_fns::gaussian, float>,
                                                           summed_rows<filter_fns::gaussian, double>};
#define VXL_FILTER_SEPARABLE_(name)                                                                \
    template <>                                                                                    \
    constexpr row_entries kernel_rows<filter_fns::name> = {separable_fixed_rows<filter_fns::name>(), \
                                                           separable_rows<filter_fns::name, float>, \
                                                           separable_rows<filter_fns::name, double>};
VXL_FILTER_SEPARABLE_(lanczossinc)
VXL_FILTER_SEPARABLE_(mitchell)
VXL_FILTER_SEPARABLE_(sinc)
VXL_FILTER_SEPARABLE_(triangle)
#undef VXL_FILTER_SEPARABLE_

extern const filter_row_set filter_rows;
const filter_row_set filter_rows = {
#define VXL_FILTER_ENTRY_(name) .name = kernel_rows<filter_fns::name>,
    VXL_FILTER_ROWS(VXL_FILTER_ENTRY_)
#undef VXL_FILTER_ENTRY_
};

} // namespace vxl::functor::VXL_FILTER_UNIT

#undef VXL_FILTER_UNIT

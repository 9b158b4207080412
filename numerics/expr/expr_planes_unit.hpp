// The plane copies' loops, compiled for one vector unit: char to float32 as
// c / 255, float32 to char as s * 255 clamped and truncated, float32 as it is.
// numerics/expr/expr_planes_units.cpp includes it once per unit, inside the
// unit's target options, after naming the unit's namespace in
// VXL_PLANES_UNIT; it undefines it at its end. No include guard: every unit
// gets its own copy.
#include "numerics/expr/expr_planes.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace vxl::expr::VXL_PLANES_UNIT {

template <class D, class S> D convert(S s)
{
    if constexpr (std::is_same_v<D, S>)
        return s;
    else if constexpr (std::is_same_v<S, uint8_t>)
        return float(s) / 255.0f; // correctly rounded
    else // NaN and s <= 0 give 0, s >= 1 gives 255
        return uint8_t(int32_t(std::min(std::max(0.0f, s * 255.0f), 255.0f)));
}

// One row of cells, sp and dp planes apart.
template <class D, class S> void copy_row(int64_t n, const S *s, int64_t sp, D *d, int64_t dp)
{
    for (int64_t i = 0; i < n; ++i)
        d[i * dp] = convert<D>(s[i * sp]);
}

// The row with the strides of the common one- and four-plane rows fixed at
// compile time, so that the loop vectorises.
template <class D, class S> void copy_run(int64_t n, const void *from, int64_t sp, void *to, int64_t dp)
{
    const S *s = static_cast<const S *>(from);
    D *d = static_cast<D *>(to);
    if (sp == 4 && dp == 1)
        copy_row(n, s, 4, d, 1);
    else if (sp == 1 && dp == 4)
        copy_row(n, s, 1, d, 4);
    else if (sp == 1 && dp == 1)
        copy_row(n, s, 1, d, 1);
    else
        copy_row(n, s, sp, d, dp);
}

template <class D, class S>
void copy_rows(plane_pair *p, int64_t dimcount, int64_t *dim, int64_t, vxl_matrix_info *sinfo, void *sdata,
               vxl_matrix_info *dinfo, void *ddata, vxl_parallel_band *)
{
    const int64_t rows = dimcount >= 2 ? dim[1] : 1;
    for (int64_t j = 0; j < rows; ++j) {
        const S *s = reinterpret_cast<const S *>(static_cast<const char *>(sdata) + j * sinfo->dimstride[1]) + p->src;
        D *d = reinterpret_cast<D *>(static_cast<char *>(ddata) + j * dinfo->dimstride[1]) + p->dst;
        copy_run<D, S>(dim[0], s, sinfo->planecount, d, dinfo->planecount);
    }
}

// A run of contiguous cells into one plane of dp-plane cells, and one plane
// of sp-plane cells into contiguous cells.
template <class D, class S> void write_run(int64_t n, const void *s, void *d, int64_t dp)
{
    copy_run<D, S>(n, s, 1, d, dp);
}

template <class D, class S> void read_run(int64_t n, const void *s, int64_t sp, void *d)
{
    copy_run<D, S>(n, s, sp, d, 1);
}

template <class D, class S> constexpr copy_fns fns_of = {copy_rows<D, S>, write_run<D, S>, read_run<D, S>};

const plane_copy_set plane_copies = {
    .float_from_char = fns_of<float, uint8_t>,
    .char_from_float = fns_of<uint8_t, float>,
    .float_from_float = fns_of<float, float>,
};

} // namespace vxl::expr::VXL_PLANES_UNIT

#undef VXL_PLANES_UNIT

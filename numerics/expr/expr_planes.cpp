// Plane copies between an expression's node matrices and the matrices it
// reads and writes, banded over the worker threads: the leaves that read an
// input plane and the output plane a tree fills. Only matrices of the same
// dimensions whose types convert as the matrix copy converts them here
// (char and float32 either way, float32 to float32) take this road, with the
// copy's values: c / 255 into float32, s * 255 clamped and truncated into
// char. Any other pair goes through the matrix copy itself.
#include "numerics/expr/expr_planes.hpp"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/symbols.h"

#include <algorithm>

namespace vxl::expr {

namespace {

// The copies of the widest vector unit present.
const plane_copy_set &unit_copies()
{
    static const plane_copy_set &chosen = VXL_WIDEST_COPY(vxl::expr, plane_copies);
    return chosen;
}

copy_fns copier(qor_symbol *dst, qor_symbol *src)
{
    if (dst == _vxl_sym_float32 && src == _vxl_sym_char)
        return unit_copies().float_from_char;
    if (dst == _vxl_sym_char && src == _vxl_sym_float32)
        return unit_copies().char_from_float;
    if (dst == _vxl_sym_float32 && src == _vxl_sym_float32)
        return unit_copies().float_from_float;
    return {};
}

// Packed cells in rows of dimension 1, the layout the copy above walks.
bool walkable(const vxl_matrix_info &m, int64_t element)
{
    return m.dimcount >= 1 && m.dimcount <= 2 && m.dimstride[0] == m.planecount * element;
}

long lock(void *m, long state)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, as_arg(state))));
}

// The copies of plane splane of s into plane dplane of d, where the banded
// copies take the pair.
copy_fns banded_pair(const vxl_matrix_info &d, int64_t dplane, const vxl_matrix_info &s, int64_t splane)
{
    if (dplane < 0 || dplane >= d.planecount || splane < 0 || splane >= s.planecount || d.dimcount != s.dimcount ||
        !std::equal(d.dim, d.dim + std::clamp<int64_t>(d.dimcount, 0, 2), s.dim) ||
        !walkable(d, d.type == _vxl_sym_char ? 1 : 4) || !walkable(s, s.type == _vxl_sym_char ? 1 : 4))
        return {};
    return copier(d.type, s.type);
}

} // namespace

run_writer plane_writer(const vxl_matrix_info &d, int64_t dplane, const vxl_matrix_info &s, int64_t splane)
{
    return banded_pair(d, dplane, s, splane).write;
}

run_reader plane_reader(const vxl_matrix_info &d, const vxl_matrix_info &s, int64_t splane)
{
    return banded_pair(d, 0, s, splane).read;
}

bool copy_plane_banded(void *dst, int64_t dplane, void *src, int64_t splane)
{
    vxl_matrix_info d{}, s{};
    vxl_object_method(dst, _vxl_sym_getinfo, &d);
    vxl_object_method(src, _vxl_sym_getinfo, &s);
    const rows_copy fn = banded_pair(d, dplane, s, splane).rows;
    if (!fn)
        return false;
    const long kept_d = lock(dst, 1), kept_s = lock(src, 1);
    void *dd = nullptr, *sd = nullptr;
    vxl_object_method(dst, _vxl_sym_getdata, &dd);
    vxl_object_method(src, _vxl_sym_getdata, &sd);
    if (dd && sd) {
        plane_pair p{dplane, splane};
        vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(fn), &p, d.dimcount, d.dim, 1, &s, sd, &d, dd, 0, 0);
    }
    lock(src, kept_s);
    lock(dst, kept_d);
    return dd && sd;
}

} // namespace vxl::expr

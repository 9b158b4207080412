// Plane copies between an expression's node matrices and the matrices it
// reads and writes, banded over the worker threads: the leaves that read an
// input plane and the output plane a tree fills. Only matrices of the same
// dimensions whose types convert as the matrix copy converts them here
// (char and float32 either way, float32 to float32) take this road, with the
// copy's values: c / 255 into float32, s * 255 clamped and truncated into
// char. Any other pair goes through the matrix copy itself.
#include "numerics/expr/expr.hpp"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstdint>

namespace vxl::expr {

namespace {

struct planes {
    int64_t dst, src;
};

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
void copy_rows(planes *p, int64_t dimcount, int64_t *dim, int64_t, vxl_matrix_info *sinfo, void *sdata,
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

using copy_fn = void (*)(planes *, int64_t, int64_t *, int64_t, vxl_matrix_info *, void *, vxl_matrix_info *,
                         void *, vxl_parallel_band *);

struct copy_fns {
    copy_fn rows = nullptr;
    run_writer write = nullptr;
    run_reader read = nullptr;
};

template <class D, class S> copy_fns fns_of()
{
    return {copy_rows<D, S>, write_run<D, S>, read_run<D, S>};
}

copy_fns copier(qor_symbol *dst, qor_symbol *src)
{
    if (dst == _vxl_sym_float32 && src == _vxl_sym_char)
        return fns_of<float, uint8_t>();
    if (dst == _vxl_sym_char && src == _vxl_sym_float32)
        return fns_of<uint8_t, float>();
    if (dst == _vxl_sym_float32 && src == _vxl_sym_float32)
        return fns_of<float, float>();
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
    const copy_fn fn = banded_pair(d, dplane, s, splane).rows;
    if (!fn)
        return false;
    const long kept_d = lock(dst, 1), kept_s = lock(src, 1);
    void *dd = nullptr, *sd = nullptr;
    vxl_object_method(dst, _vxl_sym_getdata, &dd);
    vxl_object_method(src, _vxl_sym_getdata, &sd);
    if (dd && sd) {
        planes p{dplane, splane};
        vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(fn), &p, d.dimcount, d.dim, 1, &s, sd, &d, dd, 0, 0);
    }
    lock(src, kept_s);
    lock(dst, kept_d);
    return dd && sd;
}

} // namespace vxl::expr

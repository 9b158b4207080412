// The plan of a two-dimensional conversion: the axes, the plane list and the
// converter of a vector unit.
#include "matrix/frommatrix.hpp"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vxl::fm {
namespace {

// The 16.16 accumulators stay within 32 bits while every extent is at most this.
constexpr int64_t fixed_limit = 2048;

// Slices that write more than this are stored past the caches, which they
// would only flush.
constexpr int64_t stream_bytes = int64_t(64) << 20;

axis make_axis(int64_t count, int64_t src, bool interp)
{
    axis a;
    a.count = count;
    if ((src >= 2 || src <= -2) && count >= 2) {
        // With interp the first and last destination cells meet the first and last source cells.
        a.step = interp ? double(src - (src < 0 ? -1 : 1)) / (double(count) - 1.0) : double(src) / double(count);
        if (std::fabs(a.step) < 0x1p-16)
            a.step = 0;
    }
    if (a.step > 0) {
        a.hi = src - 1;
        a.sign = 1;
    } else if (a.step < 0) {
        a.lo = src + 1;
        a.sign = -1;
    }
    return a;
}

// Index and element size of a numeric type; -1 and 0 for any other.
int type_index(qor_symbol *type)
{
    return type == _vxl_sym_char ? 0 : type == _vxl_sym_long ? 1 : type == _vxl_sym_float32 ? 2 : type == _vxl_sym_float64 ? 3 : -1;
}

constexpr int64_t element_sizes[] = {1, 4, 4, 8};

} // namespace

void make_plan(plan &p, picker unit, const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info &d, const vxl_matrix_info &s)
{
    p = plan{};
    const int dt = type_index(d.type), st = type_index(s.type);
    if (dt < 0 || st < 0)
        return;
    const int64_t dsize = element_sizes[dt], ssize = element_sizes[st];
    const uint64_t flags = mfi ? mfi->flags : 0;
    slice &sl = p.sl;
    sl.dcell = d.dimstride[0] / dsize;
    sl.scell = s.dimstride[0] / ssize;
    sl.drow = d.dimstride[1];
    sl.srow = s.dimstride[1];

    int64_t W = d.dim[0], H = d.dim[1], w = s.dim[0], h = s.dim[1];
    if (flags & VXL_MATRIX_CONVERT_USEDSTDIM) {
        sl.doffset = std::min(mfi->dstdimstart[0], mfi->dstdimend[0]) * d.dimstride[0] +
                     std::min(mfi->dstdimstart[1], mfi->dstdimend[1]) * d.dimstride[1];
        W = std::abs(mfi->dstdimend[0] - mfi->dstdimstart[0]) + 1;
        H = std::abs(mfi->dstdimend[1] - mfi->dstdimstart[1]) + 1;
    }
    if (flags & VXL_MATRIX_CONVERT_USESRCDIM) {
        sl.soffset = mfi->srcdimstart[0] * s.dimstride[0] + mfi->srcdimstart[1] * s.dimstride[1];
        w = span(mfi->srcdimstart[0], mfi->srcdimend[0]);
        h = span(mfi->srcdimstart[1], mfi->srcdimend[1]);
    }
    const bool interp = flags & VXL_MATRIX_CONVERT_INTERP;
    sl.x = make_axis(W, w, interp);
    sl.y = make_axis(H, h, interp);
    const bool large = W > fixed_limit || H > fixed_limit || std::abs(w) > fixed_limit || std::abs(h) > fixed_limit;

    bool sorted = true, reversed = d.planecount == 4;
    for (int q = 0; q < d.planecount; ++q) {
        const int64_t m = mfi ? mfi->planemap[q] : q;
        if (m < 0)
            continue; // this destination plane is left alone
        const int src = int(m % s.planecount);
        reversed = reversed && src == 3 - q;
        sorted = sorted && src == sl.nplanes;
        sl.planes[sl.nplanes++] = {q, src};
    }
    const bool all = sl.nplanes == d.planecount;
    sl.dense = all && sl.dcell == sl.nplanes;
    sl.sorted = sorted;
    sl.run = sl.dense && sorted && sl.scell == sl.nplanes;
    if (all && d.planecount == 4 && sl.dcell == 4 && sl.scell == 4 && dt == 0 && st == 0)
        sl.words = sl.run ? 1 : reversed ? 2 : 0;

    sl.stream = W * H * sl.dcell * dsize > stream_bytes;
    p.run = unit(dt, st, sl, interp, large);
}

} // namespace vxl::fm

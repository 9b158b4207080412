// "frommatrix" and "frommatrix_trunc": the byte-copy shortcut, the walk over
// the dimensions above two and the exported entry points.
#include "matrix/frommatrix.hpp"
#include "matrix/matrix.hpp"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

static_assert(sizeof(vxl_matrix_frommatrix_info) == 8 + 5 * 32 * 8);
static_assert(offsetof(vxl_matrix_frommatrix_info, planemap) == 8);
static_assert(offsetof(vxl_matrix_frommatrix_info, srcdimstart) == 8 + 256);
static_assert(offsetof(vxl_matrix_frommatrix_info, srcdimend) == 8 + 2 * 256);
static_assert(offsetof(vxl_matrix_frommatrix_info, dstdimstart) == 8 + 3 * 256);
static_assert(offsetof(vxl_matrix_frommatrix_info, dstdimend) == 8 + 4 * 256);

namespace vxl::fm {
namespace {

constexpr int max_dims = VXL_MATRIX_MAX_DIMCOUNT;

// A record the walk can trust to index its arrays and divide by its counts.
bool in_model(const vxl_matrix_info &i)
{
    if (i.dimcount < 0 || i.dimcount > max_dims || i.planecount < 1 || i.planecount > VXL_MATRIX_MAX_PLANECOUNT)
        return false;
    return std::all_of(i.dim, i.dim + max_dims, [](int64_t e) { return e >= 1; });
}

void clamp_ranges(vxl_matrix_frommatrix_info &m, const vxl_matrix_info &d, const vxl_matrix_info &s)
{
    auto clamp = [](int64_t *start, int64_t *end, const vxl_matrix_info &info) {
        for (int k = 0; k < max_dims; ++k) {
            start[k] = std::clamp<int64_t>(start[k], 0, info.dim[k] - 1);
            end[k] = std::clamp<int64_t>(end[k], 0, info.dim[k] - 1);
        }
    };
    if (m.flags & VXL_MATRIX_CONVERT_USEDSTDIM)
        clamp(m.dstdimstart, m.dstdimend, d);
    if (m.flags & VXL_MATRIX_CONVERT_USESRCDIM)
        clamp(m.srcdimstart, m.srcdimend, s);
}

// Below eight bands of 64 KB the hand-off to the workers costs more than it saves.
constexpr int64_t split_bytes = int64_t(8) << 16;

// One band of rows of a straight slice.
void copy_band(const plan *p, int64_t, int64_t *dim, int64_t, vxl_matrix_info *, char *dst, vxl_matrix_info *,
               const char *src)
{
    slice sl = p->sl;
    sl.y.count = dim[1];
    p->run(sl, dst, src);
}

// A slice by the plan. Straight rows are independent, so a large straight
// copy between matrices of one type runs over the library's row bands;
// conversions stay on the calling thread.
void run_slice(const plan &p, const vxl_matrix_info &d, const vxl_matrix_info &s, char *dp, const char *sp)
{
    const slice &sl = p.sl;
    if (d.type != s.type || sl.x.step != 1.0 || sl.y.step != 1.0 ||
        sl.x.count * sl.y.count * d.dimstride[0] < split_bytes)
        return p.run(sl, dp, sp);
    int64_t dim[VXL_MATRIX_MAX_DIMCOUNT] = {sl.x.count, sl.y.count};
    vxl_matrix_info drows{}, srows{};
    drows.dimcount = srows.dimcount = 2;
    drows.dim[0] = srows.dim[0] = dim[0];
    drows.dim[1] = srows.dim[1] = dim[1];
    drows.dimstride[1] = sl.drow;
    srows.dimstride[1] = sl.srow;
    vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(copy_band), const_cast<plan *>(&p), 2, dim, 1, &drows, dp,
                                  &srows, const_cast<char *>(sp), 0, 0);
}

// Dimensions above two by nearest index; each slice by the plan.
void walk(long n, const vxl_matrix_frommatrix_info *m, const vxl_matrix_info &d, char *dp,
          const vxl_matrix_info &s, const char *sp, const plan &p)
{
    if (n <= 2) {
        run_slice(p, d, s, dp + p.sl.doffset, sp + p.sl.soffset);
        return;
    }
    const long k = n - 1;
    int64_t dcount = d.dim[k], scount = s.dim[k];
    if (m && (m->flags & VXL_MATRIX_CONVERT_USEDSTDIM)) {
        dcount = std::abs(m->dstdimend[k] - m->dstdimstart[k]) + 1;
        dp += std::min(m->dstdimstart[k], m->dstdimend[k]) * d.dimstride[k];
    }
    if (m && (m->flags & VXL_MATRIX_CONVERT_USESRCDIM)) {
        scount = span(m->srcdimstart[k], m->srcdimend[k]);
        sp += m->srcdimstart[k] * s.dimstride[k];
    }
    const double ratio = double(scount) / double(dcount);
    // The bounds only guard against rounding; i * ratio stays inside the range.
    const int64_t lo = scount < 0 ? scount + 1 : 0, hi = scount < 0 ? 0 : scount - 1;
    for (int64_t i = 0; i < dcount; ++i) {
        const int64_t at = std::clamp(int64_t(double(i) * ratio), lo, hi);
        walk(k, m, d, dp + i * d.dimstride[k], s, sp + at * s.dimstride[k], p);
    }
}

// The converters of the widest vector unit this processor has.
picker widest()
{
#define VXL_FM_COPY_(unit) unit::pick,
    static constexpr picker copies[] = {VXL_VECTOR_UNITS(VXL_FM_COPY_)};
#undef VXL_FM_COPY_
    static const picker chosen = widest_of(copies);
    return chosen;
}

// The copy over n dimensions of two records in the model, ranges clamped.
void copy(long n, const vxl_matrix_frommatrix_info *m, const vxl_matrix_info &d, char *dp,
          const vxl_matrix_info &s, const char *sp)
{
    if (n < 1)
        return;
    vxl_matrix_info one_row;
    const vxl_matrix_info *dd = &d;
    if (n == 1) {
        one_row = d;
        one_row.dim[1] = 1;
        dd = &one_row;
    }
    plan p;
    make_plan(p, widest(), m, *dd, s);
    if (p.run)
        walk(n, m, *dd, dp, s, sp, p);
}

// The exported walk and converters: check the arguments, clamp the ranges in
// a copy of the record, and leave destinations of other types than `only` alone.
vxl_err exported_copy(long n, const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info *d, void *dp,
                      const vxl_matrix_info *s, const void *sp, qor_symbol *only)
{
    if (!d || !s || !dp || !sp || n > max_dims || !in_model(*d) || !in_model(*s))
        return VXL_ERR_INVALID_PTR;
    if (only && d->type != only)
        return VXL_ERR_NONE;
    vxl_matrix_frommatrix_info local;
    if (mfi) {
        local = *mfi;
        clamp_ranges(local, *d, *s);
    }
    copy(n, mfi ? &local : nullptr, *d, static_cast<char *>(dp), *s, static_cast<const char *>(sp));
    return VXL_ERR_NONE;
}

long lock(void *o, long state)
{
    return long(intptr_t(vxl_object_method(o, _vxl_sym_lock, (void *)intptr_t(state))));
}

struct source {
    vxl_matrix_info info{}; // cleared: an object may answer without writing it
    char *data = nullptr;
};

void read_record(void *o, source &s)
{
    vxl_object_method(o, _vxl_sym_getinfo, &s.info);
    vxl_object_method(o, _vxl_sym_getdata, &s.data);
}

// "INVP" for a null argument or a record that fails the check; "EROR", as
// for a matrix, when either answers no data.
vxl_err matrix_frommatrix(void *dst, void *src, vxl_matrix_frommatrix_info *mfi)
{
    if (!dst || !src)
        return VXL_ERR_INVALID_PTR;
    const long dlock = lock(dst, 1);
    const long slock = lock(src, 1);
    source d, s;
    read_record(dst, d);
    read_record(src, s);
    // Any object that answers "lock", "getinfo" and "getdata" is a source:
    // what it answers is checked before a cell is read.
    vxl_err err = VXL_ERR_NONE;
    if (!d.data || !s.data)
        err = VXL_ERR_GENERIC;
    else if (!sound_record(d.info) || !sound_record(s.info))
        err = VXL_ERR_INVALID_PTR;
    else {
        if (mfi)
            clamp_ranges(*mfi, d.info, s.info);
        if (vxl_matrix_canfastcopy(mfi, &d.info, &s.info))
            vxl_matrix_fastcopy(long(d.info.size), d.data, s.data);
        else
            copy(long(std::max(d.info.dimcount, s.info.dimcount)), mfi, d.info, d.data, s.info, s.data);
    }
    lock(src, slock);
    lock(dst, dlock);
    return err;
}

vxl_err matrix_frommatrix_trunc(void *dst, void *src)
{
    if (!dst || !src)
        return VXL_ERR_INVALID_PTR;
    vxl_matrix_info d{}, s{};
    vxl_object_method(dst, _vxl_sym_getinfo, &d);
    vxl_object_method(src, _vxl_sym_getinfo, &s);
    // Ends at the source's last index in both matrices: "frommatrix" clamps
    // the destination's into its extents, so a larger destination receives the
    // source cell for cell and a smaller one the whole source resampled.
    vxl_matrix_frommatrix_info m{};
    m.flags = VXL_MATRIX_CONVERT_USESRCDIM | VXL_MATRIX_CONVERT_USEDSTDIM;
    for (int p = 0; p < VXL_MATRIX_MAX_PLANECOUNT; ++p)
        m.planemap[p] = p;
    for (int64_t k = 0; k < std::clamp<int64_t>(d.dimcount, 0, max_dims); ++k)
        m.srcdimend[k] = m.dstdimend[k] = int64_t(uint64_t(s.dim[k]) - 1); // checked by "frommatrix"
    return vxl_err(intptr_t(vxl_object_method(dst, _vxl_sym_frommatrix, src, &m)));
}

} // namespace

void add_copy_messages(qor_class *c)
{
    const method_row messages[] = {
        {"frommatrix", QOR_METHOD(matrix_frommatrix)},
        {"frommatrix_trunc", QOR_METHOD(matrix_frommatrix_trunc)},
    };
    add_methods(c, messages);
}

} // namespace vxl::fm

extern "C" {

VXL_API long vxl_matrix_canfastcopy(const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info *d,
                                    const vxl_matrix_info *s)
{
    if (!d || !s)
        return 0;
    if (d->size != s->size || d->type != s->type || d->planecount != s->planecount || d->dimcount != s->dimcount)
        return 0;
    if (d->dimcount < 0 || d->dimcount > VXL_MATRIX_MAX_DIMCOUNT || d->planecount > VXL_MATRIX_MAX_PLANECOUNT)
        return 0;
    for (int64_t k = 0; k < d->dimcount; ++k)
        if (d->dim[k] != s->dim[k] || d->dimstride[k] != s->dimstride[k])
            return 0;
    if (!mfi)
        return 1;
    auto whole = [&](const int64_t *start, const int64_t *end) {
        for (int64_t k = 0; k < d->dimcount; ++k)
            if (start[k] != 0 || end[k] != d->dim[k] - 1)
                return false;
        return true;
    };
    if ((mfi->flags & VXL_MATRIX_CONVERT_USESRCDIM) && !whole(mfi->srcdimstart, mfi->srcdimend))
        return 0;
    if ((mfi->flags & VXL_MATRIX_CONVERT_USEDSTDIM) && !whole(mfi->dstdimstart, mfi->dstdimend))
        return 0;
    for (int64_t p = 0; p < d->planecount; ++p)
        if (mfi->planemap[p] != p)
            return 0;
    return 1;
}

VXL_API vxl_err vxl_matrix_fastcopy(long bytes, void *dst, const void *src)
{
    if (dst != src)
        sysmem_copyptr(src, dst, bytes);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_matrix_frommatrix_calculate_ndim(long dimcount, const vxl_matrix_frommatrix_info *mfi,
                                                     const vxl_matrix_info *dinfo, void *dst,
                                                     const vxl_matrix_info *sinfo, const void *src)
{
    return vxl::fm::exported_copy(dimcount, mfi, dinfo, dst, sinfo, src, nullptr);
}

VXL_API vxl_err vxl_matrix_frommatrix_2d_char(const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info *dinfo,
                                              void *dst, const vxl_matrix_info *sinfo, const void *src)
{
    return vxl::fm::exported_copy(2, mfi, dinfo, dst, sinfo, src, _vxl_sym_char);
}

VXL_API vxl_err vxl_matrix_frommatrix_2d_long(const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info *dinfo,
                                              void *dst, const vxl_matrix_info *sinfo, const void *src)
{
    return vxl::fm::exported_copy(2, mfi, dinfo, dst, sinfo, src, _vxl_sym_long);
}

VXL_API vxl_err vxl_matrix_frommatrix_2d_float32(const vxl_matrix_frommatrix_info *mfi,
                                                 const vxl_matrix_info *dinfo, void *dst,
                                                 const vxl_matrix_info *sinfo, const void *src)
{
    return vxl::fm::exported_copy(2, mfi, dinfo, dst, sinfo, src, _vxl_sym_float32);
}

VXL_API vxl_err vxl_matrix_frommatrix_2d_float64(const vxl_matrix_frommatrix_info *mfi,
                                                 const vxl_matrix_info *dinfo, void *dst,
                                                 const vxl_matrix_info *sinfo, const void *src)
{
    return vxl::fm::exported_copy(2, mfi, dinfo, dst, sinfo, src, _vxl_sym_float64);
}

} // extern "C"

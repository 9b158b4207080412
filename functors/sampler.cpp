// The regular sampler "vxl_functor_sampler_regular": fills its output with
// the coordinates of a regular grid, plane p holding the coordinate along
// dimension p, from offset to offset + scale.
#include "functors/functors.hpp"
#include "functors/precision.hpp"
#include "functors/walk.hpp"
#include "numerics/fixed.hpp"
#include "vexil/attr.h"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>

namespace vxl::functor {
namespace {

namespace fx = vxl::fixed;

// Null until vxl_functor_sampler_regular_init registers the class; sampler_new allocates from it,
// so the init has to run before an object is made.
qor_class *sampler_class = nullptr;

// offset and scale are the attributes; sampler_matrix_calc works out step, dimcount, planecount
// and prevdim from the output it is given. changed forces a new fill even when the shape is the
// same.
struct sampler {
    qor_object ob;
    double offset[32];
    double scale[32];
    double step[32];
    int32_t dimcount;
    int32_t planecount;
    bool changed;
    int64_t prevdim[32];
};

// Coordinates are formed in the element type's own precision: float32,
// float64, and 16.16 for the integer types.
template <class E> using coord_t = std::conditional_t<std::is_floating_point_v<E>, E, int32_t>;

// "long" cells hold the 16.16 value; "char" cells 0 to 1 as 0 to 255.
template <class E> E to_cell(coord_t<E> c)
{
    // The product is formed in 64 bits because a 16.16 value times 255 can pass the int32 range.
    // 1.0 gives 65536 * 255 >> 16 = 255, 0.5 gives 32768 * 255 >> 16 = 127, and values outside 0
    // to 1 clamp to the ends instead of wrapping.
    if constexpr (std::is_same_v<E, uint8_t>)
        return uint8_t(std::clamp<int64_t>((int64_t(c) * 255) >> 16, 0, 255));
    else
        return E(c);
}

template <class E>
void cells(const sampler *x, int64_t dimcount, const int64_t *dim, int64_t planecount, const vxl_matrix_info *out,
           void *outdata, const vxl_parallel_band *band)
{
    using P = coord_t<E>;
    const int C = int(dimcount), planes = int(planecount);
    // Planes without a dimension behind them are not written: with four planes over a
    // two-dimensional matrix, planes 2 and 3 keep what they held.
    const int written = planes == 1 ? 1 : std::min(planes, C);
    P start[max_dims], step[max_dims];
    for (int d = 0; d < C; ++d) {
        start[d] = to_prec<P>(x->offset[d]);
        step[d] = to_prec<P>(x->step[d]);
    }
    // dim and outdata are the band's own, while step was worked from the whole matrix; the walk
    // adds the band's row offset to the dimension 1 index, so the bands join into one grid.
    for_each_grid_cell<P>(dimcount, dim, out, outdata, band, start, step, planes * int64_t(sizeof(E)),
                          [&](char *at, const P *coord) {
                              E *cell = reinterpret_cast<E *>(at);
                              for (int p = 0; p < written; ++p)
                                  cell[p] = to_cell<E>(coord[p]);
                          });
}

using cell_fn = void (*)(const sampler *, int64_t, const int64_t *, int64_t, const vxl_matrix_info *, void *,
                         const vxl_parallel_band *);

// What the bands share through the parallel call's single pointer argument; they only read it.
struct run {
    const sampler *x;
    cell_fn fn;
};

void sampler_ndim(run *r, int64_t dimcount, int64_t *dim, int64_t planecount, vxl_matrix_info *out, void *outdata,
                  vxl_parallel_band *band)
{
    r->fn(r->x, dimcount, dim, planecount, out, outdata, band);
}

cell_fn cells_for(qor_symbol *type)
{
    if (type == _vxl_sym_char)
        return cells<uint8_t>;
    if (type == _vxl_sym_long)
        return cells<int32_t>;
    if (type == _vxl_sym_float32)
        return cells<float>;
    if (type == _vxl_sym_float64)
        return cells<double>;
    // Null for another type; sampler_matrix_calc then starts no bands.
    return nullptr;
}

// Returns what the lock method gives back, which sampler_matrix_calc passes in again at the end to
// restore the earlier state.
long lock(void *m, long state)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, as_arg(state))));
}

bool same_shape(const sampler *x, const vxl_matrix_info &i)
{
    if (i.dimcount != x->dimcount || i.planecount != x->planecount)
        return false;
    return std::equal(i.dim, i.dim + std::clamp<int64_t>(i.dimcount, 0, max_dims), x->prevdim);
}

void *sampler_new()
{
    auto *x = static_cast<sampler *>(vxl_object_alloc(sampler_class));
    // A new object has filled no grid yet, so the flag takes the first sampler_matrix_calc past
    // its early return.
    if (x)
        x->changed = true;
    return x;
}

void sampler_free(sampler *) {}

vxl_err set_offset(sampler *x, void *, long argc, qor_atom *argv)
{
    // Only marks the grid stale; step and cells are worked again at the next matrix_calc.
    if (store_array(x->offset, argc, argv))
        x->changed = true;
    return VXL_ERR_NONE;
}

vxl_err set_scale(sampler *x, void *, long argc, qor_atom *argv)
{
    if (store_array(x->scale, argc, argv))
        x->changed = true;
    return VXL_ERR_NONE;
}

vxl_err sampler_matrix_calc(sampler *x, void *, void *outputs)
{
    void *out = vxl_object_method(outputs, _vxl_sym_getindex, as_arg(0));
    if (!x || !out)
        return VXL_ERR_NONE;
    vxl_matrix_info info{};
    vxl_object_method(out, _vxl_sym_getinfo, &info);
    if (!x->changed && same_shape(x, info))
        return VXL_ERR_NONE;
    const long kept = lock(out, 1);
    void *data = nullptr;
    vxl_object_method(out, _vxl_sym_getdata, &data);
    vxl_err err = VXL_ERR_NONE;
    // The dimension limit keeps the indexes inside the max_dims arrays of cells. An error leaves
    // changed and the remembered shape as they were, and still reaches the unlock below.
    if (!data || info.planecount < 1 || info.planecount > max_dims || info.dimcount < 1 || info.dimcount > max_dims) {
        err = VXL_ERR_INVALID_OUTPUT;
    } else {
        x->dimcount = int32_t(info.dimcount);
        x->planecount = int32_t(info.planecount);
        // With scale 1 and 5 cells the step is 1 / 4 = 0.25, so the cells sit at 0, 0.25, 0.5,
        // 0.75 and 1 from the offset, both ends included.
        for (int64_t d = 0; d < info.dimcount; ++d) {
            x->prevdim[d] = info.dim[d];
            // A single cell sits at the offset: no step to divide out.
            x->step[d] = info.dim[d] > 1 ? x->scale[d] / double(info.dim[d] - 1) : 0.0;
        }
        // r and info are locals that the bands reach by pointer, so the fill has to end before
        // this function returns.
        run r{x, cells_for(info.type)};
        if (r.fn)
            vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(sampler_ndim), &r, info.dimcount, info.dim,
                                          info.planecount, &info, data, 0);
        x->changed = false;
    }
    lock(out, kept);
    return err;
}

} // namespace
} // namespace vxl::functor

extern "C" long vxl_functor_sampler_regular_init(void)
{
    using namespace vxl::functor;
    const vxl::method_row methods[] = {{"matrix_calc", QOR_METHOD(sampler_matrix_calc)}};
    const vxl::attr_row attrs[] = {
        array_attr("offset", QOR_METHOD(set_offset), offsetof(sampler, offset), 0, vxl::attr_deferred),
        array_attr("scale", QOR_METHOD(set_scale), offsetof(sampler, scale), 0, vxl::attr_deferred),
    };
    sampler_class = register_operator_class({"vxl_functor_sampler_regular", QOR_METHOD(sampler_new),
                                             QOR_METHOD(sampler_free), long(sizeof(sampler)), QOR_A_NOTHING,
                                             methods, attrs},
                                            0, 1);
    return 0;
}

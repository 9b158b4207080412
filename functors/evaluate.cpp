// The functor evaluator "vxl_functor_evaluate": one functor over a matrix,
// at the plane values of each input cell (value mode) or at the position of
// each output cell (coordinate mode), in float32, float64 or 16.16, on the
// worker threads of the parallel calculation.
#include "core/random.hpp"
#include "functors/evaluate.hpp"
#include "functors/functors.hpp"
#include "functors/precision.hpp"
#include "functors/walk.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/random.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace vxl::functor {
namespace {

namespace fx = vxl::fixed;

qor_class *evaluate_class = nullptr;

// Besides the predefined "float32" and "float64".
#define EVALUATE_SYMBOLS(S, T) S(setattr) S(functor) S(basis) S(fixed) T(float_, "float") T(double_, "double")
VXL_SYMBOLS(syms, EVALUATE_SYMBOLS);

// ---- precisions ----

template <class P> P rotation_term(P m, P x)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return fx::mul8(m, x);
    else
        return m * x;
}

// An input value at face value, in the precision.
template <class P, class E> P from_input(E v)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return fx::from_float(double(v));
    else
        return P(v);
}

// ---- output conversion: clamped in floating point before truncating ----

template <class F> uint8_t to_char(F t)
{
    if (!(t > F(0)))
        return 0; // negative or NaN
    return t >= F(255) ? 255 : uint8_t(t);
}

template <class E> E to_output(float v, float w)
{
    if constexpr (std::is_same_v<E, uint8_t>)
        return to_char(v * w * 255.0f);
    else if constexpr (std::is_same_v<E, int32_t>)
        return fx::saturate<int32_t>(v * w * 2147483648.0f);
    else
        return E(v * w);
}

template <class E> E to_output(double v, double w)
{
    if constexpr (std::is_same_v<E, uint8_t>)
        return to_char(v * w * 255.0);
    else if constexpr (std::is_same_v<E, int32_t>)
        return fx::saturate<int32_t>(v * w * 2147483647.0);
    else
        return E(v * w);
}

// Fixed point in 64 bits, saturated where the result is narrowed.
template <class E> E to_output(int32_t v, int32_t w)
{
    const int64_t vs = v >> 8, ws = w >> 8;
    if constexpr (std::is_same_v<E, uint8_t>)
        return fixed_char(v, w);
    else if constexpr (std::is_same_v<E, int32_t>)
        return fx::clamp32(int64_t(fx::clamp32((ws * 0x7FFFFF) >> 8)) * vs);
    else
        return E(fx::clamp32(vs * ws)) * E(fx::to_float64);
}

// ---- cell functions ----

// Where coordinate k of the input cells lives: plane k of one interleaved
// matrix, or the only plane of a matrix of its own. Addresses are of the
// whole matrices, whichever band reads them.
struct value_inputs {
    int count = 0;
    const char *data[max_dims];         // coordinate k of the first cell
    int64_t cellstride[max_dims];       // bytes from cell to cell along dimension 0
    const int64_t *dimstride[max_dims]; // the matrix's strides in bytes
};

struct calc {
    const evaluate *x;
    held_functor f;
    void *cells; // the cell function of the precision and element type
    const value_inputs *in = nullptr; // in value mode
};

// Per-band copies of the operator's values in the precision, on the band's stack.
template <class P> struct band_values {
    P table[max_dims][max_dims];
    P weight[max_dims];

    band_values(const evaluate *x, int coords, int planes)
    {
        for (int d = 0; d < coords; ++d)
            for (int p = 0; p < planes; ++p)
                table[d][p] = to_prec<P>(x->table[d][p]);
        for (int p = 0; p < planes; ++p)
            weight[p] = to_prec<P>(x->weight[p]);
    }
};

// The columns of one run of points, a plane's offsets added.
template <class P> struct point_columns {
    P values[max_dims][run_tile];
    const P *at[max_dims];
    int64_t stride[max_dims];

    run<P> as_run(int n, int64_t count) const { return {int32_t(n), count, at, stride}; }
};

// Plane p's values of m cells from cell `first` of an output row of
// interleaved planes.
template <class P, class E> void store_plane(E *row, int planes, int p, int64_t first, int64_t m, const P *values, P w)
{
    E *cell = row + first * planes + p;
    if (planes == 1) // contiguous: a loop the compiler can vectorise
        for (int64_t i = 0; i < m; ++i)
            cell[i] = to_output<E>(values[i], w);
    else
        for (int64_t i = 0; i < m; ++i, cell += planes)
            *cell = to_output<E>(values[i], w);
}

// Four planes (colour with alpha) are worked plane by plane into `values`
// and then stored a whole cell at a time, not in four strided passes.
constexpr int whole_cell_planes = 4;

template <class P, class E> void store_cells(E *cell, int64_t m, const P (*values)[run_tile], const P *w)
{
    if constexpr (is_fixed<P> && std::is_same_v<E, uint8_t>) {
        // Fixed point into char: each plane converted in 32-bit lanes, then interleaved.
        uint8_t chars[whole_cell_planes][run_tile];
        for (int p = 0; p < whole_cell_planes; ++p) {
            const fixed_char_scale to_char(w[p]);
            for (int64_t i = 0; i < m; ++i)
                chars[p][i] = to_char(values[p][i]);
        }
        for (int64_t i = 0; i < m; ++i, cell += whole_cell_planes)
            for (int p = 0; p < whole_cell_planes; ++p)
                cell[p] = chars[p][i];
    } else {
        for (int64_t i = 0; i < m; ++i, cell += whole_cell_planes)
            for (int p = 0; p < whole_cell_planes; ++p)
                cell[p] = to_output<E>(values[p][i], w[p]);
    }
}

template <class P, class E>
void coordinate_cells(const calc *c, int64_t dimcount, const int64_t *dim, int64_t planecount,
                      const vxl_matrix_info *out, void *outdata, const vxl_parallel_band *band)
{
    const evaluate *x = c->x;
    if (!c->f.has<P>())
        return;
    const int C = int(dimcount), planes = int(planecount);
    const band_values<P> v(x, C, planes);
    P start[max_dims], step[max_dims];
    for (int d = 0; d < C; ++d) {
        start[d] = to_prec<P>(x->eff_origin[d] + x->offset[d]);
        step[d] = to_prec<P>(x->step[d]);
    }
    const P *M = x->rotating && x->rotation_m.rows == C ? x->rotation_m.in<P>() : nullptr;
    char *const data[1] = {static_cast<char *>(outdata)};
    const vxl_matrix_info *const info[1] = {out};
    for_each_row<1>(dimcount, dim, info, data, band ? band->rowoffset : 0, [&](const int64_t *index, char *const *row) {
        P coord[max_dims];
        for (int d = 1; d < C; ++d)
            coord[d] = at_index<P>(start[d], index[d], step[d]);
        E *cells = reinterpret_cast<E *>(row[0]);
        P x0 = start[0]; // accumulated along the row, as a cell-by-cell walk forms it
        for (int64_t first = 0; first < dim[0]; first += run_tile) {
            const int64_t m = std::min(run_tile, dim[0] - first);
            P along[run_tile];
            for (int64_t i = 0; i < m; ++i, x0 = padd(x0, step[0]))
                along[i] = x0;
            P values[whole_cell_planes][run_tile];
            const bool whole = planes == whole_cell_planes;
            for (int p = 0; p < planes; ++p) {
                point_columns<P> cols;
                P fixed_at[max_dims]; // the plane's coordinates in dimensions 1 and up
                for (int d = 1; d < C; ++d)
                    fixed_at[d] = padd(coord[d], v.table[d][p]);
                for (int64_t i = 0; i < m; ++i)
                    cols.values[0][i] = padd(along[i], v.table[0][p]);
                if (M) {
                    // Every rotated coordinate varies along the row.
                    P rotated[max_dims][run_tile];
                    for (int r = 0; r < C; ++r) {
                        for (int64_t i = 0; i < m; ++i) {
                            P acc = 0;
                            for (int k = 0; k < C; ++k)
                                acc = padd(acc, rotation_term(M[r * C + k], k == 0 ? cols.values[0][i] : fixed_at[k]));
                            rotated[r][i] = acc;
                        }
                    }
                    for (int r = 0; r < C; ++r) {
                        std::copy(rotated[r], rotated[r] + m, cols.values[r]);
                        cols.at[r] = cols.values[r];
                        cols.stride[r] = 1;
                    }
                } else {
                    cols.at[0] = cols.values[0];
                    cols.stride[0] = 1;
                    for (int d = 1; d < C; ++d) {
                        cols.at[d] = &fixed_at[d];
                        cols.stride[d] = 0;
                    }
                }
                P *into = values[whole ? p : 0];
                c->f.eval<P>(cols.as_run(C, m), into);
                if (!whole)
                    store_plane<P>(cells, planes, p, first, m, into, v.weight[p]);
            }
            if (whole)
                store_cells<P>(cells + first * planes, m, values, v.weight);
        }
    });
}

// Plane p of m cells in value mode: coordinate k of cell i at at[k] +
// i * cellstride[k], the results into `values`.
template <class P, class E>
void value_run(const held_functor &f, const band_values<P> &v, int C, const char *const *at, const int64_t *cellstride,
               int64_t m, int p, P *values)
{
    point_columns<P> cols;
    if (C == 2 && at[1] == at[0] + sizeof(E) && cellstride[0] == 2 * int64_t(sizeof(E)) &&
        cellstride[1] == cellstride[0]) {
        // Interleaved pairs apart in one pass over their cells.
        const E *pair = reinterpret_cast<const E *>(at[0]);
        for (int64_t i = 0; i < m; ++i) {
            cols.values[0][i] = padd(from_input<P>(pair[2 * i]), v.table[0][p]);
            cols.values[1][i] = padd(from_input<P>(pair[2 * i + 1]), v.table[1][p]);
        }
    } else {
        for (int k = 0; k < C; ++k)
            for (int64_t i = 0; i < m; ++i) {
                const E c = *reinterpret_cast<const E *>(at[k] + i * cellstride[k]);
                cols.values[k][i] = padd(from_input<P>(c), v.table[k][p]);
            }
    }
    for (int k = 0; k < C; ++k) {
        cols.at[k] = cols.values[k];
        cols.stride[k] = 1;
    }
    f.eval<P>(cols.as_run(C, m), values);
}

// Asks for the next `next` cells' coordinates while this run's m are
// worked, so that the reads of a run do not wait on memory one after
// another.
void prefetch_next(int C, const char *const *at, const int64_t *cellstride, int64_t m, int64_t next)
{
    for (int k = 0; k < C; ++k) {
        const char *from = at[k] + m * cellstride[k], *to = from + next * cellstride[k];
        for (const char *a = from; a < to; a += 64)
            __builtin_prefetch(a);
    }
}

template <class P, class E>
void value_cells(const calc *c, int64_t dimcount, const int64_t *dim, int64_t planecount, const vxl_matrix_info *out,
                 void *outdata, const vxl_parallel_band *band)
{
    const evaluate *x = c->x;
    if (!c->f.has<P>())
        return;
    const value_inputs &in = *c->in;
    const int C = in.count, planes = int(planecount);
    const band_values<P> v(x, C, planes);
    const int64_t width = dim[0];
    char *const data[1] = {static_cast<char *>(outdata)};
    const vxl_matrix_info *const info[1] = {out};
    for_each_row<1>(dimcount, dim, info, data, band ? band->rowoffset : 0, [&](const int64_t *index, char *const *row) {
        const char *src[max_dims]; // each coordinate's first cell in the row
        for (int k = 0; k < C; ++k) {
            src[k] = in.data[k];
            for (int64_t d = 1; d < dimcount; ++d)
                src[k] += index[d] * in.dimstride[k][d];
        }
        E *cells = reinterpret_cast<E *>(row[0]);
        for (int64_t first = 0; first < width; first += run_tile) {
            const int64_t m = std::min(run_tile, width - first);
            const char *at[max_dims];
            for (int k = 0; k < C; ++k)
                at[k] = src[k] + first * in.cellstride[k];
            prefetch_next(C, at, in.cellstride, m, std::min(run_tile, width - first - m));
            P values[whole_cell_planes][run_tile];
            const bool whole = planes == whole_cell_planes;
            for (int p = 0; p < planes; ++p) {
                P *into = values[whole ? p : 0];
                value_run<P, E>(c->f, v, C, at, in.cellstride, m, p, into);
                if (!whole)
                    store_plane<P>(cells, planes, p, first, m, into, v.weight[p]);
            }
            if (whole)
                store_cells<P>(cells + first * planes, m, values, v.weight);
        }
    });
}



// Both modes run over the output's bands; value mode finds its inputs in the calculation.
using cell_fn = void (*)(const calc *, int64_t, const int64_t *, int64_t, const vxl_matrix_info *, void *,
                         const vxl_parallel_band *);

// Rows by precision (fixed, float32, float64), columns by element type.
template <class P> constexpr std::array<cell_fn, 4> coordinate_row()
{
    return {coordinate_cells<P, uint8_t>, coordinate_cells<P, int32_t>, coordinate_cells<P, float>,
            coordinate_cells<P, double>};
}
template <class P> constexpr std::array<cell_fn, 4> value_row()
{
    return {value_cells<P, uint8_t>, value_cells<P, int32_t>, value_cells<P, float>, value_cells<P, double>};
}
constexpr std::array<cell_fn, 4> coordinate_table[3] = {coordinate_row<int32_t>(), coordinate_row<float>(),
                                                        coordinate_row<double>()};
constexpr std::array<cell_fn, 4> value_table[3] = {value_row<int32_t>(), value_row<float>(), value_row<double>()};

void cells_ndim(calc *r, int64_t dimcount, int64_t *dim, int64_t planecount, vxl_matrix_info *out, void *outdata,
                vxl_parallel_band *band)
{
    reinterpret_cast<cell_fn>(r->cells)(r, dimcount, dim, planecount, out, outdata, band);
}


int precision_index(qor_symbol *s)
{
    if (s == syms().fixed)
        return 0;
    if (s == _vxl_sym_float32 || s == syms().float_)
        return 1;
    if (s == _vxl_sym_float64 || s == syms().double_)
        return 2;
    return -1;
}

int type_index(qor_symbol *t)
{
    if (t == _vxl_sym_char)
        return 0;
    if (t == _vxl_sym_long)
        return 1;
    if (t == _vxl_sym_float32)
        return 2;
    if (t == _vxl_sym_float64)
        return 3;
    return -1;
}

int64_t element_bytes(qor_symbol *t)
{
    constexpr int64_t bytes[] = {1, 4, 4, 8};
    const int i = type_index(t);
    return i < 0 ? 0 : bytes[i];
}

// The cell function for the operator's precision and the element type; null
// when either is none of the known ones, so that nothing is computed.
template <class Fn> void *cells_for(const std::array<Fn, 4> (&table)[3], qor_symbol *precision, qor_symbol *type)
{
    const int p = precision_index(precision), t = type_index(type);
    return p < 0 || t < 0 ? nullptr : reinterpret_cast<void *>(table[p][t]);
}

// Each general entry once on this thread with zeros, so that functors that
// build tables on first use build them before the workers start. A class
// without an entry has nothing to prime there.
void prime(const evaluate *x, int32_t count)
{
    const functor_interface *fi = x->functor.fi;
    const int32_t zf[max_dims] = {};
    const float z32[max_dims] = {};
    const double z64[max_dims] = {};
    const int32_t n = std::clamp<int32_t>(count, 0, max_dims);
    if (fi->evalfixed)
        fi->evalfixed(x->functor.ob, n, zf);
    if (fi->evalfloat32)
        fi->evalfloat32(x->functor.ob, n, z32);
    if (fi->evalfloat64)
        fi->evalfloat64(x->functor.ob, n, z64);
}

// ---- the alignment table and the rotation ----

// Holds the generator lock across the reseed and every draw, so the table
// depends on the seed alone even while other tables are built elsewhere.
void build_table(evaluate *x)
{
    std::lock_guard<std::mutex> hold(vxl::rand_mutex());
    vxl_rand_setseed(long(x->seed));
    for (auto &row : x->table)
        for (double &t : row)
            t = (double(vxl_rand()) + 0.5) * 2.3283064365386963e-10 * x->align;
}

bool layout_ok(const vxl_matrix_info &m)
{
    return m.planecount >= 1 && m.planecount <= max_dims && m.dimcount >= 1 && m.dimcount <= max_dims;
}

long lock(void *m, long state)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, as_arg(state))));
}

void *evaluate_new()
{
    auto *x = static_cast<evaluate *>(vxl_object_alloc(evaluate_class));
    if (!x)
        return nullptr;
    x->precision = _vxl_sym_float32;
    std::fill(std::begin(x->scale), std::end(x->scale), 1.0);
    std::fill(std::begin(x->step), std::end(x->step), 1.0);
    std::fill(std::begin(x->weight), std::end(x->weight), 1.0);
    x->align = 10;
    x->seed = -1138;
    x->changed = true;
    build_table(x);
    return x;
}

void evaluate_free(evaluate *x)
{
    if (x->functor.ob)
        vxl_object_free(x->functor.ob);
    x->functor = {};
    rotation_free(x->rotation_m);
}

// ---- attribute setters ----

vxl_err set_basis(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    if (argc >= 2) {
        qor_symbol *category = vxl_atom_getsym(argv), *name = vxl_atom_getsym(argv + 1);
        if (category == x->category && name == x->classname)
            return VXL_ERR_NONE;
        x->category = category;
        x->classname = name;
    } else {
        qor_symbol *name = vxl_atom_getsym(argv);
        if (name == x->classname)
            return VXL_ERR_NONE;
        x->classname = name;
    }
    const vxl_err err = vxl_functor_wrapper_init(&x->functor, nullptr, x->classname);
    if (err == VXL_ERR_NONE) {
        x->changed = true;
        return VXL_ERR_NONE;
    }
    if (x->category && x->classname)
        vxl_object_error(x, "vxl.functor.evaluate: unable to create object for evaluation '%s.%s'",
                         x->category->s_name, x->classname->s_name);
    return err;
}

vxl_err set_precision(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *s = vxl_atom_getsym(argv);
    if (s != x->precision) {
        x->precision = s;
        x->changed = true;
    }
    return VXL_ERR_NONE;
}

vxl_err set_align(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double v = vxl_atom_getfloat(argv);
    if (!same(v, x->align)) {
        x->align = v;
        build_table(x);
        x->changed = true;
    }
    return VXL_ERR_NONE;
}

vxl_err set_seed(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const auto v = int32_t(vxl_atom_getlong(argv));
    if (v != x->seed) {
        x->seed = v;
        build_table(x);
        x->changed = true;
    }
    return VXL_ERR_NONE;
}

vxl_err set_autocenter(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const auto v = int32_t(vxl_atom_getlong(argv));
    if (v != x->autocenter) {
        x->autocenter = v;
        x->changed = true;
    }
    return VXL_ERR_NONE;
}

vxl_err set_array(evaluate *x, double *values, long argc, qor_atom *argv)
{
    if (store_array(values, argc, argv))
        x->changed = true;
    return VXL_ERR_NONE;
}

vxl_err set_origin(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (x->autocenter) {
        vxl_object_error(x, "vxl.functor.evaluate: disable autocenter in order to set origin.");
        return VXL_ERR_GENERIC;
    }
    return set_array(x, x->origin, argc, argv);
}

vxl_err set_offset(evaluate *x, void *, long argc, qor_atom *argv)
{
    return set_array(x, x->offset, argc, argv);
}

vxl_err set_scale(evaluate *x, void *, long argc, qor_atom *argv)
{
    return set_array(x, x->scale, argc, argv);
}

vxl_err set_weight(evaluate *x, void *, long argc, qor_atom *argv)
{
    return set_array(x, x->weight, argc, argv);
}

vxl_err set_rotation(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (!store_array(x->rotation, argc, argv))
        return VXL_ERR_NONE;
    x->changed = true;
    x->rotating = std::any_of(std::begin(x->rotation), std::end(x->rotation), [](double a) { return a != 0; });
    return x->rotating ? rotation_build(x->rotation_m, x->coordcount, x->rotation) : vxl_err(VXL_ERR_NONE);
}

// ---- messages ----

vxl_err evaluate_setattr(evaluate *x, qor_symbol *msg, long argc, qor_atom *argv)
{
    if (argc != 0 && argv && x->functor.ob) {
        if (msg == syms().setattr)
            object_method_typed(x->functor.ob, syms().setattr, argc - 1, argv + 1, nullptr);
        x->changed = true;
    }
    return VXL_ERR_NONE;
}

void *evaluate_subfunctor(evaluate *x, qor_symbol *s)
{
    return s == syms().functor || s == syms().basis ? x->functor.ob : nullptr;
}

// Value mode over the cells of dim, the coordinates read from the inputs.
vxl_err run_value_mode(evaluate *x, const value_inputs &in, const vxl_matrix_info &out, void *outdata, int64_t *dim)
{
    prime(x, x->coordcount);
    calc r{x, held_functor(x->functor), cells_for(value_table, x->precision, out.type), &in};
    if (r.cells)
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(cells_ndim), &r, out.dimcount, dim, out.planecount,
                                      const_cast<vxl_matrix_info *>(&out), outdata, 0);
    x->changed = false;
    return VXL_ERR_NONE;
}

vxl_err value_mode(evaluate *x, vxl_matrix_info &in, void *indata, vxl_matrix_info &out, void *outdata)
{
    x->coordcount = int32_t(in.planecount);
    x->planecount = int32_t(out.planecount);
    // Beyond its own dimensions the input has one cell.
    for (int64_t d = in.dimcount; d < max_dims; ++d) {
        in.dim[d] = 1;
        in.dimstride[d] = 0;
    }
    int64_t dim[max_dims];
    std::fill(std::begin(dim), std::end(dim), 1);
    for (int64_t d = 0; d < out.dimcount; ++d)
        x->prevdim[d] = dim[d] = std::min(in.dim[d], out.dim[d]);
    if (in.type != out.type)
        return VXL_ERR_MISMATCH_TYPE;
    value_inputs planes;
    planes.count = x->coordcount;
    const int64_t bytes = element_bytes(in.type);
    for (int k = 0; k < planes.count; ++k) {
        planes.data[k] = static_cast<const char *>(indata) + k * bytes;
        planes.cellstride[k] = planes.count * bytes; // cells packed, as they are read
        planes.dimstride[k] = in.dimstride;
    }
    return run_value_mode(x, planes, out, outdata, dim);
}

vxl_err coordinate_mode(evaluate *x, bool was_changed, vxl_matrix_info &out, void *outdata)
{
    bool unchanged = !was_changed && out.dimcount == x->coordcount && out.planecount == x->planecount;
    x->coordcount = int32_t(out.dimcount);
    x->planecount = int32_t(out.planecount);
    for (int64_t d = 0; d < out.dimcount; ++d) {
        const int64_t size = out.dim[d];
        if (size != x->prevdim[d])
            unchanged = false;
        x->prevdim[d] = size;
        // A single cell sits at the start: no step to divide out.
        x->step[d] = size > 1 ? x->scale[d] / double(size - 1) : 0.0;
        x->eff_origin[d] = x->autocenter ? x->scale[d] * double(size - 1) * 0.5 : x->origin[d];
    }
    if (unchanged)
        return VXL_ERR_NONE;
    if (x->rotating)
        if (const vxl_err err = rotation_build(x->rotation_m, x->coordcount, x->rotation))
            return err;
    prime(x, x->coordcount);
    calc r{x, held_functor(x->functor), cells_for(coordinate_table, x->precision, out.type)};
    if (r.cells)
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(cells_ndim), &r, out.dimcount, out.dim, out.planecount, &out,
                                      outdata, 0);
    x->changed = false;
    return VXL_ERR_NONE;
}

vxl_err evaluate_matrix_calc(evaluate *x, void *inputs, void *outputs)
{
    if (!x)
        return VXL_ERR_NONE;
    const bool was_changed = x->changed;
    void *in = vxl_object_method(inputs, _vxl_sym_getindex, as_arg(0));
    void *out = vxl_object_method(outputs, _vxl_sym_getindex, as_arg(0));
    if (!in || !out || !x->functor.ob || !x->functor.fi)
        return VXL_ERR_NONE;
    const long kept_in = lock(in, 1), kept_out = lock(out, 1);
    vxl_matrix_info in_info{}, out_info{};
    void *in_data = nullptr, *out_data = nullptr;
    vxl_object_method(in, _vxl_sym_getinfo, &in_info);
    vxl_object_method(out, _vxl_sym_getinfo, &out_info);
    vxl_object_method(in, _vxl_sym_getdata, &in_data);
    vxl_object_method(out, _vxl_sym_getdata, &out_data);
    vxl_err err = VXL_ERR_NONE;
    if (!out_data || !layout_ok(out_info))
        err = VXL_ERR_INVALID_OUTPUT;
    else if (in_data && !layout_ok(in_info))
        err = VXL_ERR_INVALID_INPUT;
    else if (in_data)
        err = value_mode(x, in_info, in_data, out_info, out_data);
    else
        err = coordinate_mode(x, was_changed, out_info, out_data);
    lock(out, kept_out);
    lock(in, kept_in);
    return err;
}

} // namespace

void value_runs::eval(const float *const *coords, int64_t n, float *out) const
{
    const band_values<float> v(x, count, 1);
    int64_t cellstride[max_dims];
    std::fill_n(cellstride, count, int64_t(sizeof(float)));
    for (int64_t first = 0; first < n; first += run_tile) {
        const char *at[max_dims];
        for (int k = 0; k < count; ++k)
            at[k] = reinterpret_cast<const char *>(coords[k] + first);
        const int64_t m = std::min(run_tile, n - first);
        float values[run_tile];
        value_run<float, float>(f, v, count, at, cellstride, m, 0, values);
        store_plane<float>(out + first, 1, 0, 0, m, values, v.weight[0]);
    }
}

bool open_value_runs(void *evaluator, long count, const vxl_matrix_info &out, value_runs &r)
{
    auto *x = static_cast<evaluate *>(evaluator);
    if (!x || precision_index(x->precision) != 1 || !x->functor.ob || !x->functor.fi || count < 1 ||
        count > max_dims || !layout_ok(out) || out.planecount != 1 || out.type != _vxl_sym_float32)
        return false;
    const held_functor f(x->functor);
    if (!f.has<float>())
        return false;
    x->coordcount = int32_t(count);
    x->planecount = 1;
    std::copy(out.dim, out.dim + out.dimcount, x->prevdim);
    prime(x, x->coordcount);
    x->changed = false;
    r = {x, f, int(count)};
    return true;
}

vxl_err evaluate_planes(void *evaluator, void *const *planes, long count, void *out)
{
    auto *x = static_cast<evaluate *>(evaluator);
    if (!x || !out || !x->functor.ob || !x->functor.fi)
        return VXL_ERR_NONE;
    if (count < 1 || count > max_dims || !planes)
        return VXL_ERR_INVALID_INPUT;
    long kept[max_dims];
    vxl_matrix_info info[max_dims], out_info{};
    void *out_data = nullptr;
    const long kept_out = lock(out, 1);
    vxl_object_method(out, _vxl_sym_getinfo, &out_info);
    vxl_object_method(out, _vxl_sym_getdata, &out_data);
    value_inputs in;
    in.count = int(count);
    vxl_err err = !out_data || !layout_ok(out_info) ? VXL_ERR_INVALID_OUTPUT : VXL_ERR_NONE;
    for (long k = 0; k < count; ++k) {
        kept[k] = lock(planes[k], 1);
        void *data = nullptr;
        info[k] = {};
        vxl_object_method(planes[k], _vxl_sym_getinfo, &info[k]);
        vxl_object_method(planes[k], _vxl_sym_getdata, &data);
        const bool same_dims =
            info[k].dimcount == out_info.dimcount &&
            std::equal(out_info.dim, out_info.dim + std::clamp<int64_t>(out_info.dimcount, 0, max_dims), info[k].dim);
        if (!err && (!data || info[k].planecount != 1 || info[k].type != out_info.type || !same_dims))
            err = VXL_ERR_INVALID_INPUT;
        in.data[k] = static_cast<const char *>(data);
        in.cellstride[k] = info[k].dimstride[0];
        in.dimstride[k] = info[k].dimstride;
    }
    if (!err) {
        x->coordcount = int32_t(count);
        x->planecount = int32_t(out_info.planecount);
        int64_t dim[max_dims];
        std::fill(std::begin(dim), std::end(dim), 1);
        for (int64_t d = 0; d < out_info.dimcount; ++d)
            x->prevdim[d] = dim[d] = out_info.dim[d];
        err = run_value_mode(x, in, out_info, out_data, dim);
    }
    for (long k = count - 1; k >= 0; --k)
        lock(planes[k], kept[k]);
    lock(out, kept_out);
    return err;
}

void rotation_free(rotation_matrix &m)
{
    for (void *p : {static_cast<void *>(m.fixed), static_cast<void *>(m.f32), static_cast<void *>(m.f64)})
        if (p)
            vxl_disposeptr(p);
    m = {};
}

vxl_err rotation_build(rotation_matrix &m, int32_t n, const double *rotation)
{
    rotation_free(m);
    if (n < 0 || n > max_dims)
        return VXL_ERR_INVALID_PTR;
    if (n == 0)
        return VXL_ERR_NONE; // no coordinates, no rows
    const long cells = long(n) * n;
    m.fixed = static_cast<int32_t *>(vxl_newptr(cells * long(sizeof(int32_t))));
    m.f32 = static_cast<float *>(vxl_newptr(cells * long(sizeof(float))));
    m.f64 = static_cast<double *>(vxl_newptr(cells * long(sizeof(double))));
    if (!m.fixed || !m.f32 || !m.f64) {
        rotation_free(m);
        return VXL_ERR_INVALID_PTR;
    }
    m.rows = m.cols = n;
    double a[max_dims] = {};
    for (int k = 0; k + 1 < n; ++k)
        a[k] = rotation[k] + 0.0015707963267948967;
    double *M = m.f64;
    std::fill(M, M + cells, 0.0);
    auto at = [&](int r, int c) -> double & { return M[r * n + c]; };
    double c = 1;
    for (int j = n - 1; j >= 1; --j) {
        at(0, j) = -vxl_math_sin(a[j - 1]) * c;
        c *= vxl_math_cos(a[j - 1]);
    }
    at(0, 0) = c;
    for (int k = 0; k + 1 < n; ++k)
        at(k + 1, k + 1) = vxl_math_cos(a[k]);
    for (int col = 0; col + 1 < n; ++col) {
        double s = col == 0 ? 1 : -vxl_math_sin(a[col - 1]);
        for (int r = col; r + 1 < n; ++r) {
            at(r + 1, col) = vxl_math_sin(a[r]) * s;
            s *= vxl_math_cos(a[r]);
        }
    }
    for (long i = 0; i < cells; ++i) {
        m.f32[i] = float(M[i]);
        m.fixed[i] = fx::from_float(M[i]);
    }
    return VXL_ERR_NONE;
}

// The functors the inspector lists for "basis", in its order.
constexpr const char *basis_words =
    "distance.euclidean distance.euclidean.squared distance.manhattan distance.manhattan.radial "
    "distance.chebychev distance.minkovsky filter.bessel filter.box filter.catmullrom filter.disk "
    "filter.gaussian filter.lanczossinc filter.mitchell filter.sinc filter.triangle transfer.step "
    "transfer.smoothstep transfer.bias transfer.cubic transfer.saw transfer.quintic transfer.gain "
    "transfer.pulse transfer.smoothpulse transfer.sine transfer.linear transfer.solarize noise.cell "
    "noise.checker noise.distorted noise.gradient noise.simplex noise.voronoi noise.value.cubicspline "
    "noise.value.convolution noise.sparse.convolution fractal.mono fractal.hetero fractal.multi "
    "fractal.multi.hybrid fractal.multi.ridged fractal.turbulence";

} // namespace vxl::functor

extern "C" long vxl_functor_evaluate_init(void)
{
    using namespace vxl::functor;
    constexpr long f = vxl::attr_deferred;
    const vxl::method_row methods[] = {
        {"matrix_calc", QOR_METHOD(evaluate_matrix_calc)},
        {"setattr", QOR_METHOD(evaluate_setattr), QOR_A_DEFER_LOW},
        {"subfunctor", QOR_METHOD(evaluate_subfunctor)},
    };
    // The inspector offers these words; the setters take any registry name.
    const vxl::attr_row attrs[] = {
        {.name = "basis",
         .type = &_vxl_sym_symbol,
         .flags = f,
         .offset = offsetof(evaluate, classname),
         .set = QOR_METHOD(set_basis),
         .ui = {.style = "enum", .enumvals = basis_words}},
        offset_attr("classname", &_vxl_sym_symbol, QOR_METHOD(set_basis), offsetof(evaluate, classname), f),
        {.name = "precision",
         .type = &_vxl_sym_symbol,
         .flags = f,
         .offset = offsetof(evaluate, precision),
         .set = QOR_METHOD(set_precision),
         .ui = {.style = "enum", .enumvals = "float32 float64 fixed float double"}},
        offset_attr("align", &_vxl_sym_float64, QOR_METHOD(set_align), offsetof(evaluate, align), f),
        offset_attr("seed", &_vxl_sym_long, QOR_METHOD(set_seed), offsetof(evaluate, seed), f),
        offset_attr("autocenter", &_vxl_sym_long, QOR_METHOD(set_autocenter), offsetof(evaluate, autocenter), f),
        array_attr("origin", QOR_METHOD(set_origin), offsetof(evaluate, origin), 0, f),
        array_attr("offset", QOR_METHOD(set_offset), offsetof(evaluate, offset), 0, f),
        array_attr("scale", QOR_METHOD(set_scale), offsetof(evaluate, scale), 0, f),
        array_attr("rotation", QOR_METHOD(set_rotation), offsetof(evaluate, rotation), 0, f),
        array_attr("weight", QOR_METHOD(set_weight), offsetof(evaluate, weight), 0, f),
    };
    evaluate_class = register_operator_class({"vxl_functor_evaluate", QOR_METHOD(evaluate_new),
                                              QOR_METHOD(evaluate_free), long(sizeof(evaluate)), QOR_A_NOTHING,
                                              methods, attrs},
                                             1, 1);
    return 0;
}

// The functor evaluator "vxl_functor_evaluate": one functor over a matrix,
// at the plane values of each input cell (value mode) or at the position of
// each output cell (coordinate mode), in float32, float64 or 16.16, on the
// worker threads of the parallel calculation.
#include "core/random.hpp"
#include "functors/evaluate.hpp"
#include "functors/evaluate_cells.hpp"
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

// Turns an evaluator object's settings into a finished output matrix. The setters store values and
// raise the changed flag. evaluate_matrix_calc then locks both matrices and picks value or
// coordinate mode, and each mode records the counts and sizes, primes the functor on the calling
// thread and hands a calc record to the parallel call. The cell function in that record comes from
// a table indexed by precision and element type. Callers holding coordinates in separate planes or
// runs enter through evaluate_planes or open_value_runs, which use the same object, so the
// coordinate count, plane count and prevdim are those of the latest call by whichever route.
qor_class *evaluate_class = nullptr;

// Besides the predefined "float32" and "float64".
#define EVALUATE_SYMBOLS(S, T) S(setattr) S(functor) S(basis) S(fixed) T(float_, "float") T(double_, "double")
VXL_SYMBOLS(syms, EVALUATE_SYMBOLS);

// The cell functions of the widest vector unit present.
const evaluate_cell_set &cell_functions()
{
    return VXL_WIDEST_COPY(vxl::functor, evaluate_cells);
}

// Adapts the untyped cells pointer in calc to the parallel call's signature. The cast must name
// exactly the type cells_for started from, cell_fn, or the call is undefined.
void cells_ndim(calc *r, int64_t dimcount, int64_t *dim, int64_t planecount, vxl_matrix_info *out, void *outdata,
                vxl_parallel_band *band)
{
    reinterpret_cast<cell_fn>(r->cells)(r, dimcount, dim, planecount, out, outdata, band);
}

// The result is a row number in evaluate_cell_set's tables, so this numbering and the order of the
// rows there must change together. A symbol that is none of these gives -1, which cells_for turns
// into a null function.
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

// Gives the column in a cell_fn_row, in the order char, long, float32, float64. The byte sizes in
// element_bytes follow the same order.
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
    // An unknown type gives 0 bytes, so value_mode would form zero strides from it. They are not
    // read, because cells_for returns null for the same type.
    return i < 0 ? 0 : bytes[i];
}

// The cell function for the operator's precision and the element type; null
// when either is none of the known ones, so that nothing is computed.
void *cells_for(const cell_fn_row (&table)[3], qor_symbol *precision, qor_symbol *type)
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
    // The count is passed on as the number of coordinates to read, so it must not exceed the
    // max_dims zeros held in the arrays above.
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
    // All 32 by 32 offsets are redrawn in a fixed order, whatever the current counts, so the
    // offset of a given coordinate and plane does not move when a matrix gains dimensions or
    // planes. The added half keeps a draw of 0 from giving an offset of exactly 0: with align 10
    // it becomes about 1.16e-9.
    vxl_rand_setseed(long(x->seed));
    for (auto &row : x->table)
        for (double &t : row)
            t = (double(vxl_rand()) + 0.5) * 2.3283064365386963e-10 * x->align;
}

// Both counts later index arrays of max_dims entries, on the stack and in the object, so a matrix
// must pass here before its dimensions are walked.
bool layout_ok(const vxl_matrix_info &m)
{
    return m.planecount >= 1 && m.planecount <= max_dims && m.dimcount >= 1 && m.dimcount <= max_dims;
}

// The result is kept by the callers and passed back as the state of a second call once the work is
// done.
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
    // Raised so that the first coordinate calculation cannot be skipped as unchanged.
    x->changed = true;
    // Must come after align and seed are set, since the table is computed from both.
    build_table(x);
    return x;
}

void evaluate_free(evaluate *x)
{
    if (x->functor.ob)
        vxl_object_free(x->functor.ob);
    x->functor = {};
    // Accepts a matrix that was never built, as its null pointers are passed over.
    rotation_free(x->rotation_m);
}

// ---- attribute setters ----

vxl_err set_basis(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Two atoms are category and class name, while a single atom replaces the class name and
    // leaves the stored category alone. In both forms, repeating the stored names returns before
    // the functor is created again.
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
    // Only the class name is passed on to find the functor. The category serves for the comparison
    // above and the error text below.
    const vxl_err err = vxl_functor_wrapper_init(&x->functor, nullptr, x->classname);
    if (err == VXL_ERR_NONE) {
        x->changed = true;
        return VXL_ERR_NONE;
    }
    // The message reads the text of both symbols, so it is posted only when both are set. The
    // error code is returned either way.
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
        // Any symbol is accepted here. One that precision_index does not know makes the
        // calculation write no cells and still return without an error.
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
        // The reseed repeats the same draws, so only their size changes: going from align 10 to 5
        // halves each offset.
        build_table(x);
        x->changed = true;
    }
    return VXL_ERR_NONE;
}

vxl_err set_seed(evaluate *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Narrowed to 32 bits before the comparison, so the value compared is the one that gets
    // stored, and an equal seed does not cause a rebuild of the table.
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
    // Origin, offset, scale and weight all pass through here. The flag goes up only when
    // store_array returns true, so other calls do not force a recalculation.
    if (store_array(values, argc, argv))
        x->changed = true;
    return VXL_ERR_NONE;
}

vxl_err set_origin(evaluate *x, void *, long argc, qor_atom *argv)
{
    // While autocenter is on, coordinate_mode computes eff_origin without reading origin, so a
    // value stored here would have no effect.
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
    // With every angle at zero the cell functions bypass the matrix, and with it the small
    // constant that rotation_build adds to each angle. One nonzero angle brings that constant in
    // for all the angles used.
    x->rotating = std::any_of(std::begin(x->rotation), std::end(x->rotation), [](double a) { return a != 0; });
    // Built for the coordinate count of the last calculation. coordinate_mode builds it again for
    // the output's own dimensions before it is used.
    return x->rotating ? rotation_build(x->rotation_m, x->coordcount, x->rotation) : vxl_err(VXL_ERR_NONE);
}

// ---- messages ----

vxl_err evaluate_setattr(evaluate *x, qor_symbol *msg, long argc, qor_atom *argv)
{
    if (argc != 0 && argv && x->functor.ob) {
        // The first atom is dropped and the rest go to the functor: of a, b and c it receives b
        // and c.
        if (msg == syms().setattr)
            object_method_typed(x->functor.ob, syms().setattr, argc - 1, argv + 1, nullptr);
        // The evaluator does not look at what changed inside the functor, so it assumes the values
        // did. Without this, coordinate mode could take its unchanged path and keep the old
        // picture.
        x->changed = true;
    }
    return VXL_ERR_NONE;
}

void *evaluate_subfunctor(evaluate *x, qor_symbol *s)
{
    // The functor stays owned by the evaluator, which frees it in evaluate_free, so a caller must
    // not free the result.
    return s == syms().functor || s == syms().basis ? x->functor.ob : nullptr;
}

// Value mode over the cells of dim, the coordinates read from the inputs.
vxl_err run_value_mode(evaluate *x, const value_inputs &in, const vxl_matrix_info &out, void *outdata, int64_t *dim)
{
    // Must run before the parallel call, while no worker is using the functor yet.
    prime(x, x->coordcount);
    calc r{x, held_functor(x->functor), cells_for(cell_functions().value, x->precision, out.type), &in,
           as_cubic(x->functor.ob)};
    // Only the output is given to the parallel call. The workers reach the inputs through calc and
    // locate them by each row's index in the whole matrix, which is why value_inputs holds
    // addresses of whole matrices and not of bands.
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
    // Only the region both matrices share is computed: a 320 by 240 input with a 640 by 200 output
    // gives 320 by 200, and the remaining output cells are not written. Dimensions the input lacks
    // were set to 1 above, so only their first index is filled.
    for (int64_t d = 0; d < out.dimcount; ++d)
        x->prevdim[d] = dim[d] = std::min(in.dim[d], out.dim[d]);
    if (in.type != out.type)
        return VXL_ERR_MISMATCH_TYPE;
    value_inputs planes;
    planes.count = x->coordcount;
    const int64_t bytes = element_bytes(in.type);
    // For two float32 planes the data starts at bytes 0 and 4 and both cell strides are 8. That is
    // the layout value_run and cubic_run recognise as interleaved pairs and read in one pass.
    for (int k = 0; k < planes.count; ++k) {
        planes.data[k] = static_cast<const char *>(indata) + k * bytes;
        planes.cellstride[k] = planes.count * bytes; // cells packed, as they are read
        planes.dimstride[k] = in.dimstride;
    }
    return run_value_mode(x, planes, out, outdata, dim);
}

vxl_err coordinate_mode(evaluate *x, bool was_changed, vxl_matrix_info &out, void *outdata)
{
    // Compared before the next lines overwrite the counts from the previous calculation.
    bool unchanged = !was_changed && out.dimcount == x->coordcount && out.planecount == x->planecount;
    x->coordcount = int32_t(out.dimcount);
    x->planecount = int32_t(out.planecount);
    // Runs to the end even after a difference is found, because step, eff_origin and prevdim are
    // needed for every dimension. Scale spans first to last cell: scale 1 over 5 cells gives a
    // step of 0.25.
    for (int64_t d = 0; d < out.dimcount; ++d) {
        const int64_t size = out.dim[d];
        if (size != x->prevdim[d])
            unchanged = false;
        x->prevdim[d] = size;
        // A single cell sits at the start: no step to divide out.
        x->step[d] = size > 1 ? x->scale[d] / double(size - 1) : 0.0;
        x->eff_origin[d] = x->autocenter ? x->scale[d] * double(size - 1) * 0.5 : x->origin[d];
    }
    // Nothing is written on this path, so the output matrix keeps what it holds.
    if (unchanged)
        return VXL_ERR_NONE;
    // The cell function ignores a matrix whose row count differs from the number of dimensions, so
    // the one built by the setter may not fit this output.
    if (x->rotating)
        if (const vxl_err err = rotation_build(x->rotation_m, x->coordcount, x->rotation))
            return err;
    prime(x, x->coordcount);
    calc r{x, held_functor(x->functor), cells_for(cell_functions().coordinate, x->precision, out.type)};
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
    // Leaves before anything is locked, so there is nothing to undo.
    if (!in || !out || !x->functor.ob || !x->functor.fi)
        return VXL_ERR_NONE;
    // Locked before the layout and data pointers are read and held until the mode has finished.
    // From here every path must reach the two calls that put the states back.
    const long kept_in = lock(in, 1), kept_out = lock(out, 1);
    vxl_matrix_info in_info{}, out_info{};
    void *in_data = nullptr, *out_data = nullptr;
    vxl_object_method(in, _vxl_sym_getinfo, &in_info);
    vxl_object_method(out, _vxl_sym_getinfo, &out_info);
    vxl_object_method(in, _vxl_sym_getdata, &in_data);
    vxl_object_method(out, _vxl_sym_getdata, &out_data);
    vxl_err err = VXL_ERR_NONE;
    // The output is checked first, as both modes need it. An input without data is no error: it
    // selects coordinate mode, and its layout is then not examined.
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

// float_runs copies the offsets and the weight to its own stack on each call, so the evaluator's
// settings must stay unchanged while runs are being worked.
void value_runs::eval(const float *const *coords, int64_t n, float *out) const
{
    cell_functions().float_runs(*this, coords, n, out);
}

bool open_value_runs(void *evaluator, long count, const vxl_matrix_info &out, value_runs &r)
{
    auto *x = static_cast<evaluate *>(evaluator);
    if (!x || precision_index(x->precision) != 1 || !x->functor.ob || !x->functor.fi || count < 1 ||
        count > max_dims || !layout_ok(out) || out.planecount != 1 || out.type != _vxl_sym_float32)
        return false;
    const held_functor f(x->functor);
    // Tested before the evaluator is touched, so a refusal leaves its counts and flag as they
    // were.
    if (!f.has<float>())
        return false;
    x->coordcount = int32_t(count);
    x->planecount = 1;
    std::copy(out.dim, out.dim + out.dimcount, x->prevdim);
    // Done here, on the opening thread, because eval does no priming of its own.
    prime(x, x->coordcount);
    x->changed = false;
    // Keeps a plain pointer to the evaluator, which must therefore outlive r.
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
        // Each plane is locked even after an error has been found, so that the release loop at the
        // end has a kept state for every one of them.
        kept[k] = lock(planes[k], 1);
        void *data = nullptr;
        info[k] = {};
        vxl_object_method(planes[k], _vxl_sym_getinfo, &info[k]);
        vxl_object_method(planes[k], _vxl_sym_getdata, &data);
        // The output's layout may already have failed its check, so its dimension count is clamped
        // to keep the comparison inside the arrays.
        const bool same_dims =
            info[k].dimcount == out_info.dimcount &&
            std::equal(out_info.dim, out_info.dim + std::clamp<int64_t>(out_info.dimcount, 0, max_dims), info[k].dim);
        // The first error found is the one returned, so a bad output is not masked by a bad plane.
        if (!err && (!data || info[k].planecount != 1 || info[k].type != out_info.type || !same_dims))
            err = VXL_ERR_INVALID_INPUT;
        in.data[k] = static_cast<const char *>(data);
        // Taken from the matrix's own stride, so these cells may have gaps between them, unlike
        // the packed cells value_mode assumes.
        in.cellstride[k] = info[k].dimstride[0];
        // Points into the info array, which has to live until run_value_mode returns.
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
    // Undone in reverse order. If one matrix appears twice among the planes, the state returned by
    // its first lock is the last put back.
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
    // Clears the pointers and the size, so a second call does nothing and the cell function finds
    // no matrix of matching size.
    m = {};
}

vxl_err rotation_build(rotation_matrix &m, int32_t n, const double *rotation)
{
    // The old matrix goes first, so any failure below leaves an empty one, not one of the wrong
    // size.
    rotation_free(m);
    if (n < 0 || n > max_dims)
        return VXL_ERR_INVALID_PTR;
    if (n == 0)
        return VXL_ERR_NONE; // no coordinates, no rows
    const long cells = long(n) * n;
    m.fixed = static_cast<int32_t *>(vxl_newptr(cells * long(sizeof(int32_t))));
    m.f32 = static_cast<float *>(vxl_newptr(cells * long(sizeof(float))));
    m.f64 = static_cast<double *>(vxl_newptr(cells * long(sizeof(double))));
    // Some of the three allocations may have succeeded. rotation_free releases those and skips the
    // null ones.
    if (!m.fixed || !m.f32 || !m.f64) {
        rotation_free(m);
        return VXL_ERR_INVALID_PTR;
    }
    m.rows = m.cols = n;
    double a[max_dims] = {};
    // n coordinates use n - 1 angles. With n = 1 there are none and the matrix is the single value
    // 1.
    for (int k = 0; k + 1 < n; ++k)
        a[k] = rotation[k] + 0.0015707963267948967;
    double *M = m.f64;
    std::fill(M, M + cells, 0.0);
    auto at = [&](int r, int c) -> double & { return M[r * n + c]; };
    double c = 1;
    // Fills the first row from the right, c gathering the cosines of the angles already passed.
    // For n = 3 it gives -sin a1, then -sin a0 cos a1, and finally cos a0 cos a1 in column 0.
    for (int j = n - 1; j >= 1; --j) {
        at(0, j) = -vxl_math_sin(a[j - 1]) * c;
        c *= vxl_math_cos(a[j - 1]);
    }
    at(0, 0) = c;
    for (int k = 0; k + 1 < n; ++k)
        at(k + 1, k + 1) = vxl_math_cos(a[k]);
    // Fills the part below the diagonal column by column, s carrying the product down the rows.
    // For n = 3, column 0 gets sin a0 and sin a1 cos a0, and column 1 gets -sin a1 sin a0. Entries
    // above the diagonal outside the first row keep the zeros written earlier. For n = 2 the whole
    // is the usual cos, -sin, sin, cos.
    for (int col = 0; col + 1 < n; ++col) {
        double s = col == 0 ? 1 : -vxl_math_sin(a[col - 1]);
        for (int r = col; r + 1 < n; ++r) {
            at(r + 1, col) = vxl_math_sin(a[r]) * s;
            s *= vxl_math_cos(a[r]);
        }
    }
    // The narrower copies are converted from the finished doubles, so the three precisions differ
    // only by their own rounding.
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

// Both "basis" and "classname" use set_basis and read back the classname field. The category has
// no attribute of its own and is set only by the two-atom form. The offsets name fields of
// evaluate, while changes go through the setters, which keep the changed flag and the table in
// step.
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
    // evaluate_new allocates from this class, so it must be registered before an evaluator can be
    // made.
    evaluate_class = register_operator_class({"vxl_functor_evaluate", QOR_METHOD(evaluate_new),
                                              QOR_METHOD(evaluate_free), long(sizeof(evaluate)), QOR_A_NOTHING,
                                              methods, attrs},
                                             1, 1);
    return 0;
}

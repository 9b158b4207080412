// "vxl_la_inverse" (Gauss-Jordan elimination) and "vxl_la_uppertri"
// (reduction to upper-triangular form). Rows are exchanged, scaled and
// combined by the level-1 kernels.
#include "numerics/linalg/la.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"

#include <algorithm>
#include <cstddef>

namespace {

using namespace vxl::la;

qor_class *inverse_class = nullptr;
qor_class *uppertri_class = nullptr;

// Row operations on one matrix through its kernels.
struct rows {
    view m;
    kernels k;

    explicit rows(const view &v) : m(v), k(kernels_of(v)) {}

    void swap(int64_t a, int64_t b) const
    {
        if (a == b)
            return;
        vxl_op_vecdata x = m.rowvec(a), y = m.rowvec(b);
        k.swap(m.w, nullptr, &x, &y, nullptr);
    }
    void scale(int64_t r, value a) const
    {
        double s[2] = {a.re, a.im};
        vxl_op_vecdata x = m.rowvec(r);
        k.ax(m.w, s, &x, nullptr, &x);
    }
    // Row i += a row k, over the columns [0, n).
    void add(int64_t i, value a, int64_t k_row, int64_t n) const
    {
        double s[2] = {a.re, a.im};
        vxl_op_vecdata x = m.rowvec(k_row), y = m.rowvec(i);
        k.axpy(n, s, &x, &y, &y);
    }
};

value negate(value v)
{
    return {-v.re, -v.im};
}

value times(value a, value b)
{
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

// 1 / p; for a complex p, (pr, -pi) / (pr^2 + pi^2).
value reciprocal(value p, bool complex)
{
    if (!complex)
        return {1.0 / p.re, 0.0};
    const double d = p.re * p.re + p.im * p.im;
    return {p.re / d, -p.im / d};
}

// -1 / p; for a complex p, (-pr, pi) / (pr^2 + pi^2).
value negative_reciprocal(value p, bool complex)
{
    if (!complex)
        return {-1.0 / p.re, 0.0};
    const double d = p.re * p.re + p.im * p.im;
    return {-p.re / d, p.im / d};
}

// The forward phase of the inverse on the work matrix a and the output b:
// 0, or -1 when a column has no pivot.
int forward(const rows &a, const rows &b, double thresh)
{
    const int64_t n = a.m.h;
    for (int64_t k = 0; k < n; ++k) {
        const int64_t p = find_pivot(a.m, k, thresh);
        if (p < 0)
            return -1;
        a.swap(k, p);
        b.swap(k, p);
        const value s = reciprocal(a.m.get(k, k), a.m.complex);
        a.scale(k, s);
        b.scale(k, s);
        for (int64_t i = k + 1; i < n; ++i) {
            const value f = a.m.get(i, k);
            if (!acceptable(f, thresh))
                continue;
            a.add(i, negate(f), k, n);
            b.add(i, negate(f), k, n);
        }
    }
    return 0;
}

// The backward phase. Later steps read the work matrix only in columns below
// k, so its rows are combined over those columns alone; the output gets
// whole rows.
void backward(const rows &a, const rows &b, double thresh)
{
    const int64_t n = a.m.h;
    for (int64_t k = n - 1; k >= 1; --k)
        for (int64_t i = k - 1; i >= 0; --i) {
            const value f = a.m.get(i, k);
            if (!acceptable(f, thresh))
                continue;
            a.add(i, negate(f), k, k);
            b.add(i, negate(f), k, n);
        }
}

void identity(const view &m)
{
    for (int64_t i = 0; i < std::min(m.w, m.h); ++i)
        m.set(i, i, {1.0, 0.0});
}

// The tests of inverse and uppertri, in their order; square asks for the
// inverse's dimension test.
vxl_err check(const vxl_matrix_info &in, const char *din, const vxl_matrix_info &out, const char *dout,
              bool square)
{
    if (!din)
        return VXL_ERR_INVALID_INPUT;
    if (!dout)
        return VXL_ERR_INVALID_OUTPUT;
    if (!float_type(in.type) || out.type != in.type)
        return VXL_ERR_MISMATCH_TYPE;
    if (!plane_ok(in.planecount) || out.planecount != in.planecount)
        return VXL_ERR_MISMATCH_PLANE;
    if (square ? out.dim[0] != in.dim[0] || out.dim[1] != in.dim[0] || in.dim[1] != in.dim[0]
               : out.dim[0] != in.dim[0] || out.dim[1] != in.dim[1])
        return VXL_ERR_MISMATCH_DIM;
    return VXL_ERR_NONE;
}

vxl_err inverse(vxl_la_inverse *x, void *input, void *output)
{
    const vxl_matrix_info in = record(input), out = record(output);
    lock_scope locks{input, output};
    if (const vxl_err err = check(in, data_of(input), out, data_of(output), true))
        return err;
    // An output that is also the input is cleared below: the work copy is
    // taken first, so that the input is read before it is overwritten.
    owned_matrix work(copy_of(input, info_of(input)));
    vxl_object_method(output, _vxl_sym_clear);
    const view b(out, data_of(output));
    identity(b);
    if (!work)
        return VXL_ERR_OUT_OF_MEM;
    lock_scope work_lock{work.get()};
    const view a(record(work.get()), data_of(work.get()));
    const rows ra(a), rb(b);
    if (forward(ra, rb, x->thresh) < 0) {
        vxl_object_method(output, _vxl_sym_clear);
        return VXL_ERR_GENERIC;
    }
    backward(ra, rb, x->thresh);
    return VXL_ERR_NONE;
}

// Reduces the output in place. A matrix with more rows than columns has
// pivots only in its first columns: the walk stops at the last column.
void upper(vxl_la_uppertri *x, const view &m)
{
    const rows r(m);
    for (int64_t k = 0; k < std::min(m.h, m.w); ++k) {
        const int64_t p = find_pivot(m, k, x->thresh);
        if (p < 0)
            continue;
        if (p != k) {
            r.swap(k, p);
            ++x->swapcount;
        }
        const value q = negative_reciprocal(m.get(k, k), m.complex);
        for (int64_t i = k + 1; i < m.h; ++i) {
            const value f = m.get(i, k);
            if (acceptable(f, x->thresh))
                r.add(i, times(f, q), k, m.w);
        }
    }
}

} // namespace

extern "C" {

VXL_API vxl_la_inverse *vxl_la_inverse_new(void)
{
    auto *x = static_cast<vxl_la_inverse *>(vxl_object_alloc(inverse_class));
    if (x)
        x->thresh = 1e-9;
    return x;
}

VXL_API void vxl_la_inverse_free(vxl_la_inverse *) {}

VXL_API vxl_err vxl_la_inverse_matrix_calc(vxl_la_inverse *x, void *inputs, void *outputs)
{
    void *input = item(inputs, 0), *output = item(outputs, 0);
    if (!x || !input || !output)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return inverse(x, input, output); });
}

VXL_API vxl_la_uppertri *vxl_la_uppertri_new(void)
{
    auto *x = static_cast<vxl_la_uppertri *>(vxl_object_alloc(uppertri_class));
    if (x)
        x->thresh = 1e-9;
    return x;
}

VXL_API void vxl_la_uppertri_free(vxl_la_uppertri *) {}

VXL_API vxl_err vxl_la_uppertri_matrix_calc(vxl_la_uppertri *x, void *inputs, void *outputs)
{
    void *input = item(inputs, 0), *output = item(outputs, 0);
    if (!x || !input || !output)
        return VXL_ERR_INVALID_PTR;
    x->swapcount = 0;
    const vxl_matrix_info in = record(input), out = record(output);
    lock_scope locks{input, output};
    if (const vxl_err err = check(in, data_of(input), out, data_of(output), false))
        return err;
    if (output != input)
        vxl_object_method(output, _vxl_sym_frommatrix, input, nullptr);
    upper(x, view(out, data_of(output)));
    return VXL_ERR_NONE;
}

// Output limits of both: float32 or float64, at most 2 planes.
static void limit_output(vxl_mop *mop)
{
    void *io = vxl_object_method(mop, _vxl_sym_getoutput, vxl::as_arg(1));
    if (!io)
        return;
    qor_symbol *types[2] = {_vxl_sym_float32, _vxl_sym_float64};
    vxl_attr_setsym_array(io, _vxl_sym_types, 2, types);
    vxl_attr_setlong(io, _vxl_sym_maxplanecount, 2);
}

VXL_API long vxl_la_inverse_init(void)
{
    const vxl::method_row methods[] = {{"matrix_calc", QOR_METHOD(vxl_la_inverse_matrix_calc)}};
    const vxl::attr_row attrs[] = {thresh_attr(offsetof(vxl_la_inverse, thresh))};
    inverse_class = register_mop_class({"vxl_la_inverse", QOR_METHOD(vxl_la_inverse_new),
                                        QOR_METHOD(vxl_la_inverse_free), sizeof(vxl_la_inverse), QOR_A_NOTHING,
                                        methods, attrs},
                                       1, 1, limit_output);
    return 0;
}

VXL_API long vxl_la_uppertri_init(void)
{
    const vxl::method_row methods[] = {{"matrix_calc", QOR_METHOD(vxl_la_uppertri_matrix_calc)}};
    const vxl::attr_row attrs[] = {
        thresh_attr(offsetof(vxl_la_uppertri, thresh)),
        {.name = "swapcount",
         .type = &_vxl_sym_long,
         .flags = vxl::attr_user_read_only | vxl::attr_get_deferred,
         .offset = offsetof(vxl_la_uppertri, swapcount),
         .ui = {.label = "Swapcount"}},
    };
    uppertri_class = register_mop_class({"vxl_la_uppertri", QOR_METHOD(vxl_la_uppertri_new),
                                         QOR_METHOD(vxl_la_uppertri_free), sizeof(vxl_la_uppertri), QOR_A_NOTHING,
                                         methods, attrs},
                                        1, 1, limit_output);
    return 0;
}

} // extern "C"

static_assert(offsetof(vxl_la_uppertri, thresh) == sizeof(qor_object) &&
              offsetof(vxl_la_uppertri, swapcount) == sizeof(qor_object) + 8);

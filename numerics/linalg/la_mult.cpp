// "vxl_la_mult": the product of two matrices, real or complex.
//
// Each output element is the dot product of a row of input 1 and a column of
// input 2, summed in float64 from element 0 up. Rather than one strided dot
// product per element, the factors are copied once into float64 panels and a
// tile of outputs accumulates in registers over k; every sum still takes its
// terms in the same order with the same roundings, so the result is the dot
// product's bit for bit. The copies also let the output be one of the inputs.
#include "numerics/linalg/la.hpp"
#include "numerics/linalg/la_kernels.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"

#include <algorithm>
#include <vector>

namespace {

using namespace vxl::la;

qor_class *mult_class = nullptr;

// Rows of input 1 in panels of `rows`, k-major, parts together; rows past
// the last are 0.
void pack_rows(const view &m, int64_t rows, std::vector<double> &out)
{
    const int64_t parts = m.complex ? 2 : 1, panels = (m.h + rows - 1) / rows, n = m.w;
    out.assign(size_t(panels * rows * parts * n), 0.0);
    for (int64_t r = 0; r < m.h; ++r) {
        double *p = out.data() + (r / rows) * rows * parts * n + (r % rows) * parts;
        for (int64_t k = 0; k < n; ++k) {
            const value v = m.get(r, k);
            p[k * rows * parts] = v.re;
            if (parts == 2)
                p[k * rows * parts + 1] = v.im;
        }
    }
}

// Columns of input 2 in panels of `cols`, k-major, real parts of a k before
// its imaginary parts; columns past the last are 0.
void pack_cols(const view &m, int64_t cols, std::vector<double> &out)
{
    const int64_t parts = m.complex ? 2 : 1, panels = (m.w + cols - 1) / cols, n = m.h;
    out.assign(size_t(panels * cols * parts * n), 0.0);
    for (int64_t c = 0; c < m.w; ++c) {
        double *p = out.data() + (c / cols) * cols * parts * n + c % cols;
        for (int64_t k = 0; k < n; ++k) {
            const value v = m.get(k, c);
            p[k * cols * parts] = v.re;
            if (parts == 2)
                p[k * cols * parts + cols] = v.im;
        }
    }
}

void multiply(const view &a, const view &b, const view &out)
{
    const bool cx = out.complex;
    const int64_t rows = cx ? complex_rows : real_rows, cols = cx ? complex_cols : real_cols;
    const int64_t parts = cx ? 2 : 1, n = a.w;
    const kernel_set &units = unit();
    std::vector<double> pa, pb;
    pack_rows(a, rows, pa);
    pack_cols(b, cols, pb);
    double tile[real_rows * real_cols * 2 > complex_rows * complex_cols * 2 ? real_rows * real_cols * 2
                                                                            : complex_rows * complex_cols * 2];
    for (int64_t c0 = 0; c0 < out.w; c0 += cols) {
        const double *bp = pb.data() + (c0 / cols) * cols * parts * n;
        for (int64_t r0 = 0; r0 < out.h; r0 += rows) {
            const double *ap = pa.data() + (r0 / rows) * rows * parts * n;
            (cx ? units.complex_tile : units.real_tile)(n, ap, bp, tile);
            for (int64_t r = r0; r < std::min(r0 + rows, out.h); ++r)
                for (int64_t c = c0; c < std::min(c0 + cols, out.w); ++c) {
                    const double *t = tile + (r - r0) * cols * parts + (c - c0);
                    out.set(r, c, {t[0], cx ? t[cols] : 0.0});
                }
        }
    }
}

vxl_err check(const vxl_matrix_info *i, char *const *d)
{
    const vxl_matrix_info &a = i[0], &b = i[1], &o = i[2];
    if (!d[0] || !d[1])
        return VXL_ERR_INVALID_INPUT;
    if (!d[2])
        return VXL_ERR_INVALID_OUTPUT;
    if (!float_type(b.type) || a.type != b.type || o.type != b.type)
        return VXL_ERR_MISMATCH_TYPE;
    if (!plane_ok(b.planecount) || a.planecount != b.planecount || o.planecount != b.planecount)
        return VXL_ERR_MISMATCH_PLANE;
    if (a.dim[0] != b.dim[1] || o.dim[0] != b.dim[0] || o.dim[1] != a.dim[1])
        return VXL_ERR_MISMATCH_DIM;
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_la_mult *vxl_la_mult_new(void)
{
    return static_cast<vxl_la_mult *>(vxl_object_alloc(mult_class));
}

VXL_API void vxl_la_mult_free(vxl_la_mult *) {}

VXL_API vxl_err vxl_la_mult_matrix_calc(vxl_la_mult *x, void *inputs, void *outputs)
{
    void *m[3] = {item(inputs, 0), item(inputs, 1), item(outputs, 0)};
    if (!x || !m[0] || !m[1] || !m[2])
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&]() -> vxl_err {
        vxl_matrix_info i[3] = {record(m[0]), record(m[1]), record(m[2])};
        owned_matrix copy;
        if (i[0].dim[0] == i[1].dim[1] && (i[2].dim[0] != i[1].dim[0] || i[2].dim[1] != i[0].dim[1])) {
            // Resizing an output that is also an input would lose the input:
            // the calculation reads a copy of it instead.
            if (m[2] == m[0] || m[2] == m[1]) {
                copy.reset(copy_of(m[2], info_of(m[2])));
                if (!copy)
                    return VXL_ERR_OUT_OF_MEM;
                for (int k = 0; k < 2; ++k)
                    if (m[k] == m[2])
                        m[k] = copy.get();
            }
            vxl_matrix_info want = info_of(m[2]);
            want.dimcount = std::max<int64_t>(want.dimcount, 2);
            want.dim[0] = i[1].dim[0];
            want.dim[1] = i[0].dim[1];
            vxl_object_method(m[2], _vxl_sym_setinfo, &want);
            i[2] = record(m[2]);
        }
        lock_scope locks{m[0], m[1], m[2]}; // given back output first
        char *d[3] = {data_of(m[0]), data_of(m[1]), data_of(m[2])};
        if (const vxl_err err = check(i, d))
            return err;
        multiply(view(i[0], d[0]), view(i[1], d[1]), view(i[2], d[2]));
        return VXL_ERR_NONE;
    });
}

// Input 2 and the output: float32 or float64, at most 2 planes, dimensions
// not linked; input 2 is copied in, adapted.
static void describe(vxl_mop *mop)
{
    qor_symbol *types[2] = {_vxl_sym_float32, _vxl_sym_float64};
    for (void *io : {vxl_object_method(mop, _vxl_sym_getinput, vxl::as_arg(2)),
                     vxl_object_method(mop, _vxl_sym_getoutput, vxl::as_arg(1))}) {
        if (!io)
            continue;
        vxl_attr_setsym_array(io, _vxl_sym_types, 2, types);
        vxl_attr_setlong(io, _vxl_sym_maxplanecount, 2);
        vxl_attr_setlong(io, _vxl_sym_dimlink, 0);
    }
    if (void *in2 = vxl_object_method(mop, _vxl_sym_getinput, vxl::as_arg(2)))
        vxl_object_method(in2, _vxl_sym_ioproc, reinterpret_cast<void *>(vxl_mop_ioproc_copy_adapt));
}

VXL_API long vxl_la_mult_init(void)
{
    const vxl::method_row methods[] = {{"matrix_calc", QOR_METHOD(vxl_la_mult_matrix_calc)}};
    mult_class = register_mop_class({"vxl_la_mult", QOR_METHOD(vxl_la_mult_new), QOR_METHOD(vxl_la_mult_free),
                                     sizeof(vxl_la_mult), QOR_A_NOTHING, methods},
                                    2, 1, describe);
    return 0;
}

} // extern "C"

// The operator object "vxl_op": its operator names, "matrix_calc" and the
// n-dimensional walk that calls one kernel per row.
#include "core/class_spec.hpp"
#include "matrix/op.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

constexpr int64_t max_names = VXL_OP_MAX_NAMES;
constexpr int64_t max_dims = VXL_MATRIX_MAX_DIMCOUNT;
constexpr int64_t max_planes = VXL_MATRIX_MAX_PLANECOUNT;

qor_class *op_class = nullptr;
qor_symbol *sym_pass = nullptr;

void reset_names(vxl_op *x)
{
    x->opcount = 1;
    std::fill(std::begin(x->op), std::end(x->op), sym_pass);
}

void *vxl_op_new()
{
    auto *x = static_cast<vxl_op *>(vxl_object_alloc(op_class));
    if (x)
        reset_names(x);
    return x;
}

vxl_err vxl_op_free(vxl_op *)
{
    return VXL_ERR_NONE;
}

int64_t element_size(qor_symbol *type)
{
    if (type == _vxl_sym_char)
        return 1;
    if (type == _vxl_sym_long || type == _vxl_sym_float32)
        return 4;
    if (type == _vxl_sym_float64)
        return 8;
    return 0;
}

// Bytes from one cell, row or slice to the next in dimension d. A matrix of
// extent 1 there has only the one, which every step of the calculation
// reuses, so it never reads past its own data.
int64_t advance(const vxl_matrix_info *m, int64_t d)
{
    return m->dim[d] < 2 ? 0 : m->dimstride[d];
}

// The arguments of a walk that stay the same throughout.
struct walk_args {
    vxl_op_kernel *table;
    const int64_t *dim;
    int64_t planecount;
    const vxl_matrix_info *info[3];
    int64_t size;
};

void rows(const walk_args &w, int64_t height, char *const *data)
{
    const int64_t width = w.dim[0], planes = w.planecount;
    bool fold = true;
    for (int64_t q = 1; q < planes; ++q)
        fold = fold && w.table[q] == w.table[0];
    for (const vxl_matrix_info *m : w.info)
        fold = fold && m->dim[0] >= 2 && m->planecount == planes;
    vxl_op_vecdata v[3];
    for (int64_t j = 0; j < height; ++j) {
        if (fold) {
            for (int k = 0; k < 3; ++k)
                v[k] = {data[k] + j * advance(w.info[k], 1), 1};
            w.table[0](width * planes, w.table, &v[0], &v[1], &v[2]);
            continue;
        }
        for (int64_t q = 0; q < planes; ++q) {
            for (int k = 0; k < 3; ++k) {
                const vxl_matrix_info *m = w.info[k];
                v[k] = {data[k] + j * advance(m, 1) + (q % m->planecount) * w.size,
                        m->dim[0] >= 2 ? m->planecount : 0};
            }
            w.table[q](width, w.table, &v[0], &v[1], &v[2]);
        }
    }
}

void walk(const walk_args &w, int64_t dimcount, char *const *data)
{
    if (dimcount <= 2) {
        rows(w, dimcount == 1 ? 1 : w.dim[1], data);
        return;
    }
    const int64_t last = dimcount - 1;
    for (int64_t i = 0; i < w.dim[last]; ++i) {
        char *slice[3];
        for (int k = 0; k < 3; ++k)
            slice[k] = data[k] + i * advance(w.info[k], last);
        walk(w, last, slice);
    }
}

// A record whose counts could index past the kernel table or the extents.
bool layout_ok(const vxl_matrix_info &m)
{
    return m.planecount >= 1 && m.planecount <= max_planes && m.dimcount >= 0 && m.dimcount <= max_dims;
}

long lock(void *m, long state)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(state))));
}

// The checks of a calculation once its matrices are locked.
vxl_err check(vxl_matrix_info *info, void *const *data)
{
    for (int k = 0; k < 3; ++k)
        if (!data[k] || !layout_ok(info[k]))
            return k < 2 ? VXL_ERR_INVALID_INPUT : VXL_ERR_INVALID_OUTPUT;
    if (info[0].type != info[1].type || info[0].type != info[2].type)
        return VXL_ERR_MISMATCH_TYPE;
    return VXL_ERR_NONE;
}

void calculate(vxl_op *x, vxl_matrix_info *info, void *const *data)
{
    // Beyond its own dimensions a matrix has one cell, repeated along them.
    for (int k = 0; k < 3; ++k)
        for (int64_t d = info[k].dimcount; d < max_dims; ++d) {
            info[k].dim[d] = 1;
            info[k].dimstride[d] = 0;
        }
    vxl_matrix_info &out = info[2];
    int64_t dim[max_dims];
    std::fill(std::begin(dim), std::end(dim), 1);
    // An input of extent 1 repeats along the dimension; a larger one limits
    // it, and one without cells there leaves nothing to compute.
    for (int64_t d = 0; d < out.dimcount; ++d) {
        dim[d] = out.dim[d];
        for (int k = 0; k < 2; ++k)
            if (const int64_t n = info[k].dim[d]; n != 1 && n < dim[d])
                dim[d] = std::max<int64_t>(n, 0);
    }
    const int64_t names = std::min(x->opcount, max_names);
    // A plain line: the text names its class already, and a console that
    // named the object would prefix it a second time.
    for (int64_t n = 0; n < names; ++n)
        if (!vxl_op_fn_lookup(x->op[n]))
            vxl_object_error(nullptr, "vxl_op: no operator %s", x->op[n] ? x->op[n]->s_name : "");
    vxl_op_kernel table[max_planes];
    for (int64_t p = 0; p < out.planecount; ++p)
        table[p] = vxl_op_sym2fn(x->op[p % names], info[0].type);
    // An input with a single row serves every band whole: cut into bands its
    // data pointer would pass its one row.
    auto whole = [](const vxl_matrix_info &m) { return int64_t(m.dim[1] < 2 ? VXL_PARALLEL_WHOLE : 0); };
    vxl_parallel_ndim_simplecalc3(VXL_PARALLEL_NDIM_FN(vxl_op_calculate_ndim), table, out.dimcount, dim,
                                  out.planecount, &info[0], data[0], &info[1], data[1], &out, data[2],
                                  whole(info[0]), whole(info[1]), 0);
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_op_matrix_calc(vxl_op *x, void *inputs, void *outputs)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    void *m[3] = {vxl_object_method(inputs, _vxl_sym_getindex, vxl::as_arg(0)),
                  vxl_object_method(inputs, _vxl_sym_getindex, vxl::as_arg(1)),
                  vxl_object_method(outputs, _vxl_sym_getindex, vxl::as_arg(0))};
    if (x->opcount < 1)
        reset_names(x);
    if (!m[0] || !m[1] || !m[2])
        return VXL_ERR_INVALID_PTR;
    long kept[3];
    for (int k = 0; k < 3; ++k)
        kept[k] = lock(m[k], 1);
    vxl_matrix_info info[3];
    void *data[3];
    for (int k = 0; k < 3; ++k) {
        vxl_object_method(m[k], _vxl_sym_getinfo, &info[k]);
        data[k] = nullptr;
        vxl_object_method(m[k], _vxl_sym_getdata, &data[k]);
    }
    const vxl_err err = check(info, data);
    if (err == VXL_ERR_NONE)
        calculate(x, info, data);
    for (int k = 2; k >= 0; --k)
        lock(m[k], kept[k]);
    return err;
}

VXL_API void vxl_op_calculate_ndim(vxl_op_kernel *table, int64_t dimcount, int64_t *dim, int64_t planecount,
                                   vxl_matrix_info *in1, void *data1, vxl_matrix_info *in2, void *data2,
                                   vxl_matrix_info *out, void *outdata)
{
    if (dimcount < 1)
        return;
    const walk_args w{table, dim, planecount, {in1, in2, out}, element_size(in1->type)};
    if (w.size == 0)
        return;
    char *const data[3] = {static_cast<char *>(data1), static_cast<char *>(data2), static_cast<char *>(outdata)};
    walk(w, dimcount, data);
}

VXL_API long vxl_op_init(void)
{
    sym_pass = gensym("pass");
    const vxl::method_row methods[] = {{"matrix_calc", QOR_METHOD(vxl_op_matrix_calc)}};
    const vxl::attr_row attrs[] = {{.name = "op",
                                    .type = &_vxl_sym_symbol,
                                    .flags = vxl::attr_deferred,
                                    .offset = offsetof(vxl_op, op),
                                    .size = max_names,
                                    .count_offset = offsetof(vxl_op, opcount),
                                    .ui = {"Op", "enum", vxl::op_inspector_words()}}};
    op_class = vxl::make_class(
        {"vxl_op", QOR_METHOD(vxl_op_new), QOR_METHOD(vxl_op_free), sizeof(vxl_op), QOR_A_NOTHING, methods, attrs});
    if (op_class) {
        vxl_class_addadornment(op_class, vxl_object_new(_vxl_sym_vxl_mop, vxl::as_arg(2), vxl::as_arg(1)));
        vxl_class_register(op_class);
    }
    vxl::op_fn_class_init();
    vxl_op_vector_init();
    return 0;
}

} // extern "C"

static_assert(offsetof(vxl_op, opcount) == sizeof(qor_object) && offsetof(vxl_op, op) == sizeof(qor_object) + 8 &&
              sizeof(vxl_op) == sizeof(qor_object) + 8 + 8 * VXL_OP_MAX_NAMES);

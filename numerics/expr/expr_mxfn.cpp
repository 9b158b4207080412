// The leaves of an expression that read the calculation: the table of
// matrix-function names (dim[i], norm[i], snorm[i], cell[i], in[i],
// in[i].p[j]) made at start-up, their fill functions, and the fill of any
// other name, which reads a registered matrix.
#include "numerics/expr/expr.hpp"
#include "core/boundary.hpp"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace vxl::expr {

namespace {

qor_hashtab *table = nullptr;
constexpr int64_t table_indices = 32;

void *node_matrix(vxl_tree_node *leaf)
{
    const vxl_expr_token *t = token_of(leaf);
    return t ? t->data : nullptr;
}

bool is_matrix(void *o)
{
    return o && object_islive(o) && vxl_object_method(o, _vxl_sym_class_vxl_matrix);
}

void fill(void *m, double v)
{
    qor_atom a;
    vxl_atom_setfloat(&a, v);
    vxl_object_method(m, _vxl_sym_setall, as_arg(1), &a);
}

// Plane `plane` of the source, resampled and converted into the node
// matrix (a plane past the source's planes wraps round them). A source that
// cannot be copied reads as 0, never as the last calculation's values.
void copy_plane(void *node, void *source, int64_t plane)
{
    vxl_matrix_frommatrix_info planes{};
    std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
    planes.planemap[0] = plane;
    if (!is_matrix(source))
        vxl_object_method(node, _vxl_sym_clear);
    else if (!copy_plane_banded(node, 0, source, plane) &&
             vxl_object_method(node, _vxl_sym_frommatrix, source, &planes))
        vxl_object_method(node, _vxl_sym_clear);
}

void *input(void *inputs, int64_t index)
{
    return inputs ? vxl_object_method(inputs, _vxl_sym_getindex, as_arg(index)) : nullptr;
}

// The plane a ".p[j]" rest names, or the fallback for any other rest (as a
// "%ld" read it takes the leading digits; a huge index saturates).
int64_t plane_of(const char *rest, int64_t fallback)
{
    if (std::strncmp(rest, ".p[", 3) != 0 || !std::isdigit(static_cast<unsigned char>(rest[3])))
        return fallback;
    int64_t v = 0;
    for (const char *c = rest + 3; std::isdigit(static_cast<unsigned char>(*c)); ++c)
        v = v > (INT64_MAX - 9) / 10 ? INT64_MAX : v * 10 + (*c - '0');
    return v;
}

// The ramp of norm[index] in `mode` over the calculation, made once along
// its dimension with size 1 in every other one, and spread over m by the copy.
vxl_err fill_ramp(vxl_expr *x, void *m, const vxl_matrix_info &calc, int64_t index, int64_t mode)
{
    vxl_matrix_info r = calc;
    r.type = _vxl_sym_float64;
    r.planecount = 1;
    r.flags = 0;
    r.dimcount = std::clamp<int64_t>(r.dimcount, 0, VXL_MATRIX_MAX_DIMCOUNT);
    const int64_t n = index < r.dimcount ? std::max<int64_t>(r.dim[index], 1) : 1;
    std::fill(std::begin(r.dim), std::end(r.dim), 1);
    r.dim[index] = n;
    void *ramp = vxl_matrix_new(&r);
    char *data = nullptr;
    if (ramp)
        vxl_object_method(ramp, _vxl_sym_getdata, &data);
    if (!data) {
        if (ramp)
            vxl_object_free(ramp);
        vxl_object_error(x, "vxl.expr: could not make a node matrix");
        return VXL_ERR_GENERIC;
    }
    vxl_object_method(ramp, _vxl_sym_getinfo, &r);
    const double start = mode == 1 ? -1.0 : 0.0;
    const double step = mode == 2 ? 1.0 : n > 1 ? (mode == 1 ? 2.0 : 1.0) / double(n - 1) : 0.0;
    const int64_t stride = index < r.dimcount ? r.dimstride[index] : 0;
    double v = start;
    for (int64_t k = 0; k < n; ++k, v += step)
        *reinterpret_cast<double *>(data + k * stride) = v;
    vxl_object_method(m, _vxl_sym_frommatrix, ramp, nullptr);
    vxl_object_free(ramp);
    return VXL_ERR_NONE;
}

void store(const char *name, vxl_expr_mxfn_fill fn, int64_t index, int64_t mode, int64_t inputdependent)
{
    void *r = vxl_object_new(gensym("vxl_expr_mxfn"), reinterpret_cast<void *>(fn), as_arg(index),
                             as_arg(mode), as_arg(0), as_arg(inputdependent));
    if (r)
        hashtab_store(table, gensym(name), r);
}

} // namespace

void mxfn_table_init()
{
    if (table || !(table = hashtab_new(0)))
        return;
    // Names of one index i, and how each fills its leaf.
    struct family {
        const char *format;
        vxl_expr_mxfn_fill fn;
        int64_t mode, inputdependent;
    };
    const family families[] = {
        {"dim[%ld]", vxl_expr_mxfn_dim, 0, 0},     {"norm[%ld]", vxl_expr_mxfn_norm, 0, 0},
        {"snorm[%ld]", vxl_expr_mxfn_norm, 1, 0},  {"cell[%ld]", vxl_expr_mxfn_norm, 2, 0},
        {"in[%ld]", vxl_expr_mxfn_input, 0, 1},
    };
    char name[64];
    for (long i = 0; i < table_indices; ++i) {
        for (const family &f : families) {
            std::snprintf(name, sizeof name, f.format, i);
            store(name, f.fn, i, f.mode, f.inputdependent);
        }
        for (long j = 0; j < table_indices; ++j) {
            std::snprintf(name, sizeof name, "in[%ld].p[%ld]", i, j);
            store(name, vxl_expr_mxfn_input_plane, i, j, 1);
        }
    }
}

void *input_read(vxl_expr *x, const vxl_expr_mxfn *fn, void *inputs, int64_t &plane)
{
    if (fn->fn == vxl_expr_mxfn_input)
        plane = x->curplane;
    else if (fn->fn == vxl_expr_mxfn_input_plane)
        plane = fn->mode;
    else
        return nullptr;
    void *in = fn->index >= 0 ? input(inputs, fn->index) : nullptr;
    return is_matrix(in) ? in : nullptr;
}

const vxl_expr_mxfn *mxfn_lookup(qor_symbol *name)
{
    void *v = nullptr;
    if (!table || !name || hashtab_lookup(table, name, &v) != QOR_ERR_NONE)
        return nullptr;
    return static_cast<const vxl_expr_mxfn *>(v);
}

int64_t line_axis(const vxl_expr_mxfn *fn, const vxl_matrix_info &calc)
{
    if (fn->fn == vxl_expr_mxfn_dim)
        return -1;
    if (fn->fn != vxl_expr_mxfn_norm)
        return -2;
    return fn->index < calc.dimcount ? fn->index : -1;
}

vxl_err fill_line(vxl_expr *x, const vxl_expr_mxfn *fn, const vxl_matrix_info &calc, void *line)
{
    if (fn->index < 0 || fn->index >= VXL_MATRIX_MAX_DIMCOUNT)
        return VXL_ERR_GENERIC;
    if (fn->fn == vxl_expr_mxfn_dim) {
        fill(line, double(calc.dim[fn->index]));
        return VXL_ERR_NONE;
    }
    return fill_ramp(x, line, calc, fn->index, fn->mode);
}

} // namespace vxl::expr

using namespace vxl::expr;

extern "C" {

VXL_API vxl_err vxl_expr_mxfn_dim(vxl_expr *, vxl_tree_node *leaf, void *, vxl_matrix_info *calcinfo, int64_t index,
                                  int64_t, int64_t)
{
    void *m = node_matrix(leaf);
    if (!m || !calcinfo || index < 0 || index >= VXL_MATRIX_MAX_DIMCOUNT)
        return VXL_ERR_GENERIC;
    fill(m, double(calcinfo->dim[index]));
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_expr_mxfn_norm(vxl_expr *x, vxl_tree_node *leaf, void *, vxl_matrix_info *calcinfo,
                                   int64_t index, int64_t mode, int64_t)
{
    void *m = node_matrix(leaf);
    if (!m || !calcinfo || index < 0 || index >= VXL_MATRIX_MAX_DIMCOUNT)
        return VXL_ERR_GENERIC;
    return fill_ramp(x, m, *calcinfo, index, mode);
}

VXL_API vxl_err vxl_expr_mxfn_input(vxl_expr *x, vxl_tree_node *leaf, void *inputs, vxl_matrix_info *calcinfo,
                                    int64_t index, int64_t, int64_t spare)
{
    return vxl_expr_mxfn_input_plane(x, leaf, inputs, calcinfo, index, x ? x->curplane : 0, spare);
}

VXL_API vxl_err vxl_expr_mxfn_input_plane(vxl_expr *, vxl_tree_node *leaf, void *inputs, vxl_matrix_info *,
                                          int64_t index, int64_t mode, int64_t)
{
    void *m = node_matrix(leaf);
    if (!m || index < 0 || mode < 0)
        return VXL_ERR_GENERIC;
    if (void *in = input(inputs, index))
        copy_plane(m, in, mode);
    else
        fill(m, 0.0);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_expr_mxfn_default(vxl_expr *x, vxl_tree_node *leaf)
{
    void *m = node_matrix(leaf);
    if (!x || !m)
        return VXL_ERR_GENERIC;
    return vxl::guarded_err([&] {
        qor_symbol *name = symbol_of(token_of(leaf));
        void *found = name ? vxl_object_findregistered(name) : nullptr;
        int64_t plane = x->curplane;
        if (!found && name) {
            // "m.p[1]": plane 1 of "m"; the part before the dot is looked up
            // whole, however long.
            if (const char *dot = std::strchr(name->s_name, '.')) {
                found = vxl_object_findregistered(gensym(std::string(name->s_name, dot).c_str()));
                plane = plane_of(dot, x->curplane);
            }
        }
        if (is_matrix(found))
            copy_plane(m, found, plane);
        else
            vxl_object_method(m, _vxl_sym_clear);
        return VXL_ERR_NONE;
    });
}

} // extern "C"

// Operations by message: "op" runs one operator of the operator library
// into the matrix, "exprfill" fills it from an expression, "vxl_gl_texture"
// reads a texture's image into it.
#include "matrix/matrix_ops.hpp"
#include "matrix/matrix.hpp"
#include "matrix/op.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/expr.h"
#include "vexil/frommatrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <iterator>

namespace vxl {

namespace {

// What an operand atom names: nothing (the operand stays the matrix
// itself), a matrix, or something that is not one. Object atoms come from
// outside, so the pointer is checked before any message is sent to it.
struct operand {
    void *matrix = nullptr;
    bool refused = false;
};

operand resolve(const qor_atom &a)
{
    void *o = nullptr;
    if (a.a_type == QOR_A_OBJ)
        o = vxl_atom_getobj(&a);
    else if (a.a_type == QOR_A_SYM)
        o = vxl_object_findregistered(vxl_atom_getsym(&a));
    if (!o)
        return {};
    if (object_islive(o) && vxl_object_method(o, _vxl_sym_class_vxl_matrix))
        return {o, false};
    return {nullptr, true};
}

bool is_number(const qor_atom &a)
{
    return a.a_type == QOR_A_LONG || a.a_type == QOR_A_FLOAT;
}

// What "op" makes, freed on every path.
struct op_parts {
    void *op = nullptr;
    qor_linklist *inputs = nullptr;
    void *values = nullptr;
    op_parts() = default;
    op_parts(const op_parts &) = delete;
    op_parts &operator=(const op_parts &) = delete;
    ~op_parts()
    {
        if (values)
            vxl_object_free(values);
        if (inputs)
            linklist_chuck(inputs);
        if (op)
            vxl_object_free(op);
    }
};

// A matrix of the layout filled with the values, as "setall" takes them.
void *values_matrix(void *layout, long argc, qor_atom *argv)
{
    vxl_matrix_info info{};
    vxl_object_method(layout, _vxl_sym_getinfo, &info);
    void *t = vxl_matrix_new(&info);
    if (t)
        vxl_object_method(t, _vxl_sym_setall, as_arg(argc), argv);
    return t;
}

// The operands, every default the matrix itself. False when an atom names
// something that is not a matrix or the values cannot be held.
bool operands(matrix *m, bool unary, long argc, qor_atom *argv, op_parts &parts, void *&first, void *&second)
{
    first = second = m;
    if (argc < 2)
        return true;
    const long k = long(std::find_if(argv + 1, argv + argc, is_number) - argv);
    if (k < argc && k <= 2) {
        // Values, after at most one operand, which a unary operator does not use.
        const operand x = k == 2 && !unary ? resolve(argv[1]) : operand{};
        if (x.refused)
            return false;
        void *given = x.matrix ? x.matrix : m;
        parts.values = values_matrix(unary ? m : given, argc - k, argv + k);
        if (!parts.values)
            return false;
        first = unary ? parts.values : given;
        second = unary ? static_cast<void *>(m) : parts.values;
        return true;
    }
    if (argc == 2) {
        const operand y = resolve(argv[1]);
        void *other = y.matrix ? y.matrix : m;
        (unary ? first : second) = other;
        return !y.refused;
    }
    const operand a = resolve(argv[1]), b = resolve(argv[2]);
    if (a.matrix)
        first = a.matrix;
    if (b.matrix)
        second = b.matrix;
    return !a.refused && !b.refused;
}

// This matrix becomes operator(first, second).
vxl_err op(matrix *m, qor_symbol *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_GENERIC; // no operator name
    const matrix_syms_t &s = matrix_syms();
    op_parts parts;
    parts.op = vxl_object_new(s.vxl_op);
    parts.inputs = linklist_new();
    if (!parts.op || !parts.inputs)
        return VXL_ERR_GENERIC;
    qor_symbol *name = vxl_atom_getsym(argv);
    vxl_attr_setsym(parts.op, s.op, name);
    // A name outside the registry still runs, its planes staying as they
    // are; the operator object says so as it runs.
    const vxl_op_fn *fn = vxl_op_fn_lookup(name);
    void *first = nullptr, *second = nullptr;
    if (!operands(m, fn && fn->operands == 1, argc, argv, parts, first, second))
        return VXL_ERR_GENERIC;
    linklist_append(parts.inputs, first);
    linklist_append(parts.inputs, second);
    return vxl_err(vxl_object_method(parts.op, _vxl_sym_matrix_calc, parts.inputs, m));
}

// [plane,] expression: the expression's value for every cell into every
// plane, or into the given plane only.
vxl_err exprfill(matrix *m, qor_symbol *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_GENERIC;
    vxl_matrix_frommatrix_info planes{}; // every plane takes the one-plane result
    long k = 0;
    if (argv[0].a_type != QOR_A_SYM) {
        const qor_atom_long q = vxl_atom_getlong(argv);
        if (q < 0 || q >= m->info.planecount)
            return VXL_ERR_OUT_OF_BOUNDS;
        std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
        planes.planemap[q] = 0;
        k = 1;
    }
    if (argc <= k)
        return VXL_ERR_GENERIC;
    const matrix_syms_t &s = matrix_syms();
    void *evaluator = vxl_object_new(s.vxl_expr);
    if (!evaluator)
        return VXL_ERR_GENERIC;
    vxl_attr_setsym(evaluator, s.expr, vxl_atom_getsym(argv + k));
    vxl_matrix_info info = m->info;
    info.type = _vxl_sym_float32;
    info.planecount = 1;
    void *result = vxl_matrix_new(&info);
    if (!result) {
        vxl_object_free(evaluator);
        return VXL_ERR_GENERIC;
    }
    // An expression without a value leaves the matrix as it was.
    const auto e = vxl_err(vxl_object_method(evaluator, _vxl_sym_matrix_calc, m, result));
    if (!e)
        vxl_object_method(m, _vxl_sym_frommatrix, result, &planes);
    vxl_object_free(result);
    vxl_object_free(evaluator);
    return e;
}

// The texture registered under the name reads its image into this matrix.
// Its "tomatrix" takes a count and atoms and answers an error code, which is
// passed on; an object without the message is no texture.
vxl_err gl_texture(matrix *m, qor_symbol *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_GENERIC;
    void *texture = vxl_object_findregistered(vxl_atom_getsym(argv));
    qor_symbol *tomatrix = matrix_syms().tomatrix;
    if (!texture || !vxl_object_getmethod(texture, tomatrix))
        return VXL_ERR_GENERIC;
    qor_atom destination;
    vxl_atom_setobj(&destination, m);
    qor_atom answer{};
    return vxl_err(vxl_object_method(texture, tomatrix, as_arg(1), &destination, &answer));
}

} // namespace

void add_operation_messages(qor_class *c)
{
    const method_row messages[] = {
        {"op", QOR_METHOD(op), QOR_A_DEFER_LOW},
        {"exprfill", QOR_METHOD(exprfill), QOR_A_DEFER_LOW},
        {"vxl_gl_texture", QOR_METHOD(gl_texture), QOR_A_DEFER_LOW},
    };
    add_methods(c, messages);
}

} // namespace vxl

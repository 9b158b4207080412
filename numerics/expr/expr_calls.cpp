// Calls of an expression that run another object over the arguments'
// matrices: a functor through the functor evaluator, one argument per
// coordinate (read from the node matrices in float32, else copied into the
// planes of a float32 argument matrix), and a matrix-operator class through a
// fresh instance. Arguments end where the attribute groups ("@name values")
// begin.
#include "functors/evaluate.hpp"
#include "numerics/expr/expr.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace vxl::expr {

namespace {

struct group {
    qor_symbol *word; // "@name"
    std::vector<qor_atom> values;
    qor_symbol *name() const { return gensym(word->s_name + 1); }
};

std::vector<group> groups_of(vxl_tree_node *node, long first)
{
    std::vector<group> groups;
    for (long i = first, k = vxl_tree_node_getchildcount(node); i < k; ++i) {
        vxl_tree_node *child = vxl_tree_node_getchild(node, i);
        const vxl_expr_token *t = token_of(child);
        if (!t)
            continue;
        if (starts_group(child))
            groups.push_back({symbol_of(t), {}});
        else if (!groups.empty())
            groups.back().values.push_back(t->val);
    }
    return groups;
}

vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i{};
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// Whether a matrix is one plane of the node's type and dimensions.
bool same_plane_layout(const vxl_matrix_info &m, const vxl_matrix_info &node)
{
    if (m.type != node.type || m.planecount != 1 || m.dimcount != node.dimcount)
        return false;
    const int64_t n = std::clamp<int64_t>(node.dimcount, 0, VXL_MATRIX_MAX_DIMCOUNT);
    return std::equal(node.dim, node.dim + n, m.dim);
}

// The owned matrix given the layout: made, or set to it. False when it
// has no data afterwards (it stays owned).
bool shaped(void *&m, const vxl_matrix_info &layout)
{
    if (!m)
        m = vxl_matrix_new(&layout);
    else
        vxl_object_method(m, _vxl_sym_setinfo, &layout);
    void *d = nullptr;
    if (m)
        vxl_object_method(m, _vxl_sym_getdata, &d);
    return d != nullptr;
}

// The child's result, or null after its report.
void *argument(vxl_expr *x, vxl_tree_node *child, const char *invalid, qor_symbol *name)
{
    if (!child || !token_of(child)) {
        vxl_object_error(x, invalid, name->s_name);
        return nullptr;
    }
    void *m = vxl_expr_treecalc(x, child);
    if (!m)
        vxl_object_error(x, "vxl.expr: null matrix in vxl_expr_treecalc");
    return m;
}

// The evaluator of the call, made with its attribute groups the first time.
void *evaluator_of(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t, qor_symbol *name, long first_group)
{
    if (t->evaluator)
        return t->evaluator;
    void *ev = vxl_object_new(gensym("vxl_functor_evaluate"));
    if (!ev) {
        report_code(x, name->s_name, VXL_ERR_OUT_OF_MEM);
        return nullptr;
    }
    const vxl_err err = vxl_attr_setsym(ev, syms().basis, name);
    if (err || !vxl_object_method(ev, gensym("subfunctor"), syms().basis)) {
        report_code(x, name->s_name, err ? err : vxl_err(VXL_ERR_INVALID_PTR));
        vxl_object_free(ev);
        return nullptr;
    }
    for (const group &g : groups_of(node, first_group)) {
        std::vector<qor_atom> atoms(2);
        vxl_atom_setsym(&atoms[0], syms().basis);
        vxl_atom_setsym(&atoms[1], g.name());
        atoms.insert(atoms.end(), g.values.begin(), g.values.end());
        vxl_object_method_typed(ev, syms().setattr, long(atoms.size()), atoms.data(), nullptr);
    }
    return t->evaluator = ev;
}

} // namespace

long positional_count(vxl_tree_node *node)
{
    const long k = vxl_tree_node_getchildcount(node);
    for (long i = 0; i < k; ++i)
        if (starts_group(vxl_tree_node_getchild(node, i)))
            return i;
    return k;
}

void *functor_call(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t)
{
    qor_symbol *name = symbol_of(t);
    const long given = positional_count(node);
    const long a = std::min<long>(given, VXL_MATRIX_MAX_PLANECOUNT);
    if (a == 0 || given > a)
        vxl_object_error(x, "vxl.expr: invalid argument for functor %s", name->s_name);
    if (a == 0)
        return nullptr;
    const vxl_matrix_info node_info = info_of(t->data);
    vxl_matrix_info layout = node_info;
    layout.type = _vxl_sym_float32;
    layout.planecount = a;
    layout.flags = 0;
    // In float32 the evaluator reads the arguments' node matrices as they
    // are; else they are copied into the planes of one argument matrix.
    const bool float32 = node_info.type == _vxl_sym_float32;
    auto argument_matrix = [&] {
        const bool made = shaped(t->argmatrix, layout);
        if (!made)
            vxl_object_error(x, "vxl.expr: could not make a node matrix");
        return made;
    };
    if (!float32 && !argument_matrix())
        return nullptr;
    std::vector<void *> args(size_t(a), nullptr);
    for (long k = 0; k < a; ++k)
        args[size_t(k)] =
            argument(x, vxl_tree_node_getchild(node, k), "vxl.expr: invalid argument for functor %s", name);
    const bool direct = float32 && std::all_of(args.begin(), args.end(), [&](void *m) {
        return m && same_plane_layout(info_of(m), node_info);
    });
    if (!direct) {
        if (float32 && !argument_matrix())
            return nullptr;
        vxl_matrix_frommatrix_info planes{};
        std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
        for (long k = 0; k < a; ++k) {
            if (void *m = args[size_t(k)]) {
                planes.planemap[k] = 0;
                vxl_object_method(t->argmatrix, _vxl_sym_frommatrix, m, &planes);
                planes.planemap[k] = -1;
            }
        }
    }
    void *ev = evaluator_of(x, node, t, name, given);
    if (!ev)
        return nullptr;
    // The evaluator writes only its input's element type: at any other
    // precision it fills a float32 matrix, copied into the node matrix.
    void *result = t->data;
    if (node_info.type != _vxl_sym_float32) {
        layout.planecount = 1;
        if (!shaped(t->evalout, layout)) {
            vxl_object_error(x, "vxl.expr: could not make a node matrix");
            return nullptr;
        }
        result = t->evalout;
    }
    const vxl_err err = direct ? vxl::functor::evaluate_planes(ev, args.data(), a, result)
                               : vxl_err(intptr_t(vxl_object_method(ev, _vxl_sym_matrix_calc, t->argmatrix, result)));
    if (err) {
        report_code(x, name->s_name, err);
        return nullptr;
    }
    if (result != t->data)
        vxl_object_method(t->data, _vxl_sym_frommatrix, result, nullptr);
    return t->data;
}

void *class_call(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t, qor_class *c)
{
    qor_symbol *word = symbol_of(t);
    void *instance = vxl_object_new(vxl_class_nameget(c));
    if (!instance)
        return nullptr;
    qor_linklist *list = linklist_new();
    if (!list) {
        vxl_object_free(instance);
        return nullptr;
    }
    const long a = positional_count(node);
    for (long k = 0; k < a; ++k)
        if (void *m = argument(x, vxl_tree_node_getchild(node, k), "vxl.expr: invalid argument for operator %s", word))
            linklist_append(list, m);
    // Only what a user may set, and only as a user sets it: a group never
    // reaches a method of the instance.
    for (group &g : groups_of(node, a)) {
        qor_symbol *attr = g.name();
        if (vxl_object_attr_usercanset(instance, attr))
            vxl_attr_user_setvalueof(instance, attr, long(g.values.size()), g.values.data());
        else
            vxl_object_error(x, "%s: \"%s\" is not a valid attribute argument", word->s_name, g.word->s_name);
    }
    const auto err = vxl_err(intptr_t(vxl_object_method(instance, _vxl_sym_matrix_calc, list, t->data)));
    vxl_object_free(instance);
    linklist_chuck(list);
    if (err) {
        report_code(x, word->s_name, err);
        return nullptr;
    }
    return t->data;
}

} // namespace vxl::expr

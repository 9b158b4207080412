// Evaluating the parsed expressions over whole matrices: every node owns a
// one-plane matrix of the output's size and precision, made on first use
// and reused between calculations while nothing it depends on can have
// changed; each output plane is computed from one tree and copied into the
// output.
#include "matrix/op.hpp"
#include "numerics/expr/expr.hpp"
#include "core/boundary.hpp"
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

// Pins a matrix's data for a scope and gives the previous state back.
class lock_scope {
public:
    explicit lock_scope(void *m) : m_(m), kept_(state(m, 1)) {}
    ~lock_scope() { state(m_, kept_); }
    lock_scope(const lock_scope &) = delete;
    lock_scope &operator=(const lock_scope &) = delete;

private:
    static long state(void *m, long s)
    {
        return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, as_arg(s))));
    }
    void *m_;
    long kept_;
};

void *data_of(void *m)
{
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return d;
}

vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i{};
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// Whether the node matrix already has the calculation's layout (and data).
bool same_layout(const vxl_matrix_info &m, const vxl_matrix_info &calc)
{
    if (m.size <= 0 || m.type != calc.type || m.planecount != 1 || m.dimcount != calc.dimcount)
        return false;
    const int64_t n = std::clamp<int64_t>(calc.dimcount, 0, VXL_MATRIX_MAX_DIMCOUNT);
    return std::equal(calc.dim, calc.dim + n, m.dim);
}

const char *text_of(const vxl_expr_token *t)
{
    qor_symbol *s = symbol_of(t);
    return s ? s->s_name : "";
}

// The child's node matrix, made or given the calculation's layout; false
// (reported) when memory runs out. `all` falls to 0 when it cannot be reused.
bool prepare_matrix(vxl_expr *x, vxl_expr_token *t, const vxl_matrix_info &calc, long &all)
{
    if (!t->data) {
        t->data = vxl_matrix_new(&calc);
        t->cached = 0;
        all = 0;
    } else {
        t->cached = x->cache;
        if (!same_layout(info_of(t->data), calc)) {
            t->cached = 0;
            all = 0;
        }
        if (!all)
            vxl_object_method(t->data, _vxl_sym_setinfo, &calc);
    }
    if (t->data && data_of(t->data))
        return true;
    t->cached = 0;
    all = 0;
    vxl_object_error(x, "vxl.expr: could not make a node matrix");
    return false;
}

// One node whose operands are being prepared: the next child, whether all
// of them may be reused so far, and the error met.
struct prep_frame {
    vxl_tree_node *node;
    long next = 0;
    long all = 1;
    vxl_err err = VXL_ERR_NONE;
};

// The operands of a node, and of every call below it, with their own stack:
// an operator chain is as deep as it is long.
vxl_err prepare(vxl_expr *x, vxl_tree_node *node, void *inputs, vxl_matrix_info *calc, long *allcached)
{
    std::vector<prep_frame> stack{{node}};
    for (;;) {
        prep_frame &f = stack.back();
        vxl_tree_node *child = f.next < vxl_tree_node_getchildcount(f.node) ? vxl_tree_node_getchild(f.node, f.next++)
                                                                             : nullptr;
        // Attribute groups, from the first "@name" on, are values, not operands.
        if (!child || starts_group(child)) {
            const prep_frame done = f;
            stack.pop_back();
            if (stack.empty()) {
                if (allcached)
                    *allcached = done.all;
                return done.err;
            }
            prep_frame &up = stack.back();
            if (done.err)
                up.err = VXL_ERR_GENERIC;
            if (!done.all)
                token_of(done.node)->cached = up.all = 0;
            continue;
        }
        vxl_expr_token *t = token_of(child);
        if (!t)
            continue;
        if (!prepare_matrix(x, t, *calc, f.all)) {
            f.err = VXL_ERR_GENERIC;
            continue;
        }
        switch (t->type) {
        case VXL_EXPR_TOKEN_NUMBER:
            if (!t->cached)
                vxl_object_method(t->data, _vxl_sym_setall, as_arg(1), &t->val);
            break;
        case VXL_EXPR_TOKEN_VARIABLE:
            if (const vxl_expr_mxfn *fn = mxfn_lookup(symbol_of(t))) {
                if (fn->inputdependent)
                    t->cached = f.all = 0;
                if (!t->cached && fn->fn)
                    fn->fn(x, child, inputs, calc, fn->index, fn->mode, fn->spare);
            } else {
                // A registered matrix may change between calculations: such
                // a leaf is read afresh and nothing above it is reused.
                t->cached = f.all = 0;
                if (vxl_expr_mxfn_default(x, child)) {
                    vxl_object_error(x, "vxl.expr: could not resolve variable %s", text_of(t));
                    f.err = VXL_ERR_GENERIC;
                }
            }
            break;
        case VXL_EXPR_TOKEN_OP:
            stack.push_back({child}); // f is not used again before it is back on top
            break;
        default:
            vxl_object_error(x, "vxl.expr: could not resolve variable %s", text_of(t));
            f.err = VXL_ERR_GENERIC;
            break;
        }
    }
}

void *evaluate(vxl_expr *x, vxl_tree_node *node);

// An operator of the operator library over the first one or two children;
// the first one's result is given when the caller has computed it.
void *op_call(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t, const vxl_op_fn *fn, void *first)
{
    qor_symbol *name = symbol_of(t);
    const long k = fn->operands == 1 ? 1 : 2;
    qor_atom args[3];
    long n = 0;
    vxl_atom_setsym(&args[n++], name);
    for (long i = 0; i < k; ++i) {
        vxl_tree_node *child = vxl_tree_node_getchild(node, i);
        if (!child || !token_of(child)) {
            vxl_object_error(x, "vxl.expr: missing arguments to op %s", name->s_name);
            continue;
        }
        void *m = i == 0 && first ? first : evaluate(x, child);
        if (!m) {
            vxl_object_error(x, "vxl.expr: null matrix in vxl_expr_treecalc");
            continue;
        }
        vxl_atom_setobj(&args[n++], m);
    }
    if (vxl_tree_node_getchildcount(node) > k)
        vxl_object_post(x, "warning: extra arguments to op %s", name->s_name);
    vxl_object_method(t->data, syms().op, as_arg(n), args);
    return t->data;
}

// The library operator of a node whose first operand is an operator to be
// computed again, and so on down (a-b-c is sub(sub(a,b),c)): the chain is
// gathered down the first operands and computed from the innermost out, so
// that its length costs no depth of calls.
void *op_chain(vxl_expr *x, vxl_tree_node *node, vxl_expr_token *t, const vxl_op_fn *fn)
{
    struct link {
        vxl_tree_node *node;
        vxl_expr_token *t;
        const vxl_op_fn *fn;
    };
    std::vector<link> chain{{node, t, fn}};
    for (;;) {
        vxl_tree_node *first = vxl_tree_node_getchild(chain.back().node, 0);
        vxl_expr_token *ft = token_of(first);
        const vxl_op_fn *ffn =
            ft && ft->type == VXL_EXPR_TOKEN_OP && ft->data && !ft->cached ? vxl_op_fn_lookup(symbol_of(ft)) : nullptr;
        if (!ffn)
            break;
        chain.push_back({first, ft, ffn});
    }
    void *inner = nullptr;
    for (auto l = chain.rbegin(); l != chain.rend(); ++l)
        inner = op_call(x, l->node, l->t, l->fn, inner);
    return inner;
}

void *evaluate(vxl_expr *x, vxl_tree_node *node)
{
    vxl_expr_token *t = token_of(node);
    if (!t) // the root stands for its first child
        t = token_of(node = vxl_tree_node_getchild(node, 0));
    if (!t)
        return nullptr;
    if (t->cached && t->data)
        return t->data;
    if (t->type == VXL_EXPR_TOKEN_NUMBER || t->type == VXL_EXPR_TOKEN_VARIABLE)
        return t->data;
    qor_symbol *name = symbol_of(t);
    if (t->type != VXL_EXPR_TOKEN_OP || !t->data || !name)
        return nullptr;
    if (const vxl_op_fn *fn = vxl_op_fn_lookup(name))
        return op_chain(x, node, t, fn);
    if (functor_known(name))
        return functor_call(x, node, t);
    if (qor_class *c = vxl_expr_wordisclass(nullptr, name))
        return class_call(x, node, t, c);
    return nullptr; // a name only the per-object operator table knows
}

// Plane p of the output: the tree's result, converted to the output's type.
// "EROR" when the expression has no value; the plane is then left as it was.
vxl_err calculate_plane(vxl_expr *x, vxl_tree *tree, void *inputs, vxl_matrix_info &calc, void *out, int64_t p)
{
    long all = 1;
    if (!tree || prepare(x, tree, inputs, &calc, &all))
        return VXL_ERR_GENERIC;
    void *m = evaluate(x, tree);
    if (!m)
        return VXL_ERR_GENERIC;
    if (copy_plane_banded(out, p, m, 0))
        return VXL_ERR_NONE;
    vxl_matrix_frommatrix_info planes{};
    std::fill(std::begin(planes.planemap), std::end(planes.planemap), -1);
    planes.planemap[p] = 0;
    vxl_object_method(out, _vxl_sym_frommatrix, m, &planes);
    return VXL_ERR_NONE;
}

} // namespace

qor_symbol *symbol_of(const vxl_expr_token *t)
{
    return t && t->val.a_type == QOR_A_SYM ? vxl_atom_getsym(&t->val) : nullptr;
}

bool starts_group(vxl_tree_node *child)
{
    const qor_symbol *s = symbol_of(token_of(child));
    return s && s->s_name[0] == '@';
}

void report_code(vxl_expr *x, const char *what, vxl_err code)
{
    const auto c = uint32_t(code);
    vxl_object_error(x, "vxl.expr: %s failed with '%c%c%c%c'", what, char(c >> 24), char(c >> 16), char(c >> 8),
                     char(c));
}

} // namespace vxl::expr

using namespace vxl::expr;

extern "C" {

VXL_API vxl_err vxl_expr_matrix_calc(vxl_expr *x, void *inputs, void *outputs)
{
    void *out = x && outputs ? vxl_object_method(outputs, _vxl_sym_getindex, vxl::as_arg(0)) : nullptr;
    if (!out)
        return VXL_ERR_INVALID_PTR;
    lock_scope pinned(out);
    const vxl_matrix_info info = info_of(out);
    if (!data_of(out))
        return VXL_ERR_INVALID_OUTPUT;
    // Node matrices own their data whatever the output's storage.
    vxl_matrix_info calc = info;
    calc.type = x->precision;
    calc.planecount = 1;
    calc.flags = 0;
    const int64_t count = std::min<int64_t>(x->exprcount, VXL_EXPR_MAX);
    const int64_t planes = std::clamp<int64_t>(info.planecount, 0, VXL_MATRIX_MAX_PLANECOUNT);
    bool failed = false;
    for (int64_t p = 0; count > 0 && p < planes; ++p) {
        x->curplane = p;
        // A plane that fails keeps its contents; the others go on, and the
        // answer tells that not every plane was computed.
        const vxl_err err =
            vxl::guarded_err([&] { return calculate_plane(x, x->tree[p % count], inputs, calc, out, p); });
        if (err == VXL_ERR_OUT_OF_MEM)
            vxl_object_error(x, "vxl.expr: could not make a node matrix");
        failed |= err != VXL_ERR_NONE;
    }
    return failed ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

VXL_API vxl_err vxl_expr_prepcalc(vxl_expr *x, vxl_tree_node *node, void *inputs, vxl_matrix_info *calcinfo,
                                  long *allcached)
{
    if (!x || !node || !calcinfo)
        return VXL_ERR_GENERIC;
    // Its answers are 0 and "EROR" alone.
    return vxl::guarded(vxl_err(VXL_ERR_GENERIC), [&] { return prepare(x, node, inputs, calcinfo, allcached); });
}

VXL_API void *vxl_expr_treecalc(vxl_expr *x, vxl_tree_node *node)
{
    if (!x || !node)
        return nullptr;
    return vxl::guarded(nullptr, [&] { return evaluate(x, node); });
}

} // extern "C"

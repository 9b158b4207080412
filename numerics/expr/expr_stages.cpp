// The parse stages after tokenising: building the tree from the flat token
// list, converting infix operators to prefix form, cleaning out groups and
// commas, folding constant subtrees, and the verbose dump. An operator chain
// makes a tree as deep as the chain is long, so the stages that walk every
// level keep their own stacks; the conversion recurses only per level of
// nesting, which is bounded.
#include "matrix/op.hpp"
#include "core/boundary.hpp"
#include "numerics/expr/expr.hpp"
#include "vexil/error.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace vxl::expr {

namespace {

using node = vxl_tree_node;

node *child(node *n, long i)
{
    return vxl_tree_node_getchild(n, i);
}

long count(node *n)
{
    return vxl_tree_node_getchildcount(n);
}

qor_symbol *val_sym(const vxl_expr_token *t)
{
    return vxl_atom_getsym(&t->val);
}

void free_node(node *n)
{
    if (n)
        vxl_object_free(n);
}

// Frees whatever is left of a detached token list.
void free_list(qor_linklist *list)
{
    if (!list)
        return;
    for (long i = 0, k = linklist_getsize(list); i < k; ++i)
        if (auto *n = static_cast<node *>(linklist_getindex(list, i)))
            n->parent = nullptr;
    vxl_object_free(list);
}

// Takes the first node of the list; the caller owns it.
node *take_first(qor_linklist *list)
{
    auto *n = static_cast<node *>(linklist_getindex(list, 0));
    linklist_chuckindex(list, 0);
    if (n)
        n->parent = nullptr;
    return n;
}

bool next_is_lparen(qor_linklist *list, long handled, long total)
{
    const vxl_expr_token *t = handled < total ? token_of(static_cast<node *>(linklist_getindex(list, 0))) : nullptr;
    return t && t->type == VXL_EXPR_TOKEN_LPAREN;
}

// A word: a call opens a new parent; a named constant becomes its value.
vxl_err build_word(vxl_expr *x, qor_linklist *list, node *&parent, node *n, vxl_expr_token *t, long &handled,
                   long total)
{
    qor_symbol *word = val_sym(t);
    const word_kind kind = classify(x, word);
    if (kind == word_kind::refused)
        return VXL_ERR_GENERIC;
    if (kind == word_kind::plain) {
        // A call of a name that calls nothing would read as the name alone.
        // An attribute's values may stand in parentheses.
        if (word->s_name[0] != '@' && next_is_lparen(list, handled, total)) {
            vxl_object_error(x, "vxl.expr: unknown function %s", word->s_name);
            return VXL_ERR_GENERIC;
        }
        double *value = nullptr;
        if (vxl_expr_wordisconstant(x, word, &value)) {
            t->type = VXL_EXPR_TOKEN_NUMBER;
            vxl_atom_setfloat(&t->val, *value);
        } else {
            t->type = VXL_EXPR_TOKEN_VARIABLE;
        }
        vxl_tree_node_appendchild(parent, n);
        return VXL_ERR_NONE;
    }
    if (handled >= total) {
        vxl_object_error(x, "vxl.expr: operator expects parentheses: %s", word->s_name);
        return VXL_ERR_GENERIC;
    }
    if (!next_is_lparen(list, handled, total)) {
        vxl_object_error(x, "vxl.expr: operator expects parentheses %s", word->s_name);
        return VXL_ERR_GENERIC;
    }
    free_node(take_first(list));
    ++handled;
    t->type = VXL_EXPR_TOKEN_OP;
    vxl_tree_node_appendchild(parent, n);
    parent = n;
    return VXL_ERR_NONE;
}

// One token of the flat list; n is appended or freed here, unless the pass
// fails, when the caller frees it.
vxl_err build_one(vxl_expr *x, qor_linklist *list, node *&parent, node *n, long &handled,
                  long total, long &depth, bool &placed)
{
    vxl_expr_token *t = token_of(n);
    const int64_t type = t ? t->type : int64_t(VXL_EXPR_TOKEN_UNKNOWN);
    placed = true;
    switch (type) {
    case VXL_EXPR_TOKEN_WORD: {
        node *before = parent;
        placed = false;
        if (vxl_err err = build_word(x, list, parent, n, t, handled, total))
            return err;
        placed = true;
        if (parent != before)
            ++depth;
        return VXL_ERR_NONE;
    }
    case VXL_EXPR_TOKEN_NUMBER:
    case VXL_EXPR_TOKEN_COMMA:
        vxl_tree_node_appendchild(parent, n);
        return VXL_ERR_NONE;
    case VXL_EXPR_TOKEN_SPECIAL:
        if (!vxl_op_fn_lookup(val_sym(t))) {
            vxl_object_error(x, "vxl.expr: special is not infix: %s", val_sym(t)->s_name);
            placed = false;
            return VXL_ERR_GENERIC;
        }
        t->type = VXL_EXPR_TOKEN_INOP;
        vxl_tree_node_appendchild(parent, n);
        return VXL_ERR_NONE;
    case VXL_EXPR_TOKEN_LPAREN:
        t->type = VXL_EXPR_TOKEN_GROUP;
        vxl_atom_setlong(&t->val, 0);
        vxl_tree_node_appendchild(parent, n);
        parent = n;
        ++depth;
        return VXL_ERR_NONE;
    case VXL_EXPR_TOKEN_RPAREN:
        if (!parent->parent) {
            vxl_object_error(x, "vxl.expr: unmatched parentheses at depth %d in %s", int(depth),
                             x->expr[x->curexpr]->s_name);
            placed = false;
            return VXL_ERR_GENERIC;
        }
        parent = parent->parent;
        --depth;
        free_node(n);
        return VXL_ERR_NONE;
    default:
        vxl_object_post(x, "vxl.expr: excountered token %d, ignoring", int(type));
        free_node(n);
        return VXL_ERR_NONE;
    }
}

// ---- infix to prefix ----

bool is_minus(const vxl_expr_token *t)
{
    return t && t->val.a_type == QOR_A_SYM && val_sym(t) == syms().minus;
}

// A "-" first or after a comma or operator is 0 - (the next sibling).
void unary_minus(node *n)
{
    for (long i = 0; i < count(n); ++i) {
        node *c = child(n, i);
        vxl_expr_token *t = token_of(c);
        if (!is_minus(t))
            continue;
        const vxl_expr_token *prev = i > 0 ? token_of(child(n, i - 1)) : nullptr;
        if (i > 0 && !(prev && (prev->type == VXL_EXPR_TOKEN_COMMA || prev->type == VXL_EXPR_TOKEN_INOP)))
            continue;
        t->type = VXL_EXPR_TOKEN_OP;
        vxl_atom_setsym(&t->val, syms().sub);
        qor_atom zero;
        vxl_atom_setfloat(&zero, 0.0);
        vxl_tree_node_appendchild(c, token_node(VXL_EXPR_TOKEN_NUMBER, zero));
        if (i + 1 < count(n))
            vxl_tree_node_appendchild(c, vxl_tree_node_removechild(n, i + 1));
    }
}

// Converts the infix operator at index i of n; on success i is where the
// visit resumes.
vxl_err convert_infix(vxl_expr *x, node *n, long &i, const vxl_expr_infixop *rec)
{
    node *c = child(n, i);
    vxl_expr_token *t = token_of(c);
    const vxl_op_fn *fn = vxl_op_fn_lookup(rec->prefix);
    if (!fn) {
        vxl_object_error(x, "vxl.expr: no associated prefix op for infix (%s)", rec->infix->s_name);
        return VXL_ERR_GENERIC;
    }
    t->type = VXL_EXPR_TOKEN_OP;
    vxl_atom_setsym(&t->val, rec->prefix);
    if (fn->operands == 1) {
        if (i + 1 < count(n))
            vxl_tree_node_appendchild(c, vxl_tree_node_removechild(n, i + 1));
        return VXL_ERR_NONE;
    }
    if (i < 1 || i + 1 >= count(n) || !token_of(child(n, i - 1)) || !token_of(child(n, i + 1))) {
        vxl_object_error(x, "vxl.expr: missing siblings converting infix to prefix (%s)", rec->infix->s_name);
        return VXL_ERR_GENERIC;
    }
    node *prev = vxl_tree_node_removechild(n, i - 1);
    node *next = vxl_tree_node_removechild(n, i); // the operator moved to i - 1
    vxl_tree_node_appendchild(c, prev);
    vxl_tree_node_appendchild(c, next);
    --i; // the operator itself is visited next, as an ordinary child
    return VXL_ERR_NONE;
}

vxl_err infix2prefix(vxl_expr *x, node *n)
{
    unary_minus(n);
    vxl_err deferred = VXL_ERR_NONE;
    for (int64_t level = 1; level <= 7; ++level) {
        for (long i = 0; i < count(n);) {
            vxl_expr_token *t = token_of(child(n, i));
            if (t && t->type == VXL_EXPR_TOKEN_INOP) {
                const vxl_expr_infixop *rec = infix_lookup(val_sym(t));
                if (rec && rec->precedence == level) {
                    if (vxl_err err = convert_infix(x, n, i, rec))
                        return err;
                    continue;
                }
                ++i; // another level's, or no infix operator at all ("&")
                continue;
            }
            if (t && !t->converted) {
                if (vxl_err err = infix2prefix(x, child(n, i)))
                    deferred = err;
                t->converted = 1;
            }
            ++i;
        }
    }
    return deferred;
}

// ---- cleaning ----

// A node and the index of the next child to visit: the walks below keep
// their own stack, since an operator chain is as deep as it is long.
using frame = std::pair<node *, long>;

void clean(vxl_expr *x, node *root)
{
    std::vector<frame> stack{{root, 0}};
    while (!stack.empty()) {
        auto &[n, i] = stack.back();
        if (i >= count(n)) {
            stack.pop_back();
            continue;
        }
        node *c = child(n, i);
        const vxl_expr_token *t = token_of(c);
        if (t && t->type == VXL_EXPR_TOKEN_GROUP) {
            const long k = count(c);
            if (k >= 2)
                vxl_object_error(x, "vxl.expr: GROUP node on clean pass has more than 1 child node");
            if (k == 0) {
                vxl_object_error(x, "vxl.expr: GROUP node on clean pass has no child node");
                ++i;
                continue;
            }
            // The group's first child takes its place and is looked at again.
            node *first = vxl_tree_node_removechild(c, 0);
            vxl_tree_node_replacechild(n, first, i);
            continue;
        }
        if (t && t->type == VXL_EXPR_TOKEN_COMMA) {
            vxl_tree_node_deletechild(n, i);
            continue;
        }
        ++i;
        stack.push_back({c, 0});
    }
}

// ---- folding ----

void *one_cell()
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    info.type = _vxl_sym_float64;
    info.planecount = 1;
    info.dimcount = 1;
    info.dim[0] = 1;
    return vxl_matrix_new(&info);
}

double *cell_of(void *m)
{
    void *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    return static_cast<double *>(data);
}

// A call that folds: an operator of the library with a float64 kernel, all
// of whose arguments are numbers. Functors and class calls keep their state
// and run at evaluation.
bool foldable(node *n, const vxl_expr_token *t)
{
    if (!t || t->type != VXL_EXPR_TOKEN_OP || count(n) < 1)
        return false;
    for (long i = 0, k = count(n); i < k; ++i) {
        const vxl_expr_token *c = token_of(child(n, i));
        if (!c || c->type != VXL_EXPR_TOKEN_NUMBER)
            return false;
    }
    qor_symbol *name = val_sym(t);
    if (functor_known(name) || is_class_word(name))
        return false;
    const vxl_op_fn *fn = vxl_op_fn_lookup(name);
    return fn && fn->float64_fn && fn->float64_fn != vxl_op_vector_ignore;
}

// Folds one node whose children are folded.
vxl_err fold_node(node *n)
{
    vxl_expr_token *t = token_of(n);
    if (!foldable(n, t))
        return VXL_ERR_NONE;
    void *m[2] = {one_cell(), one_cell()};
    double *v[2] = {m[0] ? cell_of(m[0]) : nullptr, m[1] ? cell_of(m[1]) : nullptr};
    vxl_err err = VXL_ERR_OUT_OF_MEM;
    if (v[0] && v[1]) {
        const long k = count(n);
        *v[0] = vxl_atom_getfloat(&token_of(child(n, 0))->val);
        if (k >= 2)
            *v[1] = vxl_atom_getfloat(&token_of(child(n, 1))->val);
        qor_atom args[3];
        vxl_atom_setsym(&args[0], val_sym(t));
        vxl_atom_setobj(&args[1], m[0]);
        vxl_atom_setobj(&args[2], m[1]);
        vxl_object_method(m[0], syms().op, as_arg(k >= 2 ? 3 : 2), args);
        t->type = VXL_EXPR_TOKEN_NUMBER;
        vxl_atom_setfloat(&t->val, *v[0]);
        while (count(n) > 0)
            vxl_tree_node_deletechild(n, 0);
        err = VXL_ERR_NONE;
    }
    for (void *p : m)
        if (p)
            vxl_object_free(p);
    return err;
}

// Bottom-up: every node once its children are folded.
vxl_err fold(node *root)
{
    std::vector<frame> stack{{root, 0}};
    while (!stack.empty()) {
        auto &[n, i] = stack.back();
        if (i < count(n)) {
            node *c = child(n, i++);
            stack.push_back({c, 0});
            continue;
        }
        node *done = n;
        stack.pop_back();
        if (vxl_err err = fold_node(done))
            return err;
    }
    return VXL_ERR_NONE;
}

} // namespace

long levels(vxl_tree_node *root)
{
    long deepest = 0;
    std::vector<std::pair<node *, long>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, d);
        for (long i = 0, k = count(n); i < k; ++i)
            stack.push_back({child(n, i), d + 1});
    }
    return deepest;
}

void post_line(vxl_expr *x, std::string_view line)
{
    vxl_object_post(x, "%.*s", int(line.size()), line.data());
}

} // namespace vxl::expr

using namespace vxl::expr;

extern "C" {

VXL_API vxl_err vxl_expr_buildtree(vxl_expr *x, vxl_tree *tree)
{
    if (!x || !tree)
        return VXL_ERR_GENERIC;
    return vxl::guarded_err([&] {
        // The root's children are the flat token list: it is taken away and
        // the tree built afresh under the root.
        qor_linklist *list = tree->children;
        tree->children = linklist_new();
        const long total = list ? linklist_getsize(list) : 0;
        vxl_tree_node *parent = tree;
        long depth = 0;
        vxl_err err = VXL_ERR_NONE;
        for (long handled = 0; handled < total && !err;) {
            vxl_tree_node *n = take_first(list);
            ++handled;
            bool placed = true;
            err = build_one(x, list, parent, n, handled, total, depth, placed);
            if (err && !placed)
                free_node(n);
        }
        free_list(list);
        if (!err && levels(tree) > VXL_EXPR_MAX_DEPTH) {
            vxl_object_error(x, "vxl.expr: expression nested too deeply");
            err = VXL_ERR_GENERIC;
        }
        return err;
    });
}

VXL_API vxl_err vxl_expr_infix2prefix(vxl_expr *x, vxl_tree_node *node)
{
    if (!x || !node)
        return VXL_ERR_GENERIC;
    return infix2prefix(x, node);
}

VXL_API vxl_err vxl_expr_cleantree(vxl_expr *x, vxl_tree_node *node)
{
    if (!node)
        return VXL_ERR_GENERIC;
    return vxl::guarded_err([&] {
        clean(x, node);
        return VXL_ERR_NONE;
    });
}

VXL_API vxl_err vxl_expr_flattenconstants(vxl_expr *x, vxl_tree_node *node)
{
    if (!x || !node)
        return VXL_ERR_GENERIC;
    return vxl::guarded_err([node] { return fold(node); });
}

VXL_API void vxl_expr_printtree_helper(vxl_expr *x, vxl_tree_node *root, long depth)
{
    vxl::guarded([&] {
        std::vector<std::pair<vxl_tree_node *, long>> stack{{root, depth}};
        while (!stack.empty()) {
            auto [n, d] = stack.back();
            stack.pop_back();
            if (!n)
                continue;
            const std::string indent(size_t(std::max(d, 0L)) * 4, ' ');
            const vxl_expr_token *t = token_of(n);
            if (!t) {
                post_line(x, indent + "ROOT (NULL)");
            } else if (t->type == VXL_EXPR_TOKEN_NUMBER) {
                const double v = vxl_atom_getfloat(&t->val);
                const int size = std::snprintf(nullptr, 0, "%f", v);
                std::string number(size_t(size > 0 ? size : 0), '\0');
                std::snprintf(number.data(), number.size() + 1, "%f", v);
                post_line(x, indent + " NUMBER " + number);
            } else {
                post_line(x, indent + " " + type_name(t->type) + " " + val_sym(t)->s_name);
            }
            for (long i = count(n) - 1; i >= 0; --i)
                stack.push_back({child(n, i), d + 1});
        }
    });
}

VXL_API void vxl_expr_printtree(vxl_expr *x, long i)
{
    if (x && i >= 0 && i < VXL_EXPR_MAX && x->tree[i])
        vxl_expr_printtree_helper(x, x->tree[i], 0);
}

} // extern "C"

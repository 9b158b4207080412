// Arbitrary bytes as expressions, one per line, parsed with the verbose dump
// on. Every tree that stands afterwards must be whole: each child's parent is
// its node, no comma is left, and no node lies deeper than the expression has
// tokens. The expressions are then evaluated over a 5x3 float32 output with
// one 2-plane input: the calculation either computes every plane or fails.
#include "quiet_library.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

void *float32_matrix(long planes)
{
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.type = _vxl_sym_float32;
    i.planecount = planes;
    i.dim[0] = 5;
    i.dim[1] = 3;
    return vxl_matrix_new(&i);
}

void check(vxl_tree *tree)
{
    std::vector<std::pair<vxl_tree_node *, long>> stack{{tree, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (depth > VXL_EXPR_MAX_TOKENS)
            std::abort();
        if (auto *t = static_cast<vxl_expr_token *>(vxl_tree_node_getthing(n));
            depth > 0 && (!t || t->type == VXL_EXPR_TOKEN_COMMA || t->type < 0 || t->type > VXL_EXPR_TOKEN_ATTRIBUTE))
            std::abort();
        for (long i = 0, k = vxl_tree_node_getchildcount(n); i < k; ++i) {
            vxl_tree_node *c = vxl_tree_node_getchild(n, i);
            if (!c || vxl_tree_node_getparent(c) != n)
                std::abort();
            stack.push_back({c, depth + 1});
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static vxl_expr *x = [] {
        fuzz::start_quiet_library();
        auto *e = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
        if (!e)
            std::abort();
        vxl_attr_setlong(e, gensym("verbose"), 1);
        return e;
    }();
    if (size > 1 << 16)
        return 0;
    // Up to 40 lines: the attribute keeps the first 32.
    std::vector<qor_atom> atoms;
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t at = 0; at <= text.size() && atoms.size() < 40;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        qor_atom a;
        atom_setsym(&a, gensym(text.substr(at, end - at).c_str()));
        atoms.push_back(a);
        at = end + 1;
    }
    object_attr_setvalueof(x, gensym("expr"), long(atoms.size()), atoms.data());
    for (vxl_tree *tree : x->tree)
        if (tree)
            check(tree);
    static void *in = float32_matrix(2), *out = float32_matrix(1);
    if (!in || !out)
        std::abort();
    const auto err = vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(x, _vxl_sym_matrix_calc, in, out)));
    if (err != VXL_ERR_NONE && err != VXL_ERR_GENERIC)
        std::abort();
    return 0;
}

// Parses on several threads at once, each with its own evaluator: the token
// patterns are shared, the match data is each parse's own.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Four threads parse the same texts fifty times each, and every result must equal one computed
// beforehand on a single thread. parse makes an evaluator, sets the texts, turns the trees into
// strings through shape and frees the evaluator, so the strings outlive the trees they describe.
std::string shape(vxl_tree_node *n)
{
    auto *t = static_cast<vxl_expr_token *>(vxl_tree_node_getthing(n));
    std::string s = t ? vxl_atom_getsym(&t->val)->s_name : "root";
    if (t && t->type == VXL_EXPR_TOKEN_NUMBER)
        s = std::to_string(vxl_atom_getfloat(&t->val));
    for (long i = 0, k = vxl_tree_node_getchildcount(n); i < k; ++i) {
        s += i == 0 ? '(' : ',';
        s += shape(vxl_tree_node_getchild(n, i));
    }
    return vxl_tree_node_getchildcount(n) ? s + ")" : s;
}

std::vector<std::string> parse(const std::vector<const char *> &texts)
{
    auto *x = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
    std::vector<qor_atom> atoms(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        atom_setsym(&atoms[i], gensym(texts[i]));
    object_attr_setvalueof(x, gensym("expr"), long(atoms.size()), atoms.data());
    std::vector<std::string> shapes;
    // A text that failed to parse has no tree to walk and is recorded as "null".
    for (size_t i = 0; i < texts.size(); ++i)
        shapes.push_back(x->tree[i] ? shape(x->tree[i]) : "null");
    vxl_object_free(x);
    return shapes;
}

TEST(ExprParseThreads, ParsesOnSeveralThreadsAgreeWithOneThread)
{
    initialize();
    const std::vector<const char *> texts = {"in[0] * 2 + 1", "x > 0 && x < 1 || y", "sqrt(2) + norm[0]",
                                             "pow(x,-2)", "2 * PI", "a.b.c d[3]"};
    const std::vector<std::string> expected = parse(texts);
    // One int per thread, so the threads write separate elements without a lock; a vector of bool
    // would pack them into shared bytes. The counts are read after the joins.
    std::vector<int> agreed(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                agreed[size_t(t)] += parse(texts) == expected;
        });
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(agreed, std::vector<int>(4, 50));
}

} // namespace

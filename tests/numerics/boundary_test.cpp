// What the exported numerics functions answer when an allocation inside them
// fails: the error answer of each, and nothing thrown into the C caller.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/failing_allocation.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test::F;
using test::first_allocation_failing;
using test::S;

// An evaluator, its console, and the output of its calculations.
struct evaluator {
    // The members are initialised before this body runs, in the order they are declared, so the
    // console already exists and out is already made when x is created.
    evaluator()
    {
        initialize();
        x = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
    }
    // This body runs before the members are destroyed, so the console is still there while x is
    // freed.
    ~evaluator() { vxl_object_free(x); }
    evaluator(const evaluator &) = delete;
    evaluator &operator=(const evaluator &) = delete;

    // One atom makes one expression, whose tree is the tree[0] that tree() returns. The cases call
    // this outside first_allocation_failing, so the failure falls on the function under test and
    // not on the parsing.
    void set(const char *text)
    {
        qor_atom a = S(text);
        object_attr_setvalueof(x, gensym("expr"), 1, &a);
    }
    vxl_err calc() { return vxl_expr_matrix_calc(x, nullptr, out.get()); }
    // This may be null: the vxl_expr_expr case expects exactly that after its failure.
    vxl_tree *tree() const { return x->tree[0]; }

    test::console_capture console;
    vxl_expr *x = nullptr;
    test::matrix_ptr out = test::make("float32", 1, {4});
};

// f on a node with a child, which it must leave as it was.
intptr_t failing_on_a_parent(vxl_err (*f)(vxl_tree_node *))
{
    initialize();
    vxl_tree_node *n = vxl_tree_node_new(nullptr);
    // The child gives f something to remove; a count still at 1 after the call shows that the
    // failure came before any change.
    vxl_tree_node_appendchild(n, vxl_tree_node_new(nullptr));
    const intptr_t answer = first_allocation_failing([&] { return f(n); });
    EXPECT_EQ(vxl_tree_node_getchildcount(n), 1) << "the node changed";
    // A call that failed leaves the node with its caller, so it is freed here, even after
    // vxl_tree_node_chuck.
    vxl_object_free(n);
    return answer;
}

struct boundary_case {
    // This is also the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *function;
    intptr_t (*call)(); // makes what the function works on, then calls it with an allocation failing
    // The type is wide enough for the different kinds of answer: an error code, a token type, or a
    // count taken after the call where the function's own result is not used.
    intptr_t answer;    // its answer then
};

// The lambdas capture nothing, which lets them convert to plain function pointers. Each one
// therefore makes its own objects, and no case depends on another having run.
const boundary_case cases[] = {
    {"vxl_tree_node_clear", [] { return failing_on_a_parent(vxl_tree_node_clear); }, VXL_ERR_OUT_OF_MEM},
    {"vxl_tree_node_chuck", [] { return failing_on_a_parent(vxl_tree_node_chuck); }, VXL_ERR_OUT_OF_MEM},
    {"vxl_expr_token2type",
     [] {
         initialize();
         return first_allocation_failing([] { return vxl_expr_token2type("x"); });
     },
     VXL_EXPR_TOKEN_UNKNOWN},
    {"vxl_expr_append_token",
     [] {
         evaluator e;
         e.set("x");
         // The lambda returns 0 only to give the helper a value. The real answer is the child
         // count read afterwards: "x" made one top-level node, so 1 means that "y" was not added.
         first_allocation_failing([&] {
             vxl_expr_append_token(e.x, 0, "y");
             return 0;
         });
         return intptr_t(vxl_tree_node_getchildcount(e.tree()));
     },
     1},
    {"vxl_expr_sym2tok",
     [] {
         evaluator e;
         e.set("x");
         vxl_expr_freetrees(e.x); // else freeing the old tree would take the failure
         return first_allocation_failing([&] { return vxl_expr_sym2tok(e.x, 0); });
     },
     VXL_ERR_OUT_OF_MEM},
    {"vxl_expr_buildtree",
     [] {
         evaluator e;
         e.set(""); // no token to insert: the host list would allocate first
         return first_allocation_failing([&] { return vxl_expr_buildtree(e.x, e.tree()); });
     },
     VXL_ERR_OUT_OF_MEM},
    {"vxl_expr_cleantree",
     [] {
         evaluator e;
         e.set("1");
         return first_allocation_failing([&] { return vxl_expr_cleantree(e.x, e.tree()); });
     },
     VXL_ERR_OUT_OF_MEM},
    {"vxl_expr_flattenconstants",
     [] {
         evaluator e;
         e.set("1");
         return first_allocation_failing([&] { return vxl_expr_flattenconstants(e.x, e.tree()); });
     },
     VXL_ERR_OUT_OF_MEM},
    {"vxl_expr_printtree_helper",
     [] {
         evaluator e;
         e.set("1");
         first_allocation_failing([&] {
             vxl_expr_printtree_helper(e.x, e.tree(), 0);
             return 0;
         });
         // Every captured line counts, not just errors, so 0 means that neither the parsing of "1"
         // nor the failed print wrote anything.
         return intptr_t(e.console.lines.size());
     },
     0},
    {"vxl_expr_expr",
     [] {
         evaluator e;
         // Written with "%f", this value has 301 digits, a point and 6 decimals, 308 characters in
         // all.
         qor_atom huge = F(1e300); // its "%f" text is too long to be held without an allocation
         const intptr_t answer = first_allocation_failing([&] { return vxl_expr_expr(e.x, nullptr, 1, &huge); });
         // The evaluator had no expression before, and the failed call must not leave a partly
         // built one behind.
         EXPECT_EQ(e.tree(), nullptr);
         return answer;
     },
     VXL_ERR_OUT_OF_MEM},
    {"vxl_expr_mxfn_default",
     [] {
         evaluator e;
         // The name before the point has 28 characters, more than the 15 or 22 that common
         // std::string implementations keep without allocating.
         e.set("a_name_held_in_an_allocation.p[1]");
         // A complete calculation comes first, so that the failure meets only the direct call on
         // the leaf below.
         e.calc();
         vxl_tree_node *leaf = vxl_tree_node_getchild(e.tree(), 0);
         return first_allocation_failing([&] { return vxl_expr_mxfn_default(e.x, leaf); });
     },
     VXL_ERR_OUT_OF_MEM},
    // These answered so before: each caught the allocation failure itself.
    {"vxl_expr_matrix_calc",
     [] {
         evaluator e;
         e.set("norm[0]");
         const intptr_t answer = first_allocation_failing([&] { return e.calc(); });
         // The list is compared whole: the failure must be reported once, with no second message
         // from a caller further up.
         EXPECT_EQ(e.console.texts(QOR_CONSOLE_ERROR),
                   std::vector<std::string>{"vxl.expr: could not make a node matrix"});
         return answer;
     },
     VXL_ERR_GENERIC},
    {"vxl_expr_prepcalc",
     [] {
         evaluator e;
         e.set("norm[0]");
         vxl_matrix_info calc = test::info_of(e.out.get());
         long all = 0;
         return first_allocation_failing([&] { return vxl_expr_prepcalc(e.x, e.tree(), nullptr, &calc, &all); });
     },
     VXL_ERR_GENERIC},
    {"vxl_expr_treecalc",
     [] {
         evaluator e;
         e.set("norm[0] + 1");
         // This calculation runs without a failure and prepares the tree; only the second
         // evaluation, called directly, meets one and answers 0.
         e.calc();
         return first_allocation_failing([&] { return vxl_expr_treecalc(e.x, e.tree()); });
     },
     0},
    {"vxl_la_mult_matrix_calc",
     [] {
         test::matrix_ptr a = test::make("float64", 1, {2, 2}), out = test::make("float64", 1, {2, 2});
         auto *mult = static_cast<vxl_la_mult *>(vxl_object_new(gensym("vxl_la_mult")));
         qor_linklist *inputs = vxl_linklist_new();
         vxl_linklist_append(inputs, a.get());
         vxl_linklist_append(inputs, a.get());
         const intptr_t answer =
             first_allocation_failing([&] { return vxl_la_mult_matrix_calc(mult, inputs, out.get()); });
         // The list holds the same matrix twice, while a remains its owner. The list goes first,
         // and a and out are released at the end of the scope.
         vxl_linklist_chuck(inputs);
         vxl_object_free(mult);
         return answer;
     },
     VXL_ERR_OUT_OF_MEM},
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter;
// without it a failure would print the bytes of the struct.
void PrintTo(const boundary_case &c, std::ostream *os)
{
    *os << c.function;
}

class Boundary : public ::testing::TestWithParam<boundary_case> {};

TEST_P(Boundary, AnAllocationFailureBecomesTheErrorAnswer)
{
    // A failed EXPECT inside call() does not stop it, so the side conditions and the answer are
    // all reported under the same test.
    EXPECT_EQ(GetParam().call(), GetParam().answer);
}

// The generator replaces the default numeric suffix, giving names such as
// Numerics/Boundary.AnAllocationFailureBecomesTheErrorAnswer/vxl_tree_node_clear.
INSTANTIATE_TEST_SUITE_P(Numerics, Boundary, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.function); });

} // namespace

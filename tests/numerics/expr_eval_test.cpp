// Evaluating expressions over matrices: which expression computes which
// plane, what the leaves read, when node matrices are reused, the
// calculation's refusals, and the matrix message "exprfill".
#include "numerics/expr_eval_support.hpp"

#include <cmath>
#include <functional>
#include <string>

#include <pthread.h>

namespace {

using test::cells;
using test::F;
using test::L;
using test::make;
using test::matrix_ptr;
using test::P;
using test::S;

// Each test sets expression texts on the fixture's evaluator, runs calc with an optional input and
// an output matrix, and compares the output's cells, in places also the return code and the posted
// errors. The planes of one cell are listed side by side, so two cells of four planes read as
// eight numbers. Many outputs are prefilled with 9, which the expressions do not give, so that an
// unwritten plane shows. The exprfill test sends its message to a matrix instead.
class ExprEval : public test::ExprEvalFixture {};

TEST_F(ExprEval, PlanesTakeTheExpressionsInTurn)
{
    struct row {
        const char *what;
        std::vector<const char *> texts;
        std::vector<double> cell; // the four planes of every cell
    };
    // A char output scales 1 to 255 and drops the fraction, so 0.5 gives 127 from 127.5, and 2
    // stops at 255. Two texts on four planes start over: planes 0 and 2 take the first, planes 1
    // and 3 the second.
    const row rows[] = {
        {"four expressions", {"0.5", "1", "0", "2"}, {127, 255, 0, 255}},
        {"two on four planes", {"1", "0.5"}, {255, 127, 255, 127}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        set(r.texts);
        matrix_ptr out = make("char", 4, {2, 2});
        test::setall(out.get(), L(9));
        std::vector<double> want;
        for (int c = 0; c < 4; ++c)
            want.insert(want.end(), r.cell.begin(), r.cell.end());
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(calc(nullptr, out.get()), VXL_ERR_NONE);
            EXPECT_EQ(cells(out.get()), want);
        }
    }
}

// Runs f on a thread of a 256 KB stack, as a script's thread may be.
void on_small_stack(const std::function<void()> &f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto run = [](void *p) -> void * {
        (*static_cast<const std::function<void()> *>(p))();
        return nullptr;
    };
    // f is passed by address, which holds because the thread is joined before this function
    // returns. A failed assertion leaves only this helper, not the calling test.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()> *>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Left grouping makes a flat sum a chain as deep as it is long: only
// parentheses and calls count as nesting, and the length of a chain costs no
// depth of calls, so the longest one is parsed and computed on a small stack.
TEST_F(ExprEval, FlatSumsOfAnyLengthEvaluate)
{
    // With 2048 terms the text has 2048 names and 2047 plus signs, 4095 tokens, just inside the
    // parser's limit of 4096.
    for (int terms : {300, 2048}) {
        SCOPED_TRACE(terms);
        std::string text = "norm[0]";
        for (int k = 1; k < terms; ++k)
            text += "+norm[0]";
        matrix_ptr out = make("float32", 1, {3});
        on_small_stack([&] {
            set({text.c_str()});
            EXPECT_EQ(calc(nullptr, out.get()), VXL_ERR_NONE);
        });
        // norm[0] over three cells is 0, 0.5 and 1, so 300 terms give 0, 150 and 300. Halves add
        // up exactly in float32, which allows an exact comparison.
        EXPECT_EQ(cells(out.get()), (std::vector<double>{0, terms * 0.5, double(terms)}));
        EXPECT_EQ(errors(), std::vector<std::string>{});
    }
}

TEST_F(ExprEval, LeavesReadCoordinatesSizesInputsAndRegisteredMatrices)
{
    // Cell i of plane p holds 10 p + i.
    matrix_ptr in = test::float32_of(4, {2}, {0, 10, 20, 30, 1, 11, 21, 31});
    vxl_object_register(in.get(), gensym("expr_eval_m"));
    struct row {
        const char *text;
        int64_t planes;
        std::vector<int64_t> dims;
        std::vector<double> want;
    };
    // norm is i / (n - 1) along a dimension, and snorm runs from -1 to 1. Dimension 0 varies
    // fastest in the listed cells, so snorm[1] over {2, 3} shows each value twice.
    const row rows[] = {
        {"norm[0]", 1, {5, 2}, {0, 0.25, 0.5, 0.75, 1, 0, 0.25, 0.5, 0.75, 1}},
        {"snorm[1]", 1, {2, 3}, {-1, -1, 0, 0, 1, 1}},
        {"cell[0]", 1, {5}, {0, 1, 2, 3, 4}},
        {"dim[0]", 1, {5}, {5, 5, 5, 5, 5}},
        {"norm[3]", 1, {2}, {0, 0}}, // a dimension the output lacks has one cell
        {"in[0]", 4, {2}, {0, 10, 20, 30, 1, 11, 21, 31}},
        {"in[0].p[3]", 4, {2}, {30, 30, 30, 30, 31, 31, 31, 31}},
        {"in[1]", 1, {2}, {0, 0}},
        {"nowhere", 1, {2}, {0, 0}},
        {"in[00]", 1, {2}, {0, 0}}, // not a table name: an unknown name
        {"expr_eval_m", 4, {2}, {0, 10, 20, 30, 1, 11, 21, 31}},
        {"expr_eval_m.p[1]", 4, {2}, {10, 10, 10, 10, 11, 11, 11, 11}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        set({r.text});
        matrix_ptr out = make("float32", r.planes, r.dims);
        test::setall(out.get(), L(9));
        EXPECT_EQ(calc(in.get(), out.get()), VXL_ERR_NONE);
        EXPECT_EQ(cells(out.get()), r.want);
    }
    // Absent inputs and unknown names read as 0 without posting an error.
    EXPECT_EQ(errors(), std::vector<std::string>{});
    vxl_object_unregister(in.get());
}

// The expected sin(norm[0]) over n cells, for n = 3 the sines of 0, 0.5 and 1. n must be at least
// 2, as one cell would divide 0 by 0.
std::vector<double> sines(int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(std::sin(double(i) / (n - 1)));
    return v;
}

TEST_F(ExprEval, NodesAreReusedUntilTheSizeOrPrecisionChanges)
{
    set({"sin(norm[0])"});
    matrix_ptr small = make("float32", 1, {3}), wide = make("float32", 1, {5});
    auto stale = [&] { test::setall(top_matrix(0), F(7)); }; // what a reuse would copy
    calc(nullptr, small.get());
    test::expect_near(cells(small.get()), sines(3), 1e-6);
    stale();
    calc(nullptr, small.get());
    // The sevens come through because size and precision are unchanged: calc copied the
    // overwritten node matrix instead of computing the sines again.
    EXPECT_EQ(cells(small.get()), std::vector<double>(3, 7));
    // Five cells do not fit the node made for three, so it is computed again and no 7 may remain.
    calc(nullptr, wide.get());
    test::expect_near(cells(wide.get()), sines(5), 1e-6);
    stale();
    set_attr("precision", S("float64"));
    calc(nullptr, wide.get());
    test::expect_near(cells(wide.get()), sines(5), 1e-6);
    stale();
    // Size and precision stay the same here; with the cache off the sevens must still be replaced.
    set_attr("cache", L(0));
    calc(nullptr, wide.get());
    test::expect_near(cells(wide.get()), sines(5), 1e-6);
}

// Numbers are read in single precision, so 2147483647 is 2^31: at precision
// "long" every number saturates into 32 bits instead of wrapping.
TEST_F(ExprEval, NumbersAtPrecisionLongSaturate)
{
    set_attr("precision", S("long"));
    struct row {
        const char *text;
        double want;
    } rows[] = {{"2147483647", 2147483647}, {"2147483647 * 4", 2147483647}, {"-2147483647 * 4", -2147483648.0}};
    // 2^31 is one more than a 32-bit integer holds, so even the first row stops at 2147483647.
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        set({r.text});
        matrix_ptr out = make("long", 1, {2});
        EXPECT_EQ(calc(nullptr, out.get()), VXL_ERR_NONE);
        EXPECT_EQ(cells(out.get()), std::vector<double>(2, r.want));
    }
}

TEST_F(ExprEval, NodesOverInputsAndRegisteredMatricesFollowThem)
{
    matrix_ptr in = test::float32_of(1, {2}, {1, 2});
    matrix_ptr registered = test::float32_of(1, {2}, {3, 4});
    vxl_object_register(registered.get(), gensym("expr_eval_r"));
    matrix_ptr out = make("float32", 2, {2});
    set({"in[0] * 2", "expr_eval_r * 2"});
    calc(in.get(), out.get());
    EXPECT_EQ(cells(out.get()), (std::vector<double>{2, 6, 4, 8}));
    // Only the data changes, not the size, yet the second calc must see it, so these nodes cannot
    // be kept as the sine node above is. Cell 0 becomes 5 * 2 and 10 * 2.
    test::setall(in.get(), F(5));
    test::setall(registered.get(), F(10));
    calc(in.get(), out.get());
    EXPECT_EQ(cells(out.get()), (std::vector<double>{10, 20, 10, 20}));
    vxl_object_unregister(registered.get());
}

TEST_F(ExprEval, MissingOutputsAndOutputsWithoutDataAreRefused)
{
    set({"1"});
    matrix_ptr out = make("float32", 1, {2});
    test::setall(out.get(), L(9));
    // An empty list of outputs gives the same error as a null output.
    qor_linklist *none = linklist_new();
    matrix_ptr bare = make("float32", 1, {2});
    vxl_object_method(bare.get(), gensym("freedata"));
    EXPECT_EQ(vxl_expr_matrix_calc(nullptr, nullptr, out.get()), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(calc(nullptr, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(calc(nullptr, none), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(calc(nullptr, bare.get()), VXL_ERR_INVALID_OUTPUT);
    EXPECT_EQ(cells(out.get()), (std::vector<double>{9, 9}));
    EXPECT_EQ(test::lock(bare.get(), 0), 0); // the lock was given back
    vxl_object_free(none);
}

TEST_F(ExprEval, ANodeMatrixThatCannotBeMadeFailsOnlyItsPlane)
{
    set({"norm[0]"});
    matrix_ptr out = make("float32", 2, {2});
    test::setall(out.get(), L(9));
    // Armed after the text is set and the output made, so that the allocation to fail is the one
    // for plane 0's node. Plane 0 keeps its 9s while plane 1, from the same expression, gets 0 and
    // 1.
    qor_sysmem_failnext(1);
    EXPECT_EQ(calc(nullptr, out.get()), VXL_ERR_GENERIC);
    EXPECT_EQ(cells(out.get()), (std::vector<double>{9, 0, 9, 1}));
    EXPECT_EQ(errors(), (std::vector<std::string>{"could not allocate matrix", "vxl.expr: could not make a node matrix"}));
    // The failure is not remembered: the next calc fills both planes.
    calc(nullptr, out.get());
    EXPECT_EQ(cells(out.get()), (std::vector<double>{0, 0, 1, 1}));
}

TEST_F(ExprEval, ExprfillWritesEveryPlaneOrTheGivenOne)
{
    matrix_ptr m = make("char", 4, {2});
    auto exprfill = [&](std::vector<qor_atom> args) {
        return vxl_err(intptr_t(vxl_object_method(m.get(), gensym("exprfill"), P(long(args.size())), args.data())));
    };
    EXPECT_EQ(exprfill({S("norm[0]")}), VXL_ERR_NONE);
    EXPECT_EQ(cells(m.get()), (std::vector<double>{0, 0, 0, 0, 255, 255, 255, 255}));
    // A leading integer picks the plane. Plane 2 alone changes, to 255 and 0 for 1 - 0 and 1 - 1,
    // and the others keep the first fill.
    EXPECT_EQ(exprfill({L(2), S("1 - norm[0]")}), VXL_ERR_NONE);
    EXPECT_EQ(cells(m.get()), (std::vector<double>{0, 0, 255, 0, 255, 255, 0, 255}));
}

} // namespace

// Operations by message: the operand forms of "op", "exprfill" with and
// without an expression evaluator, "vxl_gl_texture" and its texture.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test::atoms;
using test::F;
using test::L;
using test::O;
using test::P;
using test::S;

// The atoms are taken by value, so the constant tables below can pass their lists without a
// message changing them.
vxl_err send(void *m, const char *msg, atoms a)
{
    return vxl_err(intptr_t(vxl_object_method(m, gensym(msg), P(intptr_t(a.size())), a.data())));
}

// A one-plane "long" row of three cells.
void *row(std::vector<long> v)
{
    // v needs at least three values, since the loop reads exactly three. The caller frees the
    // matrix.
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.type = _vxl_sym_long;
    i.planecount = 1;
    i.dim[0] = 3;
    void *m = vxl_matrix_new(&i);
    for (long x = 0; x < 3; ++x)
        send(m, "setcell", {L(x), L(0), S("val"), L(v[size_t(x)])});
    return m;
}

using test::cells;

// The three matrices and the list are registered by name, so a message can reach them either by
// symbol or by object atom.
class MatrixOp : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        a = row({10, 20, 30});
        b = row({5, 5, 5});
        c = row({-4, 5, -6});
        vxl_object_register(a, gensym("ops_a"));
        vxl_object_register(b, gensym("ops_b"));
        vxl_object_register(c, gensym("ops_c"));
        not_matrix = linklist_new();
        vxl_object_register(not_matrix, gensym("ops_not_a_matrix"));
        void *gone = linklist_new();
        object_free(gone);
        freed = gone; // only its address is used: it is checked, never followed
    }
    void TearDown() override
    {
        // freed is left out because SetUp has already released it.
        for (void *o : {a, b, c, not_matrix})
            object_free(o);
    }
    void *a = nullptr, *b = nullptr, *c = nullptr, *not_matrix = nullptr, *freed = nullptr;
};

TEST_F(MatrixOp, OperandForms)
{
    // A number is always the second operand, and a matrix before it the first: "-" with ops_a and
    // 1 gives 10 - 1 = 9. A single matrix without a number is the second operand instead, with M
    // first: 1 - 10 = -9. Two matrices stand in the order given. A name with nothing registered
    // falls back to M.
    struct op_case {
        const char *what;
        atoms args;
        std::vector<double> want; // M starts as 1, -2, 3
    };
    const op_case cases[] = {
        {"unary name alone: both operands M", {S("abs")}, {1, 2, 3}},
        {"binary name alone", {S("+")}, {2, -4, 6}},
        {"a value", {S("+"), L(5)}, {6, 3, 8}},
        {"a float value, held as long", {S("*"), F(2.5)}, {2, -4, 6}},
        {"values: one plane takes the first", {S("+"), L(1), L(2)}, {2, -1, 4}},
        {"unary value", {S("abs"), L(-3)}, {3, 3, 3}},
        {"unary ignores a matrix before the value", {S("abs"), S("ops_c"), L(-3)}, {3, 3, 3}},
        {"unary ignores a non-matrix before the value", {S("abs"), S("ops_not_a_matrix"), L(-3)}, {3, 3, 3}},
        {"unary ignores a non-matrix object before the value", {S("abs"), O(not_matrix), L(-3)}, {3, 3, 3}},
        {"unary ignores a freed object before the value", {S("abs"), O(freed), L(-3)}, {3, 3, 3}},
        {"named matrix and value", {S("*"), S("ops_a"), L(2)}, {20, 40, 60}},
        {"matrix atom and value", {S("*"), O(a), L(2)}, {20, 40, 60}},
        {"the value comes second", {S("-"), S("ops_a"), L(1)}, {9, 19, 29}},
        {"no matrix by that name before a value", {S("-"), S("ops_nobody"), L(1)}, {0, -3, 2}},
        {"binary with one matrix: M op it", {S("-"), S("ops_a")}, {-9, -22, -27}},
        {"unary with one matrix: op of it", {S("abs"), S("ops_c")}, {4, 5, 6}},
        {"one name of no matrix stands for M", {S("+"), S("ops_nobody")}, {2, -4, 6}},
        {"two matrices", {S("+"), S("ops_a"), S("ops_b")}, {15, 25, 35}},
        {"two matrix atoms", {S("-"), O(a), O(b)}, {5, 15, 25}},
        {"numbers after the third atom are ignored", {S("+"), S("ops_a"), S("ops_b"), L(100)}, {15, 25, 35}},
        {"an atom of neither kind leaves M", {S("+"), S("ops_a"), qor_atom{}}, {11, 18, 33}},
    };
    for (const op_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The result is written into M itself, so each case starts from a new one. Inside this
        // loop c is the case and hides the fixture's matrix of that name.
        void *m = row({1, -2, 3});
        EXPECT_EQ(send(m, "op", c.args), VXL_ERR_NONE);
        EXPECT_EQ(cells(m), c.want);
        vxl_object_free(m);
    }
}

TEST_F(MatrixOp, RefusedOperandsLeaveTheMatrix)
{
    // An unknown name is tolerated as M, but a name or atom that leads to something other than a
    // matrix is refused. A binary operator checks the operand before a value, which a unary one
    // ignores: "*" fails here with the same list object that "abs" accepts above.
    struct refusal {
        const char *what;
        atoms args;
    };
    const refusal cases[] = {
        {"no atoms", {}},
        {"an object that is no matrix", {S("+"), O(not_matrix)}},
        {"a freed object", {S("+"), O(freed)}},
        {"a registered object that is no matrix", {S("+"), S("ops_not_a_matrix")}},
        {"no matrix before the values", {S("*"), O(not_matrix), L(2)}},
        {"the second of two", {S("+"), S("ops_a"), S("ops_not_a_matrix")}},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        void *m = row({1, -2, 3});
        EXPECT_EQ(send(m, "op", c.args), VXL_ERR_GENERIC);
        EXPECT_EQ(cells(m), (std::vector<double>{1, -2, 3}));
        vxl_object_free(m);
    }
}

TEST_F(MatrixOp, AnOperatorOutsideTheRegistryIsReportedAndStillRuns)
{
    // The capture has to exist before the message is sent, or the report would not be recorded.
    test::console_capture console;
    void *m = row({1, -2, 3});
    EXPECT_EQ(send(m, "op", {S("no_such_operator"), L(4)}), VXL_ERR_NONE);
    // The unknown operator changes nothing although the value 4 was given, and the message still
    // returns success.
    EXPECT_EQ(cells(m), (std::vector<double>{1, -2, 3}));
    auto errors = console.texts(QOR_CONSOLE_ERROR);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "vxl_op: no operator no_such_operator"), errors.end());
    vxl_object_free(m);
}

// ---- exprfill ----

void *char4(long width, long height)
{
    // Only the size is set. The defaults supply the rest, including four planes, so a 2 x 2 matrix
    // has 16 values.
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.dim[0] = width;
    i.dim[1] = height;
    return vxl_matrix_new(&i);
}

TEST(MatrixExprfill, MalformedMessagesAreRefusedBeforeAnythingIsMade)
{
    struct refusal {
        const char *what;
        atoms args;
        vxl_err code;
    };
    // Planes run from 0 to 3. "0.5" is an expression that works, so the last three rows can fail
    // only on the plane number, and with a code of their own.
    const refusal cases[] = {
        {"no atoms", {}, VXL_ERR_GENERIC},
        {"a plane and no expression", {L(1)}, VXL_ERR_GENERIC},
        {"plane 4 of 4", {L(4), S("0.5")}, VXL_ERR_OUT_OF_BOUNDS},
        {"plane -1", {L(-1), S("0.5")}, VXL_ERR_OUT_OF_BOUNDS},
        {"plane 1000", {L(1000), S("0.5")}, VXL_ERR_OUT_OF_BOUNDS},
    };
    void *m = char4(2, 2);
    // Every value is set to 9 first, so a write to any plane would show.
    send(m, "setall", {L(9)});
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(m, "exprfill", c.args), c.code);
        EXPECT_EQ(cells(m), std::vector<double>(16, 9));
    }
    vxl_object_free(m);
}

TEST(MatrixExprfill, WritesTheGivenPlaneOrEveryPlane)
{
    void *m = char4(2, 1);
    // 0.5 * 255 is 127.5, cut to 127. The values are listed cell by cell, so plane 2 of the two
    // cells is at positions 2 and 6, and the others keep the zeros of a new matrix.
    EXPECT_EQ(send(m, "exprfill", {L(2), S("0.5")}), VXL_ERR_NONE);
    EXPECT_EQ(cells(m), (std::vector<double>{0, 0, 127, 0, 0, 0, 127, 0}));
    EXPECT_EQ(send(m, "exprfill", {S("1")}), VXL_ERR_NONE);
    EXPECT_EQ(cells(m), std::vector<double>(8, 255));
    vxl_object_free(m);
}

// Expressions that do not parse, or parse without a value: nothing is written.
TEST(MatrixExprfill, AnExpressionWithoutAValueLeavesTheCells)
{
    void *m = char4(2, 1);
    send(m, "setall", {L(9)});
    for (const char *text : {"x *", "x)", "a = b", "a & b", "foo(1)"}) {
        SCOPED_TRACE(text);
        // The message is tried for all planes and for one, since both forms must reject the text
        // before the first cell is written.
        EXPECT_EQ(send(m, "exprfill", {S(text)}), VXL_ERR_GENERIC);
        EXPECT_EQ(send(m, "exprfill", {L(1), S(text)}), VXL_ERR_GENERIC);
        EXPECT_EQ(cells(m), std::vector<double>(8, 9));
    }
    vxl_object_free(m);
}

// ---- vxl_gl_texture ----

struct fake_texture {
    // The header is the first member, so a pointer to the fake is also a pointer to its
    // qor_object.
    qor_object ob;
    vxl_err answer;
    long argc;
    void *destination;
};

// Stands in for a real texture's read-back: it notes what it was sent and returns the code the
// test chose, without touching the matrix.
vxl_err texture_tomatrix(fake_texture *x, qor_symbol *, long argc, qor_atom *argv)
{
    x->argc = argc;
    x->destination = argc > 0 ? vxl_atom_getobj(argv) : nullptr;
    return x->answer;
}

qor_class *texture_class()
{
    // The static makes the class once, on first use, which the test places after initialize().
    static qor_class *c = [] {
        qor_class *k = vxl_class_new("ops_fake_texture", nullptr, nullptr, sizeof(fake_texture), 0);
        // This argument type hands the method the message symbol, a count and an array, which is
        // the signature of texture_tomatrix.
        vxl_class_addmethod(k, QOR_METHOD(texture_tomatrix), "tomatrix", QOR_A_GIMME, 0);
        return k;
    }();
    return c;
}

TEST(MatrixGlTexture, AsksTheRegisteredTextureAndPassesItsAnswerOn)
{
    initialize();
    auto *texture = static_cast<fake_texture *>(vxl_object_alloc(texture_class()));
    vxl_object_register(texture, gensym("ops_texture"));
    void *plain = linklist_new();
    vxl_object_register(plain, gensym("ops_no_texture"));
    void *m = char4(2, 2);
    // The two codes are what the fake answers and what the message must return. calls_argc is the
    // count the fake should have seen, or -1 if it must not be called.
    struct texture_case {
        const char *what;
        atoms args;
        vxl_err texture_answer, code;
        long calls_argc;
    };
    const texture_case cases[] = {
        {"no atoms", {}, VXL_ERR_NONE, VXL_ERR_GENERIC, -1},
        {"a name with nothing registered", {S("ops_nothing_here")}, VXL_ERR_NONE, VXL_ERR_GENERIC, -1},
        {"an object without tomatrix", {S("ops_no_texture")}, VXL_ERR_NONE, VXL_ERR_GENERIC, -1},
        {"the texture reads back", {S("ops_texture")}, VXL_ERR_NONE, VXL_ERR_NONE, 1},
        {"the texture's failure", {S("ops_texture")}, VXL_ERR_HW_UNAVAILABLE, VXL_ERR_HW_UNAVAILABLE, 1},
    };
    for (const texture_case &c : cases) {
        SCOPED_TRACE(c.what);
        texture->answer = c.texture_answer;
        // A real call cannot have a count of -1, so finding it afterwards proves that the method
        // did not run.
        texture->argc = -1;
        texture->destination = nullptr;
        EXPECT_EQ(send(m, "vxl_gl_texture", c.args), c.code);
        EXPECT_EQ(texture->argc, c.calls_argc);
        // The only atom sent to the texture is the asking matrix itself, as the place to write to.
        EXPECT_EQ(texture->destination, c.calls_argc > 0 ? m : nullptr);
    }
    vxl_object_free(m);
    object_free(plain);
    vxl_object_free(texture);
}

} // namespace

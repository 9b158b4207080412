// Predefined symbols and the library's atom calls.
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

namespace {

// The predefined symbols are globals that start-up fills in, so the library is initialized once
// before the first test reads one. The tests share no other state; each builds its own atoms.
class Symbols : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialize(); }
};

TEST_F(Symbols, StartUpMakesEveryPredefinedSymbolOnce)
{
// The list macro takes one macro for entries given by suffix alone and another for entries with a
// text of their own. Both are reduced to the name of the global, so the vector holds each of them
// in list order.
#define COLLECT_(suffix) _vxl_sym_##suffix,
#define COLLECT_TEXT_(suffix, text) COLLECT_(suffix)
    const std::vector<qor_symbol *> all = {VXL_SYMBOL_LIST(COLLECT_, COLLECT_TEXT_)};
#undef COLLECT_TEXT_
#undef COLLECT_
    // The number is fixed on purpose: adding or dropping a predefined symbol has to be matched
    // here.
    EXPECT_EQ(all.size(), 141u);
    // gensym gives one symbol per text, so a smaller set would mean that two globals share a text.
    // One null would still count as a distinct value, hence the separate check for nulls.
    EXPECT_EQ(std::set<qor_symbol *>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(std::count(all.begin(), all.end(), nullptr), 0);
}

TEST_F(Symbols, TextsOfTheGlobals)
{
    // Chiefly globals whose text is not their suffix, such as insertindex with "insert" and
    // gl_points with "points", next to some where the two agree.
    const struct {
        qor_symbol *global;
        const char *text;
    } cases[] = {
        {_vxl_sym_nothing, ""},
        {_vxl_sym_err_calculate, "could not calculate"},
        {_vxl_sym_err_lockout_stack, "lockout stack underflow or overflow"},
        {_vxl_sym_insertindex, "insert"},
        {_vxl_sym_deleteindex, "delete"},
        {_vxl_sym_gl_points, "points"},
        {_vxl_sym_gl_point_sprite, "point_sprite"},
        {_vxl_sym_gl_lines, "lines"},
        {_vxl_sym_gl_line_strip, "line_strip"},
        {_vxl_sym_gl_line_loop, "line_loop"},
        {_vxl_sym_gl_triangles, "triangles"},
        {_vxl_sym_gl_tri_strip, "tri_strip"},
        {_vxl_sym_gl_tri_fan, "tri_fan"},
        {_vxl_sym_gl_quads, "quads"},
        {_vxl_sym_gl_quad_strip, "quad_strip"},
        {_vxl_sym_gl_polygon, "polygon"},
        {_vxl_sym_gl_tri_grid, "tri_grid"},
        {_vxl_sym_gl_quad_grid, "quad_grid"},
        {_vxl_sym_new, "new"},
        {_vxl_sym_char, "char"},
        {_vxl_sym_class_vxl_attribute, "class_vxl_attribute"},
        {_vxl_sym_vxl_linklist, "vxl_linklist"},
        {_vxl_sym_chuckindex, "chuckindex"},
        {_vxl_sym_calcbounds, "calcbounds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Equal texts give the same symbol, so comparing pointers compares the texts.
        EXPECT_EQ(c.global, gensym(c.text));
    }
}

TEST_F(Symbols, UniqueSymbolsDiffer)
{
    qor_symbol *a = vxl_symbol_unique();
    qor_symbol *b = vxl_symbol_unique();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_STRNE(a->s_name, b->s_name);
}

TEST_F(Symbols, AtomsReadNoSymbolAsTheEmptyOne)
{
    qor_atom a;
    ASSERT_EQ(vxl_atom_setsym(&a, _vxl_sym_matrix), QOR_ERR_NONE);
    EXPECT_EQ(vxl_atom_getsym(&a), _vxl_sym_matrix);
    vxl_atom_setlong(&a, 3);
    EXPECT_EQ(vxl_atom_getsym(&a), _vxl_sym_nothing);
    vxl_atom_setfloat(&a, 1.5);
    EXPECT_EQ(vxl_atom_getsym(&a), _vxl_sym_nothing);
    // The atom holds its own address. Any pointer would do, as it is stored and compared but not
    // used as an object.
    vxl_atom_setobj(&a, &a);
    EXPECT_EQ(vxl_atom_getsym(&a), _vxl_sym_nothing);
    EXPECT_EQ(vxl_atom_getobj(&a), &a);
    EXPECT_EQ(vxl_atom_getsym(nullptr), _vxl_sym_nothing);
    EXPECT_EQ(vxl_atom_setlong(nullptr, 1), QOR_ERR_INVALID_PTR);
}

TEST_F(Symbols, AtomNumbersConvert)
{
    qor_atom a;
    vxl_atom_setlong(&a, 300);
    EXPECT_EQ(vxl_atom_getlong(&a), 300);
    EXPECT_EQ(vxl_atom_getfloat(&a), 300.0);
    // Reading as a character value clamps to 0..255: 300 becomes 255, and -2.0 below becomes 0.
    EXPECT_EQ(vxl_atom_getcharfix(&a), 255);
    vxl_atom_setfloat(&a, -2.0);
    EXPECT_EQ(vxl_atom_getlong(&a), -2);
    EXPECT_EQ(vxl_atom_getfloat(&a), -2.0);
    EXPECT_EQ(vxl_atom_getcharfix(&a), 0);
    // The largest 64-bit integer catches a detour through double, which would round it up to 2^63.
    vxl_atom_setlong(&a, LLONG_MAX);
    EXPECT_EQ(vxl_atom_getlong(&a), LLONG_MAX);
}

TEST_F(Symbols, ArgumentsAreReadInsideTheCountOnly)
{
    qor_atom av[3];
    vxl_atom_setlong(&av[0], 7);
    vxl_atom_setfloat(&av[1], 2.5);
    vxl_atom_setsym(&av[2], _vxl_sym_dim);

    // The list holds three atoms, but only `count` of them are the argument list.
    const struct {
        // The index must satisfy 0 <= index < count. "2 of 2" is refused although av[2] is a real
        // atom, and LONG_MIN shows that the check survives the most negative index.
        long index, count;
        qor_err err;
    } cases[] = {
        {0, 3, QOR_ERR_NONE}, {2, 3, QOR_ERR_NONE},   {-1, 3, QOR_ERR_GENERIC},
        {3, 3, QOR_ERR_GENERIC}, {2, 2, QOR_ERR_GENERIC}, {0, 0, QOR_ERR_GENERIC},
        {LONG_MIN, 3, QOR_ERR_GENERIC},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
        // Start values that no atom in the list would produce, so a failing call that wrote its
        // output anyway is noticed below.
        qor_atom_long l = -99;
        float f = -99;
        double d = -99;
        qor_symbol *s = _vxl_sym_free;
        EXPECT_EQ(vxl_atom_arg_getlong(&l, c.index, c.count, av), c.err);
        EXPECT_EQ(vxl_atom_arg_getfloat(&f, c.index, c.count, av), c.err);
        EXPECT_EQ(vxl_atom_arg_getdouble(&d, c.index, c.count, av), c.err);
        EXPECT_EQ(vxl_atom_arg_getsym(&s, c.index, c.count, av), c.err);
        if (c.err != QOR_ERR_NONE) {
            EXPECT_EQ(l, -99);
            EXPECT_EQ(f, -99);
            EXPECT_EQ(d, -99);
            EXPECT_EQ(s, _vxl_sym_free);
        }
    }

    qor_atom_long l = 0;
    float f = 0;
    double d = 0;
    qor_symbol *s = nullptr;
    EXPECT_EQ(vxl_atom_arg_getlong(&l, 1, 3, av), QOR_ERR_NONE);
    // A float atom read as a long loses its fraction: 2.5 gives 2.
    EXPECT_EQ(l, 2);
    EXPECT_EQ(vxl_atom_arg_getfloat(&f, 1, 3, av), QOR_ERR_NONE);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(vxl_atom_arg_getdouble(&d, 0, 3, av), QOR_ERR_NONE);
    EXPECT_EQ(d, 7.0);
    EXPECT_EQ(vxl_atom_arg_getsym(&s, 2, 3, av), QOR_ERR_NONE);
    EXPECT_EQ(s, _vxl_sym_dim);
    EXPECT_EQ(vxl_atom_arg_getsym(&s, 0, 3, av), QOR_ERR_NONE);
    // An atom of another type is not an error: the call succeeds and stores the symbol used for
    // "no symbol".
    EXPECT_EQ(s, _vxl_sym_nothing);

    // A null destination and a null list are both reported as invalid pointers, even with an index
    // in range.
    EXPECT_EQ(vxl_atom_arg_getlong(nullptr, 0, 3, av), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_atom_arg_getsym(&s, 0, 3, nullptr), QOR_ERR_INVALID_PTR);
}

} // namespace

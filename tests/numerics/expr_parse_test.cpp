// Parsing expressions into prefix trees, read back through the verbose dump.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;

// With verbose on, the evaluator posts its tree after each parse stage, and these tests read the
// last stage back. set clears the captured console and hands over the texts, last_tree finds the
// final dump, read_line splits its lines, and prefix folds them by depth into a string such as
// add(x,1). The cases compare that string, the tree slots and the posted errors; token reaches a
// node directly where the dump's six decimals are too coarse. The closing test adds a class that
// the host loads on demand.
void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// A number as the dump writes it ("%f"), without trailing zeros.
std::string trimmed(std::string v)
{
    // Text without a point is left alone, as 10 would otherwise lose its zero. 2.500000 becomes
    // 2.5, and 3.000000 first becomes "3." and then 3.
    if (v.find('.') != std::string::npos) {
        v.erase(v.find_last_not_of('0') + 1);
        if (v.back() == '.')
            v.pop_back();
    }
    return v;
}

// One dump line: its depth and its text after the indentation.
struct dump_line {
    size_t depth;
    std::string type, value;
};

dump_line read_line(const std::string &line)
{
    // The console cuts long lines: a deep node may show only indentation.
    const size_t blanks = std::min(line.find_first_not_of(' '), line.size());
    const std::string rest = line.substr(blanks);
    const size_t gap = rest.find(' ');
    // Four blanks make one depth and a remainder is dropped, so the five blanks before VARIABLE a
    // give depth 1. A line of blanks alone yields an empty type and value.
    return {blanks / 4, rest.substr(0, gap), gap == std::string::npos ? "" : rest.substr(gap + 1)};
}

// The dumped tree in prefix form: calls as name(args), numbers and names as
// themselves, any other node as TYPE:value; top-level nodes joined by " | ".
std::string prefix(const std::vector<dump_line> &lines, size_t &at)
{
    // The whole recursion shares at: a call takes its own line and then the deeper lines after it,
    // and stops at the first line of equal or smaller depth, which belongs to a caller.
    const dump_line &l = lines[at++];
    std::string s = l.type == "OP" || l.type == "VARIABLE" ? l.value
                    : l.type == "NUMBER"                  ? trimmed(l.value)
                                                          : l.type + ":" + l.value;
    std::string args;
    while (at < lines.size() && lines[at].depth > l.depth)
        args.append(args.empty() ? "" : ",").append(prefix(lines, at));
    // An operator keeps its parentheses even without arguments, so it cannot be mistaken for a
    // plain name.
    return args.empty() && l.type != "OP" ? s : s + "(" + args + ")";
}

class ExprParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        x = static_cast<vxl_expr *>(vxl_object_new(gensym("vxl_expr")));
        ASSERT_NE(x, nullptr);
        vxl_attr_setlong(x, gensym("verbose"), 1);
    }
    void TearDown() override { vxl_object_free(x); }

    void set(std::vector<qor_atom> atoms)
    {
        // Dumps and errors left from an earlier set would otherwise count toward this one.
        console.lines.clear();
        object_attr_setvalueof(x, gensym("expr"), long(atoms.size()), atoms.data());
    }

    // The last tree dumped, in prefix form; "(none)" when nothing was folded.
    std::string last_tree()
    {
        std::vector<std::string> posts = console.texts(QOR_CONSOLE_POST);
        // Starting past the end makes a missing title fail the check below. The loop goes on after
        // a match, so with several expressions the last one to reach this stage wins.
        size_t title = posts.size();
        for (size_t i = 0; i < posts.size(); ++i)
            if (posts[i] == "flattened constants")
                title = i;
        if (title + 1 >= posts.size() || posts[title + 1] != "ROOT (NULL)")
            return "(none)";
        std::vector<dump_line> lines;
        for (size_t i = title + 2; i < posts.size(); ++i)
            lines.push_back(read_line(posts[i]));
        std::string s;
        // Each call to prefix moves at past one top-level node, so the text "a b" gives "a | b". A
        // root without nodes gives an empty string, not "(none)".
        for (size_t at = 0; at < lines.size();)
            s.append(s.empty() ? "" : " | ").append(prefix(lines, at));
        return s;
    }

    std::vector<std::string> errors() { return console.texts(QOR_CONSOLE_ERROR); }

    const vxl_expr_token *token(long tree, long child)
    {
        vxl_tree_node *n = vxl_tree_node_getchild(x->tree[tree], child);
        return n ? static_cast<const vxl_expr_token *>(vxl_tree_node_getthing(n)) : nullptr;
    }

    test::console_capture console;
    vxl_expr *x = nullptr;
};

// The two results combine: an error alone means that no tree is kept, a tree alone is a clean
// parse, and both mean a parse that complains but keeps its tree, as "(a, b)" does with a. Both
// are empty for blank texts and for long chains whose tree is not compared.
struct parse_case {
    std::string text;
    std::string tree;  // prefix form, or empty when the parse fails
    std::string error; // the one error posted, or empty for none
};

TEST_F(ExprParse, TextsAgainstTheirTreesOrMessages)
{
    const std::string deep_word = std::string("vxl.").append(296, 'a');
    // Operators of one level group to the left, so a-b-c is sub(sub(a,b),c). A minus before a
    // number folds into it, while before a name it becomes a subtraction from 0 that binds tighter
    // than *. Numbers take no exponent, so 1e5 splits into 1 and e5. A missing closing parenthesis
    // is accepted, an extra one is not. Parentheses and calls may nest 255 deep, and a text may
    // have 4096 tokens.
    const parse_case cases[] = {
        {"in[0] * 2 + 1", "add(mult(in[0],2),1)", ""},
        {"(in[0] + 1) * 2", "mult(add(in[0],1),2)", ""},
        {"x > 0 && x < 1 || y", "or(and(gt(x,0),lt(x,1)),y)", ""},
        {"!a && b", "and(not(a),b)", ""},
        {"2 * PI", "6.283185", ""},
        {"-3", "-3", ""},
        {"sqrt(2) + norm[0]", "add(1.414214,norm[0])", ""},
        {"0.1", "0.1", ""},
        {"E", "2.718282", ""},
        {"a-b-c", "sub(sub(a,b),c)", ""},
        {"a/b*c", "mult(div(a,b),c)", ""},
        {"-x*y", "mult(sub(0,x),y)", ""},
        {"pow(x,-2)", "pow(x,-2)", ""},
        {"x >= 1 != y", "neq(gte(x,1),y)", ""},
        {"in[0].p[2] % 3", "mod(in[0].p[2],3)", ""},
        {"sin x", "", "vxl.expr: operator expects parentheses sin"},
        {"x + sin", "", "vxl.expr: operator expects parentheses: sin"},
        {"a = b", "", "vxl.expr: special is not infix: ="},
        {"x)", "", "vxl.expr: unmatched parentheses at depth 0 in x)"},
        {"(x", "x", ""},
        {"((x))", "x", ""},
        {"+x", "", "vxl.expr: missing siblings converting infix to prefix (+)"},
        {"x *", "", "vxl.expr: missing siblings converting infix to prefix (*)"},
        {"1e5", "1 | e5", ""},
        {"a b", "a | b", ""},
        {"a.b.c", "a.b | c", ""},
        {"#a; @", "a", ""},
        {"", "", ""},
        {"   ", "", ""},
        {"a & b", "a | INOP:& | b", ""},
        {"(a, b)", "a", "vxl.expr: GROUP node on clean pass has more than 1 child node"},
        {"()", "GROUP:", "vxl.expr: GROUP node on clean pass has no child node"},
        {"cubic(0.5)", "cubic(0.5)", ""},
        {"transfer.cubic(norm[0], @a 2)", "transfer.cubic(norm[0],@a,2)", ""},
        {"transfer.cubic x", "", "vxl.expr: operator expects parentheses transfer.cubic"},
        {"transfer.cubic(norm[0], @a (2))", "transfer.cubic(norm[0],@a,2)", ""},
        {"noise.value.cubicspline(norm[0]*5)", "noise.value.cubicspline(mult(norm[0],5))", ""},
        {"fractal.multi.hybrid(x) + distance.euclidean.squared(x, y)",
         "add(fractal.multi.hybrid(x),distance.euclidean.squared(x,y))", ""},
        {"noise.value.cubicspline", "", "vxl.expr: operator expects parentheses: noise.value.cubicspline"},
        {"noise.value.nosuch(x)", "", "vxl.expr: unknown function nosuch"},
        {"foo(1)", "", "vxl.expr: unknown function foo"},
        {"x + nosuch (x)", "", "vxl.expr: unknown function nosuch"},
        {"PI(2)", "", "vxl.expr: unknown function PI"},
        {"vxl.op(x)", "vxl.op(x)", ""},
        {"vxl.la_mult(a, b) * 2", "mult(vxl.la_mult(a,b),2)", ""},
        {"vxl.linklist(x)", "", "vxl.expr: not a matrix operator class: vxl.linklist"},
        {deep_word + "(x)", "", std::string("vxl.expr: class word too long: ").append(deep_word)},
        {repeat("(", 255) + "x", "x", ""},
        {repeat("(", 256) + "x", "", "vxl.expr: expression nested too deeply"},
        {repeat("abs(", 256) + "x", "", "vxl.expr: expression nested too deeply"},
        {std::string("x").append(repeat("+x", 255)), "", ""},
        {std::string("x").append(repeat("+x", 256)), "", ""},
        // Chains of one level are as long as the token limit allows.
        {std::string("x").append(repeat("+x", 2047)), "", ""},
        {repeat("(", 255) + std::string("x").append(repeat("+x", 1000)), "", ""},
        {repeat("x ", 4096), "", ""},
        {repeat("x ", 4097), "", "vxl.expr: expression too long"},
    };
    for (const parse_case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        set({S(c.text.c_str())});
        const bool parsed = c.error.empty() || !c.tree.empty();
        EXPECT_EQ(x->tree[0] != nullptr, parsed);
        const std::string tree = last_tree();
        if (!parsed) {
            EXPECT_EQ(tree, "(none)");
        } else if (c.text.size() < 100) {
            // Longer texts are checked for parsing and errors alone, as the console cuts the lines
            // of a deep tree.
            EXPECT_EQ(tree, c.tree);
        }
        EXPECT_EQ(errors(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    }
}

TEST_F(ExprParse, TheStagesAreDumpedInOrder)
{
    set({S("a")});
    std::vector<std::string> titles;
    const std::vector<std::string> posts = console.texts(QOR_CONSOLE_POST);
    // A stage posts a line of dashes and then its title, so the title is the post after the
    // dashes.
    for (size_t i = 0; i + 1 < posts.size(); ++i)
        if (posts[i] == "--------------------------")
            titles.push_back(posts[i + 1]);
    EXPECT_EQ(titles, (std::vector<std::string>{"parsed tokens", "built tree", "converted infix to prefix",
                                                "cleaned tree", "flattened constants"}));
    EXPECT_EQ(posts.back(), "     VARIABLE a");
    set({S("(1")});
    // The unclosed group is gone by the last stage: the number stands at the same indentation as
    // the lone name above.
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST).back(), "     NUMBER 1.000000");
}

TEST_F(ExprParse, NumbersAreReadInSinglePrecisionAndConstantsKeepTheirDecimals)
{
    set({S("0.1"), S("E"), S("5."), S(".5")});
    // 0.1 read as a float and widened to double is not the double 0.1, while E keeps more digits
    // than a float holds. The dump would show 0.100000 either way, hence the exact comparison on
    // the token.
    const double expected[] = {0.10000000149011612, 2.71828182845905, 5, 0.5};
    for (long i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const vxl_expr_token *t = token(i, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, VXL_EXPR_TOKEN_NUMBER);
        EXPECT_EQ(vxl_atom_getfloat(&t->val), expected[i]);
    }
}

TEST_F(ExprParse, AtomsBecomeExpressionTexts)
{
    set({L(3), F(0.5), F(1e300)});
    EXPECT_EQ(x->exprcount, 3);
    EXPECT_STREQ(x->expr[0]->s_name, "3");
    EXPECT_STREQ(x->expr[1]->s_name, "0.500000");
    // Longer than any fixed buffer, kept whole.
    EXPECT_EQ(std::string(x->expr[2]->s_name).size(), 301u + 7u);
    EXPECT_EQ(x->expr[3], _vxl_sym_nothing);

    std::vector<qor_atom> many;
    // One atom more than there are slots: the first 32 are kept and the last is dropped.
    for (long i = 0; i < 33; ++i)
        many.push_back(L(i));
    set(many);
    EXPECT_EQ(x->exprcount, 32);
    EXPECT_STREQ(x->expr[31]->s_name, "31");
    EXPECT_NE(x->tree[31], nullptr);
}

TEST_F(ExprParse, OneFailingExpressionLeavesTheOthersParsed)
{
    set({S("a + 1"), S("a = b"), S("2"), S("x)")});
    EXPECT_NE(x->tree[0], nullptr);
    EXPECT_EQ(x->tree[1], nullptr);
    EXPECT_NE(x->tree[2], nullptr);
    EXPECT_EQ(x->tree[3], nullptr);
    // One error each for "a = b" and "x)"; the first does not stop the texts after it from being
    // parsed.
    EXPECT_EQ(errors().size(), 2u);
    // Setting again discards every tree first.
    set({S("b")});
    EXPECT_NE(x->tree[0], nullptr);
    EXPECT_EQ(x->tree[2], nullptr);
}

TEST_F(ExprParse, TheClassCarriesAnOperatorDescriptionAndItsAttributes)
{
    qor_class *c = vxl_class_findbyname(gensym("vxl_expr"));
    ASSERT_NE(c, nullptr);
    auto *mop = vxl_class_adornment_get(c, _vxl_sym_vxl_mop);
    ASSERT_NE(mop, nullptr);
    EXPECT_EQ(vxl_object_method(mop, _vxl_sym_getinput, P(1)), nullptr);
    EXPECT_NE(vxl_object_method(mop, _vxl_sym_getoutput, P(1)), nullptr);
    // precision and cache show their defaults, while verbose was set by SetUp.
    EXPECT_EQ(vxl_attr_getsym(x, gensym("precision")), _vxl_sym_float32);
    EXPECT_EQ(vxl_attr_getlong(x, gensym("cache")), 1);
    EXPECT_EQ(vxl_attr_getlong(x, gensym("verbose")), 1);
    set({S("a"), S("b")});
    qor_symbol *names[VXL_EXPR_MAX] = {};
    ASSERT_EQ(vxl_attr_getsym_array(x, gensym("expr"), VXL_EXPR_MAX, names), 2);
    EXPECT_EQ(names[1], gensym("b"));
}

} // namespace

namespace {

// A matrix-operator class that only a host loader makes, as a plug-in would.
int loads = 0;
// Both makers look their class up by name when called, as the loader registers it later than this
// definition. The host class has a dotted name in the box namespace, the library class the same
// name with an underscore.
void *host_new() { return object_alloc(class_findbyname(gensym("box"), gensym("vxl.exprtest_op"))); }
void *library_new() { return vxl_object_alloc(vxl_class_findbyname(gensym("vxl_exprtest_op"))); }

void exprtest_loader()
{
    ++loads;
    qor_class *library = vxl_class_new("vxl_exprtest_op", QOR_METHOD(library_new), nullptr, sizeof(qor_object), 0);
    vxl_class_addadornment(library, vxl_object_new(_vxl_sym_vxl_mop, P(1), P(1)));
    vxl_class_register(library);
    qor_class *host = class_new("vxl.exprtest_op", QOR_METHOD(host_new), nullptr, sizeof(qor_object), nullptr, 0);
    class_register(gensym("box"), host);
}

TEST_F(ExprParse, ClassWordsLoadTheirClassThroughTheHostOnce)
{
    // Both texts name the class, but the loader may run once: the second text must find what the
    // first one had registered.
    qor_factory_add(gensym("vxl.exprtest_op"), exprtest_loader);
    set({S("vxl.exprtest_op(x, 2)"), S("vxl.exprtest_op(y)")});
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(last_tree(), "vxl.exprtest_op(y)");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // Only a plain dotted name reaches the host's loaders.
    set({S("vxl.exprtest_none(x)"), S("vxl.a[0](x)")});
    EXPECT_EQ(x->tree[0], nullptr);
    EXPECT_EQ(x->tree[1], nullptr);
    // For the unknown name the host posts its own message before the evaluator's. The bracketed
    // name gets the evaluator's alone, which shows that the host was not asked.
    EXPECT_EQ(errors(), (std::vector<std::string>{"vxl.exprtest_none: no such object",
                                                  "vxl.expr: not a matrix operator class: vxl.exprtest_none",
                                                  "vxl.expr: not a matrix operator class: vxl.a[0]"}));
}

} // namespace

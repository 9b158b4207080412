// Calls in expressions: operators of the operator library, functors through
// the functor evaluator and matrix-operator classes, each against the same
// work set up by hand.
#include "numerics/expr_eval_support.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace {

using test::cells;
using test::F;
using test::L;
using test::make;
using test::matrix_ptr;
using test::S;

class ExprCalls : public test::ExprEvalFixture {};

using settings = std::vector<std::pair<const char *, double>>;

// Numbers in expressions are read in single precision: so are these.
void set_all(void *o, const settings &s)
{
    // For example, 0.3 becomes about 0.3000000119 on its way through float. Passing the double 0.3
    // instead could make the exact comparisons in these tests fail.
    for (auto [name, v] : s) {
        qor_atom a = F(double(float(v)));
        object_attr_setvalueof(o, gensym(name), 1, &a);
    }
}

vxl_err run(void *op, void *in, void *out)
{
    // The method's result comes back as a pointer that carries an error code, so it is narrowed
    // through intptr_t and never dereferenced.
    return vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(op, _vxl_sym_matrix_calc, in, out)));
}

bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(ExprCalls, AnOperatorIgnoresExtraArgumentsWithAWarning)
{
    set({"abs(snorm[0], y)"});
    // Over three cells snorm[0] runs -1, 0, 1, so the absolute values are 1, 0, 1 and the extra y
    // has no influence.
    matrix_ptr out = make("float32", 1, {3});
    calc(nullptr, out.get());
    EXPECT_EQ(cells(out.get()), (std::vector<double>{1, 0, 1}));
    // Only the presence of the warning is checked, so other posted lines do no harm. It must
    // arrive as a post, as the error list has to stay empty.
    EXPECT_TRUE(contains(console.texts(QOR_CONSOLE_POST), "warning: extra arguments to op abs"));
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The functor evaluated by hand over planes k = norm[k] * 4 of a w by h matrix.
std::vector<double> by_hand(const char *basis, int coords, const settings &functor_attrs, int64_t w = 6, int64_t h = 4)
{
    std::vector<float> args;
    // The order of the loops is the layout float32_of expects: planes within a cell, cells within
    // a row, then rows. At 6 by 4, cell (2, 1) gets 2/5 * 4 = 1.6 and 1/3 * 4 = 1.333. The width
    // must exceed 1, and so must the height with two coordinates, or the divisor is zero.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (int k = 0; k < coords; ++k)
                args.push_back(float((k == 0 ? double(x) / (w - 1) : double(y) / (h - 1)) * 4));
    matrix_ptr in = test::float32_of(coords, {w, h}, args);
    matrix_ptr out = make("float32", 1, {w, h});
    void *ev = vxl_object_new(gensym("vxl_functor_evaluate"));
    vxl_attr_setsym(ev, gensym("basis"), gensym(basis));
    // The attributes belong to the functor and not to the evaluator, so the basis is chosen first
    // and its functor fetched afterwards. Empty settings leave the functor at its defaults.
    set_all(vxl_object_method(ev, gensym("subfunctor"), gensym("basis")), functor_attrs);
    EXPECT_EQ(run(ev, in.get(), out.get()), VXL_ERR_NONE);
    vxl_object_free(ev);
    return cells(out.get());
}

TEST_F(ExprCalls, AFunctorCallEqualsTheEvaluatorSetUpByHandAtEveryPrecision)
{
    struct row {
        const char *text, *basis;
        int coords;
        settings attrs;
        int64_t w = 6, h = 4;
    };
    // The wide matrix spans more than one run of the evaluator's rows.
    const row rows[] = {
        {"noise.gradient(norm[0] * 4, norm[1] * 4, @seed 7)", "noise.gradient", 2, {{"seed", 7}}},
        {"transfer.bias(norm[0] * 4, @beta 0.3)", "transfer.bias", 1, {{"beta", 0.3}}},
        {"noise.value.cubicspline(norm[0] * 4, norm[1] * 4, @seed 3)", "noise.value.cubicspline", 2, {{"seed", 3}}},
        {"transfer.smoothstep(norm[0] * 4, norm[1] * 4, @high 3)", "transfer.smoothstep", 2, {{"high", 3}}, 301, 5},
    };
    for (const row &r : rows) {
        const std::vector<double> want = by_hand(r.basis, r.coords, r.attrs, r.w, r.h);
        // Without this check a call that dropped its @ attribute could still match. It compares
        // with the same functor at its defaults and ends the test if the two agree.
        ASSERT_NE(want, by_hand(r.basis, r.coords, {}, r.w, r.h)) << r.text << ": the attribute must matter";
        for (const char *precision : {"float32", "float64"}) {
            SCOPED_TRACE(std::string(r.text) + " at " + precision);
            // The text is set again after each change of precision, so both precisions start from
            // a newly set expression. The output stays float32, and the results must be equal, not
            // merely near.
            set_attr("precision", S(precision));
            set({r.text});
            matrix_ptr out = make("float32", 1, {r.w, r.h});
            // The second pass calculates again with nothing set in between, so anything the
            // evaluator keeps from the first pass must not change the result.
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(calc(nullptr, out.get()), VXL_ERR_NONE);
                EXPECT_EQ(cells(out.get()), want);
            }
        }
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(ExprCalls, AClassCallRunsAFreshInstanceWithTheAttributesUsersMaySet)
{
    // Pivots stand out; entries of 0.3 fall below a threshold of 0.5.
    matrix_ptr a = test::float32_of(1, {4, 4}, {4, 1, 0.3f, 1, 1, 4, 1, 0.3f, 0.3f, 1, 4, 1, 1, 0.3f, 1, 4});
    matrix_ptr singular = make("float32", 1, {4, 4});
    struct row {
        const char *text;
        void *input;
        const char *cls;   // run by hand with the settings; null: nothing is computed
        settings attrs;
        std::vector<std::string> errors;
    };
    // A refused attribute is reported but does not stop the call: those rows name a class with
    // empty settings, so they expect the result of a default instance and no error answer. Only
    // the singular input makes the calculation itself fail.
    const row rows[] = {
        {"vxl.la_inverse(in[0], @thresh 0.5)", a.get(), "vxl_la_inverse", {{"thresh", 0.5}}, {}},
        {"vxl.la_inverse(in[0])", singular.get(), nullptr, {}, {"vxl.expr: vxl.la_inverse failed with 'EROR'"}},
        {"vxl.la_uppertri(in[0], @swapcount 3)", a.get(), "vxl_la_uppertri", {},
         {"vxl.la_uppertri: \"@swapcount\" is not a valid attribute argument"}},
        {"vxl.la_inverse(in[0], @free)", a.get(), "vxl_la_inverse", {},
         {"vxl.la_inverse: \"@free\" is not a valid attribute argument"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        // The console lasts for the whole test, so lines of the row before would otherwise be
        // counted against this one.
        console.lines.clear();
        set({r.text});
        matrix_ptr out = make("float32", 1, {4, 4});
        // The 9 marks cells that were not written. When cls is null, want keeps its sixteen nines,
        // so a failed call must leave the output untouched.
        test::setall(out.get(), L(9));
        EXPECT_EQ(calc(r.input, out.get()), r.cls ? VXL_ERR_NONE : VXL_ERR_GENERIC);
        EXPECT_EQ(errors(), r.errors);
        std::vector<double> want(16, 9);
        if (r.cls) {
            matrix_ptr expected = make("float32", 1, {4, 4});
            // A new object for each row keeps the settings of one row from reaching the next.
            void *op = vxl_object_new(gensym(r.cls));
            set_all(op, r.attrs);
            EXPECT_EQ(run(op, r.input, expected.get()), VXL_ERR_NONE);
            vxl_object_free(op);
            want = cells(expected.get());
        }
        EXPECT_EQ(cells(out.get()), want);
    }
    // The threshold took effect: the default inverse differs.
    matrix_ptr plain = make("float32", 1, {4, 4});
    // This instance keeps its default threshold. If thresh had no effect at all, the first row
    // above would pass without proving anything, as both of its sides would ignore it.
    void *op = vxl_object_new(gensym("vxl_la_inverse"));
    run(op, a.get(), plain.get());
    vxl_object_free(op);
    set({"vxl.la_inverse(in[0], @thresh 0.5)"});
    matrix_ptr out = make("float32", 1, {4, 4});
    calc(a.get(), out.get());
    EXPECT_NE(cells(out.get()), cells(plain.get()));
}

} // namespace

// The functor evaluator in coordinate and value mode.
#include "functor_support.hpp"
#include "support/console_capture.hpp"
#include "support/inspector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace test;

// An evaluator of the cubic transfer a + b x + c x^2 + d x^3, which by
// default here is the identity: over a coordinate vector it gives the
// product of the coordinates.
struct evaluator {
    // Members initialise in this order and before the constructor body, so the body can already
    // set attributes on ev, and run can count on empty being there.
    object_ptr ev = make_object("vxl_functor_evaluate");
    object_ptr empty = no_data();

    // The held cubic computes a + b x with c and d at 0. The defaults a = 0 and b = 1 return the
    // coordinate itself; b = 0 drops the coordinate and leaves the constant a, which the clamping
    // test uses.
    explicit evaluator(double a = 0, double b = 1)
    {
        // The basis has to be set first: functor() below asks ev for the object this creates, and
        // the four coefficients are set on that object, not on ev.
        EXPECT_EQ(set(ev.get(), "basis", {S("transfer.cubic")}), VXL_ERR_NONE);
        void *f = functor();
        set(f, "a", {F(a)});
        set(f, "b", {F(b)});
        set(f, "c", {F(0)});
        set(f, "d", {F(0)});
        // With align at 0 the planes get no offsets of their own, so expected cells can be written
        // as exact products of coordinates.
        EXPECT_EQ(set(ev.get(), "align", {F(0)}), VXL_ERR_NONE);
    }
    // Asks ev for the functor it holds. The pointer belongs to ev, so it is used here only while
    // ev holds that basis and is not freed.
    void *functor() { return vxl_object_method(ev.get(), gensym("subfunctor"), gensym("functor")); }
    // A missing input becomes the object without data, which selects coordinate mode. A true null
    // input therefore cannot go through here; the test that needs one calls calc directly.
    vxl_err run(void *out, void *in = nullptr) { return calc(ev.get(), in ? in : empty.get(), out); }
};

// Collects the first width cells along dimension 0 of one plane, the remaining indices being left
// out of the cell call. The width must not exceed the matrix's own.
std::vector<float> row0(void *m, int64_t width, int64_t plane = 0)
{
    std::vector<float> v;
    for (int64_t i = 0; i < width; ++i)
        v.push_back(cell<float>(m, {i}, plane));
    return v;
}

TEST(FunctorEvaluate, CoordinatesSpanScaleFromOrigin)
{
    // Over five cells the coordinate is origin + offset + i * scale / 4, and weight multiplies the
    // result. With offset -1 and scale 2 the step is 0.5, from -1 up to 1. Autocenter moves the
    // start to 2 for this width.
    struct row {
        const char *what;
        std::vector<std::pair<const char *, atoms>> settings;
        std::vector<float> expected;
    } rows[] = {
        {"defaults", {}, {0, 0.25f, 0.5f, 0.75f, 1}},
        {"autocenter", {{"autocenter", {L(1)}}}, {2, 2.25f, 2.5f, 2.75f, 3}},
        {"offset and scale", {{"offset", {F(-1)}}, {"scale", {F(2)}}}, {-1, -0.5f, 0, 0.5f, 1}},
        {"weight", {{"weight", {F(-2)}}}, {0, -0.5f, -1, -1.5f, -2}},
        {"origin", {{"origin", {F(10)}}}, {10, 10.25f, 10.5f, 10.75f, 11}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A new evaluator for each row keeps one row's settings from leaking into the next.
        evaluator e;
        for (auto &[attr, values] : r.settings)
            ASSERT_EQ(set(e.ev.get(), attr, values), VXL_ERR_NONE);
        matrix_ptr out = make("float32", 1, {5});
        ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
        EXPECT_EQ(row0(out.get(), 5), r.expected);
    }
}

TEST(FunctorEvaluate, ASingleCellSitsAtTheStart)
{
    evaluator e;
    // Dimension 0 has a single cell, whose coordinate is the start, 0. Dimension 1 puts cell 2 at
    // 1, so the identity gives the product 0 * 1 = 0.
    matrix_ptr out = make("float32", 1, {1, 3});
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {0, 2}, 0), 0.0f); // scale / 0 would make it NaN
}

TEST(FunctorEvaluate, AlignmentOffsetsDifferPerPlaneUnlessAlignIsZero)
{
    evaluator e;
    matrix_ptr out = make("float64", 2, {4});
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    // Two planes of the same cell share their coordinates here, since the constructor set align to
    // 0.
    for (int64_t i = 0; i < 4; ++i)
        EXPECT_EQ(cell<double>(out.get(), {i}, 0), cell<double>(out.get(), {i}, 1));
    ASSERT_EQ(set(e.ev.get(), "precision", {S("float64")}), VXL_ERR_NONE);
    ASSERT_EQ(set(e.ev.get(), "align", {F(10)}), VXL_ERR_NONE);
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    // Cell 0 has coordinate 0 before alignment, so what is read here is the offset alone. It
    // differs between the planes and lies between 0 and align.
    const double p0 = cell<double>(out.get(), {0}, 0), p1 = cell<double>(out.get(), {0}, 1);
    EXPECT_NE(p0, p1);
    EXPECT_GT(p0, 0);
    EXPECT_LT(p0, 10);
    // The same seed and align give the same offsets.
    evaluator again;
    set(again.ev.get(), "precision", {S("float64")});
    set(again.ev.get(), "align", {F(10)});
    matrix_ptr out2 = make("float64", 2, {4});
    ASSERT_EQ(again.run(out2.get()), VXL_ERR_NONE);
    // Comparing plane 1 covers the offset that follows the first one, so the whole sequence drawn
    // from the seed has to repeat, not just its start.
    EXPECT_EQ(cell<double>(out2.get(), {0}, 1), p1);
}

TEST(FunctorEvaluate, AnUnchangedSecondRunLeavesTheOutput)
{
    evaluator e;
    matrix_ptr out = make("float32", 1, {5, 2});
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    // The value -7 lies outside what these coordinates can produce, so finding it after a run
    // shows that the run wrote nothing.
    fill<float>(out.get(), -7);
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {4, 1}, 0), -7);
    ASSERT_EQ(set(e.ev.get(), "scale", {F(1)}), VXL_ERR_NONE); // the same value: still unchanged
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {4, 1}, 0), -7);
    // A single scale value applies to dimension 0 and leaves dimension 1 at 1. Cell {4, 1} then
    // has coordinates 2 and 1, giving 2.
    ASSERT_EQ(set(e.ev.get(), "scale", {F(2)}), VXL_ERR_NONE);
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {4, 1}, 0), 2.0f);
    fill<float>(out.get(), -7);
    // No attribute changes between this run and the last one; the new width alone has to cause the
    // calculation. Cell {5, 1} is the far corner of the wider matrix, again 2 * 1.
    matrix_ptr wider = make("float32", 1, {6, 2});
    ASSERT_EQ(e.run(wider.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(wider.get(), {5, 1}, 0), 2.0f);
}

TEST(FunctorEvaluate, ValueModeEvaluatesAtTheInputPlanes)
{
    evaluator e;
    matrix_ptr in = make("float32", 2, {3, 2});
    // Input planes hold (x + 1, y + 2); the cubic's identity gives their product.
    char *data = nullptr;
    // The getdata method writes the address of the matrix's own cells into data, so the loop below
    // fills the matrix in place.
    vxl_object_method(in.get(), _vxl_sym_getdata, &data);
    const vxl_matrix_info ii = info_of(in.get());
    for (int64_t y = 0; y < 2; ++y)
        for (int64_t x = 0; x < 3; ++x) {
            // The strides count bytes, hence the arithmetic on a char pointer before the cast to
            // float. The planes of one cell lie next to each other as c[0] and c[1].
            auto *c = reinterpret_cast<float *>(data + y * ii.dimstride[1] + x * ii.dimstride[0]);
            c[0] = float(x + 1);
            c[1] = float(y + 2);
        }
    // One column wider than the input, so that column 3 has no input cell and can show what
    // happens past the input's edge.
    matrix_ptr out = make("float32", 2, {4, 2});
    fill<float>(out.get(), -7);
    // One weight for each output plane: the same functor value appears whole in plane 0 and halved
    // in plane 1.
    ASSERT_EQ(set(e.ev.get(), "weight", {F(1), F(0.5)}), VXL_ERR_NONE);
    ASSERT_EQ(e.run(out.get(), in.get()), VXL_ERR_NONE);
    // Input cell {2, 1} holds (3, 3), so plane 0 gives 9 and plane 1 gives 4.5. Cell {0, 0} holds
    // (1, 2) and gives 2.
    EXPECT_EQ(cell<float>(out.get(), {2, 1}, 0), 9.0f);
    EXPECT_EQ(cell<float>(out.get(), {2, 1}, 1), 4.5f);
    EXPECT_EQ(cell<float>(out.get(), {0, 0}, 0), 2.0f);
    EXPECT_EQ(cell<float>(out.get(), {3, 0}, 0), -7.0f); // beyond the input
    // Value mode always recomputes.
    fill<float>(out.get(), -7);
    ASSERT_EQ(e.run(out.get(), in.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {2, 1}, 0), 9.0f);

    // Value mode takes its coordinates from the input cells and reports a char input as a type
    // mismatch.
    matrix_ptr chars = make("char", 2, {3, 2});
    EXPECT_EQ(e.run(out.get(), chars.get()), VXL_ERR_MISMATCH_TYPE);
}

TEST(FunctorEvaluate, CharAndLongOutputsClampInEveryPrecision)
{
    // Each row is a constant and what it becomes. For char the scale is 255: 0.5 gives 127.5, cut
    // to 127; 2 and -1 clamp to the ends and NaN becomes 0. For long, 0.25 of 2147483647 is
    // 536870911.75, cut to 536870911.
    struct row {
        double a;
        const char *type;
        int64_t expected;
    } rows[] = {
        {0.5, "char", 127},
        {2, "char", 255},
        {-1, "char", 0},
        {std::nan(""), "char", 0},
        {0.25, "long", 536870911},
        {10, "long", std::numeric_limits<int32_t>::max()},
        {-10, "long", std::numeric_limits<int32_t>::min()},
    };
    for (const row &r : rows)
        for (const char *precision : {"fixed", "float32", "float", "float64", "double"}) {
            SCOPED_TRACE(std::string(r.type) + " " + precision + " " + std::to_string(r.a));
            evaluator e(r.a, 0); // the constant a
            ASSERT_EQ(set(e.ev.get(), "precision", {S(precision)}), VXL_ERR_NONE);
            matrix_ptr out = make(r.type, 1, {2});
            ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
            // Reads the second cell as the output's own type and widens it, so that the unsigned
            // char and signed long rows share one comparison.
            const int64_t got = std::strcmp(r.type, "char") == 0 ? int64_t(cell<uint8_t>(out.get(), {1}, 0))
                                                                 : int64_t(cell<int32_t>(out.get(), {1}, 0));
            // 16.16 and float32 round the long scale differently.
            const int64_t slack = std::strcmp(r.type, "long") == 0 && r.a == 0.25 ? 512 : 0;
            // A slack of 0 makes this an exact comparison, so just the 0.25 long row tolerates a
            // difference.
            EXPECT_NEAR(double(got), double(r.expected), double(slack));
        }
}

TEST(FunctorEvaluate, AnUnknownPrecisionComputesNothing)
{
    evaluator e;
    // The setter accepts the unknown word without an error and the run reports none either; the
    // untouched -7 is the only sign that nothing was computed.
    ASSERT_EQ(set(e.ev.get(), "precision", {S("half")}), VXL_ERR_NONE);
    matrix_ptr out = make("float32", 1, {3});
    fill<float>(out.get(), -7);
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {2}, 0), -7.0f);
}

// The cells of a 3 by 3 matrix lie at 0, 0.5 and 1 in each dimension, so {2, 1} is the point (1,
// 0.5). A product of coordinates changes sign under a quarter turn, which makes the rotation
// visible in one number.
TEST(FunctorEvaluate, RotationTurnsTheCoordinates)
{
    evaluator e;
    ASSERT_EQ(set(e.ev.get(), "precision", {S("float64")}), VXL_ERR_NONE);
    matrix_ptr out = make("float64", 1, {3, 3});
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    const double plain = cell<double>(out.get(), {2, 1}, 0); // x 1, y 0.5
    EXPECT_DOUBLE_EQ(plain, 0.5);
    // A quarter turn less the fixed pi / 2000: (x, y) becomes (-y, x).
    const double quarter = M_PI / 2 - 0.0015707963267948967;
    // The point (1, 0.5) turns into (-0.5, 1), whose product is -0.5. The tolerance covers the
    // sine and cosine.
    ASSERT_EQ(set(e.ev.get(), "rotation", {F(quarter)}), VXL_ERR_NONE);
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    EXPECT_NEAR(cell<double>(out.get(), {2, 1}, 0), -0.5, 1e-12);
    // Any non-zero value turns rotation on, each angle offset by pi / 2000.
    ASSERT_EQ(set(e.ev.get(), "rotation", {F(0), F(1)}), VXL_ERR_NONE);
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    const double a = 0.0015707963267948967;
    // The second value, 1, switches rotation on, but the angle for this pair of coordinates comes
    // from the first value, 0. What remains is the fixed offset alone, so the expectation turns
    // (1, 0.5) by that small angle.
    EXPECT_NEAR(cell<double>(out.get(), {2, 1}, 0),
                (std::cos(a) * 1 - std::sin(a) * 0.5) * (std::sin(a) * 1 + std::cos(a) * 0.5), 1e-12);
    // With both values zero, rotation is off again and the fixed offset disappears with it, which
    // restores the plain product.
    ASSERT_EQ(set(e.ev.get(), "rotation", {F(0), F(0)}), VXL_ERR_NONE);
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(cell<double>(out.get(), {2, 1}, 0), plain);
}

TEST(FunctorEvaluate, RotationBeforeAnyCalculationBuildsForNoCoordinates)
{
    evaluator e;
    ASSERT_EQ(set(e.ev.get(), "rotation", {F(0.5)}), VXL_ERR_NONE); // no coordinate count yet
    matrix_ptr out = make("float32", 1, {2, 2});
    ASSERT_EQ(e.run(out.get()), VXL_ERR_NONE);
    // Without rotation the far corner of a 2 by 2 matrix is the point (1, 1) and gives 1. A
    // different value shows that the angle set before the first run still took effect.
    EXPECT_NE(cell<float>(out.get(), {1, 1}, 0), 1.0f);
}

TEST(FunctorEvaluate, OriginIsRefusedWhileAutocenterIsOn)
{
    evaluator e;
    ASSERT_EQ(set(e.ev.get(), "autocenter", {L(1)}), VXL_ERR_NONE);
    // The capture has to exist before the refused call, since the message is sent during it.
    console_capture console;
    EXPECT_NE(set(e.ev.get(), "origin", {F(5)}), VXL_ERR_NONE);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines.back().text, "vxl.functor.evaluate: disable autocenter in order to set origin.");
    // The stored origin is read back as well, because a setter could return an error and still
    // have changed the value.
    double origin[1] = {};
    vxl_attr_getdouble_array(e.ev.get(), gensym("origin"), 1, origin);
    EXPECT_EQ(origin[0], 0);
}

TEST(FunctorEvaluate, NothingHappensWithoutAFunctorOrMatrixAndAnOutputNeedsData)
{
    // Built by hand rather than through the evaluator struct, which would set a basis. With none
    // held, the calculation succeeds and leaves the cells as they were.
    object_ptr ev = make_object("vxl_functor_evaluate");
    matrix_ptr out = make("float32", 1, {3});
    fill<float>(out.get(), -7);
    object_ptr empty = no_data();
    EXPECT_EQ(calc(ev.get(), empty.get(), out.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {0}, 0), -7.0f);
    EXPECT_EQ(set(ev.get(), "basis", {S("no.such.functor")}), VXL_ERR_INVALID_PTR);
    console_capture console;
    // The two symbols are joined with a dot to form the name, as the message shows.
    EXPECT_EQ(set(ev.get(), "basis", {S("noise"), S("nonesuch")}), VXL_ERR_INVALID_PTR);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines.back().text, "vxl.functor.evaluate: unable to create object for evaluation 'noise.nonesuch'");
    evaluator e;
    // The object without data is a valid input but not a valid output: there is nowhere to write.
    EXPECT_EQ(e.run(e.empty.get()), VXL_ERR_INVALID_OUTPUT);
    EXPECT_EQ(calc(e.ev.get(), nullptr, out.get()), VXL_ERR_NONE);
}

TEST(FunctorEvaluate, SetattrReachesTheHeldFunctor)
{
    object_ptr ev = make_object("vxl_functor_evaluate");
    ASSERT_EQ(set(ev.get(), "basis", {S("transfer.step")}), VXL_ERR_NONE);
    // The first argument names the held functor, the second its attribute and the rest are the
    // values to set. The evaluator passes them on.
    atoms args = {S("basis"), S("threshold"), F(0.5)};
    ASSERT_EQ(object_method_typed(ev.get(), gensym("setattr"), long(args.size()), args.data(), nullptr), QOR_ERR_NONE);
    void *held = vxl_object_method(ev.get(), gensym("subfunctor"), gensym("basis"));
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(held, gensym("threshold")), 0.5);
    // An unknown name gives null, so a caller must test the pointer before using it.
    EXPECT_EQ(vxl_object_method(ev.get(), gensym("subfunctor"), gensym("other")), nullptr);
}

// The whole output of one evaluation, byte for byte.
std::vector<char> evaluate_bytes(const char *basis, const char *precision, const char *type, int64_t planes,
                                 std::vector<int64_t> dims, long seed = -1138)
{
    // Builds everything afresh on each call, so two results depend on the arguments and not on an
    // earlier run. Seed, align, scale and rotation are all given, which brings the offsets and the
    // turned coordinates into the comparison.
    object_ptr ev = make_object("vxl_functor_evaluate");
    set(ev.get(), "basis", {S(basis)});
    set(ev.get(), "precision", {S(precision)});
    set(ev.get(), "seed", {L(seed)});
    set(ev.get(), "align", {F(0.1)});
    set(ev.get(), "scale", {F(3), F(2), F(1.5)});
    set(ev.get(), "rotation", {F(0.3)});
    matrix_ptr out = make(type, planes, std::move(dims));
    object_ptr empty = no_data();
    EXPECT_EQ(calc(ev.get(), empty.get(), out.get()), VXL_ERR_NONE);
    const vxl_matrix_info i = info_of(out.get());
    char *data = nullptr;
    vxl_object_method(out.get(), _vxl_sym_getdata, &data);
    // The copy is needed because data points into out, which is released on return. It takes the
    // full size in bytes, planes and rows included.
    return std::vector<char>(data, data + i.size);
}

// Switches the global parallel setting for one scope. The field kept reads the old value before
// the constructor body stores the new one, and the destructor puts it back, also when an assertion
// leaves the scope early.
struct parallel_setting {
    int64_t kept = std::atomic_ref<int64_t>(_vxl_parallel).load();
    explicit parallel_setting(int64_t on) { std::atomic_ref<int64_t>(_vxl_parallel).store(on); }
    ~parallel_setting() { std::atomic_ref<int64_t>(_vxl_parallel).store(kept); }
};

TEST(FunctorEvaluate, SplitRunsEqualSingleRunsBitForBit)
{
    initialize();
    for (const char *precision : {"fixed", "float32", "float64"})
        for (const char *type : {"char", "float32"}) {
            SCOPED_TRACE(std::string(precision) + " " + type);
            std::vector<char> single, split;
            {
                // The inner braces end this setting before the next begins, so each run starts
                // from the value the global had before.
                parallel_setting off(0);
                single = evaluate_bytes("transfer.smoothpulse", precision, type, 2, {257, 203, 2});
            }
            {
                parallel_setting on(1);
                split = evaluate_bytes("transfer.smoothpulse", precision, type, 2, {257, 203, 2});
            }
            // Equality inside EXPECT_TRUE reports a failure without printing two vectors of this
            // size.
            EXPECT_TRUE(single == split);
        }
}

TEST(FunctorEvaluate, FloatAndDoubleNameTheFloatPrecisions)
{
    initialize();
    EXPECT_TRUE(evaluate_bytes("transfer.gain", "float", "float32", 2, {40, 30}) ==
                evaluate_bytes("transfer.gain", "float32", "float32", 2, {40, 30}));
    EXPECT_TRUE(evaluate_bytes("transfer.gain", "double", "float64", 2, {40, 30}) ==
                evaluate_bytes("transfer.gain", "float64", "float64", 2, {40, 30}));
    // Both outputs are float64, so they differ only if the precision word reaches the calculation
    // and not just the storage.
    EXPECT_FALSE(evaluate_bytes("transfer.gain", "float32", "float64", 2, {40, 30}) ==
                 evaluate_bytes("transfer.gain", "float64", "float64", 2, {40, 30}));
}

TEST(FunctorEvaluateThreads, TwoEvaluatorsAtOnceGiveWhatEachGivesAlone)
{
    initialize();
    // The reference results are made before any thread starts. The two calls differ in basis,
    // precision, type, size and seed, so state leaking from one evaluator to the other would show
    // in the bytes.
    const std::vector<char> a = evaluate_bytes("transfer.sine", "float32", "float32", 3, {320, 240}, 7);
    const std::vector<char> b = evaluate_bytes("transfer.cubic", "fixed", "char", 4, {300, 200}, 11);
    std::vector<char> ta, tb;
    // Each thread writes a vector of its own, and the vectors are read after both joins, so the
    // test itself shares nothing between them.
    std::thread first([&] {
        for (int i = 0; i < 4; ++i)
            ta = evaluate_bytes("transfer.sine", "float32", "float32", 3, {320, 240}, 7);
    });
    std::thread second([&] {
        for (int i = 0; i < 4; ++i)
            tb = evaluate_bytes("transfer.cubic", "fixed", "char", 4, {300, 200}, 11);
    });
    first.join();
    second.join();
    EXPECT_TRUE(ta == a);
    EXPECT_TRUE(tb == b);
}

TEST(FunctorEvaluate, InspectorOffersTheBasisAndPrecisionWords)
{
    EXPECT_EQ(test::inspector_meta("vxl_functor_evaluate", "basis", "style"), "enum");
    const std::string basis = test::inspector_meta("vxl_functor_evaluate", "basis", "enumvals");
    // Both ends are compared with the separating space included, 19 characters each, so a longer
    // first or last name cannot match by accident.
    EXPECT_EQ(basis.substr(0, 19), "distance.euclidean ");
    EXPECT_EQ(basis.substr(basis.size() - 19), " fractal.turbulence");
    // Single spaces separate the words with none at the end, so the number of words is the number
    // of spaces plus one.
    EXPECT_EQ(std::count(basis.begin(), basis.end(), ' ') + 1, 42);
    EXPECT_EQ(test::inspector_meta("vxl_functor_evaluate", "precision", "enumvals"),
              "float32 float64 fixed float double");
}

} // namespace

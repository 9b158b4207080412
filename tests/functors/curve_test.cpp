// The curve functors, and the short name "linear" they take from the
// transfers.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace test;

// Reads the knots back through the attribute, so the tests compare what a caller would get and not
// the object's internal storage.
std::vector<double> knots_of(void *ob)
{
    long n = 0;
    // Starting from a null pointer and a count of 0 leaves the allocation to the getter. The atoms
    // then belong to this function, which must give the same byte count, n atoms, when it frees
    // them.
    qor_atom *a = nullptr;
    object_attr_getvalueof(ob, gensym("knots"), &n, &a);
    std::vector<double> v;
    for (long i = 0; i < n; ++i)
        v.push_back(atom_getfloat(a + i));
    // For an empty curve there may be no array to release.
    if (a)
        vxl_freebytes(a, n * long(sizeof(qor_atom)));
    return v;
}

// A private message's answer as a library code.
vxl_err answer(void *ob, const char *msg, void *arg)
{
    // The method call returns pointer-sized data, so the code is taken out through an integer of
    // that width before it becomes a vxl_err.
    return vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(ob, gensym(msg), arg)));
}

atoms numbers(const std::vector<double> &v)
{
    atoms a;
    for (double x : v)
        a.push_back(F(x));
    return a;
}

TEST(FunctorCurves, LinearInterpolatesEvenlySpacedKnots)
{
    // A coordinate is held within 0 to 1 and spread over the gaps between knots: 0.25 over three
    // knots is position 0.5, halfway from 0 to 1, and 0.75 over {2, 4} gives 2 + 0.75 * 2 = 3.5.
    // Several coordinates multiply their results, so {0.25, 0.5} gives 0.5 * 1. A single knot has
    // no gap and gives 0.
    struct row {
        std::vector<double> knots, c;
        double expected;
    } rows[] = {
        {{0, 1, 0}, {0.25}, 0.5}, {{0, 1, 0}, {0.5}, 1},  {{0, 1, 0}, {1}, 0},
        {{0, 1, 0}, {-3}, 0},     {{0, 1, 0}, {7}, 0},    {{0, 1, 0}, {NAN}, 0},
        {{0, 1, 0}, {0.25, 0.5}, 0.5},                    {{2, 4}, {0.75}, 3.5},
        {{5}, {0.5}, 0},          {{}, {0.5}, 0},         {{1, 3, 5}, {}, 1}, // the empty product
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::to_string(r.knots.size()) + " knots, first coordinate " +
                     (r.c.empty() ? std::string("none") : std::to_string(r.c[0])));
        // A new functor for each row, so no knots are left over from the row before.
        functor f = make_functor("linear");
        ASSERT_NE(f.fi, nullptr);
        EXPECT_STREQ(vxl_object_classname(f.ob.get())->s_name, "vxl_functor_curve_linear");
        ASSERT_EQ(set(f.ob.get(), "knots", numbers(r.knots)), VXL_ERR_NONE);
        EXPECT_EQ(knots_of(f.ob.get()), r.knots);
        const int32_t n = int32_t(r.c.size());
        EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), n, r.c.data()), r.expected);
        std::vector<float> c32(r.c.begin(), r.c.end());
        EXPECT_FLOAT_EQ(f.fi->evalfloat32(f.ob.get(), n, c32.data()), float(r.expected));
        std::vector<int32_t> cfix;
        // Converting a NaN to an integer is undefined in C++, so 0 is passed instead; it gives the
        // same expected result because the first knot of that row is 0. The bound of -8 changes no
        // row, the lowest coordinate being -3.
        for (double x : r.c)
            cfix.push_back(std::isnan(x) ? 0 : int32_t(std::max(-8.0, x) * 65536));
        // The tolerance of 1e-4 is about 6.5 steps of 1/65536, which leaves room for the
        // truncation in fixed point.
        EXPECT_NEAR(f.fi->evalfixed(f.ob.get(), n, cfix.data()) / 65536.0, r.expected, 1e-4);
    }
}

TEST(FunctorCurves, SplineFollowsItsBasisInsideItsKnots)
{
    functor f = make_functor("curve.cubicspline");
    ASSERT_NE(f.fi, nullptr);
    EXPECT_EQ(vxl_attr_getsym(f.ob.get(), gensym("basis")), gensym("catmullrom"));
    // Four knots make one segment, which runs from the second knot to the third: 0 gives 1, 0.5
    // gives 1.5 and 1 gives 2. The outer two knots just shape the slope.
    ASSERT_EQ(set(f.ob.get(), "knots", numbers({0, 1, 2, 3})), VXL_ERR_NONE);
    // Catmull-Rom through the middle two knots; past the end it holds the
    // last segment's end, a NaN reads as 0.
    const std::map<double, double> at = {{0, 1}, {0.5, 1.5}, {1, 2}, {2, 2}, {-1, 1}, {NAN, 1}};
    for (auto [x, expected] : at) {
        SCOPED_TRACE(x);
        EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 1, &x), expected);
        const float x32 = float(x);
        EXPECT_FLOAT_EQ(f.fi->evalfloat32(f.ob.get(), 1, &x32), float(expected));
    }
    const int32_t half = 32768;
    EXPECT_EQ(f.fi->evalfixed(f.ob.get(), 1, &half), 98304);
    // The coordinates multiply here too: 1 at 0 times 1.5 at 0.5.
    const double both[] = {0, 0.5};
    EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 2, both), 1.5);
}

TEST(FunctorCurves, SetbasisKeepsTheShapeForTheSameOrAnUnknownName)
{
    functor f = make_functor("cubicspline");
    // These knots make the two bases differ at 0: Catmull-Rom gives the second knot, 0, while the
    // B-spline mixes in the third and gives 1.
    ASSERT_EQ(set(f.ob.get(), "knots", numbers({0, 0, 6, 6})), VXL_ERR_NONE);
    const double zero = 0;
    EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 1, &zero), 0);
    EXPECT_EQ(answer(f.ob.get(), "setbasis", gensym("catmullrom")), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 1, &zero), 0);
    ASSERT_EQ(set(f.ob.get(), "basis", {S("bspline")}), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 1, &zero), 1); // 1/6, 2/3, 1/6 of 0, 0, 6
    // An unknown name is accepted and stored in the attribute, but the B-spline weights stay in
    // use, so the value at 0 is still 1.
    EXPECT_EQ(answer(f.ob.get(), "setbasis", gensym("nosuchbasis")), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getsym(f.ob.get(), gensym("basis")), gensym("nosuchbasis"));
    EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 1, &zero), 1);
    EXPECT_EQ(answer(f.ob.get(), "setbasis", nullptr), VXL_ERR_GENERIC);
}

TEST(FunctorCurves, ResizeKeepsTheFirstKnotsInEveryPrecision)
{
    functor f = make_functor("cubicspline");
    ASSERT_EQ(set(f.ob.get(), "basis", {S("power")}), VXL_ERR_NONE);
    ASSERT_EQ(set(f.ob.get(), "knots", numbers({1, 2, 3, 4, 5, 6})), VXL_ERR_NONE);
    // The new size travels in the pointer argument itself and is not an address to read from.
    EXPECT_EQ(answer(f.ob.get(), "resize", reinterpret_cast<void *>(4L)), VXL_ERR_NONE);
    EXPECT_EQ(knots_of(f.ob.get()), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(answer(f.ob.get(), "resize", reinterpret_cast<void *>(5L)), VXL_ERR_NONE);
    // The knot gained by growing is 0 and not the earlier 5, so values cut off by a shrink do not
    // come back.
    EXPECT_EQ(knots_of(f.ob.get()), (std::vector<double>{1, 2, 3, 4, 0}));
    // The power basis over (a, b, c, d) at t is a t^3 + b t^2 + c t + d, in
    // each precision from its own copy of the knots.
    const double t = 0.5;
    const float t32 = 0.5f;
    const int32_t tf = 32768;
    // The fifth knot opens no new segment in this basis, so 0.5 is still evaluated over 1, 2, 3,
    // 4: 0.125 + 0.5 + 1.5 + 4 = 6.125.
    EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 1, &t), 0.125 + 0.5 + 1.5 + 4);
    EXPECT_FLOAT_EQ(f.fi->evalfloat32(f.ob.get(), 1, &t32), 6.125f);
    EXPECT_EQ(f.fi->evalfixed(f.ob.get(), 1, &tf), 6 * 65536 + 8192);
    // A negative size is refused before anything changes, so the five knots remain.
    EXPECT_EQ(answer(f.ob.get(), "resize", reinterpret_cast<void *>(-1L)), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(knots_of(f.ob.get()).size(), 5u);
    // A null argument reads as size 0, which is valid: it removes the knots, and the empty curve
    // then evaluates to 0.
    EXPECT_EQ(answer(f.ob.get(), "resize", nullptr), VXL_ERR_NONE);
    EXPECT_TRUE(knots_of(f.ob.get()).empty());
    EXPECT_DOUBLE_EQ(f.fi->evalfloat64(f.ob.get(), 1, &t), 0);
}

TEST(FunctorCurves, TheCurveOwnsLinearAndTheTransferIsLeftOut)
{
    initialize();
    qor_class *curve = vxl_functor_lookup(gensym("curve"), gensym("linear"));
    ASSERT_NE(curve, nullptr);
    EXPECT_STREQ(class_nameget(curve)->s_name, "vxl_functor_curve_linear");
    EXPECT_EQ(vxl_functor_lookup(gensym("transfer"), gensym("linear")), nullptr);
    // The dotted name still finds a functor although the lookup in its category fails, and what it
    // finds is the curve.
    functor relaxed = make_functor("transfer.linear");
    ASSERT_NE(relaxed.fi, nullptr);
    EXPECT_STREQ(vxl_object_classname(relaxed.ob.get())->s_name, "vxl_functor_curve_linear");

    // The transfer class can still be made by its full name, but it carries no functor interface.
    object_ptr transfer = make_object("vxl_functor_transfer_linear");
    ASSERT_NE(transfer, nullptr);
    EXPECT_EQ(class_extra_lookup(vxl_object_class(transfer.get()), gensym("functor_interface")), nullptr);

    qor_linklist *list = vxl_functor_classlist_in_category(gensym("transfer"));
    ASSERT_NE(list, nullptr);
    // Counts the entries by class name. The keys are copies, so they can still be checked after
    // the list is gone.
    std::map<std::string, int> seen;
    for (long i = 0; i < linklist_getsize(list); ++i)
        ++seen[class_nameget(static_cast<qor_class *>(linklist_getindex(list, i)))->s_name];
    linklist_chuck(list);
    // Eleven classes with two entries each, so the list is expected to hold 22 entries.
    EXPECT_EQ(seen.size(), 11u);
    for (const auto &[name, count] : seen)
        EXPECT_EQ(count, 2) << name;
    EXPECT_EQ(seen.count("vxl_functor_transfer_linear"), 0u);
}

} // namespace

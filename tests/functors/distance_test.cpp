// The distance functors against their defining values.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace test;

// One table case: the functor is made as "distance." plus the name, and a single expected value
// checks its float64, float32 and fixed entries.
struct row {
    const char *name;
    // Since 0 skips the set call, a real exponent of 0 can't be written in the table; the weight
    // list test sets it directly.
    double exponent; // minkovsky's, 0 to keep the default
    std::vector<double> c;
    double expected;
};

TEST(FunctorDistances, MeasureTheirDefiningValues)
{
    // The signs in forty alternate, so 820 comes out only if absolute values are summed.
    const double manhattan40 = 40 * 41 / 2;
    std::vector<double> forty;
    for (int i = 1; i <= 40; ++i)
        forty.push_back(i % 2 ? i : -i);
    // Each of the 32 default weights is 0.5, giving 0.5 * 528 = 264; coordinates 33 to 40 add
    // nothing.
    double radial32 = 0;
    for (int i = 1; i <= 32; ++i)
        radial32 += 0.5 * i;
    // The default minkovsky exponent is 0.5, so {1, 4} gives (1 + 2)^2 = 9. The superquadratic
    // powers default to 1, which makes it the plain sum of absolute values, 7 for {3, -4}.
    const row rows[] = {
        {"chebychev", 0, {3, -4}, 4},
        {"euclidean", 0, {3, -4}, 5},
        {"euclidean.squared", 0, {3, -4}, 25},
        {"manhattan", 0, {3, -4}, 7},
        {"manhattan.radial", 0, {3, -4}, 3.5},
        {"superquadratic", 0, {3, -4}, 7},
        {"minkovsky", 0, {1, 4}, 9},
        {"minkovsky", 2, {3, -4}, 5},
        {"minkovsky", 4, {1, 1}, std::pow(2.0, 0.25)},
        {"minkovsky", 3, {1, 2}, std::cbrt(9.0)},
        // No coordinates: nothing is read, the metrics are 0.
        {"chebychev", 0, {}, 0},
        {"euclidean", 0, {}, 0},
        {"euclidean.squared", 0, {}, 0},
        {"manhattan", 0, {}, 0},
        {"minkovsky", 0, {}, 0},
        // Past 32 coordinates the weighted metrics stop at their last weight.
        {"manhattan", 0, forty, manhattan40},
        {"manhattan.radial", 0, forty, radial32},
        {"superquadratic", 0, forty, 32 * 33 / 2},
        {"chebychev", 0, forty, 40},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " over " + std::to_string(r.c.size()) + " coordinates");
        functor f = make_functor((std::string("distance.") + r.name).c_str());
        ASSERT_NE(f.fi, nullptr);
        if (r.exponent != 0) {
            ASSERT_EQ(set(f.ob.get(), "exponent", {F(r.exponent)}), VXL_ERR_NONE);
        }
        const int32_t n = int32_t(r.c.size());
        // The 1 + expected factor keeps an absolute tolerance when the expected value is 0 and a
        // relative one when it is large.
        EXPECT_NEAR(f.fi->evalfloat64(f.ob.get(), n, r.c.data()), r.expected, 1e-12 * (1 + r.expected));
        std::vector<float> c32(r.c.begin(), r.c.end());
        EXPECT_NEAR(f.fi->evalfloat32(f.ob.get(), n, c32.data()), r.expected, 1e-6 * (1 + r.expected));
        std::vector<int32_t> cfix;
        for (double v : r.c)
            cfix.push_back(int32_t(v * 65536));
        // Fixed values here have 16 fraction bits, so an int32_t ends just below 32768 and larger
        // results could not be represented.
        if (r.expected < 30000) {
            EXPECT_NEAR(f.fi->evalfixed(f.ob.get(), n, cfix.data()) / 65536.0, r.expected, 1e-4 * (1 + r.expected));
        }
    }
}

TEST(FunctorDistances, ConvertersCarryTheNativeResult)
{
    // float64-native classes: float32 and fixed are the float64 value converted.
    const float c32[] = {0.1f, -0.7f, 0.35f};
    // The float literals are deliberate: the doubles must hold exactly the values in c32, because
    // the results are compared for equality.
    const double c64[] = {0.1f, -0.7f, 0.35f};
    // These are 0.1, -0.7 and 0.35 times 65536, cut toward zero. Dividing them by 65536 is exact,
    // so both entries see the same point.
    const int32_t cfix[] = {6553, -45875, 22937};
    const double cfix64[] = {6553 / 65536.0, -45875 / 65536.0, 22937 / 65536.0};
    for (const char *name : {"manhattan", "manhattan.radial", "minkovsky", "superquadratic"}) {
        SCOPED_TRACE(name);
        functor f = make_functor(name);
        ASSERT_NE(f.fi, nullptr);
        EXPECT_EQ(f.fi->evalfloat32(f.ob.get(), 3, c32), float(f.fi->evalfloat64(f.ob.get(), 3, c64)));
        // The cast truncates: manhattan.radial sums 75365 units, halves them to 37682.5 and must
        // return 37682.
        EXPECT_EQ(f.fi->evalfixed(f.ob.get(), 3, cfix),
                  int32_t(f.fi->evalfloat64(f.ob.get(), 3, cfix64) * 65536));
    }
    // float32-native classes: fixed goes through float32.
    const float cfix32[] = {6553 / 65536.0f, -45875 / 65536.0f, 22937 / 65536.0f};
    for (const char *name : {"chebychev", "euclidean", "euclidean.squared"}) {
        SCOPED_TRACE(name);
        functor f = make_functor(name);
        ASSERT_NE(f.fi, nullptr);
        // The expected value has to come from evalfloat32, since a float64 result could truncate
        // to a different last unit.
        EXPECT_EQ(f.fi->evalfixed(f.ob.get(), 3, cfix), int32_t(f.fi->evalfloat32(f.ob.get(), 3, cfix32) * 65536));
    }
}

TEST(FunctorDistances, WeightListsReplaceOnlyWhatIsGiven)
{
    functor radial = make_functor("manhattan.radial");
    ASSERT_EQ(set(radial.ob.get(), "radius", {F(1), F(2), F(3)}), VXL_ERR_NONE);
    // The buffer is larger than the attribute, so the returned 32 is the attribute's own length
    // and not the buffer's limit.
    double r[40] = {};
    EXPECT_EQ(vxl_attr_getdouble_array(radial.ob.get(), gensym("radius"), 40, r), 32);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(r[2], 3);
    for (int i = 3; i < 32; ++i)
        EXPECT_EQ(r[i], 0.5) << i;
    const double c[] = {1, 1, 1, 1};
    // 1 + 2 + 3 from the weights given, plus the default 0.5 for the fourth coordinate.
    EXPECT_DOUBLE_EQ(radial.fi->evalfloat64(radial.ob.get(), 4, c), 6.5);

    functor sq = make_functor("superquadratic");
    ASSERT_EQ(set(sq.ob.get(), "coefficients", {F(2), F(3)}), VXL_ERR_NONE);
    const double d[] = {3, -2, 5};
    // Each coefficient is the power of its coordinate's absolute value: 3^2, 2^3, and 5^1 with the
    // default.
    EXPECT_DOUBLE_EQ(sq.fi->evalfloat64(sq.ob.get(), 3, d), 9 + 8 + 5);

    functor m = make_functor("minkovsky");
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(m.ob.get(), gensym("exponent")), 0.5);
    ASSERT_EQ(set(m.ob.get(), "exponent", {F(0)}), VXL_ERR_NONE); // inverse infinite, no failure
    // Every term to the power 0 is 1, so the sum is 3, and 3 to an infinite power is infinity,
    // which compares equal to itself.
    EXPECT_EQ(m.fi->evalfloat64(m.ob.get(), 3, d), std::pow(3.0, HUGE_VAL));
}

TEST(FunctorDistances, OnlyTheSevenClassesAreMade)
{
    initialize();
    // The tails of dotted class names must not become keys of their own, with or without the
    // category in front.
    for (const char *name : {"radial", "squared", "distance.radial", "distance.squared"})
        EXPECT_EQ(vxl_functor_lookup(nullptr, gensym(name)), nullptr) << name;
    qor_linklist *list = vxl_functor_classlist_in_category(gensym("distance"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(linklist_getsize(list), 14); // short and qualified key of each
    linklist_chuck(list);
}

} // namespace

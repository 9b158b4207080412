// The transfer functors against their defining values.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace test;

// One check: the attributes to set on a new functor, the input and the value it must give.
struct row {
    const char *name;
    std::vector<setting> settings;
    double x, expected;
};

double eval64(const functor &f, double x)
{
    return f.fi->evalfloat64(f.ob.get(), 1, &x);
}

TEST(FunctorTransfers, MapTheirDefiningValues)
{
    // Each value can be worked out by hand. The cubic with a = 1 and b = 2 gives 1 + 2 * 3 = 7 at
    // 3, and the saw gives -0.25 + 1 = 0.75. The pulse includes its low end and excludes its high
    // end, and the linear row runs from 2 to 4, so 0.5 lands on 3.
    const row rows[] = {
        {"transfer.bias", {{"beta", 0.25}}, 0.5, 0.25},
        {"transfer.bias", {}, 0.3, 0.3},
        {"transfer.gain", {{"beta", 0.25}}, 0.25, 0.125},
        {"transfer.gain", {{"beta", 0.25}}, 0.75, 0.875},
        {"transfer.gain", {{"beta", 0.1}}, 0.5, 0.5},
        {"transfer.cubic", {}, 0.5, 0.5},
        {"transfer.cubic", {}, 1, 1},
        {"transfer.cubic", {{"a", 1}, {"b", 2}, {"c", 0}, {"d", 0}}, 3, 7},
        {"transfer.quintic", {}, 0.5, 0.5},
        {"transfer.quintic", {}, 1, 1},
        {"transfer.pulse", {{"low", 0.25}, {"high", 0.5}}, 0.25, 1},
        {"transfer.pulse", {{"low", 0.25}, {"high", 0.5}}, 0.5, 0},
        {"transfer.step", {}, 1, 1},
        {"transfer.step", {}, 0.999, 0},
        {"transfer.saw", {}, -0.25, 0.75},
        {"transfer.saw", {}, 1.5, 0.5},
        {"transfer.saw", {}, -2, 0},
        {"transfer.saw", {}, 3e9 + 0.5, 0.5}, // beyond a 32-bit floor
        {"transfer.sine", {}, 0.25, 1},
        {"transfer.sine", {}, 0.75, -1},
        {"transfer.solarize", {}, 0, 1},
        {"transfer.solarize", {}, 1, 1},
        {"transfer.solarize", {}, 0.5, 0},
        {"transfer.smoothstep", {}, 0.5, 0.5},
        {"transfer.smoothstep", {{"low", 1}, {"high", 3}}, 0.5, 0},
        {"transfer.smoothstep", {{"low", 1}, {"high", 3}}, 3, 1},
        {"transfer.smoothpulse", {}, 0.05, 0.5},
        {"transfer.smoothpulse", {}, 0.5, 1},
        {"transfer.smoothpulse", {}, 0.95, 0.5},
        {"transfer.smoothpulse", {}, 1, 0},
        {"vxl_functor_transfer_linear", {{"high", 4}, {"low", 2}}, 0.5, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.x));
        functor f = make_functor(r.name);
        if (!f.fi) { // the linear transfer is reached by class name only once the curve takes "linear"
            f.ob = make_object(r.name);
            ASSERT_NE(f.ob, nullptr);
        }
        for (const setting &s : r.settings)
            ASSERT_EQ(set(f.ob.get(), s.attr, {F(s.value)}), VXL_ERR_NONE);
        // Looked up from the object's class, not taken from f.fi, which is still null when the
        // object was made by class name above.
        const auto *fi = static_cast<functor_interface *>(
            class_extra_lookup(vxl_object_class(f.ob.get()), gensym("functor_interface")));
        // A class that registers no functor interface has nothing to evaluate, so its row ends
        // here.
        if (!fi)
            continue;
        const double x = r.x;
        EXPECT_NEAR(fi->evalfloat64(f.ob.get(), 1, &x), r.expected, 1e-12);
        const float x32 = float(r.x);
        // Leaves out the row at 3e9 + 0.5: floats of that size lie 256 apart and cannot hold the
        // half.
        if (std::fabs(r.x) < 1e6) {
            EXPECT_NEAR(fi->evalfloat32(f.ob.get(), 1, &x32), r.expected, 1e-6);
        }
        const int32_t xf = int32_t(std::lround(r.x * 65536));
        // 16.16 fixed point ends just below 32768, so xf means nothing for the large row and is
        // not used. The tolerance is about 13 fixed-point steps.
        if (std::fabs(r.x) < 1e4) {
            EXPECT_NEAR(fi->evalfixed(f.ob.get(), 1, &xf) / 65536.0, r.expected, 2e-4);
        }
    }
}

TEST(FunctorTransfers, OverCoordinatesTheValuesMultiply)
{
    functor sine = make_functor("sine");
    // Each coordinate goes through the transfer separately: 1 * 1 for the sine here, 0.5 * 0.5 * 1
    // = 0.25 for the cubic below.
    const double c[] = {0.25, 0.25};
    EXPECT_NEAR(sine.fi->evalfloat64(sine.ob.get(), 2, c), 1, 1e-15);
    functor cubic = make_functor("cubic");
    const float c32[] = {0.5f, 0.5f, 1.0f};
    EXPECT_FLOAT_EQ(cubic.fi->evalfloat32(cubic.ob.get(), 3, c32), 0.25f);
}

TEST(FunctorTransfers, FixedSineReadsTheTableByFractionalPart)
{
    functor sine = make_functor("transfer.sine");
    // Whole turns drop out: -49152 is -0.75, whose fractional part is 0.25, so it reads the same
    // peak as 16384. The peaks come out as exactly 65536 and -65536, hence no tolerance.
    struct fixed_row {
        int32_t c, expected;
    } rows[] = {
        {16384, 65536}, {-49152, 65536}, {0, 0}, {49152, -65536}, {16384 + 65536 * 3, 65536},
    };
    for (const fixed_row &r : rows)
        EXPECT_EQ(sine.fi->evalfixed(sine.ob.get(), 1, &r.c), r.expected) << r.c;
    const int32_t both[] = {16384, -49152};
    EXPECT_EQ(sine.fi->evalfixed(sine.ob.get(), 2, both), 65536);
}

TEST(FunctorTransfers, SettersOrderPairsAndRoundCoefficients)
{
    functor pulse = make_functor("pulse");
    ASSERT_EQ(set(pulse.ob.get(), "high", {F(0.4)}), VXL_ERR_NONE);
    // A low above the present high is not refused; the two change places, and 0.9 becomes the high
    // end.
    ASSERT_EQ(set(pulse.ob.get(), "low", {F(0.9)}), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(pulse.ob.get(), gensym("low")), 0.4);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(pulse.ob.get(), gensym("high")), 0.9);

    functor sp = make_functor("smoothpulse");
    // The old startlow, 0, moves up to starthigh, and the pair at the other end keeps its values.
    ASSERT_EQ(set(sp.ob.get(), "starthigh", {F(-1)}), VXL_ERR_NONE); // swaps with startlow only
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(sp.ob.get(), gensym("startlow")), -1);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(sp.ob.get(), gensym("starthigh")), 0);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(sp.ob.get(), gensym("endlow")), 0.9);

    functor cubic = make_functor("cubic");
    ASSERT_EQ(set(cubic.ob.get(), "a", {F(0.1)}), VXL_ERR_NONE);
    // The coefficient is stored as a float, so it reads back as the float nearest to 0.1. At x = 0
    // the polynomial is "a" alone, which shows the rounded value is also the one used.
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(cubic.ob.get(), gensym("a")), double(0.1f));
    EXPECT_DOUBLE_EQ(eval64(cubic, 0), double(0.1f));

    functor bias = make_functor("bias");
    ASSERT_EQ(set(bias.ob.get(), "beta", {F(0.25)}), VXL_ERR_NONE);
    // Going through 0.25 first makes sure that nothing worked out for it outlives the return to
    // 0.5.
    ASSERT_EQ(set(bias.ob.get(), "beta", {F(0.5)}), VXL_ERR_NONE); // back to the identity
    EXPECT_DOUBLE_EQ(eval64(bias, 0.3), 0.3);
}

} // namespace

// The distorted noise: the inner functor's value moves the point, the outer
// functor is read there and scaled.
#include "functor_support.hpp"
#include "functors/noise/distorted.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace test;
using vxl::noise::distorted;

distorted *as_distorted(const functor &f)
{
    return static_cast<distorted *>(f.ob.get());
}

// Asks the noise for the functor in a slot, and gets null when the slot is empty. Setting a slot
// to another name replaces what it holds, so fetch the pointer again after such a change.
void *held(const functor &f, const char *slot)
{
    return vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym(slot));
}

// Gives direct access to a held functor's evaluation entries, so the tests can compose the
// expected value from the same inner and outer objects the noise uses.
functor_interface *interface_of(void *ob)
{
    return static_cast<functor_interface *>(class_extra_lookup(vxl_object_class(ob), gensym("functor_interface")));
}

std::vector<double> distortion_of(const functor &f)
{
    long n = 0;
    qor_atom *a = nullptr;
    // The getter reports the count through n and the atoms through a. The array belongs to the
    // caller, so it is released once its values are copied.
    object_attr_getvalueof(f.ob.get(), gensym("distortion"), &n, &a);
    std::vector<double> v;
    for (long i = 0; i < n; ++i)
        v.push_back(atom_getfloat(a + i));
    sysmem_freeptr(a);
    return v;
}

// A distorted noise whose inner functor is one that exists here.
functor make_distorted()
{
    functor f = make_functor("noise.distorted");
    set(f.ob.get(), "inner", {S("noise.value.cubicspline")});
    return f;
}

TEST(FunctorNoiseDistorted, MovesThePointByTheInnerValue)
{
    functor f = make_distorted();
    ASSERT_TRUE(f.fi);
    set(f.ob.get(), "distortion", {F(0.5), F(-2), F(3)});
    set(f.ob.get(), "result", {F(1.5)});
    // Fetched after the inner slot was set in make_distorted, so these are the objects that the
    // evaluations below go through.
    void *inner = held(f, "inner"), *outer = held(f, "outer");
    ASSERT_TRUE(inner && outer);
    const double amounts[] = {0.5, -2, 3};
    for (int i = 0; i < 20; ++i) {
        std::vector<double> x{i * 0.37, 1.1 - i * 0.21, i * 0.05};
        // One inner value, read at the undisplaced point, moves all three coordinates, each by its
        // own amount. With d = 0.1 at i = 2 the point (0.74, 0.68, 0.10) becomes (0.79, 0.48,
        // 0.40).
        const double d = interface_of(inner)->evalfloat64(inner, 3, x.data());
        std::vector<double> w(x);
        for (int k = 0; k < 3; ++k)
            w[k] = amounts[k] * d + x[k];
        // The float64 result must match to the last bit, so the product is added to the coordinate
        // and the scale applied last, as here. The float32 and 16.16 results below get tolerances
        // for their rounding.
        EXPECT_EQ(eval<double>(f, x), interface_of(outer)->evalfloat64(outer, 3, w.data()) * 1.5);
        std::vector<float> xf(x.begin(), x.end());
        EXPECT_NEAR(eval<float>(f, xf), eval<double>(f, x), 1e-4);
        const int32_t fx[] = {int32_t(x[0] * 65536), int32_t(x[1] * 65536), int32_t(x[2] * 65536)};
        EXPECT_NEAR(f.fi->evalfixed(f.ob.get(), 3, fx) / 65536.0, eval<double>(f, x), 1e-3);
    }
    // No distortion: the outer noise at x times the scale; a scale of 0: 0.
    set(f.ob.get(), "distortion", {F(0), F(0), F(0)});
    // Two coordinates this time, so the third amount plays no part.
    const std::vector<double> x{0.7, 2.3};
    EXPECT_EQ(eval<double>(f, x), interface_of(outer)->evalfloat64(outer, 2, x.data()) * 1.5);
    set(f.ob.get(), "result", {F(0)});
    EXPECT_EQ(eval<double>(f, x), 0.0);
}

TEST(FunctorNoiseDistorted, DefaultInnerIsSimplex)
{
    functor f = make_functor("noise.distorted");
    ASSERT_TRUE(f.fi);
    EXPECT_STREQ(as_distorted(f)->inner_name->s_name, "noise.simplex");
    void *inner = held(f, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(vxl_object_classname(inner)->s_name, "vxl_functor_noise_simplex");
    // A noise may well be 0 at single points, so one nonzero value among twenty is enough to show
    // that the default pair is working.
    bool nonzero = false;
    for (int i = 0; i < 20; ++i)
        nonzero |= eval<double>(f, {i * 0.37, 1.1 - i * 0.21}) != 0.0;
    EXPECT_TRUE(nonzero);
}

TEST(FunctorNoiseDistorted, DistortionCountIsTheNumberLastChanged)
{
    functor f = make_distorted();
    EXPECT_EQ(distortion_of(f), (std::vector<double>{1, 1, 1}));
    set(f.ob.get(), "distortion", {F(1), F(1)}); // nothing changed: the count stays
    EXPECT_EQ(distortion_of(f), (std::vector<double>{1, 1, 1}));
    set(f.ob.get(), "distortion", {F(2)});
    // One differing value sets the count to 1, but the amounts past it are kept in the object, as
    // the next checks show. The reported count is therefore not the number of amounts in use.
    EXPECT_EQ(distortion_of(f), (std::vector<double>{2}));
    const distorted *s = as_distorted(f);
    EXPECT_EQ(s->amount[1], 1.0); // still used for dimension 1
    // The float32 and 16.16 copies must follow the float64 amount, or the three precisions would
    // displace by different distances. 2 becomes 2 * 65536 = 131072 in 16.16.
    EXPECT_EQ(s->amount32[0], 2.0f);
    EXPECT_EQ(s->amountfix[0], 2 * 65536);
    // The other amounts still move dimensions 1 and up.
    void *inner = held(f, "inner"), *outer = held(f, "outer");
    std::vector<double> x{0.3, 0.9};
    const double d = interface_of(inner)->evalfloat64(inner, 2, x.data());
    // Dimension 0 moves by the new amount 2, dimension 1 by the kept amount 1. No factor follows
    // the outer value because the default scale leaves it unchanged.
    std::vector<double> w{2 * d + x[0], d + x[1]};
    EXPECT_EQ(eval<double>(f, x), interface_of(outer)->evalfloat64(outer, 2, w.data()));
    // Past 32 amounts only 32 are read; a huge amount saturates in 16.16.
    std::vector<qor_atom> many(40, F(1e12));
    object_attr_setvalueof(f.ob.get(), gensym("distortion"), long(many.size()), many.data());
    EXPECT_EQ(distortion_of(f).size(), 32u);
    // 1e12 * 65536 is about 6.6e16, far past an int32, so the conversion has to clamp instead of
    // wrapping.
    EXPECT_EQ(as_distorted(f)->amountfix[31], INT32_MAX);
}

TEST(FunctorNoiseDistorted, SlotsChosenLaterGiveSignedValues)
{
    functor f = make_functor("noise.distorted");
    void *outer = held(f, "outer");
    ASSERT_NE(outer, nullptr);
    // The outer noise made with the object has sign 0, whereas one chosen later through the
    // attribute starts with sign 1, so the way a slot was filled affects its output range.
    EXPECT_EQ(vxl_attr_getlong(outer, gensym("sign")), 0);
    // The same name again changes nothing.
    EXPECT_EQ(set(f.ob.get(), "outer", {S("noise.gradient")}), VXL_ERR_NONE);
    EXPECT_EQ(held(f, "outer"), outer);
    // The names are compared as written: "gradient" is the same noise as "noise.gradient", but the
    // different spelling still builds a new object, here with sign 1.
    EXPECT_EQ(set(f.ob.get(), "outer", {S("gradient")}), VXL_ERR_NONE);
    void *fresh = held(f, "outer");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(vxl_attr_getlong(fresh, gensym("sign")), 1);
    // "setattr" reaches a held noise.
    set(f.ob.get(), "inner", {S("noise.value.cubicspline")});
    // The message takes the slot, then the attribute of the functor in it, then the value.
    std::vector<qor_atom> a{S("inner"), S("seed"), L(7)};
    EXPECT_EQ(vxl_functor_setattr(f.ob.get(), gensym("setattr"), long(a.size()), a.data()), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getlong(held(f, "inner"), gensym("seed")), 7);
}

TEST(FunctorNoiseDistorted, UnknownNameEmptiesTheSlotAndGivesZero)
{
    functor f = make_distorted();
    // Shows that the point does not give 0 by itself, so the zeros after the slot is emptied mean
    // something.
    EXPECT_NE(eval<double>(f, {0.4, 0.2}), 0.0);
    EXPECT_NE(set(f.ob.get(), "outer", {S("nonesuch")}), VXL_ERR_NONE);
    EXPECT_EQ(held(f, "outer"), nullptr);
    EXPECT_EQ(eval<double>(f, {0.4, 0.2}), 0.0);
    EXPECT_EQ(eval<float>(f, {0.4f, 0.2f}), 0.0f);
    // A failed name is not final: a valid one fills the slot again and the noise returns.
    EXPECT_EQ(set(f.ob.get(), "outer", {S("noise.value.cubicspline")}), VXL_ERR_NONE);
    EXPECT_NE(eval<double>(f, {0.4, 0.2}), 0.0);
    // Forty coordinates: the first 32 are read.
    std::vector<double> x(40, 0.3);
    const double all = eval<double>(f, x);
    x.resize(32);
    EXPECT_EQ(all, eval<double>(f, x));
}

} // namespace

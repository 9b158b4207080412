// The regular sampler.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace test;

// Each test makes its own, so it starts from creation values and with no earlier run remembered.
// The input is null because the coordinates come from the attributes and the output's dimensions.
struct sampler {
    object_ptr op = make_object("vxl_functor_sampler_regular");
    vxl_err run(void *out) { return calc(op.get(), nullptr, out); }
};

TEST(FunctorSampler, PlanesHoldTheCoordinateOfTheirDimension)
{
    sampler s;
    ASSERT_EQ(set(s.op.get(), "scale", {F(1), F(1)}), VXL_ERR_NONE);
    matrix_ptr out = make("float32", 2, {5, 3});
    ASSERT_EQ(s.run(out.get()), VXL_ERR_NONE);
    // A cell holds offset + scale * index / (size - 1): five cells step by 1/4 and three by 1/2.
    // These fractions are exact in float32, so plain equality is enough.
    const float along0[] = {0, 0.25f, 0.5f, 0.75f, 1};
    const float along1[] = {0, 0.5f, 1};
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 5; ++x) {
            EXPECT_EQ(cell<float>(out.get(), {x, y}, 0), along0[x]);
            EXPECT_EQ(cell<float>(out.get(), {x, y}, 1), along1[y]);
        }
}

TEST(FunctorSampler, CreationValuesGiveZeroAndPlanesPastTheDimensionsAreUntouched)
{
    sampler s;
    matrix_ptr out = make("float64", 4, {3, 2});
    // A value the sampler would not write here, so planes 2 and 3 still holding it shows they were
    // skipped.
    fill<double>(out.get(), -7);
    ASSERT_EQ(s.run(out.get()), VXL_ERR_NONE);
    for (int64_t p = 0; p < 4; ++p)
        EXPECT_EQ(cell<double>(out.get(), {2, 1}, p), p < 2 ? 0.0 : -7.0) << p;
}

TEST(FunctorSampler, AnUnchangedSecondRunLeavesTheOutput)
{
    sampler s;
    ASSERT_EQ(set(s.op.get(), "offset", {F(1), F(2)}), VXL_ERR_NONE);
    matrix_ptr out = make("float32", 2, {4, 4});
    ASSERT_EQ(s.run(out.get()), VXL_ERR_NONE);
    // Overwriting the output between the runs makes the skipped write visible: the second run
    // succeeds, yet -7 stays.
    fill<float>(out.get(), -7);
    ASSERT_EQ(s.run(out.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(out.get(), {1, 1}, 1), -7.0f);
    // A matrix of another height is written although no attribute changed. Scale is still at its
    // creation value, so plane 1 holds just the offset, 2.
    matrix_ptr taller = make("float32", 2, {4, 5});
    ASSERT_EQ(s.run(taller.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(taller.get(), {1, 4}, 1), 2.0f);
    // Changing an attribute also ends the skipping, and the same matrix is written again with 3 in
    // plane 0.
    ASSERT_EQ(set(s.op.get(), "offset", {F(3)}), VXL_ERR_NONE);
    ASSERT_EQ(s.run(taller.get()), VXL_ERR_NONE);
    EXPECT_EQ(cell<float>(taller.get(), {1, 4}, 0), 3.0f);
}

TEST(FunctorSampler, IntegerCellsHoldFixedPointOrZeroToOneAsBytes)
{
    sampler s, t;
    ASSERT_EQ(set(s.op.get(), "scale", {F(1), F(1)}), VXL_ERR_NONE);
    ASSERT_EQ(set(t.op.get(), "scale", {F(1), F(1)}), VXL_ERR_NONE);
    matrix_ptr chars = make("char", 2, {5, 2});
    matrix_ptr longs = make("long", 2, {5, 2});
    ASSERT_EQ(s.run(chars.get()), VXL_ERR_NONE);
    ASSERT_EQ(t.run(longs.get()), VXL_ERR_NONE);
    // Bytes are the coordinate times 255 with the fraction cut off: 0.25 gives 63.75 and so 63.
    // Longs are the coordinate times 65536, so 0.25 gives 16384.
    const uint8_t bytes[] = {0, 63, 127, 191, 255};
    const int32_t fixed[] = {0, 16384, 32768, 49152, 65536};
    for (int64_t x = 0; x < 5; ++x) {
        EXPECT_EQ(cell<uint8_t>(chars.get(), {x, 1}, 0), bytes[x]);
        EXPECT_EQ(cell<int32_t>(longs.get(), {x, 1}, 0), fixed[x]);
    }
    EXPECT_EQ(cell<uint8_t>(chars.get(), {0, 1}, 1), 255);
    // Beyond 0 to 1 a byte clamps instead of keeping the low bits.
    ASSERT_EQ(set(s.op.get(), "offset", {F(-1)}), VXL_ERR_NONE);
    ASSERT_EQ(set(s.op.get(), "scale", {F(3)}), VXL_ERR_NONE);
    ASSERT_EQ(s.run(chars.get()), VXL_ERR_NONE);
    // The coordinates are now -1, -0.25, 0.5, 1.25 and 2, so only the middle cell lies within
    // range, at 127.
    const uint8_t clamped[] = {0, 0, 127, 255, 255};
    for (int64_t x = 0; x < 5; ++x)
        EXPECT_EQ(cell<uint8_t>(chars.get(), {x, 0}, 0), clamped[x]) << x;
}

TEST(FunctorSampler, OnePlaneTakesDimensionZeroAndASingleCellItsOffset)
{
    sampler s;
    ASSERT_EQ(set(s.op.get(), "offset", {F(0.5), F(0.5)}), VXL_ERR_NONE);
    ASSERT_EQ(set(s.op.get(), "scale", {F(1), F(1)}), VXL_ERR_NONE);
    // With one plane only dimension 0 is stored, so the three rows must agree; dimension 1 would
    // run from 0.5 to 1.5.
    matrix_ptr out = make("float32", 1, {1, 3});
    ASSERT_EQ(s.run(out.get()), VXL_ERR_NONE);
    for (int64_t y = 0; y < 3; ++y)
        EXPECT_EQ(cell<float>(out.get(), {0, y}, 0), 0.5f); // scale / 0 would give NaN
}

TEST(FunctorSampler, WithoutOutputOrDataNothingIsWritten)
{
    sampler s;
    // A null output counts as nothing to do, whereas a matrix without data is reported as an
    // error.
    EXPECT_EQ(s.run(nullptr), VXL_ERR_NONE);
    matrix_ptr empty = no_data();
    EXPECT_EQ(s.run(empty.get()), VXL_ERR_INVALID_OUTPUT);
}

} // namespace

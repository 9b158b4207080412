// The precision converters, the combiners, the wrapper and the combined array.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace test;

// The callbacks get nullptr as their first argument, so a value cannot reach them that way. It
// travels through this variable, which has to be set before the converter is called.
double last_value = 0;

// Returns the count it was handed and leaves the pointer unread, so the converter's result shows
// which count reached the callback.
double counts(void *, int32_t n, const double *)
{
    return n;
}

double gives_value(void *, int32_t, const double *)
{
    return last_value;
}

float gives_value32(void *, int32_t, const float *)
{
    return float(last_value);
}

TEST(FunctorAdapters, ConvertersPassAtMost256Coordinates)
{
    // Both vectors hold all 300 values that the calls announce, so the limit of 256 is tested with
    // a count that is true to its data.
    std::vector<int32_t> fixed(300, 0);
    std::vector<float> f32(300, 0);
    // 256 coordinates come back as 256.0, which is 256 << 16 = 16777216 in 16.16.
    EXPECT_EQ(vxl_functor_eval_fixed_with_float64(nullptr, 300, fixed.data(), counts), 256 << 16);
    EXPECT_EQ(vxl_functor_eval_float32_with_float64(nullptr, 300, f32.data(), counts), 256.0f);
    EXPECT_EQ(vxl_functor_eval_fixed_with_float64(nullptr, 0, fixed.data(), counts), 0);
    // The limit works at the upper end; a negative count is not raised to 0. The callback sees -4
    // and its -4.0 becomes -262144.
    EXPECT_EQ(vxl_functor_eval_fixed_with_float64(nullptr, -4, fixed.data(), counts), -4 * 65536); // passed on
}

// A count without a point is no coordinates, in every adapter that reads them.
TEST(FunctorAdapters, ACountWithoutAPointReadsNoCoordinates)
{
    // The null pointer turns the count of 3 into 0 before the callback sees it; passed on
    // unchanged it would give 3 * 65536 = 196608.
    EXPECT_EQ(vxl_functor_eval_fixed_with_float64(nullptr, 3, nullptr, counts), 0);
    EXPECT_EQ(vxl_functor_eval_float32_with_float64(nullptr, 3, nullptr, counts), 0.0f);
    EXPECT_EQ(vxl_functor_eval_fixed_with_float32(nullptr, 3, nullptr, [](void *, int32_t n, const float *) {
                  return float(n);
              }),
              0);
    // The callback would make each factor 7, so 1.0 shows that it contributed nothing and the
    // empty product came back.
    EXPECT_EQ(vxl_functor_eval_float64_with_scalar_product(nullptr, 3, nullptr, [](void *, double) { return 7.0; }),
              1.0);
    EXPECT_EQ(vxl_functor_eval_fixed_with_scalar_sum(nullptr, 3, nullptr, [](void *, int32_t) { return 7; }), 0);
    // Each entry is 7, so a lookup at any index would show up in the sum. The clip product expects
    // 65536 instead, which is 1.0 in 16.16.
    const std::vector<int32_t> table(65536, 7);
    EXPECT_EQ(vxl_functor_eval_fixed_with_lut_wrap_sum(nullptr, 3, nullptr, table.data()), 0);
    EXPECT_EQ(vxl_functor_eval_fixed_with_lut_clip_product(nullptr, 3, nullptr, table.data()), 65536);
}

TEST(FunctorAdapters, FixedResultsTruncateTowardZeroAndSaturate)
{
    // The small values tell truncation from rounding down: -1.99999 steps of 1/65536 give -1,
    // where a floor would give -2. A NaN gives 0, and values outside the range stop at the int32_t
    // limits. 1.99999 stays below 2 when narrowed to float, so one expected column serves both
    // precisions.
    struct row {
        double value;
        int32_t fixed;
    } rows[] = {
        {-0.5 / 65536, 0},
        {1.99999 / 65536, 1},
        {-1.99999 / 65536, -1},
        {0.5, 32768},
        {1e10, std::numeric_limits<int32_t>::max()},
        {-1e10, std::numeric_limits<int32_t>::min()},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    // Neither callback reads the coordinate; it is there so that a count of 1 comes with a valid
    // pointer.
    const int32_t c = 0;
    for (const row &r : rows) {
        last_value = r.value;
        EXPECT_EQ(vxl_functor_eval_fixed_with_float64(nullptr, 1, &c, gives_value), r.fixed) << r.value;
        EXPECT_EQ(vxl_functor_eval_fixed_with_float32(nullptr, 1, &c, gives_value32),
                  r.fixed)
            << r.value;
    }
}

TEST(FunctorAdapters, CoordinatesConvertBetweenPrecisions)
{
    // The first two values and their sum, -0.75, are exact in float, so the narrowing costs
    // nothing. The third is for the fixed converter: it arrives as 2147483647, and the callback's
    // result is divided by 65536 on the way back, giving just under 32768.
    const double c64[] = {0.5, -1.25, 40000.0};
    EXPECT_DOUBLE_EQ(vxl_functor_eval_float64_with_float32(nullptr, 3, c64,
                                                           [](void *, int32_t, const float *c) { return c[0] + c[1]; }),
                     -0.75);
    // 40000 is beyond 16.16: the coordinate saturates instead of wrapping.
    EXPECT_DOUBLE_EQ(vxl_functor_eval_float64_with_fixed(nullptr, 3, c64,
                                                         [](void *, int32_t, const int32_t *c) { return c[2]; }),
                     double(std::numeric_limits<int32_t>::max()) / 65536);
    const float c32[] = {0.25f};
    // 0.25 arrives as 16384, the callback doubles it to 32768, and that converts back to 0.5.
    EXPECT_FLOAT_EQ(vxl_functor_eval_float32_with_fixed(nullptr, 1, c32,
                                                        [](void *, int32_t, const int32_t *c) { return c[0] * 2; }),
                    0.5f);
}

// Hands the coordinate back unchanged, so the results below come from the combiner's arithmetic
// alone.
int32_t identity_fixed(void *, int32_t x)
{
    return x;
}

TEST(FunctorAdapters, FixedProductsShiftAndWrapWithoutOverflow)
{
    // The products follow (a >> 4) * (b >> 4) >> 8. For two halves that is 2048 * 2048 >> 8 =
    // 16384. In the third row 15 >> 4 is 0, so the low bits are lost and the product is 0 although
    // the other factor is 1.0. In the last row the sum 2^32 - 2 reads as -2 in a signed word.
    struct row {
        std::vector<int32_t> c;
        int32_t product, sum;
    } rows[] = {
        {{65536, 65536}, 65536, 131072},
        {{32768, 32768}, 16384, 65536},
        {{15, 65536}, 0, 65551},
        {{65536}, 65536, 65536},
        {{}, 65536, 0}, // the empty product is 1.0, the empty sum 0
        // Far outside 16.16 the product and sum wrap as unsigned words would.
        {{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
         int32_t(uint32_t(0x7FFFFFF) * uint32_t(0x7FFFFFF)) >> 8, -2},
    };
    for (const row &r : rows) {
        // For the empty row n is 0 and data() may be null, so the combiners must not read through
        // it.
        const long n = long(r.c.size());
        EXPECT_EQ(vxl_functor_eval_fixed_with_scalar_product(nullptr, n, r.c.data(), identity_fixed), r.product);
        EXPECT_EQ(vxl_functor_eval_fixed_with_scalar_sum(nullptr, n, r.c.data(), identity_fixed), r.sum);
    }
    // A count of 0 gives the empty product with a valid pointer, as the sum below does with a null
    // one.
    const double none[1] = {};
    EXPECT_EQ(vxl_functor_eval_float64_with_scalar_product(nullptr, 0, none, [](void *, double) { return 7.0; }), 1.0);
    EXPECT_EQ(vxl_functor_eval_float32_with_scalar_sum(nullptr, 0, nullptr, [](void *, float) { return 7.0f; }), 0.0f);
}

TEST(FunctorAdapters, TablesWrapOrClipTheCoordinate)
{
    // Each entry equals its index, so the result of a lookup is the index that was used.
    std::vector<int32_t> table(65536);
    for (int32_t i = 0; i < 65536; ++i)
        table[size_t(i)] = i;
    // The coordinate is taken as a plain integer index, not as 16.16. Wrapping keeps its low 16
    // bits, so -5 becomes 65531 and 70000 becomes 4464; clipping holds it between 0 and 65535.
    struct row {
        int32_t c, wrap, clip;
    } rows[] = {
        {-1, 65535, 0}, {65535, 65535, 65535}, {131071, 65535, 65535}, {-65536, 0, 0},
        {0, 0, 0},      {-5, 65531, 0},        {70000, 70000 - 65536, 65535},
    };
    for (const row &r : rows) {
        EXPECT_EQ(vxl_functor_eval_fixed_with_lut_wrap_sum(nullptr, 1, &r.c, table.data()), r.wrap) << r.c;
        EXPECT_EQ(vxl_functor_eval_fixed_with_lut_clip_sum(nullptr, 1, &r.c, table.data()), r.clip) << r.c;
    }
    // The second coordinate, 98304, lies past the table. Wrapped it is 32768 again and the product
    // is 2048 * 2048 >> 8 = 16384; clipped it is 65535 and the product is 2048 * 4095 >> 8 =
    // 32760.
    const int32_t half[] = {32768, 32768 + 65536};
    EXPECT_EQ(vxl_functor_eval_fixed_with_lut_wrap_product(nullptr, 2, half, table.data()), 16384);
    EXPECT_EQ(vxl_functor_eval_fixed_with_lut_clip_product(nullptr, 2, half, table.data()), (32768 >> 4) * (65535 >> 4) >> 8);
    EXPECT_EQ(vxl_functor_eval_fixed_with_lut_wrap_product(nullptr, 0, half, table.data()), 65536);
}

TEST(FunctorAdapters, WrapperHoldsOneFunctorAndEmptiesOnAnUnknownName)
{
    initialize();
    // Starts out zeroed, because init frees the functor a wrapper already holds and must not find
    // a stray pointer here.
    vxl_functor_wrapper w{};
    EXPECT_EQ(vxl_functor_wrapper_init(nullptr, nullptr, gensym("cubic")), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_functor_wrapper_init(&w, nullptr, nullptr), VXL_ERR_INVALID_PTR);
    // With no category given, the name carries it in front of the dot.
    ASSERT_EQ(vxl_functor_wrapper_init(&w, nullptr, gensym("transfer.cubic")), VXL_ERR_NONE);
    ASSERT_NE(w.ob, nullptr);
    ASSERT_NE(w.fi, nullptr);
    const double half = 0.5;
    EXPECT_DOUBLE_EQ(w.fi->evalfloat64(w.ob, 1, &half), 0.5);
    // The old functor is freed (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(vxl_functor_wrapper_init(&w, nullptr, gensym("no.such.functor")), VXL_ERR_INVALID_PTR);
    // The failed init leaves the wrapper empty, so the test has nothing left to free.
    EXPECT_EQ(w.ob, nullptr);
    EXPECT_EQ(w.fi, nullptr);
}

TEST(FunctorAdapters, CombinedArrayHoldsThreePrecisions)
{
    initialize();
    // Zeroed for the same reason as the wrapper: init frees the arrays it finds.
    vxl_functor_combined_dynarray a{};
    EXPECT_EQ(vxl_functor_combined_dynarray_init(nullptr, 4), VXL_ERR_INVALID_PTR);
    ASSERT_EQ(vxl_functor_combined_dynarray_init(&a, 16), VXL_ERR_NONE);
    EXPECT_EQ(a.count, 16);
    ASSERT_TRUE(a.fixed && a.f32 && a.f64);
    // Writing the last of the 16 elements in each precision touches the far end of each
    // allocation.
    a.fixed[15] = 1;
    a.f32[15] = 1;
    a.f64[15] = 1;
    ASSERT_EQ(vxl_functor_combined_dynarray_init(&a, 8), VXL_ERR_NONE); // frees the first arrays
    // A refused size still releases the arrays of the call before, so the pointer is null
    // afterwards and not left at its old value.
    EXPECT_EQ(vxl_functor_combined_dynarray_init(&a, -1), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(a.fixed, nullptr);
    // Destroying the already emptied struct succeeds and leaves the count at 0.
    EXPECT_EQ(vxl_functor_combined_dynarray_destroy(&a), VXL_ERR_NONE);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(vxl_functor_combined_dynarray_destroy(nullptr), VXL_ERR_INVALID_PTR);
}

} // namespace

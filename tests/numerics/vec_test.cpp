// The vector family: degenerate inputs and their fixed results.
#include "vexil/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// NaN compares unequal to everything, itself included, which the comparison tests build on.
constexpr float nan_ = std::numeric_limits<float>::quiet_NaN();

// The tolerance is absolute and applies to each component. With 0 the match must be exact, and a
// NaN component fails at any tolerance.
void expect_vec3(const vxl_vec3 &got, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
    EXPECT_NEAR(got.z, z, tol);
}

// The return value is the factor applied to the vector: (3, 0, 4) has length 5, so the factor is
// 0.2 and the result (0.6, 0, 0.8). A vector that is too short is not scaled; each component
// becomes 1e-5, and so does the returned factor.
TEST(Vec3, NormalizeScalesToUnitOrFillsTooShortVectors)
{
    struct row {
        vxl_vec3 in, want;
        float factor;
    };
    const row rows[] = {
        {{0, 0, 0}, {1e-5f, 1e-5f, 1e-5f}, 1e-5f},
        {{0.001f, 0, 0}, {1e-5f, 1e-5f, 1e-5f}, 1e-5f}, // squared length 1e-6 is below the threshold
        {{3, 0, 4}, {0.6f, 0, 0.8f}, 0.2f},
        {{0, -2, 0}, {0, -1, 0}, 0.5f},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.in.x << ", " << r.in.y << ", " << r.in.z);
        // A copy is needed because normalizing works in place and the rows are const.
        vxl_vec3 v = r.in;
        EXPECT_FLOAT_EQ(vxl_vec3_normalize(&v), r.factor);
        expect_vec3(v, r.want.x, r.want.y, r.want.z);
    }
    // The squared length 4e-6 is too short here as well. Scaling by the returned factor would
    // leave w at 2e-8, so 1e-5 shows that the vector was filled.
    vxl_vec4 v4 = {0, 0, 0, 0.002f};
    EXPECT_FLOAT_EQ(vxl_vec4_normalize(&v4), 1e-5f);
    EXPECT_FLOAT_EQ(v4.w, 1e-5f);
    vxl_quat q = {0, 0, 0, 2};
    EXPECT_FLOAT_EQ(vxl_quat_normalize(&q), 0.5f);
    EXPECT_FLOAT_EQ(q.w, 1);
}

TEST(VecFamily, DivisionByZeroGivesZeros)
{
    vxl_vec2 a = {3, -4};
    // Source and destination are the same vector, so this covers dividing in place too.
    vxl_vec2_div(&a, &a, 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    vxl_vec3 b = {1, 2, 3}, c;
    vxl_vec3_div(&c, &b, 0);
    expect_vec3(c, 0, 0, 0, 0);
    vxl_vec4 d = {1, 2, 3, 4}, e;
    const vxl_vec4 half = {0.5f, 1, 1.5f, 2}, zeros = {0, 0, 0, 0};
    // Halves of small integers are exact in binary, so an exact comparison is possible.
    vxl_vec4_div(&e, &d, 2);
    EXPECT_TRUE(vxl_vec4_equal(&e, &half));
    vxl_vec4_div(&e, &d, 0);
    EXPECT_TRUE(vxl_vec4_equal(&e, &zeros));
    vxl_quat q = {1, 2, 3, 4};
    vxl_quat_div(&q, &q, 4);
    EXPECT_FLOAT_EQ(q.w, 1);
    EXPECT_FLOAT_EQ(q.x, 0.25f);
}

TEST(Vec3, NanNeverComparesEqualAndLosesMax)
{
    const vxl_vec3 a = {1, nan_, 3}, b = {1, nan_, 3};
    EXPECT_EQ(vxl_vec3_equal(&a, &b), 0);
    EXPECT_EQ(vxl_vec3_not_equal(&a, &b), 1);
    // Even a vector compared with itself is unequal when it holds a NaN, so equality must not take
    // a shortcut on identical pointers.
    EXPECT_EQ(vxl_vec3_equal(&a, &a), 0);
    const vxl_vec3 c = {1, 2, 3}, d = {1, 2, 3};
    EXPECT_EQ(vxl_vec3_equal(&c, &d), 1);
    EXPECT_EQ(vxl_vec3_not_equal(&c, &d), 0);

    const vxl_vec3 lo = {0, 5, 0};
    vxl_vec3 out;
    // The NaN in a.y loses to the 5 in both max and min, so y is 5 each time while x and z are
    // compared as usual.
    vxl_vec3_max(&out, &a, &lo);
    expect_vec3(out, 1, 5, 3, 0);
    vxl_vec3_min(&out, &a, &lo);
    expect_vec3(out, 0, 5, 0, 0);
    EXPECT_EQ(vxl_vec3_is_valid(&a), 0);
    const vxl_vec3 inf = {0, std::numeric_limits<float>::infinity(), 0};
    EXPECT_EQ(vxl_vec3_is_valid(&inf), 0);
    EXPECT_EQ(vxl_vec3_is_valid(&c), 1);
}

// The components are numbered from 1, so a 0 can be nothing but the out-of-range answer.
TEST(VecFamily, GetCoordReadsZeroOutsideTheComponents)
{
    const vxl_vec2 v2 = {1, 2};
    const vxl_vec3 v3 = {1, 2, 3};
    const vxl_vec4 v4 = {1, 2, 3, 4};
    const vxl_quat q = {1, 2, 3, 4};
    EXPECT_EQ(vxl_vec2_get_coord(&v2, 1), 2);
    EXPECT_EQ(vxl_vec2_get_coord(&v2, 2), 0);
    EXPECT_EQ(vxl_vec3_get_coord(&v3, 2), 3);
    EXPECT_EQ(vxl_vec3_get_coord(&v3, 3), 0);
    EXPECT_EQ(vxl_vec3_get_coord(&v3, -1), 0);
    EXPECT_EQ(vxl_vec4_get_coord(&v4, 3), 4);
    EXPECT_EQ(vxl_vec4_get_coord(&v4, 4), 0);
    EXPECT_EQ(vxl_quat_get_coord(&q, 3), 4);
    EXPECT_EQ(vxl_quat_get_coord(&q, -1), 0);
}

TEST(VecFamily, LengthsAndInPlaceArithmetic)
{
    const vxl_vec3 zero = {0, 0, 0};
    EXPECT_EQ(vxl_vec3_mag(&zero), 0);
    const vxl_vec2 v2 = {3, 4};
    EXPECT_FLOAT_EQ(vxl_vec2_mag(&v2), 5);
    const vxl_vec4 v4 = {1, 1, 1, 1};
    EXPECT_FLOAT_EQ(vxl_vec4_mag(&v4), 2);
    EXPECT_FLOAT_EQ(vxl_vec4_mag_sqr(&v4), 4);

    vxl_vec3 v = {1, 2, 3};
    const vxl_vec3 a = {1, 1, 1};
    // Step by step: (1, 2, 3) plus a is (2, 3, 4), doubled is (4, 6, 8), minus a is (3, 5, 7).
    vxl_vec3_accum_add(&v, &a);
    vxl_vec3_accum_scale(&v, 2);
    vxl_vec3_accum_sub(&v, &a);
    expect_vec3(v, 3, 5, 7, 0);
    const vxl_vec3 far = {4, 8, -4};
    // A quarter of the way from zero to (4, 8, -4) is (1, 2, -1), which is exact in binary.
    vxl_vec3_lerp(&v, 0.25f, &zero, &far);
    expect_vec3(v, 1, 2, -1, 0);
    vxl_vec3_negate(&v);
    expect_vec3(v, -1, -2, 1, 0);
    float x, y, z;
    vxl_vec3_to_coords(&v, &x, &y, &z);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(z, 1);
}

TEST(Vec3, ReflectAndOrthogonalize)
{
    const vxl_vec3 a = {0, 0, 1}, b = {1, 0, 1};
    vxl_vec3 out;
    // The first input is the normal: 2 * dot(a, b) * a - b = 2 * (0, 0, 1) - (1, 0, 1) = (-1, 0,
    // 1). Swapping the inputs would give another result.
    vxl_vec3_reflect(&out, &a, &b);
    expect_vec3(out, -1, 0, 1, 0);

    vxl_vec3 v = {1, 2, 3};
    // Removes the part of v along the second vector, here z = 3, without rescaling the rest.
    vxl_vec3_orthogonalize(&v, &a);
    expect_vec3(v, 1, 2, 0, 0);
    v = {1, 2, 3};
    const vxl_vec3 ny = {0, 1, 0};
    vxl_vec3_orthogonalize(&v, &ny);
    expect_vec3(v, 1, 0, 3, 0);
    v = {3, 1, 4};
    // Dropping y from (3, 1, 4) leaves (3, 0, 4) of length 5, hence the factor 0.2.
    EXPECT_FLOAT_EQ(vxl_vec3_orthonormalize(&v, &ny), 0.2f);
    expect_vec3(v, 0.6f, 0, 0.8f);

    vxl_vec3 c;
    const vxl_vec3 ex = {1, 0, 0};
    vxl_vec3_cross(&c, &ex, &ny);
    expect_vec3(c, 0, 0, 1, 0);
}

TEST(Vec3, CubemapNormalFacesAndOutOfRangeFace)
{
    vxl_vec3 out;
    // The single texel of a size-1 face has its centre in the middle of the face, so the direction
    // is the face's axis with length 1.
    EXPECT_FLOAT_EQ(vxl_vec3_cubemap_normal(&out, 0, 0, 0, 1), 1);
    expect_vec3(out, 1, 0, 0, 0);

    // Texel (0, 0) of a size-2 face: s = t = -0.5.
    const float k = 1 / std::sqrt(1.5f);
    struct row {
        int face;
        vxl_vec3 want;
    };
    // These directions are not yet unit length: 1 + 0.25 + 0.25 = 1.5 is the squared length of
    // each, and k scales them by 1 / sqrt(1.5).
    const row rows[] = {
        {0, {1, 0.5f, 0.5f}}, {1, {-1, 0.5f, -0.5f}}, {2, {-0.5f, 1, -0.5f}},
        {3, {-0.5f, -1, 0.5f}}, {4, {-0.5f, 0.5f, 1}}, {5, {0.5f, 0.5f, -1}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.face);
        vxl_vec3_cubemap_normal(&out, r.face, 0, 0, 2);
        expect_vec3(out, r.want.x * k, r.want.y * k, r.want.z * k);
    }

    // With a face outside 0 to 5 the vector already in out is normalized instead, so out must be
    // filled before the call.
    out = {0, 3, 4};
    EXPECT_FLOAT_EQ(vxl_vec3_cubemap_normal(&out, 7, 0, 0, 1), 0.2f);
    expect_vec3(out, 0, 0.6f, 0.8f);
    out = {0, 0, 2};
    vxl_vec3_cubemap_normal(&out, -1, 0, 0, 1); // negative faces are out of range too
    expect_vec3(out, 0, 0, 1);
}

} // namespace

// Quaternion rotations: products, conversions, arcs and interpolations.
#include "vexil/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the quaternion functions by building rotations with known results and comparing
// components. The helper about() makes most inputs, so much of the suite rests on
// vxl_quat_from_axisangle being right. Results go through expect_quat when the sign is determined,
// and through expect_same_rotation when q and -q are both acceptable. Several steps reuse the
// value left by the step before, so their order within a test matters.
constexpr float pi = 3.14159265f;

// A tolerance of 0 demands equal components, though 0 and -0 still match.
void expect_quat(const vxl_quat &q, float x, float y, float z, float w, float tol = 1e-6f)
{
    EXPECT_NEAR(q.x, x, tol);
    EXPECT_NEAR(q.y, y, tol);
    EXPECT_NEAR(q.z, z, tol);
    EXPECT_NEAR(q.w, w, tol);
}

// q and -q are the same rotation.
void expect_same_rotation(const vxl_quat &a, const vxl_quat &b, float tol = 1e-5f)
{
    // A negative four-component dot product means that a and b have opposite signs, so b is
    // flipped before comparing. For w = 1 against w = -1 the dot is -1 and the flipped b matches.
    const float s = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0f : 1.0f;
    expect_quat(a, s * b.x, s * b.y, s * b.z, s * b.w, tol);
}

void expect_vec3(const vxl_vec3 &v, float x, float y, float z, float tol = 1e-6f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The angle is in radians. The axis need not have unit length, because the conversion normalises
// it.
vxl_quat about(float x, float y, float z, float angle)
{
    const vxl_vec3 axis = {x, y, z};
    vxl_quat q;
    vxl_quat_from_axisangle(&q, &axis, angle);
    return q;
}

TEST(Quat, ProductComposesRotationsAndMayOverwriteEitherInput)
{
    // A quaternion holds the half angle, so a quarter turn uses pi / 4. Two of them make a half
    // turn, whose w is cos(pi / 2) = 0.
    const vxl_quat q90 = {0, 0, std::sin(pi / 4), std::cos(pi / 4)};
    vxl_quat out;
    vxl_quat_mult(&out, &q90, &q90);
    expect_quat(out, 0, 0, 1, 0);

    // b turns first: a quarter about z after a quarter about x.
    const vxl_quat qx = about(1, 0, 0, pi / 2), qz = about(0, 0, 1, pi / 2);
    vxl_quat ab;
    vxl_quat_mult(&ab, &qz, &qx);
    const vxl_vec3 y = {0, 1, 0};
    vxl_vec3 v;
    vxl_quat_mult_vec3(&v, &ab, &y); // x turns y to z; z leaves z
    expect_vec3(v, 0, 0, 1, 1e-6f);

    // The output is first the left input and then the right one. Tolerance 0 asks for the same
    // result as the separate output gave, which fails if a component is written before its old
    // value has been read.
    vxl_quat a = qz, b = qx;
    vxl_quat_mult(&a, &a, &qx);
    expect_quat(a, ab.x, ab.y, ab.z, ab.w, 0);
    vxl_quat_mult(&b, &qz, &b);
    expect_quat(b, ab.x, ab.y, ab.z, ab.w, 0);
}

TEST(Quat, TurnsVectorsInPlace)
{
    const vxl_quat q = about(0, 0, 1, pi / 2);
    vxl_vec3 v = {1, 0, 0};
    vxl_quat_mult_vec3(&v, &q, &v);
    expect_vec3(v, 0, 1, 0);
    // A third of a turn about (1, 1, 1) takes x to y, y to z and z to x. The vector is already y
    // from the step above, so it ends on z.
    const vxl_quat q2 = about(1, 1, 1, 2 * pi / 3); // cycles the axes
    vxl_quat_mult_vec3(&v, &q2, &v);
    expect_vec3(v, 0, 0, 1, 1e-6f);
}

TEST(Quat, InverseAndConjugate)
{
    // The inverse is the conjugate over the squared length: 2 / 4 = 0.5. A zero quaternion has no
    // inverse and gives zero instead of dividing by 0.
    const vxl_quat q = {0, 0, 0, 2}, zero = {0, 0, 0, 0};
    vxl_quat out;
    vxl_quat_inverse(&out, &q);
    expect_quat(out, 0, 0, 0, 0.5f, 0);
    vxl_quat_inverse(&out, &zero);
    expect_quat(out, 0, 0, 0, 0, 0);

    // This input is not of unit length; its squared length is 30. The conjugate alone would make
    // the product's w 30, so the division is tested too.
    const vxl_quat r = {1, 2, 3, 4};
    vxl_quat_inverse(&out, &r);
    vxl_quat one;
    vxl_quat_mult(&one, &r, &out);
    expect_quat(one, 0, 0, 0, 1, 1e-6f);
    vxl_quat_get_conj(&out, &r);
    expect_quat(out, -1, -2, -3, 4, 0);
}

TEST(Quat, AxisAngleBothWays)
{
    // The identity has no axis of its own; the function reports +z with angle 0. Starting the
    // angle at -1 shows that it gets written.
    const vxl_quat id = {0, 0, 0, 1};
    vxl_vec3 axis;
    float angle = -1;
    vxl_quat_to_axisangle(&id, &axis, &angle);
    expect_vec3(axis, 0, 0, 1, 0);
    EXPECT_EQ(angle, 0);

    // The axis (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); the components use half of 1.2,
    // hence 0.6 inside sin and cos.
    const vxl_quat q = about(0, 3, 4, 1.2f); // the axis is normalised first
    expect_quat(q, 0, 0.6f * std::sin(0.6f), 0.8f * std::sin(0.6f), std::cos(0.6f));
    vxl_quat_to_axisangle(&q, &axis, &angle);
    expect_vec3(axis, 0, 0.6f, 0.8f, 1e-6f);
    EXPECT_NEAR(angle, 1.2f, 1e-6f);
}

TEST(Quat, MatrixConversionsRoundTripOnEveryBranch)
{
    // A small turn takes the trace branch; half turns about x, y and z take the
    // branch of their largest diagonal element.
    const vxl_quat rows[] = {
        about(1, 2, 3, 0.7f), about(1, 0, 0, pi), about(0, 1, 0, pi), about(0, 0, 1, pi),
        about(1, -2, 0.5f, 2.9f), about(-0.2f, 1, 0.1f, 3.0f), about(0.1f, 0.2f, -1, 3.1f),
    };
    for (const vxl_quat &q : rows) {
        SCOPED_TRACE(testing::Message() << q.x << ", " << q.y << ", " << q.z << ", " << q.w);
        vxl_mat3 m;
        vxl_mat3_from_quat(&m, &q);
        vxl_quat back;
        vxl_quat_from_mat3(&back, &m);
        // A matrix does not record the quaternion's sign, so the way back may give -q.
        expect_same_rotation(back, q);

        vxl_mat4 m4;
        // Starting from the identity gives each element a defined value, whichever of them
        // vxl_mat4_from_mat3 writes.
        vxl_mat4_identity(&m4);
        vxl_mat4_from_mat3(&m4, &m);
        vxl_quat_from_mat4(&back, &m4);
        expect_same_rotation(back, q);

        vxl_vec3 ax, ay, az;
        vxl_quat_to_axes(&q, &ax, &ay, &az);
        vxl_quat_from_axes(&back, &ax, &ay, &az);
        expect_same_rotation(back, q);
    }
}

TEST(Quat, EulerXyzIsYThenZThenX)
{
    const float angles[3] = {0.3f, -0.5f, 0.7f};
    vxl_quat q, yz, yzx;
    vxl_quat_from_xyz(&q, angles);
    const vxl_quat qx = about(1, 0, 0, angles[0]), qy = about(0, 1, 0, angles[1]), qz = about(0, 0, 1, angles[2]);
    // The right factor acts first, so the product Y * Z * X turns a vector about x, then z, then
    // y. Three different angles make a swapped order show.
    vxl_quat_mult(&yz, &qy, &qz);
    vxl_quat_mult(&yzx, &yz, &qx);
    expect_quat(q, yzx.x, yzx.y, yzx.z, yzx.w, 1e-6f);

    float back[3];
    // The round trip returns the same angles because z = 0.7 lies within a quarter turn; at the
    // poles only a combination of x and y is determined.
    vxl_quat_to_xyz(&q, back);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], angles[i], 1e-5f) << i;

    // x y + z w = 0.5: the pole branch.
    const vxl_quat pole = {0.5f, 0.5f, 0.5f, 0.5f};
    vxl_quat_to_xyz(&pole, back);
    EXPECT_EQ(back[0], 0);
    EXPECT_NEAR(back[1], 2 * std::atan2(0.5f, 0.5f), 1e-6f);
    EXPECT_EQ(back[2], 1.5707964f);
    // Here x y + z w = -0.25 - 0.25 = -0.5, the opposite pole, so the z angle changes sign.
    const vxl_quat south = {-0.5f, 0.5f, 0.5f, -0.5f};
    vxl_quat_to_xyz(&south, back);
    EXPECT_EQ(back[2], -1.5707964f);
}

TEST(Quat, ShortestArc)
{
    struct row {
        vxl_vec3 from, to;
        vxl_quat want;
    };
    // The sine and cosine of 45 degrees, the half angle of a quarter turn.
    const float h = std::sqrt(0.5f);
    // The inputs have various lengths, since only direction should count. Opposite vectors have a
    // zero cross product and so no axis of their own, which is why their rows expect a substitute
    // axis.
    const row rows[] = {
        {{1, 0, 0}, {-1, 0, 0}, {0, 0, -1, std::cos(3.1415927f / 2)}}, // (1, 0, 0) x from is 0
        {{0, 2, 0}, {0, -1, 0}, {0, 0, 1, std::cos(3.1415927f / 2)}},  // (1, 0, 0) x from
        {{2, 0, 0}, {3, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0}, {0, 5, 0}, {0, 0, h, h}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.from.x << ", " << r.from.y << " to " << r.to.x << ", " << r.to.y);
        vxl_quat q;
        vxl_quat_shortest_arc(&q, &r.from, &r.to);
        expect_quat(q, r.want.x, r.want.y, r.want.z, r.want.w, 1e-6f);
    }
    // Any pair: the arc turns from onto to.
    const vxl_vec3 from = {1, 2, 3}, to = {-2, 0.5f, 1};
    vxl_quat q;
    vxl_quat_shortest_arc(&q, &from, &to);
    vxl_vec3 v;
    vxl_quat_mult_vec3(&v, &q, &from);
    // A rotation keeps length, so the turned vector has the length of from along the direction of
    // to. The squared lengths are 14 and 5.25, which gives the scale.
    const float k = std::sqrt(14.0f / 5.25f);
    expect_vec3(v, to.x * k, to.y * k, to.z * k, 1e-5f);
}

TEST(Quat, SlerpEndsEqualInputsAndShortestArc)
{
    const vxl_quat a = about(0, 0, 1, 0.2f), b = about(0, 0, 1, 1.4f);
    vxl_quat out;
    vxl_quat_slerp(&out, 0, &a, &b);
    expect_quat(out, a.x, a.y, a.z, a.w, 1e-6f);
    vxl_quat_slerp(&out, 1, &a, &b);
    expect_quat(out, b.x, b.y, b.z, b.w, 1e-6f);
    vxl_quat_slerp(&out, 0.5f, &a, &b);
    const vxl_quat mid = about(0, 0, 1, 0.8f);
    expect_quat(out, mid.x, mid.y, mid.z, mid.w, 1e-6f);
    // Equal inputs have no angle between them, and the usual weights would divide by its sine, 0.
    // The result has to be the input itself, exactly.
    vxl_quat_slerp(&out, 0.3f, &a, &a);
    expect_quat(out, a.x, a.y, a.z, a.w, 0);

    vxl_quat na = a;
    vxl_quat_negate(&na);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        vxl_quat_slerp_shortest(&out, t, &a, &na);
        expect_quat(out, a.x, a.y, a.z, a.w, 0);
    }
    // Against -b the shorter way still ends on b's rotation.
    vxl_quat nb = b;
    vxl_quat_negate(&nb);
    vxl_quat_slerp_shortest(&out, 0.5f, &a, &nb);
    expect_same_rotation(out, mid);

    // With the inner controls equal to the end points, both inner interpolations give the same
    // quaternion, and blending it with itself leaves a plain slerp.
    vxl_quat_squad(&out, 0.3f, &a, &a, &b, &b, 0);
    vxl_quat ref;
    vxl_quat_slerp(&ref, 0.3f, &a, &b);
    expect_quat(out, ref.x, ref.y, ref.z, ref.w, 1e-6f);

    vxl_quat_lerp(&out, 0.5f, &a, &nb, 1);
    // A linear blend of unit quaternions is shorter than 1, so it is normalised. Only at the
    // midpoint, by symmetry, does it then match slerp for these inputs.
    vxl_quat_normalize(&out);
    expect_same_rotation(out, mid);
}

TEST(Quat, LogAndExpInvertEachOther)
{
    // The log of a unit quaternion is the axis times the half angle with w = 0, so a turn of 1.0
    // gives a vector of length 0.5.
    const vxl_quat q = about(1, 2, 2, 1.0f);
    vxl_quat l, e;
    vxl_quat_log(&l, &q);
    EXPECT_EQ(l.w, 0);
    EXPECT_NEAR(std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z), 0.5f, 1e-3f);
    vxl_quat_exp(&e, &l);
    expect_quat(e, q.x, q.y, q.z, q.w, 2e-3f);

    const vxl_quat id = {0, 0, 0, 1};
    vxl_quat_log(&l, &id);
    expect_quat(l, 0, 0, 0, 0, 0);
    // The zero vector has no direction to normalise, yet its exponential must be the exact
    // identity.
    vxl_quat_exp(&e, &l);
    expect_quat(e, 0, 0, 0, 1, 0);
}

TEST(Quat, Trackball)
{
    const vxl_vec2 p = {0.3f, -0.2f};
    vxl_quat out;
    vxl_quat_trackball(&out, &p, &p, 1);
    expect_quat(out, 0, 0, 0, 1, 0);

    // Further than the radius: half a turn, about the axis P1 x P2.
    const vxl_vec2 centre = {0, 0}, far = {3, 0};
    vxl_quat_trackball(&out, &centre, &far, 1);
    EXPECT_NEAR(out.w, 0, 1e-6f);
    // The line above has already checked w, so its own value is passed as the expected one.
    expect_quat(out, 0, 1, 0, out.w, 1e-6f);

    // A short drag to the right turns about +y.
    const vxl_vec2 right = {0.1f, 0};
    vxl_quat_trackball(&out, &centre, &right, 1);
    EXPECT_GT(out.y, 0);
    EXPECT_NEAR(out.x, 0, 1e-7f);
    EXPECT_NEAR(out.z, 0, 1e-7f);
}

} // namespace

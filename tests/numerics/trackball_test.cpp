// The trackball kit: the vector twins against each other, the trackball's
// surface, drags, quaternion composition and the conversions, with the
// edge cases of each.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float pi = 3.14159265f;

TEST(TrackballVectors, TwinsAgreeAndOutputsMayAlias)
{
    float a[3] = {1, 2, 3}, b[3] = {-2, 0.5f, 4}, o[3];
    double ad[3] = {1, 2, 3}, bd[3] = {-2, 0.5, 4}, od[3];
    vcross(a, b, o);
    vdcross(ad, bd, od);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(double(o[k]), od[k]);
    vcross(a, b, a); // into an input
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(a[k], o[k]);
    EXPECT_EQ(vdot(b, b), 20.25f);
    EXPECT_EQ(vddot(bd, bd), 20.25);
    EXPECT_EQ(vlength(b), 4.5f);
    vsub(b, b, o);
    vadd(o, b, o);
    vscale(o, 2);
    vdset(od, -4, 1, 8);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(double(o[k]), od[k]);
    vnormal(o);
    vdnormal(od);
    EXPECT_FLOAT_EQ(vlength(o), 1);
    EXPECT_DOUBLE_EQ(vdlength(od), 1);
    vzero(o);
    vnormal(o); // unguarded
    EXPECT_FALSE(std::isfinite(o[0]));
}

TEST(Trackball, SurfaceHeights)
{
    EXPECT_EQ(tb_project_to_sphere(0, 0), 0.4f);
    EXPECT_EQ(tb_project_to_sphere(0.4f, 0), 0.080000006f / 0.4f);
    EXPECT_EQ(tb_project_to_sphere(0.4f, 0), 0.20000002f);
    EXPECT_EQ(tb_project_to_sphere(0, -1), 0.080000006f);
}

TEST(Trackball, Drags)
{
    float q[4] = {9, 9, 9, 9};
    trackball(q, 0.3f, -0.2f, 0.3f, -0.2f);
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], 0);
    EXPECT_EQ(q[3], 1);

    // Far apart: t saturates at 1, a half turn about -y.
    trackball(q, -1, 0, 1, 0);
    EXPECT_NEAR(q[0], 0, 1e-6);
    EXPECT_NEAR(q[1], -1, 1e-6);
    EXPECT_NEAR(q[2], 0, 1e-6);
    EXPECT_NEAR(q[3], 0, 1e-6);

    // A small drag to the right: a small angle about -y (the axis is P2 x P1).
    trackball(q, 0, 0, 0.1f, 0);
    EXPECT_LT(q[1], 0);
    EXPECT_GT(q[3], 0.99f);
    EXPECT_NEAR(q[0], 0, 1e-7);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-6);
}

TEST(Trackball, QuaternionsAndAxes)
{
    float axis[3] = {7, 7, 7}, angle = 5;
    const float identity[4] = {0, 0, 0, 1};
    quat_to_axis(identity, axis, &angle);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(axis[0], 0);
    EXPECT_EQ(axis[1], 0);
    EXPECT_EQ(axis[2], 0);

    float out[4];
    const float two[4] = {0, 0, 0, 2};
    add_quats(two, identity, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 0.5f);
    add_quats(identity, identity, out);
    EXPECT_EQ(out[3], 1);

    // q1 acts first: x by 90 degrees then z by 90 degrees takes y to x.
    float ax[3] = {2, 0, 0}, az[3] = {0, 0, 1}, qx[4], qz[4], m[16];
    axis_to_quat(ax, pi / 2, qx);
    EXPECT_EQ(ax[0], 1); // normalised in place
    axis_to_quat(az, pi / 2, qz);
    add_quats(qx, qz, out);
    build_rotmatrix(m, out);
    const float y[4] = {0, 1, 0, 1};
    float p[4];
    transform_point(y, m, p);
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 0, 1e-6);
    EXPECT_NEAR(p[2], 1, 1e-6);
    EXPECT_EQ(p[3], 1);

    // The same rotation through Euler angles.
    const float angles[3] = {pi / 2, 0, pi / 2};
    float axis2[3], angle2;
    xyz_to_axis(angles, axis2, &angle2);
    float back[4];
    axis_to_quat(axis2, angle2, back);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(back[k], out[k], 1e-6);

    float e[3];
    axis_to_xyz(axis2, angle2, e);
    EXPECT_NEAR(e[0], pi / 2, 1e-5);
    EXPECT_NEAR(e[1], 0, 1e-5);
    EXPECT_NEAR(e[2], pi / 2, 1e-5);
}

TEST(Trackball, EulerGimbalCase)
{
    const float y[3] = {0, 1, 0};
    float e[3] = {9, 9, 9};
    axis_to_xyz(y, pi / 2, e);
    EXPECT_EQ(e[1], 1.5707964f);
    EXPECT_EQ(e[0], 0);
}

TEST(Trackball, RotationMatrixAndTransform)
{
    const float s = std::sqrt(0.5f);
    const float q[4] = {0, 0, s, s}; // 90 degrees about z
    float m[16];
    build_rotmatrix(m, q);
    const float want[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(m[k], want[k], 1e-7) << k;
    float t[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 10, 20, 30, 1};
    float p[4] = {1, 1, 1, 1};
    transform_point(p, t, p); // in place
    EXPECT_EQ(p[0], 11);
    EXPECT_EQ(p[1], 22);
    EXPECT_EQ(p[2], 33);
    EXPECT_EQ(p[3], 1);
}

} // namespace

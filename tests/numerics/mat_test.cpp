// 3x3 and 4x4 matrices: access, products, inverses, transforms and builders.
#include "vexil/vecmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Half of this float is the same value as 1.5707964f, the quarter turn that the gimbal lock checks
// compare against.
constexpr float pi = 3.14159265f;

// Compares element by element in storage order, for either matrix size. A tol of 0 demands equal
// values, and a NaN fails at any tolerance, so NaN results need a check of their own.
template <class M> void expect_mat(const M &got, const M &want, float tol = 1e-6f)
{
    for (size_t k = 0; k < std::size(got.vals); ++k)
        EXPECT_NEAR(got.vals[k], want.vals[k], tol) << "element " << k;
}

// Each element equals its storage index, column * 4 + row, so a value read back tells where it
// came from and an overwritten element shows up.
vxl_mat4 numbered4()
{
    vxl_mat4 m;
    for (int k = 0; k < 16; ++k)
        m.vals[k] = static_cast<float>(k);
    return m;
}

vxl_mat4 diag4(float a, float b, float c, float d)
{
    vxl_mat4 m = {};
    // The diagonal of a column-major 4x4 lies 5 apart: 0, 5, 10, 15.
    m.vals[0] = a;
    m.vals[5] = b;
    m.vals[10] = c;
    m.vals[15] = d;
    return m;
}

// A rotation, a scale and a translation: invertible and not symmetric.
vxl_mat4 general4()
{
    vxl_mat4 m;
    // The identity defines all 16 elements first. The calls below are not relied on to fill the
    // bottom row, and m starts uninitialised.
    vxl_mat4_identity(&m);
    const vxl_vec3 axis = {0.36f, 0.48f, 0.8f}, t = {1, -2, 3};
    vxl_mat4_from_axisangle(&m, &axis, 0.9f);
    vxl_mat4_set_translation(&m, &t);
    // Elements 0 to 2 are the first column, so this doubles x before the rotation is applied. The
    // column then has length 2 and the determinant is 2, so the transpose of the 3x3 part is not
    // its inverse.
    m.vals[0] *= 2;
    m.vals[1] *= 2;
    m.vals[2] *= 2;
    return m;
}

// Reading row or column i leaves out as it was; writing it leaves m so.
template <class M, class V>
void expect_index_ignored(const M &m, int i, void (*get_row)(V *, int, const M *), void (*get_col)(V *, int, const M *),
                          void (*set_row)(M *, int, const V *), void (*set_col)(M *, int, const V *))
{
    V keep;
    // Fills all components through a float range, 3 for a vec3 and 4 for a vec4, so V must consist
    // of consecutive floats starting at x.
    std::fill(&keep.x, &keep.x + sizeof keep / sizeof(float), 7.0f);
    V out = keep;
    get_row(&out, i, &m);
    get_col(&out, i, &m);
    EXPECT_EQ(std::memcmp(&out, &keep, sizeof out), 0);
    // Both writes go to one copy, compared exactly, so a change made by either setter is caught.
    M w = m;
    set_row(&w, i, &keep);
    set_col(&w, i, &keep);
    expect_mat(w, m, 0);
}

TEST(Mat, CoordinatesAndRowsRefuseIndicesOutsideTheMatrix)
{
    const vxl_mat4 m = numbered4();
    // Row 1, column 3 is element 4 * 3 + 1 = 13. The next line would give 4 if row 4 were simply
    // added to the offset, so the 0 shows that the index was refused.
    EXPECT_EQ(vxl_mat4_get_coord(&m, 1, 3), 13);
    EXPECT_EQ(vxl_mat4_get_coord(&m, 4, 0), 0);
    EXPECT_EQ(vxl_mat4_get_coord(&m, 0, -1), 0);
    vxl_mat3 m3 = {{0, 1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(vxl_mat3_get_coord(&m3, 2, 1), 5);
    EXPECT_EQ(vxl_mat3_get_coord(&m3, 3, 0), 0);

    // -1 does not occur in m, so a component left unwritten would be noticed. A row steps through
    // storage by 4 (1, 5, 9, 13), while a column is contiguous (12 to 15).
    vxl_vec4 row = {-1, -1, -1, -1};
    vxl_mat4_get_row(&row, 1, &m);
    EXPECT_TRUE(row.x == 1 && row.y == 5 && row.z == 9 && row.w == 13);
    vxl_mat4_get_col(&row, 3, &m);
    EXPECT_TRUE(row.x == 12 && row.y == 13 && row.z == 14 && row.w == 15);

    // Negative and past-the-end indices touch nothing, for reading and writing.
    for (int i : {-1, -4, 4, 1 << 30}) {
        // The range check has to be on i itself: 4 * (1 << 30) is 2^32, which does not fit a
        // 32-bit int, so a check on the computed offset could be fooled.
        SCOPED_TRACE(i);
        expect_index_ignored(m, i, vxl_mat4_get_row, vxl_mat4_get_col, vxl_mat4_set_row, vxl_mat4_set_col);
        expect_index_ignored(m3, i, vxl_mat3_get_row, vxl_mat3_get_col, vxl_mat3_set_row, vxl_mat3_set_col);
    }

    const vxl_vec3 r = {-1, -2, -3};
    vxl_mat3_set_row(&m3, 2, &r);
    EXPECT_TRUE(m3.vals[2] == -1 && m3.vals[5] == -2 && m3.vals[8] == -3);

    float r0[3], r1[3], r2[3];
    // The array form is a table of row pointers, indexed [row][column], so the column-major
    // storage is transposed on the way out and back again on the way in.
    float *rows[3] = {r0, r1, r2};
    vxl_mat3_to_array3x3(&m3, rows);
    EXPECT_EQ(r0[1], 3); // element (0, 1)
    vxl_mat3 back;
    vxl_mat3_from_array3x3(&back, rows);
    expect_mat(back, m3, 0);
}

// The product against the plain sum (column-major: out(r, c) = sum of
// a(r, k) b(k, c)), into a separate output and into either factor.
template <class M> void expect_product(const M &a, const M &b, void (*mult)(M *, const M *, const M *))
{
    constexpr int n = sizeof(M) == sizeof(vxl_mat3) ? 3 : 4;
    M ab;
    mult(&ab, &a, &b);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            // Summed independently of the library. The comparison below allows a few units in the
            // last place, since the order of additions may differ.
            float s = 0;
            for (int k = 0; k < n; ++k)
                s += a.vals[n * k + r] * b.vals[n * c + k];
            EXPECT_FLOAT_EQ(ab.vals[n * c + r], s) << r << ", " << c;
        }
    // With the output aliasing a factor the result must equal ab exactly. An implementation that
    // stored elements before it had read all its inputs would fail here. x is reloaded from b
    // before the second case.
    M x = a;
    mult(&x, &x, &b);
    expect_mat(x, ab, 0);
    x = b;
    mult(&x, &a, &x);
    expect_mat(x, ab, 0);
}

TEST(Mat, ProductsMayWriteOverEitherFactor)
{
    const vxl_mat4 a = general4();
    expect_product(a, numbered4(), vxl_mat4_mult);
    vxl_mat3 a3;
    vxl_mat3_from_mat4(&a3, &a);
    expect_product(a3, vxl_mat3{{1, 2, 3, 4, 5, 6, 7, 8, 10}}, vxl_mat3_mult);
}

TEST(Mat, Mat4Inverse)
{
    vxl_mat4 out;
    const vxl_mat4 d = diag4(2, 2, 2, 1);
    vxl_mat4_get_inverse(&out, &d);
    expect_mat(out, diag4(0.5f, 0.5f, 0.5f, 1));
    // The determinant is -1, so a negative one must not be taken for singular. A mirror is its own
    // inverse.
    const vxl_mat4 mirror = diag4(-1, 1, 1, 1);
    vxl_mat4_get_inverse(&out, &mirror);
    expect_mat(out, mirror);
    // A singular 4x4 yields the zero matrix, unlike the 3x3 inverse, which yields NaN. Since out
    // still holds the mirror, the zeros must really have been written.
    const vxl_mat4 zero = {};
    vxl_mat4_get_inverse(&out, &zero);
    expect_mat(out, zero, 0);

    const vxl_mat4 g = general4();
    vxl_mat4 one, id;
    vxl_mat4_get_inverse(&out, &g);
    vxl_mat4_mult(&one, &g, &out);
    vxl_mat4_identity(&id);
    expect_mat(one, id, 1e-5f);

    // Small scales, as nodes shrink their objects: their determinants lie
    // far below 1e-5 and still invert exactly.
    const vxl_mat4 node = general4();
    vxl_mat4 scaled;
    for (float s : {0.01f, 0.001f, 1e-6f}) {
        SCOPED_TRACE(s);
        // The determinant is s cubed, down to 1e-18 for s = 1e-6, which a float still holds.
        const vxl_mat4 tiny = diag4(s, s, s, 1), tiny_inverse = diag4(1 / s, 1 / s, 1 / s, 1);
        vxl_mat4_get_inverse(&out, &tiny);
        // The tolerance is relative because the diagonal reaches 1e6. Where the expected element
        // is 0 the tolerance is 0 too, so those elements must be exactly zero.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(out.vals[k], tiny_inverse.vals[k], 1e-5f * std::fabs(tiny_inverse.vals[k])) << k;
        // Multiplying by tiny on the right shrinks the first three columns and keeps the
        // translation, so the matrix mixes very small and ordinary elements.
        vxl_mat4_mult(&scaled, &node, &tiny);
        vxl_mat4_get_inverse(&out, &scaled);
        vxl_mat4_mult(&one, &scaled, &out);
        expect_mat(one, id, 1e-5f);
    }

    // A rigid transform: the cheap inverse agrees with the general one.
    vxl_mat4 rigid, fast, full;
    // The axis has unit length and no scale is applied, so the 3x3 part is a pure rotation.
    // general4 would not do here because of its doubled column.
    vxl_mat4_identity(&rigid);
    const vxl_vec3 axis = {0, 0.6f, 0.8f}, t = {4, 5, -6};
    vxl_mat4_from_axisangle(&rigid, &axis, 1.1f);
    vxl_mat4_set_translation(&rigid, &t);
    vxl_mat4_get_inverse_rot_trans(&fast, &rigid);
    vxl_mat4_get_inverse(&full, &rigid);
    expect_mat(fast, full, 1e-5f);
}

TEST(Mat, Mat3InverseAndDeterminant)
{
    const vxl_mat3 zero = {};
    vxl_mat3 out;
    // A zero determinant makes all nine elements NaN, so callers can't test for a zero matrix as
    // with the 4x4 inverse. NaN compares unequal even to itself, hence isnan.
    vxl_mat3_get_inverse(&out, &zero);
    for (float v : out.vals)
        EXPECT_TRUE(std::isnan(v));

    const vxl_mat3 m = {{2, 1, 0, -1, 3, 1, 0.5f, 0, 4}};
    // Expansion along the first stored triple (2, 1, 0): 24 + 4.5 + 0 = 28.5. Reading the triples
    // as rows or columns gives the same determinant.
    EXPECT_NEAR(vxl_mat3_determinant(&m), 2 * 12 - 1 * (-4 - 0.5f) + 0, 1e-5f);
    vxl_mat3_get_inverse(&out, &m);
    vxl_mat3 one;
    vxl_mat3_mult(&one, &m, &out);
    expect_mat(one, vxl_mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, 1e-6f);
}

TEST(Mat, TransformsOfPointsAndDirections)
{
    const vxl_mat4 g = general4();
    const vxl_vec3 p = {0.5f, -1, 2};
    vxl_vec3 a, b;
    // The vec3 form acts as if w were 1, so it must match the vec4 product of p4. The direction
    // form below leaves the translation out, and the difference is general4's t.
    vxl_mat4_mult_vec3(&a, &g, &p);
    const vxl_vec4 p4 = {p.x, p.y, p.z, 1};
    vxl_vec4 a4;
    vxl_mat4_mult_vec4(&a4, &g, &p4);
    EXPECT_NEAR(a.x, a4.x, 1e-6f);
    EXPECT_NEAR(a.z, a4.z, 1e-6f);
    vxl_mat4_mult_vec3_dir(&b, &g, &p);
    EXPECT_NEAR(a.x - b.x, 1, 1e-6f); // the translation only
    EXPECT_NEAR(a.y - b.y, -2, 1e-6f);

    // The row forms are the column forms of the transpose.
    vxl_mat4 gt;
    vxl_mat4_get_transpose(&gt, &g);
    vxl_vec3 rowform;
    vxl_vec3_mult_mat4(&rowform, &p, &gt);
    EXPECT_NEAR(rowform.x, a.x, 1e-6f);
    EXPECT_NEAR(rowform.y, a.y, 1e-6f);
    vxl_vec4 r4;
    vxl_vec4_mult_mat4(&r4, &p4, &gt);
    EXPECT_NEAR(r4.w, a4.w, 1e-6f);

    // Projection: divided by w, but not by a w of 0.
    vxl_mat4 proj;
    vxl_mat4_perspective(&proj, 90, 1, 1, 10);
    // At 90 degrees and aspect 1 the x and y factors are 1 and w is -z = 2, so 1 / 2 gives 0.5.
    const vxl_vec3 q = {1, 1, -2};
    vxl_mat4_mult_vec3_pos(&a, &proj, &q);
    EXPECT_NEAR(a.x, 0.5f, 1e-6f);
    EXPECT_NEAR(a.y, 0.5f, 1e-6f);
    const vxl_vec3 on_eye_plane = {1, 2, 0};
    vxl_mat4_mult_vec3_pos(&a, &proj, &on_eye_plane); // w = -z = 0
    // With w = 0 the position form must return the undivided result, which is what the plain
    // product gives. The row form below must take the same path.
    vxl_mat4_mult_vec3(&b, &proj, &on_eye_plane);
    EXPECT_TRUE(vxl_vec3_equal(&a, &b));
    vxl_mat4 projt;
    vxl_mat4_get_transpose(&projt, &proj);
    vxl_vec3_mult_mat4_pos(&b, &on_eye_plane, &projt);
    EXPECT_TRUE(vxl_vec3_equal(&a, &b));
}

TEST(Mat, Projections)
{
    vxl_mat4 m;
    vxl_mat4_perspective(&m, 90, 1, 1, 10);
    vxl_mat4 want = {};
    // 1 / tan(45 degrees) is 1. With near 1 and far 10, the depth terms are -(10 + 1) / 9 and -2 *
    // 10 * 1 / 9, and the -1 in element 11 copies -z into w.
    want.vals[0] = want.vals[5] = 1;
    want.vals[10] = -11.0f / 9;
    want.vals[11] = -1;
    want.vals[14] = -20.0f / 9;
    expect_mat(m, want, 1e-6f);

    vxl_mat4_ortho(&m, -2, 2, -1, 1, 1, 3);
    // Widths 4, 2 and 2 give scales 2/4, 2/2 and -2/2, and the depth offset is -(3 + 1) / (3 - 1)
    // = -2. These values are exact in float, so the tolerance can be 0.
    want = diag4(0.5f, 1, -1, 1);
    want.vals[14] = -2;
    expect_mat(m, want, 0);

    // The eye already looks down -z with y up, so no rotation remains and the view matrix only
    // moves the world by -5.
    const vxl_vec3 eye = {0, 0, 5}, center = {0, 0, 0}, up = {0, 1, 0};
    vxl_mat4_look_at(&m, &eye, &center, &up);
    want = diag4(1, 1, 1, 1);
    want.vals[14] = -5;
    expect_mat(m, want, 0);

    // Looking from +x at the origin: the eye's view direction -f is -x.
    const vxl_vec3 side = {3, 0, 0};
    vxl_mat4_look_at(&m, &side, &center, &up);
    vxl_vec3 v;
    vxl_mat4_mult_vec3(&v, &m, &center);
    EXPECT_NEAR(v.z, -3, 1e-6f);
}

TEST(Mat, BuildersKeepTheElementsTheyDoNotOwn)
{
    // A quaternion holds the half angle, so this is a turn of 0.8 about z. Elements 0 and 1, the
    // image of the x axis, are therefore cos 0.8 and sin 0.8.
    const vxl_quat q = {0, 0, std::sin(0.4f), std::cos(0.4f)};
    vxl_mat4 m = numbered4();
    vxl_mat4_from_quat(&m, &q);
    for (int k : {3, 7, 11, 12, 13, 14, 15})
        EXPECT_EQ(m.vals[k], k) << k;
    EXPECT_NEAR(m.vals[0], std::cos(0.8f), 1e-6f);
    EXPECT_NEAR(m.vals[1], std::sin(0.8f), 1e-6f);

    // Axis and angle agree with the quaternion of the same turn.
    const vxl_vec3 axis = {0, 0, 1};
    vxl_mat3 a, b;
    vxl_mat3_from_axisangle(&a, &axis, 0.8f);
    vxl_mat3_from_quat(&b, &q);
    expect_mat(a, b, 1e-6f);

    vxl_mat4 s = numbered4();
    const vxl_vec3 sc = {2, 3, 4};
    vxl_mat4_set_scale(&s, &sc);
    vxl_vec3 got;
    vxl_mat4_get_scale(&got, &s);
    EXPECT_TRUE(vxl_vec3_equal(&got, &sc));
    // Setting the scale must leave the translation column, elements 12 to 14, at its numbered
    // values.
    vxl_mat4_get_translation(&got, &s);
    EXPECT_TRUE(got.x == 12 && got.y == 13 && got.z == 14);
}

TEST(Mat, FromUvTurnsUIntoV)
{
    const vxl_vec3 x = {1, 0, 0}, nx = {-1, 0, 0};
    vxl_mat3 m;
    vxl_mat3_from_uv(&m, &x, &x);
    expect_mat(m, vxl_mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, 0);
    // Opposite vectors define no unique turning axis. The expected answer is minus the identity,
    // which takes x to -x but has determinant -1, so it is not a rotation.
    vxl_mat3_from_uv(&m, &x, &nx);
    expect_mat(m, vxl_mat3{{-1, 0, 0, 0, -1, 0, 0, 0, -1}}, 0);

    // Both are unit vectors and neither parallel nor opposite, so this takes the general case,
    // where the determinant of 1 confirms a proper rotation.
    const vxl_vec3 u = {0.6f, 0.8f, 0}, v = {0, 0.6f, -0.8f};
    vxl_mat3_from_uv(&m, &u, &v);
    vxl_vec3 got;
    vxl_mat3_mult_vec3(&got, &m, &u);
    EXPECT_NEAR(got.x, v.x, 1e-6f);
    EXPECT_NEAR(got.y, v.y, 1e-6f);
    EXPECT_NEAR(got.z, v.z, 1e-6f);
    EXPECT_NEAR(vxl_mat3_determinant(&m), 1, 1e-5f);

    vxl_mat4 m4 = numbered4();
    vxl_mat4_from_uv(&m4, &x, &x);
    EXPECT_EQ(m4.vals[0], 1);
    EXPECT_EQ(m4.vals[12], 12);
}

using from_fn = void (*)(vxl_mat3 *, double, double, double);
using to_fn = int (*)(const vxl_mat3 *, float *);

// One row per rotation order. The two functions use different conventions: from takes its angles
// in the order's sequence and to stores them by axis, x first. For yzx, the second argument of
// from is the z angle, but to writes it to angles[2].
struct euler_row {
    const char *name;
    int axis[3];
    from_fn from;
    // Returns 1 when the angles are unique and 0 at gimbal lock, where it still fills in a usable
    // set.
    to_fn to;
};

const euler_row euler_rows[] = {
    {"xyz", {0, 1, 2}, vxl_mat3_from_eulerxyz, vxl_mat3_to_eulerxyz},
    {"xzy", {0, 2, 1}, vxl_mat3_from_eulerxzy, vxl_mat3_to_eulerxzy},
    {"yxz", {1, 0, 2}, vxl_mat3_from_euleryxz, vxl_mat3_to_euleryxz},
    {"yzx", {1, 2, 0}, vxl_mat3_from_euleryzx, vxl_mat3_to_euleryzx},
    {"zxy", {2, 0, 1}, vxl_mat3_from_eulerzxy, vxl_mat3_to_eulerzxy},
    {"zyx", {2, 1, 0}, vxl_mat3_from_eulerzyx, vxl_mat3_to_eulerzyx},
};

vxl_mat3 turn(int axis, float angle)
{
    // Indexing from the address of x relies on x, y and z being adjacent floats.
    vxl_vec3 u = {0, 0, 0};
    (&u.x)[axis] = 1;
    vxl_mat3 m;
    vxl_mat3_from_axisangle(&m, &u, angle);
    return m;
}

TEST(Mat, EulerOrdersRoundTrip)
{
    // Indexed by axis, not by sequence. All magnitudes stay below a quarter turn, so each order
    // has a unique answer to recover.
    const float by_axis[3] = {0.3f, -0.5f, 0.7f};
    for (const euler_row &r : euler_rows) {
        SCOPED_TRACE(r.name);
        // Negated angles in the order's sequence give R_first R_second R_third.
        vxl_mat3 m;
        // For yzx this passes 0.5, -0.7, -0.3. The sign is not undone by to, which returns the
        // positive by_axis values, so feeding its output back into from needs a negation.
        r.from(&m, -by_axis[r.axis[0]], -by_axis[r.axis[1]], -by_axis[r.axis[2]]);
        vxl_mat3 want = turn(r.axis[0], by_axis[r.axis[0]]), second = turn(r.axis[1], by_axis[r.axis[1]]),
                 third = turn(r.axis[2], by_axis[r.axis[2]]);
        // Builds first * (second * third) in place, which relies on the product accepting its
        // output as a factor.
        vxl_mat3_mult(&second, &second, &third);
        vxl_mat3_mult(&want, &want, &second);
        expect_mat(m, want, 1e-6f);

        // The 9s make an angle that was not written fail the comparison.
        float angles[3] = {9, 9, 9};
        EXPECT_EQ(r.to(&m, angles), 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(angles[i], by_axis[i], 1e-5f) << "axis " << i;
    }
}

TEST(Mat, EulerGimbalLock)
{
    vxl_mat3 m;
    vxl_mat3_from_eulerxyz(&m, -0.4, -pi / 2, 0);
    // Element 6 is (0, 2), the sine of the middle angle in this order. Forcing it to exactly 1
    // puts the matrix on the pole whatever the builder's rounding.
    m.vals[6] = 1;
    float angles[3];
    EXPECT_EQ(vxl_mat3_to_eulerxyz(&m, angles), 0);
    // At the pole only a combination of the outer angles is determined, so the third is set to 0
    // and the first carries the whole turn, here 0.4.
    EXPECT_FLOAT_EQ(angles[0], std::atan2(m.vals[1], m.vals[4]));
    EXPECT_EQ(angles[1], 1.5707964f);
    EXPECT_EQ(angles[2], 0);
    EXPECT_NEAR(angles[0], 0.4f, 1e-5f);

    // Only this element changes, so the matrix is no longer a rotation. It serves to select the
    // lower pole, where the first angle takes the opposite sign.
    m.vals[6] = -1;
    EXPECT_EQ(vxl_mat3_to_eulerxyz(&m, angles), 0);
    EXPECT_EQ(angles[1], -1.5707964f);
    EXPECT_FLOAT_EQ(angles[0], -std::atan2(m.vals[1], m.vals[4]));

    m.vals[6] = 1.5f; // outside [-1, 1]: the upper pole
    EXPECT_EQ(vxl_mat3_to_eulerxyz(&m, angles), 0);
    EXPECT_EQ(angles[1], 1.5707964f);

    // Every order locks at a middle angle of a quarter turn.
    for (const euler_row &r : euler_rows) {
        SCOPED_TRACE(r.name);
        // Here the pole element is left as the builder rounds it, so the lock must be recognised
        // without an exact 1 or -1. The pole's sign may differ between orders, hence the fabs
        // below.
        r.from(&m, -0.25, -pi / 2, -0.25);
        EXPECT_EQ(r.to(&m, angles), 0);
        EXPECT_EQ(std::fabs(angles[r.axis[1]]), 1.5707964f);
        EXPECT_EQ(angles[r.axis[2]], 0);
    }
}

TEST(Mat, TangentBasis)
{
    // Texture coordinates that follow x and y: tangent x, bitangent y, normal z.
    const vxl_vec3 p0 = {0, 0, 0}, p1 = {2, 0, 0}, p2 = {0, 3, 0};
    const vxl_vec2 t0 = {0, 0}, t1 = {1, 0}, t2 = {0, 1};
    vxl_mat3 m;
    // With no normal given, N comes from the tangent and bitangent. The edge (2, 0, 0) belongs to
    // a texture step of (1, 0) and is normalised to length 1.
    vxl_mat3_tangent_basis(&m, &p0, &p1, &p2, &t0, &t1, &t2, nullptr);
    expect_mat(m, vxl_mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, 1e-6f);

    // A normal on the other side flips N only.
    const vxl_vec3 down = {0, 0, -1};
    vxl_mat3_tangent_basis(&m, &p0, &p1, &p2, &t0, &t1, &t2, &down);
    expect_mat(m, vxl_mat3{{1, 0, 0, 0, 1, 0, 0, 0, -1}}, 1e-6f);

    // A degenerate mapping keeps the caller's tangent and bitangent.
    m = {};
    const vxl_vec3 ty = {0, 1, 0}, bz = {0, 0, 1};
    // Rows 0 and 1 hold the tangent and bitangent and act as input here, so they must be set
    // before the call. Three equal texture coordinates give no direction to derive new ones from.
    vxl_mat3_set_row(&m, 0, &ty);
    vxl_mat3_set_row(&m, 1, &bz);
    vxl_mat3_tangent_basis(&m, &p0, &p1, &p2, &t0, &t0, &t0, nullptr);
    vxl_vec3 row;
    vxl_mat3_get_row(&row, 0, &m);
    EXPECT_TRUE(vxl_vec3_equal(&row, &ty));
    // N is still computed, from the kept rows: y cross z is x.
    vxl_mat3_get_row(&row, 2, &m);
    EXPECT_NEAR(row.x, 1, 1e-6f);
}

} // namespace

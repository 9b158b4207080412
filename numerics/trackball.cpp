// The virtual trackball kit. The vector helpers are one template for the
// float32 and float64 twins; the rotation functions work on float32 values
// with the float64 steps the kit has always taken, so that drags give the
// same quaternions to the last bit.
#include "vexil/trackball.h"
#include "vexil/math.h"

#include <cmath>

namespace {

// Turns pointer drags into rotations and converts rotations between quaternions, axis and angle,
// angles about x, y and z, and 4 x 4 matrices. A drag enters at trackball, which lifts both points
// to a surface with tb_project_to_sphere and hands the axis and angle between them to
// axis_to_quat; add_quats joins such results. Quaternions are stored x, y, z, w, and
// build_rotmatrix writes the layout transform_point reads. No state is kept between calls.
template <class T> void zero(T *v)
{
    v[0] = v[1] = v[2] = T(0);
}

template <class T> void set(T *v, T x, T y, T z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

template <class T> void sub(const T *a, const T *b, T *out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] - b[k];
}

template <class T> void add(const T *a, const T *b, T *out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] + b[k];
}

template <class T> void copy(const T *src, T *dst)
{
    for (int k = 0; k < 3; ++k)
        dst[k] = src[k];
}

// Through a temporary: out may be a or b.
template <class T> void cross(const T *a, const T *b, T *out)
{
    const T t[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    copy(t, out);
}

template <class T> T dot(const T *a, const T *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

template <class T> T length(const T *v)
{
    return T(vxl_math_sqrt(double(dot(v, v))));
}

template <class T> void scale(T *v, T f)
{
    for (int k = 0; k < 3; ++k)
        v[k] *= f;
}

template <class T> void divide(T *v, T d)
{
    for (int k = 0; k < 3; ++k)
        v[k] /= d;
}

template <class T> void normal(T *v)
{
    divide(v, length(v));
}

// tb_project_to_sphere holds the square of this and half that square as float32 literals, so a new
// radius means changing those two as well.
constexpr double radius = 0.4;

} // namespace

extern "C" {

// The twins, each one instance of its template.
#define VXL_TB_DEFINE_(T, p)                                                                       \
    VXL_API void p##zero(T *v) { zero(v); }                                                        \
    VXL_API void p##set(T *v, T x, T y, T z) { set(v, x, y, z); }                                  \
    VXL_API void p##sub(const T *a, const T *b, T *out) { sub(a, b, out); }                        \
    VXL_API void p##add(const T *a, const T *b, T *out) { add(a, b, out); }                        \
    VXL_API void p##copy(const T *src, T *dst) { copy(src, dst); }                                 \
    VXL_API void p##cross(const T *a, const T *b, T *out) { cross(a, b, out); }                    \
    VXL_API T p##length(const T *v) { return length(v); }                                          \
    VXL_API void p##scale(T *v, T f) { scale(v, f); }                                              \
    VXL_API void p##normal(T *v) { normal(v); }                                                    \
    VXL_API T p##dot(const T *a, const T *b) { return dot(a, b); }
VXL_TRACKBALL_TWINS(VXL_TB_DEFINE_)
#undef VXL_TB_DEFINE_

VXL_API float tb_project_to_sphere(float x, float y)
{
    const float d = float(vxl_math_sqrt(double(x * x + y * y)));
    // The two surfaces meet at d = 0.2828, where the sphere gives sqrt(0.16 - 0.08) and the sheet
    // 0.08 / 0.2828, both 0.2828, so the depth does not jump as a drag crosses over.
    if (double(d) < radius * 0.7071067811865476) // on the sphere
        return float(vxl_math_sqrt(double(0.16000001f - d * d)));
    return 0.080000006f / d; // on the hyperbolic sheet r^2 / 2d
}

VXL_API void trackball(float *q, float p1x, float p1y, float p2x, float p2y)
{
    // Equal points span no axis: their cross product is zero and normalizing it would divide by
    // zero.
    if (p1x == p2x && p1y == p2y) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        return;
    }
    float p1[3] = {p1x, p1y, tb_project_to_sphere(p1x, p1y)};
    float p2[3] = {p2x, p2y, tb_project_to_sphere(p2x, p2y)};
    float axis[3], d[3];
    cross(p2, p1, axis);
    sub(p1, p2, d);
    // Half the chord over the radius is the sine of half the turn: a chord of 0.4 gives t = 0.5
    // and a turn of 60 degrees. Points on the sheet can lie further apart than the diameter, hence
    // the clamp before asin.
    double t = double(length(d)) / (2.0 * radius);
    t = t > 1.0 ? 1.0 : t < -1.0 ? -1.0 : t;
    axis_to_quat(axis, float(2.0 * vxl_math_asin(t)), q);
}

VXL_API void axis_to_quat(float *axis, float angle, float *q)
{
    // Works in place, so the caller's axis comes back normalized.
    normal(axis);
    copy(axis, q);
    scale(q, float(vxl_math_sin(double(angle) * 0.5)));
    q[3] = float(vxl_math_cos(double(angle) * 0.5));
}

VXL_API void quat_to_axis(const float *q, float *axis, float *angle)
{
    *angle = float(2.0 * vxl_math_acos(double(q[3])));
    const float s = float(vxl_math_sqrt(1.0 - double(q[3]) * double(q[3])));
    copy(q, axis);
    // s is the sine of half the angle. Dividing by a tiny s would only magnify rounding noise, so
    // the axis then stays the raw vector part.
    if (std::fabs(s) >= 0.0005f)
        divide(axis, s);
}

VXL_API void add_quats(const float *q1, const float *q2, float *out)
{
    // Both inputs are copied before out is written, so out may be q1 or q2; xyz_to_axis relies on
    // that.
    const double a[3] = {q1[0], q1[1], q1[2]}, b[3] = {q2[0], q2[1], q2[2]};
    const double aw = q1[3], bw = q2[3];
    double t1[3], t2[3], t3[3], v[4];
    copy(a, t1);
    scale(t1, bw);
    copy(b, t2);
    scale(t2, aw);
    // With b first the product is q2 times q1, the rotation that applies q1 before q2.
    cross(b, a, t3);
    add(t1, t2, v);
    add(t3, v, v);
    v[3] = aw * bw - dot(a, b);
    const double n = v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3];
    for (int k = 0; k < 4; ++k)
        out[k] = float(v[k] / n);
}

VXL_API void xyz_to_axis(const float *angles, float *axis, float *angle)
{
    float ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    float qx[4], qy[4], qz[4], q[4];
    axis_to_quat(ax, angles[0], qx);
    axis_to_quat(ay, angles[1], qy);
    add_quats(qx, qy, q);
    axis_to_quat(az, angles[2], qz);
    add_quats(q, qz, q);
    const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    for (float &c : q)
        c /= n;
    quat_to_axis(q, axis, angle);
}

VXL_API void axis_to_xyz(const float *axis, float angle, float *out)
{
    const double x = axis[0], y = axis[1], z = axis[2];
    // The sine, cosine and 1 - cosine are kept in float32, so that a unit axis
    // at a right angle meets the gimbal case exactly (float64 would leave e a
    // hair above -1 and fall into atan2 of near-zero terms).
    const double c = float(vxl_math_cos(double(angle))), s = float(vxl_math_sin(double(angle))), t = float(1.0 - c);
    const double e = x * z * t - y * s; // row 2, column 0 of the rotation
    // e is minus the sine of the y angle. At either end of the range x and z turn about the same
    // line, so x is set to 0 and z takes the whole turn. The unit y axis at a right angle has s =
    // 1, so e = -1 and the y angle is 1.5707964.
    if (e > -1 && e < 1) {
        out[2] = float(vxl_math_atan2(x * y * t + z * s, x * x * t + c));
        out[1] = float(vxl_math_asin(-e));
        out[0] = float(vxl_math_atan2(s * x + y * z * t, z * z * t + c));
    } else if (e <= -1) {
        out[2] = float(-vxl_math_atan2(x * y * t - z * s, y * s + x * z * t));
        out[0] = 0;
        out[1] = 1.5707964f;
    } else {
        out[2] = float(vxl_math_atan2(-(x * y * t - z * s), -(y * s + x * z * t)));
        out[0] = 0;
        out[1] = -1.5707964f;
    }
}

VXL_API void build_rotmatrix(float *m, const float *q)
{
    // Expects a unit quaternion. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives m[1] = 1
    // and m[4] = -1, so transform_point carries the x axis to the y axis.
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    auto diagonal = [](float a2, float b2) { return float(1.0 - 2.0 * (double(a2) + double(b2))); };
    m[0] = diagonal(y * y, z * z);
    m[1] = 2.0f * (x * y + z * w);
    m[2] = 2.0f * (z * x - y * w);
    m[4] = 2.0f * (x * y - z * w);
    m[5] = diagonal(x * x, z * z);
    m[6] = 2.0f * (x * w + y * z);
    m[8] = 2.0f * (y * w + z * x);
    m[9] = 2.0f * (y * z - x * w);
    m[10] = diagonal(x * x, y * y);
    m[3] = m[7] = m[11] = m[12] = m[13] = m[14] = 0;
    m[15] = 1;
}

VXL_API void transform_point(const float *p, const float *m, float *out)
{
    // Gathered apart from out, so that out may be p.
    float r[4];
    for (int k = 0; k < 4; ++k)
        r[k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k] * p[3];
    for (int k = 0; k < 4; ++k)
        out[k] = r[k];
}

} // extern "C"

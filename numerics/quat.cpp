// Quaternion rotations: products, conversions to and from matrices, axes and
// angles, arcs, interpolations and the trackball.
#include "numerics/vec_family.hpp"

namespace {

namespace vecn = vxl::vecn;

// The components run x, y, z, w, so the 1 is the real part.
constexpr vxl_quat identity = {0, 0, 0, 1};

vxl_vec3 vector_part(const vxl_quat &q)
{
    return {q.x, q.y, q.z};
}

vxl_vec3 cross(const vxl_vec3 &a, const vxl_vec3 &b)
{
    vxl_vec3 c;
    vxl_vec3_cross(&c, &a, &b);
    return c;
}

// The vector part scaled, w set: the form the log and exp results take.
vxl_quat with_vector(const vxl_quat &q, float s, float w)
{
    return {q.x * s, q.y * s, q.z * s, w};
}

} // namespace

extern "C" {

// Formed in a temporary: out may be a or b.
VXL_API void vxl_quat_mult(vxl_quat *out, const vxl_quat *a, const vxl_quat *b)
{
    *out = {a->w * b->x + a->x * b->w + a->y * b->z - a->z * b->y,
            a->w * b->y - a->x * b->z + a->y * b->w + a->z * b->x,
            a->w * b->z + a->x * b->y - a->y * b->x + a->z * b->w,
            a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z};
}

// The conjugate divided by the squared length, so q need not be a unit: (0, 0, 0, 2) gives n = 4
// and w = 0.5.
VXL_API void vxl_quat_inverse(vxl_quat *out, const vxl_quat *q)
{
    const float n = vecn::mag_sqr(q);
    // Written as a negated test so that a NaN length also yields the zero quaternion, as a zero q
    // does.
    if (!(n > 0)) {
        *out = {0, 0, 0, 0};
        return;
    }
    *out = {-q->x / n, -q->y / n, -q->z / n, q->w / n};
}

// Works in place. It equals the inverse for unit quaternions only, but needs no division.
VXL_API void vxl_quat_conj(vxl_quat *q)
{
    q->x = -q->x;
    q->y = -q->y;
    q->z = -q->z;
}

VXL_API void vxl_quat_get_conj(vxl_quat *out, const vxl_quat *q)
{
    *out = *q;
    vxl_quat_conj(out);
}

// For a unit q, scales the vector part to the length a = acos(w), which is half the rotation
// angle, and sets w to 0. For (1, 0, 0, 0), a is about 1.5708 and s about 1, so x becomes about
// 1.5708.
VXL_API void vxl_quat_log(vxl_quat *out, const vxl_quat *q)
{
    if (std::fabs(q->w) < 1) {
        const float a = vxl_math_fast_acos(q->w);
        const float s = vxl_math_fast_sin(a);
        // For a tiny sine the quotient a / s is not formed; the vector part is then returned
        // unscaled.
        if (std::fabs(s) >= 1e-5f) {
            *out = with_vector(*q, a / s, 0);
            return;
        }
    }
    *out = with_vector(*q, 1, 0);
}

// Undoes vxl_quat_log approximately, since both use the fast functions. The w of q is ignored. A
// zero vector has a = 0 and s = 0, so the factor 1 replaces 0 / 0 and the result is the identity.
VXL_API void vxl_quat_exp(vxl_quat *out, const vxl_quat *q)
{
    const float a = vxl_math_fast_sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
    const float s = vxl_math_fast_sin(a);
    const float c = vxl_math_fast_cos(a);
    *out = with_vector(*q, std::fabs(s) >= 1e-5f ? s / a : 1, c);
}

// v + 2w (u x v) + 2 u x (u x v), with u the vector part: q v q* for a unit q.
VXL_API void vxl_quat_mult_vec3(vxl_vec3 *out, const vxl_quat *q, const vxl_vec3 *v)
{
    const vxl_vec3 u = vector_part(*q);
    vxl_vec3 t = cross(u, *v);
    // Doubling t here puts the factor 2 into both later terms, w t and u x t. out is written in
    // the last step only, so it may be v.
    vecn::scale(&t, &t, 2.0f);
    const vxl_vec3 ut = cross(u, t);
    vxl_vec3 r = *v;
    vxl_vec3_madd(&r, &t, q->w);
    vecn::add(out, &r, &ut);
}

VXL_API void vxl_quat_from_mat3(vxl_quat *out, const vxl_mat3 *mat)
{
    const float *m = mat->vals;
    const float trace = m[0] + m[4] + m[8];
    // For a rotation matrix the trace is 4 w w - 1, so s is 2w and stays above 1 in this branch,
    // keeping the division well scaled. A quarter turn about z has trace 1, s = 1.4142 and r =
    // 0.3536, giving z = w = 0.7071.
    if (trace > 0) {
        const float s = vecn::root(trace + 1);
        const float r = 0.5f / s;
        *out = {(m[5] - m[7]) * r, (m[6] - m[2]) * r, (m[1] - m[3]) * r, 0.5f * s};
        return;
    }
    // The largest diagonal element picks the component computed from the root.
    int i = 0;
    if (m[4] > m[0])
        i = 1;
    // m[4 * i] is the diagonal element that won the first comparison. Ties keep the lower index.
    if (m[8] > m[4 * i])
        i = 2;
    // j and k follow i cyclically, which gives the difference for c[3] the right sign for each i.
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    // s is twice the size of component i. With the trace at or below 0, the largest of x, y, z is
    // at least 0.5, so s is at least 1. A half turn about x has diagonal 1, -1, -1: s = 2 and c[0]
    // = 1.
    const float s = vecn::root(m[4 * i] - m[4 * j] - m[4 * k] + 1);
    const float r = 0.5f / s;
    float c[4];
    c[i] = 0.5f * s;
    c[j] = (m[3 * i + j] + m[3 * j + i]) * r;
    c[k] = (m[3 * i + k] + m[3 * k + i]) * r;
    c[3] = (m[3 * j + k] - m[3 * k + j]) * r;
    *out = {c[0], c[1], c[2], c[3]};
}

// Reads only the upper 3x3 part, which must be a pure rotation; a scale would distort the result.
VXL_API void vxl_quat_from_mat4(vxl_quat *out, const vxl_mat4 *m)
{
    vxl_mat3 r;
    vxl_mat3_from_mat4(&r, m);
    vxl_quat_from_mat3(out, &r);
}

// The angle is in radians. The axis is normalised here, so any nonzero length will do, unlike in
// vxl_mat3_from_axisangle.
VXL_API void vxl_quat_from_axisangle(vxl_quat *out, const vxl_vec3 *axis, float angle)
{
    vxl_vec3 u = *axis;
    vecn::normalize(&u);
    const double half = angle / 2.0;
    const float s = static_cast<float>(std::sin(half));
    *out = {u.x * s, u.y * s, u.z * s, static_cast<float>(std::cos(half))};
}

VXL_API void vxl_quat_to_axisangle(const vxl_quat *q, vxl_vec3 *axis, float *angle)
{
    // Without a vector part there is no axis and the length below would be 0, so z and angle 0 are
    // returned.
    if (q->x == 0 && q->y == 0 && q->z == 0) {
        *axis = {0, 0, 1};
        *angle = 0;
        return;
    }
    *angle = static_cast<float>(2 * std::acos(static_cast<double>(q->w)));
    // In float64 the squares of very small float components do not underflow to 0, so len stays
    // nonzero.
    const double x = q->x, y = q->y, z = q->z;
    const double len = std::sqrt(x * x + y * y + z * z);
    *axis = {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len)};
}

// The product of the turns about y, z and x in that order, so a vector is turned about x first,
// then z, then y. Angles are in radians.
VXL_API void vxl_quat_from_xyz(vxl_quat *out, const float *angles)
{
    const double cx = std::cos(angles[0] / 2.0), sx = std::sin(angles[0] / 2.0);
    const double cy = std::cos(angles[1] / 2.0), sy = std::sin(angles[1] / 2.0);
    const double cz = std::cos(angles[2] / 2.0), sz = std::sin(angles[2] / 2.0);
    *out = {static_cast<float>(sy * sz * cx + cy * cz * sx), static_cast<float>(sy * cz * cx + cy * sz * sx),
            static_cast<float>(cy * sz * cx - sy * cz * sx), static_cast<float>(cy * cz * cx - sy * sz * sx)};
}

VXL_API void vxl_quat_to_xyz(const vxl_quat *q, float *angles)
{
    constexpr float half_pi = 1.5707964f;
    // For a unit q this is half the sine of the z angle. Beyond 0.499, about 86.4 degrees, the x
    // and y turns nearly share an axis, so the branch puts the whole turn into angles[1] and snaps
    // angles[2] to a quarter turn.
    const float test = q->x * q->y + q->z * q->w;
    if (test > 0.499f || test < -0.499f) { // at a pole the bank is 0
        const float sign = test > 0 ? 1.0f : -1.0f;
        angles[0] = 0;
        angles[1] = sign * 2 * static_cast<float>(std::atan2(static_cast<double>(q->x), static_cast<double>(q->w)));
        angles[2] = sign * half_pi;
        return;
    }
    const double x = q->x, y = q->y, z = q->z, w = q->w;
    angles[0] = static_cast<float>(std::atan2(2 * x * w - 2 * y * z, 1 - 2 * x * x - 2 * z * z));
    angles[1] = static_cast<float>(std::atan2(2 * y * w - 2 * x * z, 1 - 2 * y * y - 2 * z * z));
    angles[2] = static_cast<float>(std::asin(2.0 * test));
}

// The axes become matrix columns, the images of x, y and z under the rotation. They must be
// orthonormal and right-handed, as vxl_quat_from_mat3 assumes a rotation. vxl_quat_to_axes reads
// the same columns back.
VXL_API void vxl_quat_from_axes(vxl_quat *out, const vxl_vec3 *xaxis, const vxl_vec3 *yaxis, const vxl_vec3 *zaxis)
{
    vxl_mat3 m;
    vxl_mat3_set_col(&m, 0, xaxis);
    vxl_mat3_set_col(&m, 1, yaxis);
    vxl_mat3_set_col(&m, 2, zaxis);
    vxl_quat_from_mat3(out, &m);
}

VXL_API void vxl_quat_to_axes(const vxl_quat *q, vxl_vec3 *xaxis, vxl_vec3 *yaxis, vxl_vec3 *zaxis)
{
    vxl_mat3 m;
    vxl_mat3_from_quat(&m, q);
    vxl_mat3_get_col(xaxis, 0, &m);
    vxl_mat3_get_col(yaxis, 1, &m);
    vxl_mat3_get_col(zaxis, 2, &m);
}

VXL_API void vxl_quat_shortest_arc(vxl_quat *out, const vxl_vec3 *from, const vxl_vec3 *to)
{
    vxl_vec3 f = *from, g = *to;
    vecn::normalize(&f);
    vecn::normalize(&g);
    const float d = vecn::dot(&f, &g);
    // Rounding can push the dot product of two unit vectors slightly above 1.
    if (d >= 1) {
        *out = identity;
        return;
    }
    if (d < -0.999999f) {
        // Opposite directions: a half turn about any axis perpendicular to from.
        vxl_vec3 axis = cross({1, 0, 0}, *from);
        const double len2 = static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                            static_cast<double>(axis.z) * axis.z;
        // from lies along x, so its cross product with x vanishes and y is used instead: (1, 0, 0)
        // gives the axis (0, 0, -1).
        if (len2 < 1e-12)
            axis = cross({0, 1, 0}, *from);
        vecn::normalize(&axis);
        vxl_quat_from_axisangle(out, &axis, 3.1415927f);
        return;
    }
    // With d the cosine, s is twice the cosine of half the angle, so c / s has the length of the
    // half angle's sine and no trigonometric call is needed. For perpendicular directions s =
    // 1.4142 and w = 0.7071.
    const float s = vecn::root(2 * (1 + d));
    const vxl_vec3 c = cross(f, g);
    *out = {c.x / s, c.y / s, c.z / s, s / 2};
    vecn::normalize(out);
}

// The result is not normalised: halfway between two unit quaternions at right angles its length is
// 0.7071. With shortest set, b is negated when it lies on the far side, which leaves its rotation
// unchanged.
VXL_API void vxl_quat_lerp(vxl_quat *out, float t, const vxl_quat *a, const vxl_quat *b, int shortest)
{
    vxl_quat e = *b;
    if (shortest && vecn::dot(a, b) < 0)
        vecn::negate(&e);
    vecn::lerp(out, t, a, &e);
}

} // extern "C"

namespace {

// a sin((1 - t) angle) / sin(angle) + b sin(t angle) / sin(angle), with d the
// cosine of the angle already clamped to [-1, 1].
void slerp_from(vxl_quat *out, float t, const vxl_quat &a, const vxl_quat &b, float d)
{
    const float angle = static_cast<float>(std::acos(static_cast<double>(d)));
    // Nearly equal inputs would divide by a sine close to 0, so a is returned for any t.
    if (std::fabs(angle) < 1e-5f) {
        *out = a;
        return;
    }
    const float r = 1.0f / static_cast<float>(std::sin(static_cast<double>(angle)));
    const float wa = static_cast<float>(std::sin(static_cast<double>((1 - t) * angle))) * r;
    const float wb = static_cast<float>(std::sin(static_cast<double>(t * angle))) * r;
    vxl_quat sa, sb;
    vecn::scale(&sa, &a, wa);
    vecn::scale(&sb, &b, wb);
    vecn::add(out, &sa, &sb);
}

} // namespace

extern "C" {

VXL_API void vxl_quat_slerp(vxl_quat *out, float t, const vxl_quat *a, const vxl_quat *b)
{
    float d = vecn::dot(a, b);
    // Rounding can take d out of the range acos accepts, hence the clamp. A negative d is kept, so
    // this form can go the long way round.
    if (!(d >= -1)) // below -1 or NaN
        d = -1;
    else if (d > 1)
        d = 1;
    slerp_from(out, t, *a, *b, d);
}

VXL_API void vxl_quat_slerp_shortest(vxl_quat *out, float t, const vxl_quat *a, const vxl_quat *b)
{
    float d = vecn::dot(a, b);
    vxl_quat e = *b;
    if (!(d > -1)) { // at or below -1, or NaN: the same rotation as a
        d = 1;
        vecn::negate(&e);
    } else if (d < 0) {
        // d and e change sign together, so d stays the cosine between a and e. A d of -0.5, 120
        // degrees, becomes 0.5, 60 degrees.
        d = -d;
        vecn::negate(&e);
    } else if (d > 1) {
        d = 1;
    }
    slerp_from(out, t, *a, e, d);
}

VXL_API void vxl_quat_squad(vxl_quat *out, float t, const vxl_quat *p, const vxl_quat *a, const vxl_quat *b,
                            const vxl_quat *q, int shortest)
{
    vxl_quat outer, inner;
    if (shortest)
        vxl_quat_slerp_shortest(&outer, t, p, q);
    else
        vxl_quat_slerp(&outer, t, p, q);
    vxl_quat_slerp(&inner, t, a, b);
    // The weight is 0 at t = 0 and t = 1, so the curve starts at p and ends at q; it peaks at 0.5
    // for t = 0.5, where a and b pull hardest.
    vxl_quat_slerp(out, 2 * t * (1 - t), &outer, &inner);
}

VXL_API void vxl_quat_trackball(vxl_quat *out, const vxl_vec2 *p1, const vxl_vec2 *p2, float radius)
{
    // Equal points give a zero cross product and thus no axis.
    if (p1->x == p2->x && p1->y == p2->y) {
        *out = identity;
        return;
    }
    const vxl_vec3 a = {p1->x, p1->y, vxl_math_project_to_sphere(radius, p1->x, p1->y)};
    const vxl_vec3 b = {p2->x, p2->y, vxl_math_project_to_sphere(radius, p2->x, p2->y)};
    const vxl_vec3 axis = cross(a, b);
    vxl_vec3 diff;
    vecn::sub(&diff, &a, &b);
    // The distance between the two projected points sets the turn: half a radius gives t = 0.5 and
    // an angle of 2 asin(0.5), 60 degrees.
    double t = vxl_math_sqrt(vecn::mag_sqr(&diff)) / radius;
    // A drag longer than the radius turns by half a turn at most.
    if (t > 1)
        t = 1;
    if (t < -1)
        t = -1;
    vxl_quat_from_axisangle(out, &axis, 2 * static_cast<float>(std::asin(t)));
}

} // extern "C"

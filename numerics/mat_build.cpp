// Matrices built from rotations, directions, views and projections, the Euler
// angle conversions and the tangent basis of a triangle.
#include "numerics/vec_family.hpp"
#include "numerics/vecmath.hpp"

namespace {

namespace vecn = vxl::vecn;

// The nine rotation elements of a vxl_mat4, in vxl_mat3 storage order.
constexpr int upper3[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};

// Writes only the nine rotation elements. Elements 3, 7, 11 and 12 to 15 keep what the caller had
// there, so a caller that wants a complete transform has to set them first.
void write_upper3(vxl_mat4 *m, const vxl_mat3 &r)
{
    for (int k = 0; k < 9; ++k)
        m->vals[upper3[k]] = r.vals[k];
}

vxl_vec3 cross(const vxl_vec3 &a, const vxl_vec3 &b)
{
    vxl_vec3 c;
    vxl_vec3_cross(&c, &a, &b);
    return c;
}

} // namespace

extern "C" {

// Needs a unit q, as nothing here divides by its length. vals[0..2] is the image of the x axis: a
// quarter turn about z, q = (0, 0, 0.7071, 0.7071), gives 0, 1, 0 there.
VXL_API void vxl_mat3_from_quat(vxl_mat3 *out, const vxl_quat *q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = vxl_mat3{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 2 * (x * y - w * z),
                     1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 2 * (x * z + w * y), 2 * (y * z - w * x),
                     1 - 2 * (x * x + y * y)}};
}

VXL_API void vxl_mat4_from_quat(vxl_mat4 *m, const vxl_quat *q)
{
    vxl_mat3 r;
    vxl_mat3_from_quat(&r, q);
    write_upper3(m, r);
}

VXL_API void vxl_mat3_from_mat4(vxl_mat3 *out, const vxl_mat4 *m)
{
    for (int k = 0; k < 9; ++k)
        out->vals[k] = m->vals[upper3[k]];
}

VXL_API void vxl_mat4_from_mat3(vxl_mat4 *m, const vxl_mat3 *m3)
{
    write_upper3(m, *m3);
}

// The angle is in radians and the axis must have unit length, since it is not normalised here. For
// axis (0, 0, 1) and a quarter turn, c = 0 and s = 1, so vals[1] = 1 and vals[3] = -1: x turns
// into y.
VXL_API void vxl_mat3_from_axisangle(vxl_mat3 *out, const vxl_vec3 *axis, float angle)
{
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float x = axis->x, y = axis->y, z = axis->z, t = 1 - c;
    *out = vxl_mat3{{x * x + (1 - x * x) * c, x * y * t + z * s, x * z * t - y * s, x * y * t - z * s,
                     y * y + (1 - y * y) * c, y * z * t + x * s, x * z * t + y * s, y * z * t - x * s,
                     z * z + (1 - z * z) * c}};
}

VXL_API void vxl_mat4_from_axisangle(vxl_mat4 *m, const vxl_vec3 *axis, float angle)
{
    vxl_mat3 r;
    vxl_mat3_from_axisangle(&r, axis, angle);
    write_upper3(m, r);
}

// e I + [c]x + h c c^T with c = u x v and e = u . v. For parallel directions c
// is 0 and this is e I: the identity, or -I for opposite ones.
VXL_API void vxl_mat3_from_uv(vxl_mat3 *out, const vxl_vec3 *u, const vxl_vec3 *v)
{
    const vxl_vec3 c = cross(*u, *v);
    const float e = vecn::dot(u, v);
    const float q = vecn::dot(&c, &c);
    // For unit u and v, q is 1 - e * e, so h equals 1 / (1 + e). When q is nearly 0 the quotient
    // is skipped and the tiny q stands in for h, which makes the h terms vanish. With u = x and v
    // = y: e = 0, q = 1, h = 1, a quarter turn about z.
    const float h = q > 1e-5f ? (1 - e) / q : q;
    *out = vxl_mat3{{e + h * c.x * c.x, h * c.x * c.y + c.z, h * c.x * c.z - c.y, h * c.x * c.y - c.z,
                     e + h * c.y * c.y, h * c.y * c.z + c.x, h * c.x * c.z + c.y, h * c.y * c.z - c.x,
                     e + h * c.z * c.z}};
}

VXL_API void vxl_mat4_from_uv(vxl_mat4 *m, const vxl_vec3 *u, const vxl_vec3 *v)
{
    vxl_mat3 r;
    vxl_mat3_from_uv(&r, u, v);
    write_upper3(m, r);
}

// Replaces the diagonal instead of multiplying by it, so a rotation already in the matrix loses
// its diagonal elements.
VXL_API void vxl_mat4_set_scale(vxl_mat4 *m, const vxl_vec3 *v)
{
    m->vals[0] = v->x;
    m->vals[5] = v->y;
    m->vals[10] = v->z;
}

// Reads the bare diagonal, which is the scale only while the matrix holds no rotation. A quarter
// turn about z reads back as (0, 0, 1).
VXL_API void vxl_mat4_get_scale(vxl_vec3 *out, const vxl_mat4 *m)
{
    *out = {m->vals[0], m->vals[5], m->vals[10]};
}

VXL_API void vxl_mat4_set_translation(vxl_mat4 *m, const vxl_vec3 *v)
{
    // Elements 12 to 14 are adjacent and match the three floats of the vector; element 15 is
    // untouched.
    std::memcpy(&m->vals[12], v, sizeof *v);
}

VXL_API void vxl_mat4_get_translation(vxl_vec3 *out, const vxl_mat4 *m)
{
    std::memcpy(out, &m->vals[12], sizeof *out);
}

// Builds the inverse of the camera's placement: the axes s, u, f go into the rows and the last
// column moves eye to the origin. Eye must differ from center, and up must not be parallel to the
// line between them, or the cross product gives no direction.
VXL_API void vxl_mat4_look_at(vxl_mat4 *out, const vxl_vec3 *eye, const vxl_vec3 *center, const vxl_vec3 *up)
{
    vxl_vec3 f;
    // f points from center back to eye, so the view looks down negative z. For eye (0, 0, 5) and
    // center at the origin, f = (0, 0, 1) and vals[14] = -5.
    vecn::sub(&f, eye, center);
    vecn::normalize(&f);
    vxl_vec3 s = cross(*up, f);
    vxl_vec3 u = cross(f, s);
    vecn::normalize(&s);
    vecn::normalize(&u);
    *out = vxl_mat4{{s.x, u.x, f.x, 0, s.y, u.y, f.y, 0, s.z, u.z, f.z, 0, -vecn::dot(&s, eye), -vecn::dot(&u, eye),
                     -vecn::dot(&f, eye), 1}};
}

VXL_API void vxl_mat4_frustum(vxl_mat4 *out, float left, float right, float bottom, float top, float znear, float zfar)
{
    *out = vxl_mat4{};
    out->vals[0] = 2 * znear / (right - left);
    out->vals[5] = 2 * znear / (top - bottom);
    out->vals[8] = (right + left) / (right - left);
    out->vals[9] = (top + bottom) / (top - bottom);
    out->vals[10] = -(zfar + znear) / (zfar - znear);
    // Makes the clip w equal to -z, so the later divide by w shrinks distant points. With znear 1
    // and zfar 3, vals[10] = -2 and vals[14] = -3: z = -1 lands at depth -1 and z = -3 at 3 / 3 =
    // 1.
    out->vals[11] = -1;
    out->vals[14] = -2 * zfar * znear / (zfar - znear);
}

VXL_API void vxl_mat4_perspective(vxl_mat4 *out, float fovy, float aspect, float znear, float zfar)
{
    // fovy is in degrees, and h is half the height of the view on the near plane. With fovy 90 and
    // znear 1, h is 1.
    const float h = znear * static_cast<float>(std::tan(static_cast<double>(fovy * 0.017453292f / 2)));
    vxl_mat4_frustum(out, -aspect * h, aspect * h, -h, h, znear, zfar);
}

// Maps the box to [-1, 1] on each axis, with z = -znear at -1. For left 0 and right 4, vals[0] =
// 0.5 and vals[12] = -1, so x = 0 goes to -1 and x = 4 to 1. Opposite bounds must differ.
VXL_API void vxl_mat4_ortho(vxl_mat4 *out, float left, float right, float bottom, float top, float znear, float zfar)
{
    *out = vxl_mat4{};
    out->vals[0] = 2 / (right - left);
    out->vals[5] = 2 / (top - bottom);
    out->vals[10] = -2 / (zfar - znear);
    out->vals[12] = -(right + left) / (right - left);
    out->vals[13] = -(top + bottom) / (top - bottom);
    out->vals[14] = -(zfar + znear) / (zfar - znear);
    out->vals[15] = 1;
}

} // extern "C"

namespace {

// 1 / |v| in float64, without a zero test.
void scale_to_unit(vxl_vec3 &v)
{
    const float f = static_cast<float>(1.0 / std::sqrt(static_cast<double>(vecn::dot(&v, &v))));
    vecn::scale(&v, &v, f);
}

} // namespace

extern "C" {

VXL_API void vxl_mat3_tangent_basis(vxl_mat3 *out, const vxl_vec3 *p0, const vxl_vec3 *p1, const vxl_vec3 *p2,
                                    const vxl_vec2 *uv0, const vxl_vec2 *uv1, const vxl_vec2 *uv2, const vxl_vec3 *n)
{
    float *m = out->vals;
    vxl_vec3 e1, e2;
    vecn::sub(&e1, p1, p0);
    vecn::sub(&e2, p2, p0);
    const float du1 = uv1->x - uv0->x, dv1 = uv1->y - uv0->y;
    const float du2 = uv2->x - uv0->x, dv2 = uv2->y - uv0->y;
    // The edges satisfy e1 = du1 t + dv1 b and e2 = du2 t + dv2 b; the block below solves this
    // pair by Cramer's rule. With uv0 = (0, 0), uv1 = (1, 0) and uv2 = (0, 1), det is 1, t is e1
    // and b is e2.
    const float det = du1 * dv2 - dv1 * du2;
    // A degenerate mapping keeps the caller's tangent and bitangent rows.
    if (std::fabs(det) > 1e-5f) {
        vxl_vec3 t, b;
        vecn::scale(&t, &e1, dv2);
        vxl_vec3_madd(&t, &e2, -dv1);
        vecn::div(&t, &t, det);
        vecn::scale(&b, &e2, du1);
        vxl_vec3_madd(&b, &e1, -du2);
        vecn::div(&b, &b, det);
        vxl_mat3_set_row(out, 0, &t);
        vxl_mat3_set_row(out, 1, &b);
    }
    // Reads the rows back from storage, so fresh rows and the caller's kept ones go through the
    // same steps.
    vxl_vec3 t = {m[0], m[3], m[6]}, b = {m[1], m[4], m[7]};
    scale_to_unit(t);
    scale_to_unit(b);
    vxl_vec3 nn = cross(t, b);
    scale_to_unit(nn);
    // Makes b perpendicular to t while keeping its side: t = (1, 0, 0) and b = (0.6, 0.8, 0) give
    // b = (0, 1, 0). This comes before the sign test on n, so turning the normal round leaves b
    // alone.
    b = cross(nn, t);
    if (n && vecn::dot(n, &nn) < 0)
        vecn::negate(&nn);
    vxl_mat3_set_row(out, 0, &t);
    vxl_mat3_set_row(out, 1, &b);
    vxl_mat3_set_row(out, 2, &nn);
}

} // extern "C"

namespace vxl {

void mat4_ortho_view(vxl_mat4 *out, float fovy, float aspect, float znear, float zfar)
{
    // fovy is in degrees, and h is the full height seen at distance 1. As 1 / h is the scale, y
    // from -h to h fills the view: with fovy 90, h is 2.
    const float h = 2 * static_cast<float>(std::tan(static_cast<double>(fovy * 3.1415927f / 360)));
    const float w = aspect * h;
    *out = vxl_mat4{};
    out->vals[0] = 1 / w;
    out->vals[5] = 1 / h;
    out->vals[10] = -2 / (zfar - znear);
    out->vals[14] = -(zfar + znear) / (zfar - znear);
    out->vals[15] = 1;
}

} // namespace vxl

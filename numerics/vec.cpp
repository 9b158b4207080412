// The vector types, the quaternion's vector-like operations and the constant
// vectors. The shared operations are the templates of vec_family.hpp; the
// exported names are made for each type by one list below.
#include "numerics/vec_family.hpp"
#include "numerics/vecmath.hpp"

// Gives the vector and quaternion templates their exported names, holds the constant vectors and
// adds the operations only some types have. The macros below expand to thin wrappers, one set per
// type, that forward to vecn. Those templates load their operands into local arrays before they
// store, so a result may overwrite an operand. The constants are zero at program start and get
// their values only in vxl_vecmath_init, which has to run before anything reads them.
vxl_vec3 vec3_zero;
// The identity of the componentwise product, not a unit vector: its length is sqrt(3).
vxl_vec3 vec3_identity;
vxl_vec3 vec3_unit_x;
vxl_vec3 vec3_unit_y;
vxl_vec3 vec3_unit_z;
vxl_vec3 vec3_neg_unit_x;
vxl_vec3 vec3_neg_unit_y;
vxl_vec3 vec3_neg_unit_z;

namespace vecn = vxl::vecn;

// Every type of the family: vectors and quaternion alike.
#define VXL_FAMILY_COMMON(P, T)                                                                    \
    VXL_API void vxl_##P##_fill(T *v, float s) { vecn::fill(v, s); }                               \
    VXL_API void vxl_##P##_assign(T *dst, const T *src) { vecn::assign(dst, src); }                \
    VXL_API void vxl_##P##_from_array(T *dst, const float *a) { vecn::from_array(dst, a); }        \
    VXL_API void vxl_##P##_to_array(const T *src, float *a) { vecn::to_array(src, a); }            \
    VXL_API int vxl_##P##_equal(const T *a, const T *b) { return vecn::equal(a, b); }              \
    VXL_API int vxl_##P##_not_equal(const T *a, const T *b) { return vecn::not_equal(a, b); }      \
    VXL_API void vxl_##P##_scale(T *out, const T *v, float s) { vecn::scale(out, v, s); }          \
    VXL_API void vxl_##P##_accum_scale(T *v, float s) { vecn::scale(v, v, s); }                    \
    VXL_API void vxl_##P##_div(T *out, const T *v, float s) { vecn::div(out, v, s); }              \
    VXL_API void vxl_##P##_add(T *out, const T *a, const T *b) { vecn::add(out, a, b); }           \
    VXL_API void vxl_##P##_sub(T *out, const T *a, const T *b) { vecn::sub(out, a, b); }           \
    VXL_API float vxl_##P##_get_coord(const T *v, int i) { return vecn::get_coord(v, i); }         \
    VXL_API float vxl_##P##_mag_sqr(const T *v) { return vecn::mag_sqr(v); }                       \
    VXL_API float vxl_##P##_mag(const T *v) { return vecn::mag(v); }                               \
    VXL_API void vxl_##P##_negate(T *v) { vecn::negate(v); }                                       \
    VXL_API void vxl_##P##_max(T *out, const T *a, const T *b) { vecn::max(out, a, b); }           \
    VXL_API void vxl_##P##_min(T *out, const T *a, const T *b) { vecn::min(out, a, b); }           \
    VXL_API int vxl_##P##_is_valid(const T *v) { return vecn::is_valid(v); }

// The vectors only.
#define VXL_FAMILY_VECTOR(P, T)                                                                    \
    VXL_API void vxl_##P##_mult(T *out, const T *a, const T *b) { vecn::mult(out, a, b); }         \
    VXL_API void vxl_##P##_accum_sub(T *v, const T *a) { vecn::sub(v, v, a); }                     \
    VXL_API void vxl_##P##_accum_add(T *v, const T *a) { vecn::add(v, v, a); }                     \
    VXL_API void vxl_##P##_lerp(T *out, float t, const T *a, const T *b) { vecn::lerp(out, t, a, b); }

// The types with three or more components.
#define VXL_FAMILY_UNIT(P, T)                                                                      \
    VXL_API float vxl_##P##_dot(const T *a, const T *b) { return vecn::dot(a, b); }                \
    VXL_API float vxl_##P##_normalize(T *v) { return vecn::normalize(v); }

extern "C" {

// The quaternion gets no componentwise product or lerp, and vec2 no dot or normalize. Division by
// 0 yields a zero vector instead of infinities, and equality is false as soon as a component is
// NaN. normalize returns the factor it applied, not the old length: (3, 0, 4) becomes (0.6, 0,
// 0.8) and returns 0.2.
VXL_FAMILY_COMMON(vec2, vxl_vec2)
VXL_FAMILY_COMMON(vec3, vxl_vec3)
VXL_FAMILY_COMMON(vec4, vxl_vec4)
VXL_FAMILY_COMMON(quat, vxl_quat)
VXL_FAMILY_VECTOR(vec2, vxl_vec2)
VXL_FAMILY_VECTOR(vec3, vxl_vec3)
VXL_FAMILY_VECTOR(vec4, vxl_vec4)
VXL_FAMILY_UNIT(vec3, vxl_vec3)
VXL_FAMILY_UNIT(vec4, vxl_vec4)
VXL_FAMILY_UNIT(quat, vxl_quat)

VXL_API void vxl_vec2_from_coords(vxl_vec2 *dst, float x, float y)
{
    *dst = {x, y};
}

VXL_API void vxl_vec3_from_coords(vxl_vec3 *dst, float x, float y, float z)
{
    *dst = {x, y, z};
}

VXL_API void vxl_vec4_from_coords(vxl_vec4 *dst, float x, float y, float z, float w)
{
    *dst = {x, y, z, w};
}

VXL_API void vxl_quat_from_coords(vxl_quat *dst, float x, float y, float z, float w)
{
    *dst = {x, y, z, w};
}

VXL_API void vxl_vec2_to_coords(const vxl_vec2 *src, float *x, float *y)
{
    // The template asserts at compile time that there are as many pointers as components, so a
    // forgotten one does not build.
    vecn::to_coords(src, x, y);
}

VXL_API void vxl_vec3_to_coords(const vxl_vec3 *src, float *x, float *y, float *z)
{
    vecn::to_coords(src, x, y, z);
}

VXL_API void vxl_vec4_to_coords(const vxl_vec4 *src, float *x, float *y, float *z, float *w)
{
    vecn::to_coords(src, x, y, z, w);
}

VXL_API void vxl_quat_to_coords(const vxl_quat *src, float *x, float *y, float *z, float *w)
{
    vecn::to_coords(src, x, y, z, w);
}

VXL_API long vxl_vecmath_init(void)
{
    vec3_zero = {0, 0, 0};
    vec3_identity = {1, 1, 1};
    vec3_unit_x = {1, 0, 0};
    vec3_unit_y = {0, 1, 0};
    vec3_unit_z = {0, 0, 1};
    vec3_neg_unit_x = {-1, 0, 0};
    vec3_neg_unit_y = {0, -1, 0};
    vec3_neg_unit_z = {0, 0, -1};
    return 0;
}

// Each component is read and written on its own, so a may be v, which then grows by the factor 1 +
// s.
VXL_API void vxl_vec3_madd(vxl_vec3 *v, const vxl_vec3 *a, float s)
{
    v->x += a->x * s;
    v->y += a->y * s;
    v->z += a->z * s;
}

// The braces build a whole temporary before the assignment, so out may be a or b.
VXL_API void vxl_vec3_cross(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b)
{
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

// Mirrors b about the direction a, which must have unit length. With a = (0, 0, 1) and b = (1, 0,
// 1), d2 is 2 and the result is (-1, 0, 1).
VXL_API void vxl_vec3_reflect(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b)
{
    const float d2 = 2 * vecn::dot(a, b);
    *out = {d2 * a->x - b->x, d2 * a->y - b->y, d2 * a->z - b->z};
}

// Takes away the part of v along n, which must have unit length: (1, 2, 0) against (0, 1, 0)
// leaves (1, 0, 0). The dot product is complete before v changes.
VXL_API void vxl_vec3_orthogonalize(vxl_vec3 *v, const vxl_vec3 *n)
{
    vxl_vec3_madd(v, n, -vecn::dot(v, n));
}

VXL_API float vxl_vec3_orthonormalize(vxl_vec3 *v, const vxl_vec3 *n)
{
    vxl_vec3_orthogonalize(v, n);
    // Returns the scale factor, as normalize does. When v was parallel to n next to nothing is
    // left, and v becomes 1e-5 in every component.
    return vecn::normalize(v);
}

VXL_API float vxl_vec3_cubemap_normal(vxl_vec3 *out, int face, int x, int y, int size)
{
    // The half step aims at the texel's centre: with size 4, x = 0 gives -0.75 and x = 3 gives
    // 0.75, so the cube's edges at -1 and 1 are never hit.
    const float s = 2 * (x + 0.5f) / size - 1;
    const float t = 2 * (y + 0.5f) / size - 1;
    switch (static_cast<unsigned>(face)) {
    case 0: *out = {1, -t, -s}; break;
    case 1: *out = {-1, -t, s}; break;
    case 2: *out = {s, 1, t}; break;
    case 3: *out = {s, -1, -t}; break;
    case 4: *out = {s, -t, 1}; break;
    case 5: *out = {-s, -t, -1}; break;
    default: break; // out stays as it was
    }
    // The component along the face's axis is 1 or -1, so for texels within a face the length is
    // from 1 to below sqrt(3) and the short-vector case cannot arise.
    return vecn::normalize(out);
}

} // extern "C"

namespace vxl {

// Not an ordering to sort by: for (0, 0, 5) and (1, 1, 1) both this and vec3_greater return 0, and
// a NaN component makes both 0 as well.
int vec3_less(const vxl_vec3 *a, const vxl_vec3 *b)
{
    return a->x < b->x && a->y < b->y && a->z < b->z;
}

int vec3_greater(const vxl_vec3 *a, const vxl_vec3 *b)
{
    return a->x > b->x && a->y > b->y && a->z > b->z;
}

} // namespace vxl

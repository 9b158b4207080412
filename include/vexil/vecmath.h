/* Fixed-size vector, quaternion and matrix math in float32.

   Every value is passed by pointer, the output first, then the inputs, then
   scalars; interpolations take the parameter t right after the output. Angles
   are radians unless a comment says degrees. Tests return 1 or 0.

   An output may share memory with an input in the component-wise functions
   (fill, assign, mult, scale, div, add, sub, the accum_ functions, negate, min,
   max, lerp), in vxl_quat_mult, vxl_quat_mult_vec3 and the matrix products and
   sums; elsewhere pass distinct memory.

   Matrices are column-major as in OpenGL: element (row r, column c) of a
   vxl_mat3 is vals[3c + r], of a vxl_mat4 vals[4c + r]; the translation of a
   vxl_mat4 is in vals[12..14]. Matrices act on column vectors (m v); the
   vxl_vecN_mult_matN forms multiply a row vector from the left (v m). */
#ifndef VEXIL_VECMATH_H
#define VEXIL_VECMATH_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

typedef struct vxl_vec2 {
    float x, y;
} vxl_vec2;

/* Layout-compatible with a float[3]. */
typedef struct vxl_vec3 {
    float x, y, z;
} vxl_vec3;

typedef struct vxl_vec4 {
    float x, y, z, w;
} vxl_vec4;

/* Vector part x, y, z, then the scalar part w; the identity is (0, 0, 0, 1). A
   turn by a about the unit axis u is (u sin(a/2), cos(a/2)). */
typedef struct vxl_quat {
    float x, y, z, w;
} vxl_quat;

typedef struct vxl_mat3 {
    float vals[9];
} vxl_mat3;

typedef struct vxl_mat4 {
    float vals[16];
} vxl_mat4;

/* Sets the library's constant vectors; run once by vxl_object_init. */
VXL_API long vxl_vecmath_init(void);

/* ---- vxl_vec2 ---- */
VXL_API void vxl_vec2_fill(vxl_vec2 *v, float s);
VXL_API void vxl_vec2_assign(vxl_vec2 *dst, const vxl_vec2 *src);
VXL_API void vxl_vec2_from_array(vxl_vec2 *dst, const float *a);
VXL_API void vxl_vec2_from_coords(vxl_vec2 *dst, float x, float y);
VXL_API void vxl_vec2_to_array(const vxl_vec2 *src, float *a);
VXL_API void vxl_vec2_to_coords(const vxl_vec2 *src, float *x, float *y);
VXL_API int vxl_vec2_equal(const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API int vxl_vec2_not_equal(const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API void vxl_vec2_mult(vxl_vec2 *out, const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API void vxl_vec2_scale(vxl_vec2 *out, const vxl_vec2 *v, float s);
VXL_API void vxl_vec2_accum_scale(vxl_vec2 *v, float s);
/* v times 1/s; by 0 every component is multiplied by 0. */
VXL_API void vxl_vec2_div(vxl_vec2 *out, const vxl_vec2 *v, float s);
VXL_API void vxl_vec2_sub(vxl_vec2 *out, const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API void vxl_vec2_accum_sub(vxl_vec2 *v, const vxl_vec2 *a);
VXL_API void vxl_vec2_add(vxl_vec2 *out, const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API void vxl_vec2_accum_add(vxl_vec2 *v, const vxl_vec2 *a);
/* Component i, 0 for an index outside 0..1. */
VXL_API float vxl_vec2_get_coord(const vxl_vec2 *v, int i);
VXL_API float vxl_vec2_mag_sqr(const vxl_vec2 *v);
VXL_API float vxl_vec2_mag(const vxl_vec2 *v);
VXL_API void vxl_vec2_negate(vxl_vec2 *v);
/* Per component a when a > b, else b (a NaN in a gives b). */
VXL_API void vxl_vec2_max(vxl_vec2 *out, const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API void vxl_vec2_min(vxl_vec2 *out, const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API void vxl_vec2_lerp(vxl_vec2 *out, float t, const vxl_vec2 *a, const vxl_vec2 *b);
VXL_API int vxl_vec2_is_valid(const vxl_vec2 *v);

/* ---- vxl_vec3 ---- */
VXL_API void vxl_vec3_fill(vxl_vec3 *v, float s);
VXL_API void vxl_vec3_assign(vxl_vec3 *dst, const vxl_vec3 *src);
VXL_API void vxl_vec3_from_array(vxl_vec3 *dst, const float *a);
VXL_API void vxl_vec3_from_coords(vxl_vec3 *dst, float x, float y, float z);
VXL_API void vxl_vec3_to_array(const vxl_vec3 *src, float *a);
VXL_API void vxl_vec3_to_coords(const vxl_vec3 *src, float *x, float *y, float *z);
VXL_API int vxl_vec3_equal(const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API int vxl_vec3_not_equal(const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API void vxl_vec3_mult(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API void vxl_vec3_scale(vxl_vec3 *out, const vxl_vec3 *v, float s);
VXL_API void vxl_vec3_accum_scale(vxl_vec3 *v, float s);
VXL_API void vxl_vec3_div(vxl_vec3 *out, const vxl_vec3 *v, float s);
VXL_API void vxl_vec3_sub(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API void vxl_vec3_accum_sub(vxl_vec3 *v, const vxl_vec3 *a);
VXL_API void vxl_vec3_add(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API void vxl_vec3_accum_add(vxl_vec3 *v, const vxl_vec3 *a);
VXL_API float vxl_vec3_get_coord(const vxl_vec3 *v, int i);
VXL_API float vxl_vec3_mag_sqr(const vxl_vec3 *v);
VXL_API float vxl_vec3_mag(const vxl_vec3 *v);
VXL_API void vxl_vec3_negate(vxl_vec3 *v);
VXL_API void vxl_vec3_max(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API void vxl_vec3_min(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API void vxl_vec3_lerp(vxl_vec3 *out, float t, const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API int vxl_vec3_is_valid(const vxl_vec3 *v);
/* v += a s. */
VXL_API void vxl_vec3_madd(vxl_vec3 *v, const vxl_vec3 *a, float s);
VXL_API void vxl_vec3_cross(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b);
VXL_API float vxl_vec3_dot(const vxl_vec3 *a, const vxl_vec3 *b);
/* 2 (a . b) a - b: b reflected about the line along the unit vector a. */
VXL_API void vxl_vec3_reflect(vxl_vec3 *out, const vxl_vec3 *a, const vxl_vec3 *b);
/* Scales v to unit length and returns the factor. A vector whose squared length
   is at most 1e-5 becomes (1e-5, 1e-5, 1e-5) and 1e-5 is returned. */
VXL_API float vxl_vec3_normalize(vxl_vec3 *v);
/* Removes from v its component along the unit vector n. */
VXL_API void vxl_vec3_orthogonalize(vxl_vec3 *v, const vxl_vec3 *n);
VXL_API float vxl_vec3_orthonormalize(vxl_vec3 *v, const vxl_vec3 *n);
/* Direction of texel (x, y) of cube-map face 0..5 (+x, -x, +y, -y, +z, -z in
   OpenGL's orientation), normalised; another face normalises out as it was.
   Returns the normalisation's factor. */
VXL_API float vxl_vec3_cubemap_normal(vxl_vec3 *out, int face, int x, int y, int size);

/* ---- vxl_vec4 ---- */
VXL_API void vxl_vec4_fill(vxl_vec4 *v, float s);
VXL_API void vxl_vec4_assign(vxl_vec4 *dst, const vxl_vec4 *src);
VXL_API void vxl_vec4_from_array(vxl_vec4 *dst, const float *a);
VXL_API void vxl_vec4_from_coords(vxl_vec4 *dst, float x, float y, float z, float w);
VXL_API void vxl_vec4_to_array(const vxl_vec4 *src, float *a);
VXL_API void vxl_vec4_to_coords(const vxl_vec4 *src, float *x, float *y, float *z, float *w);
VXL_API int vxl_vec4_equal(const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API int vxl_vec4_not_equal(const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API void vxl_vec4_mult(vxl_vec4 *out, const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API void vxl_vec4_scale(vxl_vec4 *out, const vxl_vec4 *v, float s);
VXL_API void vxl_vec4_accum_scale(vxl_vec4 *v, float s);
VXL_API void vxl_vec4_div(vxl_vec4 *out, const vxl_vec4 *v, float s);
VXL_API void vxl_vec4_sub(vxl_vec4 *out, const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API void vxl_vec4_accum_sub(vxl_vec4 *v, const vxl_vec4 *a);
VXL_API void vxl_vec4_add(vxl_vec4 *out, const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API void vxl_vec4_accum_add(vxl_vec4 *v, const vxl_vec4 *a);
VXL_API float vxl_vec4_get_coord(const vxl_vec4 *v, int i);
VXL_API float vxl_vec4_mag_sqr(const vxl_vec4 *v);
VXL_API float vxl_vec4_mag(const vxl_vec4 *v);
VXL_API void vxl_vec4_negate(vxl_vec4 *v);
VXL_API float vxl_vec4_dot(const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API float vxl_vec4_normalize(vxl_vec4 *v);
VXL_API void vxl_vec4_max(vxl_vec4 *out, const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API void vxl_vec4_min(vxl_vec4 *out, const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API void vxl_vec4_lerp(vxl_vec4 *out, float t, const vxl_vec4 *a, const vxl_vec4 *b);
VXL_API int vxl_vec4_is_valid(const vxl_vec4 *v);

/* ---- vxl_quat: the operations it shares with the vectors ---- */
VXL_API void vxl_quat_fill(vxl_quat *q, float s);
VXL_API void vxl_quat_assign(vxl_quat *dst, const vxl_quat *src);
VXL_API void vxl_quat_from_array(vxl_quat *dst, const float *a);
VXL_API void vxl_quat_from_coords(vxl_quat *dst, float x, float y, float z, float w);
VXL_API void vxl_quat_to_array(const vxl_quat *src, float *a);
VXL_API void vxl_quat_to_coords(const vxl_quat *src, float *x, float *y, float *z, float *w);
VXL_API int vxl_quat_equal(const vxl_quat *a, const vxl_quat *b);
VXL_API int vxl_quat_not_equal(const vxl_quat *a, const vxl_quat *b);
VXL_API void vxl_quat_scale(vxl_quat *out, const vxl_quat *q, float s);
VXL_API void vxl_quat_accum_scale(vxl_quat *q, float s);
VXL_API void vxl_quat_div(vxl_quat *out, const vxl_quat *q, float s);
VXL_API void vxl_quat_add(vxl_quat *out, const vxl_quat *a, const vxl_quat *b);
VXL_API void vxl_quat_sub(vxl_quat *out, const vxl_quat *a, const vxl_quat *b);
VXL_API float vxl_quat_mag_sqr(const vxl_quat *q);
VXL_API float vxl_quat_dot(const vxl_quat *a, const vxl_quat *b);
VXL_API float vxl_quat_get_coord(const vxl_quat *q, int i);
VXL_API float vxl_quat_mag(const vxl_quat *q);
VXL_API void vxl_quat_negate(vxl_quat *q);
VXL_API float vxl_quat_normalize(vxl_quat *q);
VXL_API void vxl_quat_max(vxl_quat *out, const vxl_quat *a, const vxl_quat *b);
VXL_API void vxl_quat_min(vxl_quat *out, const vxl_quat *a, const vxl_quat *b);
VXL_API int vxl_quat_is_valid(const vxl_quat *q);

VXL_END_DECLS

#endif

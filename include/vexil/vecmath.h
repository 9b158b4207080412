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

/* ---- vxl_quat: rotations ---- */
/* Hamilton product a b (b turns first); out may be a or b. */
VXL_API void vxl_quat_mult(vxl_quat *out, const vxl_quat *a, const vxl_quat *b);
/* Conjugate over the squared norm; (0, 0, 0, 0) when that is not above 0. */
VXL_API void vxl_quat_inverse(vxl_quat *out, const vxl_quat *q);
VXL_API void vxl_quat_conj(vxl_quat *q);
VXL_API void vxl_quat_get_conj(vxl_quat *out, const vxl_quat *q);
/* Logarithm of a unit quaternion and exponential of a pure one, through the
   fast polynomial functions. */
VXL_API void vxl_quat_log(vxl_quat *out, const vxl_quat *q);
VXL_API void vxl_quat_exp(vxl_quat *out, const vxl_quat *q);
/* v turned by the unit quaternion q; out may be v. */
VXL_API void vxl_quat_mult_vec3(vxl_vec3 *out, const vxl_quat *q, const vxl_vec3 *v);
VXL_API void vxl_quat_from_mat3(vxl_quat *out, const vxl_mat3 *m);
/* From the upper-left 3x3. */
VXL_API void vxl_quat_from_mat4(vxl_quat *out, const vxl_mat4 *m);
/* The axis is normalised first. */
VXL_API void vxl_quat_from_axisangle(vxl_quat *out, const vxl_vec3 *axis, float angle);
/* Axis (0, 0, 1) and angle 0 for a quaternion without a vector part. */
VXL_API void vxl_quat_to_axisangle(const vxl_quat *q, vxl_vec3 *axis, float *angle);
/* angles[0..2] about x (bank), y (heading), z (attitude): x turns first, then
   z, then y. */
VXL_API void vxl_quat_from_xyz(vxl_quat *out, const float *angles);
VXL_API void vxl_quat_to_xyz(const vxl_quat *q, float *angles);
/* The rotation whose matrix has the three axes as columns, and back. */
VXL_API void vxl_quat_from_axes(vxl_quat *out, const vxl_vec3 *xaxis, const vxl_vec3 *yaxis, const vxl_vec3 *zaxis);
VXL_API void vxl_quat_to_axes(const vxl_quat *q, vxl_vec3 *xaxis, vxl_vec3 *yaxis, vxl_vec3 *zaxis);
/* The rotation turning direction from into direction to. */
VXL_API void vxl_quat_shortest_arc(vxl_quat *out, const vxl_vec3 *from, const vxl_vec3 *to);
/* a + t (b - a), with -b for b when shortest is non-zero and a . b < 0; not
   normalised. */
VXL_API void vxl_quat_lerp(vxl_quat *out, float t, const vxl_quat *a, const vxl_quat *b, int shortest);
VXL_API void vxl_quat_slerp(vxl_quat *out, float t, const vxl_quat *a, const vxl_quat *b);
/* Along the shorter arc: q and -q interpolate to q. */
VXL_API void vxl_quat_slerp_shortest(vxl_quat *out, float t, const vxl_quat *a, const vxl_quat *b);
VXL_API void vxl_quat_squad(vxl_quat *out, float t, const vxl_quat *p, const vxl_quat *a, const vxl_quat *b,
                            const vxl_quat *q, int shortest);
/* Rotation of a virtual trackball of the given radius dragged from p1 to p2. */
VXL_API void vxl_quat_trackball(vxl_quat *out, const vxl_vec2 *p1, const vxl_vec2 *p2, float radius);

/* ---- vxl_mat3 and vxl_mat4: copying and access ----
   rows arguments are n pointers to rows of n floats: rows[r][c] is element
   (r, c). Row and column indices outside 0..n-1 read 0 or write nothing. */
VXL_API void vxl_mat3_assign(vxl_mat3 *dst, const vxl_mat3 *src);
VXL_API void vxl_mat3_from_array(vxl_mat3 *dst, const float *a);
VXL_API void vxl_mat3_to_array(const vxl_mat3 *m, float *a);
VXL_API void vxl_mat3_from_array3x3(vxl_mat3 *dst, float *const *rows);
VXL_API void vxl_mat3_to_array3x3(const vxl_mat3 *m, float **rows);
/* The elements in storage order, column by column. */
VXL_API void vxl_mat3_from_coords(vxl_mat3 *dst, float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                                  float m7, float m8);
VXL_API void vxl_mat3_to_coords(const vxl_mat3 *m, float *m0, float *m1, float *m2, float *m3, float *m4, float *m5,
                                float *m6, float *m7, float *m8);
VXL_API void vxl_mat3_get_row(vxl_vec3 *out, int i, const vxl_mat3 *m);
VXL_API void vxl_mat3_set_row(vxl_mat3 *m, int i, const vxl_vec3 *v);
VXL_API void vxl_mat3_get_col(vxl_vec3 *out, int i, const vxl_mat3 *m);
VXL_API void vxl_mat3_set_col(vxl_mat3 *m, int i, const vxl_vec3 *v);
VXL_API float vxl_mat3_get_coord(const vxl_mat3 *m, int row, int col);
VXL_API void vxl_mat3_negate(vxl_mat3 *m);

VXL_API void vxl_mat4_assign(vxl_mat4 *dst, const vxl_mat4 *src);
VXL_API void vxl_mat4_from_array(vxl_mat4 *dst, const float *a);
VXL_API void vxl_mat4_to_array(const vxl_mat4 *m, float *a);
VXL_API void vxl_mat4_from_array4x4(vxl_mat4 *dst, float *const *rows);
VXL_API void vxl_mat4_to_array4x4(const vxl_mat4 *m, float **rows);
VXL_API void vxl_mat4_from_coords(vxl_mat4 *dst, float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                                  float m7, float m8, float m9, float m10, float m11, float m12, float m13, float m14,
                                  float m15);
VXL_API void vxl_mat4_to_coords(const vxl_mat4 *m, float *m0, float *m1, float *m2, float *m3, float *m4, float *m5,
                                float *m6, float *m7, float *m8, float *m9, float *m10, float *m11, float *m12,
                                float *m13, float *m14, float *m15);
VXL_API void vxl_mat4_get_row(vxl_vec4 *out, int i, const vxl_mat4 *m);
VXL_API void vxl_mat4_set_row(vxl_mat4 *m, int i, const vxl_vec4 *v);
VXL_API void vxl_mat4_get_col(vxl_vec4 *out, int i, const vxl_mat4 *m);
VXL_API void vxl_mat4_set_col(vxl_mat4 *m, int i, const vxl_vec4 *v);
VXL_API float vxl_mat4_get_coord(const vxl_mat4 *m, int row, int col);
VXL_API void vxl_mat4_negate(vxl_mat4 *m);

/* ---- arithmetic ---- */
VXL_API void vxl_mat3_add(vxl_mat3 *out, const vxl_mat3 *a, const vxl_mat3 *b);
VXL_API void vxl_mat4_add(vxl_mat4 *out, const vxl_mat4 *a, const vxl_mat4 *b);
VXL_API void vxl_mat3_accum_add(vxl_mat3 *m, const vxl_mat3 *a);
VXL_API void vxl_mat4_accum_add(vxl_mat4 *m, const vxl_mat4 *a);
VXL_API void vxl_mat3_accum_sub(vxl_mat3 *m, const vxl_mat3 *a);
VXL_API void vxl_mat3_accum_scale(vxl_mat3 *m, float s);
/* a b; out may be a or b. */
VXL_API void vxl_mat3_mult(vxl_mat3 *out, const vxl_mat3 *a, const vxl_mat3 *b);
VXL_API void vxl_mat4_mult(vxl_mat4 *out, const vxl_mat4 *a, const vxl_mat4 *b);
VXL_API void vxl_mat3_transpose(vxl_mat3 *m);
VXL_API void vxl_mat4_transpose(vxl_mat4 *m);
VXL_API void vxl_mat3_get_transpose(vxl_mat3 *out, const vxl_mat3 *m);
VXL_API void vxl_mat4_get_transpose(vxl_mat4 *out, const vxl_mat4 *m);
VXL_API float vxl_mat3_determinant(const vxl_mat3 *m);
/* Adjugate over the determinant: a singular matrix gives non-finite elements. */
VXL_API void vxl_mat3_get_inverse(vxl_mat3 *out, const vxl_mat3 *m);
/* Adjugate over the determinant; a determinant of magnitude below 1e-5 scales
   the adjugate by 100000 instead. */
VXL_API void vxl_mat4_get_inverse(vxl_mat4 *out, const vxl_mat4 *m);
/* Inverse of a rotation plus translation. */
VXL_API void vxl_mat4_get_inverse_rot_trans(vxl_mat4 *out, const vxl_mat4 *m);
VXL_API void vxl_mat4_identity(vxl_mat4 *m);

/* ---- transforming vectors (out distinct from v) ---- */
VXL_API void vxl_mat3_mult_vec3(vxl_vec3 *out, const vxl_mat3 *m, const vxl_vec3 *v);
VXL_API void vxl_vec3_mult_mat3(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat3 *m);
VXL_API void vxl_mat4_mult_vec4(vxl_vec4 *out, const vxl_mat4 *m, const vxl_vec4 *v);
VXL_API void vxl_vec4_mult_mat4(vxl_vec4 *out, const vxl_vec4 *v, const vxl_mat4 *m);
/* Affine point transform without division. */
VXL_API void vxl_mat4_mult_vec3(vxl_vec3 *out, const vxl_mat4 *m, const vxl_vec3 *v);
VXL_API void vxl_vec3_mult_mat4(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat4 *m);
/* m (x, y, z, 1) divided by its w, undivided when |w| < 1e-5. */
VXL_API void vxl_mat4_mult_vec3_pos(vxl_vec3 *out, const vxl_mat4 *m, const vxl_vec3 *v);
VXL_API void vxl_vec3_mult_mat4_pos(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat4 *m);
/* Upper-left 3x3 only: a direction. */
VXL_API void vxl_mat4_mult_vec3_dir(vxl_vec3 *out, const vxl_mat4 *m, const vxl_vec3 *v);
VXL_API void vxl_vec3_mult_mat4_dir(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat4 *m);

/* ---- building matrices ----
   The mat4 forms of from_quat, from_mat3, from_axisangle and from_uv write the
   upper-left 3x3 only; the other elements keep their values. */
VXL_API void vxl_mat3_from_quat(vxl_mat3 *out, const vxl_quat *q);
VXL_API void vxl_mat4_from_quat(vxl_mat4 *m, const vxl_quat *q);
VXL_API void vxl_mat3_from_mat4(vxl_mat3 *out, const vxl_mat4 *m);
VXL_API void vxl_mat4_from_mat3(vxl_mat4 *m, const vxl_mat3 *m3);
/* The axis is used as given, without normalisation. */
VXL_API void vxl_mat3_from_axisangle(vxl_mat3 *out, const vxl_vec3 *axis, float angle);
VXL_API void vxl_mat4_from_axisangle(vxl_mat4 *m, const vxl_vec3 *axis, float angle);
/* The rotation turning direction u into direction v (-I for opposite ones). */
VXL_API void vxl_mat3_from_uv(vxl_mat3 *out, const vxl_vec3 *u, const vxl_vec3 *v);
VXL_API void vxl_mat4_from_uv(vxl_mat4 *m, const vxl_vec3 *u, const vxl_vec3 *v);
/* Elements 0, 5, 10 and 12, 13, 14. */
VXL_API void vxl_mat4_set_scale(vxl_mat4 *m, const vxl_vec3 *v);
VXL_API void vxl_mat4_get_scale(vxl_vec3 *out, const vxl_mat4 *m);
VXL_API void vxl_mat4_set_translation(vxl_mat4 *m, const vxl_vec3 *v);
VXL_API void vxl_mat4_get_translation(vxl_vec3 *out, const vxl_mat4 *m);
VXL_API void vxl_mat4_look_at(vxl_mat4 *out, const vxl_vec3 *eye, const vxl_vec3 *center, const vxl_vec3 *up);
VXL_API void vxl_mat4_frustum(vxl_mat4 *out, float left, float right, float bottom, float top, float znear, float zfar);
/* fovy in degrees. */
VXL_API void vxl_mat4_perspective(vxl_mat4 *out, float fovy, float aspect, float znear, float zfar);
VXL_API void vxl_mat4_ortho(vxl_mat4 *out, float left, float right, float bottom, float top, float znear, float zfar);
/* Tangent-space matrix of the triangle p0 p1 p2 with texture coordinates uv0 uv1
   uv2: rows tangent, bitangent, normal. n, when not null, orients the normal. */
VXL_API void vxl_mat3_tangent_basis(vxl_mat3 *out, const vxl_vec3 *p0, const vxl_vec3 *p1, const vxl_vec3 *p2,
                                    const vxl_vec2 *uv0, const vxl_vec2 *uv1, const vxl_vec2 *uv2,
                                    const vxl_vec3 *n);

/* ---- Euler angles ----
   from: the angles in the order's sequence (for yxz a1 about y, a2 about x, a3
   about z); out = A(a1) B(a2) C(a3), where each single-axis matrix turns by
   minus its angle. to: angles[0..2] about x, y and z whatever the order, for
   the right-handed R_first R_second R_third; 0 at gimbal lock, else 1. */
VXL_API void vxl_mat3_from_eulerxyz(vxl_mat3 *out, double a1, double a2, double a3);
VXL_API void vxl_mat3_from_eulerxzy(vxl_mat3 *out, double a1, double a2, double a3);
VXL_API void vxl_mat3_from_euleryxz(vxl_mat3 *out, double a1, double a2, double a3);
VXL_API void vxl_mat3_from_euleryzx(vxl_mat3 *out, double a1, double a2, double a3);
VXL_API void vxl_mat3_from_eulerzxy(vxl_mat3 *out, double a1, double a2, double a3);
VXL_API void vxl_mat3_from_eulerzyx(vxl_mat3 *out, double a1, double a2, double a3);
VXL_API int vxl_mat3_to_eulerxyz(const vxl_mat3 *m, float *angles);
VXL_API int vxl_mat3_to_eulerxzy(const vxl_mat3 *m, float *angles);
VXL_API int vxl_mat3_to_euleryxz(const vxl_mat3 *m, float *angles);
VXL_API int vxl_mat3_to_euleryzx(const vxl_mat3 *m, float *angles);
VXL_API int vxl_mat3_to_eulerzxy(const vxl_mat3 *m, float *angles);
VXL_API int vxl_mat3_to_eulerzyx(const vxl_mat3 *m, float *angles);

VXL_END_DECLS

#endif

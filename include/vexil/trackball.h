/* The virtual trackball kit: 3-vector helpers in float32 (v...) and float64
   (vd...), the trackball that turns a drag between two points into a
   rotation quaternion, quaternion composition, conversions between
   axis-angle, quaternion and Euler angles, a rotation matrix builder and a
   point transform. Quaternions are float[4] (x, y, z, w), angles radians,
   matrices float[16] column-major. Nothing keeps state. An output may be
   the same memory as an input. */
#ifndef VEXIL_TRACKBALL_H
#define VEXIL_TRACKBALL_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* The twins, float32 named v..., float64 vd...:
     zero(v)               v = (0, 0, 0)
     set(v, x, y, z)       v = (x, y, z)
     sub(a, b, out)        out = a - b
     add(a, b, out)        out = a + b
     copy(src, dst)        dst = src
     cross(a, b, out)      out = a x b
     length(v)             |v|
     scale(v, f)           v = f v
     normal(v)             v = v / |v|, unguarded: a zero vector gives
                           non-finite components
     dot(a, b)             a . b */
#define VXL_TRACKBALL_TWINS(F) F(float, v) F(double, vd)
#define VXL_TRACKBALL_DECLARE_(T, p)                                                               \
    VXL_API void p##zero(T *v);                                                                    \
    VXL_API void p##set(T *v, T x, T y, T z);                                                      \
    VXL_API void p##sub(const T *a, const T *b, T *out);                                           \
    VXL_API void p##add(const T *a, const T *b, T *out);                                           \
    VXL_API void p##copy(const T *src, T *dst);                                                    \
    VXL_API void p##cross(const T *a, const T *b, T *out);                                         \
    VXL_API T p##length(const T *v);                                                               \
    VXL_API void p##scale(T *v, T f);                                                              \
    VXL_API void p##normal(T *v);                                                                  \
    VXL_API T p##dot(const T *a, const T *b);
VXL_TRACKBALL_TWINS(VXL_TRACKBALL_DECLARE_)
#undef VXL_TRACKBALL_DECLARE_

/* The rotation of a drag from (p1x, p1y) to (p2x, p2y), the window mapped
   to -1 to 1 on both axes; the identity for equal points. */
VXL_API void trackball(float *q, float p1x, float p1y, float p2x, float p2y);
/* Height of the trackball surface (a sphere of radius 0.4 meeting a
   hyperbolic sheet) over (x, y). */
VXL_API float tb_project_to_sphere(float x, float y);
/* The rotation by angle about axis, which is normalised in place. */
VXL_API void axis_to_quat(float *axis, float angle, float *q);
/* Axis and angle of q; the axis is left unscaled near the identity. */
VXL_API void quat_to_axis(const float *q, float *axis, float *angle);
/* q1 first, then q2, divided by the product's squared length. */
VXL_API void add_quats(const float *q1, const float *q2, float *out);
/* The rotation about x, then y, then z by angles[0..2], as axis and angle. */
VXL_API void xyz_to_axis(const float *angles, float *axis, float *angle);
/* Euler angles (x, y, z) of the rotation by angle about axis. */
VXL_API void axis_to_xyz(const float *axis, float angle, float *out);
VXL_API void build_rotmatrix(float *m, const float *q);
/* out = m p for a 4-vector p. */
VXL_API void transform_point(const float *p, const float *m, float *out);

VXL_END_DECLS

#endif

/* Geometric queries over the vector types: triangles, rays against planes,
   spheres and axis-aligned boxes, and lines against spheres. float32
   throughout, every value by pointer, the output first. Planes, spheres,
   boxes and lines are plain float arrays:
     plane   6 floats: a point on it, then its normal
     sphere  4 floats: the centre, then the radius
     box     6 floats: the minimum corner, then the maximum corner (an
             object's "aabb")
     line    6 floats: a first point p0, then a second point p1
   Truth values are 1 or 0. */
#ifndef VEXIL_GEOMETRY_H
#define VEXIL_GEOMETRY_H

#include "vexil/vecmath.h"

VXL_BEGIN_DECLS

/* An origin and a direction, which need not be of unit length. */
typedef struct vxl_ray {
    vxl_vec3 origin;
    vxl_vec3 direction;
} vxl_ray;

VXL_API float vxl_tri_area(const vxl_vec3 *a, const vxl_vec3 *b, const vxl_vec3 *c);
VXL_API float vxl_tri_perimeter(const vxl_vec3 *a, const vxl_vec3 *b, const vxl_vec3 *c);
/* The inradius and, unless the area is below 1e-5 (then 0 and the centre
   untouched), the centre. */
VXL_API float vxl_tri_find_in_circle(vxl_vec3 *centre, const vxl_vec3 *a, const vxl_vec3 *b, const vxl_vec3 *c);
/* The circumradius and centre; collinear points give non-finite values. */
VXL_API float vxl_tri_find_circ_circle(vxl_vec3 *centre, const vxl_vec3 *a, const vxl_vec3 *b,
                                       const vxl_vec3 *c);

/* origin + t direction. */
VXL_API void vxl_ray_get_point(vxl_vec3 *out, const vxl_ray *ray, float t);
/* 1 when the ray meets the plane at t >= 0; t is written either way (0 when
   the ray runs parallel to it). */
VXL_API int vxl_ray_intersects_plane(float *t, const vxl_ray *ray, const float *plane);
/* 1 on a hit, t the near crossing, or the far one when the near lies behind
   the origin; 0 and t = 0 on a miss, for a ray without direction, and, with
   skip_inside, for an origin inside or on the sphere. */
VXL_API int vxl_ray_intersects_sphere(float *t, const vxl_ray *ray, const float *sphere, long skip_inside);
/* Slab test over the faces x-min, x-max, y-min, y-max, z-min, z-max; the
   nearest face wins, the earlier on a tie. 0 with t untouched for a box of
   six zeros, an inverted box or an origin strictly inside; else t is the
   hit's distance, or 0 without one. */
VXL_API int vxl_ray_intersects_box(float *t, const vxl_ray *ray, const float *box);

/* 1 and the first crossing along p0 to p1 (also before p0) when the line
   meets the sphere; else 0 and the point untouched. */
VXL_API int vxl_line_intersects_sphere(vxl_vec3 *point, const float *line, const float *sphere);
/* The sphere's point closest to the line. */
VXL_API void vxl_line_closest_sphere(vxl_vec3 *point, const float *line, const float *sphere);

VXL_END_DECLS

#endif

// Triangle, ray, box and line queries, written on the vector functions.
#include "vexil/geometry.h"
#include "vexil/math.h"

#include <cmath>

namespace {

// The array layouts as vectors: layout-compatible with float[3].
const vxl_vec3 *vec_at(const float *p)
{
    return reinterpret_cast<const vxl_vec3 *>(p);
}

// Takes the root in double and rounds once to float.
float sqrt32(float x)
{
    return float(vxl_math_sqrt(double(x)));
}

} // namespace

extern "C" {

// The three cross products add up to (b - a) x (c - a), whose length is twice the area. For
// (0,0,0), (3,0,0), (0,4,0) only b x c is non-zero, (0,0,12), which gives 6.
VXL_API float vxl_tri_area(const vxl_vec3 *a, const vxl_vec3 *b, const vxl_vec3 *c)
{
    vxl_vec3 s, t;
    vxl_vec3_cross(&s, a, b);
    vxl_vec3_cross(&t, b, c);
    vxl_vec3_accum_add(&s, &t);
    vxl_vec3_cross(&t, c, a);
    vxl_vec3_accum_add(&s, &t);
    return 0.5f * vxl_vec3_mag(&s);
}

VXL_API float vxl_tri_perimeter(const vxl_vec3 *a, const vxl_vec3 *b, const vxl_vec3 *c)
{
    vxl_vec3 ab, bc, ca;
    vxl_vec3_sub(&ab, a, b);
    vxl_vec3_sub(&bc, b, c);
    vxl_vec3_sub(&ca, c, a);
    return vxl_vec3_mag(&ab) + vxl_vec3_mag(&bc) + vxl_vec3_mag(&ca);
}

VXL_API float vxl_tri_find_in_circle(vxl_vec3 *centre, const vxl_vec3 *a, const vxl_vec3 *b, const vxl_vec3 *c)
{
    // A triangle this thin returns radius 0 and leaves the centre unwritten.
    const float area = vxl_tri_area(a, b, c);
    if (area < 1e-5f)
        return 0;
    vxl_vec3 d;
    vxl_vec3_sub(&d, b, c);
    const float la = vxl_vec3_mag(&d);
    vxl_vec3_sub(&d, c, a);
    const float lb = vxl_vec3_mag(&d);
    vxl_vec3_sub(&d, a, b);
    const float lc = vxl_vec3_mag(&d);
    const float p = la + lb + lc;
    vxl_vec3 sum, term;
    // Each corner is weighted by the length of the side opposite it. In the 3-4-5 triangle
    // (0,0,0), (3,0,0), (0,4,0) the weights are 5, 4 and 3, the sum is (12,12,0), and dividing by
    // the perimeter 12 gives centre (1,1,0) and radius 1.
    vxl_vec3_scale(&sum, a, la);
    vxl_vec3_scale(&term, b, lb);
    vxl_vec3_accum_add(&sum, &term);
    vxl_vec3_scale(&term, c, lc);
    vxl_vec3_accum_add(&sum, &term);
    vxl_vec3_div(centre, &sum, p);
    return 2 * area / p;
}

VXL_API float vxl_tri_find_circ_circle(vxl_vec3 *centre, const vxl_vec3 *a, const vxl_vec3 *b,
                                       const vxl_vec3 *c)
{
    vxl_vec3 u, v;
    auto corner = [&](const vxl_vec3 *at, const vxl_vec3 *p, const vxl_vec3 *q) {
        vxl_vec3_sub(&u, p, at);
        vxl_vec3_sub(&v, q, at);
        return vxl_vec3_dot(&u, &v);
    };
    // Each d is the dot product of the two edges leaving a corner, so the sum of two of them is
    // the squared side between those corners. For (0,0,0), (3,0,0), (0,4,0) they are 0, 9 and 16,
    // so s is 144, the centre (1.5,2,0) and the radius 2.5.
    const float d1 = corner(a, b, c), d2 = corner(b, a, c), d3 = corner(c, b, a);
    const float c1 = d2 * d3, c2 = d3 * d1, c3 = d1 * d2, s = c1 + c2 + c3;
    vxl_vec3 sum, term;
    vxl_vec3_scale(&sum, a, c2 + c3);
    vxl_vec3_scale(&term, b, c3 + c1);
    vxl_vec3_accum_add(&sum, &term);
    vxl_vec3_scale(&term, c, c1 + c2);
    vxl_vec3_accum_add(&sum, &term);
    vxl_vec3_div(centre, &sum, 2 * s);
    return 0.5f * sqrt32((d1 + d2) * (d2 + d3) * (d3 + d1) / s);
}

VXL_API void vxl_ray_get_point(vxl_vec3 *out, const vxl_ray *ray, float t)
{
    vxl_vec3 step;
    vxl_vec3_scale(&step, &ray->direction, t);
    vxl_vec3_add(out, &ray->origin, &step);
}

VXL_API int vxl_ray_intersects_plane(float *t, const vxl_ray *ray, const float *plane)
{
    // The plane is six floats, a point on it and then its normal.
    const vxl_vec3 *point = vec_at(plane), *normal = vec_at(plane + 3);
    const float den = vxl_vec3_dot(&ray->direction, normal);
    if (std::fabs(den) < 1e-5f) {
        *t = 0;
        return 0;
    }
    vxl_vec3 d;
    vxl_vec3_sub(&d, point, &ray->origin);
    *t = vxl_vec3_dot(&d, normal) / den;
    // A plane behind the origin returns 0 but still leaves its negative t in place. The distance
    // counts in lengths of the direction: 5 units away with a direction of length 2 gives 2.5.
    return *t >= 0;
}

VXL_API int vxl_ray_intersects_sphere(float *t, const vxl_ray *ray, const float *sphere, long skip_inside)
{
    const float r = sphere[3];
    vxl_vec3 o;
    vxl_vec3_sub(&o, &ray->origin, vec_at(sphere));
    const float k = vxl_vec3_dot(&o, &o);
    const vxl_vec3 *dir = &ray->direction;
    const float a = vxl_vec3_dot(dir, dir);
    const float b = 2 * vxl_vec3_dot(dir, &o);
    // The discriminant of a*t*t + b*t + (k - r*r), where k is the squared distance from the centre
    // to the origin. An origin 5 away, aimed at a sphere of radius 1 with a unit direction, gives
    // 100 - 96 = 4 and the near root 4.
    const float disc = b * b - 4 * (k - r * r) * a;
    // A ray without direction meets nothing: its roots would be 0 / 0.
    if ((r * r >= k && skip_inside) || disc < 0 || a == 0) {
        *t = 0;
        return 0;
    }
    const float q = vxl_math_fast_sqrt(disc);
    *t = (-b - q) / (2 * a);
    if (*t < 0)
        *t = (q - b) / (2 * a); // the far root, which may lie behind too
    // The result is 1 even if both roots are negative, so a caller that wants only hits ahead must
    // check the sign of t.
    return 1;
}

// The box is its low corner and then its high corner. The early returns, for low above high, an
// all-zero box or an origin strictly inside, leave t unwritten; a miss found by the face loop sets
// it to 0.
VXL_API int vxl_ray_intersects_box(float *t, const vxl_ray *ray, const float *box)
{
    const float *lo = box, *hi = box + 3;
    const float o[3] = {ray->origin.x, ray->origin.y, ray->origin.z};
    const float d[3] = {ray->direction.x, ray->direction.y, ray->direction.z};
    bool all_zero = true, inside = true;
    for (int i = 0; i < 3; ++i) {
        all_zero = all_zero && lo[i] == 0 && hi[i] == 0;
        if (lo[i] > hi[i])
            return 0;
        inside = inside && lo[i] < o[i] && o[i] < hi[i];
    }
    if (all_zero || inside)
        return 0;
    bool hit = false;
    float best = 0;
    // Faces in order: x-min, x-max, y-min, y-max, z-min, z-max.
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const bool max_face = face % 2;
        const float plane = max_face ? hi[axis] : lo[axis];
        // A face counts only if the origin is on its outer side or on it and the ray moves inward.
        // The strict tests on d also keep the division below from dividing by zero.
        const bool facing = max_face ? o[axis] >= plane && d[axis] < 0 : o[axis] <= plane && d[axis] > 0;
        if (!facing)
            continue;
        const float s = (plane - o[axis]) / d[axis];
        if (s < 0)
            continue;
        bool within = true;
        for (int other = 0; other < 3; ++other)
            if (other != axis) {
                const float p = o[other] + s * d[other];
                // The bounds are inclusive, so a ray that meets an edge or a corner hits.
                within = within && lo[other] <= p && p <= hi[other];
            }
        if (within && (!hit || s < best)) {
            hit = true;
            best = s;
        }
    }
    *t = best;
    return hit;
}

// The line runs without end through two points, and the hit may lie outside the stretch between
// them. Of two crossings it gives the one met first going from the first point towards the second,
// so swapping them changes the answer. On a miss the point is left unwritten.
VXL_API int vxl_line_intersects_sphere(vxl_vec3 *point, const float *line, const float *sphere)
{
    const vxl_vec3 *p0 = vec_at(line), *c = vec_at(sphere);
    const float r = sphere[3];
    vxl_vec3 u, e;
    vxl_vec3_sub(&u, vec_at(line + 3), p0);
    vxl_vec3_normalize(&u);
    vxl_vec3_sub(&e, c, p0);
    const float v = vxl_vec3_dot(&e, &u);
    // The bracket is the squared distance from the centre to the line, by Pythagoras, and the root
    // of the difference is half the chord.
    const float disc = r * r - (vxl_vec3_dot(&e, &e) - v * v);
    if (disc < 0)
        return 0;
    vxl_vec3 step;
    vxl_vec3_scale(&step, &u, v - sqrt32(disc));
    vxl_vec3_add(point, p0, &step);
    return 1;
}

VXL_API void vxl_line_closest_sphere(vxl_vec3 *point, const float *line, const float *sphere)
{
    const vxl_vec3 *p0 = vec_at(line), *c = vec_at(sphere);
    vxl_vec3 d, e, q, w;
    vxl_vec3_sub(&d, vec_at(line + 3), p0);
    vxl_vec3_sub(&e, c, p0);
    // Dividing by the squared length of d makes t a fraction of the stretch between the points, so
    // d need not be normalized.
    const float t = vxl_vec3_dot(&e, &d) / vxl_vec3_dot(&d, &d);
    vxl_vec3_scale(&q, &d, t);
    vxl_vec3_accum_add(&q, p0); // the foot of the perpendicular from c
    vxl_vec3_sub(&w, &q, c);
    vxl_vec3_normalize(&w);
    // Goes from the centre towards the foot by one radius, so the result is on the surface even
    // when the line cuts the sphere. The line y = 2 and a unit sphere at the origin give (0,1,0).
    vxl_vec3_scale(&w, &w, sphere[3]);
    vxl_vec3_add(point, c, &w);
}

} // extern "C"

// vec_at reads float arrays as vectors, so padding in vxl_vec3 would shift every component read
// through it.
static_assert(sizeof(vxl_vec3) == 3 * sizeof(float) && sizeof(vxl_ray) == 6 * sizeof(float));

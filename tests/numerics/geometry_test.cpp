// Triangle, ray, box and line queries: the worked cases of each, the face
// order and tie rule of the box test, and the degenerate inputs.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

vxl_vec3 v(float x, float y, float z)
{
    return {x, y, z};
}

vxl_ray ray(vxl_vec3 o, vxl_vec3 d)
{
    return {o, d};
}

TEST(GeometryTriangle, AreaPerimeterAndCircles)
{
    const vxl_vec3 a = v(0, 0, 0), b = v(1, 0, 0), c = v(0, 1, 0);
    EXPECT_FLOAT_EQ(vxl_tri_area(&a, &b, &c), 0.5f);
    EXPECT_FLOAT_EQ(vxl_tri_perimeter(&a, &b, &c), 2 + std::sqrt(2.0f));
    vxl_vec3 centre = v(9, 9, 9);
    EXPECT_NEAR(vxl_tri_find_in_circle(&centre, &a, &b, &c), 0.2928932f, 1e-6);
    EXPECT_NEAR(centre.x, 0.2928932f, 1e-6);
    EXPECT_NEAR(centre.y, 0.2928932f, 1e-6);
    EXPECT_EQ(centre.z, 0);
    // The right angle's hypotenuse is a diameter.
    EXPECT_NEAR(vxl_tri_find_circ_circle(&centre, &a, &b, &c), std::sqrt(2.0f) / 2, 1e-6);
    EXPECT_NEAR(centre.x, 0.5f, 1e-6);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6);

    const vxl_vec3 d = v(2, 0, 0); // a, b, d collinear
    centre = v(9, 9, 9);
    EXPECT_EQ(vxl_tri_find_in_circle(&centre, &a, &b, &d), 0);
    EXPECT_EQ(centre.x, 9); // untouched
    EXPECT_FALSE(std::isfinite(vxl_tri_find_circ_circle(&centre, &a, &b, &d)));
}

TEST(GeometryRay, PointAndPlane)
{
    const vxl_ray r = ray(v(1, 2, 3), v(0, 0, -2));
    vxl_vec3 p;
    vxl_ray_get_point(&p, &r, 1.5f);
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.z, 0);

    struct plane_case {
        vxl_vec3 origin;
        float plane[6];
        float t;
        int hit;
    };
    const plane_case cases[] = {
        {v(0, 0, 0), {5, 0, 0, 1, 0, 0}, 5, 1},
        {v(0, 0, 0), {5, 0, 0, 0, 1, 0}, 0, 0},  // parallel
        {v(10, 0, 0), {5, 0, 0, 1, 0, 0}, -5, 0}, // behind
    };
    for (const plane_case &k : cases) {
        const vxl_ray x = ray(k.origin, v(1, 0, 0));
        float t = 99;
        EXPECT_EQ(vxl_ray_intersects_plane(&t, &x, k.plane), k.hit);
        EXPECT_EQ(t, k.t);
    }
}

TEST(GeometryRay, Sphere)
{
    const float unit[4] = {0, 0, 0, 1};
    struct sphere_case {
        vxl_vec3 origin, direction;
        long skip_inside;
        float t;
        int hit;
    };
    const sphere_case cases[] = {
        {v(0, 0, -5), v(0, 0, 1), 0, 4, 1},
        {v(0, 0, 0), v(0, 0, 1), 0, 1, 1}, // from the centre: the far root
        {v(0, 0, 0), v(0, 0, 1), 1, 0, 0}, // inside, skipped
        {v(0, 3, -5), v(0, 0, 1), 0, 0, 0}, // passes by
        {v(0, 0, -5), v(0, 0, 0), 0, 0, 0}, // no direction: no roots
    };
    for (const sphere_case &k : cases) {
        const vxl_ray r = ray(k.origin, k.direction);
        float t = 99;
        EXPECT_EQ(vxl_ray_intersects_sphere(&t, &r, unit, k.skip_inside), k.hit);
        EXPECT_NEAR(t, k.t, 1e-3); // the fast square root
    }
}

TEST(GeometryRay, BoxFacesInOrder)
{
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    struct box_case {
        const char *what;
        vxl_vec3 origin, direction;
        float t;
        int hit;
    };
    const box_case cases[] = {
        {"z-minimum face", v(0, 0, -5), v(0, 0, 1), 4, 1},
        {"x-maximum face", v(5, 0, 0), v(-1, 0, 0), 4, 1},
        {"on the x-minimum plane, pointing in", v(-1, 0, 0), v(1, 0, 0), 0, 1},
        {"pointing away", v(0, 0, -5), v(0, 0, -1), 0, 0},
        {"missing beside", v(3, 0, -5), v(0, 0, 1), 0, 0},
        // Through the edge x = -1, z = -1: both faces count at s = 1.
        {"edge", v(-2, 0, -2), v(1, 0, 1), 1, 1},
        {"corner", v(2, 2, 2), v(-1, -1, -1), 1, 1},
    };
    for (const box_case &k : cases) {
        SCOPED_TRACE(k.what);
        const vxl_ray r = ray(k.origin, k.direction);
        float t = 99;
        EXPECT_EQ(vxl_ray_intersects_box(&t, &r, box), k.hit);
        EXPECT_FLOAT_EQ(t, k.t);
    }
    // Inside, a box of zeros and an inverted box leave t untouched.
    const float zeros[6] = {}, inverted[6] = {1, -1, -1, -1, 1, 1};
    const vxl_ray in = ray(v(0, 0, 0), v(0, 0, 1)), at_zero = ray(v(0, 0, -5), v(0, 0, 1));
    float t = 99;
    EXPECT_EQ(vxl_ray_intersects_box(&t, &in, box), 0);
    EXPECT_EQ(vxl_ray_intersects_box(&t, &at_zero, zeros), 0);
    EXPECT_EQ(vxl_ray_intersects_box(&t, &at_zero, inverted), 0);
    EXPECT_EQ(t, 99);
}

TEST(GeometryLine, SphereCrossingAndClosestPoint)
{
    const float sphere[4] = {0, 0, 0, 2};
    const float through[6] = {0, 0, 5, 0, 0, 4}; // towards -z
    vxl_vec3 p = v(9, 9, 9);
    EXPECT_EQ(vxl_line_intersects_sphere(&p, through, sphere), 1);
    EXPECT_FLOAT_EQ(p.z, 2);
    // The first crossing along the direction, also before p0.
    const float inside[6] = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(vxl_line_intersects_sphere(&p, inside, sphere), 1);
    EXPECT_FLOAT_EQ(p.z, -2);
    const float beside[6] = {0, 3, 0, 1, 3, 0};
    p = v(9, 9, 9);
    EXPECT_EQ(vxl_line_intersects_sphere(&p, beside, sphere), 0);
    EXPECT_EQ(p.x, 9);

    vxl_line_closest_sphere(&p, beside, sphere);
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_FLOAT_EQ(p.z, 0);
    // Through the centre: the zero vector normalises to (1e-5, 1e-5, 1e-5).
    vxl_line_closest_sphere(&p, through, sphere);
    EXPECT_FLOAT_EQ(p.x, 2e-5f);
    EXPECT_FLOAT_EQ(p.y, 2e-5f);
    EXPECT_FLOAT_EQ(p.z, 2e-5f);
}

} // namespace

// Cameras: defaults, viewport arithmetic in both modes, the projection with
// its degenerate cases, frustum corners, pick rays, graph membership, the
// deferred capture-size adaptation and the camera's inherited attributes.
#include "camera_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using test::F;
using test::L;
using test::sym;

// Sets camera attributes and compares the stored fields with the viewports, matrices, corners and
// rays computed from them. Setters mark the projection or the view as dirty, and reading an
// attribute such as far_corner or viewproj_matrix recomputes it, which is why some tests read one
// and drop the result. A position reaches the view through the animation node, so update_node
// comes before the matrices are read; a changed viewport or size needs calc_viewport, which dest
// includes. Other tests follow cameras through the scene graphs' lists, and deferred size changes
// run when the queue is pumped.
class Camera : public test::camera_test {
protected:
    static void update_node(vxl_gl_camera *c)
    {
        // The node is found through its name: the anim symbol's s_thing points to it.
        vxl_object_method(c->ob3d->anim->s_thing, sym("update"), nullptr);
    }
    static std::vector<long> pix(vxl_gl_camera *c) { return {long(c->viewport_pix[0]), long(c->viewport_pix[1]),
                                                              long(c->viewport_pix[2]), long(c->viewport_pix[3])}; }
};

TEST_F(Camera, StartsAtZZeroTwoLookingAtTheOriginAndIsNotDrawnAutomatically)
{
    vxl_gl_camera *c = camera();
    EXPECT_EQ(floats(c, "position"), (std::vector<float>{0, 0, 2}));
    EXPECT_EQ(floats(c, "lens_angle"), std::vector<float>{45});
    EXPECT_EQ(floats(c, "near_clip"), std::vector<float>{0.1f});
    EXPECT_EQ(floats(c, "far_clip"), std::vector<float>{100});
    EXPECT_EQ(floats(c, "viewport"), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(vxl_attr_getsym(c, sym("vp_mode")), sym("normalized"));
    EXPECT_EQ(vxl_attr_getsym(c, sym("projection_mode")), sym("standard"));
    EXPECT_EQ(vxl_attr_getlong(c, sym("automatic")), 0);
    EXPECT_EQ(vxl_attr_getlong(c, sym("adapt")), 1);
    EXPECT_EQ(vxl_attr_getlong(c, sym("capture")), 0);
    // The view puts the origin two units in front of the eye.
    update_node(c);
    const std::vector<float> view = floats(c, "viewproj_matrix");
    ASSERT_EQ(view.size(), 16u);
    // Elements 12 to 14 of the column-major matrix are its translation. An eye at z = 2 moves the
    // world by -2.
    EXPECT_EQ(std::vector<float>(c->view_matrix + 12, c->view_matrix + 15), (std::vector<float>{0, 0, -2}));
    EXPECT_EQ(std::vector<float>(c->eye, c->eye + 3), (std::vector<float>{0, 0, 2}));
}

TEST_F(Camera, ANormalizedViewportScalesToTheDestination)
{
    vxl_gl_camera *c = camera();
    set(c, "viewport", {F(0.5), F(0), F(0.5), F(1)});
    dest(c, 640, 480);
    // Half of 640 gives both the left edge and the width, 320; the height is the full 480.
    EXPECT_EQ(longs(c, "viewport_pix"), (std::vector<long>{320, 0, 320, 480}));
    EXPECT_EQ(longs(c, "vp_dim"), (std::vector<long>{320, 480}));
    floats(c, "far_corner"); // recomputes the projection
    EXPECT_FLOAT_EQ(c->aspect, 2.0f / 3);
    // Widths round, and a viewport never shrinks below one pixel.
    set(c, "viewport", {F(0), F(0), F(0.0001), F(0.3333)});
    vxl_object_method(c, sym("calc_viewport"));
    // 0.0001 of 640 is 0.064, which would round to 0 and is held at 1. 0.3333 of 480 is 159.984,
    // which rounds to 160.
    EXPECT_EQ(pix(c), (std::vector<long>{0, 0, 1, 160}));
}

TEST_F(Camera, SwitchingToAbsoluteConvertsOnceUnlessAViewportFollows)
{
    vxl_gl_camera *c = camera();
    set(c, "viewport", {F(0.5), F(0), F(0.5), F(1)});
    set(c, "vp_mode", {test::S("absolute")});
    dest(c, 640, 480);
    // The mode change left the conversion to the next computation, so it uses this 640 x 480
    // destination: 0.5 becomes 320 and 1 becomes 480.
    EXPECT_EQ(floats(c, "viewport"), (std::vector<float>{320, 0, 320, 480}));
    EXPECT_EQ(pix(c), (std::vector<long>{320, 0, 320, 480}));
    dest(c, 100, 100); // pixels stay pixels
    EXPECT_EQ(pix(c), (std::vector<long>{320, 0, 320, 480}));

    vxl_gl_camera *d = camera();
    set(d, "vp_mode", {test::S("absolute")});
    set(d, "viewport", {F(10), F(20), F(30), F(0.5)});
    dest(d, 640, 480);
    // The viewport given after the mode is taken as pixels already and is not multiplied by 640 x
    // 480. The height of 0.5 comes out as 1, the least a side may have.
    EXPECT_EQ(pix(d), (std::vector<long>{10, 20, 30, 1}));

    // Back and forth before a computation cancels the conversion, and a
    // word other than the two modes is refused.
    vxl_gl_camera *e = camera();
    set(e, "vp_mode", {test::S("absolute")});
    set(e, "vp_mode", {test::S("sideways")});
    set(e, "vp_mode", {test::S("normalized")});
    dest(e, 640, 480);
    EXPECT_EQ(vxl_attr_getsym(e, sym("vp_mode")), sym("normalized"));
    // The viewport is still the default 0, 0, 1, 1 in normalized terms and so covers the
    // destination. Taken as pixels it would be 1 by 1.
    EXPECT_EQ(pix(e), (std::vector<long>{0, 0, 640, 480}));
}

TEST_F(Camera, ProjectionSettersClampAndADegenerateProjectionKeepsTheLastFiniteOne)
{
    struct row {
        const char *attr;
        double given;
        float stored;
    };
    // The given values lie outside their range, or between whole numbers for ortho 0.5. Lens
    // angles are held to 0 to 180 and clips to at least 0, and ortho ends as 0, 1 or 2.
    const row rows[] = {
        {"lens_angle", 200, 180}, {"lens_angle", -3, 0}, {"near_clip", -1, 0}, {"far_clip", 0, 0},
        {"ortho", 5, 2},          {"ortho", 0.5, 1},     {"ortho", -1, 0},
    };
    for (const row &r : rows) {
        // A new camera for each row, so that one clamped value does not affect the next.
        vxl_gl_camera *c = camera();
        SCOPED_TRACE(std::string(r.attr) + " " + std::to_string(r.given));
        // This read computes the projection, so that before holds a finite matrix to fall back on
        // and the dirty flag below comes from the setter.
        floats(c, "far_corner");
        const std::vector<float> before(c->proj_matrix, c->proj_matrix + 16);
        set(c, r.attr, {F(r.given)});
        EXPECT_EQ(floats(c, r.attr), std::vector<float>{r.stored});
        EXPECT_EQ(c->proj_dirty, 1);
        const std::vector<float> m = floats(c, "viewproj_matrix");
        ASSERT_EQ(m.size(), 16u);
        EXPECT_TRUE(all_finite(m.data(), 16));
        EXPECT_TRUE(all_finite(c->proj_matrix, 16));
        EXPECT_TRUE(all_finite(&c->corners[0][0], 24));
        // The near plane's half height is the near clip times the tangent of half the lens angle.
        // With either at 0 the plane has no extent to divide by, so the earlier matrix stays. The
        // other rows need only give finite numbers.
        if (std::string(r.attr) == "near_clip" || (r.stored == 0 && std::string(r.attr) == "lens_angle")) {
            EXPECT_EQ(std::vector<float>(c->proj_matrix, c->proj_matrix + 16), before);
        }
    }
}

TEST_F(Camera, AZeroDestinationAndAZeroHeightViewportDivideByNothing)
{
    vxl_gl_camera *c = camera();
    set(c, "viewport", {F(0), F(0), F(1), F(0)});
    dest(c, 0, 0);
    // Both sides come to 0 and are raised to 1, so the aspect is 1 / 1 and not 0 / 0.
    EXPECT_EQ(pix(c), (std::vector<long>{0, 0, 1, 1}));
    floats(c, "far_corner");
    EXPECT_EQ(c->aspect, 1.0f);
    EXPECT_TRUE(all_finite(c->proj_matrix, 16));

    // Switching to absolute against an unknown size counts it as 1 by 1.
    vxl_gl_camera *d = camera();
    set(d, "vp_mode", {test::S("absolute")});
    dest(d, 0, 0);
    EXPECT_EQ(floats(d, "viewport"), (std::vector<float>{0, 0, 1, 1}));
    set(d, "vp_mode", {test::S("normalized")});
    // Going back to normalized relates the pixels to the same unknown size. Counted as 1 by 1
    // again, it leaves the viewport as it was.
    vxl_object_method(d, sym("calc_viewport"));
    EXPECT_EQ(floats(d, "viewport"), (std::vector<float>{0, 0, 1, 1}));
}

TEST_F(Camera, FrustumCornersFollowTheProjection)
{
    vxl_gl_camera *c = camera();
    dest(c, 100, 100);
    const std::vector<float> corner = floats(c, "far_corner");
    ASSERT_EQ(corner.size(), 3u);
    // Half the lens angle is 22.5 degrees, whose tangent is 0.4142; times the far clip of 100 that
    // is 41.42. The square destination makes x and y equal.
    EXPECT_NEAR(corner[0], 41.42f, 0.01f);
    EXPECT_NEAR(corner[1], 41.42f, 0.01f);
    EXPECT_FLOAT_EQ(corner[2], -100);
    struct row {
        long index;
        float x, y, z;
    };
    // The same tangent at the near clip of 0.1 gives about 0.0414.
    const float t = std::tan(22.5f * 3.14159265f / 180) * 0.1f;
    // An index past either end still answers a corner: -3 gives the near top right one and 99 the
    // far bottom right one.
    const row rows[] = {{-3, t, t, -0.1f}, {2, -t, -t, -0.1f}, {99, corner[0], -corner[1], -100}};
    for (const row &r : rows) {
        qor_atom arg = L(r.index), rv{};
        EXPECT_EQ(object_method_typed(c, sym("getfrustumcorner"), 1, &arg, &rv), QOR_ERR_NONE);
        const std::vector<float> got = answer(rv);
        ASSERT_EQ(got.size(), 3u) << r.index;
        EXPECT_NEAR(got[0], r.x, 1e-4f);
        EXPECT_NEAR(got[1], r.y, 1e-4f);
        EXPECT_NEAR(got[2], r.z, 1e-4f);
    }
    qor_atom rv{};
    // Called directly with a count of 0 and no atoms, the method has to refuse before it reads an
    // argument.
    EXPECT_EQ(vxl_object_method(c, sym("getfrustumcorner"), reinterpret_cast<void *>(0), nullptr, &rv),
              reinterpret_cast<void *>(VXL_ERR_GENERIC));
    // The frustum mode takes the six values as given.
    set(c, "projection_mode", {test::S("frustum")});
    set(c, "frustum", {F(-1), F(1), F(-1), F(1), F(1), F(10)});
    // The four sides are measured on the near plane at 1. At the far plane, 10 times as far away,
    // a side of 1 has grown to 10.
    EXPECT_EQ(floats(c, "far_corner"), (std::vector<float>{10, 10, -10}));
    set(c, "projection_mode", {test::S("nonsense")});
    // An unknown word puts the mode back to standard and does not leave it at frustum.
    EXPECT_EQ(vxl_attr_getsym(c, sym("projection_mode")), sym("standard"));
}

TEST_F(Camera, ViewportEdgesAndPickRays)
{
    vxl_gl_camera *c = camera();
    set(c, "viewport", {F(0.5), F(0), F(0.5), F(1)});
    dest(c, 640, 480);
    auto within = [&](long x, long y) {
        // The coordinates and the yes or no answer travel as pointer-sized values, so a point
        // outside gives null.
        return vxl_object_method(c, sym("within_viewport"), reinterpret_cast<void *>(x), reinterpret_cast<void *>(y));
    };
    // The viewport holds the pixels 320 to 639 and 0 to 479: its left and top edges belong to it,
    // but 640 and 480 do not.
    EXPECT_EQ(within(320, 0), reinterpret_cast<void *>(1));
    EXPECT_EQ(within(639, 479), reinterpret_cast<void *>(1));
    EXPECT_EQ(within(640, 10), nullptr);
    EXPECT_EQ(within(319, 10), nullptr);
    EXPECT_EQ(within(400, 480), nullptr);

    update_node(c);
    floats(c, "viewproj_matrix"); // the pick ray uses the stored matrices
    struct row {
        double x, y;
        bool ray;
    };
    // A ray is less strict than within_viewport: a point on the far edges, 640 and 480, still gets
    // one, but half a pixel beyond an edge gives none.
    const row rows[] = {{320, 0, true}, {640, 480, true}, {319.5, 10, false}, {400, 480.5, false}};
    for (const row &r : rows) {
        qor_atom args[2] = {F(r.x), F(r.y)}, rv{};
        EXPECT_EQ(object_method_typed(c, sym("getviewportray"), 2, args, &rv), QOR_ERR_NONE);
        EXPECT_EQ(answer(rv).size(), r.ray ? 6u : 0u) << r.x << " " << r.y;
    }
    // Through the middle of the viewport the ray runs from the near plane down -z.
    float ray[6];
    // The middle is 320 + 320 / 2 = 480 across and 480 / 2 = 240 down.
    EXPECT_EQ(vxl_object_method(c, sym("calcpickray"), reinterpret_cast<void *>(480), reinterpret_cast<void *>(240), ray),
              nullptr);
    // The ray starts on the near plane, 2 - 0.1 = 1.9, and ends 100 further on at -98.1, not on
    // the far plane at -98.
    const float expect[6] = {0, 0, 1.9f, 0, 0, 1.9f - 100};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(ray[i], expect[i], 1e-3f) << i;
    EXPECT_EQ(vxl_object_method(c, sym("calcpickray"), nullptr, nullptr, nullptr),
              reinterpret_cast<void *>(VXL_ERR_GENERIC));
    qor_atom rv{};
    EXPECT_EQ(vxl_object_method(c, sym("getviewportray"), reinterpret_cast<void *>(0), nullptr, &rv),
              reinterpret_cast<void *>(VXL_ERR_GENERIC));

    // GL draws the lower half from the bottom; points run down from the top.
    set(c, "viewport", {F(0), F(0), F(1), F(0.5)});
    dest(c, 640, 480);
    // The lower half is rows 0 to 239 counted from the bottom, which are 240 to 479 counted from
    // the top.
    EXPECT_EQ(within(10, 240), reinterpret_cast<void *>(1));
    EXPECT_EQ(within(10, 479), reinterpret_cast<void *>(1));
    EXPECT_EQ(within(10, 239), nullptr);
    // The middle of this viewport is 320 across and 240 + 120 = 360 down, so the ray expected is
    // the same as before.
    vxl_object_method(c, sym("calcpickray"), reinterpret_cast<void *>(320), reinterpret_cast<void *>(360), ray);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(ray[i], expect[i], 1e-3f) << i;
}

TEST_F(Camera, WorldAndScreenThroughTheCameraRoundTrip)
{
    vxl_gl_camera *c = camera();
    dest(c, 640, 480);
    update_node(c);
    const float origin[3] = {0, 0, 0};
    float screen[3], back[3];
    ASSERT_EQ(vxl_object_method(c, sym("world_to_screen"), origin, screen), nullptr);
    // The origin lies straight ahead of the eye and so lands in the middle of 640 x 480.
    EXPECT_NEAR(screen[0], 320, 1e-3);
    EXPECT_NEAR(screen[1], 240, 1e-3);
    const float p[3] = {0.25f, -0.5f, 0.5f};
    vxl_object_method(c, sym("world_to_screen"), p, screen);
    EXPECT_LT(screen[1], 480);
    EXPECT_GT(screen[1], 240); // y grows downwards
    // The third screen value carries the depth; without it the way back would give a line and not
    // a point.
    ASSERT_EQ(vxl_object_method(c, sym("screen_to_world"), screen, back), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], p[i], 1e-3) << i;
    // The UI ray runs from the near to the far plane under the point.
    qor_atom at[2] = {L(320), L(240)};
    vxl_object_method(c, sym("set_ui_ray"), nullptr, reinterpret_cast<void *>(2), at);
    EXPECT_NEAR(c->ui_ray[2], 1.9f, 1e-3);
    // This ray does end on the far plane, 2 - 100 = -98, unlike the one from calcpickray.
    EXPECT_NEAR(c->ui_ray[5], -98, 1e-2);
}

TEST_F(Camera, DrawtoMovesTheCameraBetweenCameraListsUnlessItIsARootCamera)
{
    vxl_gl_camera *c = camera("cam_a");
    vxl_gl_scenegraph *a = vxl_gl_scenegraph_getscenegraph_if_exists(sym("cam_a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(linklist_objptr2index(a->cameras, c), 0);
    EXPECT_EQ(vxl_attr_getsym(c, sym("ctxname")), sym("cam_a"));
    // The texture is fetched while it still draws to cam_a; the pointer then shows where it went
    // after the move.
    void *capture_texture = test::last_texture_in("cam_a");
    ASSERT_NE(capture_texture, nullptr);
    set(c, "drawto", {test::S("cam_b")});
    vxl_gl_scenegraph *b = vxl_gl_scenegraph_getscenegraph_if_exists(sym("cam_b"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(linklist_objptr2index(b->cameras, c), 0);
    EXPECT_EQ(vxl_attr_getsym(c, sym("drawto")), sym("cam_b"));
    EXPECT_EQ(vxl_attr_getsym(capture_texture, sym("drawto")), sym("cam_b")); // the capture textures follow
    set(c, "rootcam", {L(1)});
    set(c, "drawto", {test::S("cam_c")});
    // With rootcam on, cam_c is refused and the camera stays where it was.
    EXPECT_EQ(vxl_attr_getsym(c, sym("drawto")), sym("cam_b"));
    set(c, "rootcam", {L(0)});
    free_camera(c);
    EXPECT_EQ(vxl_gl_scenegraph_getscenegraph_if_exists(sym("cam_b")), nullptr); // left with nothing, it went
}

TEST_F(Camera, NodeSettersReachTheAnimationNodeAndTransformsDirtyTheView)
{
    vxl_gl_camera *c = camera();
    void *node = c->ob3d->anim->s_thing;
    set(c, "tripod", {F(3)});
    set(c, "locklook", {L(1)});
    set(c, "lookat", {F(1), F(2)});
    // The camera keeps tripod as on or off, so the 3 is stored as 1 here.
    EXPECT_EQ(c->tripod, 1);
    EXPECT_EQ(c->locklook, 1);
    EXPECT_EQ(floats(c, "lookat"), (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(vxl_attr_getlong(node, sym("tripod")), 3); // the node has the values as given
    EXPECT_EQ(vxl_attr_getlong(node, sym("locklook")), 1);
    // Updating the node and then reading the matrix leaves the view clean, so that the flag after
    // the position change comes from that change.
    update_node(c);
    floats(c, "viewproj_matrix");
    EXPECT_EQ(c->view_dirty, 0);
    set(c, "position", {F(5), F(0), F(0)});
    EXPECT_EQ(c->view_dirty, 1);
    floats(c, "viewproj_matrix");
    set(c, "enable", {L(1)});
    EXPECT_EQ(c->view_dirty, 1);
    EXPECT_EQ(c->proj_dirty, 1);
}

TEST_F(Camera, SetViewportWithoutAContextViewSaysSoAndDestChangedDirtiesBoth)
{
    vxl_gl_camera *c = camera();
    // This read clears both dirty flags, or the checks after dest_changed would prove nothing.
    floats(c, "viewproj_matrix");
    vxl_object_method(c, sym("set_viewport"));
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines.back().text, "error retrieving context view");
    vxl_object_method(c, sym("dest_changed"));
    EXPECT_EQ(c->proj_dirty, 1);
    EXPECT_EQ(c->view_dirty, 1);
    EXPECT_EQ(c->scalefactor, 1.0f);
}

TEST_F(Camera, TryAdaptDefersOneSizeChangeThatAFreedCameraNeverSees)
{
    vxl_gl_camera *c = camera("adapt_ctx");
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym("adapt_ctx"));
    ASSERT_NE(g, nullptr);
    g->dest_dim[0] = 200;
    g->dest_dim[1] = 100;
    c->scalefactor = 2;
    vxl_object_method(c, sym("try_adapt"));
    EXPECT_EQ(c->adapt_pending, 1);
    EXPECT_EQ(longs(c, "dim"), (std::vector<long>{256, 256})); // not yet: the texture's own
    g->dest_dim[0] = 50;
    vxl_object_method(c, sym("try_adapt")); // a second request waits for the first
    qor_queue_pump();
    // The size is the graph's at the first request times the scale factor: 200 x 100 by 2 is 400 x
    // 200. The width of 50 set in between does not count.
    EXPECT_EQ(longs(c, "dim"), (std::vector<long>{400, 200}));
    EXPECT_EQ(c->adapt_pending, 0);

    set(c, "adapt", {L(0)});
    vxl_object_method(c, sym("try_adapt"));
    // With adapt off, a request leaves nothing pending.
    EXPECT_EQ(c->adapt_pending, 0);

    vxl_gl_camera *d = camera("adapt_ctx");
    vxl_object_method(d, sym("try_adapt"));
    EXPECT_EQ(d->adapt_pending, 1);
    free_camera(d);
    // Were the deferred call still queued, this pump would run it on a freed camera.
    qor_queue_pump(); // dropped with its camera
}

TEST_F(Camera, InheritableAttributesSetAndClearTheirOverrideBits)
{
    vxl_gl_camera *c = camera();
    set(c, "color", {F(1), F(0), F(0)});
    EXPECT_EQ(std::vector<float>(c->ob3d->color, c->ob3d->color + 4), (std::vector<float>{1, 0, 0, 0}));
    set(c, "depth_write", {L(0)});
    set(c, "fog_density", {F(0.25)});
    EXPECT_EQ(c->ob3d->fog_params[4], 0.25f);
    // Each attribute that was set adds one bit of its own; 0x1 is the one for color, as it alone
    // goes when color is cleared below.
    EXPECT_EQ(vxl_attr_getlong(c, sym("override")), 0x1 | 0x1000000 | 0x400000);
    qor_symbol *names[24] = {};
    // The answer is the number of names written, and the array has room for 24.
    ASSERT_EQ(vxl_gl_attr_names_from_override(c, names), 3);
    EXPECT_EQ(names[0], sym("color"));
    EXPECT_EQ(names[1], sym("depth_write"));
    EXPECT_EQ(names[2], sym("fog_density"));
    set(c, "color", {});
    EXPECT_EQ(vxl_attr_getlong(c, sym("override")), 0x1000000 | 0x400000);
    EXPECT_EQ(c->ob3d->color[0], 1.0f); // only the bit goes
    // The bit can also be set by itself, without giving the attribute a value: shininess adds
    // 0x4000.
    EXPECT_EQ(vxl_ob3d_set_override_attr(c, vxl_object_attr_get(c, sym("shininess")), 1), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getlong(c, sym("override")), 0x1000000 | 0x400000 | 0x4000);
    // Not an inheritable attribute: no bit.
    EXPECT_EQ(vxl_ob3d_set_override_attr(c, vxl_object_attr_get(c, sym("near_clip")), 1), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getlong(c, sym("override")), 0x1000000 | 0x400000 | 0x4000);
}

} // namespace

// Window and world coordinates of 3D objects: the GLU wrappers with y down,
// the render state's matrices for objects that replace the projection, and
// the camera asked for the other conversions.
#include "camera_fixture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using test::F;
using test::L;
using test::sym;

const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Viewport as x, y, width and height, in the form GLU takes it.
const long screen640[4] = {0, 0, 640, 480};

class Projection : public test::camera_test {
protected:
    // Makes a test object in the named context. The tests below use the same name to find its
    // graph or to add cameras.
    void *plain(const char *context) { return objects.make("test_ob3d_plain", 0, context); }
    test::ob3d_objects objects;
};

TEST_F(Projection, GluWrappersTurnTheYAxisAndRefuseSingularMatrices)
{
    const float origin[3] = {0, 0, 0};
    float screen[3], back[3];
    ASSERT_EQ(vxl_ob3d_gluproject(origin, screen, identity, identity, screen640), VXL_ERR_NONE);
    EXPECT_EQ(std::vector<float>(screen, screen + 3), (std::vector<float>{320, 240, 0.5f}));
    // With identity matrices x becomes 320 + 0.5 * 320 = 480, y becomes 240 - 60 = 180 and depth
    // becomes (-0.5 + 1) / 2 = 0.25. Unprojecting that result must give p back, so the wrapper has
    // to undo its own y turn.
    const float p[3] = {0.5f, 0.25f, -0.5f};
    vxl_ob3d_gluproject(p, screen, identity, identity, screen640);
    EXPECT_FLOAT_EQ(screen[1], 240 - 0.25f * 240); // up in the world is up on the screen
    ASSERT_EQ(vxl_ob3d_gluunproject(screen, back, identity, identity, screen640), VXL_ERR_NONE);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(back[i], p[i], 1e-6) << i;
    const double singular[16] = {};
    // Prefilled with 7 to show that a failed unprojection writes zeros to the output and does not
    // leave it as it was.
    float out[3] = {7, 7, 7};
    EXPECT_EQ(vxl_ob3d_gluunproject(screen, out, identity, singular, screen640), VXL_ERR_GENERIC);
    EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0, 0, 0}));
}

TEST_F(Projection, ObjectsThatReplaceTheProjectionUseTheRenderState)
{
    void *o = plain("pj_state");
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym("pj_state"));
    ASSERT_NE(g, nullptr);
    // Nothing has been rendered in this test, so the size the conversion works with is set by
    // hand.
    g->dest_dim[0] = 640;
    g->dest_dim[1] = 480;
    const float origin[3] = {0, 0, 0};
    float screen[3] = {};
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    // The return value says whether the conversion was done here. An object without viewalign is
    // declined with 0 until the last argument forces it. Only after that second call is screen
    // checked.
    EXPECT_EQ(vxl_ob3d_do_projectionifnecessary(g, x, origin, screen, 1, 0), 0);
    EXPECT_EQ(vxl_ob3d_do_projectionifnecessary(g, x, origin, screen, 1, 1), 1);
    EXPECT_EQ(std::vector<float>(screen, screen + 3), (std::vector<float>{320, 240, 0.5f}));
    set(o, "viewalign", {L(1)});
    // Cleared so that the 320 below cannot be left over from the forced call above.
    std::fill_n(screen, 3, 0.0f);
    EXPECT_EQ(vxl_gl_worldtoscreen(o, origin, screen), VXL_ERR_NONE);
    EXPECT_EQ(screen[0], 320);
    // The object's own method always takes the render state.
    set(o, "viewalign", {L(0)});
    // Starts away from the expected result. The screen point is still the projected origin, so
    // converting it must bring the world position back to 0.
    float world[3] = {1, 1, 1};
    EXPECT_EQ(vxl_object_method(o, sym("screen_to_world"), screen, world), nullptr);
    EXPECT_NEAR(world[0], 0, 1e-6);
    EXPECT_NEAR(world[2], 0, 1e-6);
    // Without a graph there is nothing to convert with.
    void *lost = plain("");
    // The function returns its error code directly, while the method returns it cast to a pointer.
    // That is why success appears as a null pointer in the method call above.
    EXPECT_EQ(vxl_gl_worldtoscreen(lost, origin, screen), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_object_method(lost, sym("world_to_screen"), origin, screen),
              reinterpret_cast<void *>(VXL_ERR_GENERIC));
}

// Two cameras split a 640 by 480 view: left covers x from 0 to 320, right from 320 to 640 and
// stands at x = 100, so the answer reveals which camera converted.
TEST_F(Projection, TheCameraUnderThePointOrTheFirstActiveOneConverts)
{
    void *o = plain("pj_cams");
    vxl_gl_camera *left = camera("pj_cams"), *right = camera("pj_cams");
    set(left, "viewport", {F(0), F(0), F(0.5), F(1)});
    set(right, "viewport", {F(0.5), F(0), F(0.5), F(1)});
    set(right, "position", {F(100), F(0), F(2)});
    for (vxl_gl_camera *c : {left, right}) {
        ob3d_dest_dim_set(c->ob3d, 640, 480);
        vxl_object_method(c->ob3d->anim->s_thing, sym("update"), nullptr);
    }
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym("pj_cams"));
    ASSERT_NE(g, nullptr);
    // The viewports are set as fractions, so the pixel areas are worked out after the size is
    // known and before points are looked up.
    vxl_object_method(left, sym("calc_viewport"));
    vxl_object_method(right, sym("calc_viewport"));
    // 500 lies in the right half. -1 lies in neither, so the lookup falls back to the first active
    // camera.
    EXPECT_EQ(vxl_ob3d_get_camera_with_coord(g, 500, 10), right);
    EXPECT_EQ(vxl_ob3d_get_camera_with_coord(g, -1, 10), left);
    struct row {
        float x;
        float near_x; // where the camera that answered stands
    };
    for (const row &r : {row{480, 100}, row{-1, 0}}) {
        // Depth 0 is the near plane, so the world point lies close to the camera that answered. x
        // = 480 is the middle of the right half and lands near 100; -1 falls back to left and
        // lands near 0.
        const float screen[3] = {r.x, 240, 0};
        float world[3] = {};
        EXPECT_EQ(vxl_gl_screentoworld(o, screen, world), VXL_ERR_NONE);
        EXPECT_NEAR(world[0], r.near_x, 1.0) << r.x;
    }
    const float origin[3] = {0, 0, 0};
    float screen[3] = {};
    EXPECT_EQ(vxl_gl_worldtoscreen(o, origin, screen), VXL_ERR_NONE); // the first active camera: left
    // The origin falls in the middle of left's viewport, 320 / 2 = 160, and not at the 320 that a
    // full-width view would give.
    EXPECT_NEAR(screen[0], 160, 1e-3);
}

} // namespace

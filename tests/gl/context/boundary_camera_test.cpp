// What the exported functions of the camera layer answer when the C++ inside
// them throws: the allocation failure is injected through operator new.
#include "camera_fixture.hpp"
#include "support/failing_allocation.hpp"

#include <gtest/gtest.h>

namespace {

using CameraBoundary = test::camera_test;

// The conversions look their object's context up by a name they build, longer
// here than a short string holds. The look-up keeps this thread's last answer,
// so each case first converts through a camera of another context.
TEST_F(CameraBoundary, AConversionWhoseContextNameCannotBeBuiltAnswersAnError)
{
    vxl_gl_camera *cam = camera("camera_boundary_one"), *other = camera("camera_boundary_other");
    ASSERT_TRUE(cam && other);
    const struct {
        const char *name;
        vxl_err (*convert)(void *, const float *, float *);
    } cases[] = {{"vxl_gl_worldtoscreen", vxl_gl_worldtoscreen}, {"vxl_gl_screentoworld", vxl_gl_screentoworld}};
    const float in[3] = {0, 0, -5}; // in front of the camera
    float out[3];
    for (const auto &c : cases) {
        ASSERT_EQ(c.convert(other, in, out), VXL_ERR_NONE) << c.name;
        EXPECT_NE(test::first_allocation_failing([&] { return c.convert(cam, in, out); }), VXL_ERR_NONE) << c.name;
        EXPECT_EQ(c.convert(cam, in, out), VXL_ERR_NONE) << c.name;
    }
}

} // namespace

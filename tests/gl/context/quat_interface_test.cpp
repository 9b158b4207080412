// The rotation interface: the three forms kept in step, the Euler orders,
// quatdirty and the owner's touched attributes.
#include "float_check.hpp"
#include "touch_watch.hpp"
#include "vexil/quat_interface.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using test::floats;
using test::set;
using q4 = std::array<float, 4>;
using v3 = std::array<float, 3>;

// Tests an object that holds one rotation in three forms: a quaternion, an angle with its axis,
// and three Euler angles. Each test writes one form through its attribute and reads the others
// back, with floats or straight from the struct. The fixture makes a new object for each test and
// frees it afterwards, so no rotation or order carries over. Results that go through trigonometry
// are compared within a tolerance, the others exactly.
class QuatInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        x = static_cast<vxl_quat_interface *>(vxl_object_new(gensym("vxl_quat_interface"), nullptr));
        // A fatal failure here makes GoogleTest skip the test body, so no test dereferences a null
        // x.
        ASSERT_NE(x, nullptr);
    }
    void TearDown() override { vxl_object_free(x); }
    void order(const char *o) { vxl_attr_setsym(x, gensym("rotate_order"), gensym(o)); }
    vxl_quat_interface *x = nullptr;
};

TEST_F(QuatInterface, StartsAsTheIdentityInAutoOrder)
{
    EXPECT_EQ(floats<4>(x, "quat"), (q4{0, 0, 0, 1}));
    EXPECT_EQ(floats<4>(x, "rotate"), (q4{0, 0, 0, 1}));
    EXPECT_EQ(floats<3>(x, "rotatexyz"), (v3{0, 0, 0}));
    EXPECT_EQ(x->rotate_order, gensym("auto"));
    EXPECT_EQ(x->quatdirty, 0);
}

TEST_F(QuatInterface, EachFormSetsTheOtherTwo)
{
    // Sine and cosine of 45 degrees, half of the 90 used below: 90 about x gives x = 1 * h and w =
    // h.
    const float h = 0.70710677f;
    // Rows run in turn on one object, yet omitted values do not come from the row before: {90, 0,
    // 1} follows an axis of (0, 0, 2) and still gets z = 0. An angle alone turns about x. An axis
    // of length 2 is normalised for the quaternion but reads back as written, and an all-zero
    // quaternion reads back as the identity rotation.
    struct row {
        const char *attr;
        std::vector<double> args;
        q4 quat, rotate;
    } rows[] = {
        {"rotate", {90}, {h, 0, 0, h}, {90, 1, 0, 0}},
        {"rotate", {90, 0, 0, 2}, {0, 0, h, h}, {90, 0, 0, 2}},
        {"rotate", {90, 0, 1}, {0, h, 0, h}, {90, 0, 1, 0}},
        {"quat", {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}},
        {"quat", {h, 0, 0, h}, {h, 0, 0, h}, {90, 1, 0, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.attr) + " " + std::to_string(r.args[0]));
        ASSERT_EQ(set(x, r.attr, r.args), QOR_ERR_NONE);
        EXPECT_TRUE(test::within_ulps(floats<4>(x, "quat"), r.quat, 1));
        EXPECT_TRUE(test::within_ulps(floats<4>(x, "rotate"), r.rotate, 1));
    }
}

TEST_F(QuatInterface, EulerAnglesReadBackInEveryOrder)
{
    const char *orders[] = {"auto", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx"};
    for (const char *o : orders) {
        SCOPED_TRACE(o);
        order(o);
        ASSERT_EQ(set(x, "rotatexyz", {30, 0, 0}), QOR_ERR_NONE);
        EXPECT_TRUE(test::within_ulps(floats<3>(x, "rotatexyz"), v3{30, 0, 0}, 1));
        // Reading back goes through the quaternion.
        ASSERT_EQ(set(x, "quat", {x->quat.x, x->quat.y, x->quat.z, x->quat.w}), QOR_ERR_NONE);
        // These angles are recomputed from the quaternion instead of read back as stored, hence
        // the wider tolerance.
        EXPECT_TRUE(test::near(floats<3>(x, "rotatexyz"), v3{30, 0, 0}, 2e-5));
        // Three nonzero angles make the order matter, and none is near 90, where a middle angle
        // would leave the other two ambiguous.
        ASSERT_EQ(set(x, "rotatexyz", {30, -20, 10}), QOR_ERR_NONE);
        ASSERT_EQ(set(x, "quat", {x->quat.x, x->quat.y, x->quat.z, x->quat.w}), QOR_ERR_NONE);
        EXPECT_TRUE(test::near(floats<3>(x, "rotatexyz"), v3{30, -20, 10}, 1e-4));
    }
}

// Alone, each angle turns right-handed about its own axis, whatever the order.
TEST_F(QuatInterface, SingleAxisAnglesTurnAboutTheirAxisInEveryOrder)
{
    const float h = 0.70710677f;
    const char *orders[] = {"auto", "xyz", "xzy", "yxz", "yzx", "zxy", "zyx"};
    // Indexed by axis. The other two turns are the identity, so one expected quaternion serves all
    // orders.
    const q4 want[] = {{h, 0, 0, h}, {0, h, 0, h}, {0, 0, h, h}};
    for (const char *o : orders)
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(std::string(o) + " axis " + std::to_string(axis));
            order(o);
            std::vector<double> a{0, 0, 0};
            a[size_t(axis)] = 90;
            ASSERT_EQ(set(x, "rotatexyz", a), QOR_ERR_NONE);
            EXPECT_TRUE(test::near(floats<4>(x, "quat"), want[axis], 1e-6));
        }
}

TEST_F(QuatInterface, EverySetterRaisesQuatdirtyAndTouchesTheOtherForms)
{
    test::touch_watch watch(x, "vxl_quat_interface");
    // Touched attributes are reported to the owner, so x becomes its own owner to bring them to
    // the watch placed on it.
    x->owner = x;
    struct row {
        const char *attr;
        std::vector<std::string> touched;
    } rows[] = {
        {"quat", {"rotate", "rotatexyz"}},
        {"rotate", {"quat", "rotatexyz"}},
        {"rotatexyz", {"quat", "rotate"}},
    };
    for (const row &r : rows)
        for (int twice = 0; twice < 2; ++twice) { // an unchanged value counts too
            SCOPED_TRACE(r.attr);
            x->quatdirty = 0;
            watch.seen.clear();
            // The same four values suit every form: the identity quaternion, no turn about z, or
            // three zero angles with a fourth value that causes no error.
            ASSERT_EQ(set(x, r.attr, {0, 0, 0, 1}), QOR_ERR_NONE);
            EXPECT_EQ(x->quatdirty, 1);
            EXPECT_EQ(watch.seen, r.touched);
        }
    x->quatdirty = 0;
    ASSERT_EQ(object_attr_setvalueof(x, gensym("quat"), 0, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(x->quatdirty, 0); // nothing without values
}

TEST_F(QuatInterface, AnOrderOutsideTheSevenWordsKeepsTheOtherForms)
{
    // A turn other than the identity, so that a stray conversion of the angles below would show in
    // quat and rotate.
    ASSERT_EQ(set(x, "rotate", {90}), QOR_ERR_NONE);
    const vxl_quat before = x->quat;
    order("xyzzy");
    ASSERT_EQ(set(x, "rotatexyz", {10, 20, 30}), QOR_ERR_NONE);
    EXPECT_EQ(x->quat.x, before.x);
    EXPECT_EQ(x->quat.w, before.w);
    EXPECT_EQ(floats<4>(x, "rotate")[0], 90.0f);
    // The other direction is cut as well: a new quaternion leaves the stored angles at 10, 20, 30.
    ASSERT_EQ(set(x, "quat", {0, 0, 0, 1}), QOR_ERR_NONE);
    EXPECT_EQ(floats<3>(x, "rotatexyz"), (v3{10, 20, 30}));
}

TEST_F(QuatInterface, ResetKeepsTheOrderAndRaisesQuatdirty)
{
    order("zyx");
    ASSERT_EQ(set(x, "rotatexyz", {10, 20, 30}), QOR_ERR_NONE);
    // Writing rotatexyz has just raised the flag, so it is cleared to show that reset raises it
    // too.
    x->quatdirty = 0;
    vxl_object_method(x, gensym("reset"));
    EXPECT_EQ(floats<4>(x, "quat"), (q4{0, 0, 0, 1}));
    EXPECT_EQ(floats<4>(x, "rotate"), (q4{0, 0, 0, 1}));
    EXPECT_EQ(floats<3>(x, "rotatexyz"), (v3{0, 0, 0}));
    EXPECT_EQ(x->rotate_order, gensym("zyx"));
    EXPECT_EQ(x->quatdirty, 1);
    qor_symbol *name = vxl_symbol_unique();
    EXPECT_EQ(vxl_object_method(x, gensym("register"), name), x);
    EXPECT_EQ(vxl_object_findregistered(name), x);
    vxl_object_unregister(x);
}

} // namespace

// The node's inheritable-attribute setters: the value is marked in the
// override mask and handed to the capturing and ordinary clients of the
// object's own graph, never to its cameras.
#include "ob3d_classes.hpp"
#include "support/atoms.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks that setting an attribute on a node also sets it on the objects drawn in the node's own
// graph. SetUp installs the propagating setters on one test class, once per process because the
// class is kept. The test then builds a graph with an ordinary client, a capturing one and a
// camera, sets values on the node and reads them back from each.
class Propagate : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        qor_class *c = test::ob3d_class("test_ob3d_propagating", 0);
        if (!propagating_done) {
            vxl_ob3d_attr_propagate_init(c, vxl_gl_propagate_setattr_ob3d, vxl_gl_propagate_setattr_array_ob3d);
            propagating_done = true;
        }
    }
    void TearDown() override
    {
        for (void *c : cameras)
            vxl_object_free(c);
    }
    static void name(void *o, const char *n) { test::set_attr(o, "name", {test::S(n)}); }
    static inline bool propagating_done = false;
    test::ob3d_objects objects;
    std::vector<void *> cameras;
};

TEST_F(Propagate, ANodesValueReachesItsClientsButNotItsCameras)
{
    // The node is itself drawn in the outer context. Its name is the context of the objects below,
    // and that is what makes them its clients.
    void *node = objects.make("test_ob3d_propagating", 0, "lt_prop_outer");
    name(node, "lt_prop_inner");
    void *ordinary = objects.make("test_ob3d_plain", 0, "lt_prop_inner");
    void *capturing = objects.make("test_ob3d_plain", 0, "lt_prop_inner");
    test::set_attr(capturing, "capture", {test::S("lt_prop_tex")});
    void *camera = vxl_object_new(gensym("vxl_gl_camera"), gensym("lt_prop_inner"));
    ASSERT_NE(camera, nullptr);
    cameras.push_back(camera);
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("lt_prop_inner"));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(linklist_objptr2index(g->client_list->capturing, capturing) >= 0, true);
    // Read before the node is changed, so the check holds whatever colour a camera starts with.
    const std::vector<float> camera_colour = test::attr_floats(camera, "color");

    const std::vector<float> red{1, 0, 0, 0.5f};
    test::set_attr(node, "color", {test::F(1), test::F(0), test::F(0), test::F(0.5)});
    test::set_attr(node, "point_size", {test::F(3)});
    // Colour marks bit 0x1 and point size bit 0x10, so both together read 0x11.
    EXPECT_EQ(test::attr_longs(node, "override"), std::vector<long>{0x1 | 0x10});
    for (void *c : {node, ordinary, capturing}) {
        EXPECT_EQ(test::attr_floats(c, "color"), red);
        EXPECT_EQ(test::attr_floats(c, "point_size"), std::vector<float>{3});
    }
    EXPECT_EQ(test::attr_floats(camera, "color"), camera_colour);

    // No value: only the mark goes.
    test::set_attr(node, "color", {});
    // Clearing takes 0x1 out of 0x11 and leaves 0x10. The clients keep the red they were given,
    // and their own masks were not marked by it.
    EXPECT_EQ(test::attr_longs(node, "override"), std::vector<long>{0x10});
    EXPECT_EQ(test::attr_floats(ordinary, "color"), red);
    EXPECT_EQ(test::attr_longs(ordinary, "override"), std::vector<long>{0});
}

} // namespace

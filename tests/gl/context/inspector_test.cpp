// Inspector metadata of the animation node and the rotation interface, the
// interface's attributes as the node mixes them in included.
#include "support/inspector.hpp"

#include <gtest/gtest.h>

namespace {

// Walks a table of class, attribute and metadata key, and compares the text found with the one
// wanted. An empty wanted text stands for an attribute without a label, as target and quatdirty
// have.
TEST(Inspector, MetadataOfTheAnimationNodeAndRotationInterface)
{
    const struct {
        // The enumvals text lists the choices in one string, separated by spaces, so comparing it
        // whole pins their order as well as their names.
        const char *cls, *attr, *name, *want;
    } rows[] = {
        {"vxl_anim_node", "worldtransform", "label", "World Transform"},
        {"vxl_anim_node", "parentscale", "label", "Parent Scale"},
        {"vxl_anim_node", "inherit_rotate", "style", "onoff"},
        {"vxl_anim_node", "lockplane", "style", "enumindex"},
        {"vxl_anim_node", "lockplane", "enumvals", "none x-plane y-plane z-plane"},
        {"vxl_anim_node", "animmode", "enumvals", "local parent world"},
        {"vxl_anim_node", "turnmode", "label", "Turn Mode"},
        {"vxl_anim_node", "automatic", "label", "Automatic"},
        {"vxl_anim_node", "target", "label", ""}, // hidden
        {"vxl_anim_node", "rotatexyz", "label", "Rotate XYZ"},
        {"vxl_anim_node", "rotate_order", "enumvals", "auto xyz xzy yxz yzx zxy zyx"},
        {"vxl_quat_interface", "quat", "label", "Quat"},
        {"vxl_quat_interface", "rotate_order", "style", "enum"},
        {"vxl_quat_interface", "quatdirty", "label", ""},
    };
    // A mismatch doesn't stop the loop, and the streamed class, attribute and key tell which row
    // failed.
    for (auto &r : rows)
        EXPECT_EQ(test::inspector_meta(r.cls, r.attr, r.name), r.want) << r.cls << " " << r.attr << " " << r.name;
}

} // namespace

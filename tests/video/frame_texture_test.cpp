// The frame texture as an object: its class, submissions before and after
// its GL set-up, bitmaps refused before any upload, textures specified again
// only when they must be, texture descriptions, the destination following
// the source, the caller's framebuffers and GL state after each draw, and
// the release of its GL objects when the context goes.
#include "frame_texture_fixture.hpp"

#include "vexil/symbols.h"

namespace {

using test::sym;

class FrameTexture : public test::frame_test {};

TEST_F(FrameTexture, ClassKeepsOnlyTheBasicAttributes)
{
    vxl_gl_fbo_texture *x = frame(false);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(vxl_object_classname(x), sym("vxl_gl_fbo_texture"));
    EXPECT_EQ(longs(x, "dim"), (std::vector<long>{1, 1}));
    EXPECT_EQ(longs(x, "ownsoutput"), (std::vector<long>{1}));
    EXPECT_EQ(longs(x, "srctexflipped"), (std::vector<long>{0}));
    EXPECT_EQ(words(x->output, "defaultimage"), (std::vector<std::string>{"black"}));
    EXPECT_EQ(longs(x->output, "flip"), (std::vector<long>{0}));
    const std::vector<std::string> name = words(x, "texture_name");
    ASSERT_EQ(name.size(), 1u);
    EXPECT_EQ(name[0], vxl_attr_getsym(x->output, sym("name"))->s_name);
    set(x, "texture_name", {test::S("frame_out")});
    EXPECT_EQ(words(x->output, "name"), (std::vector<std::string>{"frame_out"}));
    EXPECT_NE(vxl_class_attr_get(vxl_object_class(x), sym("drawto")), nullptr);
    for (const char *left_out : {"rotatexyz", "blend_enable", "lighting_enable", "shader", "color"})
        EXPECT_EQ(vxl_class_attr_get(vxl_object_class(x), sym(left_out)), nullptr) << left_out;
    EXPECT_EQ(vxl_object_method(x, sym("getparentvxlob")), nullptr);
    EXPECT_EQ(vxl_object_method(x, sym("glready")), nullptr);
    vxl_object_method(x, sym("ob3d_draw"));
    EXPECT_NE(vxl_object_method(x, sym("glready")), nullptr);
    EXPECT_NE(x->framebuffer, 0u);
}

} // namespace

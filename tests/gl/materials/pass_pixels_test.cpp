// Pass pixels: a node captures a red quad and its passes of layer 0 run
// over the capture; a pass's result texture is read back.
#include "light_fixture.hpp"
#include "pass_fixture.hpp"
#include "support/matrix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PassPixels : public test::light_scene {
protected:
    void SetUp() override
    {
        test::start_passes();
        light_scene::SetUp();
        qor_searchpath_add(VEXIL_PASS_FILES);
        node_name = unique("pp_node");
        node = lib(box("vxl.gl.node", {ctx.c_str(), "@name", node_name.c_str(), "@capture", "1", "@adapt", "0",
                                       "@dim", "16", "16", "@erase_color", "0", "0", "0", "1"}));
        ASSERT_NE(node, nullptr);
        // A red quad that fills the node's view.
        ASSERT_NE(lib(box("vxl.gl.shape", {node_name.c_str(), "@shape", "plane", "@color", "1", "0", "0", "1",
                                           "@transform_reset", "2"})),
                  nullptr);
    }
    void TearDown() override
    {
        light_scene::TearDown();
        qor_searchpath_remove(VEXIL_PASS_FILES);
    }
    void *pass(const char *file, const char *name, const char *child = "")
    {
        return lib(box("vxl.gl.pass", {node_name.c_str(), "@name", name, "@file", file, "@child", child}));
    }
    // The centre cell of a pass's result, as alpha, red, green, blue in 0..255.
    std::vector<int> centre(void *p)
    {
        void *texture = vxl_object_findregistered(vxl_attr_getsym(p, gensym("out_name")));
        EXPECT_NE(texture, nullptr);
        if (!texture)
            return {};
        if (!readback)
            readback = test::make("char", 4, {16, 16});
        qor_atom a = test::O(readback.get());
        EXPECT_EQ(vxl_gl_texture_tomatrix(texture, gensym("tomatrix"), 1, &a), VXL_ERR_NONE);
        const vxl_matrix_info i = test::info_of(readback.get());
        unsigned char *data = nullptr;
        vxl_object_method(readback.get(), _vxl_sym_getdata, &data);
        const unsigned char *c = data + 8 * i.dimstride[1] + 8 * i.dimstride[0];
        return {c[0], c[1], c[2], c[3]};
    }

    std::string node_name;
    void *node = nullptr;
    test::matrix_ptr readback;
};

TEST_F(PassPixels, StepsInvertTheCapturedRedAndChainThroughPrevious)
{
    const struct {
        const char *file;
        std::vector<int> argb;
    } rows[] = {
        {"invert.xml", {255, 0, 255, 255}}, // cyan
        {"twice.xml", {255, 255, 0, 0}},    // the second step inverts the first's result
    };
    for (const auto &r : rows) {
        void *p = pass(r.file, unique("pp_steps").c_str());
        ASSERT_NE(p, nullptr);
        frame();
        frame();
        EXPECT_EQ(centre(p), r.argb) << r.file;
    }
}

TEST_F(PassPixels, AChildPassContinuesTheChain)
{
    const std::string child = unique("pp_child");
    void *second = pass("invert.xml", child.c_str());
    void *first = pass("invert.xml", unique("pp_head").c_str(), child.c_str());
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, nullptr);
    // Only the head is driven by the node: its child takes the next layer.
    vxl_attr_setlong(first, gensym("layer"), 1);
    vxl_attr_setlong(first, gensym("layer"), 0);
    EXPECT_EQ(vxl_attr_getlong(second, gensym("layer")), 1);
    frame();
    frame();
    EXPECT_EQ(centre(first), (std::vector<int>{255, 0, 255, 255}));
    EXPECT_EQ(centre(second), (std::vector<int>{255, 255, 0, 0})) << "the child inverts the head's result";
}

// Each frame mixes half the capture with half the last result: the first
// draw sees no history (black), the next ones the result before.
TEST_F(PassPixels, HistoryIsEmptyAtFirstThenTheLastResult)
{
    void *p = pass("history.xml", unique("pp_history").c_str());
    ASSERT_NE(p, nullptr);
    frame(); // the graph learns its owner; the pass draws from the next frame
    for (int red : {128, 191, 223}) {
        frame();
        const std::vector<int> c = centre(p);
        ASSERT_EQ(c.size(), 4u);
        EXPECT_NEAR(c[1], red, 1);
        EXPECT_EQ(c[2], 0);
    }
}


// The plane covers the renderer's view with its shader over the capture.
TEST_F(PassPixels, ADepthStepDrawsThroughTheVideoPlane)
{
    for (int i = 0; i < 2; ++i)
        frame();
    EXPECT_EQ(argb(32, 32), (std::vector<int>{255, 0, 0, 0})) << "the capture alone leaves the view black";
    ASSERT_NE(pass("depth.xml", unique("pp_depth").c_str()), nullptr);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(argb(32, 32), (std::vector<int>{255, 255, 0, 0}));
}

} // namespace

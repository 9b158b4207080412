// The frame texture's conversion descriptions: the text for each shader
// mode, the planar sample scale, texts made once for every thread, and each
// description compiling and linking with the host shader files on the
// search path.
#include "gl/resources/shader_glsl_fixture.hpp"

#include "vexil/gl_frame_texture.h"

#include <string>
#include <thread>

namespace {

// Only the compile test uses this fixture; the tests of the texts are plain TESTs and set up no GL
// context through it.
class FrameShaders : public test::glsl_test {
protected:
    void SetUp() override
    {
        glsl_test::SetUp();
        qor_searchpath_add(VEXIL_HOST_SHADERS);
    }
    void TearDown() override
    {
        qor_searchpath_remove(VEXIL_HOST_SHADERS);
        glsl_test::TearDown();
    }
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(FrameShaderTexts, EachModeHasItsDescription)
{
    const struct {
        long mode;
        const char *name; // null: no description
    } cases[] = {
        {-1, nullptr},
        {0, nullptr},
        {1, nullptr},
        {2, "<vexilshader name=\"yuv2rgb\">"},
        {3, "<vexilshader name=\"yuv2rgb\">"},
        {4, "<vexilshader name=\"yuv2plane2rgb\">"},
        {5, "<vexilshader name=\"uyvy422_2rgba\">"},
        {6, nullptr},
        {7, "<vexilshader name=\"yuv2plane2rgb\">"},
        {8, "<vexilshader name=\"HAP_ScaledCoCgYToRGBA_vert\">"},
        {9, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const char *text = vxl_gl_video_texture_getglsl(c.mode);
        if (!c.name) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr);
        // rfind with position 0 can match only at the start, which makes this a prefix test
        // without a search through the text.
        EXPECT_EQ(std::string(text).rfind(c.name, 0), 0u);
        // Compares pointers, not characters: a second call must return the very same text, so a
        // caller may keep the pointer and must not free it.
        EXPECT_EQ(vxl_gl_video_texture_getglsl(c.mode), text) << "asked twice";
    }
}

TEST(FrameShaderTexts, PlanarSampleScaleFollowsTheMode)
{
    const struct {
        long mode;
        const char *scale;
    } cases[] = {{2, "* 1.0;"}, {3, "* 64.0;"}, {4, "* 64.0;"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string text = vxl_gl_video_texture_getyuv420glsl(c.mode);
        // The factor occurs once for each of the three planes' samples.
        EXPECT_EQ(count_of(text, c.scale), 3u);
        // A leftover percent sign would mean a format placeholder that was never filled in.
        EXPECT_EQ(text.find('%'), std::string::npos);
        // The closing tag is 14 characters long; a text cut short by its buffer would lose it.
        EXPECT_EQ(text.substr(text.size() - 14), "</vexilshader>");
    }
    EXPECT_NE(vxl_gl_video_texture_getglsl(2), vxl_gl_video_texture_getglsl(3));
}

TEST(FrameShaderTextsThreads, TwoThreadsAskingFirstGetOneText)
{
    // Each thread writes only its own row, and both are joined before the rows are read, so the
    // array needs no lock.
    const char *seen[2][2] = {};
    std::thread a([&] { seen[0][0] = vxl_gl_video_texture_getglsl(2), seen[0][1] = vxl_gl_video_texture_getglsl(3); });
    std::thread b([&] { seen[1][0] = vxl_gl_video_texture_getglsl(2), seen[1][1] = vxl_gl_video_texture_getglsl(3); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0][0], seen[1][0]);
    EXPECT_EQ(seen[0][1], seen[1][1]);
}

TEST_F(FrameShaders, EveryDescriptionCompilesAndLinks)
{
    for (long mode : {2L, 3L, 4L, 5L, 8L}) {
        SCOPED_TRACE(mode);
        // Emptied for each mode so that an error is reported under the mode that caused it.
        console.lines.clear();
        vxl_gl_shader *x = shader(vxl_gl_video_texture_getglsl(mode));
        ASSERT_NE(x, nullptr);
        // Drawn before the program handle is checked, so the shader has been put to use by then.
        draw(x);
        EXPECT_NE(x->program_handle, 0u);
        // Without its first letter the word matches both "Error" and "error".
        EXPECT_EQ(console_count("rror"), 0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

} // namespace

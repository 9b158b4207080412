// The GL core: tables, the whole-word extension test, the version test, error
// reports and GL messages.
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace {

TEST(GlCoreTest, BlendPlaneAndDataSizeTables)
{
    const uint32_t blend[] = {GL_ZERO,
                              GL_ONE,
                              GL_DST_COLOR,
                              GL_SRC_COLOR,
                              GL_ONE_MINUS_DST_COLOR,
                              GL_ONE_MINUS_SRC_COLOR,
                              GL_SRC_ALPHA,
                              GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA,
                              GL_ONE_MINUS_DST_ALPHA,
                              GL_SRC_ALPHA_SATURATE};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(vxl_gl_get_blend_mode(i), blend[i]) << i;
    // 11 is the first index past the table, -1 lies before it and 1 << 30 is far outside; each
    // falls back to GL_ZERO instead of reading beyond the ends.
    for (int i : {11, -1, 1 << 30})
        EXPECT_EQ(vxl_gl_get_blend_mode(i), uint32_t(GL_ZERO)) << i;

    // GL_COLOR_INDEX - 1 is not one of the listed formats and shows the fallback of 4 planes.
    const struct {
        int format;
        long planes;
    } planes[] = {{GL_COLOR_INDEX, 1}, {GL_DEPTH_COMPONENT, 1}, {GL_RGB, 3}, {GL_RGBA, 4},
                  {GL_LUMINANCE, 1},   {GL_LUMINANCE_ALPHA, 2}, {GL_BGRA, 4}, {GL_COLOR_INDEX - 1, 4}};
    for (auto c : planes)
        EXPECT_EQ(vxl_gl_plane_from_format(c.format), c.planes) << std::hex << c.format;

    const struct {
        int type;
        long bytes;
    } sizes[] = {{GL_UNSIGNED_BYTE, 1}, {GL_UNSIGNED_INT_8_8_8_8_REV, 1}, {GL_HALF_FLOAT, 2}, {0x85BA, 2},
                 {GL_DOUBLE, 8},        {GL_FLOAT, 4},                    {GL_SHORT, 4}};
    for (auto c : sizes)
        EXPECT_EQ(vxl_gl_get_datasize_from_datatype(c.type), c.bytes) << std::hex << c.type;
}

TEST(GlCoreTest, SetFloatsConvertsEachArgument)
{
    // The 9s are markers: entry 3 must keep its value when three floats are written.
    float v[4] = {9, 9, 9, 9};
    vxl_gl_set_floats(v, 3, 0.5, 1.0, -2.25);
    // The variadic arguments arrive as doubles. The chosen values are exact in both types, so
    // plain equality holds after the conversion.
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[2], -2.25f);
    EXPECT_EQ(v[3], 9.0f);
    // A count of zero or less writes nothing, so v[0] is still 0.5 below.
    vxl_gl_set_floats(v, 0, 7.0);
    vxl_gl_set_floats(v, -1, 7.0);
    EXPECT_EQ(v[0], 0.5f);
}

TEST(GlCoreTest, ExtensionTestMatchesWholeWordsOnly)
{
    // The test reads nothing but the extension string, so a zeroed record filled by hand is enough
    // and no GL context is needed.
    vxl_gl_context record{};
    record.extensions = "GL_ARB_texture_rectangle GL_EXT_framebuffer_object";
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_EXT_framebuffer_object"), 1);
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_ARB_texture_rectangle"), 1);
    // This is the start of a listed word, and the next name is a listed word with one letter more;
    // a plain substring search would accept this one.
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_ARB_texture"), 0);
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_EXT_framebuffer_objects"), 0);
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, ""), 0);
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, nullptr), 0);
    EXPECT_EQ(vxl_gl_is_extension_supported(nullptr, "GL_ARB_texture_rectangle"), 0);
    // Tabs, line feeds and carriage returns separate words just as spaces do, also after the last
    // word.
    record.extensions = "GL_A\tGL_B\nGL_C\r";
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_B"), 1);
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_C"), 1);
    record.extensions = "";
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_A"), 0);
    record.extensions = nullptr;
    EXPECT_EQ(vxl_gl_is_extension_supported(&record, "GL_A"), 0);
}

// Separates the tests that need a live GL context from the GlCoreTest ones, which run without the
// fixture.
class GlCoreContextTest : public test::gl_test {};

TEST_F(GlCoreContextTest, VersionTestComparesMajorMinorRelease)
{
    // The text gives no release number, which then counts as 0: 2.1.0 is met and 2.1.1 is not.
    glnat_set_string(GL_VERSION, "2.1 vendor text");
    EXPECT_EQ(vxl_gl_is_min_version(2, 1, 0), 1);
    EXPECT_EQ(vxl_gl_is_min_version(2, 1, 1), 0);
    // The major number decides first, so 2.1 satisfies 1.5.9 although 5 is greater than 1.
    EXPECT_EQ(vxl_gl_is_min_version(1, 5, 9), 1);
    EXPECT_EQ(vxl_gl_is_min_version(3, 0, 0), 0);
    EXPECT_EQ(vxl_gl_is_min_version(2, 2, 0), 0);
    // Null removes the substitute, so the driver's own 4.5 string is compared again: 4.5.0 is met,
    // 4.6.0 is not.
    glnat_set_string(GL_VERSION, nullptr);
    EXPECT_EQ(vxl_gl_is_min_version(4, 5, 0), 1);
    EXPECT_EQ(vxl_gl_is_min_version(4, 6, 0), 0);
    // No current record: no version, never met.
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(vxl_gl_is_min_version(1, 0, 0), 0);
}

TEST_F(GlCoreContextTest, StringsComeFromTheDriver)
{
    // The exact texts tie this test to one Mesa driver build, so they have to be updated together
    // with it.
    EXPECT_STREQ(vxl_gl_get_version(), "4.5 (Compatibility Profile) Mesa 22.3.6");
    EXPECT_STREQ(vxl_gl_get_glsl_version(), "4.50");
    ASSERT_NE(vxl_gl_get_vendor(), nullptr);
    ASSERT_NE(vxl_gl_get_renderer(), nullptr);
    EXPECT_NE(std::string(vxl_gl_get_renderer()).find("llvmpipe"), std::string::npos);
    ASSERT_NE(vxl_gl_get_glu_version(), nullptr);
    EXPECT_EQ(vxl_gl_is_extension_supported(ctx, "GL_EXT_framebuffer_object"), 1);
}

TEST_F(GlCoreContextTest, ReportWithoutCurrentRecordReadsAndPostsNothing)
{
    glEnable(0xFFFF); // GL_INVALID_ENUM queued
    const int64_t debug = _vxl_glmatrixdebug;
    // Matrix debugging is switched on as well, so the silence checked below covers the stack dump
    // and not just the error line.
    _vxl_glmatrixdebug = 1;
    vxl_gl_set_context(nullptr);
    test::console_capture console;
    EXPECT_EQ(vxl_gl_report_error("nothing current"), 0u);
    EXPECT_TRUE(console.lines.empty());
    _vxl_glmatrixdebug = debug;
    // The context must be current again before glGetError can read its error flag. That read also
    // clears the flag, so nothing leaks into later tests.
    test::gl_shared::get().context();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)); // still queued
}

TEST_F(GlCoreContextTest, ReportPostsForTheActiveErrorObject)
{
    test::matrix_ptr owner = test::make("char", 4, {2, 2});
    glEnable(0xFFFF);
    test::console_capture console;
    // The object is active for the length of this call alone: the console line carries it, and the
    // global is null again afterwards.
    EXPECT_EQ(vxl_gl_object_report_error(owner.get(), "drawing step"), uint32_t(GL_INVALID_ENUM));
    EXPECT_EQ(g_active_error_object, nullptr);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].text, "drawing step: GL Error: Invalid enumeration");
    EXPECT_EQ(console.lines[0].kind, QOR_CONSOLE_POST);
    EXPECT_EQ(console.lines[0].object, owner.get());

    // A negative width raises GL_INVALID_VALUE, a second error kind. It is reported without an
    // owner, so the line carries no object.
    glLineWidth(-1.0f);
    EXPECT_EQ(vxl_gl_report_error("again"), uint32_t(GL_INVALID_VALUE));
    EXPECT_EQ(console.lines.back().text, "again: GL Error: Invalid value");
    EXPECT_EQ(console.lines.back().object, nullptr);
    // The previous report consumed the error, so there is nothing left to return.
    EXPECT_EQ(vxl_gl_report_error("clean"), 0u);

    const int64_t check = _vxl_glerrorcheck;
    _vxl_glerrorcheck = 0;
    glEnable(0xFFFF);
    EXPECT_EQ(vxl_gl_report_error("unchecked"), 0u);
    _vxl_glerrorcheck = check;
    // Still the two lines from before: with checking off, the pending error was neither returned
    // nor posted.
    EXPECT_EQ(console.lines.size(), 2u);
    // Clears the error raised while checking was off, so that the next test starts without it.
    glGetError();
}

TEST_F(GlCoreContextTest, MatrixDebugDumpsStackDepths)
{
    const int64_t debug = _vxl_glmatrixdebug;
    _vxl_glmatrixdebug = 1;
    glMatrixMode(GL_MODELVIEW);
    // One extra push makes the modelview depth 2 while the other stacks stay at 1, so a dump that
    // mixed up the stacks would be noticed.
    glPushMatrix();
    test::console_capture console;
    EXPECT_EQ(vxl_gl_report_error("dump"), 0u);
    // The stack and the debug flag are restored before the assertions, so a failure cannot leave
    // them changed for other tests.
    glPopMatrix();
    _vxl_glmatrixdebug = debug;
    const auto texts = console.texts(QOR_CONSOLE_POST);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "BEGIN: dump");
    // Only the prefix is compared, because the rest of the line differs from run to run.
    EXPECT_EQ(texts[1].rfind("\tCONTEXT: ", 0), 0u);
    EXPECT_EQ(texts[2], "\tGL_TEXTURE_STACK_DEPTH: 1");
    EXPECT_EQ(texts[3], "\tGL_MODELVIEW_STACK_DEPTH: 2");
    EXPECT_EQ(texts[4], "\tGL_PROJECTION_STACK_DEPTH: 1");
}

TEST(GlCoreTest, ObjectErrorCutsLongMessages)
{
    test::console_capture console;
    const std::string text(3000, 'x');
    vxl_gl_object_error(nullptr, "%s", text.c_str());
    const auto errors = console.texts(QOR_CONSOLE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // Of the 3000 characters the first 2047 are kept and the remaining 953 dropped, without a
    // second message.
    EXPECT_EQ(errors[0], text.substr(0, 2047));
    // The text itself contains "%s". Using the finished message as a format again would look for
    // an argument that does not exist.
    vxl_gl_object_error(nullptr, "%s", "100%s of it"); // not formatted twice
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).back(), "100%s of it");
}

TEST(GlCoreTest, InitMakesTheSharedSymbols)
{
    initialize();
    // gensym returns the same pointer for the same text, so comparing pointers is enough.
    EXPECT_EQ(ps_setup, gensym("setup"));
    EXPECT_EQ(ps_VXL_CLASS3D_FINDER, gensym("this_is_the_vxl_class3d"));
    EXPECT_EQ(ps_alphaadd, gensym("alphaadd"));
    EXPECT_EQ(vxl_gl_available(), 1);
}

} // namespace

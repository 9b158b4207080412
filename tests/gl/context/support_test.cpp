// The capability record: llvmpipe's own, records filled from chosen
// extension strings, and reading fields by name.
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <memory>
#include <string>

namespace {

// Capability records are filled either by the fixture's context or from an extension string the
// test picks, then compared with expected values through the struct's members and through lookup
// by field name. Records a test makes itself sit in a unique_ptr whose deleter is the library's
// own free function, so a failed assertion does not leak them. The tests run inside a GL context
// because filling a record also works with GL state, such as an error left in the queue.
struct support_free {
    void operator()(vxl_gl_support *s) const { vxl_gl_support_free(s); }
};
using support_ptr = std::unique_ptr<vxl_gl_support, support_free>;

int64_t field(const vxl_gl_support *s, const char *name)
{
    return vxl_gl_support_field_value(s, gensym(name));
}

class SupportTest : public test::gl_test {};

TEST_F(SupportTest, LlvmpipeRecord)
{
    const vxl_gl_support *s = ctx->support;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->valid, 1);
    // These rows go through the lookup by name. An unknown name reads as 0 too, so a row expecting
    // 0 does not prove that the field exists.
    const struct {
        const char *name;
        int64_t value;
    } expected[] = {
        {"texture_rect", 1},       {"texture_rect_target", 0x84F5}, {"texture_rect_uniform", 0},
        {"texture_units", 8},      {"light_count", 8},              {"fbo", 1},
        {"pbuffer", 0},            {"pixel_float_target", 1},       {"pixel_float32", 1},
        {"pixel_float16", 1},      {"texture_float", 1},            {"version_major", 4},
        {"version_minor", 5},      {"version_release", 0},          {"multitexture", 1},
        {"vbo", 1},                {"pbo", 1},                      {"texture_env", 1},
        {"texture_env_target", 5}, {"texture_env_dot3", 1},         {"vertex_program_nv", 0},
        {"vertex_program_nv_version", 0}, {"color_buffer_float", 1}, {"color_red_bits", 8},
        {"color_alpha_bits", 8},   {"texture_3d", 1},               {"texture_compression_s3tc", 1},
        {"client_storage", 0},     {"shading_language_support_glsl_arb", 1},
    };
    for (auto e : expected)
        EXPECT_EQ(field(s, e.name), e.value) << e.name;
    EXPECT_EQ(s->glsl_version_major, 4);
    EXPECT_EQ(s->glsl_version_minor, 50);
    EXPECT_EQ(s->geometry_shader4_ext, 0);
    EXPECT_EQ(s->gpu_shader4_ext, 1);
    EXPECT_GE(field(s, "texture_max_size"), 2048);
    EXPECT_EQ(field(s, "no_such_field"), 0);
    // A null record reads as 0, just as an unknown name does, so a caller cannot tell either from
    // a field whose value is 0.
    EXPECT_EQ(field(nullptr, "fbo"), 0);
}

TEST_F(SupportTest, FieldsComeFromTheExtensionStringGiven)
{
    support_ptr s(vxl_gl_support_new());
    ASSERT_NE(s, nullptr);
    // A new record is not yet usable: valid stays 0 until an init succeeds.
    EXPECT_EQ(s->valid, 0);
    EXPECT_EQ(field(s.get(), "texture_units"), 0);
    ASSERT_EQ(vxl_gl_support_init(s.get(), "GL_ARB_texture_rectangle"), VXL_ERR_NONE);
    EXPECT_EQ(s->texture_rect, 1);
    EXPECT_EQ(s->texture_rect_target, 0x84F5);
    EXPECT_EQ(s->texture_rect_uniform, 0);
    // One unit is counted because the string lacks GL_ARB_multitexture; the last test names that
    // extension and gets 8.
    EXPECT_EQ(s->texture_units, 1);
    EXPECT_EQ(s->texture_image_units, 1);
    // With no texture_env extension in the string the target is -1, not 0, so testing it for
    // nonzero would take it for present.
    EXPECT_EQ(s->texture_env_target, -1);
    EXPECT_EQ(s->fbo, 0);

    support_ptr nv(vxl_gl_support_new());
    vxl_gl_support_init(nv.get(), "GL_NV_float_buffer GL_NV_half_float_pixel GL_ARB_texture_non_power_of_two "
                                  "GL_EXT_texture_env_add GL_NV_vertex_program GL_NV_vertex_program2");
    EXPECT_EQ(nv->pixel_float16, 1);
    EXPECT_EQ(nv->pixel_float32, 1);
    // The target differs by the extension that supplied float pixels: 3 for the NV string here, 2
    // for the ATI string below, 1 in the context's own record.
    EXPECT_EQ(nv->pixel_float_target, 3);
    EXPECT_EQ(nv->texture_rect, 1);
    // Non-power-of-two support makes rectangles ordinary 2D textures with the uniform flag set,
    // where GL_ARB_texture_rectangle alone gave target 0x84F5 and a flag of 0.
    EXPECT_EQ(nv->texture_rect_target, GL_TEXTURE_2D);
    EXPECT_EQ(nv->texture_rect_uniform, 1);
    EXPECT_EQ(nv->texture_env_target, 8);
    EXPECT_EQ(nv->texture_env_add, 1);
    EXPECT_EQ(nv->texture_env_combine, 0);
    // Both vertex program extensions are in the string, and the higher version wins.
    EXPECT_EQ(nv->vertex_program_nv_version, 2);
    EXPECT_EQ(nv->shading_language_support_glsl_arb, 0);
    EXPECT_EQ(nv->glsl_version_major, 0);

    support_ptr ati(vxl_gl_support_new());
    vxl_gl_support_init(ati.get(), "GL_ATI_texture_float GL_APPLE_pixel_buffer");
    EXPECT_EQ(ati->pixel_float16, 1);
    EXPECT_EQ(ati->pixel_float_target, 2);
    EXPECT_EQ(ati->pbuffer, 1);
    EXPECT_EQ(ati->pbuffer_float, 1);
    EXPECT_EQ(ati->pbuffer_rtt_rect, 1);
}

TEST_F(SupportTest, BadArgumentsAndErrorReports)
{
    support_ptr s(vxl_gl_support_new());
    EXPECT_EQ(vxl_gl_support_init(nullptr, "GL_A"), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_support_init(s.get(), nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_support_init(s.get(), ""), VXL_ERR_INVALID_PTR);
    // The refused calls left the record unfilled, so the same record can serve the successful init
    // further down.
    EXPECT_EQ(s->valid, 0);
    vxl_gl_support_free(nullptr);

    // A queued error is reported by the first block and does not stop the filling.
    glEnable(0xFFFF);
    // GL keeps the bad enum queued until the error is asked for, so a capture that starts here
    // still sees init report it.
    test::console_capture console;
    EXPECT_EQ(vxl_gl_support_init(s.get(), "GL_ARB_multitexture"), VXL_ERR_NONE);
    EXPECT_EQ(s->valid, 1);
    EXPECT_EQ(s->texture_units, 8);
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST),
              std::vector<std::string>{"vxl_gl_support_init: initial: GL Error: Invalid enumeration"});

    // A name has to match a whole word of the list: GL_B is the beginning of GL_BB and does not
    // count.
    EXPECT_EQ(vxl_gl_support_check_extension("GL_A GL_BB", "GL_B"), 0);
    EXPECT_EQ(vxl_gl_support_check_extension("GL_A GL_BB", "GL_BB"), 1);
    EXPECT_EQ(vxl_gl_support_check_extension(nullptr, "GL_A"), 0);
    EXPECT_EQ(vxl_gl_support_check_extension("GL_A", ""), 0);
}

} // namespace

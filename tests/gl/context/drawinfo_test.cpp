// Draw information: its set-up, texture coordinates per unit read back from
// GL, binding textures by name across contexts, and capture into one or
// several textures.
#include "ob3d_classes.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/gl_standins.hpp"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::standin_heard;

qor_symbol *S(const char *s)
{
    return gensym(s);
}

class DrawInfo : public test::gl_test {
protected:
    void SetUp() override
    {
        // The base set-up comes first: filling info at the end needs a current context, and fails
        // without one.
        gl_test::SetUp();
        initialize();
        test::standin_log().clear();
        obj = objects.make("test_ob3d_plain", 0, "di_ctx");
        x = vxl_ob3d_get_ob3d(obj);
        ASSERT_EQ(vxl_gl_drawinfo_setup(obj, &info), VXL_ERR_NONE);
    }
    // Replaces the whole list: the count restarts at 0, and it alone decides how many names are in
    // use.
    void textures(std::initializer_list<const char *> names)
    {
        x->texture_count = 0;
        for (const char *n : names)
            x->texture[x->texture_count++] = S(n);
    }
    void captures(std::initializer_list<const char *> names)
    {
        x->capture_count = 0;
        for (const char *n : names)
            x->capture[x->capture_count++] = S(n);
    }
    // s, t and r of a unit (this driver reports q as 0 after two-value calls).
    static std::vector<float> coords(GLenum unit)
    {
        // Current coordinates are kept per unit, so the unit is selected first. It stays selected,
        // which is why tests go back to unit 0 themselves afterwards.
        glActiveTexture(unit);
        std::vector<float> v(4);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, v.data());
        v.resize(3);
        return v;
    }
    // Whether the texture is bound and its target enabled on the unit.
    static bool bound_on(GLenum unit, void *texture)
    {
        // Rectangle and 2D textures have separate binding points and enables, so the texture is
        // asked which one it uses.
        const GLenum target = GLenum(vxl_attr_getlong(texture, S("gltarget")));
        const GLenum binding = target == GL_TEXTURE_RECTANGLE_ARB ? GL_TEXTURE_BINDING_RECTANGLE_ARB
                                                                    : GL_TEXTURE_BINDING_2D;
        GLint active = 0, name = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(unit);
        glGetIntegerv(binding, &name);
        // The enable belongs to the active unit, so it is read before the caller's unit is put
        // back.
        const bool enabled = glIsEnabled(target);
        glActiveTexture(GLenum(active));
        const long glid = vxl_attr_getlong(texture, S("glid"));
        // A texture that was never bound has glid 0, which would equal the 0 GL reports for an
        // empty unit; hence the test for more than 0.
        return glid > 0 && name == glid && enabled;
    }
    bool console_has(const char *text) const
    {
        for (const test::console_line &l : console.lines)
            if (l.text.find(text) != std::string::npos)
                return true;
        return false;
    }

    test::console_capture console;
    test::ob3d_objects objects;
    test::standins standins;
    void *obj = nullptr;
    t_ob3d *x = nullptr;
    vxl_gl_drawinfo info{};
};

TEST_F(DrawInfo, SetupNeedsAPointerAContextAndARecord)
{
    EXPECT_EQ(info.context, ctx);
    EXPECT_EQ(info.ob3d, x);
    EXPECT_EQ(vxl_gl_drawinfo_setup(obj, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_TRUE(console_has("vxl_gl_drawinfo_setup: invalid drawinfo pointer"));
    vxl_gl_drawinfo other{};
    // A matrix is a valid object that carries no ob3d record, so this reaches the second refusal
    // and not the pointer check.
    void *plain = vxl_object_new(S("vxl_matrix"));
    EXPECT_EQ(vxl_gl_drawinfo_setup(plain, &other), VXL_ERR_GENERIC);
    EXPECT_TRUE(console_has("vxl_gl_drawinfo_setup: no ob3d"));
    vxl_object_free(plain);
    // Dropped last, and tried with the object that worked in SetUp, so the missing context is the
    // only thing that can fail.
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(vxl_gl_drawinfo_setup(obj, &other), VXL_ERR_GENERIC);
    EXPECT_TRUE(console_has("vxl_gl_drawinfo_setup: no context"));
}

TEST_F(DrawInfo, TextureCoordinatesGoToEveryActiveUnit)
{
    ASSERT_TRUE(ctx->support->multitexture);
    // No textures: unit 0 only.
    glMultiTexCoord4f(GL_TEXTURE1, 0, 0, 0, 1);
    glMultiTexCoord2f(GL_TEXTURE0, 0.125f, 0.5f);
    EXPECT_EQ(coords(GL_TEXTURE0), (std::vector<float>{0.125f, 0.5f, 0}));
    vxl_gl_texcoord2f(&info, 0.25f, 0.5f);
    EXPECT_EQ(coords(GL_TEXTURE0), (std::vector<float>{0.25f, 0.5f, 0}));
    EXPECT_EQ(coords(GL_TEXTURE1), (std::vector<float>{0, 0, 0}));

    textures({"di_a", "di_b"});
    EXPECT_EQ(vxl_gl_drawinfo_active_textures(&info), 2);
    glMultiTexCoord4f(GL_TEXTURE2, 0, 0, 0, 1);
    vxl_gl_texcoord3f(&info, 1, 2, 3);
    for (GLenum u : {GL_TEXTURE0, GL_TEXTURE1})
        EXPECT_EQ(coords(u), (std::vector<float>{1, 2, 3}));
    const float v[3] = {4, 5, 6};
    glActiveTexture(GL_TEXTURE0);
    vxl_gl_texcoord2fv(&info, v);
    // The two-value call reads only 4 and 5 from the array; the 6 is not passed on, and r falls
    // back to 0.
    EXPECT_EQ(coords(GL_TEXTURE1), (std::vector<float>{4, 5, 0}));
    vxl_gl_texcoord1f(&info, 7);
    // One value replaces the whole coordinate: the 5 left in t by the call before is gone.
    EXPECT_EQ(coords(GL_TEXTURE1), (std::vector<float>{7, 0, 0}));
    EXPECT_EQ(coords(GL_TEXTURE2), (std::vector<float>{0, 0, 0})); // beyond the active count
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(DrawInfo, ATextureIsBoundWhenSharedOrCapturingAndAlwaysLearnsShaderBound)
{
    void *same = standins.make("vxl_gl_texture", "di_same", "di_ctx");
    // Belongs to another context, so on its own it isn't bound; the capturing flag set further
    // down lifts that.
    void *away = standins.make("vxl_gl_texture", "di_away", "di_other_ctx");
    textures({"di_same", "di_away", "none", "di_missing"});
    // Set to 1 beforehand so that the 0 read below proves bindtexture wrote it, even for a texture
    // it did not bind.
    vxl_attr_setlong(away, S("shader_bound"), 1);
    EXPECT_EQ(vxl_gl_bindtexture(&info, nullptr, 0), 0);
    EXPECT_EQ(bound_on(GL_TEXTURE0, same), true); // entry 0 on unit 0
    EXPECT_EQ(vxl_attr_getlong(away, S("glid")), 0); // never bound
    EXPECT_EQ(vxl_attr_getlong(away, S("shader_bound")), 0); // no shader, not a slab

    x->shader = S("di_shader");
    vxl_attr_setlong(away, S("capturing"), 1);
    // A name given outright goes to the unit asked for, 5, whatever its place in the list.
    vxl_gl_bindtexture(&info, S("di_away"), 5);
    EXPECT_EQ(bound_on(GL_TEXTURE5, away), true);
    EXPECT_EQ(vxl_attr_getlong(away, S("shader_bound")), 1);
    vxl_gl_unbindtexture(&info, nullptr, 0);
    // Each entry leaves the unit of its place in the list: unit 0 for the
    // first, unit 1 for the second, which leaves unit 5 as it was.
    EXPECT_EQ(bound_on(GL_TEXTURE0, same), false);
    EXPECT_EQ(bound_on(GL_TEXTURE5, away), true);
    glActiveTexture(GL_TEXTURE5);
    glDisable(GLenum(vxl_attr_getlong(away, S("gltarget"))));
    // Undoes by hand what binding left on unit 5: the enabled target and a pushed texture matrix,
    // which would otherwise stay on that unit's stack.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
    // GL can hold several error flags and hands out one per call, so they are drained until none
    // is left; the next check must see only its own error.
    while (glGetError() != GL_NO_ERROR) {
    }

    // "none" binds nothing but still reports the GL error waiting.
    glEnable(0x7fff);
    EXPECT_EQ(vxl_gl_dobindtexture(x, S("none"), 0), long(GL_INVALID_ENUM));
    EXPECT_TRUE(console_has("vxl_gl_bind_texture"));
}

TEST_F(DrawInfo, CaptureIntoSeveralTexturesSkipsAndReportsBadNames)
{
    void *first = standins.make("vxl_gl_texture", "di_cap1", "di_ctx");
    // The name resolves to an object, but one of the wrong class, so this tests the class check
    // and not a failed lookup.
    standins.make_real("vxl_gl_shader", "di_not_texture", "di_ctx");
    void *third = standins.make("vxl_gl_texture", "di_cap3", "di_ctx");
    captures({"di_cap1", "di_not_texture", "di_cap3"});
    vxl_gl_begincapture(&info, nullptr, 3);
    // The first captures with the third as its extra target.
    EXPECT_EQ(vxl_attr_getlong(first, S("capturing")), 3);
    // capturing reads 3 after a texture's own begin and 2 after its end. The third stays at 1
    // through both, because it is only handed over as an extra target.
    EXPECT_EQ(vxl_attr_getlong(third, S("capturing")), 1);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (std::vector<std::string>{"vxl_gl_begincapture: invalid texture"}));
    vxl_gl_endcapture(&info, nullptr, 3);
    EXPECT_EQ(vxl_attr_getlong(first, S("capturing")), 2);
    EXPECT_EQ(vxl_attr_getlong(third, S("capturing")), 1);

    // Counts of 0 or less do nothing; larger counts are held to the names there are.
    test::standin_log().clear();
    for (long n : {0L, -4L}) {
        vxl_gl_begincapture(&info, nullptr, n);
        vxl_gl_endcapture(&info, nullptr, n);
    }
    EXPECT_TRUE(test::standin_log().empty());
    captures({"di_cap1"});
    vxl_gl_begincapture(&info, nullptr, 1000);
    // 1000 is held to the one name in the list, so only di_cap1 is begun and di_cap3 keeps its 1.
    EXPECT_EQ(vxl_attr_getlong(first, S("capturing")), 3);
    vxl_gl_endcapture(&info, nullptr, 1000);
    EXPECT_EQ(vxl_attr_getlong(first, S("capturing")), 2);
    EXPECT_EQ(vxl_attr_getlong(third, S("capturing")), 1);
    vxl_gl_begincapture(&info, S("di_cap3"), 0); // a name is used as given
    EXPECT_EQ(vxl_attr_getlong(third, S("capturing")), 3);
    vxl_gl_endcapture(&info, S("di_cap3"), 0);
}

} // namespace

// The texture object: what a new one holds, "bind" and "unbind" with units
// from messages, the render state of its context, and freeing.
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::L;
using test::sym;

class TextureObject : public test::texture_test {
protected:
    // A texture drawing into a context of its own name, whose graph is its root.
    void *texture_in(const char *context)
    {
        void *t = vxl_object_new(sym("vxl_gl_texture"), sym(context));
        EXPECT_NE(t, nullptr);
        return t;
    }
    static vxl_gl_state *state_of(const char *context)
    {
        vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym(context));
        return g ? g->state : nullptr;
    }
    static GLint active_unit()
    {
        GLint u = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &u);
        return u;
    }
};

TEST_F(TextureObject, ANewTextureIsNoClientAndMakesNoGlTexture)
{
    void *t = texture();
    EXPECT_EQ(longs(t, "automatic"), std::vector<long>{0});
    EXPECT_EQ(longs(t, "layer"), std::vector<long>{-999999});
    EXPECT_EQ(longs(t, "dim"), (std::vector<long>{256, 256, 0}));
    EXPECT_EQ(vxl_gl_texture_get_glname(t), -1);
    EXPECT_EQ(vxl_gl_texture_getmatrix(t), nullptr);
    vxl_gl_texture_info info{};
    ASSERT_EQ(vxl_gl_texture_getinfo(t, &info), VXL_ERR_NONE);
    EXPECT_EQ((std::vector<long>{info.width, info.height, info.depth, info.dimcount}),
              (std::vector<long>{256, 256, 0, 2}));
    EXPECT_EQ(info.type, sym("auto"));
    EXPECT_EQ(vxl_gl_texture_getinfo(t, nullptr), VXL_ERR_INVALID_PTR);
    // Never made: "unbind" does nothing.
    EXPECT_EQ(vxl_gl_texture_unbind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Objects that are no texture answer the accessors' nothing.
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    EXPECT_EQ(vxl_gl_texture_get_width(m.get()), 0);
    EXPECT_EQ(vxl_gl_texture_get_glname(m.get()), -1);
    EXPECT_EQ(vxl_gl_texture_get_width(nullptr), 0);
}

TEST_F(TextureObject, WithoutAnObjectEveryEntryAnswersInvp)
{
    EXPECT_EQ(vxl_gl_texture_bind(nullptr, nullptr, 0, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_texture_unbind(nullptr, nullptr, 0, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_texture_force_create(nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_texture_set_rebuild(nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_texture_create_default_matrix(nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_texture_get_gl_context(nullptr, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_texture_getmatrix(nullptr), nullptr);
}

TEST_F(TextureObject, BindMakesTheTextureOnceAndUnbindLeavesTheUnitAsItWas)
{
    void *t = texture();
    ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    const long name = vxl_gl_texture_get_glname(t);
    EXPECT_GT(name, 0);
    EXPECT_EQ(longs(t, "glid"), std::vector<long>{name});
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &bound);
    EXPECT_EQ(bound, name);
    ASSERT_EQ(vxl_gl_texture_unbind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE_ARB));
    // Nothing changed: the next bind keeps the name.
    ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_texture_get_glname(t), name);
    vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    // A rebuild makes it anew.
    vxl_gl_texture_set_rebuild(t);
    ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_GT(vxl_gl_texture_get_glname(t), 0);
    vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Units come from messages: those past the context's units and negative
// ones leave the active unit as it was, and the render state records unit 0.
TEST_F(TextureObject, UnitsOutsideTheContextsUnitsBindOnTheActiveUnit)
{
    void *t = texture_in("to_units");
    vxl_gl_state *s = state_of("to_units");
    ASSERT_NE(s, nullptr);
    struct unit_case {
        long unit, shader_bound;
        GLint active; // during the bind
        long recorded;
    };
    const unit_case cases[] = {
        {3, 0, GL_TEXTURE3, 3}, {40, 0, GL_TEXTURE0, 0}, {-1, 0, GL_TEXTURE0, 0},
        {-2147483647L - 1, 0, GL_TEXTURE0, 0}, {20, 1, GL_TEXTURE20, 20}, {20, 0, GL_TEXTURE0, 0},
    };
    for (const unit_case &c : cases) {
        SCOPED_TRACE(c.unit);
        vxl_attr_setlong(t, sym("shader_bound"), c.shader_bound);
        qor_atom unit = L(c.unit);
        ASSERT_EQ(vxl_gl_texture_bind(t, sym("bind"), 1, &unit), VXL_ERR_NONE);
        EXPECT_EQ(active_unit(), GL_TEXTURE0); // made active again
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(s->textures[c.recorded], t);
        glActiveTexture(GLenum(c.active));
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_ARB, &bound);
        EXPECT_EQ(bound, vxl_gl_texture_get_glname(t));
        glActiveTexture(GL_TEXTURE0);
        ASSERT_EQ(vxl_gl_texture_unbind(t, sym("unbind"), 1, &unit), VXL_ERR_NONE);
        EXPECT_EQ(s->textures[c.recorded], nullptr);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    vxl_object_free(t);
}

// The render state keeps a texture per unit; a freed texture leaves every
// state it is held in, and the count of units in use shrinks to what stays.
TEST_F(TextureObject, AFreedTextureLeavesTheRenderStatesThatHoldIt)
{
    void *keeper = texture_in("to_freed"); // the graph goes with its last client
    void *t = texture_in("to_freed");
    void *other = texture_in("to_freed");
    vxl_gl_state *s = state_of("to_freed");
    ASSERT_NE(s, nullptr);
    for (long unit : {1L, 2L}) {
        qor_atom u = L(unit);
        ASSERT_EQ(vxl_gl_texture_bind(other, sym("bind"), 1, &u), VXL_ERR_NONE);
    }
    for (long unit : {0L, 5L}) {
        qor_atom u = L(unit);
        ASSERT_EQ(vxl_gl_texture_bind(t, sym("bind"), 1, &u), VXL_ERR_NONE);
    }
    EXPECT_EQ(s->units_in_use, 6);
    vxl_object_free(t);
    EXPECT_EQ(s->textures[0], nullptr);
    EXPECT_EQ(s->textures[5], nullptr);
    EXPECT_EQ(s->textures[2], other);
    EXPECT_EQ(s->units_in_use, 3);
    vxl_object_free(other);
    EXPECT_EQ(s->units_in_use, 0);
    vxl_object_free(keeper);
    // Freeing without a current context deletes no GL texture and still frees what it owns.
    void *away = texture_in("to_freed");
    ASSERT_EQ(vxl_gl_texture_bind(away, nullptr, 0, nullptr), VXL_ERR_NONE);
    vxl_gl_texture_unbind(away, nullptr, 0, nullptr);
    vxl_gl_set_context(nullptr);
    vxl_object_free(away);
    test::gl_shared::get().context();
}

TEST_F(TextureObject, TheEraseColourIsTheTexturesOwnOnceSetAndTheRenderersOtherwise)
{
    void *t = texture();
    float rgba[4] = {9, 9, 9, 9};
    // No renderer: left unwritten.
    ASSERT_EQ(vxl_gl_texture_get_erase_color(t, rgba), VXL_ERR_NONE);
    EXPECT_EQ(rgba[0], 9);
    set(t, "erase_color", {test::F(1), test::F(0.5)});
    ASSERT_EQ(vxl_gl_texture_get_erase_color(t, rgba), VXL_ERR_NONE);
    EXPECT_EQ((std::vector<float>(rgba, rgba + 4)), (std::vector<float>{1, 0.5f, 0.2f, 1}));
    set(t, "erase_color", {});
    rgba[0] = 9;
    vxl_gl_texture_get_erase_color(t, rgba);
    EXPECT_EQ(rgba[0], 9);
    EXPECT_EQ(vxl_gl_texture_get_erase_color(nullptr, rgba), VXL_ERR_INVALID_PTR);
}

} // namespace

// The GL information object over a context view registered by name: the
// capability fields after "setup", GL limits by enumeration, the strings and
// the renderer description.
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

namespace {

// Checks an information object that finds its GL context through a name instead of being handed a
// view. SetUp names a context view, attaches it to a small char matrix and makes the info object
// with the same name, so "setup" can find the view and make its context current. The limit queries
// are made after that call, while the strings and the renderer description are asked for without
// it. "disable" gives the current context back to the one before, which the tests compare with the
// inherited ctx.
class GlInfoTest : public test::gl_test {
protected:
    void SetUp() override
    {
        test::gl_test::SetUp();
        view = vxl_gl_context_view_new();
        vxl_attr_setsym(view, gensym("name"), gensym("info_ctx"));
        vxl_gl_context_view_attach(view, target.get());
        info = vxl_object_new(gensym("vxl_gl_info"), gensym("info_ctx"));
        ASSERT_NE(info, nullptr);
    }
    void TearDown() override
    {
        vxl_object_free(info);
        vxl_object_free(view);
        test::gl_test::TearDown();
    }
    // The atoms "glget" answers for an enumeration, empty for none.
    std::vector<double> glget(std::vector<qor_atom> args)
    {
        // Zeroed first, so a call that writes no answer fails the object check below and comes out
        // as an empty list.
        qor_atom rv{};
        vxl_object_method_typed(info, gensym("glget"), long(args.size()), args.data(), &rv);
        std::vector<double> out;
        if (rv.a_type != QOR_A_OBJ)
            return out;
        long n = 0;
        qor_atom *atoms = nullptr;
        atomarray_getatoms(static_cast<qor_atomarray *>(atom_getobj(&rv)), &n, &atoms);
        for (long i = 0; i < n; ++i)
            out.push_back(atom_getfloat(&atoms[i]));
        // The values are copied out before this, because the caller frees the answered array and
        // its atoms go with it.
        object_free(atom_getobj(&rv));
        return out;
    }
    test::matrix_ptr target = test::make("char", 4, {8, 8});
    vxl_gl_context_view *view = nullptr;
    void *info = nullptr;
};

qor_atom along(long v)
{
    qor_atom a;
    atom_setlong(&a, v);
    return a;
}

TEST_F(GlInfoTest, SetupFillsTheFieldsOfTheNamedContext)
{
    EXPECT_EQ(vxl_attr_getlong(info, gensym("texture_units")), 0);
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(info, gensym("setup")))), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_get_context(), view->context);
    EXPECT_EQ(vxl_attr_getlong(info, gensym("texture_units")), 8);
    EXPECT_EQ(vxl_attr_getlong(info, gensym("fbo")), 1);
    EXPECT_EQ(vxl_attr_getlong(info, gensym("version_major")), 4);
    // Ends what "setup" began: the view's context was current until here, and the earlier one must
    // be current again.
    vxl_object_method(info, gensym("disable"));
    EXPECT_EQ(g_vxl_gl_context, ctx);
    // No view is registered as info_nobody, so "setup" has nothing to bind to: it answers the
    // generic error and the vendor stays _vxl_sym_nothing.
    void *nameless = vxl_object_new(gensym("vxl_gl_info"), gensym("info_nobody"));
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(nameless, gensym("setup")))), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_attr_getsym(nameless, gensym("vendor")), _vxl_sym_nothing);
    vxl_object_free(nameless);
}

TEST_F(GlInfoTest, GlgetAnswersOnlyTheTableAndWhatTheDriverTakes)
{
    vxl_object_method(info, gensym("setup"));
    EXPECT_EQ(glget({along(GL_MAX_VIEWPORT_DIMS)}), (std::vector<double>{16384, 16384}));
    EXPECT_EQ(glget({along(GL_MAX_TEXTURE_UNITS)}), std::vector<double>{8});
    EXPECT_EQ(glget({along(GL_SMOOTH_POINT_SIZE_GRANULARITY)}).size(), 1u);
    EXPECT_TRUE(glget({along(GL_MAX_VARYING_FLOATS)}).empty());
    EXPECT_TRUE(glget({}).empty());
    // Two atoms are refused, yet three starting with the same enumeration are answered further
    // down, just as one is.
    EXPECT_TRUE(glget({along(GL_MAX_VIEWPORT_DIMS), along(0)}).empty());
    EXPECT_TRUE(glget({along(0x8A10)}).empty()); // refused by this driver
    // The enumeration the driver refused must not leave its error pending for the next caller of
    // glGetError.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(glget({along(GL_MAX_VIEWPORT_DIMS), along(0), along(0)}), (std::vector<double>{16384, 16384}));
}

TEST_F(GlInfoTest, StringsAreReadInTheNamedContextAndTheCurrentOneComesBack)
{
    qor_symbol *renderer = vxl_attr_getsym(info, gensym("renderer"));
    EXPECT_NE(std::string(renderer->s_name).find("llvmpipe"), std::string::npos);
    EXPECT_NE(vxl_attr_getsym(info, gensym("glu_version")), _vxl_sym_nothing);
    EXPECT_EQ(g_vxl_gl_context, ctx);
}

TEST_F(GlInfoTest, TwoDisplaysOfOneRendererDescribeItOnce)
{
    const glnat_display two[] = {{1, 0, 0, 1920, 1080}, {2, 1920, 0, 1280, 1024}};
    glnat_set_displays(two, 2);
    qor_dictionary *d = dictionary_new();
    vxl_object_method(info, gensym("query_renderers"), d);
    // Cleared before the first assertion that can leave the test, so a failure does not carry the
    // two displays into later tests.
    glnat_set_displays(nullptr, 0);
    long n = 0;
    qor_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    ASSERT_EQ(n, 1);
    EXPECT_NE(std::string(keys[0]->s_name).find("llvmpipe"), std::string::npos);
    qor_dictionary *r = nullptr, *props = nullptr, *limits = nullptr, *fb = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, keys[0], &r), QOR_ERR_NONE);
    // The key array is the caller's to free, and keys[0] was needed until the lookup just above.
    sysmem_freeptr(keys);
    ASSERT_EQ(dictionary_getdictionary(r, gensym("Renderer Properties"), &props), QOR_ERR_NONE);
    EXPECT_EQ(dictionary_getentrycount(props), 26);
    qor_atom_long mask = 0;
    dictionary_getlong(props, gensym("DisplayMask"), &mask);
    // 6 is binary 110: bits 1 and 2 are set, matching the display numbers 1 and 2 given above,
    // both in one renderer's entry.
    EXPECT_EQ(mask, 6);
    ASSERT_EQ(dictionary_getdictionary(r, gensym("OpenGL Limits"), &limits), QOR_ERR_NONE);
    EXPECT_EQ(dictionary_getentrycount(limits), 5);
    ASSERT_EQ(dictionary_getdictionary(limits, gensym("Framebuffers"), &fb), QOR_ERR_NONE);
    EXPECT_TRUE(dictionary_hasentry(fb, gensym("MAX_VIEWPORT_DIMS")));
    EXPECT_FALSE(dictionary_hasentry(fb, gensym("MIN_PBUFFER_VIEWPORT_DIMS_APPLE")));
    EXPECT_TRUE(dictionary_hasentry(r, gensym("GLSL Version")));
    object_free(d);
}

} // namespace

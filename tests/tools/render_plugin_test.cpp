// The renderer plug-in: a frame per bang into a named matrix, a geometry
// chunk drawn by "vxl_glchunk", the world box, and a renderer without a
// drawing target.
#include "plugins.h"
#include "support/console_capture.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class RenderPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        qor_plugins_init();
        patcher = patcher_new();
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.dim[0] = i.dim[1] = 64;
        target = vxl_object_register(vxl_matrix_new(&i), gensym("rp_frame"));
    }
    void TearDown() override
    {
        object_free(patcher);
        vxl_object_free(target);
    }
    void *box(const char *cls, std::vector<const char *> words)
    {
        std::vector<qor_atom> a(words.size());
        for (size_t i = 0; i < words.size(); ++i)
            atom_setsym(&a[i], gensym(words[i]));
        void *b = patcher_newbox(patcher, gensym(cls), long(a.size()), a.data());
        return b ? box_getobject(b) : nullptr;
    }
    std::vector<int> argb(int x, int y) const
    {
        unsigned char *d = nullptr;
        vxl_object_method(target, _vxl_sym_getdata, &d);
        const unsigned char *c = d + (y * 64 + x) * 4;
        return {c[0], c[1], c[2], c[3]};
    }
    void *patcher = nullptr;
    void *target = nullptr;
    test::console_capture console;
};

TEST_F(RenderPlugin, ABangDrawsAFrameIntoTheMatrixAndAChunkIsDrawnOnRequest)
{
    void *r = box("vxl.gl.render", {"rp_ctx", "@dest", "rp_frame"});
    ASSERT_NE(r, nullptr);
    qor_atom erase[4];
    for (int k = 0; k < 4; ++k)
        atom_setfloat(&erase[k], k == 2 || k == 3 ? 1.0 : 0.0);
    object_attr_setvalueof(qor_vxl_obex_vxlob_get(r), gensym("erase_color"), 4, erase);
    object_method(r, gensym("bang"));
    EXPECT_EQ(argb(0, 0), (std::vector<int>{255, 0, 0, 255}));
    void *lib = qor_vxl_obex_vxlob_get(r);
    EXPECT_EQ(vxl_object_method(lib, gensym("setup")), nullptr);
    EXPECT_EQ(vxl_ob3d_get_ob3d(lib)->vxlob, lib);

    // A quad over the whole view in clip coordinates, as one chunk.
    vxl_glchunk *chunk = vxl_glchunk_new(gensym("quads"), 3, 4, 0);
    ASSERT_NE(chunk, nullptr);
    float *v = nullptr;
    vxl_object_method(chunk->m_vertex, _vxl_sym_getdata, &v);
    const float quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::memcpy(v, quad, sizeof quad);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0, 1, 0, 1);
    qor_atom a;
    atom_setlong(&a, long(intptr_t(chunk)));
    object_method_typed(lib, gensym("vxl_glchunk"), 1, &a, nullptr);
    vxl_gl_context_view_swap(static_cast<vxl_gl_context_view *>(vxl_object_findregistered(gensym("rp_ctx"))));
    EXPECT_EQ(argb(32, 32), (std::vector<int>{255, 0, 255, 0}));
    vxl_glchunk_delete(chunk);
}

TEST_F(RenderPlugin, AWorldIsARendererAndNoTargetDrawsNothing)
{
    void *w = box("vxl.world", {"rp_world"});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vxl_object_classname(qor_vxl_obex_vxlob_get(w)), gensym("vxl_gl_render"));
    console.lines.clear();
    object_method(w, gensym("bang"));
    EXPECT_FALSE(console.lines.empty());
    qor_atom none;
    atom_setsym(&none, gensym("nowhere"));
    object_attr_setvalueof(qor_vxl_obex_vxlob_get(w), gensym("dest"), 1, &none);
    EXPECT_EQ(vxl_attr_getsym(qor_vxl_obex_vxlob_get(w), gensym("dest")), gensym("none"));
    // A second renderer of one context name is refused.
    EXPECT_EQ(box("vxl.gl.render", {"rp_world"}), nullptr);
}

TEST_F(RenderPlugin, AWindowDestinationDrawsThroughTheWindowsOwnView)
{
    qor_atom args[1];
    atom_setobj(&args[0], nullptr);
    auto *w = static_cast<vxl_gl_window *>(vxl_object_new(gensym("vxl_gl_window"), reinterpret_cast<void *>(1), args));
    ASSERT_NE(w, nullptr);
    vxl_attr_setsym(w, gensym("name"), gensym("rp_win"));
    qor_queue_pump();
    void *r = box("vxl.gl.render", {"rp_wctx", "@dest", "rp_win"});
    ASSERT_NE(r, nullptr);
    object_method(r, gensym("bang"));
    ASSERT_NE(w->view, nullptr);
    EXPECT_EQ(vxl_gl_get_context(), w->view->context);
    EXPECT_NE(w->view->context, nullptr);
    for (const auto &l : console.lines)
        ADD_FAILURE() << l.text;
    object_free(r);
    vxl_object_free(w);
    qor_queue_pump();
}

} // namespace

TEST_F(RenderPlugin, AShapeWithoutContextTakesThePatcherViewBoxName)
{
    ASSERT_NE(box("vxl.pwindow", {"rp_pw"}), nullptr);
    void *shape = box("vxl.gl.shape", {});
    ASSERT_NE(shape, nullptr);
    void *lib = qor_vxl_obex_vxlob_get(shape);
    vxl_ob3d_get_ob3d(lib)->patcher = patcher; // the boxes do not tell their record yet
    vxl_gl_context_dirty();
    vxl_gl_ob3d_freelist_check();
    EXPECT_EQ(vxl_attr_getsym(lib, gensym("drawto")), gensym("rp_pw"));
    EXPECT_EQ(vxl_gl_ob3d_freelist_contains(lib), 0);
}

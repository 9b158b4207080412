// GL windows over the host stand-in's patcher windows: creation, the shown
// frame, events, position and size, full screen, noaccel, hiding and the
// recreation of the newer framework.
#include "notice_client.hpp"
#include "plugins.h"
#include "support/gl.hpp"
#include "platform/desktop/desktop.h"
#include "vexil/vexil.h"

#include <GL/gl.h>

#include <string>
#include <vector>

namespace {

// Drives a GL window object from both ends: attributes and messages go in through the object,
// while mouse, key and resize events are injected at the patcher view under it. The effects are
// read from the host window's state, the patcher view's shown surface and the context view in
// w->view, which carries the GL context and the latest events. Some settings replace the patcher
// held in w->impl, so the helpers fetch it and its first view anew on each call. GL calls need the
// view's context made current first.
class GlWindowTest : public test::gl_test {
protected:
    void SetUp() override
    {
        test::gl_test::SetUp();
        qor_plugins_init();
        vxl_desktop_reset();
        qor_atom args[1];
        // One atom with a null object is passed, its count cast to a pointer to fit the argument
        // list.
        atom_setobj(&args[0], nullptr);
        w = static_cast<vxl_gl_window *>(
            vxl_object_new(gensym("vxl_gl_window"), reinterpret_cast<void *>(1), args));
        ASSERT_NE(w, nullptr);
        vxl_attr_setsym(w, gensym("name"), gensym("win_ctx"));
    }
    void TearDown() override
    {
        vxl_object_free(w);
        // The framework version and the displays outlive the window, so both are put back for the
        // next test; the pump then drains calls that are still queued.
        glnat_set_framework_version(1265);
        qor_set_displays(nullptr, 0);
        qor_queue_pump();
        test::gl_test::TearDown();
    }
    void *patcher() { return w->impl->patcher; }
    qor_patcherview *first_view() { return jpatcher_get_firstview(patcher()); }
    qor_jpatcher_state state()
    {
        qor_jpatcher_state s{};
        jpatcher_getstate(patcher(), &s);
        return s;
    }
    std::vector<long> longs(const char *attr)
    {
        long v[4] = {};
        const long n = vxl_attr_getlong_array(w, gensym(attr), 4, v);
        return std::vector<long>(v, v + std::min(n, 4L));
    }
    // Sends the attribute name as a message with a count and atoms, so lists of one, two or four
    // values all go the same way.
    void set(const char *attr, std::vector<long> values)
    {
        std::vector<qor_atom> a(values.size());
        for (size_t i = 0; i < values.size(); ++i)
            atom_setlong(&a[i], values[i]);
        vxl_object_method(w, gensym(attr), reinterpret_cast<void *>(long(a.size())), a.data());
    }
    vxl_gl_window *w = nullptr;
};

TEST_F(GlWindowTest, OpensALockedBlackPatcherWindowWithItsFlags)
{
    const qor_jpatcher_state s = state();
    EXPECT_EQ((std::vector<double>(s.rect, s.rect + 4)), (std::vector<double>{100, 100, 320, 240}));
    EXPECT_EQ(s.locked, 1);
    EXPECT_EQ(s.noedit, 1);
    EXPECT_EQ(s.cansave, 0);
    EXPECT_EQ(s.toolbarvisible, 0);
    EXPECT_EQ(s.bgcolor[3], 1.0);
    EXPECT_EQ(s.visible, 1);
    EXPECT_EQ(s.titlebar, 1);
    EXPECT_EQ(s.menu, 0);
    EXPECT_EQ(s.closebox, 0);
    std::vector<std::string> log;
    for (long i = 0; i < jpatcher_windowlog_count(patcher()); ++i)
        log.push_back(jpatcher_windowlog(patcher(), i));
    // The log keeps the order of events: each of its two groups of flags ends in an "exec", so the
    // flags are applied in two rounds.
    EXPECT_EQ(log, (std::vector<std::string>{"flags noclose", "flags nomenu", "exec", "flags nofloat", "flags title",
                                             "flags grow", "flags nomenu", "exec"}));
    EXPECT_EQ(w->view->target_kind, VXL_GL_TARGET_WINDOW);
    EXPECT_EQ(vxl_attr_getsym(patcher(), gensym("title")), gensym("win_ctx"));
}

TEST_F(GlWindowTest, TheShownFrameAfterClearIsOpaqueBlack)
{
    // The window's interface serves the host; code reaches the view itself.
    ASSERT_EQ(vxl_gl_context_view_make_current(w->view), 0);
    ASSERT_NE(w->view->context, nullptr);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 240);
    // Paints red first, so the black found in the shown frame has to come from the view's own
    // clear and not from an untouched buffer.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(vxl_gl_context_view_clear(w->view), VXL_ERR_NONE);
    int64_t frames = 0;
    qor_jsurface *shown = qor_patcherview_shown(first_view(), &frames);
    ASSERT_NE(shown, nullptr);
    EXPECT_GE(frames, 1);
    EXPECT_EQ(jgraphics_image_surface_get_width(shown), 320);
    const unsigned char *px = nullptr;
    long rowbytes = 0, bpp = 0;
    // Locks the single pixel at the centre of the 320 by 240 frame; the unlock below pairs with
    // it, and px is not read through after that.
    jgraphics_image_surface_lockpixels_readonly(shown, 160, 120, 1, 1, &px, &rowbytes, &bpp);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{0, 0, 0, 255}));
    jgraphics_image_surface_unlockpixels_readonly(shown, px);
    EXPECT_EQ(glnat_context_frames(static_cast<glnat_context *>(w->view->context->native)), frames);
}

TEST_F(GlWindowTest, EventsOfThePatcherViewBecomeNotifications)
{
    test::notices n(gensym("win_ctx"));
    qor_patcherview_mouse(first_view(), "mousedown", 10.7, 20.2, 256);
    const vxl_gl_context_view_event8 &m = w->view->mouse;
    // Coordinates lose their fraction, so 10.7 gives 10 and 20.2 gives 20. Slot 2 is the pressed
    // button, and the 1 in slot 5 stands for the library's modifier bit 4, which host modifier 256
    // maps to.
    const long want[8] = {10, 20, 1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(atom_getlong(&m.atoms[i]), want[i]) << i;
    EXPECT_EQ(m.event, gensym("mouse"));
    qor_patcherview_mouse(first_view(), "mousemove", 1, 2, 4);
    EXPECT_EQ(m.event, gensym("mouseidle"));
    EXPECT_EQ(atom_getlong(&m.atoms[7]), 1); // bit 4 of the host is 16
    qor_patcherview_wheel(first_view(), 3, 4, 0, 1.5, -0.5);
    EXPECT_EQ(atom_getfloat(&w->view->wheel.atoms[8]), 1.5);
    EXPECT_EQ(atom_getfloat(&w->view->wheel.atoms[9]), -0.5);
    qor_patcherview_key(first_view(), 1, 0, 0, 'a');
    EXPECT_EQ(atom_getlong(&w->view->key.atoms[1]), 'a');
    EXPECT_EQ(atom_getlong(&w->view->key.atoms[2]), 1);
    qor_patcherview_key(first_view(), 0, 0, 0, 'a');
    EXPECT_EQ(atom_getlong(&w->view->key.atoms[2]), 0);
    // The wheel event too is heard as "mouseout", so three pointer events give three of them
    // before the two key events.
    EXPECT_EQ(n.heard, (std::vector<std::string>{"mouseout", "mouseout", "mouseout", "keydown", "keyup"}));
}

TEST_F(GlWindowTest, ModifiersMapToTheLibrarysBits)
{
    // Each pair is the host's bits and the expected result: 256, 4 and 1 together give 4 + 16 + 1
    // = 21, while 16 and 32 have no counterpart and are dropped.
    const long cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {8, 8}, {256, 4}, {4, 16}, {256 | 4 | 1, 21}, {16 | 32, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(vxl_gl_window_modifiers_to_vxl_modifiers(c[0]), c[1]) << c[0];
}

TEST_F(GlWindowTest, PositionAndSizeFollowTheirRules)
{
    vxl_gl_context_view_make_current(w->view);
    set("size", {0, 10});
    EXPECT_EQ(longs("size"), (std::vector<long>{1, 10}));
    set("rect", {10, 20, 330, 260});
    // The attribute takes corners but w->rect holds origin and size: 330 - 10 = 320 and 260 - 20 =
    // 240. Reading the attribute turns them back into corners.
    EXPECT_EQ((std::vector<long>(w->rect, w->rect + 4)), (std::vector<long>{10, 20, 320, 240}));
    EXPECT_EQ(longs("rect"), (std::vector<long>{10, 20, 330, 260}));
    EXPECT_EQ(w->view->frame[2], 320);
    set("pos", {50, 20});
    EXPECT_EQ(longs("pos"), (std::vector<long>{50, 20}));
    set("pos", {50, 20});
    // Setting the same position twice must not disturb the size.
    EXPECT_EQ(w->view->frame[3], 240);
    // A user's resize reaches the frame through the view's notification.
    qor_patcherview_resize(first_view(), 200, 100);
    EXPECT_EQ(w->view->frame[2], 200);
    EXPECT_EQ(w->view->frame[3], 100);
    long fs[4] = {};
    vxl_object_method(w, gensym("getfsrect"), fs);
    EXPECT_EQ(fs[2], 1920);
}

TEST_F(GlWindowTest, FullScreenTakesTheDisplayAndTheMenuBarRuleHolds)
{
    // Four numbers per display: origin, then size. The second begins at x 1920, so a window moved
    // to x 2000 lies on it and full screen takes 1280 by 1024.
    const double displays[] = {0, 0, 1920, 1080, 1920, 0, 1280, 1024};
    qor_set_displays(displays, 2);
    set("pos", {2000, 10});
    set("fsmenubar", {0});
    set("fullscreen", {1});
    EXPECT_EQ(state().fullscreen, 1);
    EXPECT_EQ(state().rect[2], 1280);
    EXPECT_EQ(w->view->frame[2], 1280);
    EXPECT_EQ(w->view->frame[3], 1024);
    EXPECT_FALSE(vxl_desktop_menubar_isvisible());
    set("fsmenubar", {1});
    // The menu bar follows fsmenubar at once, while the window is still full screen.
    EXPECT_TRUE(vxl_desktop_menubar_isvisible());
    set("fullscreen", {0});
    EXPECT_EQ(state().rect[2], 320);
}

TEST_F(GlWindowTest, NoaccelShowsMatricesInAPatcherViewBoxAndMakesNoContext)
{
    set("noaccel", {1});
    EXPECT_EQ(w->view->context, nullptr);
    ASSERT_NE(w->impl->box, nullptr);
    EXPECT_EQ(jpatcher_boxcount(patcher()), 1);
    long size[2] = {};
    object_attr_getlong_array(w->impl->box, gensym("size"), 2, reinterpret_cast<qor_atom_long *>(size));
    EXPECT_EQ(size[0], 320);
    test::matrix_ptr m = test::make("char", 4, {4, 4});
    // The message below names the matrix instead of passing it, so it has to be registered first.
    vxl_object_register(m.get(), gensym("win_shown_matrix"));
    vxl_object_method(w, gensym("vxl_matrix"), gensym("win_shown_matrix"));
    EXPECT_EQ(object_attr_getlong(w->impl->box, gensym("matrices")), 1);
    EXPECT_EQ(object_attr_getsym(w->impl->box, gensym("matrixname")), gensym("win_shown_matrix"));
    set("noaccel", {0});
    EXPECT_EQ(jpatcher_boxcount(patcher()), 0);
    EXPECT_NE(w->view->context, nullptr);
}

TEST_F(GlWindowTest, HidingSendsInvisToTheViewAndKeepsTheContext)
{
    vxl_gl_context_view_make_current(w->view);
    vxl_gl_context *c = w->view->context;
    ASSERT_NE(c, nullptr);
    set("visible", {0});
    EXPECT_EQ(object_attr_getlong(first_view(), gensym("visible")), 0);
    // The same pointer, not merely a non-null one: hiding must not rebuild the context.
    EXPECT_EQ(w->view->context, c);
    EXPECT_EQ(vxl_attr_getlong(w->view, gensym("is_visible")), 0);
}

TEST_F(GlWindowTest, TheNewerFrameworkRecreatesAndKeepsTheSettings)
{
    glnat_set_framework_version(1300);
    vxl_gl_context_view_make_current(w->view);
    // Raises the front count to 1 as a mark; a recreated patcher window starts at 0, which tells
    // it from the old one.
    vxl_object_method(w, gensym("front"), nullptr, nullptr);
    ASSERT_EQ(state().fronts, 1);
    set("doublebuffer", {0});
    EXPECT_EQ(vxl_attr_getlong(w, gensym("doublebuffer")), 0);
    EXPECT_EQ(state().fronts, 0); // a new patcher window
    EXPECT_EQ(w->view->name, gensym("win_ctx"));
    EXPECT_EQ(vxl_object_findregistered(gensym("win_ctx")), w->view);
    EXPECT_EQ(qor_queue_pump(), 0); // the old view's deferred call went with it
    EXPECT_NE(w->view->context, nullptr);
}

TEST_F(GlWindowTest, ANameWithBlanksAndAtSignsStaysOneTitle)
{
    vxl_object_free(w);
    qor_atom args[1];
    atom_setobj(&args[0], nullptr);
    w = static_cast<vxl_gl_window *>(vxl_object_new(gensym("vxl_gl_window"), reinterpret_cast<void *>(1), args));
    vxl_attr_setsym(w, gensym("name"), gensym("my window @toolbarvisible 1"));
    // A new patcher window is built with the name now held.
    vxl_gl_window_impl_free(w->impl);
    vxl_object_method(w, gensym("update"), gensym("border"));
    // If the name were pasted into a line of creation arguments, its blanks would cut the title
    // and "@toolbarvisible 1" would be taken as an attribute; the 0 expected below rules that out.
    EXPECT_EQ(state().title, gensym("my window @toolbarvisible 1"));
    EXPECT_EQ(state().toolbarid, gensym("my window @toolbarvisible 1"));
    EXPECT_EQ(state().toolbarvisible, 0);
}

} // namespace

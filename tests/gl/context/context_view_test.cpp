// Context views over matrix targets: creation and its fallbacks, clearing,
// sharing, names, deferred recreation, events, the pick ray and describe.
#include "bad_destinations.hpp"
#include "notice_client.hpp"
#include "plugins.h"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>

#include <cmath>
#include <memory>

namespace {

// Drives context views through attach, make current, swap and rebuild, and checks the answers, the
// view's own fields and what GL itself reports. The usual path is to make a view with new_view,
// attach a matrix, then make the view current, which is the step that creates the context.
// Changing a switch such as the depth buffer only queues work, so those tests pump the queue
// before they read GL again. The pixel format filter and the framework version are settings
// outside the view, so the tests that change them set them again by hand.
unsigned char *bytes(void *m)
{
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return static_cast<unsigned char *>(d);
}

// Views come from the object system, so they go back through vxl_object_free and not delete.
// unique_ptr skips the deleter for a null pointer, so a failed creation needs no check here.
struct view_free {
    void operator()(vxl_gl_context_view *x) const { vxl_object_free(x); }
};
using view_ptr = std::unique_ptr<vxl_gl_context_view, view_free>;

// The name is set through the attribute after construction, the same route a later rename takes,
// so it can be refused if taken. A null view is passed on for the test to notice.
view_ptr new_view(const char *name = nullptr)
{
    view_ptr v(vxl_gl_context_view_new());
    if (v && name)
        vxl_attr_setsym(v.get(), gensym("name"), gensym(name));
    return v;
}

class ContextViewTest : public test::gl_test {
protected:
    // Four char planes of 16 by 8 cells. As a fixture member it outlives the views declared in a
    // test body, so a view is freed before the matrix it points to.
    test::matrix_ptr target = test::make("char", 4, {16, 8});
};

// Across these tests make current answers 0 when it worked, 1 while a patcher view is hidden, and
// 2 when there is no target or the target is refused.
TEST_F(ContextViewTest, WithoutTargetMakeCurrentAndSwapAnswerTwo)
{
    view_ptr v = new_view();
    EXPECT_EQ(intptr_t(vxl_object_method(v.get(), gensym("make_current"))), 2);
    EXPECT_EQ(intptr_t(vxl_object_method(v.get(), gensym("swap"))), 2);
    EXPECT_EQ(v->target_kind, -1);
    // Attach tells a null target from a live object of a kind it can't draw into; the view itself
    // serves as the wrong kind here.
    EXPECT_EQ(vxl_gl_context_view_attach(v.get(), nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_gl_context_view_attach(v.get(), v.get()), VXL_ERR_INVALID_OBJECT);
}

TEST_F(ContextViewTest, MatrixTargetIsClearedBlackOnCreation)
{
    // Filled with 77 first, so that the zeros read below can only come from the clear and not from
    // a matrix that started out zeroed.
    std::fill_n(bytes(target.get()), 16 * 8 * 4, 77);
    view_ptr v = new_view();
    ASSERT_EQ(vxl_gl_context_view_attach(v.get(), target.get()), VXL_ERR_NONE);
    EXPECT_EQ(v->target_kind, VXL_GL_TARGET_MATRIX);
    EXPECT_EQ(vxl_gl_context_view_make_current(v.get()), 0);
    ASSERT_NE(v->context, nullptr);
    EXPECT_EQ(vxl_gl_get_context(), v->context);
    EXPECT_EQ(v->rebuild, 0);
    auto *px = bytes(target.get());
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{255, 0, 0, 0})); // ARGB
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The width is that of the view's 320 by 240 frame, not the 16 cells of the matrix it is
    // attached to.
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(vxl_gl_context_view_swap(v.get()), 0);
}

// The driver has no stereo configuration, and the context record steps its
// samples down by itself; the seam refuses every format until the view has
// dropped multisampling, so the ladder runs its first two steps.
TEST_F(ContextViewTest, StereoAndFsaaFallBackAfterTwoWarnings)
{
    test::console_capture console;
    // The filter judges by the last console post. The stereo request is refused, which posts
    // "without stereo"; the next request is refused because that post lacks "without fsaa"; after
    // the second warning the text matches and the request passes. The plus turns the lambda into a
    // plain function pointer, so the console has to travel as the void pointer.
    glnat_set_pixelformat_filter(
        +[](void *c, const glnat_request *r) -> int {
            const auto &posts = static_cast<test::console_capture *>(c)->lines;
            return !r->stereo && !posts.empty() && posts.back().text.find("without fsaa") != std::string::npos;
        },
        &console);
    view_ptr v = new_view();
    v->stereo = 1;
    v->fsaa = 1;
    vxl_gl_context_view_attach(v.get(), target.get());
    EXPECT_EQ(vxl_gl_context_view_make_current(v.get()), 0);
    // The filter holds the address of the local console, so it is taken out before that goes away.
    // The check above is an EXPECT, which can't leave the test before this line.
    glnat_set_pixelformat_filter(nullptr, nullptr);
    EXPECT_NE(v->context, nullptr);
    std::vector<std::string> warnings;
    for (const std::string &t : console.texts(QOR_CONSOLE_POST))
        if (t.starts_with("warning"))
            warnings.push_back(t);
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"warning: couldn't create context, trying without stereo",
                                        "warning: couldn't create context, trying without fsaa"}));
    // The ladder steps down the request, not the view's settings: both switches still read 1, as
    // the user set them.
    EXPECT_EQ(vxl_attr_getlong(v.get(), gensym("stereo")), 1);
    EXPECT_EQ(vxl_attr_getlong(v.get(), gensym("fsaa")), 1);
}

// A destination that no switches can mend is refused by the first try, which
// says why once; the ladder steps nothing down and the rebuild answers 'INOB'.
TEST_F(ContextViewTest, ADestinationNoSwitchesCanMendIsRefusedOnceWithoutFallbacks)
{
    for (const test::bad_destination &c : test::bad_destinations()) {
        test::matrix_ptr m = test::make(c.type, c.planes, c.dims);
        view_ptr v = new_view(); // its depth buffer and double buffering are rungs to step down
        ASSERT_EQ(vxl_gl_context_view_attach(v.get(), m.get()), VXL_ERR_NONE);
        // Capturing starts after the attach, so only what making the view current prints is
        // compared.
        test::console_capture console;
        EXPECT_EQ(vxl_gl_context_view_make_current(v.get()), 2) << c.reason;
        // Read before the explicit rebuild below, so the single expected message belongs to the
        // first try alone.
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{c.reason});
        for (const std::string &t : console.texts(QOR_CONSOLE_POST))
            EXPECT_FALSE(t.starts_with("warning")) << t;
        // A direct rebuild hands back the error code itself, where make current above folds the
        // same refusal into its answer of 2.
        EXPECT_EQ(vxl_gl_context_view_rebuild(v.get()), VXL_ERR_INVALID_OBJECT) << c.reason;
        EXPECT_EQ(v->context, nullptr);
    }
}

TEST_F(ContextViewTest, SharedViewsShareAndUnsharedOnesDoNot)
{
    view_ptr a = new_view("cv_share_a"), b = new_view("cv_share_b"), c = new_view("cv_share_c");
    test::matrix_ptr tb = test::make("char", 4, {8, 8}), tc = test::make("char", 4, {8, 8});
    // Set before any view is made current, because sharing is settled when a context is created.
    // The third view keeps its default, to serve as the unshared one.
    a->shared = b->shared = 1;
    vxl_gl_context_view_attach(a.get(), target.get());
    vxl_gl_context_view_attach(b.get(), tb.get());
    vxl_gl_context_view_attach(c.get(), tc.get());
    for (auto *v : {a.get(), b.get(), c.get()}) {
        // are_shared below is asked by name, not by view. A scene graph is requested under each
        // view's name first; cv_no_graph, for which none was requested, answers 0.
        vxl_gl_scenegraph_getscenegraph(v->name);
        ASSERT_EQ(vxl_gl_context_view_make_current(v), 0);
    }
    EXPECT_EQ(vxl_gl_context_view_are_shared(gensym("cv_share_a"), gensym("cv_share_b")), 1);
    EXPECT_EQ(vxl_gl_context_view_are_shared(gensym("cv_share_a"), gensym("cv_share_c")), 0);
    // A context counts as shared with itself, even though this view never asked for sharing.
    EXPECT_EQ(vxl_gl_context_view_are_shared(gensym("cv_share_c"), gensym("cv_share_c")), 1);
    EXPECT_EQ(vxl_gl_context_view_are_shared(gensym("cv_share_a"), gensym("cv_no_graph")), 0);
    // A texture made in one shared context is seen in the other.
    vxl_gl_set_context(a->context);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    // glGenTextures only reserves a name; glIsTexture answers true once the name has been bound.
    // Without this bind the check in the second context would fail even with sharing.
    glBindTexture(GL_TEXTURE_2D, tex);
    vxl_gl_set_context(b->context);
    EXPECT_TRUE(glIsTexture(tex));
    vxl_gl_set_context(c->context);
    EXPECT_FALSE(glIsTexture(tex));
}

TEST_F(ContextViewTest, ATakenNameIsRefusedAndTheOldOneKept)
{
    view_ptr a = new_view("cv_taken"), b = new_view("cv_free");
    test::console_capture console;
    EXPECT_EQ(vxl_attr_setsym(b.get(), gensym("name"), gensym("cv_taken")), VXL_ERR_GENERIC);
    EXPECT_EQ(b->name, gensym("cv_free"));
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              std::vector<std::string>{"object already registered under name: cv_taken"});
    // The refused rename must leave the old registration working too. Keeping only the name field
    // would leave a view that nobody can find.
    EXPECT_EQ(vxl_object_findregistered(gensym("cv_free")), b.get());
}

TEST_F(ContextViewTest, SwitchChangesRecreateLaterAndOnlyWhenTheyChange)
{
    view_ptr v = new_view();
    vxl_gl_context_view_attach(v.get(), target.get());
    ASSERT_EQ(vxl_gl_context_view_make_current(v.get()), 0);
    // Double buffering is already on, so writing 1 again is no change and the pump below finds
    // nothing to run.
    vxl_attr_setlong(v.get(), gensym("doublebuffer"), 1);
    EXPECT_EQ(qor_queue_pump(), 0);
    // Counted with one context alive, so an equal count after the rebuild shows that the old
    // context was released and not just replaced.
    const int64_t live = glnat_live_objects();
    vxl_attr_setlong(v.get(), gensym("depthbuffer"), 0);
    // The setter does no more than queue a call: the flag is still 0 here, and the context is
    // replaced inside the pump, which reports the one call it ran.
    EXPECT_EQ(v->rebuild, 0);
    EXPECT_EQ(qor_queue_pump(), 1);
    EXPECT_NE(v->context, nullptr);
    EXPECT_EQ(glnat_live_objects(), live); // the old context went
    // Starts at -1 so that a query which wrote nothing, as with no current context, can't pass for
    // a depth of 0.
    GLint depth = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_EQ(depth, 0);
    // "sync" recreates nothing; a view freed first takes its deferred call along.
    vxl_attr_setlong(v.get(), gensym("sync"), 0);
    EXPECT_EQ(qor_queue_pump(), 1);
    vxl_attr_setlong(v.get(), gensym("stereo"), 1);
    v.reset();
    EXPECT_EQ(qor_queue_pump(), 0);
}

TEST_F(ContextViewTest, EventsFillTheirRecordsAndNotify)
{
    view_ptr v = new_view("cv_events");
    // Listens under the view's name, so the view has to carry the same name for its notices to be
    // heard.
    test::notices n(gensym("cv_events"));
    vxl_gl_context_view_handle_mouse(v.get(), gensym("mouse"), 1, 10, 20, 4 | 16);
    vxl_gl_context_view_event8 *mouse = nullptr;
    vxl_object_method(v.get(), gensym("get_mouse_info"), &mouse);
    // The getter hands out the address of the record inside the view, not a copy, so the pointer
    // is good only while the view lives and later events change what it shows.
    ASSERT_EQ(mouse, &v->mouse);
    // Position 10, 20 and button 1 fill the first three slots. The modifier word 4 | 16 comes back
    // as plain flags: a 1 in slot 5 for the 4 and a 1 in slot 7 for the 16.
    const long want[8] = {10, 20, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(atom_getlong(&mouse->atoms[i]), want[i]) << i;
    EXPECT_EQ(mouse->event, gensym("mouse"));
    const double deltas[2] = {0.5, -2.0};
    vxl_gl_context_view_handle_mousewheel(v.get(), gensym("mousewheel"), 0, 1, 2, 0, deltas);
    // The two wheel deltas follow the eight slots laid out as in a mouse event, hence 8 and 9.
    EXPECT_EQ(atom_getfloat(&v->wheel.atoms[8]), 0.5);
    EXPECT_EQ(atom_getfloat(&v->wheel.atoms[9]), -2.0);
    // A wheel event also writes its name into the mouse record.
    EXPECT_EQ(v->mouse.event, gensym("mousewheel"));
    vxl_gl_context_view_handle_key(v.get(), nullptr, 1, 0, 'a', 2 | 8);
    EXPECT_EQ(atom_getlong(&v->key.atoms[1]), 'a');
    // Unlike the mouse record, the key record keeps the masked bits themselves: 2 | 8 is stored as
    // 2 in slot 4 and 8 in slot 6, not as 1 and 1.
    EXPECT_EQ(atom_getlong(&v->key.atoms[4]), 2);
    EXPECT_EQ(atom_getlong(&v->key.atoms[6]), 8);
    vxl_gl_context_view_handle_key(v.get(), nullptr, 0, 0, 'a', 0);
    vxl_gl_context_view_handle_mouse(v.get(), nullptr, 1, 0, 0, 0); // no event name: nothing
    // Five calls after the listener was set give four notices: the mouse and wheel events are both
    // heard as mouseout, a key call is keydown or keyup by its third argument, and the mouse call
    // without an event name adds none.
    EXPECT_EQ(n.heard, (std::vector<std::string>{"mouseout", "mouseout", "keydown", "keyup"}));
    void *info = nullptr;
    EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(v.get(), gensym("get_key_info"), nullptr))), VXL_ERR_INVALID_PTR);
    vxl_object_method(v.get(), gensym("get_key_info"), &info);
    EXPECT_EQ(info, &v->key);
}

TEST_F(ContextViewTest, PickRayReachesOneHundredUnitsAndRefusesAnEmptyViewport)
{
    view_ptr v = new_view();
    vxl_gl_context_view_attach(v.get(), target.get());
    ASSERT_EQ(vxl_gl_context_view_make_current(v.get()), 0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With an identity modelview the near plane lies at z = -1 and the far one at z = -10, so a
    // ray should start at z = -1 and run towards negative z.
    glOrtho(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float ray[6] = {};
    ASSERT_EQ(vxl_gl_context_view_calcpickray(v.get(), 160, 120, ray), VXL_ERR_NONE);
    const float dx = ray[3] - ray[0], dy = ray[4] - ray[1], dz = ray[5] - ray[2];
    // The length is a fixed 100 units and not the 9 between the near and far planes.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 100.0f, 1e-3f);
    EXPECT_NEAR(ray[2], -1.0f, 1e-5f);
    EXPECT_LT(dz, 0.0f);
    // Points run down from the top of the 320x240 frame, GL's viewport up from
    // its bottom: the middle of the lower left quarter is (80, 180).
    glViewport(0, 0, 160, 120);
    ASSERT_EQ(vxl_gl_context_view_calcpickray(v.get(), 80, 180, ray), VXL_ERR_NONE);
    // Flipping y gives 240 - 180 = 60, and (80, 60) is the centre of the 160 by 120 viewport, so
    // the ray starts at x = 0, y = 0. Without the flip, y = 180 would fall outside the viewport.
    EXPECT_NEAR(ray[0], 0.0f, 1e-5f);
    EXPECT_NEAR(ray[1], 0.0f, 1e-5f);
    glViewport(0, 0, 0, 0);
    // The sevens show that a refused call leaves the caller's ray as it was.
    float untouched[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(vxl_gl_context_view_calcpickray(v.get(), 1, 1, untouched), VXL_ERR_GENERIC);
    EXPECT_EQ(untouched[0], 7.0f);
    // A degenerate projection gives no direction.
    glViewport(0, 0, 16, 8);
    glMatrixMode(GL_PROJECTION);
    // An all-zero matrix has no inverse, so a window point can't be mapped back into the scene.
    const float zero[16] = {};
    glLoadMatrixf(zero);
    EXPECT_EQ(vxl_gl_context_view_calcpickray(v.get(), 1, 1, untouched), VXL_ERR_GENERIC);
    EXPECT_EQ(untouched[5], 7.0f);
    // The matrix mode is still projection here, so this replaces the zero matrix before the mode
    // goes back to modelview.
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(ContextViewTest, DescribeNamesTheTargetAndTheContext)
{
    view_ptr v = new_view("cv_describe");
    qor_dictionary *d = dictionary_new();
    vxl_gl_context_view_describe(v.get(), d);
    qor_symbol *kind = nullptr;
    dictionary_getsym(d, gensym("targettype"), &kind);
    EXPECT_STREQ(kind->s_name, "< NONE >");
    EXPECT_FALSE(dictionary_hasentry(d, gensym("context")));
    vxl_gl_context_view_attach(v.get(), target.get());
    ASSERT_EQ(vxl_gl_context_view_make_current(v.get()), 0);
    // Describes into the same dictionary again: the target type is replaced, and the context entry
    // appears now that there is a context.
    vxl_object_method(v.get(), gensym("describe"), d);
    long count = 0;
    qor_symbol **keys = nullptr;
    dictionary_getkeys(d, &count, &keys);
    std::vector<std::string> names;
    for (long i = 0; i < count; ++i)
        names.push_back(keys[i]->s_name);
    // The key array belongs to the caller and is freed here; the symbols it points to are not.
    sysmem_freeptr(keys);
    EXPECT_EQ(names, (std::vector<std::string>{"targettype", "sync", "stereo", "depthbuffer", "doublebuffer",
                                               "fsaa", "name", "idlemouse", "rect", "context"}));
    dictionary_getsym(d, gensym("targettype"), &kind);
    EXPECT_STREQ(kind->s_name, "vxl.matrix");
    qor_dictionary *c = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("context"), &c), QOR_ERR_NONE);
    qor_symbol *renderer = nullptr;
    dictionary_getsym(c, gensym("renderer"), &renderer);
    // Ties the test to Mesa's software rasterizer, whose renderer string holds this name.
    EXPECT_NE(std::string(renderer->s_name).find("llvmpipe"), std::string::npos);
    object_free(d);
}

TEST_F(ContextViewTest, FunallVisitsEveryViewThroughTheKernel)
{
    view_ptr a = new_view(), b = new_view();
    std::vector<void *> seen;
    // Function pointers travel through the message as void pointers, so the signature must match
    // what the kernel method calls: the view first, then the caller's argument.
    auto fn = +[](void *view, void *arg) { static_cast<std::vector<void *> *>(arg)->push_back(view); };
    vxl_object_method(gensym("vxl")->s_thing, gensym("gl_context_view_funall"), reinterpret_cast<void *>(fn),
                      &seen);
    // Looks for the two views instead of comparing the whole list, which leaves room for other
    // views that are alive.
    EXPECT_NE(std::find(seen.begin(), seen.end(), a.get()), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), b.get()), seen.end());
    const size_t n = seen.size();
    vxl_object_method(gensym("vxl")->s_thing, gensym("gl_context_view_funall"), reinterpret_cast<void *>(fn));
    // With no argument for the callback the message visits nothing; fn would otherwise push into a
    // null vector.
    EXPECT_EQ(seen.size(), n);
}

} // namespace

namespace {

// The newer framework rebuilds a target without "recreate" in place.
TEST_F(ContextViewTest, TheNewerFrameworkRebuildsAMatrixTargetInPlace)
{
    glnat_set_framework_version(1300);
    view_ptr v = new_view();
    vxl_gl_context_view_attach(v.get(), target.get());
    ASSERT_EQ(vxl_gl_context_view_make_current(v.get()), 0);
    vxl_attr_setlong(v.get(), gensym("depthbuffer"), 0);
    qor_queue_pump();
    // Set before the assertion below, which could leave the test early and carry version 1300 into
    // later ones.
    glnat_set_framework_version(1265);
    ASSERT_NE(v->context, nullptr);
    // Made current by hand, since the depth query answers for whichever context is current.
    vxl_gl_set_context(v->context);
    GLint depth = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_EQ(depth, 0);
}

TEST_F(ContextViewTest, APatcherViewTargetWaitsUntilVisibleAndOffsetsItsViewport)
{
    qor_plugins_init();
    void *box = newinstance(gensym("vxl.pwindow"), 0, nullptr);
    ASSERT_NE(box, nullptr);
    // The box wraps the object that is the real target. The test frees only the box, at the end.
    void *pw = qor_vxl_obex_vxlob_get(box);
    view_ptr v = new_view();
    ASSERT_EQ(vxl_gl_context_view_attach(v.get(), pw), VXL_ERR_NONE);
    EXPECT_EQ(v->target_kind, VXL_GL_TARGET_PWINDOW);
    vxl_attr_setlong(pw, gensym("glvisible"), 0);
    // A hidden target is a reason to wait, not an error: the answer is 1 and no context is made
    // until glvisible is on.
    EXPECT_EQ(vxl_gl_context_view_make_current(v.get()), 1);
    EXPECT_EQ(v->context, nullptr);
    vxl_attr_setlong(pw, gensym("glvisible"), 1);
    const long offset[2] = {5, 7};
    vxl_attr_setlong_array(pw, gensym("vpoffset"), 2, offset);
    ASSERT_EQ(vxl_gl_context_view_make_current(v.get()), 0);
    ASSERT_NE(v->context, nullptr);
    EXPECT_EQ(v->viewport_ready, 1);
    // The frame stays at the origin; the offset of 5, 7 shows up only in the GL viewport below.
    EXPECT_EQ((std::vector<int64_t>(v->frame, v->frame + 4)), (std::vector<int64_t>{0, 0, 320, 240}));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{5, 7, 320, 240}));
    // A scale factor counts only with hi-res allowed.
    vxl_attr_setfloat(v.get(), gensym("scalefactor"), 2.0);
    EXPECT_EQ(v->scalefactor, 1.0f);
    v->allow_hi_res = 1;
    vxl_attr_setfloat(v.get(), gensym("scalefactor"), 2.0);
    vxl_gl_context_view_set_viewport(v.get(), 1, 1, 10, 10);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Offset is added before scaling: (1 + 5) * 2 = 12 and (1 + 7) * 2 = 16, while the size is
    // just 10 * 2 = 20 each way.
    EXPECT_EQ((std::vector<GLint>(viewport, viewport + 4)), (std::vector<GLint>{12, 16, 20, 20}));
    // The view goes first, because its target belongs to the box freed next.
    v.reset();
    object_free(box);
}

} // namespace

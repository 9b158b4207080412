// Scene-graph frames read back from a 64x64 matrix behind a context view:
// the draw without cameras, two cameras in halves, the layer filter, clients
// that are not drawn, capture through a camera, the releases' messages and a
// node graph drawn inside itself.
#include "camera_fixture.hpp"
#include "notice_client.hpp"
#include "support/gl.hpp"
#include "support/gl_standins.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::sym;

// The log is a function-local static, so the free draw callbacks, which have no access to the
// fixture, write to the same vector the tests read. It outlives each test, so SetUp clears it, and
// tests that draw several frames clear it in between.
std::vector<std::string> &drawn()
{
    static std::vector<std::string> log;
    return log;
}

// A small quad in the middle, logged by its record's name.
void *small_quad(void *o)
{
    // An object without a record or a name is logged as "?", so a stray draw still shows up in the
    // comparison instead of going unnoticed.
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    drawn().push_back(x && x->name ? x->name->s_name : "?");
    glBegin(GL_QUADS);
    glVertex3f(-0.3f, -0.3f, 0);
    glVertex3f(0.3f, -0.3f, 0);
    glVertex3f(0.3f, 0.3f, 0);
    glVertex3f(-0.3f, 0.3f, 0);
    glEnd();
    return nullptr;
}

// "drawimmediate" answered by a test's own method: logged, nothing drawn.
void *own_immediate(void *o, qor_symbol *, long, qor_atom *)
{
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    // The "own " prefix tells this answer apart from small_quad's, which logs the bare name.
    drawn().push_back(std::string("own ") + (x && x->name ? x->name->s_name : "?"));
    return nullptr;
}

// The quad class; with own_immediate, given its own "drawimmediate" before
// the 3D set-up adds the library's.
void quad_class(const char *name = "test_frame_quad", bool own = false)
{
    // A class stays registered after the test that made it, so later calls return here and leave
    // ob3d_constructing() as it was. That is why quad() sets it again before each object.
    if (vxl_class_findbyname(sym(name)))
        return;
    // The constructor receives nothing but the context symbol, so it reads the class to build from
    // ob3d_constructing(). The unary plus turns the captureless lambda into a plain function
    // pointer, which the method cast needs.
    qor_class *c = vxl_class_new(name, QOR_METHOD(+[](qor_symbol *context) -> void * {
                                     return test::ob3d_object_new(&test::ob3d_constructing(), context);
                                 }),
                                 QOR_METHOD(vxl_ob3d_free), sizeof(test::ob3d_object), QOR_A_CANT, 0);
    if (own)
        vxl_class_addmethod(c, QOR_METHOD(own_immediate), "drawimmediate", QOR_A_DEFER_LOW, 0);
    vxl_ob3d_setup(c, offsetof(test::ob3d_object, ob3d), 0);
    vxl_class_addmethod(c, QOR_METHOD(small_quad), "ob3d_draw", QOR_A_CANT, 0);
    vxl_class_register(c);
    test::ob3d_constructing() = c;
}

// The view is a library object, so it has to be released through vxl_object_free and not with
// delete.
struct view_free {
    void operator()(vxl_gl_context_view *x) const { vxl_object_free(x); }
};

// Holds one view named "fr_ctx" on a 64x64 matrix, a renderer and the scene graph of the same
// name. Tests add quads, nodes and cameras under that name, call frame() and then look at drawn(),
// at rgb() or at the objects' records.
class Frames : public test::camera_test {
protected:
    // The base set-up, the shared context and the quad class come first, then the view is named,
    // attached and made current. The graph is fetched after the renderer exists and is prepared
    // with it before the first frame.
    void SetUp() override
    {
        test::camera_test::SetUp();
        test::gl_shared::get().context();
        quad_class();
        drawn().clear();
        test::standin_log().clear();
        view.reset(vxl_gl_context_view_new());
        // Objects join the view by this symbol: quad() and cam() use it as their default context
        // and the graph is looked up by it.
        vxl_attr_setsym(view.get(), sym("name"), sym("fr_ctx"));
        ASSERT_EQ(vxl_gl_context_view_attach(view.get(), target.get()), VXL_ERR_NONE);
        ASSERT_EQ(vxl_gl_context_view_make_current(view.get()), 0);
        // Entries 2 and 3 are set by hand to 64, the size of the target and of the default dest.
        view->frame[2] = view->frame[3] = 64;
        renderer = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
        graph = vxl_gl_getscenegraph(sym("fr_ctx"));
        ASSERT_NE(graph, nullptr);
        vxl_object_method(graph, sym("prepare"), renderer, sym("fr_ctx"));
    }
    // Release order matters: the quads go first, then the cameras and the other objects with the
    // view's context current, then the graph, and last the view whose context they used. The
    // target is a member, so it is destroyed after this method and outlives the view attached to
    // it.
    void TearDown() override
    {
        quads.clear();
        // A test or a frame may have left another context current, so the view's own is chosen
        // again before the cameras and the renderer are freed.
        vxl_gl_set_context(view->context);
        for (void *c : cams)
            vxl_object_free(c);
        // This frees the renderer and the nodes, so the renderer pointer dangles from here on. The
        // graph is looked up by name below for a similar reason: the stored pointer may already be
        // stale.
        objects.clear();
        // The graph goes with its last client once no renderer holds it.
        if (vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym("fr_ctx")))
            vxl_object_method(g, sym("release_implicit"));
        view.reset();
        test::camera_test::TearDown();
    }
    // Creates a client and hands it to quads, so the returned pointer is borrowed and dies with
    // quads.clear(). The context can be a node's name, which places the quad in that node's graph.
    void *quad(const char *name, long layer, std::array<float, 4> color, const char *context = "fr_ctx",
               const char *cls = "test_frame_quad")
    {
        // This must come before vxl_object_new, since the shared constructor takes its class from
        // here; with two quad classes in use, the last one set would otherwise be built.
        test::ob3d_constructing() = vxl_class_findbyname(sym(cls));
        void *o = vxl_object_new(sym(cls), sym(context));
        quads.emplace_back(o);
        vxl_attr_setsym(o, sym("name"), sym(name));
        vxl_attr_setlong(o, sym("layer"), layer);
        vxl_attr_setfloat_array(o, sym("color"), 4, color.data());
        // With lighting off, the pixel shows the plain colour given above, so tests can compare it
        // exactly.
        vxl_attr_setlong(o, sym("lighting_enable"), 0);
        return o;
    }
    // The viewport is x, y, width and height as fractions of the drawing size: {0.5, 0, 0.5, 1} on
    // 64 pixels covers columns 32 to 63. Cameras are kept as raw pointers in creation order and
    // freed in TearDown, so tests can refer to them by index.
    void *cam(std::array<float, 4> viewport, std::array<float, 4> erase, long layer, const char *context = "fr_ctx")
    {
        void *c = vxl_object_new(sym("vxl_gl_camera"), sym(context));
        cams.push_back(c);
        vxl_attr_setfloat_array(c, sym("viewport"), 4, viewport.data());
        vxl_attr_setfloat_array(c, sym("erase_color"), 4, erase.data());
        vxl_attr_setlong(c, sym("layer"), layer);
        return c;
    }
    // Draws one complete frame: clear, setup, draw, swap. With the default arguments no layer is
    // filtered out; a non-zero layer_filter restricts the frame to the given layer.
    void frame(long layer_filter = 0, long layer = 0)
    {
        // The methods take a pointer to two longs, so dest is copied. A test may change dest,
        // which alters the size passed to the graph but not the 64x64 target.
        long dim[2] = {dest[0], dest[1]};
        // Clearing to black first means that a pixel reading 0, 0, 0 was touched by no camera and
        // no client.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Setup has to precede draw. Its last argument is 0 because this is the outermost call,
        // not a subcall. Integers are cast to pointers since the untyped method call passes its
        // arguments at pointer size.
        vxl_object_method(graph, sym("setup"), renderer, dim, reinterpret_cast<void *>(0));
        vxl_object_method(graph, sym("draw"), renderer, sym("fr_ctx"), dim, reinterpret_cast<void *>(layer_filter),
                          reinterpret_cast<void *>(layer));
        // rgb() reads the matrix, not the framebuffer, so the frame is visible to it after this
        // swap.
        vxl_gl_context_view_swap(view.get());
    }
    // Red, green and blue at a pixel (row 0 at the top).
    std::array<int, 3> rgb(int x, int y) const
    {
        void *d = nullptr;
        vxl_object_method(target.get(), _vxl_sym_getdata, &d);
        // Rows are taken as 64 cells of 4 bytes without padding: pixel (16, 32) starts at (32 * 64
        // + 16) * 4 = 8256. Byte 0 is alpha and is skipped, so bytes 1 to 3 are red, green and
        // blue. The 64 is fixed and does not follow dest.
        const auto *p = static_cast<unsigned char *>(d) + (y * 64 + x) * 4;
        return {p[1], p[2], p[3]};
    }
    struct quad_free {
        void operator()(void *o) const { vxl_object_free(o); }
    };
    // A node with a child quad of the given colour, both named.
    void *node_with_child(const char *node_name, const char *child, std::array<float, 4> color,
                          const char *context = "fr_ctx")
    {
        // The node belongs to objects and the child to quads, so a test can free the child first
        // and the node afterwards.
        void *n = objects.make("vxl_gl_node", 0xa0008, context);
        vxl_attr_setsym(n, sym("name"), sym(node_name));
        // Passing the node's name as the context puts the child into the node's own graph instead
        // of the one the node itself is in.
        quad(child, 0, color, node_name);
        return n;
    }
    test::matrix_ptr target = test::make("char", 4, {64, 64});
    std::array<long, 2> dest{64, 64}; // the size the renderer draws with
    std::unique_ptr<vxl_gl_context_view, view_free> view;
    test::ob3d_objects objects;
    std::vector<std::unique_ptr<void, quad_free>> quads;
    std::vector<void *> cams;
    // Borrowed from objects, which frees it.
    void *renderer = nullptr;
    // Found by name and not owned here. A call that can release the graph makes this pointer
    // stale, so it has to be looked up again afterwards.
    vxl_gl_scenegraph *graph = nullptr;
};

// These are in red, green, blue, alpha order, while the matrix stores alpha first; rgb() hides the
// difference.
const std::array<float, 4> red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};

TEST_F(Frames, WithoutAnEnabledCameraTheClientsAreDrawnOnceInAscendingLayer)
{
    // The higher layer is created first, so drawing in creation order would fail the comparison.
    quad("fr_b", 2, white);
    quad("fr_a", 1, white);
    frame();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"fr_a", "fr_b"}));
    EXPECT_EQ(rgb(32, 32), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(0, 0), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Frames, ADrawimmediateOfTheClassOrTheObjectItselfIsSentInsteadOfTheLibrarysOwn)
{
    quad_class("test_frame_own_immediate", true);
    struct case_t {
        const char *what;
        bool object_method;
        const char *cls;
    };
    // Both ways of supplying the method are tried: added to a single instance of the ordinary
    // class, and built into a class of its own.
    for (const case_t &c : {case_t{"of the object", true, "test_frame_quad"},
                            case_t{"of the class", false, "test_frame_own_immediate"}}) {
        SCOPED_TRACE(c.what);
        drawn().clear();
        quad("fr_plain_before", 1, white);
        void *own = quad("fr_own", 2, white, "fr_ctx", c.cls);
        // Plain quads on both sides show that the replacement affects its own object and that the
        // drawing continues after it.
        quad("fr_plain_after", 3, white);
        if (c.object_method) {
            ASSERT_EQ(object_addmethod(own, QOR_METHOD(own_immediate), "drawimmediate", QOR_A_DEFER_LOW, 0),
                      QOR_ERR_NONE);
        }
        frame();
        // There is no bare "fr_own" entry, so the usual path that ends in small_quad did not run
        // as well.
        EXPECT_EQ(drawn(), (std::vector<std::string>{"fr_plain_before", "own fr_own", "fr_plain_after"}));
        // Without this the second case would draw six clients instead of three.
        quads.clear();
    }
}

// A rotation given to the quaternion interface alone marks only the
// interface: the renderer's cascade each frame is what takes it into the
// client's matrix.
TEST_F(Frames, AClientsRotationGivenToItsQuaternionInterfaceTurnsItInTheNextFrame)
{
    void *o = quad("fr_turned", 0, white);
    // A first frame settles the matrix, so the change seen later comes from the rotation alone.
    frame();
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    auto *n = static_cast<vxl_anim_node *>(x->anim_node);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(x->matrix[0], 1.0f);
    // A quaternion holds the half angle: for 90 degrees about z it is (0, 0, sin 45, cos 45) = (0,
    // 0, 0.7071, 0.7071). The loop below therefore leaves entries 0 and 1 at zero and gives h to
    // entries 2 and 3.
    const float h = 0.70710677f; // a quarter turn about z
    qor_atom q[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(&q[i], i < 2 ? 0.0 : double(h));
    ASSERT_EQ(vxl_quat_interface_quat_set(static_cast<vxl_quat_interface *>(n->rotation), nullptr, 4, q),
              VXL_ERR_NONE);
    // The node is not marked, so a frame that looked at this flag alone would miss the new
    // rotation.
    ASSERT_EQ(n->dirty, 0);
    frame();
    // The matrix is stored by columns. Turning 90 degrees about z sends the x axis to y, so entry
    // 0 is cos = 0, entry 1 is sin = 1 and entry 4 is -sin = -1.
    EXPECT_NEAR(x->matrix[0], 0, 1e-6);
    EXPECT_NEAR(x->matrix[1], 1, 1e-6);
    EXPECT_NEAR(x->matrix[4], -1, 1e-6);
}

TEST_F(Frames, TwoCamerasDrawTwoHalvesInAscendingLayerAndTheFilterKeepsOneLayer)
{
    quad("fr_q", 0, white);
    // The camera of the higher layer is created first, so cams[1] is the one that must run first.
    cam({0.5f, 0, 0.5f, 1}, blue, 2);
    cam({0, 0, 0.5f, 1}, red, 1);
    frame();
    // One quad, drawn once for each camera.
    EXPECT_EQ(drawn().size(), 2u);
    // Each half is 32 pixels wide, so the quad appears around columns 16 and 48, while the corner
    // pixels checked below show the cameras' erase colours.
    EXPECT_EQ(rgb(16, 32), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(48, 32), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(1, 1), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(rgb(62, 62), (std::array<int, 3>{0, 0, 255}));
    // Cameras ran in ascending layer: the red camera is first in the list.
    EXPECT_EQ(linklist_getindex(graph->cameras, 0), cams[1]);

    drawn().clear();
    frame(1, 2); // only layer 2: its camera, and no client of layer 0
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(rgb(62, 62), (std::array<int, 3>{0, 0, 255}));
    // The red camera was filtered out, so its half keeps the black that frame() cleared to.
    EXPECT_EQ(rgb(1, 1), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Frames, AClientNotAutomaticIsNotDrawnButGetsItsSizeRendererAndPendingChange)
{
    void *o = quad("fr_manual", 0, white);
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    vxl_attr_setlong(o, sym("automatic"), 0);
    // Set by hand so that finding 0 after the frame proves the pending change was taken up
    // although the client was not drawn.
    x->dirty = 1;
    test::ob3d_log().clear();
    void *c = cam({0, 0, 1, 1}, green, 0);
    frame();
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(x->dest_dim[0], 64);
    EXPECT_EQ(x->dest_dim[1], 64);
    EXPECT_EQ(x->render_ptr, renderer);
    EXPECT_EQ(x->dirty, 0);
    // The camera and the owner are never drawn as clients.
    EXPECT_EQ(rgb(32, 32), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(vxl_ob3d_get_ob3d(c)->render_ptr, renderer);
}

TEST_F(Frames, SetupAsASubcallStillSetsUpTheOwner)
{
    // The height differs from the usual 64, so a value left over from elsewhere cannot satisfy the
    // check.
    long dim[2] = {64, 32};
    t_ob3d *r = vxl_ob3d_get_ob3d(renderer);
    // An arbitrary value other than 1, there to show that setup overwrites it.
    r->apply_transform = 5;
    vxl_object_method(graph, sym("setup"), renderer, dim, reinterpret_cast<void *>(1));
    EXPECT_EQ(r->dest_dim[1], 32);
    EXPECT_EQ(r->render_ptr, renderer);
    EXPECT_EQ(r->apply_transform, 1);
    // Setup creates the root camera even though the test adds none, but leaves no camera current;
    // that camera answers 1 for "rootcam".
    EXPECT_EQ(graph->current_camera, nullptr);
    EXPECT_NE(graph->root_camera, nullptr);
    EXPECT_EQ(vxl_attr_getlong(graph->root_camera, sym("rootcam")), 1);
}

TEST_F(Frames, ACapturingCameraRendersIntoItsTextureAndNotifiesCapture)
{
    test::hear_capture_messages();
    quad("fr_cap", 0, white);
    void *c = cam({0, 0, 1, 1}, green, 0);
    vxl_attr_setlong(c, sym("capture"), 1);
    vxl_attr_setsym(c, sym("name"), sym("fr_capcam"));
    // The most recent texture in the context is taken as the camera's capture texture, so it is
    // fetched before anything else can create one.
    void *t = test::last_texture_in("fr_ctx");
    ASSERT_NE(t, nullptr);
    // The listener attaches by name, so the camera is named first, and it must exist before the
    // frame that sends the message.
    test::notices notices(sym("fr_capcam"));
    frame();
    EXPECT_NE(std::find(notices.heard.begin(), notices.heard.end(), "capture"), notices.heard.end());
    // A frame that captures nothing leaves this attribute at 0, as the adapting node's test below
    // shows.
    EXPECT_EQ(vxl_attr_getlong(t, sym("capturing")), 2);
    // A single entry means the quad was drawn into the texture and not a second time into the
    // view.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"fr_cap"}));
    EXPECT_EQ(graph->state->capturing, 0);
}

TEST_F(Frames, UpdateAndCloseTellClientsThatMayLeaveUnderTheGuard)
{
    void *a = quad("fr_u1", 0, white);
    void *b = quad("fr_u2", 1, white);
    // Written directly into the graph, with values no frame uses, so the clients can have received
    // them from nothing but the update.
    graph->dest_dim[0] = 32;
    graph->dest_dim[1] = 16;
    vxl_object_method(graph, sym("update"), renderer);
    // The queue is run before the checks so that anything the update deferred has happened.
    qor_queue_pump();
    EXPECT_EQ(vxl_ob3d_get_ob3d(b)->dest_dim[0], 32);
    EXPECT_EQ(vxl_ob3d_get_ob3d(b)->dest_dim[1], 16);
    EXPECT_EQ(vxl_ob3d_get_ob3d(a)->render_ptr, renderer);
    EXPECT_EQ(vxl_ob3d_get_ob3d(b)->render_ptr, renderer);
    test::ob3d_log().clear();
    // Closing detaches the clients from the renderer and marks them dirty. The clients themselves
    // stay alive, since quads still owns them.
    EXPECT_EQ(vxl_object_method(graph, sym("close")), nullptr);
    EXPECT_EQ(vxl_ob3d_get_ob3d(a)->render_ptr, nullptr);
    EXPECT_EQ(vxl_ob3d_get_ob3d(a)->dirty, 1);
    EXPECT_EQ(graph->root_camera, nullptr);
    graph = vxl_gl_getscenegraph(sym("fr_ctx")); // kept while clients remain
    EXPECT_EQ(graph->owner, nullptr);
}

TEST_F(Frames, ANodeGraphDrawnInsideItselfIsNotEnteredAgain)
{
    // A client that draws the graph it is in, as a node naming its own
    // context would.
    struct self_drawing {
        // This runs while the graph is being drawn and calls back into the same graph with the
        // client itself as owner. Logging before the nested call means each entry into the method
        // is counted, so endless recursion would show up as repeated entries.
        static void *draw(void *o)
        {
            drawn().push_back("inner");
            long dim[2] = {64, 64};
            vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("fr_ctx"));
            vxl_gl_scenegraph_draw_clients(g, o, gensym("fr_ctx"), dim);
            return nullptr;
        }
    };
    qor_class *c = vxl_class_findbyname(sym("test_frame_self"));
    // The class outlives the test, so a repeated run in one process finds it here and does not
    // register it twice.
    if (!c) {
        c = vxl_class_new("test_frame_self", QOR_METHOD(+[](qor_symbol *context) -> void * {
                              return test::ob3d_object_new(&test::ob3d_constructing(), context);
                          }),
                          QOR_METHOD(vxl_ob3d_free), sizeof(test::ob3d_object), QOR_A_CANT, 0);
        vxl_ob3d_setup(c, offsetof(test::ob3d_object, ob3d), 0);
        vxl_class_addmethod(c, QOR_METHOD(self_drawing::draw), "ob3d_draw", QOR_A_CANT, 0);
        vxl_class_register(c);
    }
    test::ob3d_constructing() = c;
    quads.emplace_back(vxl_object_new(sym("test_frame_self"), sym("fr_ctx")));
    // Lines from the set-up are dropped so that the count below covers this frame alone.
    console.lines.clear();
    frame();
    // Trace: the frame draws the client, which logs "inner" and asks for the graph again; that
    // request is turned down with one console message and the method returns. So there is one
    // entry and one line.
    EXPECT_EQ(drawn(), (std::vector<std::string>{"inner"}));
    const long lines = long(std::count_if(console.lines.begin(), console.lines.end(), [](const auto &l) {
        return l.text.find("already being drawn") != std::string::npos;
    }));
    EXPECT_EQ(lines, 1);
}

TEST_F(Frames, ANullOwnerDrawsNothing)
{
    long dim[2] = {64, 64};
    // The method returns its error code in a pointer, so the expected code is widened through
    // intptr_t before the cast.
    EXPECT_EQ(vxl_object_method(graph, sym("draw"), nullptr, sym("fr_ctx"), dim, nullptr, nullptr),
              reinterpret_cast<void *>(intptr_t(VXL_ERR_GENERIC)));
    EXPECT_EQ(vxl_gl_scenegraph_draw_clients(graph, nullptr, sym("fr_ctx"), dim), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_gl_scenegraph_capture_clients(graph, nullptr, sym("fr_ctx"), dim), VXL_ERR_GENERIC);
}


TEST_F(Frames, AViewsPickRayIsTheOneOfTheCameraUnderThePoint)
{
    void *left = cam({0, 0, 0.5f, 1}, red, 0);
    void *right = cam({0.5f, 0, 0.5f, 1}, blue, 0);
    // The frame gives both cameras their renderer and drawing size before any ray is asked for.
    frame();
    for (void *k : {left, right}) {
        float from_view[6] = {}, from_camera[6] = {};
        // Column 16 is the middle of the left half (0 to 31) and column 48 the middle of the right
        // half (32 to 63).
        const long px = k == left ? 16 : 48;
        ASSERT_EQ(vxl_gl_context_view_calcpickray(view.get(), px, 32, from_view), VXL_ERR_NONE);
        vxl_object_method(k, sym("calcpickray"), reinterpret_cast<void *>(px), reinterpret_cast<void *>(32),
                          from_camera);
        // Copying the six floats into vectors compares them by value; comparing the arrays would
        // compare addresses.
        EXPECT_EQ(std::vector<float>(from_view, from_view + 6), std::vector<float>(from_camera, from_camera + 6));
    }
    // The point in the right half is not the left camera's.
    float v[6] = {}, l[6] = {};
    // This guards the equalities above: they would also hold if both cameras gave the same ray for
    // the same point.
    vxl_gl_context_view_calcpickray(view.get(), 48, 32, v);
    vxl_object_method(left, sym("calcpickray"), reinterpret_cast<void *>(48), reinterpret_cast<void *>(32), l);
    EXPECT_NE(std::vector<float>(v, v + 6), std::vector<float>(l, l + 6));
}

// An animated object noting the renderer's x position when its animator updates it.
struct late_target {
    // The object header must stay the first member, because the library's object pointer and the
    // struct pointer are the same address.
    qor_object ob;
    void *renderer;
    // Starts at -1, which stands for not updated yet, as the renderer is placed at 0 or 5 in the
    // test.
    float seen_x;
};

void *note_renderer_x(late_target *x, qor_atom *)
{
    // Entry 12 of a matrix stored by columns is the x translation. It changes when the renderer's
    // node is updated, not when the position attribute is set, so the value tells on which side of
    // that update the animator ran.
    x->seen_x = vxl_ob3d_get_ob3d(x->renderer)->matrix[12];
    return nullptr;
}

late_target *late_target_new(void *renderer)
{
    // The static initializer registers the class on the first call and reuses it afterwards.
    static qor_class *c = [] {
        qor_class *k = vxl_class_new("test_frame_late_target", nullptr, nullptr, sizeof(late_target), 0);
        vxl_class_addmethod(k, QOR_METHOD(note_renderer_x), "update_anim", QOR_A_CANT, 0);
        vxl_class_register(k);
        return k;
    }();
    // The class has no constructor, so the instance is allocated directly and its fields are
    // filled in by hand.
    auto *x = static_cast<late_target *>(vxl_object_alloc(c));
    if (x) {
        x->renderer = renderer;
        x->seen_x = -1;
    }
    return x;
}

TEST_F(Frames, AnimatorsOfPriority1000OrMoreUpdateAfterTheOwnersNode)
{
    std::vector<late_target *> targets;
    std::vector<void *> animators;
    // 999 is the last value below the limit, 1000 lies on it and 5000 well beyond it.
    for (long priority : {999L, 1000L, 5000L}) {
        targets.push_back(late_target_new(renderer));
        ASSERT_NE(targets.back(), nullptr);
        animators.push_back(vxl_object_new(sym("vxl_anim_animator"), targets.back()));
        ASSERT_NE(animators.back(), nullptr);
        vxl_attr_setlong(animators.back(), sym("priority"), priority);
        // "drawto" ties the animator to this graph, whose frame then updates it.
        vxl_attr_setsym(animators.back(), sym("drawto"), sym("fr_ctx"));
    }
    const float at[3] = {5, 0, 0};
    vxl_attr_setfloat_array(renderer, sym("position"), 3, at);
    frame();
    // Updated, but before the renderer's node took the new position.
    EXPECT_NE(targets[0]->seen_x, -1.0f);
    // Not -1 and not 5: the target was updated, but while the renderer's matrix still held the old
    // position.
    EXPECT_NE(targets[0]->seen_x, 5.0f);
    EXPECT_EQ(targets[1]->seen_x, 5.0f);
    EXPECT_EQ(targets[2]->seen_x, 5.0f);
    // The animators refer to the targets, so they are freed first.
    for (void *a : animators)
        vxl_object_free(a);
    for (late_target *t : targets)
        vxl_object_free(t);
}

} // namespace

namespace {

// A node with capture 0 draws its children once, inside its own draw.
TEST_F(Frames, ANodeDrawsItsChildrenOnceInPlace)
{
    void *n = objects.make("vxl_gl_node", 0xa0008, "fr_ctx");
    vxl_attr_setsym(n, sym("name"), sym("fr_node"));
    test::ob3d_constructing() = vxl_class_findbyname(sym("test_frame_quad"));
    void *child = vxl_object_new(sym("test_frame_quad"), sym("fr_node"));
    quads.emplace_back(child);
    vxl_attr_setsym(child, sym("name"), sym("fr_child"));
    vxl_attr_setlong(child, sym("lighting_enable"), 0);
    frame();
    // A second entry would mean the child was drawn both inside the node and again elsewhere in
    // the frame.
    EXPECT_EQ(drawn(), std::vector<std::string>{"fr_child"});
    EXPECT_NE(rgb(32, 32), (std::array<int, 3>{0, 0, 0}));
    // Column 4 lies outside a centred quad, so black here shows that the child kept its size and
    // that nothing filled the background.
    EXPECT_EQ(rgb(4, 32), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Frames, NodeGraphsAreDrawnOnlyThroughTheirOwnCameras)
{
    void *node = objects.make("vxl_gl_node", 0xa0008, "fr_ctx");
    vxl_attr_setsym(node, sym("name"), sym("fr_cams_node"));
    quad("fr_in_node", 0, white, "fr_cams_node");
    vxl_gl_scenegraph *inner = vxl_gl_scenegraph_getscenegraph_if_exists(sym("fr_cams_node"));
    ASSERT_NE(inner, nullptr);
    // The ordinary frame draws the child through its node, so the log is cleared before the node
    // graphs are drawn on their own.
    frame();
    drawn().clear();
    EXPECT_EQ(vxl_gl_scenegraph_draw_node_graphs(graph), VXL_ERR_NONE);
    EXPECT_TRUE(drawn().empty()); // no camera in the node's graph
    // The camera is created in the node's context, which puts it in the inner graph and gives that
    // graph something to draw through.
    cam({0, 0, 1, 1}, red, 0, "fr_cams_node");
    EXPECT_EQ(vxl_gl_scenegraph_draw_node_graphs(graph), VXL_ERR_NONE);
    EXPECT_EQ(drawn(), std::vector<std::string>{"fr_in_node"});
    EXPECT_EQ(inner->owner, node);
    // The inner graph takes its lighting from the graph that was passed in.
    EXPECT_EQ(inner->state->lighting_graph, graph);
    EXPECT_EQ(vxl_gl_scenegraph_draw_node_graphs(nullptr), VXL_ERR_GENERIC);
}

} // namespace

namespace {

// The child quad spans 0.6 around the origin: 19 pixels in a 64-pixel view,
// whose centre is pixel 32; one unit of position is 32 pixels.
TEST_F(Frames, ANodesPositionMovesItsChildrenOnceFromTheFirstFrame)
{
    struct move_case {
        std::array<float, 3> position;
        int x, y;         // where the moved quad's centre lands
        int twice_x, twice_y; // where it would land moved twice
    };
    // With 32 pixels a unit, x = 0.5 gives 32 + 16 = 48; twice gives 64, so the last column, 63,
    // is checked. For (-0.4, 0.5), x is 32 - 12.8, about 19, and y is 32 - 16 = 16 because rows
    // count downwards; twice gives about 6 and 0, checked at row 1.
    const move_case cases[] = {{{0.5f, 0, 0}, 48, 32, 63, 32}, {{-0.4f, 0.5f, 0}, 19, 16, 6, 1}};
    int k = 0;
    for (const move_case &c : cases) {
        SCOPED_TRACE(k);
        // Both names get the same number, since k is incremented after its last use. Distinct
        // names keep the second case out of the first one's graph.
        const std::string name = "fr_mv_node" + std::to_string(k), child = "fr_mv_child" + std::to_string(k++);
        void *n = node_with_child(name.c_str(), child.c_str(), white);
        vxl_attr_setfloat_array(n, sym("position"), 3, c.position.data());
        // The first frame shows that the position applies at once, the second that it does not add
        // up from frame to frame.
        for (int f = 0; f < 2; ++f) {
            drawn().clear();
            frame();
            EXPECT_EQ(drawn(), std::vector<std::string>{child});
            EXPECT_EQ(rgb(c.x, c.y), (std::array<int, 3>{255, 255, 255})) << "frame " << f;
            EXPECT_EQ(rgb(32, 32), (std::array<int, 3>{0, 0, 0})) << "frame " << f;
            EXPECT_EQ(rgb(c.twice_x, c.twice_y), (std::array<int, 3>{0, 0, 0})) << "frame " << f;
        }
        quads.clear();
        objects.free(n);
    }
}

// A node imposing its colour draws its clients, and those of a node inside
// it, in that colour whatever they set afterwards.
TEST_F(Frames, ANodesColourReachesItsClientsAndANestedNodesClientsByPixels)
{
    void *outer = node_with_child("fr_col_outer", "fr_col_a", green);
    // The inner node's context is the outer node's name, so it is a client of the outer node's
    // graph, next to fr_col_a.
    void *inner = node_with_child("fr_col_inner", "fr_col_b", green, "fr_col_outer");
    const float left[3] = {-0.5f, 0, 0}, right[3] = {0.5f, 0, 0};
    // quads[0] is fr_col_a. It moves left to column 32 - 16 = 16, while the inner node carries
    // fr_col_b right to column 48, so each can be read at its own pixel.
    vxl_attr_setfloat_array(quads[0].get(), sym("position"), 3, left);
    vxl_attr_setfloat_array(inner, sym("position"), 3, right);
    vxl_attr_setfloat_array(outer, sym("color"), 4, blue.data());
    // The mask is already set before any frame: assigning the colour to the outer node reaches the
    // nested node at once.
    EXPECT_EQ(vxl_ob3d_get_ob3d(inner)->override_mask & 0x1, 0x1);
    // Three colours separate the outcomes: green would be the colour at creation, red the last one
    // set on the client, and blue the one imposed by the node.
    for (auto &q : quads)
        vxl_attr_setfloat_array(q.get(), sym("color"), 4, red.data());
    frame();
    EXPECT_EQ(drawn(), (std::vector<std::string>{"fr_col_a", "fr_col_b"}));
    EXPECT_EQ(rgb(16, 32), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(rgb(48, 32), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(rgb(32, 32), (std::array<int, 3>{0, 0, 0}));
}

// Adapting: the capture size follows the root's size times the view's scale
// factor; a change is applied later, and nothing is captured meanwhile.
TEST_F(Frames, AnAdaptingNodeResizesItsTextureToTheScaledRootAndSkipsThatFrame)
{
    void *n = node_with_child("fr_adapt", "fr_adapt_child", white);
    void *t0 = test::last_texture_in("fr_ctx");
    ASSERT_EQ(vxl_ob3d_get_ob3d(n)->capture[0], vxl_attr_getsym(t0, sym("name")));
    vxl_attr_setlong(n, sym("capture"), 1);
    vxl_attr_setlong(n, sym("fsaa"), 1);
    // The node starts at the root's unscaled size, so the scale factor of 2 alone makes the size
    // wrong: 800 x 600 must become 1600 x 1200.
    const long d[2] = {800, 600};
    vxl_attr_setlong_array(n, sym("dim"), 2, d);
    // This changes just the size handed to the graph; the target stays 64x64, so the test looks at
    // the log and attributes and not at pixels.
    dest = {800, 600};
    view->scalefactor = 2;
    vxl_ob3d_get_ob3d(n)->dirty = 1; // reads the view's scale factor
    test::standin_log().clear();
    frame();
    EXPECT_TRUE(drawn().empty());
    EXPECT_EQ(vxl_attr_getlong(t0, sym("capturing")), 0);
    EXPECT_EQ(vxl_attr_getlong(t0, sym("dim")), 800); // not yet: the change waits for the queue
    qor_queue_pump();
    EXPECT_EQ(test::attr_longs(t0, "dim"), (std::vector<long>{1600, 1200, 0}));
    // The capture set-up makes the texture at its new size.
    vxl_attr_setlong(t0, sym("width"), 1600);
    vxl_attr_setlong(t0, sym("height"), 1200);
    std::vector<long> dim(2);
    vxl_attr_getlong_array(n, sym("dim"), 2, dim.data());
    EXPECT_EQ(dim, (std::vector<long>{1600, 1200}));

    frame(); // the size fits: captured, anti-aliased
    EXPECT_EQ(drawn(), std::vector<std::string>{"fr_adapt_child"});
    EXPECT_EQ(vxl_attr_getlong(t0, sym("capturing")), 2);
    EXPECT_EQ(vxl_gl_texture_get_fsaa(t0), 1);
}

// After the capture the node's passes are cleared, then those of layer 0
// draw in ascending layer until the first of another layer.
TEST_F(Frames, PassesOfLayerZeroRunAfterTheCaptureUntilAnotherLayer)
{
    void *n = node_with_child("fr_pass_node", "fr_pass_child", white);
    void *t = test::last_texture_in("fr_ctx");
    // With adapting on, a frame that finds the wrong size is skipped, as the previous test shows.
    // Turning it off lets the passes follow a capture in each frame.
    vxl_attr_setlong(n, sym("adapt"), 0);
    vxl_attr_setlong(n, sym("capture"), 1);
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym("fr_pass_node"));
    ASSERT_NE(g, nullptr);
    test::standins made;
    std::vector<void *> passes;
    // Added with layers 3, 0, 1, 0. Sorting gives first, second, stop, late, with the two passes
    // of layer 0 in the order they were added. Drawing then runs the first two and ends at
    // fr_p_stop, whose layer is 1.
    for (auto [name, layer] : {std::pair{"fr_p_late", 3L}, {"fr_p_first", 0L}, {"fr_p_stop", 1L}, {"fr_p_second", 0L}}) {
        passes.push_back(made.make(test::recording_pass, name, "fr_pass_node"));
        vxl_attr_setlong(passes.back(), sym("layer"), layer);
        vxl_gl_scenegraph_add_pass(g, passes.back());
    }
    frame(); // the graph learns its owner; the next setup sorts its passes
    // Dropping the first frame's entries leaves only those of the frame that ran with sorted
    // passes.
    test::standin_log().clear();
    frame();
    std::vector<std::string> order;
    for (const test::standin_entry &e : test::standin_log()) {
        t_ob3d *r = vxl_ob3d_get_ob3d(e.who);
        const std::string who = r && r->name ? r->name->s_name : "?";
        // rfind with position 0 is a prefix test, needed because the context name follows
        // "drawpass" in the line.
        if (e.line.rfind("drawpass", 0) == 0 || e.line == "cleardrawflag")
            order.push_back(who + " " + e.line);
    }
    EXPECT_EQ(vxl_attr_getlong(t, sym("capturing")), 2);
    // The flags of all four passes are cleared before the first one draws, including those whose
    // layer keeps them from drawing.
    EXPECT_EQ(order, (std::vector<std::string>{"fr_p_first cleardrawflag",
                                               "fr_p_second cleardrawflag", "fr_p_stop cleardrawflag",
                                               "fr_p_late cleardrawflag", "fr_p_first drawpass fr_pass_node",
                                               "fr_p_second drawpass fr_pass_node"}));
    for (void *p : passes)
        vxl_gl_scenegraph_remove_pass(g, p);
}

} // namespace

namespace {

// What a node answers of the renderer and context above it, with and without them.
TEST_F(Frames, ANodeAnswersTheSetupContextAndValidityOfWhatItDrawsInto)
{
    void *placed = node_with_child("fr_ask_node", "fr_ask_child", white);
    // No view carries the name "fr_ask_nowhere", so this node has neither a renderer nor a context
    // above it.
    void *lonely = node_with_child("fr_ask_lonely", "fr_ask_lonely_child", white, "fr_ask_nowhere");
    struct ask_case {
        void *node;
        void *setup, *context, *valid;
    };
    // A null answer to "setup" means no error, so the placed node expects null there but a context
    // and 1 for the rest. The lonely node is the reverse: an error code in the pointer, then two
    // nulls.
    const ask_case cases[] = {
        {placed, nullptr, view->context, reinterpret_cast<void *>(1)},
        {lonely, reinterpret_cast<void *>(intptr_t(VXL_ERR_INVALID_PTR)), nullptr, nullptr},
    };
    for (const ask_case &c : cases) {
        SCOPED_TRACE(c.node == placed ? "placed" : "lonely");
        EXPECT_EQ(vxl_object_method(c.node, sym("setup")), c.setup);
        EXPECT_EQ(vxl_object_method(c.node, sym("getcontext")), c.context);
        EXPECT_EQ(vxl_object_method(c.node, sym("is_valid")), c.valid);
    }
}

} // namespace

// What the exported functions of the scene layer answer when an allocation
// inside them fails: the error answer of each (or nothing done), nothing
// thrown into the C caller, and no client list left locked or walking.
#include "ob3d_classes.hpp"
#include "support/console_capture.hpp"
#include "support/failing_allocation.hpp"
#include "support/gl_standins.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::first_allocation_failing;
using test::heard;

// Work without an answer, run with its first allocation failing.
void starved(const std::function<void()> &work)
{
    // The helper needs a call with an answer, so the lambda adds a 0 that is then dropped.
    first_allocation_failing([&] {
        work();
        return 0;
    });
}

t_ob3d *rec(void *o)
{
    return vxl_ob3d_get_ob3d(o);
}

// A scene graph of the test's own, freed at the end.
struct own_graph {
    // EXPECT and not ASSERT, because ASSERT returns from the enclosing function and a constructor
    // does not allow that.
    own_graph() : g(vxl_gl_scenegraph_new()) { EXPECT_NE(g, nullptr); }
    ~own_graph() { vxl_gl_scenegraph_free(g); }
    own_graph(const own_graph &) = delete;
    own_graph &operator=(const own_graph &) = delete;
    vxl_gl_scenegraph *operator->() const { return g; }
    vxl_gl_scenegraph *g = nullptr;
};

// Whether another thread can take the list's mutex: a walk that ended by a
// throw must not keep it.
bool unlocked(ob3d_client_list *l)
{
    bool free = false;
    // The joined thread has written free before it is read, and it gives back the lock it took,
    // since a mutex must be released by the thread that holds it.
    std::thread([&] {
        free = systhread_mutex_trylock(l->mutex) == 0;
        if (free)
            systhread_mutex_unlock(l->mutex);
    }).join();
    return free;
}

// A client that counts its visits: the listed pointer is the count.
void count_visit(void *o, void *)
{
    ++*static_cast<int *>(o);
}

// A light walk that counts the calls in data.
void count_call(void *, void *data)
{
    ++*static_cast<int *>(data);
}

void set_type(void *o, const char *type)
{
    qor_atom a;
    atom_setsym(&a, gensym(type));
    object_attr_setvalueof(o, gensym("type"), 1, &a);
}

class SceneBoundary : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        // The log is shared between tests, so entries of an earlier one would otherwise count as
        // heard here.
        test::ob3d_log().clear();
    }
    void *plain(const char *context) { return objects.make("test_ob3d_plain", 0, context); }
    test::console_capture console;
    test::ob3d_objects objects;
    test::standins made;
};

TEST_F(SceneBoundary, TheGuardedIterationEndsItsWalkAndLeavesTheListUnlocked)
{
    own_graph g;
    ob3d_client_list *l = g->client_list;
    int visits = 0;
    linklist_append(l->ordinary, &visits);
    starved([&] { ob3d_client_list_iterate_safe(l, l->ordinary, count_visit, nullptr); });
    EXPECT_EQ(visits, 0);
    // Both marks of a walk must be gone after the failure: the iterating count and the mutex. The
    // second walk then reaches the client as usual.
    EXPECT_EQ(l->iterating, 0);
    EXPECT_TRUE(unlocked(l));
    ob3d_client_list_iterate_safe(l, l->ordinary, count_visit, nullptr);
    EXPECT_EQ(visits, 1) << "the list is walked again once allocations succeed";
}

TEST_F(SceneBoundary, TheRootWalkAnswersNoRoot)
{
    void *owner = plain("boundary_root");
    vxl_gl_scenegraph *root = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("boundary_root"));
    own_graph g;
    // The owner draws to boundary_root, so the walk up from g goes through its owner to that
    // context's graph, which is the root expected below.
    g->owner = owner;
    g->owner_kind = 2;
    ASSERT_EQ(vxl_gl_scenegraph_get_root(g.g), root);
    EXPECT_EQ(first_allocation_failing([&] { return vxl_gl_scenegraph_get_root(g.g); }), 0);
    // The owner belongs to objects, so it is taken out before g's destructor frees the graph at
    // the end of the test.
    g->owner = nullptr;
}

TEST_F(SceneBoundary, TheAnimatorReleaseAndTheApplyTransformWalkDoNothing)
{
    own_graph g;
    void *animator = plain("");
    linklist_append(g->animators, animator);
    starved([&] { vxl_gl_scenegraph_release_animators(g.g); });
    EXPECT_TRUE(heard(animator).empty());
    vxl_gl_scenegraph_release_animators(g.g);
    EXPECT_EQ(heard(animator), std::vector<std::string>{"scenegraph_closing"});
    // The graph's lists hold borrowed objects here. Each is removed again before own_graph frees
    // the graph, here and in the tests below.
    linklist_chuckindex(g->animators, 0);

    void *o = plain("boundary_apply");
    // Starting from 0 makes the two outcomes differ: 0 stays after the starved walk, and 2 arrives
    // with the good one.
    rec(o)->apply_transform = 0;
    long two = 2;
    starved([&] { vxl_gl_scenegraph_set_apply_transform_list(o, &two); });
    EXPECT_EQ(rec(o)->apply_transform, 0);
    vxl_gl_scenegraph_set_apply_transform_list(o, &two);
    EXPECT_EQ(rec(o)->apply_transform, 2);
}

TEST_F(SceneBoundary, TheGraphWalksOfAFrameAnswerOutOfMemory)
{
    own_graph g;
    g->owner = plain("");
    for (auto *f : {vxl_gl_scenegraph_update_passes, vxl_gl_scenegraph_update_camera_nodes}) {
        // Each walk has to succeed once first, so that the error on the next line can only come
        // from the starved allocation.
        ASSERT_EQ(f(g.g), VXL_ERR_NONE);
        EXPECT_EQ(first_allocation_failing([&] { return f(g.g); }), VXL_ERR_OUT_OF_MEM);
    }
    g->owner = nullptr;
}

TEST_F(SceneBoundary, AFramePassAnswersOutOfMemoryAndLeavesTheGraphDrawable)
{
    own_graph g;
    void *owner = plain("");
    qor_symbol *name = gensym("boundary_frame");
    long dims[2] = {4, 4};
    // A pass first, so that what every pass allocates once is there.
    ASSERT_EQ(vxl_gl_scenegraph_capture_clients(g.g, owner, name, dims), VXL_ERR_NONE);
    // A plain object takes the place of a camera, to give the starved passes something to walk.
    void *camera = plain("");
    linklist_append(g->cameras, camera);
    EXPECT_EQ(first_allocation_failing([&] { return vxl_gl_scenegraph_capture_clients(g.g, owner, name, dims); }),
              VXL_ERR_OUT_OF_MEM);
    EXPECT_TRUE(unlocked(g->client_list));
    // The pass must not leave the graph pointing at the camera it was about to draw.
    EXPECT_EQ(g->current_camera, nullptr);
    EXPECT_EQ(first_allocation_failing([&] { return vxl_gl_scenegraph_draw_clients(g.g, owner, name, dims); }),
              VXL_ERR_OUT_OF_MEM);
    // The object in the list is no real camera, so it is removed before the pass that has to run
    // to its end.
    linklist_chuckindex(g->cameras, 0);
    EXPECT_EQ(vxl_gl_scenegraph_draw_clients(g.g, owner, name, dims), VXL_ERR_NONE);
    EXPECT_TRUE(console.lines.empty()) << "the graph is not left marked as being drawn";

    linklist_append(g->client_list->nodes, plain(""));
    for (auto *f : {vxl_gl_scenegraph_draw_node_graphs, vxl_gl_scenegraph_capture_node_graphs}) {
        EXPECT_EQ(first_allocation_failing([&] { return f(g.g); }), VXL_ERR_OUT_OF_MEM);
        EXPECT_TRUE(unlocked(g->client_list));
    }
    linklist_chuckindex(g->client_list->nodes, 0);
    g->owner = nullptr;
}

TEST_F(SceneBoundary, TheLightQueriesAnswerNoLightAndTellNoLight)
{
    own_graph g;
    void *light = made.make(test::recording_light, "boundary_light", "");
    linklist_append(g->lights, light);
    // These four answer 1 for the single light in the list, so a failure answers 0, the same as a
    // graph without lights.
    const auto queries = {vxl_gl_scenegraph_setup_lights, vxl_gl_scenegraph_enable_lights,
                          vxl_gl_scenegraph_disable_lights, vxl_gl_scenegraph_has_rendering_lights};
    for (auto *f : queries)
        ASSERT_EQ(f(g.g), 1);
    // Drops what the four good calls recorded. The empty log checked at the end then speaks for
    // the starved calls alone.
    test::standin_log().clear();
    for (auto *f : queries)
        EXPECT_EQ(first_allocation_failing([&] { return f(g.g); }), 0);
    int calls = 0;
    starved([&] { vxl_gl_scenegraph_iterate_lights(g.g, count_call, &calls); });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(test::standin_heard(light).empty());
    linklist_chuckindex(g->lights, 0);
}

TEST_F(SceneBoundary, RegeneratingMaterialsAnswersOutOfMemoryOrRebuildsNone)
{
    own_graph g;
    void *light = made.make(test::recording_light, "boundary_spot", "");
    void *material = made.make(test::recording_material, "boundary_material", "");
    set_type(light, "boundary_spot");
    set_type(material, "boundary_phong");
    linklist_append(g->lights, light);
    linklist_append(g->materials, material);
    test::standin_log().clear();
    EXPECT_EQ(first_allocation_failing([&] { return vxl_gl_scenegraph_update_materials(g.g); }),
              VXL_ERR_OUT_OF_MEM);
    // The two definition updates have no answer to check, so the material's log stands in for it:
    // no entry after both starved calls, then exactly one rebuild once the light's definition is
    // updated with memory available.
    starved([] { vxl_gl_scenegraph_update_light_definition(gensym("boundary_spot")); });
    starved([] { vxl_gl_scenegraph_update_material_definition(gensym("boundary_phong")); });
    EXPECT_TRUE(test::standin_heard(material).empty());
    vxl_gl_scenegraph_update_light_definition(gensym("boundary_spot"));
    EXPECT_EQ(test::standin_heard(material), std::vector<std::string>{"rebuild"});
    linklist_chuckindex(g->lights, 0);
    linklist_chuckindex(g->materials, 0);
}

TEST_F(SceneBoundary, PickingAnswersNoHitAndAMouseEventOutOfMemory)
{
    void *target = plain("boundary_pick");
    // The ray is given by two points, z = 10 and z = 9 on the axis. The box's nearest face is at z
    // = 1, so a hit shows that the ray goes on beyond its second point.
    const float box[6] = {-1, -1, -1, 1, 1, 1}, ray[6] = {0, 0, 10, 0, 0, 9};
    std::copy(box, box + 6, rec(target)->aabb);
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("boundary_pick"));
    // The hit is proved first, or the null answer of the starved call could just as well mean a
    // miss.
    ASSERT_EQ(vxl_gl_scenegraph_raytest_closest(g, ray), target);
    EXPECT_EQ(first_allocation_failing([&] { return vxl_gl_scenegraph_raytest_closest(g, ray); }), 0);

    // A node of the graph whose own graph exists: the event collects it.
    plain("boundary_pick_inner");
    void *node = plain("boundary_pick");
    vxl_attr_setsym(node, gensym("name"), gensym("boundary_pick_inner"));
    linklist_append(g->client_list->nodes, node);
    qor_atom at[2];
    atom_setlong(&at[0], 1);
    atom_setlong(&at[1], 1);
    // The good call answers 0 with the same node and position, so the error below is due to the
    // allocation and not to the event.
    ASSERT_EQ(vxl_gl_scenegraph_do_ui(g, at, 2), 0);
    EXPECT_EQ(first_allocation_failing([&] { return vxl_gl_scenegraph_do_ui(g, at, 2); }), VXL_ERR_OUT_OF_MEM);
    EXPECT_TRUE(unlocked(g->client_list));
    // This graph belongs to the context and not to the test, so the node's index is looked up and
    // not taken to be 0.
    linklist_chuckindex(g->client_list->nodes, linklist_objptr2index(g->client_list->nodes, node));
}

TEST_F(SceneBoundary, ACaptureIntoSeveralTexturesAnswersGlsOutOfMemory)
{
    made.make("vxl_gl_texture", "boundary_cap1", "");
    made.make("vxl_gl_texture", "boundary_cap2", "");
    t_ob3d *x = rec(plain(""));
    x->capture_count = 2;
    x->capture[0] = gensym("boundary_cap1");
    x->capture[1] = gensym("boundary_cap2");
    vxl_gl_drawinfo info{};
    info.ob3d = x;
    test::standin_log().clear();
    // This function answers in GL's own codes and not as a vxl_err: GL_OUT_OF_MEMORY on failure,
    // and 0, which is GL_NO_ERROR, otherwise.
    EXPECT_EQ(first_allocation_failing([&] { return vxl_gl_begincapture(&info, nullptr, 2); }), GL_OUT_OF_MEMORY);
    // Without a context the texture that the begin reaches says it cannot set up.
    const auto reached = [&] {
        return std::count_if(console.lines.begin(), console.lines.end(), [&](const test::console_line &l) {
            return l.text.find("unable to setup readback mechanism") != std::string::npos;
        });
    };
    // The console shows how far a call got. The starved one stops before it reaches a texture,
    // while the good one reaches a single texture though two are named.
    EXPECT_EQ(reached(), 0);
    EXPECT_EQ(vxl_gl_begincapture(&info, nullptr, 2), 0);
    EXPECT_EQ(reached(), 1);
}

TEST_F(SceneBoundary, AnAnimationNodeUpdateAnswersOutOfMemoryAndMendsNothing)
{
    void *renderer = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    t_ob3d *x = rec(plain("boundary_anim"));
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("boundary_anim"));
    g->owner = renderer;
    g->owner_kind = 1;
    // A node with no parent: the update reattaches it under the renderer's.
    auto *own = static_cast<vxl_anim_node *>(x->anim_node);
    // With dirty cleared, the missing parent is what the update has left to mend.
    own->dirty = 0;
    own->anim = _vxl_sym_nothing;
    EXPECT_EQ(first_allocation_failing([&] { return ob3d_update_from_anim_node(x, g, 0); }), VXL_ERR_OUT_OF_MEM);
    // The failed update must not leave the node half attached: its anim is still nothing, and the
    // retry gives it the renderer's.
    EXPECT_EQ(own->anim, _vxl_sym_nothing);
    EXPECT_EQ(ob3d_update_from_anim_node(x, g, 0), VXL_ERR_NONE);
    EXPECT_EQ(own->anim, rec(renderer)->anim);
    // The renderer is owned by objects, so the context's graph lets go of it before the fixture is
    // destroyed.
    g->owner = nullptr;
}

} // namespace

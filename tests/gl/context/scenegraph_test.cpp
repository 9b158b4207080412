// Context binding and the scene graph: drawto moving objects between graphs
// and the freelist, the client lists, freeing empty graphs, sort orders,
// guarded iteration, the root walk, animators and the UI focus.
#include "ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using test::heard;
using test::L;

// Tests how objects enter, move between and leave the scene graphs that context names stand for.
// Setting drawto puts an object into the graph of that name, or on the freelist if the name is
// empty, and a graph goes with its last client unless something still holds it. The tests watch
// this through the client lists, the symbol slot that holds the graph, and the messages logged by
// the test objects. Later tests change lists during iteration, follow owners up to the root graph,
// and cover animators, UI focus and cameras. Tests that set a graph's owner by hand also clear it.
qor_symbol *S(const char *s)
{
    return gensym(s);
}

class SceneGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        test::ob3d_log().clear();
    }
    static t_ob3d *rec(void *o) { return vxl_ob3d_get_ob3d(o); }
    // Goes through the attribute setter, so the object really leaves and enters graphs instead of
    // just having a field changed.
    static void drawto(void *o, const char *name)
    {
        qor_atom a = test::S(name);
        object_attr_setvalueof(o, S("drawto"), 1, &a);
    }
    // Only looks the graph up and never makes one, so nullptr shows that a graph is gone.
    static vxl_gl_scenegraph *graph(const char *name)
    {
        return vxl_gl_scenegraph_getscenegraph_if_exists(S(name));
    }
    static bool in(qor_linklist *l, void *o) { return linklist_objptr2index(l, o) >= 0; }
    // Copies the list in order, so that comparisons check positions as well as membership.
    static std::vector<void *> items(qor_linklist *l)
    {
        std::vector<void *> out;
        for (long i = 0; i < linklist_getsize(l); ++i)
            out.push_back(linklist_getindex(l, i));
        return out;
    }
    void *plain(const char *context = "") { return objects.make("test_ob3d_plain", 0, context); }
    // Declared before objects and so destroyed after it: console output is still captured while
    // the objects are freed.
    test::console_capture console;
    test::ob3d_objects objects;
};

TEST_F(SceneGraph, DrawtoMovesAnObjectBetweenGraphsAndTheFreelist)
{
    void *r = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    void *o = plain("sg_move_a");
    vxl_gl_scenegraph *a = graph("sg_move_a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ctxname, S("sg_move_a"));
    // The graph hangs on the s_thing slot of this prefixed symbol, which is why later tests spell
    // out the prefix to reach the slot.
    EXPECT_EQ(rec(o)->context_symbol, S("vxl_r3nd3r_sg_move_a"));
    EXPECT_TRUE(in(a->client_list->ordinary, o));
    vxl_object_method(o, S("render_ptr"), r);

    // The same name again changes nothing and sends nothing.
    rec(o)->dirty = 0;
    drawto(o, "sg_move_a");
    EXPECT_TRUE(heard(o).empty());
    // The flag was cleared before the call, so a 0 here shows that nothing marked the object as
    // changed.
    EXPECT_EQ(rec(o)->dirty, 0);
    EXPECT_EQ(graph("sg_move_a"), a);

    // Another name: the old context closes (its renderer is known), the
    // empty old graph goes, the renderer is forgotten.
    drawto(o, "sg_move_b");
    EXPECT_EQ(heard(o), std::vector<std::string>{"dest_closing"});
    EXPECT_EQ(graph("sg_move_a"), nullptr);
    ASSERT_NE(graph("sg_move_b"), nullptr);
    EXPECT_TRUE(in(graph("sg_move_b")->client_list->ordinary, o));
    EXPECT_EQ(rec(o)->render_ptr, nullptr);
    EXPECT_EQ(rec(o)->dirty, 1);

    // The empty name: back on the freelist, implicitly bound.
    rec(o)->implicit_context = 0;
    drawto(o, "");
    EXPECT_EQ(vxl_gl_ob3d_freelist_contains(o), 1);
    // The flag was set to 0 just before, so the 1 can only come from binding to the empty name.
    EXPECT_EQ(rec(o)->implicit_context, 1);
    EXPECT_EQ(graph("sg_move_b"), nullptr);
    drawto(o, "sg_move_b");
    EXPECT_EQ(vxl_gl_ob3d_freelist_contains(o), 0);
    vxl_object_method(o, S("release_implicit"));
    EXPECT_EQ(rec(o)->drawto, S(""));
}

TEST_F(SceneGraph, ContextNamesOfAnyLengthHaveTheirOwnGraph)
{
    // The names share their first 300 characters and differ only in the last one, so cutting them
    // at a fixed length would merge the two graphs.
    const std::string longname(300, 'n'), other = longname + "x";
    void *a = plain(longname.c_str());
    void *b = plain(other.c_str());
    EXPECT_EQ(rec(a)->context_symbol, S(("vxl_r3nd3r_" + longname).c_str()));
    ASSERT_NE(graph(longname.c_str()), nullptr);
    EXPECT_NE(graph(longname.c_str()), graph(other.c_str()));
    EXPECT_TRUE(in(graph(other.c_str())->client_list->ordinary, b));
    // The empty name never gets a graph, not even from the lookups that make one for other names.
    EXPECT_EQ(vxl_gl_scenegraph_getscenegraph(S("")), nullptr);
    EXPECT_EQ(vxl_gl_scenegraph_getscenegraph_sym(S("")), nullptr);
}

TEST_F(SceneGraph, ClientsAreListedOnceAndMoveWithTheirCaptureState)
{
    void *o = plain("sg_lists");
    void *node = objects.make("vxl_gl_node", 0xa0008, "sg_lists");
    void *tex = test::last_texture_in("sg_lists"); // the node's capture texture draws to the same context
    void *ui = objects.make("test_ob3d_ui", 0, "sg_lists", true);
    ob3d_client_list *l = graph("sg_lists")->client_list;
    // Enters an object that is already a client; the lists below must still hold it once.
    vxl_gl_scenegraph_enter(rec(o), &rec(o)->context_symbol->s_thing);
    // The capture texture enters while its node is being made and so stands before it. The node
    // and the UI object are in this list as well as in their own.
    EXPECT_EQ(items(l->ordinary), (std::vector<void *>{o, tex, node, ui}));
    EXPECT_EQ(items(l->nodes), std::vector<void *>{node});
    EXPECT_EQ(items(l->ui_clients), std::vector<void *>{ui});
    EXPECT_TRUE(items(l->capturing).empty());

    qor_atom cap = test::S("sg_cap_tex");
    object_attr_setvalueof(o, S("capture"), 1, &cap);
    EXPECT_EQ(items(l->capturing), std::vector<void *>{o});
    EXPECT_EQ(items(l->ordinary), (std::vector<void *>{tex, node, ui}));
    object_attr_setvalueof(o, S("capture"), 0, nullptr);
    EXPECT_TRUE(items(l->capturing).empty());
    // An object that stops capturing is appended at the end; its former first place is not kept.
    EXPECT_EQ(items(l->ordinary), (std::vector<void *>{tex, node, ui, o}));

    objects.free(ui);
    EXPECT_TRUE(items(l->ui_clients).empty());
    // Leaving fails both without a slot and, below, with a slot that holds no graph.
    EXPECT_EQ(vxl_gl_scenegraph_leave(rec(o), nullptr), VXL_ERR_GENERIC);
    void *empty = nullptr;
    EXPECT_EQ(vxl_gl_scenegraph_leave(rec(o), &empty), VXL_ERR_GENERIC);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines.back().text, "vxl_gl_scenegraph: client remove from empty list!");
}

TEST_F(SceneGraph, TheLastClientFreesTheGraphOnlyWhenNothingHoldsIt)
{
    // An ordinary object that serves as owner in one row and as animator in another; it draws to
    // no graph under test.
    void *animator = plain();
    // Each row puts a single hold on the graph and takes it off again, so every hold is shown to
    // be enough by itself.
    struct row {
        const char *what;
        void (*hold)(vxl_gl_scenegraph *, void *);
        void (*release)(vxl_gl_scenegraph *, void *);
    };
    const row rows[] = {
        {"owner", [](vxl_gl_scenegraph *g, void *a) { g->owner = a; }, [](vxl_gl_scenegraph *g, void *) { g->owner = nullptr; }},
        {"animator", [](vxl_gl_scenegraph *g, void *a) { linklist_append(g->animators, a); },
         [](vxl_gl_scenegraph *g, void *) { linklist_chuckindex(g->animators, 0); }},
        {"closing", [](vxl_gl_scenegraph *g, void *) { g->closing = 1; }, [](vxl_gl_scenegraph *g, void *) { g->closing = 0; }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        void *o = plain("sg_last");
        vxl_gl_scenegraph *g = graph("sg_last");
        r.hold(g, animator);
        objects.free(o);
        // The only client is gone, yet the same graph remains because of the hold.
        ASSERT_EQ(graph("sg_last"), g);
        r.release(g, animator);
        void **slot = &S("vxl_r3nd3r_sg_last")->s_thing;
        // Releasing the hold only changes a field or a list and frees nothing, so the check is
        // asked for explicitly. It takes the address of the slot because it also has to clear it.
        vxl_gl_scenegraph_free_if_empty(slot);
        EXPECT_EQ(*slot, nullptr);
    }
    void *o = plain("sg_last");
    objects.free(o);
    EXPECT_EQ(graph("sg_last"), nullptr);
    vxl_gl_scenegraph *fresh = vxl_gl_getscenegraph(S("sg_last"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(linklist_getsize(fresh->client_list->ordinary), 0);
    // This graph never had a client whose leaving could free it, so the test does it.
    vxl_gl_scenegraph_free_if_empty(&S("vxl_r3nd3r_sg_last")->s_thing);
}

TEST_F(SceneGraph, SortingByLayerKeepsTheOrderOfEqualLayers)
{
    std::vector<void *> o;
    for (long layer : {1, 0, 1, 0, 2, 0}) {
        o.push_back(plain("sg_sort"));
        vxl_attr_setlong(o.back(), S("layer"), layer);
    }
    ob3d_client_list *l = graph("sg_sort")->client_list;
    // Creating the clients and setting their layers may have marked the list, so the flag starts
    // from 0.
    l->changed = 0;
    vxl_attr_setlong(o[0], S("layer"), 1); // the same value: nothing to re-sort
    EXPECT_EQ(l->changed, 0);
    vxl_attr_setlong(o[4], S("layer"), 3);
    EXPECT_EQ(l->changed, 1);
    ob3d_client_list_sort(l);
    // The layers are now 1, 0, 1, 0, 3, 0. Layer 0 gives o[1], o[3], o[5], layer 1 gives o[0],
    // o[2], and o[4] comes last; within a layer the order of entry stays.
    EXPECT_EQ(items(l->ordinary), (std::vector<void *>{o[1], o[3], o[5], o[0], o[2], o[4]}));
    EXPECT_EQ(l->changed, 0);
}

// Passed through the iterator's data pointer: visited collects the objects in order, and step,
// which may be empty, changes the lists in the middle of a pass.
struct iteration {
    std::vector<void *> visited;
    std::function<void(void *)> step;
};

void visit(void *o, void *data)
{
    auto *it = static_cast<iteration *>(data);
    // Recorded before step runs, since step may move the object out of the list being walked.
    it->visited.push_back(o);
    if (it->step)
        it->step(o);
}

TEST_F(SceneGraph, GuardedIterationFollowsClientsThatLeaveEnterOrAreFreed)
{
    void *a = plain("sg_iter");
    void *b = plain("sg_iter");
    void *c = plain("sg_iter");
    void *d = plain("sg_iter");
    void *late = plain();
    vxl_gl_scenegraph *g = graph("sg_iter");
    iteration it;
    it.step = [&](void *o) {
        if (o == a) {
            drawto(b, "sg_iter_elsewhere"); // leaves before its visit
            objects.free(c);                // freed before its visit
            drawto(late, "sg_iter");        // enters: visited by this pass
        }
        if (o == d)
            drawto(a, "sg_iter_elsewhere"); // leaves after its visit
    };
    ob3d_client_list_iterate_safe(g->client_list, g->client_list->ordinary, visit, &it);
    // After a's visit the list is a, d, late. During d's visit a leaves, which makes it d, late. A
    // position that stayed at 1 would then advance to 2, past the end, and miss late, so removals
    // before the current client must be allowed for.
    EXPECT_EQ(it.visited, (std::vector<void *>{a, d, late}));
    EXPECT_EQ(g->client_list->iterating, 0);
}

TEST_F(SceneGraph, AGraphIsNotFreedWhileItIsIterated)
{
    void *a = plain("sg_iter_last");
    vxl_gl_scenegraph *g = graph("sg_iter_last");
    iteration it;
    // The only client leaves during its own visit, which would normally free the graph and the
    // list being walked.
    it.step = [&](void *o) { drawto(o, ""); };
    ob3d_client_list_iterate_safe(g->client_list, g->client_list->ordinary, visit, &it);
    EXPECT_EQ(it.visited, std::vector<void *>{a});
    // The end of the pass does not free the emptied graph either; it stays until the explicit call
    // below.
    ASSERT_EQ(graph("sg_iter_last"), g);
    vxl_gl_scenegraph_free_if_empty(&S("vxl_r3nd3r_sg_iter_last")->s_thing);
    EXPECT_EQ(graph("sg_iter_last"), nullptr);
}

// Two nodes, each drawing into the other's context.
TEST_F(SceneGraph, ACycleOfNodesHasNoRootAndEndsSetApplyTransform)
{
    void *r = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    // Each node draws into the graph that bears the other's name: n1 is sg_cycle_a and draws into
    // sg_cycle_b, n2 the reverse.
    void *n1 = objects.make("vxl_gl_node", 0xa0008, "sg_cycle_b");
    void *n2 = objects.make("vxl_gl_node", 0xa0008, "sg_cycle_a");
    vxl_attr_setsym(n1, S("name"), S("sg_cycle_a"));
    vxl_attr_setsym(n2, S("name"), S("sg_cycle_b"));
    vxl_gl_scenegraph *ga = vxl_gl_getscenegraph(S("sg_cycle_a"));
    vxl_gl_scenegraph *gb = graph("sg_cycle_b");
    ga->owner = n1;
    gb->owner = n2;
    // Ownership is set by hand here: kind 2 goes with a node as owner, kind 1 below with a
    // renderer.
    ga->owner_kind = gb->owner_kind = 2;
    // The walk goes from ga through n1 to gb, then through n2 back to ga. It has to notice this
    // and answer nullptr instead of going round for ever.
    EXPECT_EQ(vxl_gl_scenegraph_get_root(ga), nullptr);
    EXPECT_EQ(vxl_gl_scenegraph_get_root_fromptr(n1), nullptr);

    vxl_object_method(ga, S("set_apply_transform"), n1, reinterpret_cast<void *>(2));
    // The value reaches both nodes of the ring, and the call still returns.
    EXPECT_EQ(rec(n1)->apply_transform, 2);
    EXPECT_EQ(rec(n2)->apply_transform, 2);

    // Broken: n2 draws into the renderer's graph, which is the root.
    vxl_gl_scenegraph *top = vxl_gl_getscenegraph(S("sg_cycle_top"));
    top->owner = r;
    top->owner_kind = 1;
    drawto(n2, "sg_cycle_top");
    EXPECT_EQ(vxl_gl_scenegraph_get_root(gb), top);
    // The path is now ga, n1, gb, n2, top, and ends there because a renderer owns top.
    EXPECT_EQ(vxl_gl_scenegraph_get_root(ga), top);
    EXPECT_EQ(vxl_object_method(ga, S("get_root_owner")), r);
    // The owners are freed with the fixture, after this point, so no graph may keep pointing at
    // them; an owner would also keep an empty graph alive.
    for (vxl_gl_scenegraph *g : {ga, gb, top})
        g->owner = nullptr;
}

TEST_F(SceneGraph, AnimatorsJoinTheRendererRootInPriorityOrder)
{
    void *r = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    vxl_gl_scenegraph *g = vxl_gl_getscenegraph(S("sg_anim"));
    void *early = plain(), *late = plain();
    // The two priorities lie on either side of the limit for late animators: 1000 sets
    // late_animators, 999 does not.
    static_cast<test::ob3d_object *>(early)->priority = 999;
    static_cast<test::ob3d_object *>(late)->priority = 1000;
    qor_symbol *ctx = nullptr;
    // The graph has no owner yet, so there is no renderer root to join and the call fails. Method
    // results come back as pointers, hence the cast of the error code.
    EXPECT_EQ(vxl_object_method(g, S("add_animator"), early, &ctx), reinterpret_cast<void *>(VXL_ERR_GENERIC));
    g->owner = r;
    g->owner_kind = 1;
    EXPECT_EQ(vxl_object_method(g, S("add_animator"), late, &ctx), nullptr);
    EXPECT_EQ(ctx, S("sg_anim"));
    EXPECT_EQ(g->late_animators, 1);
    // Cleared so that adding early can be seen to leave it alone.
    g->late_animators = 0;
    vxl_object_method(g, S("add_animator"), early, &ctx);
    EXPECT_EQ(g->late_animators, 0);
    // late joined first, but the lower priority goes in front. The ui_clients list does not follow
    // this order and has late first.
    EXPECT_EQ(items(g->animators), (std::vector<void *>{early, late}));
    EXPECT_EQ(items(g->client_list->ui_clients), (std::vector<void *>{late, early}));
    vxl_gl_scenegraph_release_animators(g);
    EXPECT_EQ(heard(early), std::vector<std::string>{"scenegraph_closing"});
    vxl_object_method(g, S("remove_animator"), late);
    vxl_object_method(g, S("remove_animator"), early);
    EXPECT_TRUE(items(g->animators).empty());
    EXPECT_TRUE(items(g->client_list->ui_clients).empty());
    // The owner would otherwise keep the graph alive in the next call.
    g->owner = nullptr;
    vxl_gl_scenegraph_free_if_empty(&S("vxl_r3nd3r_sg_anim")->s_thing);
    EXPECT_EQ(graph("sg_anim"), nullptr);
}

TEST_F(SceneGraph, OneObjectHoldsTheUiFocusAndCamerasAreFoundEnabled)
{
    vxl_gl_scenegraph *g = vxl_gl_getscenegraph(S("sg_focus"));
    void *first = plain(), *second = plain();
    EXPECT_EQ(vxl_object_method(g, S("grab_uifocus"), first), first);
    // A grab answers with the object that holds the focus, so second learns that first still has
    // it. Likewise only the holder can release it.
    EXPECT_EQ(vxl_object_method(g, S("grab_uifocus"), second), first);
    EXPECT_EQ(vxl_object_method(g, S("release_uifocus"), second), reinterpret_cast<void *>(VXL_ERR_GENERIC));
    EXPECT_EQ(vxl_object_method(g, S("release_uifocus"), first), nullptr);
    EXPECT_EQ(g->ui_focus, nullptr);

    void *cam1 = objects.make("vxl_gl_camera", 0xd47be), *cam2 = objects.make("vxl_gl_camera", 0xd47be);
    // Added first but disabled, so a search that took simply the first camera would return the
    // wrong one.
    vxl_attr_setlong(cam1, S("enable"), 0);
    vxl_gl_scenegraph_add_camera(g, cam1);
    vxl_gl_scenegraph_add_camera(g, cam2);
    vxl_gl_scenegraph_add_camera(g, cam2);
    // The repeated add of cam2 does not count, while the disabled cam1 does.
    EXPECT_EQ(vxl_object_method(g, S("camera_count")), reinterpret_cast<void *>(2));
    EXPECT_EQ(vxl_gl_scenegraph_first_active_camera(g), cam2);
    EXPECT_EQ(vxl_object_method(g, S("has_active_camera")), reinterpret_cast<void *>(1));
    vxl_gl_scenegraph_remove_camera(g, cam2);
    // cam1 is still listed, but a disabled camera is not an active one.
    EXPECT_EQ(vxl_gl_scenegraph_first_active_camera(g), nullptr);
    EXPECT_EQ(vxl_object_method(g, S("has_active_camera")), nullptr);
    vxl_gl_scenegraph_remove_camera(g, cam1);
    vxl_gl_scenegraph_free_if_empty(&S("vxl_r3nd3r_sg_focus")->s_thing);
}

} // namespace

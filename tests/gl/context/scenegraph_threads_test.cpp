// The client lists are shared with threads that enter and leave while the
// drawing thread walks them: the recursive mutex guards every change.
#include "ob3d_classes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// One thread puts eight clients into a named scene graph and takes them out again for 200 rounds,
// while the test's own thread walks and sorts the same client list. The keeper object stays in the
// list throughout, so a walk has at least one visit to count. When the threads have joined, the
// list must be back to that one client.
class SceneGraphThreads : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    test::ob3d_objects objects;
};

struct walk {
    long visits = 0;
    int64_t layers = 0;
};

void count(void *o, void *data)
{
    auto *w = static_cast<walk *>(data);
    ++w->visits;
    w->layers += vxl_ob3d_get_ob3d(o)->layer;
    // Gives the other thread a chance to change the list in the middle of a walk, which is the
    // case under test.
    std::this_thread::yield();
}

TEST_F(SceneGraphThreads, ClientsEnterAndLeaveWhileTheDrawingThreadIterates)
{
    void *keeper = objects.make("test_ob3d_plain", 0, "sg_threads");
    vxl_gl_scenegraph *g = vxl_gl_getscenegraph(gensym("sg_threads"));
    g->owner = keeper; // kept alive whoever leaves last
    std::vector<t_ob3d *> movers;
    for (int i = 0; i < 8; ++i) {
        void *o = objects.make("test_ob3d_plain", 0);
        vxl_ob3d_get_ob3d(o)->drawto = gensym("sg_threads");
        movers.push_back(vxl_ob3d_get_ob3d(o));
    }
    void **slot = &gensym("vxl_r3nd3r_sg_threads")->s_thing;
    std::atomic<bool> done{false};
    std::thread other([&] {
        for (int round = 0; round < 200; ++round)
            for (t_ob3d *x : movers) {
                vxl_gl_scenegraph_enter(x, slot);
                vxl_gl_scenegraph_dirty(slot);
                vxl_gl_scenegraph_leave(x, slot);
            }
        done = true;
    });
    long walks = 0;
    // Ten walks are made even if the other thread is done before the first one; with done alone
    // the loop could end without having checked anything.
    while (!done || walks < 10) {
        walk w;
        ob3d_client_list_iterate_safe(g->client_list, g->client_list->ordinary, count, &w);
        ob3d_client_list_sort(g->client_list);
        EXPECT_GE(w.visits, 1);
        ++walks;
    }
    // The size is read after the join, when no client can still be entering; each of the 1600
    // enters (200 rounds of 8) has had its leave by then.
    other.join();
    EXPECT_EQ(linklist_getsize(g->client_list->ordinary), 1);
    g->owner = nullptr;
}

} // namespace

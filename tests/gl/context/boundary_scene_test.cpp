// What the exported functions of the scene layer answer when an allocation
// inside them fails: the error answer of each (or nothing done), nothing
// thrown into the C caller, and no client list left locked or walking.
#include "support/failing_allocation.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using test::first_allocation_failing;

// A scene graph of the test's own, freed at the end.
struct own_graph {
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

class SceneBoundary : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
};

TEST_F(SceneBoundary, TheGuardedIterationEndsItsWalkAndLeavesTheListUnlocked)
{
    own_graph g;
    ob3d_client_list *l = g->client_list;
    int visits = 0;
    linklist_append(l->ordinary, &visits);
    first_allocation_failing([&] {
        ob3d_client_list_iterate_safe(l, l->ordinary, count_visit, nullptr);
        return 0;
    });
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(l->iterating, 0);
    EXPECT_TRUE(unlocked(l));
    ob3d_client_list_iterate_safe(l, l->ordinary, count_visit, nullptr);
    EXPECT_EQ(visits, 1) << "the list is walked again once allocations succeed";
}

} // namespace

// What the exported functions of the animation classes answer when the C++
// inside them throws: an allocation failure, injected through operator new,
// becomes their error answer, and nothing reaches the C caller.
#include "ob3d_classes.hpp"
#include "support/failing_allocation.hpp"
#include "vexil/anim_node.h"
#include "vexil/animator.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Runs exported animation functions with one allocation made to fail, then checks the error answer
// and the state left behind. The fixture lists what it makes, and TearDown frees that before it
// takes the renderer off the scene graph. The tests work on a parent and child node, or on an
// animator waiting for a context's graph; where the starved call should leave its work to be done,
// they repeat it and expect the full result.
qor_symbol *S(const char *s)
{
    return gensym(s);
}

// What an animator animates: any library object.
qor_class *target_class = nullptr;

void *target_new()
{
    return vxl_object_alloc(target_class);
}

class AnimBoundary : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    void TearDown() override
    {
        // Reverse order frees a child before its parent, and an animator before the object it
        // animates.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            vxl_object_free(*it);
        if (graph) {
            // The owner came from the objects member, which outlives TearDown, so the graph drops
            // its pointer here and not when the renderer goes.
            graph->owner = nullptr;
            graph->owner_kind = 0;
            vxl_gl_scenegraph_free_if_empty(&graph->context_symbol->s_thing);
        }
    }
    vxl_anim_node *node()
    {
        auto *n = static_cast<vxl_anim_node *>(vxl_object_new(S("vxl_anim_node")));
        EXPECT_NE(n, nullptr);
        made.push_back(n);
        return n;
    }
    // A parent with one child attached, both updated.
    std::array<vxl_anim_node *, 2> family()
    {
        vxl_anim_node *p = node(), *c = node();
        // The child refers to its parent by name; the index check after the update shows that it
        // really joined p->children.
        vxl_attr_setsym(c, S("anim"), p->name);
        vxl_anim_node_update(c, 0);
        EXPECT_GE(linklist_objptr2index(p->children, c), 0);
        return {p, c};
    }
    // An animator waiting for the graph of a context.
    void *animator(const char *ctx)
    {
        // target_class is global, so the class is registered by the first test that needs it and
        // reused by later ones.
        if (!target_class) {
            target_class = vxl_class_new("test_boundary_anim_target", QOR_METHOD(target_new), nullptr,
                                         sizeof(qor_object), 0);
            vxl_class_register(target_class);
        }
        void *t = vxl_object_new(S("test_boundary_anim_target"));
        made.push_back(t);
        void *a = vxl_object_new(S("vxl_anim_animator"), t);
        EXPECT_NE(a, nullptr);
        made.push_back(a);
        vxl_attr_setsym(a, S("drawto"), S(ctx));
        return a;
    }
    // The context's graph, driven by a renderer.
    void renderer_graph(const char *ctx)
    {
        graph = vxl_gl_getscenegraph(S(ctx));
        graph->owner = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
        graph->owner_kind = 1;
    }
    static std::vector<float> floats(void *o, const char *attr) { return test::attr_floats(o, attr); }
    test::ob3d_objects objects;
    vxl_gl_scenegraph *graph = nullptr;
    std::vector<void *> made;
};

TEST_F(AnimBoundary, AnUpdateOutOfMemoryAnswersItAndTheNextUpdateDoesItsWork)
{
    auto [p, c] = family();
    vxl_attr_setfloat_array(p, S("position"), 3, std::array<float, 3>{1, 2, 3}.data());
    EXPECT_EQ(test::first_allocation_failing([p] { return vxl_anim_node_update(p, 0); }), VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(p->updating, 0);
    // The starved update handed nothing down, so the child still has zeros; the same call repeated
    // brings 1, 2, 3.
    EXPECT_EQ(floats(c, "parentpos"), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(vxl_anim_node_update(p, 0), VXL_ERR_NONE);
    EXPECT_EQ(floats(c, "parentpos"), (std::vector<float>{1, 2, 3}));
}

TEST_F(AnimBoundary, AFreeOutOfMemoryAnswersItAndStillFreesTheNode)
{
    auto [p, c] = family();
    EXPECT_EQ(test::first_allocation_failing([p] { return vxl_anim_node_free(p); }), VXL_ERR_OUT_OF_MEM);
    // The node's fields can still be read after the free, because the object itself stays until
    // TearDown.
    EXPECT_EQ(p->children, nullptr);
    EXPECT_EQ(p->rotation, nullptr);
    EXPECT_EQ(p->name->s_thing, nullptr);
}

TEST_F(AnimBoundary, AFreelistRoundOutOfMemoryJoinsNoneAndItsAnimatorsWaitForTheNext)
{
    void *a = animator("boundary_anim_ctx");
    renderer_graph("boundary_anim_ctx");
    // This function answers a count, so its failure is 0, not an error code.
    EXPECT_EQ(test::first_allocation_failing(vxl_anim_animator_freelist_check), 0);
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
    EXPECT_GE(vxl_anim_animator_freelist_check(), 1);
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 0);
}

} // namespace

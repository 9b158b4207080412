// A scene graph's lights, materials and passes: the light limit of the
// context, the light passes and queries, regenerating materials through
// nested nodes, and the definition updates.
#include "ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/gl_standins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

qor_symbol *S(const char *s)
{
    return gensym(s);
}

// Counts the "rebuild" entries since the log was last cleared, so successive checks in one test
// see a running total.
long rebuilds(void *material)
{
    const std::vector<std::string> heard = test::standin_heard(material);
    return long(std::count(heard.begin(), heard.end(), std::string("rebuild")));
}

class SceneGraphLighting : public test::gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        test::standin_log().clear();
        // The limit belongs to the context, not to this fixture, so TearDown puts the old value
        // back.
        saved_light_count = ctx->support->light_count;
        ctx->support->light_count = 8;
    }
    void TearDown() override
    {
        // The stand-ins do not unregister themselves as the real classes do.
        for (auto [g, o] : registered) {
            // A pair does not tell whether it holds a light or a material, so both removals are
            // tried; removing something that is not listed changes nothing.
            vxl_gl_scenegraph_remove_light(g, o);
            vxl_gl_scenegraph_remove_material(g, o);
        }
        ctx->support->light_count = saved_light_count;
        gl_test::TearDown();
    }
    vxl_gl_scenegraph *graph(const char *name) { return vxl_gl_scenegraph_getscenegraph_if_exists(S(name)); }
    void *light(const char *context, const char *type = "point")
    {
        void *l = made.make(test::recording_light, unique("light").c_str(), context);
        set_type(l, type);
        registered.emplace_back(graph(context), l);
        return l;
    }
    // Unlike light, this adds the material to its graph at once, so it hears each later
    // regeneration.
    void *material(const char *context, const char *type = "mat")
    {
        void *m = made.make(test::recording_material, unique("mat").c_str(), context);
        set_type(m, type);
        vxl_gl_scenegraph_add_material(graph(context), m);
        registered.emplace_back(graph(context), m);
        return m;
    }
    // An object listed as a node of context, whose own graph is the one it names.
    void node(const char *context, const char *own)
    {
        // A plain object does not enter the nodes list by itself, so it is appended by hand under
        // the list's mutex. Its name attribute says which graph it draws, and that is how
        // regeneration gets from one graph to the next.
        void *n = objects.make("test_ob3d_plain", 0, context);
        qor_atom a;
        atom_setsym(&a, S(own));
        object_attr_setvalueof(n, S("name"), 1, &a);
        ob3d_client_list *l = graph(context)->client_list;
        systhread_mutex_lock(l->mutex);
        linklist_append(l->nodes, n);
        systhread_mutex_unlock(l->mutex);
    }
    // Object names are unique among 3D objects.
    std::string unique(const char *stem) { return std::string("lt_") + stem + std::to_string(++made_count); }
    // The definition updates compare their argument with this attribute.
    static void set_type(void *o, const char *type)
    {
        qor_atom a;
        atom_setsym(&a, S(type));
        object_attr_setvalueof(o, S("type"), 1, &a);
    }

    test::console_capture console;
    test::ob3d_objects objects;
    test::standins made;
    std::vector<std::pair<vxl_gl_scenegraph *, void *>> registered;
    int64_t saved_light_count = 0;
    int made_count = 0;
};

TEST_F(SceneGraphLighting, TheContextsLightCountLimitsTheListAndALightIsListedOnce)
{
    // Listed before any light, so that it hears a rebuild for every accepted one.
    void *m = material("lt_limit");
    vxl_gl_scenegraph *g = graph("lt_limit");
    std::vector<void *> lights;
    // One more than the limit of 8 set by the fixture; none is listed yet.
    for (int i = 0; i < 9; ++i)
        lights.push_back(light("lt_limit"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(vxl_gl_scenegraph_add_light(g, lights[size_t(i)]), 0);
    EXPECT_EQ(rebuilds(m), 8);
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());

    // A refused light still returns 0, so the refusal shows only in the console message and in the
    // unchanged count.
    EXPECT_EQ(vxl_gl_scenegraph_add_light(g, lights[8]), 0);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{"the maximum supported lights is 8"});
    EXPECT_EQ(vxl_gl_scenegraph_nlights(g), 8);
    EXPECT_EQ(vxl_gl_scenegraph_get_light(g, 7), lights[7]);

    // Already listed: neither a message nor a rebuild.
    vxl_gl_scenegraph_remove_light(g, lights[7]);
    // Eight adds and one removal make nine; the refused light caused no rebuild.
    EXPECT_EQ(rebuilds(m), 9);
    vxl_gl_scenegraph_add_light(g, lights[8]);
    vxl_gl_scenegraph_add_light(g, lights[8]);
    vxl_gl_scenegraph_add_light(g, lights[0]);
    // The list was full again at both repeated adds, yet no second message came: a light already
    // listed must be recognised before the limit is checked.
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u);
    // Only the first add of lights[8] raises the total from 9 to 10.
    EXPECT_EQ(rebuilds(m), 10);
    EXPECT_EQ(vxl_gl_scenegraph_get_light(g, 7), lights[8]);
}

TEST_F(SceneGraphLighting, RemovingAnUnlistedLightRegeneratesNothing)
{
    void *m = material("lt_remove");
    vxl_gl_scenegraph *g = graph("lt_remove");
    void *listed = light("lt_remove"), *other = light("lt_remove");
    vxl_gl_scenegraph_add_light(g, listed);
    EXPECT_EQ(vxl_gl_scenegraph_remove_light(g, other), 0);
    // The total so far comes from adding listed; removing other added nothing. The change report
    // and the real removal then bring it to 2 and 3.
    EXPECT_EQ(rebuilds(m), 1);
    vxl_gl_scenegraph_light_changed(g, listed);
    EXPECT_EQ(rebuilds(m), 2);
    vxl_gl_scenegraph_remove_light(g, listed);
    EXPECT_EQ(rebuilds(m), 3);
    EXPECT_EQ(vxl_gl_scenegraph_nlights(g), 0);
}

TEST_F(SceneGraphLighting, LightPassesNumberTheLightsInOrderOfTheLightingGraph)
{
    std::vector<void *> lights{light("lt_pass"), light("lt_pass"), light("lt_pass")};
    vxl_gl_scenegraph *g = graph("lt_pass");
    for (void *l : lights)
        vxl_gl_scenegraph_add_light(g, l);
    // Leaves only the pass messages in the logs compared below.
    test::standin_log().clear();
    EXPECT_EQ(vxl_gl_scenegraph_setup_lights(g), 3);
    EXPECT_EQ(vxl_gl_scenegraph_enable_lights(g), 3);
    EXPECT_EQ(vxl_gl_scenegraph_disable_lights(g), 3);
    for (size_t i = 0; i < lights.size(); ++i) {
        const std::string n = std::to_string(i);
        // A light hears the same index in all three passes, which is its place in the list: the
        // second one gets "setup_light 1", "enable_light 1", "disable_light 1".
        EXPECT_EQ(test::standin_heard(lights[i]),
                  (std::vector<std::string>{"setup_light " + n, "enable_light " + n, "disable_light " + n}));
    }

    EXPECT_EQ(vxl_gl_scenegraph_has_rendering_lights(g), 1);
    for (void *l : lights)
        test::set_attr(l, "enable", {test::L(0)});
    // Switched-off lights stay listed, so has_lights still answers 1 while has_rendering_lights
    // drops to 0.
    EXPECT_EQ(vxl_gl_scenegraph_has_rendering_lights(g), 0);
    EXPECT_EQ(vxl_gl_scenegraph_has_lights(g), 1);

    // While a node draws with its parent's lighting, the parent's lights count.
    light("lt_pass_inner"); // makes the graph, listing no light
    vxl_gl_scenegraph *inner = graph("lt_pass_inner");
    EXPECT_EQ(vxl_gl_scenegraph_nlights(inner), 0);
    // Queries follow state->lighting_graph instead of the graph's own list, so inner lists nothing
    // and yet answers with the three lights of g.
    inner->state->lighting_graph = g;
    EXPECT_EQ(vxl_gl_scenegraph_nlights(inner), 3);
    EXPECT_EQ(vxl_gl_scenegraph_get_light(inner, 0), lights[0]);
    // Pointing the graph back at itself ends the borrowing, and its own empty list counts again.
    inner->state->lighting_graph = inner;
    EXPECT_EQ(vxl_gl_scenegraph_get_light(inner, 0), nullptr);

    EXPECT_EQ(vxl_gl_scenegraph_nlights(nullptr), 0);
    EXPECT_EQ(vxl_gl_scenegraph_setup_lights(nullptr), 0);
    EXPECT_EQ(vxl_gl_scenegraph_has_rendering_lights(nullptr), 0);
    EXPECT_EQ(vxl_gl_scenegraph_get_light(nullptr, 0), nullptr);
    // Three lights have indices 0 to 2; the index on either side gives nullptr.
    EXPECT_EQ(vxl_gl_scenegraph_get_light(g, -1), nullptr);
    EXPECT_EQ(vxl_gl_scenegraph_get_light(g, 3), nullptr);
}

TEST_F(SceneGraphLighting, RegeneratingReachesNestedNodesAndEndsAtACycle)
{
    void *outer = material("lt_outer");
    void *a = material("lt_node_a");
    void *b = material("lt_node_b");
    node("lt_outer", "lt_node_a");
    node("lt_node_a", "lt_node_b");
    // The chain ends in a name that has no graph, which the walk has to pass over.
    node("lt_node_b", "lt_no_graph");
    vxl_gl_scenegraph_update_materials(graph("lt_outer"));
    EXPECT_EQ(rebuilds(outer), 1);
    EXPECT_EQ(rebuilds(a), 1);
    EXPECT_EQ(rebuilds(b), 1);
    vxl_gl_scenegraph_update_materials(graph("lt_node_a"));
    // The walk goes from a graph to the nodes inside it, never up to the graph around it, so
    // starting at lt_node_a leaves outer at 1.
    EXPECT_EQ(rebuilds(outer), 1);
    EXPECT_EQ(rebuilds(a), 2);
    EXPECT_EQ(rebuilds(b), 2);

    // Nodes drawing into each other in a ring: each graph once.
    node("lt_node_b", "lt_outer");
    test::standin_log().clear();
    vxl_gl_scenegraph_update_materials(graph("lt_node_b"));
    for (void *m : {outer, a, b})
        EXPECT_EQ(rebuilds(m), 1);
    EXPECT_EQ(vxl_gl_scenegraph_update_materials(nullptr), 0);
}

TEST_F(SceneGraphLighting, ADefinitionUpdateRegeneratesOnlyGraphsHoldingTheType)
{
    void *lit = material("lt_def_lit", "phong");
    // The order in which the two arguments are evaluated is unspecified, but the graph already
    // exists because the material above was made in the same context.
    vxl_gl_scenegraph_add_light(graph("lt_def_lit"), light("lt_def_lit", "spot"));
    void *plain = material("lt_def_plain", "flat");
    vxl_gl_scenegraph_add_light(graph("lt_def_plain"), light("lt_def_plain", "point"));
    test::standin_log().clear();

    struct step {
        void (*update)(qor_symbol *);
        const char *type;
        long lit, plain;
    };
    // The "spot" row matches only the light in lt_def_lit, so that graph's material rebuilds once
    // and the plain one not at all. The "flat" volume row names a material's type, which must not
    // count as a volume.
    const step steps[] = {
        {vxl_gl_scenegraph_update_light_definition, "spot", 1, 0},
        {vxl_gl_scenegraph_update_light_definition, "phong", 0, 0}, // a material's type, not a light's
        {vxl_gl_scenegraph_update_material_definition, "flat", 0, 1},
        {vxl_gl_scenegraph_update_material_definition, "nosuch", 0, 0},
        {vxl_gl_scenegraph_update_volume_definition, "flat", 0, 0},
    };
    for (const step &s : steps) {
        // Cleared for each step, since the expected numbers are per step and not running totals.
        test::standin_log().clear();
        s.update(S(s.type));
        EXPECT_EQ(rebuilds(lit), s.lit) << s.type;
        EXPECT_EQ(rebuilds(plain), s.plain) << s.type;
    }
}

TEST_F(SceneGraphLighting, MaterialsAndPassesAreListedOnceInOrder)
{
    void *m = made.make(test::recording_material, unique("mat").c_str(), "lt_lists");
    void *p1 = made.make(test::recording_pass, unique("pass").c_str(), "lt_lists");
    void *p2 = made.make(test::recording_pass, unique("pass").c_str(), "lt_lists");
    vxl_gl_scenegraph *g = graph("lt_lists");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(vxl_gl_scenegraph_add_material(g, m), 0);
        vxl_gl_scenegraph_add_pass(g, p1);
        vxl_gl_scenegraph_add_pass(g, p2);
    }
    EXPECT_EQ(linklist_getsize(g->materials), 1);
    ASSERT_EQ(linklist_getsize(g->passes), 2);
    EXPECT_EQ(linklist_getindex(g->passes, 0), p1);
    EXPECT_EQ(vxl_gl_scenegraph_remove_pass(g, p1), 0);
    // Repeating the removal must not take out p2, which has moved to index 0.
    vxl_gl_scenegraph_remove_pass(g, p1);
    EXPECT_EQ(linklist_getsize(g->passes), 1);
    EXPECT_EQ(linklist_getindex(g->passes, 0), p2);
    vxl_gl_scenegraph_remove_pass(g, p2);
    vxl_gl_scenegraph_remove_material(g, m);
    vxl_gl_scenegraph_remove_material(g, m);
    EXPECT_EQ(linklist_getsize(g->materials), 0);
}

TEST_F(SceneGraphLighting, TheDrawPipelineLightsAnObjectWithTheGraphsLights)
{
    void *o = objects.make("test_ob3d_plain", 0, "lt_draw");
    test::set_attr(o, "lighting_enable", {test::L(1)});
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    vxl_gl_scenegraph *g = graph("lt_draw");

    // No light of the graph: the fixed light 0 stands in.
    glDisable(GL_LIGHT0);
    // The light was switched off just before, so finding it on proves that the preamble enabled
    // it.
    ASSERT_EQ(ob3d_preamble_lighting(x, VXL_OB3D_HAS_LIGHTS, g, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));

    void *l = light("lt_draw");
    vxl_gl_scenegraph_add_light(g, l);
    test::standin_log().clear();
    glDisable(GL_LIGHT0);
    ASSERT_EQ(ob3d_preamble_lighting(x, VXL_OB3D_HAS_LIGHTS, g, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_EQ(test::standin_heard(l), (std::vector<std::string>{"setup_light 0", "enable_light 0"}));

    // With the object's lighting off, the graph's light hears a single disable, with no setup or
    // enable before it.
    test::set_attr(o, "lighting_enable", {test::L(0)});
    test::standin_log().clear();
    ob3d_preamble_lighting(x, 0, g, nullptr, 0, nullptr);
    EXPECT_EQ(test::standin_heard(l), std::vector<std::string>{"disable_light 0"});
    // A class that never lights turns the graph's lights off too.
    test::standin_log().clear();
    ob3d_preamble_lighting(x, VXL_OB3D_NO_LIGHTING, g, nullptr, 0, nullptr);
    EXPECT_EQ(test::standin_heard(l), std::vector<std::string>{"disable_light 0"});
    // This is state of the OpenGL context and would outlast the test's objects.
    glDisable(GL_LIGHTING);
}

} // namespace

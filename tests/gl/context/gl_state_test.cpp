// The render state: stacks, matrix operations on the current top, parenting,
// texture units and the draw depth.
#include "float_check.hpp"
#include "support/console_capture.hpp"
#include "vexil/gl_state.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using m16 = std::array<float, 16>;

// Drives the render state through its functions and reads the results back from its matrix
// pointers and fields; the fixture makes no GL context. A matrix operation goes to the stack the
// matrix mode names, modelview at first, and multiplies that stack's top on the right. Matrices
// are stored column by column, so indices 12 to 14 hold the translation. A push copies the top, a
// pop uncovers the one below, and a stack popped empty answers null until an operation starts it
// again from the identity.
const m16 identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Null gives sixteen zeros, so a comparison with the identity fails the test instead of reading
// through the null pointer of an emptied stack.
m16 read(const float *m)
{
    m16 v{};
    if (m)
        std::copy(m, m + 16, v.begin());
    return v;
}

class GlState : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        s = vxl_gl_state_create(&graph);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override { vxl_gl_state_destroy(s); }
    m16 modelview() { return read(vxl_gl_state_modelview_matrix(s)); }
    // The two ints serve only as distinct addresses; the state keeps such a pointer in
    // lighting_graph and the tests compare it.
    int graph = 0, other_graph = 0;
    vxl_gl_state *s = nullptr;
};

TEST_F(GlState, StartsWithIdentityTopsInModelviewMode)
{
    EXPECT_EQ(modelview(), identity);
    EXPECT_EQ(read(vxl_gl_state_projection_matrix(s)), identity);
    EXPECT_EQ(read(vxl_gl_state_lighting_matrix(s)), identity);
    EXPECT_EQ(s->matrix_mode, gensym("modelview"));
    EXPECT_EQ(s->lighting_graph, &graph);
    EXPECT_EQ(linklist_getsize(s->modelview_stack), 1);
    EXPECT_EQ(s->units_in_use, 0);
}

TEST_F(GlState, PushTranslatePopRestoresTheTop)
{
    const float t[3] = {1, 0, 0};
    ASSERT_EQ(vxl_gl_state_push_matrix(s), VXL_ERR_NONE);
    ASSERT_EQ(vxl_gl_state_translate(s, t), VXL_ERR_NONE);
    EXPECT_EQ(modelview()[12], 1.0f);
    EXPECT_EQ(linklist_getsize(s->modelview_stack), 2);
    ASSERT_EQ(vxl_gl_state_pop_matrix(s), VXL_ERR_NONE);
    EXPECT_EQ(modelview(), identity);
}

TEST_F(GlState, OperationsMultiplyOnTheRightOfTheCurrentStack)
{
    const float turn[4] = {90, 0, 0, 2}; // the axis is normalised
    ASSERT_EQ(vxl_gl_state_rotate(s, turn), VXL_ERR_NONE);
    EXPECT_TRUE(test::near(modelview(), m16{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6));
    // A translation after the turn moves along the turned x axis.
    const float t[3] = {1, 0, 0}, sc[3] = {2, 3, 4};
    vxl_gl_state_translate(s, t);
    vxl_gl_state_scale(s, sc);
    // The turn makes the first two columns (0, 1, 0) and (-1, 0, 0). The translation by 1 along x
    // then lands at (0, 1, 0), and the scale multiplies the first three columns by 2, 3 and 4
    // without touching the fourth.
    EXPECT_TRUE(test::near(modelview(), m16{0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0, 1}, 1e-6));
    // The projection stack is left alone until the mode names it.
    EXPECT_EQ(read(vxl_gl_state_projection_matrix(s)), identity);
    vxl_gl_state_matrix_mode(s, gensym("projection"));
    // With all three ranges from -1 to 1 the x and y scales are 2/2 = 1, and z is -2/2 = -1,
    // because ortho looks down the negative z axis.
    vxl_gl_state_ortho(s, -1, 1, -1, 1, -1, 1);
    EXPECT_TRUE(test::near(read(vxl_gl_state_projection_matrix(s)),
                           m16{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, 1e-6));
    vxl_gl_state_load_identity(s);
    EXPECT_EQ(read(vxl_gl_state_projection_matrix(s)), identity);
}

TEST_F(GlState, TextureUnitsCountByTheBindAndUnbindRules)
{
    int tex = 0;
    // The steps build on one another, so their order matters. A bind here raises units_in_use to
    // the unit plus one: unit 2 gives 3. It is not a tally of occupied slots, since unbinding unit
    // 0 at depth 2 takes it to 0 although unit 2 was bound just before.
    struct step {
        const char *what;
        int64_t depth;
        bool bind;
        long unit;
        int64_t units_in_use;
    } steps[] = {
        {"bind 0", 0, true, 0, 1},
        {"bind 2", 0, true, 2, 3},
        {"bind 32 is ignored", 0, true, 32, 3},
        {"bind -1 is ignored", 0, true, -1, 3},
        {"unbind 32 is ignored", 2, false, 32, 3},
        {"unbind 2 at depth 2", 2, false, 2, 1},
        {"bind 2 again", 2, true, 2, 3},
        {"unbind 0 at depth 2", 2, false, 0, 0},
        {"bind 5", 1, true, 5, 6},
        {"unbind 5 at depth 1", 1, false, 5, 0},
    };
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        s->draw_depth = st.depth;
        if (st.bind)
            vxl_gl_state_bind_texture(s, st.unit, &tex);
        else
            vxl_gl_state_unbind_texture(s, st.unit, &tex);
        EXPECT_EQ(s->units_in_use, st.units_in_use);
        // Units -1 and 32 have no slot, so looking them up would read outside the textures array.
        if (st.unit >= 0 && st.unit < 32) {
            EXPECT_EQ(s->textures[st.unit], st.bind ? &tex : nullptr);
        }
    }
}

TEST_F(GlState, DrawDepthStopsAtZero)
{
    vxl_gl_state_draw_end(s);
    EXPECT_EQ(s->draw_depth, 0);
    vxl_gl_state_draw_begin(s);
    vxl_gl_state_draw_begin(s);
    vxl_gl_state_draw_end(s);
    EXPECT_EQ(s->draw_depth, 1);
}

TEST_F(GlState, ParentCopiesBothTopsAndOnlyPopRestoresTheLights)
{
    vxl_gl_state *parent = vxl_gl_state_create(&other_graph);
    const float t[3] = {0, 0, 5};
    vxl_gl_state_translate(parent, t);
    // The round with pop_matrices comes first and leaves other_graph in place, so the second round
    // starts with it. The full pop still brings back &graph, the one given at creation and not the
    // one held just before that round's push.
    for (bool full_pop : {false, true}) {
        SCOPED_TRACE(full_pop ? "pop" : "pop_matrices");
        ASSERT_EQ(vxl_gl_state_push(s), VXL_ERR_NONE);
        EXPECT_EQ(linklist_getsize(s->projection_stack), 2);
        ASSERT_EQ(vxl_gl_state_parent(s, parent), VXL_ERR_NONE);
        EXPECT_EQ(modelview()[14], 5.0f);
        EXPECT_EQ(s->lighting_graph, &other_graph);
        EXPECT_EQ(s->matrix_mode, gensym("modelview"));
        if (full_pop)
            vxl_gl_state_pop(s);
        else
            vxl_gl_state_pop_matrices(s);
        EXPECT_EQ(modelview(), identity);
        EXPECT_EQ(s->lighting_graph, full_pop ? static_cast<void *>(&graph) : &other_graph);
    }
    vxl_gl_state_destroy(parent);
}

// Popped matrices serve later pushes, which still start from a copy of the
// top; while the memory registry is on, every block a push takes is
// registered and every one a pop gives back is released, with no finding,
// also after deep stacks were popped with the registry off.
TEST_F(GlState, PushesAfterPopsCopyTheTopAndTheRegistrySeesEveryBlock)
{
    constexpr int depth = 40;
    // The registry is off in the first pass and on in the second, so the second can meet matrices
    // that were popped unregistered.
    for (long registering : {0L, 1L}) {
        SCOPED_TRACE(registering);
        test::console_capture console;
        _vxl_memreg = registering;
        qor_linklist *stack = vxl_gl_state_matrix_stack_create();
        ASSERT_NE(stack, nullptr);
        // The second round pushes after forty pops, so a reused matrix still holding an old value
        // at index 12 would show up in the comparison below.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < depth; ++i) {
                ASSERT_EQ(vxl_gl_state_matrix_stack_push(stack), VXL_ERR_NONE);
                EXPECT_EQ(read(vxl_gl_state_matrix_stack_top(stack))[12], float(i));
                vxl_gl_state_matrix_stack_top(stack)[12] = float(i + 1);
            }
            // A pop answers how many matrices remain: forty pushes over the base make 41, so the
            // first pop gives 40 and the last gives 1.
            for (int i = depth; i > 0; --i)
                ASSERT_EQ(vxl_gl_state_matrix_stack_pop(stack), i);
            EXPECT_EQ(read(vxl_gl_state_matrix_stack_top(stack)), identity);
        }
        vxl_gl_state_matrix_stack_destroy(stack);
        _vxl_memreg = 0;
        // front() is evaluated only when the check fails, that is, when there is a line to show.
        EXPECT_TRUE(console.lines.empty()) << console.lines.front().text;
    }
}

TEST_F(GlState, AnEmptiedStackAnswersNullAndStartsAgainFromTheIdentity)
{
    qor_linklist *stack = vxl_gl_state_matrix_stack_create();
    EXPECT_EQ(vxl_gl_state_matrix_stack_push(stack), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_state_matrix_stack_pop(stack), 1);
    EXPECT_EQ(vxl_gl_state_matrix_stack_pop(stack), 0);
    EXPECT_EQ(vxl_gl_state_matrix_stack_pop(stack), 0);
    EXPECT_EQ(vxl_gl_state_matrix_stack_top(stack), nullptr);
    vxl_gl_state_matrix_stack_destroy(stack);

    const float t[3] = {1, 2, 3};
    // Removes the state's single modelview matrix, so the calls that follow meet an empty stack.
    vxl_gl_state_pop_matrix(s);
    EXPECT_EQ(vxl_gl_state_modelview_matrix(s), nullptr);
    // There is no modelview top to copy here, and the lighting matrix must still read as the
    // identity.
    vxl_gl_state_set_lighting_matrix(s);
    EXPECT_EQ(read(vxl_gl_state_lighting_matrix(s)), identity);
    ASSERT_EQ(vxl_gl_state_translate(s, t), VXL_ERR_NONE);
    EXPECT_EQ(linklist_getsize(s->modelview_stack), 1);
    EXPECT_EQ(modelview()[13], 2.0f);

    vxl_gl_state_pop_matrix(s);
    m16 m = identity;
    m[0] = 7;
    ASSERT_EQ(vxl_gl_state_load_matrix(s, m.data()), VXL_ERR_NONE);
    EXPECT_EQ(modelview(), m);
    vxl_gl_state_pop_matrix(s);
    vxl_gl_state_push_matrix(s);
    EXPECT_EQ(modelview(), identity);
}

TEST_F(GlState, PrintsAMatrixRowByRowAndTheBoundUnits)
{
    test::console_capture console;
    const float t[3] = {5, 0, 0};
    vxl_gl_state_translate(s, t);
    vxl_gl_state_post_matrix(vxl_gl_state_modelview_matrix(s));
    // Each printed line is a row gathered across the stored columns, so the x translation at index
    // 12 ends the first line.
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST),
              (std::vector<std::string>{"1.0000 0.0000 0.0000 5.0000", "0.0000 1.0000 0.0000 0.0000",
                                        "0.0000 0.0000 1.0000 0.0000", "0.0000 0.0000 0.0000 1.0000"}));
    // Any object with a "name" stands in for a texture here.
    void *tex = vxl_object_new(gensym("vxl_anim_node"));
    qor_symbol *name = vxl_attr_getsym(tex, gensym("name"));
    vxl_gl_state_bind_texture(s, 3, tex);
    console.lines.clear();
    vxl_gl_state_post_textures(s);
    EXPECT_EQ(console.texts(QOR_CONSOLE_POST), (std::vector<std::string>{"unit 3: " + std::string(name->s_name)}));
    vxl_object_free(tex);
}

} // namespace

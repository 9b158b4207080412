// The draw pipeline: the GL state the preamble leaves for "ob3d_draw", the
// render-state matrices pushed and popped around it, capture, the animation
// node checks, the bounds box, and pixels drawn on the 64x64 target.
#include "ob3d_classes.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/gl_standins.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using test::standin_heard;

qor_symbol *S(const char *s)
{
    return gensym(s);
}

// What "ob3d_draw" of the test class does; a full-viewport quad facing +z by default.
std::function<void()> &draw_body()
{
    // Test bodies capture locals by reference, so SetUp and TearDown both reset this; a body kept
    // past its test would refer to variables that are gone.
    static std::function<void()> f;
    return f;
}

void *quad_draw(void *)
{
    // Runs before glBegin, since GL state can't be queried between glBegin and glEnd. At this
    // point a test sees the state and matrices the preamble left for the draw.
    if (draw_body())
        draw_body()();
    glNormal3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(1, 1, 0);
    glVertex3f(-1, 1, 0);
    glEnd();
    return nullptr;
}

// A 3D class of the flags whose "ob3d_draw" draws the quad.
void quad_class(const char *name, long flags)
{
    // Registration lasts for the process, so the flags of the first call for a name are the ones
    // that stay in force.
    if (vxl_class_findbyname(S(name)))
        return;
    qor_class *c = vxl_class_new(name, QOR_METHOD(+[](qor_symbol *context) -> void * {
                                     return test::ob3d_object_new(&test::ob3d_constructing(), context);
                                 }),
                                 QOR_METHOD(vxl_ob3d_free), sizeof(test::ob3d_object), QOR_A_CANT, 0);
    vxl_ob3d_setup(c, offsetof(test::ob3d_object, ob3d), flags);
    vxl_class_addmethod(c, QOR_METHOD(quad_draw), "ob3d_draw", QOR_A_CANT, 0);
    vxl_class_register(c);
}

// Fixture for drawing single objects without a render pass: object() fills in what such a pass
// would supply, and a test then either sends "drawimmediate" through draw() or calls
// ob3d_draw_begin and ob3d_draw_end itself to look at GL in between.
class Pipeline : public test::gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        quad_class("test_quad", 0);
        quad_class("test_quad_lit", VXL_OB3D_HAS_LIGHTS);
        draw_body() = nullptr;
        test::standin_log().clear();
        renderer = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
        // With this viewport the quad from -1 to 1 covers the whole target, and clip coordinate c
        // falls at pixel (c + 1) * 32.
        glViewport(0, 0, 64, 64);
    }
    void TearDown() override
    {
        draw_body() = nullptr;
        gl_test::TearDown();
    }
    // An object of the class in context ctx, whose graph the renderer owns.
    t_ob3d *object(const char *cls = "test_quad", const char *ctx = "pl_ctx", void *owner = nullptr, long kind = 1)
    {
        void *o = objects.make(cls, 0, ctx);
        // The lookup doesn't create a graph, so the object has to be made in the context first.
        vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(S(ctx));
        EXPECT_NE(g, nullptr);
        // The kind has to match the owner: 1 goes with the renderer, 2 with a node, as in the
        // calls that pass a node.
        g->owner = owner ? owner : renderer;
        g->owner_kind = kind;
        t_ob3d *x = vxl_ob3d_get_ob3d(o);
        x->render_ptr = renderer;
        // The projection's aspect comes from these two, so the default is 1; tests that need
        // another aspect change them after this call.
        x->dest_dim[0] = x->dest_dim[1] = 64;
        return x;
    }
    static vxl_gl_state *state_of(t_ob3d *x) { return ob3d_get_scenegraph(x)->state; }
    static long depth(qor_linklist *stack) { return linklist_getsize(stack); }
    static float get_float(GLenum e)
    {
        // Some of these queries return up to four values, so the buffer has room for four although
        // only the first is handed back.
        float v[4] = {};
        glGetFloatv(e, v);
        return v[0];
    }
    static std::array<float, 4> get4(GLenum e)
    {
        std::array<float, 4> v{};
        glGetFloatv(e, v.data());
        return v;
    }
    static std::array<float, 4> material(GLenum e)
    {
        std::array<float, 4> v{};
        glGetMaterialfv(GL_FRONT, e, v.data());
        return v;
    }
    static std::array<int, 3> pixel(int px = 32, int py = 32)
    {
        unsigned char p[4] = {};
        glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    static void clear(float grey)
    {
        glDisable(GL_BLEND);
        glClearColor(grey, grey, grey, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static void draw(t_ob3d *x) { vxl_object_method(x->vxlob, S("drawimmediate")); }
    long posts_with(const std::string &text) const
    {
        // Counts lines that contain the text, not exact matches, over all that was captured since
        // the lines were last cleared.
        return long(std::count_if(console.lines.begin(), console.lines.end(),
                                  [&](const test::console_line &l) { return l.text.find(text) != std::string::npos; }));
    }

    test::console_capture console;
    test::ob3d_objects objects;
    test::standins standins;
    void *renderer = nullptr;
};

TEST_F(Pipeline, StateTheObjectsSettingsLeaveForItsDraw)
{
    struct row {
        const char *what;
        std::function<void(t_ob3d *)> set;
        std::function<void()> check;
    };
    const std::vector<row> rows = {
        {"blend_mode 6 12 lowers the destination to index 9",
         [](t_ob3d *x) {
             // Entry 0 is the source factor and entry 1 the destination. The 12 is past the last
             // index and is lowered to 9, while 6 is in range and gives GL_SRC_ALPHA.
             x->blend_enable = 1;
             x->blend_mode[0] = 6;
             x->blend_mode[1] = 12;
         },
         [] {
             EXPECT_TRUE(glIsEnabled(GL_BLEND));
             EXPECT_EQ(GLenum(get_float(GL_BLEND_DST)), vxl_gl_get_blend_mode(9));
             EXPECT_EQ(vxl_gl_get_blend_mode(9), GLenum(GL_ONE_MINUS_DST_ALPHA));
             EXPECT_EQ(GLenum(get_float(GL_BLEND_SRC)), GLenum(GL_SRC_ALPHA));
         }},
        {"point_size 0 gives 0.001", [](t_ob3d *x) { x->point_size = 0; },
         [] { EXPECT_NEAR(get_float(GL_POINT_SIZE), 0.001f, 1e-6f); }},
        {"poly_mode 1 2 and cull_face 2",
         [](t_ob3d *x) {
             // Entry 0 is the front face and entry 1 the back: 1 gives lines and 2 gives points. A
             // cull_face of 2 culls the front.
             x->poly_mode[0] = 1;
             x->poly_mode[1] = 2;
             x->cull_face = 2;
         },
         [] {
             // GL_POLYGON_MODE returns two values, front and back, so it needs its own array
             // instead of get_float.
             GLint m[2] = {};
             glGetIntegerv(GL_POLYGON_MODE, m);
             EXPECT_EQ(m[0], GL_LINE);
             EXPECT_EQ(m[1], GL_POINT);
             EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
             EXPECT_EQ(GLenum(get_float(GL_CULL_FACE_MODE)), GLenum(GL_FRONT));
         }},
        {"fog with a negative density gives 0",
         [](t_ob3d *x) {
             x->fog = 1;
             // In fog_params the density is at index 4, the start at 5 and the end at 6, after the
             // four colour values. Only the negative density is raised to 0; start and end pass
             // through.
             x->fog_params[4] = -3;
             x->fog_params[5] = 2;
             x->fog_params[6] = 9;
         },
         [] {
             EXPECT_TRUE(glIsEnabled(GL_FOG));
             EXPECT_EQ(get_float(GL_FOG_DENSITY), 0);
             EXPECT_EQ(get_float(GL_FOG_START), 2);
             EXPECT_EQ(get_float(GL_FOG_END), 9);
         }},
        {"depth off and no writes",
         [](t_ob3d *x) {
             x->depth_enable = 0;
             x->depth_write = 0;
         },
         [] {
             EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
             // Starts as true so that a query that wrote nothing would fail the check.
             GLboolean w = GL_TRUE;
             glGetBooleanv(GL_DEPTH_WRITEMASK, &w);
             EXPECT_EQ(w, GL_FALSE);
         }},
        {"tex_map 2 turns on sphere-map generation", [](t_ob3d *x) { x->tex_map = 2; },
         [] {
             EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
             GLint mode = 0;
             glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
             EXPECT_EQ(mode, GL_SPHERE_MAP);
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        t_ob3d *x = object();
        r.set(x);
        // Begin and end are called directly so that the check can run between them, while the
        // object's state is in force.
        ASSERT_EQ(ob3d_draw_begin(x, 0), VXL_ERR_NONE);
        r.check();
        EXPECT_EQ(ob3d_draw_end(x), VXL_ERR_NONE);
        // Checked after each row, though only the tex_map row turns generation on: the end must
        // not leave it on for the next object.
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        // Each row gets a fresh object, so the settings of one row can't carry over to another.
        objects.free(x->vxlob);
    }
}

TEST_F(Pipeline, InheritAllChangesNoStateButTheMatricesArePushedAndPopped)
{
    t_ob3d *x = object();
    x->inherit_all = 1;
    x->point_size = 9;
    x->blend_enable = 1;
    // GL is given values that differ from the object's, 3 against 9 and blending off against on,
    // so a preamble that applied the object's settings would show.
    glPointSize(3);
    glDisable(GL_BLEND);
    vxl_gl_state *s = state_of(x);
    const long mv = depth(s->modelview_stack), pr = depth(s->projection_stack);
    ASSERT_EQ(ob3d_draw_begin(x, 0), VXL_ERR_NONE);
    EXPECT_EQ(get_float(GL_POINT_SIZE), 3);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // An empty stack gets a base level at the first push. From 0 it goes to 2 during the draw and
    // back to 1; from 3 it would go to 4 and back to 3.
    EXPECT_EQ(depth(s->modelview_stack), std::max(mv, 1L) + 1);
    EXPECT_EQ(depth(s->projection_stack), std::max(pr, 1L) + 1);
    ob3d_draw_end(x);
    EXPECT_EQ(depth(s->modelview_stack), std::max(mv, 1L));
    EXPECT_EQ(depth(s->projection_stack), std::max(pr, 1L));
}

TEST_F(Pipeline, AnOverridingMaterialAndANodesMaskSupplyValues)
{
    void *mat = standins.make("vxl_gl_material", "pl_mat", "pl_ctx");
    ASSERT_NE(mat, nullptr);
    t_ob3d *m = vxl_ob3d_get_ob3d(mat);
    // With the mask at 1 the colour, the fog values and the diffuse below come from the material;
    // the same object is drawn again with 0 to show its own values return.
    m->override_mask = 1;
    std::copy_n(std::array<float, 4>{0, 1, 0, 1}.data(), 4, m->color);
    std::copy_n(std::array<float, 7>{0.1f, 0.2f, 0.3f, 1, 0.5f, 4, 40}.data(), 7, m->fog_params);
    std::copy_n(std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}.data(), 4, m->mat_diffuse);

    t_ob3d *x = object();
    x->material = S("pl_mat");
    x->fog = 1;
    x->lighting_enable = 1;
    x->auto_material = 0;
    ASSERT_EQ(ob3d_draw_begin(x, 0), VXL_ERR_NONE);
    EXPECT_EQ(get4(GL_CURRENT_COLOR), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(get_float(GL_FOG_START), 4);
    EXPECT_EQ(get_float(GL_FOG_END), 40);
    EXPECT_EQ(material(GL_DIFFUSE), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1}));
    ob3d_draw_end(x);

    // Without "override" the object's own values rule.
    m->override_mask = 0;
    ASSERT_EQ(ob3d_draw_begin(x, 0), VXL_ERR_NONE);
    // The object never set these, so they are its defaults: a 0.5 grey and, for the fog, an end at
    // 100.
    EXPECT_EQ(get4(GL_CURRENT_COLOR), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(get_float(GL_FOG_END), 100);
    ob3d_draw_end(x);

    // A node overriding the fog density gives start and end with it.
    void *node = objects.make("vxl_gl_node", 0xa0008, "pl_ctx");
    t_ob3d *n = vxl_ob3d_get_ob3d(node);
    // This bit covers the fog density. The node's white fog colour is set as well, to show that it
    // is not taken along.
    n->override_mask = 0x400000;
    std::copy_n(std::array<float, 7>{1, 1, 1, 1, 0.75f, 7, 70}.data(), 7, n->fog_params);
    // The node supplies values as the owner of the graph the object lives in, so y needs a context
    // of its own, owned with kind 2.
    t_ob3d *y = object("test_quad", "pl_node_ctx", node, 2);
    y->fog = 1;
    ASSERT_EQ(ob3d_draw_begin(y, 0), VXL_ERR_NONE);
    EXPECT_EQ(get_float(GL_FOG_DENSITY), 0.75f);
    EXPECT_EQ(get_float(GL_FOG_START), 7);
    EXPECT_EQ(get_float(GL_FOG_END), 70);
    EXPECT_EQ(get4(GL_FOG_COLOR), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0})); // the colour stays the object's
    ob3d_draw_end(y);
}

TEST_F(Pipeline, TwoCaptureNamesBeginWithAnExtraTargetAndEndBoth)
{
    void *a = standins.make("vxl_gl_texture", "pl_cap_a", "pl_ctx");
    void *b = standins.make("vxl_gl_texture", "pl_cap_b", "pl_ctx");
    t_ob3d *x = object();
    x->capture[0] = S("pl_cap_a");
    x->capture[1] = S("pl_cap_b");
    // The names are written into the record directly, so the count has to be set to match them.
    x->capture_count = 2;
    draw(x);
    // a captured with b conformed to it as its extra target.
    EXPECT_EQ(vxl_attr_getlong(a, S("capturing")), 2);
    EXPECT_EQ(vxl_attr_getlong(b, S("capturing")), 1);
    // A texture name above 0 shows that the draw also gave the second target a GL texture.
    EXPECT_GT(vxl_gl_texture_get_glname(b), 0);
}

TEST_F(Pipeline, TransformResetWithApplyTransform2IsOneProjectionLevelDeeperDuringTheDraw)
{
    t_ob3d *x = object();
    x->transform_reset = 3;
    x->apply_transform = 2;
    vxl_gl_state *s = state_of(x);
    vxl_gl_state_push_matrices(s); // a base level to count from
    const long base = depth(s->projection_stack);
    long during = 0;
    float projection[16] = {};
    // The depth is read inside the draw, since the extra level exists only between begin and end.
    draw_body() = [&] {
        during = depth(s->projection_stack);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
    };
    draw(x);
    // One level is the ordinary push and the second comes from the reset combined with
    // apply_transform 2. The end has to pop both, or the stack would grow with each draw.
    EXPECT_EQ(during, base + 2);
    EXPECT_EQ(depth(s->projection_stack), base);
    // perspective(45, 1, 0.001, 100): f = 1 / tan(22.5 degrees)
    EXPECT_NEAR(projection[5], 1 / std::tan(M_PI / 8), 1e-4);
    EXPECT_NEAR(projection[0], projection[5], 1e-4);
    // Takes off the base level this test pushed itself.
    vxl_gl_state_pop_matrices(s);
}

// The matrices the object was drawn with stay in its record after the end,
// also when its reset left a second projection level to pop.
TEST_F(Pipeline, TheEndKeepsTheMatricesTheObjectWasDrawnWith)
{
    struct case_t {
        const char *what;
        int64_t transform_reset, apply_transform;
    };
    for (const case_t &c : {case_t{"placed by its matrix", 0, 1}, case_t{"reset, one level deeper", 3, 2}}) {
        SCOPED_TRACE(c.what);
        t_ob3d *x = object();
        x->transform_reset = c.transform_reset;
        x->apply_transform = c.apply_transform;
        // Elements 12 to 14 of a column-major matrix hold the translation, so this makes the
        // modelview differ from the identity in the first case.
        x->matrix[12] = 0.25f; // moved along x
        std::array<float, 16> projection{}, modelview{};
        draw_body() = [&] {
            glGetFloatv(GL_PROJECTION_MATRIX, projection.data());
            glGetFloatv(GL_MODELVIEW_MATRIX, modelview.data());
        };
        draw(x);
        std::array<float, 16> kept_projection{}, kept_modelview{};
        std::copy_n(x->last_projection, 16, kept_projection.begin());
        std::copy_n(x->last_modelview, 16, kept_modelview.begin());
        // The comparison is exact, because the record should hold the very matrices GL had and not
        // recomputed ones.
        EXPECT_EQ(kept_projection, projection);
        EXPECT_EQ(kept_modelview, modelview);
        // Guards against a match of two zero-filled arrays, which would result if the draw body
        // never ran.
        EXPECT_NE(projection[0], 0);
    }
}

TEST_F(Pipeline, AMissingAnimationNodeIsReportedAtEveryDrawAndTheOwnNodeDraws)
{
    t_ob3d *x = object();
    qor_atom a;
    atom_setsym(&a, S("pl_no_such_node"));
    // Setting an unknown name is accepted here; the node is looked up at draw time, so the report
    // comes from the draws.
    object_attr_setvalueof(x->vxlob, S("anim"), 1, &a);
    long draws = 0;
    draw_body() = [&] { ++draws; };
    draw(x);
    draw(x);
    EXPECT_EQ(draws, 2);
    // One report for each of the two draws: the name stays pending after a failed lookup and is
    // tried again.
    EXPECT_EQ(posts_with("vxl.anim.node pl_no_such_node not found"), 2);
    EXPECT_EQ(x->anim, vxl_object_findregisteredbyptr(x->anim_node));
}

TEST_F(Pipeline, BoundsGiveTheBoxOfTheTransformedObject)
{
    t_ob3d *x = object();
    x->boundcalc = 1;
    const float bounds[6] = {-1, -1, -1, 1, 1, 1};
    std::copy_n(bounds, 6, x->bounds);
    const float pos[3] = {1, 2, 3}, scale[3] = {2, 1, 0.5f};
    vxl_attr_setfloat_array(x->anim_node, S("position"), 3, pos);
    vxl_attr_setfloat_array(x->anim_node, S("scale"), 3, scale);
    draw(x);
    // The box is min then max, each axis being position plus or minus scale: x is 1 - 2 to 1 + 2,
    // y is 2 - 1 to 2 + 1, z is 3 - 0.5 to 3 + 0.5.
    EXPECT_EQ(std::vector<float>(x->aabb, x->aabb + 6), (std::vector<float>{-1, 1, 2.5f, 3, 3, 3.5f}));
    EXPECT_EQ(x->bounds_dirty, 0);

    // Bounds of zero with no geometry cache: the box step alone ends, the draw goes on.
    std::fill_n(x->bounds, 6, 0.0f);
    // Lighting serves as a marker: finding it enabled shows that the preamble went on to set state
    // after the box step gave up.
    x->lighting_enable = 1;
    ASSERT_EQ(ob3d_draw_begin(x, 0), VXL_ERR_NONE);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    ob3d_draw_end(x);
}

TEST_F(Pipeline, PixelsOfColourBlendAndLighting)
{
    t_ob3d *x = object();
    std::copy_n(std::array<float, 4>{1, 0, 0, 1}.data(), 4, x->color);
    clear(0);
    draw(x);
    EXPECT_EQ(pixel(), (std::array<int, 3>{255, 0, 0}));

    // "add" of a 0.25 grey over a 64 grey.
    qor_atom a;
    atom_setsym(&a, S("add"));
    object_attr_setvalueof(x->vxlob, S("blend"), 1, &a);
    x->blend_enable = 1;
    // With alpha 1 the source adds 0.25 * 255, about 64, to the 64 already there, which makes 128.
    std::copy_n(std::array<float, 4>{0.25f, 0.25f, 0.25f, 1}.data(), 4, x->color);
    clear(64 / 255.0f);
    draw(x);
    for (int c : pixel())
        EXPECT_NEAR(c, 128, 1);

    // Fixed-function lighting: with no ambient, colour x diffuse x (N . L).
    t_ob3d *lit = object("test_quad_lit");
    // A position with w = 0 is a direction. It points along +z like the quad's normal, so N . L is
    // 1 and red comes to 0.5 * 0.5 * 255, about 64.
    const std::array<float, 4> color{0.5f, 0.25f, 0.75f, 1}, diffuse{0.5f, 0.5f, 0.5f, 1}, pos{0, 0, 1, 0};
    std::copy_n(color.data(), 4, lit->color);
    std::copy_n(diffuse.data(), 4, lit->light_diffuse);
    std::copy_n(pos.data(), 4, lit->light_position);
    lit->lighting_enable = 1;
    clear(0);
    draw(lit);
    const std::array<int, 3> got = pixel();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[size_t(i)], std::lround(color[size_t(i)] * diffuse[size_t(i)] * 255), 1) << i;
}

TEST_F(Pipeline, FailuresEndTheBeginAndHelpersGiveTheirMatrices)
{
    // Made without a context, so the object belongs to no graph and the begin has nowhere to take
    // its state from.
    void *o = objects.make("test_quad", 0);
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    EXPECT_EQ(ob3d_draw_begin(x, 0), VXL_ERR_GENERIC);
    EXPECT_EQ(posts_with("ob3d has no scenegraph"), 1);

    t_ob3d *y = object();
    // Both begin and end have to report the missing context by themselves, since end is also
    // called here after a begin that failed.
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(ob3d_draw_begin(y, 0), VXL_ERR_GENERIC);
    EXPECT_EQ(posts_with("ob3d_draw_begin: no context"), 1);
    EXPECT_EQ(ob3d_draw_end(y), VXL_ERR_GENERIC);
    EXPECT_EQ(posts_with("ob3d_draw_end: no context"), 1);
    // Makes the shared context current again; the GL calls below need one.
    test::gl_shared::get().context();

    // glRotatef's matrix, with the axis normalised.
    float built[16], gl[16];
    // The axis has length 2 on purpose. Without normalising, the matrix would differ from the one
    // glRotatef gives for the unit axis.
    vxl_gl_build_rotation_matrix(built, 30, 0, 0, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRotatef(30, 0, 0, 1);
    glGetFloatv(GL_MODELVIEW_MATRIX, gl);
    glPopMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(built[i], gl[i], 1e-6) << i;

    // A zero-height destination gives aspect 1 rather than a division fault.
    t_ob3d *cam = object("test_quad");
    cam->dest_dim[1] = 0;
    cam->transform_reset = 1;
    // The transformation step is called alone, and the height of 0 would make the aspect 64 / 0.
    // With reset 1 the x scale is 1 / aspect, so the expected 1 shows the fallback.
    ob3d_setup_tranformation(cam, 0, state_of(cam), nullptr);
    EXPECT_FLOAT_EQ(vxl_gl_state_projection_matrix(state_of(cam))[0], 1.0f);
}

// The steps' reports read GL's error only with checks on and dump the stacks
// only with matrix dumps on; with both off a draw leaves a queued error queued.
TEST_F(Pipeline, StepReportsFollowTheErrorCheckAndMatrixDumpSwitches)
{
    struct row {
        int64_t check, dump;
        long error_posts, dumps;
        GLenum left_queued;
    };
    // With checks on, the report reads the error and so removes it from GL's queue. With checks
    // off it must still be there after the draw, also when the dumps are on.
    const row rows[] = {
        {1, 0, 1, 0, GL_NO_ERROR},
        {0, 0, 0, 0, GL_INVALID_ENUM},
        {0, 1, 0, 1, GL_INVALID_ENUM},
    };
    // Both switches are process-wide, so they are saved here and put back right after each draw,
    // before the expectations run.
    const int64_t check = _vxl_glerrorcheck, dump = _vxl_glmatrixdebug;
    t_ob3d *x = object();
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "check " << r.check << " dump " << r.dump);
        // posts_with counts what has been captured so far, so each row has to start from an empty
        // list.
        console.lines.clear();
        glEnable(0xFFFF); // GL_INVALID_ENUM queued before the draw
        _vxl_glerrorcheck = r.check;
        _vxl_glmatrixdebug = r.dump;
        draw(x);
        _vxl_glerrorcheck = check;
        _vxl_glmatrixdebug = dump;
        EXPECT_EQ(posts_with("ob3d_draw_preamble initial: GL Error: Invalid enumeration"), r.error_posts);
        EXPECT_EQ(posts_with("BEGIN: ob3d_draw_preamble initial"), r.dumps);
        EXPECT_EQ(glGetError(), r.left_queued);
        // Drains a further error flag, should one be set, before the next row queues its own.
        glGetError();
    }
}

} // namespace

namespace {

TEST_F(Pipeline, AnimationNodeParentsAreRootedAtTheGraphOwnerAndCyclesEnd)
{
    t_ob3d *x = object();
    t_ob3d *r = vxl_ob3d_get_ob3d(renderer);
    auto *own = static_cast<vxl_anim_node *>(x->anim_node);
    // The node is marked as not dirty and cut loose from its parent, so the update has to notice
    // the missing root even when nothing else changed.
    own->dirty = 0;
    own->anim = _vxl_sym_nothing;
    ob3d_update_from_anim_node(x, ob3d_get_scenegraph(x), 0);
    EXPECT_EQ(own->anim, r->anim); // reattached under the renderer's node

    // A loop of parents that never reaches the owner ends, and its top is reattached.
    void *other = vxl_object_new(S("vxl_anim_node"));
    auto *b = static_cast<vxl_anim_node *>(other);
    own->dirty = b->dirty = 0;
    // The two nodes now name each other as parent. The walk up from `own` reaches `b` last before
    // it would repeat, so `b` is the one hung under the renderer's node and `own` stays under `b`.
    own->anim = b->name;
    b->anim = own->name;
    ob3d_update_from_anim_node(x, ob3d_get_scenegraph(x), 0);
    EXPECT_EQ(b->anim, r->anim);
    EXPECT_EQ(own->anim, b->name);
    // Moves the object's node off `b` before `b` is freed, so it doesn't keep the name of a node
    // that no longer exists.
    own->anim = r->anim;
    vxl_object_free(other);
}

TEST_F(Pipeline, SetupRenderingNeedsGraphAndLightingOwners)
{
    t_ob3d *x = object();
    vxl_gl_scenegraph *g = ob3d_get_scenegraph(x);
    EXPECT_EQ(vxl_gl_scenegraph_setup_rendering(g), VXL_ERR_NONE);
    // The owner is put back before the last check, so the graph is whole again when the fixture is
    // taken down.
    void *owner = g->owner;
    g->owner = nullptr;
    EXPECT_EQ(vxl_gl_scenegraph_setup_rendering(g), VXL_ERR_GENERIC);
    EXPECT_EQ(posts_with("vxl.gl.scenegraph: setup_rendering, invalid owner"), 1);
    g->owner = owner;
    EXPECT_EQ(vxl_gl_scenegraph_setup_rendering(nullptr), VXL_ERR_GENERIC);
}

} // namespace

namespace {

TEST_F(Pipeline, BindingFollowsBindFlagsAndEndUnbindsTheSame)
{
    // The shader is heard through what it binds on its unit 0: any object
    // answering "bind" and "unbind" will do, so a recording stand-in.
    auto *shader = static_cast<vxl_gl_shader *>(standins.make_real("vxl_gl_shader", "pl_shader", "pl_ctx"));
    ASSERT_NE(shader, nullptr);
    void *shader_unit = standins.make(test::recording_material, "pl_shader_unit", "pl_ctx");
    // The slot is filled directly, so whatever binds the shader reaches the recorder, which logs
    // the calls it gets.
    shader->units[0] = shader_unit;
    // The material is heard the same way, through its own shader; with
    // nothing pending its "bind" goes straight to that shader.
    auto *mat = static_cast<vxl_gl_material *>(standins.make("vxl_gl_material", "pl_bind_mat", "pl_ctx"));
    ASSERT_NE(mat, nullptr);
    void *mat_unit = standins.make(test::recording_material, "pl_mat_unit", "pl_ctx");
    mat->shader->units[0] = mat_unit;
    mat->rebuild = mat->generate = 0;
    struct row {
        long bind_flags;
        bool shader_hears; // else the material
    };
    // With both flags set the material wins and the object's shader is not bound at all.
    for (const row &r : {row{VXL_OB3D_BIND_SHADER, true}, row{VXL_OB3D_BIND_MATERIAL, false},
                         row{VXL_OB3D_BIND_SHADER | VXL_OB3D_BIND_MATERIAL, false}}) {
        SCOPED_TRACE(r.bind_flags);
        test::standin_log().clear();
        t_ob3d *x = object();
        x->shader = S("pl_shader");
        x->material = S("pl_bind_mat");
        x->bind_flags = r.bind_flags;
        draw(x);
        const std::vector<std::string> heard{"bind 0", "unbind 0"}, none;
        // Exactly one bind followed by one unbind on unit 0 is expected from the chosen side, and
        // silence from the other; a missing unbind or a second bind fails.
        EXPECT_EQ(standin_heard(shader_unit), r.shader_hears ? heard : none);
        EXPECT_EQ(standin_heard(mat_unit), r.shader_hears ? none : heard);
        objects.free(x->vxlob);
    }
}

TEST_F(Pipeline, TransformResetGivesItsProjection)
{
    struct row {
        long reset;
        float p0, p5; // the projection's x and y scale
    };
    const float f45 = float(1 / std::tan(M_PI / 8));
    const float aspect = 2;
    // Resets 1 and 2 have a y scale of 1, and 3 and 4 have 1 / tan(22.5 degrees), about 2.414.
    // Resets 1 and 3 divide the x scale by the aspect of 128 / 64 = 2, giving 0.5 and 1.207; 2 and
    // 4 ignore it.
    for (const row &r : {row{1, 1 / aspect, 1}, row{2, 1, 1}, row{3, f45 / aspect, f45}, row{4, f45, f45}}) {
        SCOPED_TRACE(r.reset);
        t_ob3d *x = object();
        x->dest_dim[0] = 128;
        x->dest_dim[1] = 64;
        x->transform_reset = r.reset;
        float projection[16] = {}, modelview[16] = {};
        draw_body() = [&] {
            glGetFloatv(GL_PROJECTION_MATRIX, projection);
            glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        };
        draw(x);
        EXPECT_NEAR(projection[0], r.p0, 1e-5);
        EXPECT_NEAR(projection[5], r.p5, 1e-5);
        EXPECT_EQ(modelview[0], 1);
        objects.free(x->vxlob);
    }
}

TEST_F(Pipeline, AUserNodeIsAttachedOnceFoundAndRefusedWhenTakenOrOfAnotherClass)
{
    t_ob3d *x = object();
    t_ob3d *y = object();
    void *user = vxl_object_new(S("vxl_anim_node"));
    // The node was created without a name, so the one it is registered under is read back for use
    // in the "anim" attribute.
    qor_symbol *user_name = static_cast<vxl_anim_node *>(user)->name;
    void *plain = standins.make_real("vxl_gl_shader", "pl_not_a_node", "pl_ctx");
    (void)plain;
    qor_atom a;
    atom_setsym(&a, user_name);
    object_attr_setvalueof(x->vxlob, S("anim"), 1, &a);
    draw(x);
    EXPECT_EQ(x->anim, user_name);
    // The link runs both ways: the object names the node and the node names the object. An
    // occupied target is what makes the second object's claim fail.
    EXPECT_EQ(static_cast<vxl_anim_node *>(user)->target, x->name);
    // A second object cannot take the node and falls back to its own.
    object_attr_setvalueof(y->vxlob, S("anim"), 1, &a);
    draw(y);
    EXPECT_EQ(posts_with("vxl.anim.node does not allow multiple ob3d attachments"), 1);
    EXPECT_EQ(y->anim, vxl_object_findregisteredbyptr(y->anim_node));
    // A refused name is dropped from pending, unlike a name that isn't found, which is tried again
    // at the next draw.
    EXPECT_EQ(y->pending_anim, _vxl_sym_nothing);
    // A name of something else falls back the same way.
    atom_setsym(&a, S("pl_not_a_node"));
    object_attr_setvalueof(y->vxlob, S("anim"), 1, &a);
    draw(y);
    EXPECT_EQ(posts_with("pl_not_a_node exists and is not an vxl.anim.node"), 1);
    EXPECT_EQ(y->anim, vxl_object_findregisteredbyptr(y->anim_node));
    // Lets the object go of the user's node before that node is freed.
    atom_setsym(&a, _vxl_sym_nothing);
    object_attr_setvalueof(x->vxlob, S("anim"), 1, &a);
    vxl_object_free(user);
}

TEST_F(Pipeline, SetupAsksTheRendererAndAttributePushIsUndone)
{
    t_ob3d *x = object();
    x->point_size = 5;
    // GL's size differs from the object's 5, so a result of 2 after the draw can only come from
    // the attributes being restored.
    glPointSize(2);
    // The switch is process-wide, so it is on for this one draw only.
    _vxl_glattribpush = 1;
    vxl_object_method(x->vxlob, S("draw"));
    _vxl_glattribpush = 0;
    EXPECT_EQ(get_float(GL_POINT_SIZE), 2); // the pushed attributes came back
    EXPECT_EQ(vxl_gl_getactiveqorob(), nullptr);
    // A depth of 0 shows that the begin and the end of the draw balanced.
    EXPECT_EQ(ob3d_get_scenegraph(x)->state->draw_depth, 0);
}

} // namespace

namespace {

TEST_F(Pipeline, EndDrawsTheAxesAndTheBoundsBox)
{
    t_ob3d *x = object();
    // A black quad on a black target leaves the axes and the box as the only coloured pixels.
    std::copy_n(std::array<float, 4>{0, 0, 0, 1}.data(), 4, x->color);
    x->axes = 1;
    x->drawbounds = 1;
    x->depth_enable = 0; // the axes lie in the quad's plane
    const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    std::copy_n(box, 6, x->bounds);
    clear(0);
    draw(x);
    const std::array<int, 3> red{255, 0, 0}, green{0, 255, 0}, white{255, 255, 255};
    // Clip 0 maps to 32, the border between pixel rows 31 and 32, so the line may land on either
    // and both are accepted. The box edge at -0.5 maps to 16 in the same way, between columns 15
    // and 16.
    EXPECT_TRUE(pixel(48, 32) == red || pixel(48, 31) == red);     // the x axis, its colour clamped
    EXPECT_TRUE(pixel(32, 48) == green || pixel(31, 48) == green); // the y axis
    EXPECT_TRUE(pixel(16, 24) == white || pixel(15, 24) == white); // the box's left edge
    // Pixel (24, 40) is at clip (-0.25, 0.25), inside the box but off both axes and its edges,
    // which shows that the box is drawn as lines and not filled.
    EXPECT_EQ(pixel(24, 40), (std::array<int, 3>{0, 0, 0}));    // inside, the quad
}

} // namespace

// Shadow maps: the distances a directional light writes over a plane and a
// box, which objects cast, nodes and their cycles, the blur, the quality
// table, the shadow camera's lens, far distance and orientation, and the
// built-in descriptions.
// The program's link status is read straight from GL.
#define GL_GLEXT_PROTOTYPES 1
#include "gl/materials/light_fixture.hpp"
#include "support/atoms.hpp"
#include "support/matrix.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using test::S;

// A 3D class without depth attributes that fills the view when it is drawn.
struct flat_quad {
    qor_object ob;
    t_ob3d *ob3d;
};

void *flat_quad_new(qor_symbol *context)
{
    static qor_class *c = nullptr;
    if (!c) {
        c = vxl_class_new("light_shadow_test.flat_quad", QOR_METHOD(flat_quad_new), QOR_METHOD(vxl_ob3d_free),
                          sizeof(flat_quad), QOR_A_DEFSYM, 0);
        vxl_ob3d_setup(c, offsetof(flat_quad, ob3d), VXL_OB3D_NO_DEPTH);
        vxl_class_addmethod(c, QOR_METHOD(+[](void *) -> void * {
                                glBegin(GL_QUADS);
                                for (auto [x, y] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1},
                                                    std::pair{-1, 1}})
                                    glVertex3f(float(x) * 10, float(y) * 10, 0);
                                glEnd();
                                return nullptr;
                            }),
                            "ob3d_draw", QOR_A_CANT, 0);
        vxl_class_register(c);
    }
    auto *x = static_cast<flat_quad *>(vxl_object_alloc(c));
    return x ? vxl_ob3d_new(x, context) : nullptr;
}

class ShadowMap : public test::light_scene {
protected:
    // A directional light straight down the z axis with a map of 512 x 512
    // covering -5..5 in x and y.
    vxl_gl_light *down_light()
    {
        return light({"@direction", "0", "0", "-1", "@shadows", "1", "@shadowrange", "5", "@shadowblur", "0",
                      "@shadowquality", "lo"});
    }
    // A new light joins its graph's list at its first frame and casts from
    // the next one.
    vxl_gl_light *casting_light(std::vector<const char *> words)
    {
        vxl_gl_light *x = light(words);
        frame();
        return x;
    }
    // Cell (x, y) of a map read back as float32, planes alpha, red, green, blue.
    std::vector<float> cell(void *texture, int64_t px, int64_t py)
    {
        long dim[2] = {};
        vxl_attr_getlong_array(texture, gensym("dim"), 2, dim);
        if (!map || test::info_of(map.get()).dim[0] != dim[0])
            map = test::make("float32", 4, {dim[0], dim[1]});
        qor_atom a = test::O(map.get());
        EXPECT_EQ(vxl_gl_texture_tomatrix(texture, gensym("tomatrix"), 1, &a), VXL_ERR_NONE);
        const vxl_matrix_info i = test::info_of(map.get());
        char *data = nullptr;
        vxl_object_method(map.get(), _vxl_sym_getdata, &data);
        const auto *c = reinterpret_cast<const float *>(data + py * i.dimstride[1] + px * i.dimstride[0]);
        return {c[0], c[1], c[2], c[3]};
    }
    // The map's world point (x, y) for the light of down_light: its frame
    // turns the map's axes to -x and -y.
    std::vector<float> at(vxl_gl_light *x, double wx, double wy) { return at(x->shadow_texture, wx, wy); }
    std::vector<float> at(void *texture, double wx, double wy)
    {
        const double texel = 10.0 / 512;
        return cell(texture, int64_t(256 - wx / texel), int64_t(256 - wy / texel));
    }
    void *shape(const char *context, std::vector<const char *> words)
    {
        words.insert(words.begin(), context);
        return lib(box("vxl.gl.shape", words));
    }
    // A plane at z 0 covering -4..4, and a box of half size 0.5 standing on it.
    void plane_and_box(const char *context)
    {
        shape(context, {"@shape", "plane", "@scale", "4", "4", "1", "@lighting_enable", "1"});
        shape(context, {"@shape", "cube", "@position", "0", "0", "0.5", "@scale", "0.5", "0.5", "0.5",
                        "@lighting_enable", "1"});
    }
    static bool empty(const std::vector<float> &c) { return c == std::vector<float>{1, 1, 1, 1}; }
    test::matrix_ptr map;
};

TEST_F(ShadowMap, ADirectionalLightWritesTheDistanceAndItsSquareSmallerOnTheBox)
{
    vxl_gl_light *x = down_light();
    plane_and_box(ctx.c_str());
    frame();
    frame();
    const std::vector<float> plane = at(x, 3, 3), top = at(x, 0, 0), outside = at(x, 4.8, 4.8);
    for (const std::vector<float> &c : {plane, top}) {
        EXPECT_GT(c[1], 0);
        EXPECT_LT(c[1], 1);
        EXPECT_NEAR(c[2], c[1] * c[1], 1e-3);
        EXPECT_FLOAT_EQ(c[0], 1);
    }
    EXPECT_LT(top[1], plane[1]) << "the box's top is nearer the light";
    // The camera sits 0.6 x 5 beyond the viewer's focus, at z 2 over the plane:
    // depth runs from its near clip (the viewer's, 0.1) to the viewer's far clip.
    EXPECT_NEAR(plane[1], (2 - 0.1) / (100 - 0.1), 2e-3);
    EXPECT_NEAR(top[1], (1 - 0.1) / (100 - 0.1), 2e-3);
    EXPECT_TRUE(empty(outside));
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
}

TEST_F(ShadowMap, OnlyLitShadowCastingObjectsWithDepthAppear)
{
    vxl_gl_light *x = down_light();
    frame();
    frame();
    EXPECT_TRUE(empty(at(x, 0, 0))) << "an empty scene";

    const struct {
        const char *attr, *value;
    } refused[] = {{"shadow_caster", "0"}, {"lighting_enable", "0"}};
    for (const auto &r : refused) {
        void *plane = shape(ctx.c_str(), {"@shape", "plane", "@scale", "4", "4", "1", "@lighting_enable", "1"});
        set(plane, r.attr, {r.value});
        frame();
        EXPECT_TRUE(empty(at(x, 0, 0))) << r.attr;
        set(plane, "enable", {"0"});
        set(plane, "shadow_caster", {"0"});
    }
    void *quad = flat_quad_new(gensym(ctx.c_str()));
    ASSERT_NE(quad, nullptr);
    set(quad, "lighting_enable", {"1"});
    frame();
    EXPECT_TRUE(empty(at(x, 0, 0))) << "a class without depth";
    vxl_object_free(quad);
}

TEST_F(ShadowMap, AnEnabledNodesChildrenCastAndANodeCycleEnds)
{
    vxl_gl_light *x = down_light();
    const std::string a = unique("lt_node_a"), b = unique("lt_node_b");
    void *node = lib(box("vxl.gl.node", {ctx.c_str(), "@name", a.c_str()}));
    plane_and_box(a.c_str());
    frame();
    frame();
    EXPECT_FALSE(empty(at(x, 0, 0)));

    // Nodes naming each other's graphs: each graph is walked once.
    box("vxl.gl.node", {a.c_str(), "@name", b.c_str()});
    box("vxl.gl.node", {b.c_str(), "@name", a.c_str()});
    frame();
    EXPECT_FALSE(empty(at(x, 0, 0)));

    set(node, "enable", {"0"});
    frame();
    EXPECT_TRUE(empty(at(x, 0, 0)));
}

TEST_F(ShadowMap, TheBlurRunsBothSlabsAndNamesTheSecondsOutput)
{
    vxl_gl_light *x = down_light();
    set(x, "shadowblur", {"0.2"});
    plane_and_box(ctx.c_str());
    frame();
    frame();
    EXPECT_EQ(vxl_attr_getsym(x, gensym("shadowtexoutname")), vxl_attr_getsym(x->blur[1], gensym("out_name")));
    // Its weights sum to 1: over the flat plane the blurred map is the map;
    // at the box's edge it lies between the box and the plane.
    void *blurred = vxl_object_method(x->blur[1], gensym("get_output"));
    const float plane = at(x, 3, 3)[1], top = at(x, 0, 0)[1], edge = at(x, 0.5, 0)[1];
    EXPECT_NEAR(at(blurred, 3, 3)[1], plane, 1e-3);
    EXPECT_NEAR(at(blurred, 0, 0)[1], top, 1e-3);
    const float blurred_edge = at(blurred, 0.5, 0)[1];
    EXPECT_GT(blurred_edge, std::min(top, edge) + 1e-4);
    EXPECT_LT(blurred_edge, plane);
    const double widths[2][2] = {{0.002, 0}, {0, 0.002}};
    for (int k = 0; k < 2; ++k) {
        qor_atom name = S("width"), rv{};
        ASSERT_EQ(object_method_typed(x->blur[k], gensym("getparamval"), 1, &name, &rv), QOR_ERR_NONE);
        long n = 0;
        qor_atom *v = nullptr;
        ASSERT_EQ(object_getvalueof(atom_getobj(&rv), &n, &v), QOR_ERR_NONE);
        ASSERT_EQ(n, 2);
        EXPECT_NEAR(atom_getfloat(v), widths[k][0], 1e-7) << k;
        EXPECT_NEAR(atom_getfloat(v + 1), widths[k][1], 1e-7) << k;
        sysmem_freeptr(v);
        object_free(atom_getobj(&rv));
        // The slabs adapt to the map.
        long dim[2] = {};
        vxl_attr_getlong_array(vxl_object_method(x->blur[k], gensym("get_output")), gensym("dim"), 2, dim);
        EXPECT_EQ(dim[0], 512);
    }
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
}

TEST_F(ShadowMap, QualityWordsSetTheMapAndBlurOutputs)
{
    vxl_gl_light *x = light();
    const struct {
        const char *word;
        long size;
        const char *type;
    } rows[] = {{"hi", 4096, "float32"}, {"med-hi", 2048, "float32"}, {"med-lo", 1024, "float16"},
                {"xyz", 512, "float16"}, {"lo", 512, "float16"},      {"med", 1024, "float32"}};
    for (const auto &r : rows) {
        set(x, "shadowquality", {r.word});
        EXPECT_EQ(vxl_attr_getsym(x, gensym("shadowquality")), gensym(r.word));
        for (void *t : {x->shadow_texture, vxl_object_method(x->blur[0], gensym("get_output")),
                        vxl_object_method(x->blur[1], gensym("get_output"))}) {
            long dim[2] = {};
            vxl_attr_getlong_array(t, gensym("dim"), 2, dim);
            EXPECT_EQ(dim[0], r.size) << r.word;
            EXPECT_EQ(dim[1], r.size) << r.word;
            EXPECT_EQ(vxl_attr_getsym(t, gensym("type")), gensym(r.type)) << r.word;
        }
    }
}

TEST_F(ShadowMap, TheShadowCameraFollowsTheLightsTypeAndTheViewer)
{
    vxl_gl_light *x = casting_light({"@shadows", "1", "@shadowquality", "lo", "@type", "spot"});
    const struct {
        float spot_angle, lens;
    } lenses[] = {{100, 120}, {0.5f, 1}, {160, 175}, {10, 12}};
    for (const auto &l : lenses) {
        vxl_attr_setfloat(x, gensym("spot_angle"), l.spot_angle);
        frame();
        EXPECT_FLOAT_EQ(float(vxl_attr_getfloat(x->shadow_camera, gensym("lens_angle"))), l.lens) << l.spot_angle;
        EXPECT_FLOAT_EQ(float(vxl_attr_getfloat(x->shadow_camera, gensym("far_clip"))), 50);
    }
    // The viewport covers the whole map, whatever its size.
    long viewport[4] = {};
    vxl_attr_getlong_array(x->shadow_camera, gensym("viewport"), 4, viewport);
    EXPECT_EQ(std::vector<long>(viewport, viewport + 4), (std::vector<long>{0, 0, 512, 512}));
    set(x, "type", {"point"});
    frame();
    EXPECT_FLOAT_EQ(float(vxl_attr_getfloat(x->shadow_camera, gensym("lens_angle"))), 120);

    // A directional light's far distance is the viewer's, at most 1000.
    set(x, "type", {"directional"});
    void *viewer = lib(box("vxl.gl.camera", {ctx.c_str()}));
    for (auto [far, expected] : {std::pair{5000.0f, 1000.0f}, std::pair{1000.0f, 1000.0f}, std::pair{500.5f, 500.0f}}) {
        vxl_attr_setfloat(viewer, gensym("far_clip"), far);
        frame();
        EXPECT_FLOAT_EQ(float(vxl_attr_getfloat(x->shadow_camera, gensym("far_clip"))), expected) << far;
    }
}

TEST_F(ShadowMap, ALightAlongYLooksUpAlongZAndNoRangeKeepsTheMatrixFinite)
{
    vxl_gl_light *x = casting_light({"@shadows", "1", "@shadowquality", "lo", "@direction", "0", "1", "0"});
    frame();
    // Its frame: z the negated direction, x = z x up, y = z x x, with up
    // (0, 0, 1) as (0, 1, 0) lies along z.
    const std::vector<float> q = floats(x->shadow_camera, "quat", 4);
    const vxl_quat quat{q[0], q[1], q[2], q[3]};
    const struct {
        vxl_vec3 axis, turned;
    } axes[] = {{{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}}};
    for (const auto &a : axes) {
        vxl_vec3 out;
        vxl_quat_mult_vec3(&out, &quat, &a.axis);
        EXPECT_NEAR(out.x, a.turned.x, 1e-4);
        EXPECT_NEAR(out.y, a.turned.y, 1e-4);
        EXPECT_NEAR(out.z, a.turned.z, 1e-4);
    }

    for (const char *range : {"0", "-3"}) {
        set(x, "shadowrange", {range});
        set(x, "direction", {"-1", "-1", "-1"});
        frame();
        for (float v : floats(x, "viewproj_matrix", 16))
            EXPECT_TRUE(std::isfinite(v)) << range;
        for (float v : floats(x->shadow_camera, "position", 3))
            EXPECT_TRUE(std::isfinite(v)) << range;
    }
}

TEST_F(ShadowMap, TheBuiltInDescriptionsLink)
{
    for (const char *type : {"directional", "point"}) {
        vxl_gl_light *x = light({"@shadows", "1", "@shadowquality", "lo", "@type", type});
        plane_and_box(ctx.c_str());
        frame();
        frame();
        std::vector<vxl_gl_shader *> shaders{x->casters[0], x->casters[1]};
        for (vxl_gl_slab *s : x->blur)
            shaders.push_back(static_cast<vxl_gl_shader *>(vxl_object_method(s, gensym("get_shader"))));
        for (vxl_gl_shader *s : shaders) {
            ASSERT_EQ(vxl_gl_shader_bind(s, gensym("bind"), 0, nullptr), VXL_ERR_NONE) << type;
            const GLuint program = GLuint(vxl_gl_shader_get_program_handle(s));
            vxl_gl_shader_unbind(s, gensym("unbind"), 0, nullptr);
            ASSERT_NE(program, 0u) << type;
            GLint linked = 0;
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
            EXPECT_EQ(linked, GL_TRUE) << type;
        }
        EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty()) << type;
    }
}

} // namespace

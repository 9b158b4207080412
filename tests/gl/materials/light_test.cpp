// The light: what a new light holds and owns, the OpenGL light it loads,
// the node filter, regenerating materials only on a change, its place in
// the light list, the move out of a node's context, its relays and its
// read-only getters; and a lit sphere drawn through the renderer.
#include "gl/context/touch_watch.hpp"
#include "gl/materials/light_fixture.hpp"
#include "support/atoms.hpp"
#include "support/inspector.hpp"
#include "support/matrix.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using test::F;
using test::S;

void expect_near(const std::vector<float> &got, const std::vector<float> &want, float tolerance = 1e-4f)
{
    // The assertion returns from this helper alone, so the calling test goes on after a size
    // mismatch. It is needed before the loop, which would otherwise index past the end of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

// Counts the "rebuild" its graph sends it, as a material hears it.
struct rebuild_counter {
    // The object header has to come first, because the host's object pointer and the
    // rebuild_counter pointer are the same address.
    qor_object ob;
    // A running total that starts at the zero object_alloc leaves and is not reset between steps,
    // so a test compares it with cumulative counts.
    long rebuilds;
};

void *count_rebuild(rebuild_counter *x)
{
    ++x->rebuilds;
    return nullptr;
}

// Makes a counter that belongs to the caller, who frees it with object_free. The class has no
// constructor, so the object comes straight from object_alloc.
rebuild_counter *new_counter()
{
    // The static initializer runs once per process, so the class is built on the first call and
    // shared by later counters.
    static qor_class *c = [] {
        qor_class *k = class_new("light_test.rebuild_counter", nullptr, nullptr, sizeof(rebuild_counter), nullptr, 0);
        class_addmethod(k, QOR_METHOD(count_rebuild), "rebuild", QOR_A_CANT, 0);
        return k;
    }();
    return static_cast<rebuild_counter *>(object_alloc(c));
}

class Light : public test::light_scene {
protected:
    // The objects a light makes and frees: its casters, camera, map and slabs.
    static std::vector<void *> owned_by(vxl_gl_light *x)
    {
        // Order matters to no caller: the tests loop over the list to check that these objects
        // share the light's context, at creation and after a move.
        return {x->casters[0], x->casters[1], x->shadow_camera, x->shadow_texture, x->blur[0], x->blur[1]};
    }
};

TEST_F(Light, ANewLightHoldsItsDefaultsAndAMediumFloatMap)
{
    // With no words the box gets just the context's name, so the values read below are the light's
    // own defaults.
    vxl_gl_light *x = light();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(vxl_attr_getsym(x, gensym("type")), gensym("directional"));
    expect_near(floats(x, "direction", 3), {-1, -1, -1});
    expect_near(floats(x, "lookat", 3), {0, 0, 0});
    // The three vectors agree with each other: the position (1, 1, 1) plus the direction (-1, -1,
    // -1) gives the lookat (0, 0, 0).
    expect_near(floats(x, "position", 3), {1, 1, 1});
    expect_near(floats(x, "ambient", 4), {0, 0, 0, 1});
    expect_near(floats(x, "diffuse", 4), {1, 1, 1, 1});
    expect_near(floats(x, "specular", 4), {1, 1, 1, 1});
    for (auto [attr, value] : {std::pair{"spot_angle", 90.0}, std::pair{"spot_falloff", 0.0},
                               std::pair{"atten_const", 1.0}, std::pair{"atten_linear", 0.0},
                               std::pair{"atten_quad", 0.0}, std::pair{"shadowrange", 50.0},
                               std::pair{"shadowblur", 0.2}})
        EXPECT_NEAR(vxl_attr_getfloat(x, gensym(attr)), value, 1e-6) << attr;
    // Shadows start off, yet the map, camera and slabs checked below exist already; turning
    // shadows on is not what creates them.
    EXPECT_EQ(vxl_attr_getlong(x, gensym("shadows")), 0);
    EXPECT_EQ(vxl_attr_getsym(x, gensym("shadowquality")), gensym("med"));

    // The map and both blur outputs are 1024 x 1024 "float32", with the
    // shadow defaults; the camera waits disabled with an absolute viewport.
    std::vector<void *> maps{x->shadow_texture};
    for (vxl_gl_slab *s : x->blur)
        maps.push_back(vxl_object_method(s, gensym("get_output")));
    for (void *t : maps) {
        long dim[2] = {};
        vxl_attr_getlong_array(t, gensym("dim"), 2, dim);
        EXPECT_EQ(dim[0], 1024);
        EXPECT_EQ(dim[1], 1024);
        EXPECT_EQ(vxl_attr_getsym(t, gensym("type")), gensym("float32"));
        EXPECT_EQ(vxl_attr_getlong(t, gensym("rectangle")), 0);
        EXPECT_EQ(vxl_attr_getlong(t, gensym("anisotropy")), 16);
        EXPECT_EQ(vxl_attr_getsym(t, gensym("wrap")), gensym("clampborder"));
        // White means distance 1, the far end of the range. The border gives it to reads outside
        // the map and the erase color to cells no caster covers, so both count as having nothing
        // in front of them.
        expect_near(floats(t, "bordercolor", 4), {1, 1, 1, 1});
        expect_near(floats(t, "erase_color", 4), {1, 1, 1, 1});
    }
    // The map keeps the size its quality word sets, while the blur slabs adapt to the map they are
    // given.
    EXPECT_EQ(vxl_attr_getlong(x->shadow_texture, gensym("adapt")), 0);
    EXPECT_EQ(vxl_attr_getlong(x->shadow_camera, gensym("enable")), 0);
    EXPECT_EQ(vxl_attr_getsym(x->shadow_camera, gensym("vp_mode")), gensym("absolute"));
    EXPECT_EQ(vxl_attr_getsym(x, gensym("shadowcamoutname")), vxl_attr_getsym(x->shadow_camera, gensym("name")));
    // Its own objects all draw into its context.
    for (void *o : owned_by(x))
        EXPECT_EQ(vxl_attr_getsym(o, gensym("drawto")), gensym(ctx.c_str()));
}

TEST_F(Light, ItsAttributesComeInOrderWithTheirFlagsAndLabels)
{
    // The returned instance is not kept, as the checks below read the class and its attribute
    // metadata.
    light();
    qor_class *c = vxl_class_findbyname(gensym("vxl_gl_light"));
    ASSERT_NE(c, nullptr);
    const struct {
        const char *name;
        long flags;
        const char *label, *introduced;
    } rows[] = {
        {"shadows", 0x8040000, "Shadows", "7.0.0"},
        {"direction", 0x8040000, "Direction", ""},
        {"lookat", 0x8040000, "Lookat", ""},
        {"type", 0x8040000, "Type", ""},
        {"ambient", 0x8040000, "Ambient", ""},
        {"diffuse", 0x8040000, "Diffuse", ""},
        {"specular", 0x8040000, "Specular", ""},
        {"spot_angle", 0x8040000, "Spot Angle", ""},
        {"spot_falloff", 0x8040000, "Spot Faloff", ""},
        {"atten_const", 0x8040000, "Atten Constant", ""},
        {"atten_linear", 0x8040000, "Atten Linear", ""},
        {"atten_quad", 0x8040000, "Atten Quadratic", ""},
        {"shadowrange", 0x8040000, "Shadow Range", "7.0.0"},
        {"shadowblur", 0x8040000, "Shadow Blur", "7.0.0"},
        {"shadowtexoutname", 0x40200, "Shadow Tex Out Name", "7.0.0"},
        {"viewproj_matrix", 0x40200, "View Proj Matrix", "7.0.0"},
        {"shadowquality", 0x8040000, "Shadow Quality", "7.0.0"},
        {"shadowcamoutname", 0x302, "", ""},
    };
    for (const auto &r : rows) {
        auto *attr = static_cast<vxl_attr *>(vxl_class_attr_get(c, gensym(r.name)));
        // Stops the test on a missing attribute, since the next line dereferences the pointer.
        ASSERT_NE(attr, nullptr) << r.name;
        EXPECT_EQ(attr->flags, r.flags) << r.name;
        EXPECT_EQ(test::inspector_meta("vxl_gl_light", r.name, "label"), r.label) << r.name;
        EXPECT_EQ(test::inspector_meta("vxl_gl_light", r.name, "introduced"), r.introduced) << r.name;
    }
    EXPECT_EQ(test::inspector_meta("vxl_gl_light", "type", "enumvals"), "point directional spot");
    EXPECT_EQ(test::inspector_meta("vxl_gl_light", "shadowquality", "enumvals"), "lo med-lo med med-hi hi");

    // The light's rows follow the 3D-object attributes, in table order.
    long n = 0;
    // The key array is allocated by the call and released below with sysmem_freeptr; the symbols
    // it points to are not freed.
    qor_symbol **names = nullptr;
    ASSERT_EQ(hashtab_getkeys(static_cast<qor_hashtab *>(class_attr_table(c)), &n, &names), QOR_ERR_NONE);
    // Keeps just the keys that appear in rows, in the table's order, so inherited attributes in
    // between do not matter: keys enable, shadows, color, direction would give shadows, direction.
    // A missing or swapped row makes the two lists differ.
    std::vector<std::string> order, expected;
    for (long i = 0; i < n; ++i)
        for (const auto &r : rows)
            if (names[i]->s_name == std::string(r.name))
                order.push_back(r.name);
    sysmem_freeptr(names);
    for (const auto &r : rows)
        expected.push_back(r.name);
    EXPECT_EQ(order, expected);
}

TEST_F(Light, SetupLightLoadsTheOpenGLLightByType)
{
    struct row {
        const char *type;
        float spot_angle, spot_falloff;
        float cutoff, exponent;
        bool spot_direction;
    };
    // A spot's cutoff is half its angle held to 0..90 and its exponent is the falloff held to
    // 0..128: 60 gives 30, 200 gives 90 rather than 100, and -10 gives 0. Other types, unknown
    // words included, get 180, OpenGL's value for no cone, and exponent 0.
    const row rows[] = {
        {"spot", 60, 10, 30, 10, true},          {"spot", 200, 200, 90, 128, true},
        {"spot", -10, -5, 0, 0, true},           {"point", 60, 10, 180, 0, false},
        {"directional", 60, 10, 180, 0, false},  {"my_definition", 60, 10, 180, 0, false},
    };
    vxl_gl_light *x = light();
    // Drawing a frame leaves the renderer's context current, which the direct GL calls below
    // depend on.
    frame();
    // A direction the light would not load itself; finding its 5 afterwards shows that setup_light
    // left the spot direction alone. OpenGL reads three of the four numbers.
    const float sentinel[4] = {5, 5, 5, 0};
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.spot_angle));
        set(x, "type", {r.type});
        vxl_attr_setfloat(x, gensym("spot_angle"), r.spot_angle);
        vxl_attr_setfloat(x, gensym("spot_falloff"), r.spot_falloff);
        // OpenGL transforms a spot direction by the modelview matrix as it is set, so the identity
        // is loaded first to store the sentinel's 5 unchanged.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Each row starts from exponent 0, so a value loaded for an earlier row cannot be read as
        // this row's result.
        glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 0);
        glLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, sentinel);
        // The light's index travels as a pointer-sized argument; 1 selects GL_LIGHT1, the light
        // prepared and read back here.
        vxl_object_method(x, gensym("setup_light"), reinterpret_cast<void *>(1));
        float cutoff = -1, exponent = -1, direction[3] = {};
        glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
        glGetLightfv(GL_LIGHT1, GL_SPOT_EXPONENT, &exponent);
        glGetLightfv(GL_LIGHT1, GL_SPOT_DIRECTION, direction);
        EXPECT_FLOAT_EQ(cutoff, r.cutoff);
        EXPECT_FLOAT_EQ(exponent, r.exponent);
        // The light keeps its default direction, whose x is -1, so a 5 here means the direction
        // was not loaded. That is expected for the types without a cone.
        EXPECT_EQ(direction[0] == 5, !r.spot_direction);
        // OpenGL raises an error for a cutoff between 90 and 180 or an exponent above 128, so this
        // also shows that the values were limited before the call.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(Light, ThePositionIsTheNodesWorldDirectionOrPosition)
{
    vxl_gl_light *x = light();
    frame();
    set(x, "direction", {"0", "0", "-1"});
    set(x, "atten_const", {"-2"});
    set(x, "atten_linear", {"0.5"});
    set(x, "atten_quad", {"-1"});
    set(x, "diffuse", {"0.25", "0.5", "0.75", "1"});
    // OpenGL multiplies GL_POSITION by the current modelview matrix, so with the identity the
    // position read back is in world coordinates.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    vxl_object_method(x, gensym("setup_light"), reinterpret_cast<void *>(0));
    float position[4] = {}, diffuse[4] = {}, a[3] = {};
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    // OpenGL wants the vector toward a directional light, so (0, 0, -1) is loaded negated as (0,
    // 0, 1). The fourth component 0 marks a direction, not a place.
    expect_near(std::vector<float>(position, position + 4), {0, 0, 1, 0});
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    expect_near(std::vector<float>(diffuse, diffuse + 4), {0.25f, 0.5f, 0.75f, 1});
    glGetLightfv(GL_LIGHT0, GL_CONSTANT_ATTENUATION, a);
    glGetLightfv(GL_LIGHT0, GL_LINEAR_ATTENUATION, a + 1);
    glGetLightfv(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, a + 2);
    // OpenGL rejects negative attenuation, so -2 and -1 are loaded as 0 while 0.5 passes through.
    expect_near(std::vector<float>(a, a + 3), {0, 0.5f, 0});

    set(x, "position", {"2", "3", "4"});
    for (const char *type : {"point", "my_definition"}) {
        set(x, "type", {type});
        vxl_object_method(x, gensym("setup_light"), reinterpret_cast<void *>(0));
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
        // The fourth component 1 marks a place in space. An unknown type word is loaded like a
        // point light.
        expect_near(std::vector<float>(position, position + 4), {2, 3, 4, 1});
    }

    // An index past the context's lights is not a light.
    vxl_object_method(x, gensym("setup_light"), reinterpret_cast<void *>(1000));
    vxl_object_method(x, gensym("enable_light"), reinterpret_cast<void *>(-1));
    // Passing such an index on to OpenGL would raise GL_INVALID_ENUM, so no error here means both
    // calls were dropped. Index 2 below is usable anywhere, as OpenGL guarantees at least eight
    // lights.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    vxl_object_method(x, gensym("enable_light"), reinterpret_cast<void *>(2));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    vxl_object_method(x, gensym("disable_light"), reinterpret_cast<void *>(2));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
}

TEST_F(Light, TurningTheLightUpdatesAndTouchesDirectionAndLookat)
{
    // Made without a box, so no patcher owns it and the test frees it at the end.
    auto *x = static_cast<vxl_gl_light *>(vxl_object_new(gensym("vxl_gl_light"), gensym(ctx.c_str())));
    ASSERT_NE(x, nullptr);
    {
        // The inner scope ends the watch before the light it observes is freed.
        test::touch_watch watch(x, "vxl_gl_light");
        set(x, "rotatexyz", {"0", "90", "0"});
        // Forward is -z; turned 90 degrees about y it is -x, seen from (1, 1, 1).
        expect_near(floats(x, "direction", 3), {-1, 0, 0});
        // The lookat is placed one direction's length from the position: (1, 1, 1) + (-1, 0, 0) =
        // (0, 1, 1).
        expect_near(floats(x, "lookat", 3), {0, 1, 1});
        EXPECT_NE(std::find(watch.seen.begin(), watch.seen.end(), "direction"), watch.seen.end());
        EXPECT_NE(std::find(watch.seen.begin(), watch.seen.end(), "lookat"), watch.seen.end());

        // A new lookat turns the node; the direction follows, the lookat is the one given.
        watch.seen.clear();
        set(x, "lookat", {"1", "1", "-4"});
        // From (1, 1, 1) to (1, 1, -4) is (0, 0, -5), which normalizes to (0, 0, -1).
        expect_near(floats(x, "direction", 3), {0, 0, -1});
        expect_near(floats(x, "lookat", 3), {1, 1, -4});
        EXPECT_NE(std::find(watch.seen.begin(), watch.seen.end(), "direction"), watch.seen.end());
        // Only the derived attribute is announced, not the one being set. The list was cleared
        // before this step, or the touch from the first turn would still be found.
        EXPECT_EQ(std::find(watch.seen.begin(), watch.seen.end(), "lookat"), watch.seen.end());
    }
    vxl_object_free(x);
}

TEST_F(Light, OnlyAChangedTypeOrShadowFlagRegeneratesTheMaterials)
{
    vxl_gl_light *x = light();
    frame();
    rebuild_counter *material = new_counter();
    // The frame above comes first because graph() looks up an existing graph by name; the counter
    // then hears what the graph sends its materials.
    vxl_gl_scenegraph_add_material(graph(), material);
    // The counts are running totals. A new light is already directional with shadows off, so
    // setting those again adds nothing, and a color change never regenerates.
    const struct {
        const char *attr, *value;
        long rebuilds;
    } steps[] = {
        {"type", "directional", 0}, {"type", "spot", 1}, {"type", "spot", 1},  {"shadows", "0", 1},
        {"shadows", "1", 2},        {"shadows", "1", 2}, {"diffuse", "0.5", 2}, {"type", "point", 3},
    };
    for (const auto &s : steps) {
        set(x, s.attr, {s.value});
        EXPECT_EQ(material->rebuilds, s.rebuilds) << s.attr << " " << s.value;
    }
    // The counter leaves the graph before it is freed, as the graph sends "rebuild" to the
    // materials it lists.
    vxl_gl_scenegraph_remove_material(graph(), material);
    object_free(material);
}

TEST_F(Light, EnableTakesTheLightInAndOutOfTheList)
{
    vxl_gl_light *x = light();
    EXPECT_EQ(vxl_gl_scenegraph_nlights(graph()), 0) << "listed before its context is known";
    frame();
    // Asserted, not just expected, because the next line reads entry 0 of the list.
    ASSERT_EQ(vxl_gl_scenegraph_nlights(graph()), 1);
    EXPECT_EQ(vxl_gl_scenegraph_get_light(graph(), 0), x);
    set(x, "enable", {"0"});
    // The list changes as soon as the attribute is set, with no frame in between.
    EXPECT_EQ(vxl_gl_scenegraph_nlights(graph()), 0);
    EXPECT_EQ(vxl_attr_getlong(x, gensym("enable")), 0);
    set(x, "enable", {"1"});
    EXPECT_EQ(vxl_gl_scenegraph_nlights(graph()), 1);
    // The closing of the destination also takes the light out, although it is still enabled.
    vxl_object_method(x, gensym("dest_closing"));
    EXPECT_EQ(vxl_gl_scenegraph_nlights(graph()), 0);
}

TEST_F(Light, ALightInANodesContextWarnsAndMovesToTheRoot)
{
    const std::string inner = unique("lt_inner");
    ASSERT_NE(box("vxl.gl.node", {ctx.c_str(), "@name", inner.c_str()}), nullptr);
    void *light_box = box("vxl.gl.light", {inner.c_str()});
    auto *x = static_cast<vxl_gl_light *>(lib(light_box));
    // The first frame in the node's context prints the warning and queues the move, which runs
    // when the queue is pumped.
    frame();
    const std::string warning = "warning: vxl.gl.node cannot contain lights - adding to parent render context";
    EXPECT_NE(std::find_if(console.lines.begin(), console.lines.end(),
                           [&](const test::console_line &l) { return l.text == warning; }),
              console.lines.end());
    EXPECT_EQ(vxl_attr_getsym(x, gensym("drawto")), gensym(inner.c_str())) << "moved only by the deferred task";
    qor_queue_pump();
    EXPECT_EQ(vxl_attr_getsym(x, gensym("drawto")), gensym(ctx.c_str()));
    for (void *o : owned_by(x))
        EXPECT_EQ(vxl_attr_getsym(o, gensym("drawto")), gensym(ctx.c_str())) << "its own objects move with it";
    // After the move the light needs another frame to join the root's list.
    frame();
    EXPECT_EQ(vxl_gl_scenegraph_get_light(graph(), 0), x);

    // A light freed before its task runs is never touched by it.
    const std::string other = unique("lt_inner");
    box("vxl.gl.node", {ctx.c_str(), "@name", other.c_str()});
    void *doomed = box("vxl.gl.light", {other.c_str()});
    frame();
    // The order is the point: the frame queues the move, the box is freed, and only then does the
    // queue run.
    object_free(doomed);
    qor_queue_pump();
    // The one light left is the first, moved light.
    EXPECT_EQ(vxl_gl_scenegraph_nlights(graph()), 1);
}

TEST_F(Light, SendoutputRelaysThroughTheTypedCallOnly)
{
    vxl_gl_light *x = light();
    const std::string source = unique("lt_source");
    test::matrix_ptr m = test::make("char", 4, {8, 8});
    // The message below carries only a name, so the matrix is registered for the receivers to find
    // it.
    vxl_object_register(m.get(), gensym(source.c_str()));
    std::vector<void *> outputs{x->shadow_texture};
    for (vxl_gl_slab *s : x->blur)
        outputs.push_back(vxl_object_method(s, gensym("get_output")));
    // None of the textures holds a matrix yet, so one found later must have come through the
    // relay.
    for (void *t : outputs)
        EXPECT_EQ(vxl_gl_texture_getmatrix(t), nullptr);
    // The first atom is the message to relay and the rest are its arguments.
    std::vector<qor_atom> a{S("vxl_matrix"), S(source.c_str())};
    ASSERT_EQ(object_method_typed(x, gensym("sendoutput"), long(a.size()), a.data(), nullptr), QOR_ERR_NONE);
    qor_queue_pump();
    for (void *t : outputs)
        EXPECT_NE(vxl_gl_texture_getmatrix(t), nullptr) << "the map and both blur outputs take the matrix";

    // "register" is private: nothing registers the map under a name from outside.
    const std::string name = unique("lt_forged");
    a = {S("register"), S(name.c_str())};
    // The returned error is not checked; what counts is that the name stays unregistered.
    object_method_typed(x, gensym("sendoutput"), long(a.size()), a.data(), nullptr);
    EXPECT_EQ(vxl_object_findregistered(gensym(name.c_str())), nullptr);
    // With no message to relay, the call does nothing and still reports success.
    EXPECT_EQ(object_method_typed(x, gensym("sendoutput"), 0, nullptr, nullptr), QOR_ERR_NONE);
}

TEST_F(Light, ParamIsAnAttributeArgumentAndReachesTheLightsParameters)
{
    vxl_gl_light *x = light({"@param", "gain", "0.5"});
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(console.texts(QOR_CONSOLE_ERROR).empty());
    // No definition gave the light parameters yet: nothing is kept.
    EXPECT_EQ(vxl_gl_material_shader_get_params(x->params, nullptr), nullptr);

    vxl_gl_material_param_list *list = vxl_gl_material_param_list_new();
    vxl_gl_material_param_list_add_name(
        list, static_cast<vxl_gl_material_param *>(vxl_object_new(gensym("vxl_gl_material_param"), gensym("gain"),
                                                                  gensym("gain"), gensym("float"))));
    vxl_object_method(x, gensym("set_params"), list);
    vxl_gl_material_param_list *held = nullptr;
    vxl_object_method(x, gensym("get_params"), &held);
    // The light holds the very list it was given, not a copy, so the value set through "param" can
    // be read from list below.
    EXPECT_EQ(held, list);
    std::vector<qor_atom> a{S("gain"), F(0.75)};
    object_method_typed(x, gensym("param"), long(a.size()), a.data(), nullptr);
    qor_queue_pump();
    EXPECT_FLOAT_EQ(vxl_gl_material_param_list_get_param(list, gensym("gain"))->values[0], 0.75f);
}

TEST_F(Light, ReadOnlyGettersAllocateAndAnswerOutOfMemory)
{
    vxl_gl_light *x = light();
    for (auto [attr, count] : {std::pair{"shadowtexoutname", 1L}, std::pair{"viewproj_matrix", 16L},
                               std::pair{"shadowcamoutname", 1L}}) {
        SCOPED_TRACE(attr);
        long n = 0;
        qor_atom *atoms = nullptr;
        // A zero count and a null pointer ask the getter to allocate the atoms, which the caller
        // then frees.
        ASSERT_EQ(object_attr_getvalueof(x, gensym(attr), &n, &atoms), QOR_ERR_NONE);
        EXPECT_EQ(n, count);
        sysmem_freeptr(atoms);
        // Both are reset so that the second call has to allocate again instead of being handed the
        // freed array.
        n = 0;
        atoms = nullptr;
        qor_sysmem_failnext(1);
        object_attr_getvalueof(x, gensym(attr), &n, &atoms);
        // Clears the forced failure so it cannot reach a later allocation.
        qor_sysmem_failnext(0);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(atoms, nullptr);
    }
    // The default blur of 0.2 makes the second slab's output the final texture. With blur 0, set
    // next, the name is that of the unblurred map.
    EXPECT_EQ(vxl_attr_getsym(x, gensym("shadowtexoutname")),
              vxl_attr_getsym(x->blur[1], gensym("out_name")));
    set(x, "shadowblur", {"0"});
    EXPECT_EQ(vxl_attr_getsym(x, gensym("shadowtexoutname")), vxl_attr_getsym(x->shadow_texture, gensym("name")));
}

// Lit from +x, a white sphere in front of the camera is brighter on its
// right half.
TEST_F(Light, ADirectionalLightFromTheRightBrightensTheSpheresRightHalf)
{
    void *sphere = box("vxl.gl.shape", {ctx.c_str(), "@shape", "sphere", "@lighting_enable", "1", "@scale", "0.6",
                                        "0.6", "0.6"});
    ASSERT_NE(sphere, nullptr);
    // Light travelling along -x comes from the right. Black ambient keeps this light from
    // brightening the side turned away from it.
    vxl_gl_light *x = light({"@direction", "-1", "0", "0", "@ambient", "0", "0", "0", "1"});
    ASSERT_NE(x, nullptr);
    frame();
    // The light joins the list during the first frame, so the second is the one measured.
    frame();
    // Sums the color of columns from..to-1 over the middle rows 16 to 47, where the sphere lies.
    auto half = [&](int from, int to) {
        long sum = 0;
        for (int y = 16; y < 48; ++y)
            for (int px = from; px < to; ++px) {
                const std::vector<int> c = argb(px, y);
                // Cell 0 is alpha and is left out, as it says nothing about brightness.
                sum += c[1] + c[2] + c[3];
            }
        return sum;
    };
    const long left = half(0, 32), right = half(32, 64);
    EXPECT_GT(right, 0);
    // The factor 4 asks for a clear difference, so slight shading or rounding cannot pass for
    // light from the right.
    EXPECT_GT(right, 4 * left) << "left " << left << ", right " << right;
}

} // namespace

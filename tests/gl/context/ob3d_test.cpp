// The 3D-object record: class set-up, the record's defaults and life, the
// draw methods, and the attributes with their special setters.
#include "notice_client.hpp"
#include "ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <string>
#include <vector>

namespace {

using test::F;
using test::heard;
using test::L;

// Checks the record that makes a library object a 3D object. Tests make objects of small recording
// classes, reach the record with rec, and change it through attributes or messages. Results are
// read in three places: the record's fields, the attributes read back, and test::ob3d_log, where
// the class's methods note what an object was sent. That log is shared by the process, so SetUp
// clears it. The objects made in a test are freed newest first when the fixture goes.
qor_symbol *S(const char *s)
{
    return gensym(s);
}

class Ob3d : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        test::ob3d_log().clear();
    }
    static t_ob3d *rec(void *o) { return vxl_ob3d_get_ob3d(o); }
    static void set(void *o, const char *attr, std::vector<qor_atom> v) { test::set_attr(o, attr, std::move(v)); }
    static std::vector<float> floats(void *o, const char *attr) { return test::attr_floats(o, attr); }
    static std::vector<long> longs(void *o, const char *attr) { return test::attr_longs(o, attr); }
    // The name list is allocated by the call and has to be freed here; only the count is kept.
    static long attr_count(void *o)
    {
        long n = 0;
        qor_symbol **names = nullptr;
        object_attr_getnames(o, &n, &names);
        sysmem_freeptr(names);
        return n;
    }
    // A line has to match in full; part of a message is not enough.
    bool said(const std::string &text) const
    {
        for (auto &l : console.lines)
            if (l.text == text)
                return true;
        return false;
    }
    test::console_capture console;
    // Declared after the console and so destroyed before it: anything printed while the objects
    // are freed is still captured.
    test::ob3d_objects objects;
};

TEST_F(Ob3d, SetupGivesTheAttributesOfTheFlags)
{
    struct row {
        const char *cls;
        long flags;
        long attributes;
    };
    for (const row &r : {row{"test_ob3d_plain", 0, 75}, row{"test_ob3d_litcam", 0x1800, 87}}) {
        void *o = objects.make(r.cls, r.flags);
        // ob3d_class adds priority and ui_priority to each class it makes, so two are taken off
        // before comparing. The flags 0x1800 bring 12 attributes more than no flags, 87 against
        // 75.
        EXPECT_EQ(attr_count(o) - 2, r.attributes) << r.cls; // less the stand-in's priorities
    }
    void *o = objects.make("test_ob3d_plain", 0);
    // The camera attribute comes with the flags of the second row above, so the plain class lacks
    // it.
    EXPECT_EQ(vxl_object_attr_get(o, S("camera")), nullptr);
    EXPECT_EQ(vxl_object_attr_get(o, S("rotate_order")), nullptr);
    void *r = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    EXPECT_EQ(vxl_object_attr_get(r, S("drawto")), nullptr);
    EXPECT_EQ(vxl_object_attr_get(r, S("depth_clear")), nullptr); // the renderer clears by itself
    EXPECT_NE(vxl_object_attr_get(r, S("rotate_order")), nullptr);
    EXPECT_TRUE(vxl_object_attr_usercanset(o, S("enable")));
    EXPECT_FALSE(vxl_object_attr_usercanset(o, S("implicit_context")));
}

TEST_F(Ob3d, TheInspectorGetsTheMetadataWithMultiWordItemsAsOneWord)
{
    qor_class *c = test::ob3d_class("test_ob3d_litcam", 0x1800);
    // Reads one metadata item as a list of words, turning numbers into text. An item that cannot
    // be read gives an empty list, so the checks for absent metadata need no separate path.
    auto words = [c](const char *attr, const char *item) {
        long n = 0;
        qor_atom *av = nullptr;
        std::vector<std::string> out;
        if (class_attr_attr_getvalueof(c, S(attr), S(item), &n, &av) == QOR_ERR_NONE)
            for (long i = 0; i < n; ++i)
                out.push_back(av[i].a_type == QOR_A_SYM ? atom_getsym(&av[i])->s_name : std::to_string(atom_getlong(&av[i])));
        sysmem_freeptr(av);
        return out;
    };
    using v = std::vector<std::string>;
    // One atom that contains a space, not two atoms: splitting it would give a list of two words
    // and fail here.
    EXPECT_EQ(words("animmode", "label"), v{"Anim Mode"});
    EXPECT_EQ(words("animmode", "enumvals"), (v{"local", "parent", "world"}));
    EXPECT_EQ(words("animmode", "category"), v{"OB3D"});
    EXPECT_EQ(words("ortho", "enumvals"), (v{"Off (Perspective)", "Orthographic (Lens Angle)", "Orthographic (No Lens Angle)"}));
    EXPECT_EQ(words("ortho", "style"), v{"enumindex"});
    EXPECT_EQ(words("drawto", "basic"), v{"1"});
    EXPECT_TRUE(words("camera", "category").empty());
    EXPECT_TRUE(words("override", "label").empty());
    EXPECT_EQ(class_method_attr_getlong(c, "draw", "groupreference"), 1);
    EXPECT_EQ(class_method_attr_getlong(c, "render_ptr", "groupreference"), 0);
}

// The class keeps the offset of the record pointer inside its objects, and the lookup goes through
// that offset. A matrix class has none, so reading gives null and setting gives an error.
TEST_F(Ob3d, TheRecordIsFoundThroughItsClassAndMatricesHaveNone)
{
    void *o = objects.make("test_ob3d_plain", 0);
    ASSERT_NE(rec(o), nullptr);
    EXPECT_EQ(vxl_ob3d_get(o), rec(o));
    EXPECT_EQ(rec(o)->vxlob, o);
    ASSERT_NE(rec(o)->finder_cell, nullptr);
    EXPECT_EQ(rec(o)->finder_cell->offset, long(offsetof(test::ob3d_object, ob3d)));
    void *m = vxl_object_new(S("vxl_matrix"));
    EXPECT_EQ(vxl_ob3d_get(m), nullptr);
    EXPECT_EQ(vxl_ob3d_get_ob3d(m), nullptr);
    EXPECT_EQ(vxl_ob3d_get(nullptr), nullptr);
    EXPECT_EQ(vxl_ob3d_set(m, rec(o)), VXL_ERR_GENERIC);
    vxl_object_free(m);
}

TEST_F(Ob3d, NewRecordsHoldTheirDefaults)
{
    void *o = objects.make("test_ob3d_litcam", 0x1800);
    t_ob3d *x = rec(o);
    EXPECT_EQ(x->enable, 1);
    EXPECT_EQ(floats(o, "color"), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    // The pair (6, 7) and the name alphablend on the next line are two views of one setting and
    // have to agree from the start.
    EXPECT_EQ(longs(o, "blend_mode"), (std::vector<long>{6, 7}));
    EXPECT_EQ(vxl_attr_getsym(o, S("blend")), S("alphablend"));
    EXPECT_EQ(floats(o, "texzoom"), (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(floats(o, "fog_params"), (std::vector<float>{0.5f, 0.5f, 0.5f, 0, 1, 1, 100}));
    EXPECT_EQ(floats(o, "bounds"), (std::vector<float>{-1, -1, -1, 1, 1, 1}));
    EXPECT_EQ(floats(o, "camera"), (std::vector<float>{0, 0, 2}));
    EXPECT_EQ(floats(o, "light_position"), (std::vector<float>{1, 1, 1, 0}));
    EXPECT_FLOAT_EQ(vxl_attr_getfloat(o, S("near_clip")), 0.1f);
    EXPECT_EQ(vxl_attr_getlong(o, S("apply_transform")), 1);
    EXPECT_EQ(vxl_attr_getsym(o, S("filterclass")), S("default"));
    EXPECT_EQ(vxl_attr_getsym(o, S("animmode")), S("parent"));
    EXPECT_EQ(x->rotate_order, S("auto"));
    EXPECT_EQ(x->bind_flags, 1);
    // Entries 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix; for the identity they add up to
    // 1 + 1 + 1 + 1 = 4.
    EXPECT_EQ(x->matrix[0] + x->matrix[5] + x->matrix[10] + x->matrix[15], 4.0f);
    EXPECT_EQ(longs(o, "texture").size(), 0u);
    // A unique registered name, and its own animation node aimed at it.
    ASSERT_NE(x->name, S(""));
    EXPECT_EQ(vxl_object_findregistered(x->name), o);
    auto *node = static_cast<vxl_anim_node *>(x->anim_node);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(x->anim, node->name);
    // The node finds its object by name, so a rename of the object has to change this target too.
    EXPECT_EQ(node->target, x->name);
}

// An object made without a context name waits on the free list and is marked as implicit; with a
// name it does neither. A renderer never waits, even without a name.
TEST_F(Ob3d, TheContextNameDecidesTheFreelistAndCamerasAnimateLocally)
{
    struct row {
        const char *cls;
        long flags;
        const char *context;
        bool waits;
        long implicit;
        // Null where the class is not checked for an animation mode.
        const char *animmode;
    };
    const row rows[] = {
        {"test_ob3d_plain", 0, "", true, 1, "parent"},
        {"test_ob3d_plain", 0, "ctx_named", false, 0, "parent"},
        {"vxl_gl_render", VXL_OB3D_RENDERER, "", false, 0, nullptr},
        {"vxl_gl_camera", 0xd47be, "ctx_named", false, 0, "local"},
    };
    for (const row &r : rows) {
        void *o = objects.make(r.cls, r.flags, r.context);
        SCOPED_TRACE(std::string(r.cls) + " '" + r.context + "'");
        EXPECT_EQ(vxl_gl_ob3d_freelist_contains(o), r.waits ? 1 : 0);
        EXPECT_EQ(rec(o)->implicit_context, r.implicit);
        if (r.animmode) {
            EXPECT_EQ(rec(o)->animmode, S(r.animmode));
        }
    }
}

// Goes through the cases in turn: a disabled object, a node, an enabled object with a renderer,
// one without a scene graph, and the renderer itself. The messages noted in the log show which of
// them reached the object's own draw method.
TEST_F(Ob3d, DrawMethodsSendOnlyWhatTheirConditionsAllow)
{
    void *off = objects.make("test_ob3d_plain", 0, "ctx_draw");
    set(off, "enable", {L(0)});
    EXPECT_EQ(vxl_object_method(off, S("draw")), nullptr);
    EXPECT_EQ(vxl_object_method(off, S("drawimmediate")), nullptr);
    EXPECT_TRUE(heard(off).empty());

    // A node is drawn without the pipeline: its own draw notifies "draw".
    ASSERT_NE(test::gl_shared::get().context(), nullptr);
    void *node = objects.make("vxl_gl_node", 0xa0008, "ctx_draw");
    // Registered under a known name so that a client can attach to it and hear the node's own
    // notice.
    vxl_object_register(node, S("ob3d_draw_node"));
    {
        test::notices n(S("ob3d_draw_node"));
        vxl_object_method(node, S("drawimmediate"));
        EXPECT_EQ(n.heard, std::vector<std::string>{"draw"});
    }

    // The pipeline draws for a known renderer, in a current context.
    ASSERT_NE(test::gl_shared::get().context(), nullptr);
    void *plain = objects.make("test_ob3d_plain", 0, "ctx_draw");
    void *r = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    vxl_object_method(plain, S("render_ptr"), r);
    vxl_object_method(plain, S("drawimmediate"));
    vxl_object_method(plain, S("draw"));
    vxl_object_method(plain, S("drawraw"));
    // One ob3d_draw for each of the three draw messages above, so none of them is dropped or
    // doubled.
    EXPECT_EQ(heard(plain), (std::vector<std::string>{"ob3d_draw", "ob3d_draw", "ob3d_draw"}));
    // The active object is set only during a draw and has to be null again afterwards.
    EXPECT_EQ(vxl_gl_getactiveqorob(), nullptr);

    // Without a scene graph the pipeline cannot begin.
    void *lost = objects.make("test_ob3d_plain", 0);
    // The method returns an error code in place of a pointer, so the result is read as an integer.
    EXPECT_EQ(reinterpret_cast<intptr_t>(vxl_object_method(lost, S("draw"))), VXL_ERR_GENERIC);
    EXPECT_TRUE(heard(lost).empty());
    EXPECT_TRUE(said("ob3d has no scenegraph"));

    vxl_object_method(r, S("draw"));
    // Sending draw to the renderer must not make it draw itself as if it were one of its own
    // objects.
    EXPECT_TRUE(heard(r).empty());
}

// Missing values become 0, alpha included: red given as 1, 0, 0 ends with alpha 0, not 1. Color,
// gl_color and mat_diffuse must show the same four values after each row.
TEST_F(Ob3d, ColorFillsMissingValuesWithZeroAndFollowsIntoDiffuse)
{
    struct row {
        std::vector<qor_atom> in;
        std::vector<float> out;
    };
    const row rows[] = {{{F(1), F(0), F(0)}, {1, 0, 0, 0}}, {{F(1)}, {1, 0, 0, 0}}, {{F(0.25), F(0.5), F(0.75), F(1)}, {0.25f, 0.5f, 0.75f, 1}}};
    void *o = objects.make("test_ob3d_plain", 0);
    for (const row &r : rows) {
        set(o, "color", r.in);
        EXPECT_EQ(floats(o, "color"), r.out);
        EXPECT_EQ(floats(o, "mat_diffuse"), r.out);
        EXPECT_EQ(floats(o, "gl_color"), r.out);
    }
    set(o, "gl_color", {F(0), F(1), F(0), F(1)});
    // The link works in the other direction too: setting gl_color changes color.
    EXPECT_EQ(floats(o, "color"), (std::vector<float>{0, 1, 0, 1}));
    float rgba[4];
    // The return value is the number of components written, so rgba needs room for four.
    EXPECT_EQ(ob3d_get_color(rec(o), rgba), 4);
    EXPECT_EQ(rgba[1], 1.0f);
}

TEST_F(Ob3d, BlendPairAndBlendNameFollowEachOther)
{
    void *o = objects.make("test_ob3d_plain", 0);
    set(o, "blend_mode", {L(6), L(1)});
    EXPECT_EQ(vxl_attr_getsym(o, S("blend")), S("alphaadd"));
    set(o, "blend_mode", {L(5), L(5)});
    EXPECT_EQ(vxl_attr_getsym(o, S("blend")), S(""));
    set(o, "blend", {test::S("alphablend")});
    EXPECT_EQ(longs(o, "blend_mode"), (std::vector<long>{6, 7}));
    set(o, "blend", {test::S("alphaadd")});
    EXPECT_EQ(longs(o, "blend_mode"), (std::vector<long>{6, 1}));
    set(o, "blend_mode", {L(4)}); // the destination stays
    // A single value replaces the source factor only: (6, 1) becomes (4, 1), and the name follows
    // to screen.
    EXPECT_EQ(longs(o, "blend_mode"), (std::vector<long>{4, 1}));
    EXPECT_EQ(vxl_attr_getsym(o, S("blend")), S("screen"));
    set(o, "blend", {test::S("nonsense")});
    // An unknown name leaves the factors as they were.
    EXPECT_EQ(longs(o, "blend_mode"), (std::vector<long>{4, 1}));
    EXPECT_EQ(vxl_attr_getsym(o, S("blend")), S(""));
}

TEST_F(Ob3d, ValueSettersKeepTheirCompanions)
{
    void *o = objects.make("test_ob3d_plain", 0);
    set(o, "bounds", {F(1), F(2)});
    // The whole array is rewritten, with 0 for what is missing, so the earlier upper corner of 1,
    // 1, 1 does not survive.
    EXPECT_EQ(floats(o, "bounds"), (std::vector<float>{1, 2, 0, 0, 0, 0}));
    EXPECT_EQ(rec(o)->bounds_dirty, 1);

    set(o, "texanchor", {F(0.25), F(0.75)});
    set(o, "texzoom", {F(1), F(1)});
    // The last value of each plane is the anchor, 0.25 for s and 0.75 for t. The sign of the zero
    // does not matter, as -0.0 compares equal to 0.
    EXPECT_EQ(floats(o, "tex_plane_s"), (std::vector<float>{0.5f, -0.0f, 0, 0.25f}));
    EXPECT_EQ(floats(o, "tex_plane_t"), (std::vector<float>{0, 0.5f, 0, 0.75f}));

    set(o, "fog_color", {F(0.1), F(0.2), F(0.3), F(0.4), F(0.5), F(0.6)});
    // Six values are given but colour takes four. The rest of fog_params holds the density at
    // index 4 and the range at 5 and 6, and must not be overwritten by the surplus.
    EXPECT_EQ(floats(o, "fog_params"), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 100}));
    set(o, "fog_range", {F(3)});
    EXPECT_EQ(floats(o, "fog_params")[5], 3.0f);
    // Only one range value was given, so the far end keeps its 100, unlike bounds, where missing
    // values become 0.
    EXPECT_EQ(floats(o, "fog_params")[6], 100.0f);
    set(o, "fog_density", {F(0.5)});
    EXPECT_EQ(floats(o, "fog_params")[4], 0.5f);

    set(o, "shininess", {F(300)});
    // Values above the limit are clamped, so 300 is stored as 255.
    EXPECT_EQ(vxl_attr_getfloat(o, S("shininess")), 255.0);

    set(o, "shader", {test::S("a_shader")});
    EXPECT_EQ(rec(o)->bind_flags, VXL_OB3D_BIND_SHADER);
    set(o, "material", {test::S("a_material")});
    // Setting a material adds its bit and leaves the shader's bit in place. The next lines show
    // what else it changes: lighting is on and the automatic material is off.
    EXPECT_EQ(rec(o)->bind_flags, VXL_OB3D_BIND_SHADER | VXL_OB3D_BIND_MATERIAL);
    EXPECT_EQ(vxl_attr_getlong(o, S("lighting_enable")), 1);
    EXPECT_EQ(vxl_attr_getlong(o, S("auto_material")), 0);
    EXPECT_EQ(vxl_attr_getlong(o, S("fog")), 1);
    set(o, "shader", {});
    // Clearing the shader takes away only its own bit.
    EXPECT_EQ(rec(o)->bind_flags, VXL_OB3D_BIND_MATERIAL);

    set(o, "filterclass", {test::S("")});
    EXPECT_EQ(vxl_attr_getsym(o, S("filterclass")), S("default"));
    set(o, "boundcalc", {L(-3)});
    // A negative value is stored as 0.
    EXPECT_EQ(vxl_attr_getlong(o, S("boundcalc")), 0);
}

// Going from no texture to one changes the count and rebuilds. Replacing tex_a by tex_b keeps it
// at one and does not. Two textures rebuild again, and so does dropping them, which makes three
// messages in all.
TEST_F(Ob3d, TexturesRebuildGeometryOnlyWhenTheListChangesShape)
{
    void *o = objects.make("test_ob3d_plain", 0);
    set(o, "texture", {test::S("tex_a")});
    EXPECT_EQ(heard(o), std::vector<std::string>{"rebuild_geometry"});
    set(o, "texture", {test::S("tex_b")});
    EXPECT_EQ(heard(o).size(), 1u);
    EXPECT_EQ(vxl_attr_getlong(o, S("texturecount")), 1);
    // The temporary vector lives until the end of the full statement, so its data stays valid
    // during the call.
    vxl_object_method_typed(o, S("vxl_gl_texture"), 2, std::vector<qor_atom>{test::S("tex_a"), test::S("tex_b")}.data(), nullptr);
    EXPECT_EQ(heard(o).size(), 2u);
    EXPECT_EQ(ob3d_texture_count(rec(o)), 2);
    set(o, "texture", {test::S("none")});
    EXPECT_EQ(heard(o).size(), 3u);
}

TEST_F(Ob3d, ATakenNameIsRefusedAndTheOldOneKept)
{
    void *a = objects.make("test_ob3d_plain", 0);
    void *b = objects.make("test_ob3d_plain", 0);
    qor_symbol *a_name = rec(a)->name;
    set(b, "name", {test::S("ob3d_test_b")});
    EXPECT_EQ(vxl_object_findregistered(S("ob3d_test_b")), b);
    // The animation node aims at its object by name and has to follow the rename.
    EXPECT_EQ(static_cast<vxl_anim_node *>(rec(b)->anim_node)->target, S("ob3d_test_b"));
    qor_atom taken = test::S("ob3d_test_b");
    // Called directly because the set helper does not return the error, and the refusal is what is
    // checked here.
    EXPECT_NE(object_attr_setvalueof(a, S("name"), 1, &taken), QOR_ERR_NONE);
    EXPECT_TRUE(said("name ob3d_test_b already in use. ob3d does not allow multiple bindings"));
    EXPECT_EQ(rec(a)->name, a_name);
    // The refused rename must not have unregistered the old name on the way.
    EXPECT_EQ(vxl_object_findregistered(a_name), a);
    EXPECT_EQ(vxl_object_findregistered(S("ob3d_test_b")), b);
}

// The meaning of three angles depends on the rotation order, which comes from the renderer at the
// root. Angles set before one is known are marked as pending, then applied again at the first draw
// in the root's order, here zyx.
TEST_F(Ob3d, ARotationGivenBeforeTheRendererIsReappliedInTheRootOrder)
{
    void *r = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    vxl_attr_setsym(r, S("rotate_order"), S("zyx"));
    void *o = objects.make("test_ob3d_plain", 0, "ob3d_rotation");
    set(o, "rotatexyz", {F(10), F(20), F(30)});
    EXPECT_EQ(rec(o)->rotatexyz_pending, 1);
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(S("ob3d_rotation"));
    ASSERT_NE(g, nullptr);
    // The graph is given its owner by hand, so that the lookup of the root finds this renderer.
    g->owner = r;
    g->owner_kind = 1;
    EXPECT_EQ(vxl_ob3d_getrootrotateorder(o), S("zyx"));
    vxl_object_method(o, S("render_ptr"), r);
    vxl_object_method(o, S("drawraw"));
    EXPECT_EQ(rec(o)->rotatexyz_pending, 0);
    EXPECT_EQ(vxl_attr_getsym(rec(o)->anim_node, S("rotate_order")), S("zyx"));
    const std::vector<float> xyz = floats(o, "rotatexyz");
    ASSERT_EQ(xyz.size(), 3u);
    // The angles must come back as they were given, within 0.001, although the order they are
    // applied in has changed.
    EXPECT_NEAR(xyz[0], 10, 1e-3);
    EXPECT_NEAR(xyz[2], 30, 1e-3);
    EXPECT_EQ(heard(o), std::vector<std::string>{"ob3d_draw"});
    // Undoes the link made by hand, so the graph does not point at the renderer once the fixture
    // has freed it.
    g->owner = nullptr;
}

TEST_F(Ob3d, GenericAccessorsCheckTheirArguments)
{
    void *o = objects.make("test_ob3d_plain", 0);
    void *enable = vxl_object_attr_get(o, S("enable"));
    void *m = vxl_object_new(S("vxl_matrix"));
    long n = 0;
    qor_atom *av = nullptr;
    EXPECT_EQ(vxl_ob3d_attr_offset_get(nullptr, enable, &n, &av), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_ob3d_attr_offset_get(o, nullptr, &n, &av), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_ob3d_attr_offset_array_set(nullptr, enable, 0, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_ob3d_attr_offset_get(m, enable, &n, &av), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_ob3d_attr_offset_array_set(m, enable, 0, nullptr), VXL_ERR_GENERIC);
    // Makes the next allocation fail. The count starts at 5, so that 0 afterwards shows that the
    // accessor reset it and the caller will not read atoms it never got.
    qor_sysmem_failnext(1);
    n = 5;
    EXPECT_EQ(vxl_ob3d_attr_offset_get(o, enable, &n, &av), VXL_ERR_OUT_OF_MEM);
    EXPECT_EQ(n, 0);
    // Turned off again, or later allocations in this process could fail.
    qor_sysmem_failnext(0);
    // A scalar read through the array accessor counts as an array of one.
    ASSERT_EQ(vxl_ob3d_attr_offset_array_get(o, enable, &n, &av), VXL_ERR_NONE);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(atom_getlong(av), 1);
    sysmem_freeptr(av);
    // The caller's room bounds what is written.
    qor_atom two[2];
    // A non-null pointer means that the caller brings its own room, while a null one, as with av
    // above, makes the accessor allocate an array that the caller frees.
    qor_atom *mine = two;
    // Room for two of the seven fog_params values: only the first two are written, and the count
    // stays at 2.
    n = 2;
    ASSERT_EQ(vxl_ob3d_attr_offset_array_get(o, vxl_object_attr_get(o, S("fog_params")), &n, &mine), VXL_ERR_NONE);
    EXPECT_EQ(n, 2);
    EXPECT_FLOAT_EQ(atom_getfloat(&two[1]), 0.5f);
    vxl_object_free(m);
}

// The getters answer null or 0 when there is no record, and the setter does nothing, so callers
// can pass on a failed lookup unchecked.
TEST_F(Ob3d, RecordAccessorsToleratePassingNoRecord)
{
    EXPECT_EQ(ob3d_vxlob_get(nullptr), nullptr);
    EXPECT_EQ(ob3d_enable_get(nullptr), 0);
    EXPECT_EQ(ob3d_is_capturing(nullptr), 0);
    ob3d_dest_dim_set(nullptr, 3, 4);
    void *o = objects.make("test_ob3d_plain", 0);
    ob3d_dest_dim_set(rec(o), 640, 480);
    long w = 0;
    // Either result pointer may be null when the caller wants just one dimension.
    ob3d_dest_dim_get(rec(o), &w, nullptr);
    EXPECT_EQ(w, 640);
    set(o, "capture", {test::S("cap")});
    // Capturing follows from whether a capture name is set: it is on with one and off again once
    // the attribute is cleared.
    EXPECT_EQ(ob3d_is_capturing(rec(o)), 1);
    set(o, "capture", {});
    EXPECT_EQ(ob3d_is_capturing(rec(o)), 0);
}

} // namespace

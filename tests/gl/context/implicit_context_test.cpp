// Implicit contexts: objects without a context name bind to the first
// context-giving box of their patcher or a patcher above, at the next
// freelist check; a node pulls the GL boxes of its patcher and subpatchers
// under itself; the context view of an object.
#include "ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

qor_symbol *S(const char *s)
{
    return gensym(s);
}

// A host box class: its own "name" and, when made with an object atom, the
// library object it wraps.
struct host_box {
    qor_object ob;
    obex *ext;
    qor_symbol *name;
};

void *host_box_new(qor_symbol *cls, long argc, qor_atom *argv)
{
    auto *x = static_cast<host_box *>(qor_vxl_object_alloc(class_findbyname(S("box"), cls), cls));
    if (!x)
        return nullptr;
    x->name = _vxl_sym_nothing;
    for (long i = 0; i < argc; ++i) {
        if (argv[i].a_type == QOR_A_SYM)
            x->name = atom_getsym(argv + i);
        else if (argv[i].a_type == QOR_A_OBJ)
            qor_vxl_obex_vxlob_set(x, atom_getobj(argv + i));
    }
    return x;
}

void host_box_class(const char *name)
{
    if (class_findbyname(S("box"), S(name)))
        return;
    qor_class *c = class_new(name, QOR_METHOD(host_box_new), QOR_METHOD(qor_vxl_obex_free), sizeof(host_box),
                             nullptr, QOR_A_GIMME, 0);
    qor_vxl_class_obex_setup(c, offsetof(host_box, ext));
    class_addattr(c, attr_offset_new("name", S("symbol"), 0, nullptr, nullptr, offsetof(host_box, name)));
    class_register(S("box"), c);
}

class ImplicitContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        for (const char *c : {"vxl.world", "vxl.pwindow", "vxl.gl.thing", "vxl.gl.node", "vxl.gl.render", "other.box"})
            host_box_class(c);
        top = patcher_new();
    }
    void TearDown() override { object_free(top); }

    static void *box(void *patcher, const char *cls, const char *name)
    {
        qor_atom a = test::S(name);
        return patcher_newbox(patcher, S(cls), 1, &a);
    }
    // A 3D object of the class in the patcher, wrapped by a box of host class.
    void *object_in(void *patcher, const char *lib, long flags, const char *host = "vxl.gl.thing")
    {
        void *o = objects.make(lib, flags);
        vxl_ob3d_get_ob3d(o)->patcher = patcher;
        qor_atom a;
        atom_setobj(&a, o);
        patcher_newbox(patcher, S(host), 1, &a);
        return o;
    }
    static qor_symbol *drawto(void *o) { return vxl_ob3d_get_ob3d(o)->drawto; }
    static long check()
    {
        vxl_gl_context_dirty();
        return vxl_gl_ob3d_freelist_check();
    }

    test::console_capture console;
    test::ob3d_objects objects;
    void *top = nullptr;
};

TEST_F(ImplicitContext, AWaitingObjectTakesTheNameOfAPatcherWindowAtTheNextCheck)
{
    void *o = object_in(top, "test_ob3d_plain", 0);
    EXPECT_EQ(vxl_gl_ob3d_freelist_contains(o), 1);
    box(top, "vxl.pwindow", "implicit_pw");
    EXPECT_EQ(drawto(o), _vxl_sym_nothing); // nothing before the check
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(drawto(o), S("implicit_pw"));
    EXPECT_EQ(vxl_gl_ob3d_freelist_contains(o), 0);
    EXPECT_EQ(vxl_ob3d_get_ob3d(o)->implicit_context, 1);
    EXPECT_EQ(vxl_gl_ob3d_freelist_check(), 0); // nothing changed since
}

TEST_F(ImplicitContext, BoxClassesAreTriedInOrderAndTheWalkGoesUpFromASubpatcher)
{
    void *sub_box = patcher_newsubpatcher(top);
    void *sub = box_getsubpatcher(sub_box);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(box_getobject(sub_box), sub);
    box(top, "vxl.pwindow", "implicit_pw2");
    box(top, "vxl.world", "implicit_world");
    void *o = object_in(sub, "test_ob3d_plain", 0);
    check();
    EXPECT_EQ(drawto(o), S("implicit_world")); // a world before a patcher window

    void *parent = reinterpret_cast<void *>(1);
    EXPECT_EQ(vxl_ob3d_find_context(sub, S("vxl.world"), &parent), _vxl_sym_nothing);
    EXPECT_EQ(parent, top);
    EXPECT_EQ(vxl_ob3d_find_context(top, S("vxl.world"), &parent), S("implicit_world"));
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(vxl_ob3d_find_context(top, S("vxl_window"), &parent), _vxl_sym_nothing);
    EXPECT_EQ(parent, nullptr); // the top has no parent
}

TEST_F(ImplicitContext, ANodeSkipsNodeBoxesOfItsOwnPatcherAndPullsItsBoxes)
{
    void *sub = box_getsubpatcher(patcher_newsubpatcher(top));
    void *upper = object_in(top, "vxl_gl_node", 0xa0008, "vxl.gl.node");
    void *node = object_in(sub, "vxl_gl_node", 0xa0008, "vxl.gl.node");
    void *sibling = object_in(sub, "vxl_gl_node", 0xa0008, "vxl.gl.node");
    object_attr_setsym(box_getobject(patcher_getbox(top, 1)), S("name"), vxl_ob3d_get_ob3d(upper)->name);
    void *deep_patcher = box_getsubpatcher(patcher_newsubpatcher(sub));
    void *thing = object_in(sub, "test_ob3d_plain", 0);
    void *deep = object_in(deep_patcher, "test_ob3d_plain", 0);
    void *other = object_in(sub, "test_ob3d_plain", 0, "other.box");

    // The upper node finds no other node beside it; the two nodes below find
    // the upper node, never each other.
    vxl_gl_ob3d_find_context_name(upper, nullptr);
    EXPECT_EQ(drawto(upper), _vxl_sym_nothing);
    long found = 0;
    vxl_gl_ob3d_find_context_name(node, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(drawto(node), vxl_ob3d_get_ob3d(upper)->name);
    // The sub patcher holds another node: no pull.
    EXPECT_EQ(vxl_ob3d_patcher_has_context(sub, node), 1);
    EXPECT_EQ(drawto(thing), _vxl_sym_nothing);

    // Alone in its patcher the node pulls the "vxl.gl." boxes there and below.
    object_free(patcher_getbox(sub, 1)); // the sibling's box, then the sibling
    objects.free(sibling);
    EXPECT_EQ(vxl_ob3d_patcher_has_context(sub, node), 0);
    vxl_ob3d_grab_implicit(node);
    qor_symbol *own = vxl_ob3d_get_ob3d(node)->name;
    EXPECT_EQ(drawto(thing), own);
    EXPECT_EQ(drawto(deep), own);
    EXPECT_EQ(drawto(other), _vxl_sym_nothing);
    EXPECT_EQ(drawto(node), vxl_ob3d_get_ob3d(upper)->name); // not pulled under itself
}

TEST_F(ImplicitContext, RendererAndWindowLookupsAndTheContextView)
{
    void *sub = box_getsubpatcher(patcher_newsubpatcher(top));
    void *o = object_in(sub, "test_ob3d_plain", 0);
    vxl_ob3d_get_ob3d(o)->implicit_context = 0;
    box(top, "vxl.pwindow", "implicit_jp");
    EXPECT_EQ(vxl_ob3d_init_jpatcher_render(o), S("implicit_jp"));
    EXPECT_EQ(vxl_ob3d_get_ob3d(o)->implicit_context, 1);

    void *r = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
    qor_atom a;
    atom_setobj(&a, r);
    patcher_newbox(top, S("other.box"), 1, &a);
    void *parent = nullptr;
    EXPECT_EQ(vxl_ob3d_find_render_in_patcher(sub, S("other.box"), &parent), nullptr);
    EXPECT_EQ(parent, top);
    EXPECT_EQ(vxl_ob3d_find_render_in_patcher(top, S("other.box"), &parent), r);
    EXPECT_EQ(parent, nullptr);

    // An object drawing into a context registered as something else has no view.
    void *into = objects.make("test_ob3d_plain", 0, "implicit_no_view");
    EXPECT_EQ(vxl_ob3d_get_contextview(into), nullptr);
    EXPECT_EQ(vxl_ob3d_get_contextview(nullptr), nullptr);
}

TEST_F(ImplicitContext, AnObjectWithoutRendererSetsUpTheRendererBoxOfAPatcherAbove)
{
    void *sub = box_getsubpatcher(patcher_newsubpatcher(top));
    void *o = object_in(sub, "test_ob3d_plain", 0);
    vxl_gl_set_context(nullptr);
    EXPECT_EQ(vxl_gl_ob3d_activate_renderer(o), VXL_ERR_NONE);
    EXPECT_EQ(vxl_gl_get_context(), nullptr); // no renderer anywhere
    object_in(top, "vxl_gl_render", VXL_OB3D_RENDERER, "vxl.gl.render");
    EXPECT_EQ(vxl_gl_ob3d_activate_renderer(o), VXL_ERR_NONE);
    EXPECT_NE(vxl_gl_get_context(), nullptr); // its "setup" made the context current
}

TEST_F(ImplicitContext, LensAngleKeepsAMagnitudeOfAtLeastAHundredth)
{
    void *o = objects.make("test_ob3d_plain", 0);
    for (auto [in, out] : {std::pair{0.0, 0.01f}, {-0.001, -0.01f}, {0.005, 0.01f}, {30.0, 30.0f}, {-2.0, -2.0f}}) {
        qor_atom a = test::F(in);
        vxl_ob3d_lens_angle_set(o, nullptr, 1, &a);
        EXPECT_FLOAT_EQ(vxl_ob3d_get_ob3d(o)->lens_angle, out) << in;
    }
}

} // namespace

// The render-target interface of a camera: capture textures coming and
// going with "capture", the owner's capture names mirroring them, the
// attributes forwarded to the textures and the limits on the count.
#include "camera_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::sym;

// A material of the graph: it only counts "rebuild".
struct counting_material {
    // The object header comes first, because the library reaches the object through the same
    // pointer as a plain qor_object.
    qor_object ob;
    long rebuilds;
};

void *count_rebuild(counting_material *m)
{
    ++m->rebuilds;
    return nullptr;
}

// The class is built once, on the first call, and shared by later ones. Its constructor method
// answers null and isn't used here: the object comes straight from vxl_object_alloc.
counting_material *new_material()
{
    static qor_class *c = [] {
        qor_class *k = vxl_class_new("test_counting_material", QOR_METHOD(+[]() -> void * { return nullptr; }),
                                     nullptr, sizeof(counting_material), 0);
        vxl_class_addmethod(k, QOR_METHOD(count_rebuild), "rebuild", QOR_A_CANT, 0);
        return k;
    }();
    return static_cast<counting_material *>(vxl_object_alloc(c));
}

class MrtInterface : public test::camera_test {
protected:
    static vxl_gl_mrt_interface *mrt(vxl_gl_camera *c) { return static_cast<vxl_gl_mrt_interface *>(c->mrt); }
    static void *tex(vxl_gl_camera *c, int i) { return mrt(c)->textures[i]; }
    // Counts the filled places of the whole array rather than stopping at the first gap, so a
    // texture left behind at a high index would be noticed.
    static long made(vxl_gl_camera *c)
    {
        long n = 0;
        for (void *t : mrt(c)->textures)
            n += t != nullptr;
        return n;
    }
    static std::vector<std::string> target_names(vxl_gl_camera *c)
    {
        qor_atom rv{};
        std::vector<std::string> out;
        object_method_typed(c, sym("gettargetnames"), 0, nullptr, &rv);
        for (const qor_atom &a : answer_atoms(rv))
            out.push_back(atom_getsym(&a)->s_name);
        return out;
    }
};

// Texture 0 exists before any capture and survives a count of 0. The type is set while it is the
// only texture, so textures 1 and 2, made later, have to be given it on creation.
TEST_F(MrtInterface, CaptureMakesAndFreesTexturesAndTheOwnerNamesFollow)
{
    vxl_gl_camera *c = camera("mrt_ctx");
    ASSERT_NE(tex(c, 0), nullptr);
    EXPECT_EQ(vxl_attr_getlong(tex(c, 0), sym("flip")), 0);
    set(c, "type", {test::S("float32")});
    set(c, "capture", {L(3)});
    ASSERT_EQ(made(c), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vxl_attr_getsym(tex(c, i), sym("type")), sym("float32")) << i;
        EXPECT_EQ(vxl_attr_getlong(tex(c, i), sym("flip")), 0) << i;
        EXPECT_EQ(vxl_attr_getsym(tex(c, i), sym("drawto")), sym("mrt_ctx")) << i;
        EXPECT_EQ(c->ob3d->capture[i], vxl_attr_getsym(tex(c, i), sym("name"))) << i;
    }
    // The place after the last capture holds the empty name, and places given up later get it
    // back.
    EXPECT_EQ(c->ob3d->capture[3], _vxl_sym_nothing);
    EXPECT_EQ(ob3d_is_capturing(c->ob3d), 1);
    EXPECT_EQ(target_names(c), (std::vector<std::string>{c->ob3d->capture[0]->s_name, c->ob3d->capture[1]->s_name,
                                                         c->ob3d->capture[2]->s_name}));

    set(c, "capture", {L(1)});
    EXPECT_EQ(made(c), 1);
    EXPECT_EQ(c->ob3d->capture[1], _vxl_sym_nothing);
    EXPECT_EQ(c->ob3d->capture[2], _vxl_sym_nothing);

    set(c, "out_name", {test::S("mrt_out")});
    // The interface answers the new name at once, while the owner's capture[0] changes with the
    // next "capture".
    EXPECT_EQ(vxl_attr_getsym(c, sym("out_name")), sym("mrt_out"));
    set(c, "capture", {L(2)}); // the new name reaches the owner at the update
    EXPECT_EQ(c->ob3d->capture[0], sym("mrt_out"));

    set(c, "capture", {L(0)});
    EXPECT_EQ(made(c), 1); // texture 0 stays
    for (qor_symbol *n : c->ob3d->capture)
        EXPECT_EQ(n, _vxl_sym_nothing);
    EXPECT_EQ(ob3d_is_capturing(c->ob3d), 0);
    EXPECT_TRUE(target_names(c).empty());
}

// A count of 40 becomes 32 and -5 becomes 0, where one texture is still made. Setting no value
// leaves the count at 0.
TEST_F(MrtInterface, CountsOutsideTheThirtyTwoNamesAreHeldToTheirEnds)
{
    vxl_gl_camera *c = camera("mrt_clamp");
    set(c, "capture", {L(40)});
    EXPECT_EQ(vxl_attr_getlong(c, sym("capture")), 32);
    EXPECT_EQ(made(c), 32);
    EXPECT_EQ(target_names(c).size(), 32u);
    set(c, "capture", {L(-5)});
    EXPECT_EQ(vxl_attr_getlong(c, sym("capture")), 0);
    EXPECT_EQ(made(c), 1);
    set(c, "capture", {});
    EXPECT_EQ(vxl_attr_getlong(c, sym("capture")), 0);
}

// Values left out are filled in: one dim of 64 keeps the height of 240, and the colour 1, 0.5 is
// completed with 0 and 1.
TEST_F(MrtInterface, DimTypeAndEraseColorReachTheTexturesInUse)
{
    vxl_gl_camera *c = camera("mrt_dim");
    set(c, "capture", {L(2)});
    set(c, "dim", {L(64)});
    EXPECT_EQ(longs(c, "dim"), (std::vector<long>{64, 240}));
    EXPECT_EQ(longs(tex(c, 1), "dim"), (std::vector<long>{64, 240, 0}));
    set(c, "erase_color", {F(1), F(0.5)});
    EXPECT_EQ(floats(c, "erase_color"), (std::vector<float>{1, 0.5f, 0, 1}));
    EXPECT_EQ(c->erase_set, 1);
    // Texture 1 keeps its own colour: only texture 0 erases.
    EXPECT_EQ(floats(tex(c, 1), "erase_color")[0], 0.2f);
    // Without values the camera gives up its colour; with no renderer to copy
    // from, texture 0 keeps it, as the interface's own setter does.
    set(c, "erase_color", {});
    // erase_set says whether the camera has a colour of its own, apart from the four stored
    // numbers, which stay as they were.
    EXPECT_EQ(c->erase_set, 0);
    EXPECT_EQ(floats(c, "erase_color"), (std::vector<float>{1, 0.5f, 0, 1}));
    object_attr_setvalueof(c->mrt, sym("erase_color"), 0, nullptr);
    EXPECT_EQ(floats(c->mrt, "erase_color"), (std::vector<float>{1, 0.5f, 0, 1}));
    // While capturing, the viewport is measured against the capture size.
    dest(c, 640, 480);
    // The destination is 640 by 480, yet the viewport comes out as 64 by 240.
    EXPECT_EQ(longs(c, "viewport_pix"), (std::vector<long>{0, 0, 64, 240}));
}

// With a material in the graph a count above 3 is refused, not lowered: 4 leaves the 2 in place
// and causes no further rebuild. An accepted change rebuilds the material once.
TEST_F(MrtInterface, AContextWithMaterialsHoldsTheCountToThreeAndRebuildsThem)
{
    vxl_gl_camera *c = camera("mrt_mat");
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(sym("mrt_mat"));
    ASSERT_NE(g, nullptr);
    counting_material *m = new_material();
    linklist_append(g->materials, m);
    set(c, "capture", {L(2)});
    EXPECT_EQ(m->rebuilds, 1);
    set(c, "capture", {L(4)});
    EXPECT_EQ(vxl_attr_getlong(c, sym("capture")), 2);
    EXPECT_EQ(m->rebuilds, 1);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines.back().text, "when context contains material objects, max capture count is 3");
    // The graph's list holds the bare pointer, so the material is taken out before it is freed.
    linklist_chuckindex(g->materials, linklist_objptr2index(g->materials, m));
    vxl_object_free(m);
}

} // namespace

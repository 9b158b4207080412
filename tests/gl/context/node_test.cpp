// The node class: capture counts and their textures and names, the render
// targets it answers, its own graph drawn in place, and nodes that draw into
// themselves or into each other.
#include "camera_fixture.hpp"
#include "support/console_capture.hpp"
#include "support/gl_standins.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test::L;
using test::sym;

// Each test uses context names of its own, because textures are looked up by context and another
// test's nodes would change the counts.
class Node : public test::camera_test {
protected:
    void *node(const char *context) { return objects.make("vxl_gl_node", 0xa0008, context); }
    static t_ob3d *rec(void *o) { return vxl_ob3d_get_ob3d(o); }
    // A null entry reads "?" and a cleared one reads as an empty text, so a comparison can tell
    // the two apart.
    static std::vector<std::string> capture_names(void *o, long n)
    {
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i)
            out.push_back(rec(o)->capture[i] ? rec(o)->capture[i]->s_name : "?");
        return out;
    }
    static std::vector<std::string> target_names(void *o)
    {
        qor_atom rv{};
        std::vector<std::string> out;
        object_method_typed(o, sym("gettargetnames"), 0, nullptr, &rv);
        for (const qor_atom &a : answer_atoms(rv))
            out.push_back(atom_getsym(&a)->s_name);
        return out;
    }
    static size_t textures(const char *context) { return test::textures_in(context).size(); }
    test::console_capture console;
    test::ob3d_objects objects;
};

// A node owns one texture before it captures, and base includes it. A count of n therefore adds n
// - 1 textures: 2 gives base + 1, 40 is held to 32 and gives base + 31, and both 1 and 0 give
// base.
TEST_F(Node, CaptureMakesAndFreesTexturesAndItsCountsStayInTheirPlaces)
{
    void *n = node("nd_cap");
    const size_t base = textures("nd_cap");
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{0});
    EXPECT_EQ(longs(n, "adapt"), std::vector<long>{1});
    EXPECT_TRUE(target_names(n).empty());

    set(n, "capture", {L(2)});
    EXPECT_EQ(textures("nd_cap"), base + 1);
    std::vector<std::string> names = capture_names(n, 2);
    EXPECT_FALSE(names[0].empty());
    EXPECT_FALSE(names[1].empty());
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(target_names(n), names);
    // Targets are numbered from 1, and 0 answers the empty name. The number travels as a
    // pointer-sized argument, hence the cast.
    EXPECT_EQ(vxl_object_method(n, sym("gettarget"), reinterpret_cast<void *>(1)), sym(names[0].c_str()));
    EXPECT_EQ(vxl_object_method(n, sym("gettarget"), reinterpret_cast<void *>(0)), sym(""));

    set(n, "capture", {L(1)});
    EXPECT_EQ(textures("nd_cap"), base);
    // Shrinking keeps the first name as it was and empties the place given up.
    EXPECT_EQ(capture_names(n, 2), (std::vector<std::string>{names[0], ""}));

    // Textures and names have 32 places; a negative count captures nothing.
    set(n, "capture", {L(40)});
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{32});
    EXPECT_EQ(textures("nd_cap"), base + 31);
    EXPECT_EQ(target_names(n).size(), 32u);
    set(n, "capture", {L(-1)});
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{0});
    EXPECT_EQ(textures("nd_cap"), base);
}

// What counts is the node's own graph, found under the node's name, not the context the node draws
// to. A refused count leaves the old one in place: 4 keeps 0 while a material is there, and even 1
// keeps 3 while a pass is.
TEST_F(Node, CaptureIsRefusedAboveThreeWithMaterialsAndWhileBoundToPasses)
{
    void *n = node("nd_refuse");
    // The name is set before the graph is looked up, since the graph is found by that name.
    vxl_attr_setsym(n, sym("name"), sym("nd_refuse_own"));
    vxl_gl_scenegraph *g = vxl_gl_getscenegraph(sym("nd_refuse_own"));
    ASSERT_NE(g, nullptr);
    test::standins made;
    void *material = made.make(test::recording_material, "nd_mat", "nd_refuse_parent");
    vxl_gl_scenegraph_add_material(g, material);
    set(n, "capture", {L(4)});
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{0});
    set(n, "capture", {L(3)});
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{3});
    // The material goes before the pass is added, so that the next refusal can come from the pass
    // alone.
    vxl_gl_scenegraph_remove_material(g, material);

    void *pass = made.make(test::recording_pass, "nd_pass", "nd_refuse_parent");
    vxl_gl_scenegraph_add_pass(g, pass);
    set(n, "capture", {L(1)});
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{3});
    vxl_gl_scenegraph_remove_pass(g, pass);
}

// The request is first held to 3 and then applied if it is above the current count: 5 gives 3,
// while 1 and -4 leave a count of 2 alone.
TEST_F(Node, EnableMrtOnlyRaisesTheCountUpToThree)
{
    void *n = node("nd_mrt");
    vxl_object_method(n, sym("enablemrt"), reinterpret_cast<void *>(5));
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{3});
    set(n, "capture", {L(2)});
    vxl_object_method(n, sym("enablemrt"), reinterpret_cast<void *>(1));
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{2});
    vxl_object_method(n, sym("enablemrt"), reinterpret_cast<void *>(-4));
    EXPECT_EQ(longs(n, "capture"), std::vector<long>{2});
}

TEST_F(Node, TextureAttributesReachEveryCaptureTexture)
{
    void *n = node("nd_tex");
    set(n, "capture", {L(3)});
    set(n, "dim", {L(64), L(32)});
    EXPECT_EQ(longs(n, "dim"), (std::vector<long>{64, 32}));
    // Walks the textures of the context and counts those with the new size, so the 3 takes in
    // texture 0 and the two made by the capture.
    long counted = 0;
    for (void *t : test::textures_in("nd_tex"))
        counted += longs(t, "dim") == std::vector<long>{64, 32, 0};
    EXPECT_EQ(counted, 3);
    set(n, "out_name", {test::S("nd_tex_out")});
    // The node's record has the new name at once, without another "capture" in between.
    EXPECT_EQ(rec(n)->capture[0], sym("nd_tex_out"));
    EXPECT_EQ(vxl_attr_getsym(n, sym("out_name")), sym("nd_tex_out"));
    // The node's name doubles as the name of the context that its own graph lives in.
    EXPECT_EQ(vxl_attr_getsym(n, sym("ctxname")), rec(n)->name);
}

// Two or more targets: an adapting node makes its next capture resize them
// all (texture 0's recorded size -1); otherwise they take texture 0's size.
TEST_F(Node, TwoTargetsForceAResizeWhenAdaptingAndCopyTextureZerosSizeWhenNot)
{
    struct adapt_case {
        // recorded0 is the width and height texture 0 reports after the capture, and dim1 the size
        // that texture 1 ends up with.
        long adapt;
        std::vector<long> recorded0, dim1;
    };
    // Adapting gives -1 by -1 for texture 0 and leaves texture 1 at 256 by 256; not adapting keeps
    // 100 by 50 and hands it to texture 1.
    const adapt_case cases[] = {{1, {-1, -1}, {256, 256}}, {0, {100, 50}, {100, 50}}};
    for (const adapt_case &c : cases) {
        SCOPED_TRACE(c.adapt);
        void *n = node("nd_adapt");
        // Has to be fetched before the capture: right now the newest texture is the node's texture
        // 0, afterwards it is texture 1.
        void *t0 = test::last_texture_in("nd_adapt");
        set(n, "adapt", {L(c.adapt)});
        vxl_attr_setlong(t0, sym("width"), 100); // as if texture 0 had been made at 100 by 50
        vxl_attr_setlong(t0, sym("height"), 50);
        set(n, "capture", {L(2)});
        void *t1 = test::last_texture_in("nd_adapt");
        ASSERT_NE(t1, t0);
        EXPECT_EQ((std::vector<long>{vxl_gl_texture_get_width(t0), vxl_gl_texture_get_height(t0)}), c.recorded0);
        EXPECT_EQ(longs(t1, "dim"), (std::vector<long>{c.dim1[0], c.dim1[1], 0}));
    }
}

// The first atom names the message and the rest are its arguments. The public message goes first,
// so that texture 0 already holds a copy which the private one could spoil.
TEST_F(Node, SendOutputReachesOnlyPublicMessagesOfTextureZero)
{
    void *n = node("nd_send");
    void *t0 = test::last_texture_in("nd_send");
    test::matrix_ptr m = test::make("char", 4, {8, 4}); // all zero
    // The message carries the matrix by name, so it has to be registered before the send; it is
    // unregistered by hand once the sends are done.
    vxl_object_register(m.get(), sym("nd_send_matrix"));
    qor_atom args[2] = {test::S("vxl_matrix"), test::S("nd_send_matrix")};
    vxl_object_method(n, sym("sendoutput"), reinterpret_cast<void *>(2), args);
    qor_atom private_msg = test::S("clear"); // would draw the default checker into the copy
    vxl_object_method(n, sym("sendoutput"), reinterpret_cast<void *>(1), &private_msg);
    // An empty send has no message name to pass on, and the copy checked below must survive it as
    // well.
    vxl_object_method(n, sym("sendoutput"), reinterpret_cast<void *>(0), nullptr);
    vxl_object_unregister(m.get());
    // Texture 0 holds a copy of the public message's matrix, untouched by the private one.
    void *copy = vxl_gl_texture_getmatrix(t0);
    ASSERT_NE(copy, nullptr);
    const vxl_matrix_info i = test::info_of(copy);
    EXPECT_EQ((std::vector<int64_t>{i.dim[0], i.dim[1]}), (std::vector<int64_t>{8, 4}));
    const std::vector<double> cells = test::cells(copy);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](double v) { return v == 0; }));
}

// The client and the camera both sit in the node's own graph, named nd_inh_inner. The colour set
// on the node reaches the client, while the camera keeps the one it had.
TEST_F(Node, InheritableValuesReachItsClientsButNotItsCameras)
{
    void *n = node("nd_inh_outer");
    vxl_attr_setsym(n, sym("name"), sym("nd_inh_inner"));
    void *client = objects.make("test_ob3d_plain", 0, "nd_inh_inner");
    void *cam = camera("nd_inh_inner");
    const std::vector<float> camera_colour = floats(cam, "color");
    set(n, "color", {test::F(1), test::F(0), test::F(0), test::F(1)});
    // Bit 0x1 of override marks the colour as set on the node.
    EXPECT_EQ(longs(n, "override"), std::vector<long>{0x1});
    EXPECT_EQ(floats(client, "color"), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(floats(cam, "color"), camera_colour);
    // No value: only the bit is cleared, the clients keep theirs.
    set(n, "color", {});
    EXPECT_EQ(longs(n, "override"), std::vector<long>{0});
    EXPECT_EQ(floats(client, "color"), (std::vector<float>{1, 0, 0, 1}));

    // A camera's own setter marks the camera and hands nothing down.
    void *below = objects.make("test_ob3d_plain", 0, rec(cam)->name->s_name);
    // This object draws into the camera's own context. Its colour is noted before the camera's
    // changes, because the default isn't known here.
    const std::vector<float> below_colour = floats(below, "color");
    set(cam, "color", {test::F(0), test::F(1), test::F(0), test::F(1)});
    EXPECT_EQ(longs(cam, "override"), std::vector<long>{0x1});
    EXPECT_EQ(floats(below, "color"), below_colour);
    EXPECT_EQ(floats(client, "color"), (std::vector<float>{1, 0, 0, 1}));
}

// Drawing into its own graph, or two nodes into each other, ends without
// recursion and says so once.
TEST_F(Node, ANodeDrawingIntoItselfOrANeighbourDrawsOnceAndEnds)
{
    // The draws below need a working GL context, so the test stops here if there is none.
    ASSERT_NE(test::gl_shared::get().context(), nullptr);
    // Counts the warnings and then empties the capture, so that the next case starts from nothing.
    auto loop_lines = [this] {
        const long n = long(std::count_if(console.lines.begin(), console.lines.end(), [](const auto &l) {
            return l.text.find("already being drawn") != std::string::npos;
        }));
        console.lines.clear();
        return n;
    };
    void *self = node("nd_self_parent");
    // Pointing drawto at the node's own name makes the shortest loop: the graph it draws contains
    // the node itself.
    vxl_attr_setsym(self, sym("drawto"), rec(self)->name);
    void *a = node("nd_pair");
    void *b = node("nd_pair");
    // Both nodes have to exist first, since each one takes its context from the other's name.
    // Drawing a then leads to b and back to a.
    vxl_attr_setsym(a, sym("drawto"), rec(b)->name);
    vxl_attr_setsym(b, sym("drawto"), rec(a)->name);
    struct loop_case {
        void *node;
        const char *message;
    };
    // The loop is entered through ob3d_draw as well as node_capture. The warning comes once for
    // each entry, not once for good: b still prints its line after a has printed one.
    for (const loop_case &c : {loop_case{self, "ob3d_draw"}, loop_case{a, "ob3d_draw"}, loop_case{b, "node_capture"}}) {
        SCOPED_TRACE(c.message);
        console.lines.clear();
        EXPECT_EQ(vxl_object_method(c.node, sym(c.message)), nullptr);
        EXPECT_EQ(loop_lines(), 1);
    }
}

} // namespace

namespace {

// A renderer stand-in that notes the numbers its private "vxl_glchunk" hears.
std::vector<long> &chunks_heard()
{
    // Lives outside the listener, because the method is a lambda without captures and can't hold
    // it. The test clears it before use.
    static std::vector<long> heard;
    return heard;
}

// The class is made and registered on the first call and then reused. Its method notes a number
// only when it comes as a single atom.
void *chunk_listener()
{
    static qor_class *c = [] {
        qor_class *k = vxl_class_new("test_node_chunk_listener", nullptr, nullptr, sizeof(qor_object), 0);
        vxl_class_addmethod(k, QOR_METHOD(+[](void *, qor_symbol *, long argc, qor_atom *argv) -> void * {
                                if (argc == 1 && argv)
                                    chunks_heard().push_back(long(atom_getlong(argv)));
                                return nullptr;
                            }),
                            "vxl_glchunk", QOR_A_CANT, 0);
        vxl_class_register(k);
        return k;
    }();
    return vxl_object_alloc(c);
}

} // namespace

// The renderer pointer is swapped for a listener, so that what the node passes on can be read
// back.
TEST_F(Node, AChunkReachesTheRendererOnlyThroughThePrivateCall)
{
    void *n = node("nd_chunk");
    void *renderer = chunk_listener();
    rec(n)->render_ptr = renderer;
    chunks_heard().clear();
    qor_atom a = L(7);
    // The name appears twice: the first finds the method, the second is the symbol the method
    // takes as its own argument, ahead of the count and the atoms.
    vxl_object_method(n, sym("vxl_glchunk"), sym("vxl_glchunk"), reinterpret_cast<void *>(1), &a);
    EXPECT_EQ(chunks_heard(), std::vector<long>{7});
    // A typed call, as from a patch, carries any number: it is refused.
    EXPECT_NE(object_method_typed(n, sym("vxl_glchunk"), 1, &a, nullptr), QOR_ERR_NONE);
    // Still a single 7, so the refused call never got as far as the renderer.
    EXPECT_EQ(chunks_heard(), std::vector<long>{7});
    // Cleared before the listener is freed, or the node, which outlives it, would be left pointing
    // at released memory.
    rec(n)->render_ptr = nullptr;
    vxl_object_free(renderer);
}

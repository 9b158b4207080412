// Pass drawing and chaining: what a pass announces to its target, what it
// reports as its result, and how children follow it.
#include "pass_fixture.hpp"
#include "qor/qor.h"
#include "support/console_capture.hpp"
#include "support/gl_standins.hpp"
#include "support/temp_folder.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A capturing node as a pass sees it: its textures by number, the render
// targets it is asked to enable, and its "type" and "drawto".
struct target_object {
    // The object header has to come first, since the same pointer is used both as a host object
    // and as a target_object.
    qor_object ob;
    // Both fields are exposed as attributes by their offset, so what a pass sets on the target can
    // be read straight from the struct.
    qor_symbol *type, *drawto;
    // This is a pointer because object_alloc runs no C++ constructor. target_new creates the
    // vector and TearDown deletes it.
    std::vector<long> *enabled;
};

// Textures are numbered from 1: colour, normals, velocity. Any other number gives the empty
// symbol, never null.
void *target_gettarget(void *, long which)
{
    static const char *names[] = {"", "colour_tex", "normals_tex", "velocity_tex"};
    return gensym(which >= 1 && which <= 3 ? names[which] : "");
}

void *target_enablemrt(void *o, long n)
{
    // Requests are kept in call order, repeats included, so a test can check both which targets
    // were asked for and how often.
    static_cast<target_object *>(o)->enabled->push_back(n);
    return nullptr;
}

void *target_new()
{
    // The class is built and registered on the first call and kept in a static, so later tests in
    // the process reuse it and don't register the name again.
    static qor_class *c = [] {
        qor_class *k = class_new("test_pass_target", QOR_METHOD(target_new), nullptr, sizeof(target_object), nullptr, 0);
        class_addmethod(k, QOR_METHOD(target_gettarget), "gettarget", QOR_A_CANT, 0);
        class_addmethod(k, QOR_METHOD(target_enablemrt), "enablemrt", QOR_A_CANT, 0);
        // The null accessors leave reading and writing to the field at the given offset.
        for (auto [name, offset] : {std::pair{"type", offsetof(target_object, type)},
                                    std::pair{"drawto", offsetof(target_object, drawto)}})
            class_addattr(k, attr_offset_new(name, gensym("symbol"), 0, nullptr, nullptr, long(offset)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto *t = static_cast<target_object *>(object_alloc(c));
    t->type = gensym("char");
    t->drawto = gensym("pd_ctx");
    t->enabled = new std::vector<long>;
    return t;
}

class PassDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::start_passes();
        files.write("passes/none.txt", "");
        files.write("normals.xml", "<pass name=\"normals\"><subpass><input source=\"COLOR\"/>"
                                   "<input source=\"NORMALS\"/><input source=\"other\"/></subpass></pass>");
        files.write("empty.xml", "<pass name=\"empty\"/>");
        // The folder joins the search path before a pass is made, because setting its file
        // attribute looks the file up by its bare name.
        qor_searchpath_add(files.path().c_str());
        target = static_cast<target_object *>(target_new());
    }
    void TearDown() override
    {
        // The objects go first, newest to oldest, then the target they were drawn into, and last
        // the folder's search path entry.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            vxl_object_free(*it);
        // The vector has to go while target can still be read, before object_free.
        delete target->enabled;
        object_free(target);
        qor_searchpath_remove(files.path().c_str());
    }
    void *make(const char *cls, const char *name)
    {
        void *o = vxl_object_new(gensym(cls), gensym("pd_ctx"));
        EXPECT_NE(o, nullptr) << cls;
        made.push_back(o);
        vxl_attr_setsym(o, gensym("name"), gensym(name));
        return o;
    }
    void *pass(const char *name, const char *file = "empty.xml", const char *child = "")
    {
        void *p = make("vxl_gl_pass", name);
        vxl_attr_setsym(p, gensym("file"), gensym(file));
        vxl_attr_setsym(p, gensym("child"), gensym(child));
        return p;
    }
    // Leaving the input out sends a null name, which tells the pass to take the target's own
    // colour texture.
    void draw(void *p, const char *input = nullptr)
    {
        vxl_object_method(p, gensym("drawpass"), target, input ? gensym(input) : nullptr);
    }
    static std::string out(void *p) { return vxl_attr_getsym(p, gensym("out_name"))->s_name; }

    test::temp_folder files;
    target_object *target = nullptr;
    std::vector<void *> made;
};

TEST_F(PassDraw, APassDrawsOncePerFrameAndHandsItsResultToItsChild)
{
    // The child is never drawn by the test itself. Whatever it reports has come through the head.
    void *child = pass("pd_child");
    void *head = pass("pd_head", "empty.xml", "pd_child");
    draw(head, "a");
    EXPECT_EQ(out(head), "a") << "without sub-passes the input is the result";
    EXPECT_EQ(out(child), "a");
    draw(head, "b");
    EXPECT_EQ(out(head), "a") << "drawn already this frame";
    // The flag is cleared on both passes, as a pass with the flag still set would ignore the next
    // draw and keep "a".
    for (void *p : {head, child})
        vxl_object_method(p, gensym("cleardrawflag"));
    draw(head);
    EXPECT_EQ(out(head), "colour_tex") << "no input: the target's colour";
    EXPECT_EQ(out(child), "colour_tex");
}

TEST_F(PassDraw, ADisabledPassPassesItsInputOn)
{
    void *p = pass("pd_disabled", "normals.xml");
    // The output's name is made when the pass is built, so the test remembers it and does not
    // spell it out.
    const std::string stepped = out(p);
    EXPECT_NE(stepped, "") << "the last step's output";
    vxl_attr_setlong(p, gensym("enable"), 0);
    draw(p, "in");
    EXPECT_EQ(out(p), "in");
    vxl_attr_setlong(p, gensym("enable"), 1);
    // Enabling brings the step's output back at once, with no draw in between.
    EXPECT_EQ(out(p), stepped);
    // The result is only read: a write changes nothing in the pass.
    EXPECT_NE(object_attr_setsym(p, gensym("out_name"), gensym("written")), QOR_ERR_NONE);
    EXPECT_EQ(out(p), stepped);
    EXPECT_EQ(vxl_object_classname(p), gensym("vxl_gl_pass"));
}

TEST_F(PassDraw, OnlyAnotherPassIsAChild)
{
    // A pass that names itself as its child must neither draw itself again nor raise its own layer
    // without end.
    void *self = pass("pd_self", "empty.xml", "pd_self");
    void *slab = make("vxl_gl_slab", "pd_slab");
    void *p = pass("pd_not_child", "empty.xml", "pd_slab");
    // Capturing starts before the draws, so that an error printed by any of the steps below is
    // seen at the end.
    test::console_capture console;
    draw(self, "x");
    draw(p, "y");
    vxl_attr_setlong(p, gensym("layer"), 2);
    EXPECT_EQ(vxl_attr_getlong(slab, gensym("layer")), 0) << "a slab of the child's name keeps its layer";
    vxl_attr_setlong(self, gensym("layer"), 2);
    // Treating itself as a child would have left the layer at 3 and not 2.
    EXPECT_EQ(vxl_attr_getlong(self, gensym("layer")), 2);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(PassDraw, AChainTakesSuccessiveLayers)
{
    void *last = pass("pd_c3");
    void *middle = pass("pd_c2", "empty.xml", "pd_c3");
    void *head = pass("pd_c1", "empty.xml", "pd_c2");
    // Setting the head's layer moves the rest of the chain: 2 for the head gives 3 and 4 for the
    // passes after it.
    vxl_attr_setlong(head, gensym("layer"), 2);
    EXPECT_EQ(vxl_attr_getlong(head, gensym("layer")), 2);
    EXPECT_EQ(vxl_attr_getlong(middle, gensym("layer")), 3);
    EXPECT_EQ(vxl_attr_getlong(last, gensym("layer")), 4);
    // A loop of children ends at the pass that started it.
    vxl_attr_setsym(last, gensym("child"), gensym("pd_c1"));
    vxl_attr_setlong(head, gensym("layer"), 0);
    // With the chain closed into a ring the layers are 0, 1 and 2. Had the walk gone round to the
    // head, it would have been given 3.
    EXPECT_EQ(vxl_attr_getlong(head, gensym("layer")), 0);
    EXPECT_EQ(vxl_attr_getlong(middle, gensym("layer")), 1);
    EXPECT_EQ(vxl_attr_getlong(last, gensym("layer")), 2);
}

TEST_F(PassDraw, UpdateSetsTheTargetsTypeAndEnablesTheTargetsItReads)
{
    void *p = pass("pd_update", "normals.xml");
    vxl_attr_setsym(p, gensym("quality"), gensym("lo"));
    EXPECT_EQ(vxl_object_method(p, gensym("update"), target), nullptr);
    EXPECT_EQ(target->type, gensym("char"));
    // 1 and 2 are colour and normals as target_gettarget numbers them. Velocity, 3, is missing
    // because no input of the file reads it.
    EXPECT_EQ(*target->enabled, (std::vector<long>{1, 2, 0}));
    // Emptying the record lets the check after the loop show that the further updates add nothing.
    target->enabled->clear();
    // The target already starts as "char", so the table visits other types before "lo" to prove
    // that the type is really written each time.
    const struct {
        const char *quality, *type;
    } rows[] = {{"hi", "float32"}, {"med", "float16"}, {"lo", "char"}, {"best", "auto"}};
    for (const auto &r : rows) {
        vxl_attr_setsym(p, gensym("quality"), gensym(r.quality));
        vxl_object_method(p, gensym("update"), target);
        EXPECT_EQ(target->type, gensym(r.type)) << r.quality;
    }
    EXPECT_EQ(*target->enabled, std::vector<long>{}) << "announced once per rebuild";
    // The error code comes back in the pointer result of the message.
    EXPECT_EQ(vxl_object_method(p, gensym("update"), nullptr), reinterpret_cast<void *>(intptr_t(VXL_ERR_INVALID_INPUT)));
}

} // namespace

namespace {

// A depth step is drawn by its plane, which holds the resolved input names.
TEST_F(PassDraw, InputNamesResolveToTexturesOrTheEmptyName)
{
    // The twelve inputs cover the reserved names, good and bad texture numbers, another object's
    // name and a name nobody has. The results are compared in the same order.
    files.write("depth.xml", "<pass><subpass file=\"depth.vxs\" output=\"DEPTH\">"
                             "<input source=\"COLOR\"/><input source=\"TEXTURE-1\"/><input source=\"TEXTURE0\"/>"
                             "<input source=\"TEXTURE\"/><input source=\"TEXTURE1\"/><input source=\"TEXTUREx\"/>"
                             "<input source=\"NORMALS\"/><input source=\"VELOCITY\"/><input source=\"HISTORY\"/>"
                             "<input source=\"PREVIOUS\"/><input source=\"pd_registered\"/><input source=\"nobody\"/>"
                             "</subpass></pass>");
    // The slab exists just to own the name "pd_registered", which the input of that name resolves
    // to.
    make("vxl_gl_slab", "pd_registered");
    void *p = pass("pd_depth", "depth.xml");
    // One texture is given, so TEXTURE and TEXTURE0 both read it, while -1, 1 and the non-numeric
    // x resolve to the empty name.
    vxl_attr_setsym(p, gensym("texture"), gensym("own0"));
    const std::vector<void *> planes = test::clients_in("pd_ctx", "vxl_gl_videoplane");
    ASSERT_EQ(planes.size(), 1u);
    draw(p, "in");
    // Sixteen slots leave room beyond the twelve inputs, so an unexpected extra name would show up
    // in the comparison.
    qor_symbol *names[16] = {};
    const long n = vxl_attr_getsym_array(planes[0], gensym("texture"), 16, names);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i)
        got.push_back(names[i] ? names[i]->s_name : "(null)");
    EXPECT_EQ(got, (std::vector<std::string>{"in", "", "own0", "own0", "", "", "normals_tex", "velocity_tex", "",
                                             "", "pd_registered", ""}));
    EXPECT_EQ(vxl_attr_getsym(planes[0], gensym("drawto")), gensym("pd_ctx")) << "the target's context";
}

// An output named in the file is the step's own output name, and a later
// input of that name reads it.
TEST_F(PassDraw, AnInputNamingAnOutputOfTheFileReadsThatStep)
{
    // The second step reads the first one twice, by the output name given in the file and as
    // PREVIOUS. The depth step's plane then shows what both resolved to.
    files.write("alias.xml", "<pass><subpass out_name=\"blur1\"/><subpass output=\"DEPTH\">"
                             "<input source=\"blur1\"/><input source=\"PREVIOUS\"/></subpass></pass>");
    void *p = pass("pd_alias", "alias.xml");
    const std::vector<void *> slabs = test::clients_in("pd_ctx", "vxl_gl_slab");
    const std::vector<void *> planes = test::clients_in("pd_ctx", "vxl_gl_videoplane");
    ASSERT_EQ(slabs.size(), 1u);
    ASSERT_EQ(planes.size(), 1u);
    const std::string step = vxl_attr_getsym(slabs[0], gensym("name"))->s_name;
    const std::string output = vxl_attr_getsym(slabs[0], gensym("out_name"))->s_name;
    // The name from the file is joined to the step object's own name: a slab named "s" would put
    // out "blur1_s".
    EXPECT_EQ(output, "blur1_" + step);
    draw(p, "in");
    qor_symbol *names[2] = {};
    ASSERT_EQ(vxl_attr_getsym_array(planes[0], gensym("texture"), 2, names), 2);
    // Both spellings must give the full output name, not the bare "blur1" of the file.
    EXPECT_EQ(names[0]->s_name, output);
    EXPECT_EQ(names[1]->s_name, output);
}

} // namespace

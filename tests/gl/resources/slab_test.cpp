// The slab's state: what a new slab holds, the clamps of its attributes,
// the outputs it keeps and the geometry it builds.
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives a slab through its attributes and messages, then checks the struct fields, the built
// arrays and the texture objects that result, without drawing. SetUp makes a new slab under the
// context name "slab_ctx" and TearDown frees it, so a test starts from the slab's starting values.
// The helpers pass vectors in as attribute arrays and turn the symbols that come back into
// strings. A fixture derived from this one further down adds a message sender, for the tests of
// inputs, output names and relays.
class slab_test : public test::gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        slab = static_cast<vxl_gl_slab *>(vxl_object_new(gensym("vxl_gl_slab"), gensym("slab_ctx")));
        ASSERT_NE(slab, nullptr);
    }
    void TearDown() override
    {
        // The slab goes before the GL fixture does, the reverse of SetUp. A test may free the slab
        // and store a new one in the member; this then frees the last one made.
        vxl_object_free(slab);
        gl_test::TearDown();
    }
    void set_longs(const char *attr, std::vector<long> v)
    {
        vxl_attr_setlong_array(slab, gensym(attr), long(v.size()), v.data());
    }
    void set_floats(const char *attr, std::vector<float> v)
    {
        vxl_attr_setfloat_array(slab, gensym(attr), long(v.size()), v.data());
    }
    static std::string name_of(void *o) { return vxl_attr_getsym(o, gensym("name"))->s_name; }
    std::vector<std::string> texture_list()
    {
        // There are 64 slots, twice the 32 to which the slab clamps its inputs, so the list is not
        // cut short here.
        qor_symbol *s[64] = {};
        const long n = vxl_attr_getsym_array(slab, gensym("texture"), 64, s);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i)
            out.emplace_back(s[i]->s_name);
        return out;
    }

    vxl_gl_slab *slab = nullptr;
};

TEST_F(slab_test, NewSlabShowsEmptyInputsAndOneOutputOf256)
{
    // Two empty names mean that neither input shows anything yet. The inputs' own textures exist
    // all the same: SendInputReachesOneOwnTexture reads them from a slab just as new.
    EXPECT_EQ(texture_list(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(slab->inputs, 2);
    EXPECT_EQ(slab->outputs, 1);
    ASSERT_NE(slab->output_textures[0], nullptr);
    EXPECT_EQ(slab->output_textures[1], nullptr);
    long d[3] = {};
    vxl_attr_getlong_array(slab->output_textures[0], gensym("dim"), 3, d);
    EXPECT_EQ(d[0], 256);
    EXPECT_EQ(d[1], 256);
    EXPECT_EQ(vxl_attr_getlong(slab, gensym("automatic")), 0);
    EXPECT_EQ(slab->cells, 1);
}

TEST_F(slab_test, CountsAndSizesAreClamped)
{
    struct row {
        const char *attr;
        std::vector<long> given, stored;
    };
    // The rows run in order on one slab, so a row starts from what the one before it left: inputs
    // goes from 2 to 32 and then to 1, outputs from 1 to 1 and then to 32. Both directions of the
    // clamp are thus reached by a real change of the count.
    const row rows[] = {
        {"dim", {0, -5}, {1, 1}},   {"subdiv", {0, 3}, {1, 3}}, {"inputs", {40}, {32}},
        {"inputs", {0}, {1}},       {"outputs", {0}, {1}},      {"outputs", {50}, {32}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.attr);
        set_longs(r.attr, r.given);
        long got[2] = {};
        vxl_attr_getlong_array(slab, gensym(r.attr), 2, got);
        // The comparison takes as many values as the row expects, so the second slot of "got" is
        // ignored for the single counts.
        EXPECT_EQ(std::vector<long>(got, got + r.stored.size()), r.stored);
    }
}

TEST_F(slab_test, LoweringOutputsFreesAllButTheFirst)
{
    set_longs("outputs", {3});
    ASSERT_NE(slab->output_textures[2], nullptr);
    // The pointer is kept to show that output 0 stays the same object when the count drops, rather
    // than being freed and made again.
    void *first = slab->output_textures[0];
    set_longs("outputs", {1});
    EXPECT_EQ(slab->output_textures[0], first);
    EXPECT_EQ(slab->output_textures[1], nullptr);
    EXPECT_EQ(slab->output_textures[2], nullptr);
    qor_symbol *c[4] = {};
    EXPECT_EQ(vxl_attr_getsym_array(slab, gensym("capture"), 4, c), 1);
}

// Every set's cells cover the unit square once: the grid's cell corners.
TEST_F(slab_test, GridCoversTheTextureRectangleOncePerSet)
{
    // Four floats describe a set, its low corner and then its high one. Set 0 takes the whole unit
    // square and set 1 the part from 0.25 to 0.75 across and 0.5 to 1 up.
    set_floats("texrect", {0, 0, 1, 1, 0.25f, 0.5f, 0.75f, 1});
    vxl_attr_setsym(slab, gensym("shape"), gensym("grid"));
    set_longs("subdiv", {2, 2});
    ASSERT_EQ(slab->cells, 4);
    ASSERT_EQ(slab->coord_sets, 2);
    const float expected[2][4] = {{0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 1}};
    for (int k = 0; k < 2; ++k) {
        std::set<std::pair<float, float>> lower_left;
        double area = 0;
        for (int c = 0; c < 4; ++c) {
            // A cell is four corners of two floats, hence the step of 8. q[0] and q[1] are its
            // first corner, q[4] and q[5] the one diagonally opposite. With 2 by 2 cells, a cell
            // of set 1 measures 0.25 by 0.25, and four of them add up to 0.25, the area of its 0.5
            // by 0.5 rectangle.
            const float *q = slab->coord_arrays[k] + 8 * c;
            lower_left.insert({q[0], q[1]});
            area += double(q[4] - q[0]) * double(q[5] - q[1]);
        }
        const float *e = expected[k];
        // The area alone would also match if one cell were built twice and another left out; four
        // different corners rule that out.
        EXPECT_EQ(lower_left.size(), 4u);
        EXPECT_DOUBLE_EQ(area, double(e[2] - e[0]) * double(e[3] - e[1]));
        EXPECT_TRUE(lower_left.count({e[0], e[1]}));
    }
}

// Steps below the coordinates' precision still give one cell per column.
TEST_F(slab_test, GridCellCountFollowsSubdivWhateverTheRounding)
{
    vxl_attr_setsym(slab, gensym("shape"), gensym("grid"));
    // Near 1e8 neighbouring floats are 8 apart, so this rectangle is one float step wide. A
    // thousandth of it, 0.008, vanishes when added to the left edge, and a loop that stepped until
    // it met the right edge would not end. The cell count has to come from subdiv.
    set_floats("rect", {1e8f, 0, 100000008.0f, 1});
    set_longs("subdiv", {1000, 1});
    EXPECT_EQ(slab->cells, 1000);
    set_floats("rect", {0, 0, 1, 1});
    set_longs("subdiv", {3, 7});
    EXPECT_EQ(slab->cells, 21);
    // 21 cells have 84 corners of three floats. Corner 82 is the third of the last cell, the one
    // opposite its first, so its x at index 246 must land on the right edge.
    EXPECT_FLOAT_EQ(slab->vertex_array[3 * (4 * 21 - 2)], 1.0f);
}

TEST_F(slab_test, BadShapeAndColormodeAreRefused)
{
    test::console_capture console;
    vxl_attr_setsym(slab, gensym("shape"), gensym("hexagon"));
    vxl_attr_setsym(slab, gensym("colormode"), gensym("rgb"));
    EXPECT_STREQ(slab->shape->s_name, "quad");
    EXPECT_STREQ(slab->colormode->s_name, "argb");
    std::vector<std::string> texts;
    for (const test::console_line &l : console.lines)
        texts.push_back(l.text);
    // The messages are searched for among the captured lines, so their order and other lines do
    // not matter.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "vxl.gl.slab: invalid shape specified."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "vxl.gl.slab: invalid colormode specified."), texts.end());
}

} // namespace

namespace {

class slab_inputs_test : public slab_test {
protected:
    vxl_err send(const char *msg, std::vector<qor_atom> a)
    {
        // The method call is untyped, so the atom count travels as a pointer-sized value and the
        // returned pointer is narrowed back to an error code.
        return vxl_err(intptr_t(vxl_object_method(slab, gensym(msg), reinterpret_cast<void *>(a.size()), a.data())));
    }
};

// A texture answers "getinfo" with a record of its own layout: no matrix.
TEST_F(slab_inputs_test, MatrixNamingATextureIsRefused)
{
    test::console_capture console;
    void *t = vxl_object_new(gensym("vxl_gl_texture"), gensym("slab_ctx"));
    ASSERT_NE(t, nullptr);
    vxl_attr_setsym(t, gensym("name"), gensym("slab_not_a_matrix"));
    EXPECT_EQ(send("vxl_matrix", {test::S("slab_not_a_matrix")}), VXL_ERR_GENERIC);
    // The flag turns 1 when an input takes a matrix, so 0 shows that the refusal left input 0 as
    // it was.
    EXPECT_EQ(slab->own[0], 0);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines.back().text, "vxl.gl.slab: couldn't get matrix object!");
    vxl_object_free(t);
}

TEST_F(slab_inputs_test, NamedTexturesFillInputsFromTheFirst)
{
    std::vector<void *> made;
    for (const char *n : {"slab_a", "slab_b", "slab_c"}) {
        made.push_back(vxl_object_new(gensym("vxl_gl_texture"), gensym("slab_ctx")));
        vxl_attr_setsym(made.back(), gensym("name"), gensym(n));
    }
    // Three names sent to a slab with two inputs raise the count to three instead of dropping the
    // last name.
    EXPECT_EQ(send("vxl_gl_texture", {test::S("slab_a"), test::S("slab_b"), test::S("slab_c")}), VXL_ERR_NONE);
    EXPECT_EQ(slab->inputs, 3);
    EXPECT_EQ(texture_list(), (std::vector<std::string>{"slab_a", "slab_b", "slab_c"}));
    // A matrix in input 0 puts the own texture back in place of the name.
    test::matrix_ptr m = test::make("char", 4, {8, 8});
    // No active input was set, so the matrix goes to input 0 and the other two names must survive.
    ASSERT_EQ(send("vxl_matrix", {test::O(m.get())}), VXL_ERR_NONE);
    EXPECT_EQ(texture_list(), (std::vector<std::string>{name_of(slab->own_textures[0]), "slab_b", "slab_c"}));
    for (void *t : made)
        vxl_object_free(t);
}

// The outputs' size and type follow input 0, or whichever input gets the
// first matrix; later matrices in other inputs leave them alone.
TEST_F(slab_inputs_test, MatricesSetTheOutputSize)
{
    struct matrix_in {
        long input;
        const char *type;
        int64_t w, h;
    };
    struct row {
        const char *name;
        std::vector<double> dimscale;
        const char *colormode;
        std::vector<matrix_in> matrices;
        long w, h;
        const char *type;
    };
    // The expected sizes follow from width times dimscale, doubled for uyvy, whose cells hold two
    // pixels: 320 * 0.5 = 160, and 160 * 2 = 320. The last two rows send the same small float32
    // matrix to input 1, once after input 0 has one and once alone, and only the second may size
    // the output.
    const row rows[] = {
        {"char 320x240", {1, 1}, "argb", {{0, "char", 320, 240}}, 320, 240, "char"},
        {"scaled by half", {0.5, 0.5}, "argb", {{0, "char", 320, 240}}, 160, 120, "char"},
        {"uyvy doubles the width", {1, 1}, "uyvy", {{0, "char", 160, 240}}, 320, 240, "char"},
        {"input 1 after input 0", {1, 1}, "argb", {{0, "char", 320, 240}, {1, "float32", 64, 32}}, 320, 240,
         "char"},
        {"first matrix at input 1", {1, 1}, "argb", {{1, "float32", 64, 32}}, 64, 32, "float32"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The outcome depends on which matrix comes first, so a row needs a slab that has not had
        // one yet.
        vxl_object_free(slab);
        slab = static_cast<vxl_gl_slab *>(vxl_object_new(gensym("vxl_gl_slab"), gensym("slab_ctx")));
        ASSERT_NE(slab, nullptr);
        // Scale and colormode go in before the matrices, whose arrival sets the output size.
        vxl_attr_setfloat_array(slab, gensym("dimscale"), 2, std::vector<float>(r.dimscale.begin(), r.dimscale.end()).data());
        vxl_attr_setsym(slab, gensym("colormode"), gensym(r.colormode));
        for (const matrix_in &in : r.matrices) {
            vxl_attr_setlong(slab, gensym("activeinput"), in.input);
            test::matrix_ptr m = test::make(in.type, 4, {in.w, in.h});
            ASSERT_EQ(send("vxl_matrix", {test::O(m.get())}), VXL_ERR_NONE);
            EXPECT_EQ(slab->own[in.input], 1);
        }
        long d[2] = {};
        vxl_attr_getlong_array(slab->output_textures[0], gensym("dim"), 2, d);
        EXPECT_EQ(d[0], r.w);
        EXPECT_EQ(d[1], r.h);
        EXPECT_EQ(slab->dim[0], r.w);
        EXPECT_STREQ(vxl_attr_getsym(slab->output_textures[0], gensym("type"))->s_name, r.type);
    }
}

TEST_F(slab_inputs_test, OutNameNamesEachOutput)
{
    set_longs("outputs", {2});
    // One name more than there are outputs: the third must not name or create anything.
    qor_atom names[3] = {test::S("slab_out_a"), test::S("slab_out_b"), test::S("slab_out_c")};
    object_attr_setvalueof(slab, gensym("out_name"), 3, names);
    EXPECT_EQ(name_of(slab->output_textures[0]), "slab_out_a");
    EXPECT_EQ(name_of(slab->output_textures[1]), "slab_out_b");
    EXPECT_EQ(vxl_object_findregistered(gensym("slab_out_c")), nullptr);
    qor_symbol *got[4] = {};
    ASSERT_EQ(vxl_attr_getsym_array(slab, gensym("out_name"), 4, got), 2);
    EXPECT_STREQ(got[1]->s_name, "slab_out_b");
    EXPECT_EQ(texture_list().size(), 2u);
    qor_symbol *c[4] = {};
    ASSERT_EQ(vxl_attr_getsym_array(slab, gensym("capture"), 4, c), 2);
    EXPECT_STREQ(c[0]->s_name, "slab_out_a");
}

// "sendinput 2 ..." reaches input 1's own texture only, and nothing while
// that input shows a texture named from outside.
TEST_F(slab_inputs_test, SendInputReachesOneOwnTexture)
{
    // The starting colormode has to differ from "uyvy", or the checks below could not tell a
    // texture that was reached from one that was not.
    const std::string before = vxl_attr_getsym(slab->own_textures[0], gensym("colormode"))->s_name;
    ASSERT_NE(before, "uyvy");
    // "sendinput" counts inputs from 1 while "activeinput" counts from 0, so 2 here and 1 further
    // down mean the same input.
    EXPECT_EQ(send("sendinput", {test::L(2), test::S("colormode"), test::S("uyvy")}), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getsym(slab->own_textures[0], gensym("colormode"))->s_name, before);
    EXPECT_STREQ(vxl_attr_getsym(slab->own_textures[1], gensym("colormode"))->s_name, "uyvy");

    void *named = vxl_object_new(gensym("vxl_gl_texture"), gensym("slab_ctx"));
    vxl_attr_setsym(named, gensym("name"), gensym("slab_named"));
    vxl_attr_setlong(slab, gensym("activeinput"), 1);
    ASSERT_EQ(send("vxl_gl_texture", {test::S("slab_named")}), VXL_ERR_NONE);
    EXPECT_EQ(send("sendinput", {test::L(2), test::S("colormode"), test::S("uyvy")}), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getsym(named, gensym("colormode"))->s_name, before);
    // Numbers outside 1 to 32 send nothing.
    for (long n : {0L, 33L, -1L})
        EXPECT_EQ(send("sendinput", {test::L(n), test::S("colormode"), test::S("uyvy")}), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getsym(slab->own_textures[0], gensym("colormode"))->s_name, before);
    vxl_object_free(named);
}

// The relays reach the internal objects' public messages only: a private
// one ("register" here) would let a patch rename or take over an output.
TEST_F(slab_inputs_test, RelaysRefusePrivateMessages)
{
    const char *relays[] = {"sendoutput", "sendshader", "sendinput"};
    for (const char *relay : relays) {
        SCOPED_TRACE(relay);
        // A refused message still answers no error, so the proof is that nothing was registered
        // under the name.
        EXPECT_EQ(send(relay, {test::S("register"), test::S("slab_taken")}), VXL_ERR_NONE);
        EXPECT_EQ(vxl_object_findregistered(gensym("slab_taken")), nullptr);
    }
    // A public attribute does get through the same relay, so the silence above is a refusal and
    // not a relay that sends nothing.
    EXPECT_EQ(send("sendoutput", {test::S("name"), test::S("slab_renamed")}), VXL_ERR_NONE);
    EXPECT_EQ(name_of(slab->output_textures[0]), "slab_renamed");
}

} // namespace

// Pass parameters: the step objects' shader parameters as attributes of the
// pass, numbered where several steps have one, and the bind attributes.
#include "pass_fixture.hpp"
#include "qor/qor.h"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fixture loads pass files into one pass and compares two views of a parameter: the attribute
// on the pass, and the value held by the shader of the step behind it. compiler() links the two by
// turning an attribute's name into its step object.
class PassParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::start_passes();
        qor_searchpath_add(VEXIL_PASS_FILES);
        pass = vxl_object_new(gensym("vxl_gl_pass"));
        ASSERT_NE(pass, nullptr);
    }
    void TearDown() override
    {
        // The pass is freed while its files can still be found on the search path.
        vxl_object_free(pass);
        qor_searchpath_remove(VEXIL_PASS_FILES);
    }
    void load(const char *file)
    {
        qor_atom a;
        atom_setsym(&a, gensym(file));
        // A failed assertion in a helper ends the helper, not the test that called it. The file
        // name in the message tells which load failed.
        ASSERT_EQ(object_attr_setvalueof(pass, gensym("file"), 1, &a), QOR_ERR_NONE) << file;
    }
    bool has(const char *attr) const { return object_attr_get(pass, gensym(attr)) != nullptr; }
    std::vector<float> values(const char *attr) const
    {
        float v[16];
        const long n = object_attr_getfloat_array(pass, gensym(attr), 16, v);
        // A zero or negative answer becomes an empty vector, so a missing attribute fails the
        // comparison and leaves v unread.
        return std::vector<float>(v, v + (n > 0 ? n : 0));
    }
    void *compiler(const char *attr) const { return vxl_object_method(pass, gensym("compiler"), gensym(attr)); }
    // What the shader of a step object holds for its parameter.
    static std::vector<float> step_values(void *step, const char *param)
    {
        // A null step, a missing shader or a failed query all end in an empty vector, so a wrong
        // lookup is reported as a mismatch and doesn't crash.
        void *shader = step ? vxl_object_method(step, gensym("get_shader")) : nullptr;
        qor_atom a, rv{};
        atom_setsym(&a, gensym(param));
        if (!shader || object_method_typed(shader, gensym("getparamval"), 1, &a, &rv) != QOR_ERR_NONE)
            return {};
        return test::answered_floats(rv);
    }

    void *pass = nullptr;
};

TEST_F(PassParams, EachStepsFreeParametersAreNumberedAttributes)
{
    load("amounts.xml");
    // Three steps have a parameter "amount". The first keeps the plain name and the later ones get
    // _1 and _2.
    for (const char *name : {"amount", "amount_1", "amount_2"}) {
        ASSERT_TRUE(has(name)) << name;
        EXPECT_EQ(values(name), std::vector<float>{0.25f}) << name;
        long n = 0;
        qor_atom *dynamic = nullptr;
        ASSERT_EQ(object_attr_attr_getvalueof(pass, gensym(name), gensym("dynamicattr"), &n, &dynamic), QOR_ERR_NONE);
        EXPECT_EQ(atom_getlong(dynamic), 1);
        // The query allocated the atoms, so they are released here.
        sysmem_freeptr(dynamic);
        // The numbered names lead back to the one name that the shaders know.
        EXPECT_EQ(vxl_object_method(pass, gensym("palias_to_pname"), gensym(name)), gensym("amount"));
    }
    // The shader inputs tex0, texdim and mv get no attribute, and the numbering stops at the last
    // step that has the parameter.
    for (const char *never : {"tex0", "texdim", "mv", "amount_3", "tex0_1"})
        EXPECT_FALSE(has(never)) << never;
    EXPECT_NE(compiler("amount"), compiler("amount_1"));
    EXPECT_NE(compiler("amount_1"), compiler("amount_2"));
    EXPECT_EQ(compiler("other"), nullptr);
    // A name that belongs to no parameter comes back unchanged, while compiler() answers null for
    // it.
    EXPECT_EQ(vxl_object_method(pass, gensym("palias_to_pname"), gensym("other")), gensym("other"));
    // The attribute sets its own step only.
    object_attr_setfloat(pass, gensym("amount_1"), 0.5);
    EXPECT_EQ(step_values(compiler("amount"), "amount"), std::vector<float>{0.25f});
    EXPECT_EQ(step_values(compiler("amount_1"), "amount"), std::vector<float>{0.5f});
}

TEST_F(PassParams, ParamSetsAnyAttributeUsersMaySet)
{
    load("amounts.xml");
    test::console_capture console;
    const struct {
        std::vector<qor_atom> atoms;
        std::string error;
    } rows[] = {
        {{test::S("amount_2"), test::F(0.75)}, ""},
        {{test::S("amount_2")}, ""}, // without values nothing happens
        {{test::S("nothing"), test::F(1)}, "invalid message nothing"},
        {{test::S("out_name"), test::S("x")}, "attribute out_name is not settable"},
    };
    for (const auto &r : rows) {
        // Each row is judged by its own messages, so those of the row before are dropped.
        console.lines.clear();
        std::vector<qor_atom> atoms = r.atoms;
        object_method_typed(pass, gensym("param"), long(atoms.size()), atoms.data(), nullptr);
        qor_queue_pump(); // it runs on the main thread, deferred
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
                  r.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.error});
    }
    // The value from the first row is still there, so the message without values did not reset it.
    EXPECT_EQ(values("amount_2"), std::vector<float>{0.75f});
}

TEST_F(PassParams, BindAttributesDriveEveryStepThatHasTheParameter)
{
    // The capture starts before the load, so that errors while the file is built count as well.
    test::console_capture console;
    load("blurs.xml");
    // Each of the four steps has an unbound parameter "probe", which gives the test a handle on
    // every step.
    void *steps[] = {compiler("probe"), compiler("probe_1"), compiler("probe_2"), compiler("probe_3")};
    for (void *s : steps)
        ASSERT_NE(s, nullptr);
    EXPECT_FALSE(has("width")) << "a bound parameter has no attribute of its own";
    EXPECT_FALSE(has("color"));
    EXPECT_FALSE(has("nobody")) << "no step has its parameter";
    // The default, set on every step after the rebuild.
    EXPECT_EQ(values("tint"), (std::vector<float>{1, 0, 0}));
    for (void *s : steps)
        EXPECT_EQ(step_values(s, "color"), (std::vector<float>{1, 0, 0}));
    object_attr_setfloat_array(pass, gensym("tint"), 3, (const float[]){0, 1, 0});
    for (void *s : steps)
        EXPECT_EQ(step_values(s, "color"), (std::vector<float>{0, 1, 0}));
    // The blur widens after each horizontal and vertical pair.
    object_attr_setfloat(pass, gensym("blur_width"), 0.01);
    // Step k gets 0.01 times 1 + k/2 in whole numbers, in x for even k and in y for odd. For k = 2
    // that is 0.01 times 2, or 0.02 in x.
    const std::vector<float> widths[] = {{0.01f, 0}, {0, 0.01f}, {0.02f, 0}, {0, 0.02f}};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(step_values(steps[k], "width"), widths[k]) << "step " << k;
    // The later steps hold other widths, so the attribute has to answer with the unscaled value.
    EXPECT_EQ(values("blur_width"), std::vector<float>{0.01f}) << "read from the first step";
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(PassParams, AnotherFileDropsTheAttributesItLacks)
{
    // The second load must remove what the first one made, and the third repeats the change in the
    // other direction on the same pass.
    load("amounts.xml");
    load("blurs.xml");
    for (const char *gone : {"amount", "amount_1", "amount_2"})
        EXPECT_FALSE(has(gone)) << gone;
    for (const char *made : {"blur_width", "tint", "probe", "probe_3"})
        EXPECT_TRUE(has(made)) << made;
    load("amounts.xml");
    for (const char *gone : {"blur_width", "tint", "probe", "probe_3"})
        EXPECT_FALSE(has(gone)) << gone;
    EXPECT_TRUE(has("amount_2"));
}

} // namespace

// The code-generated shader object: its shader's parameters as dynamic
// attributes across compiles, "dim1" from the input's size, the slab it
// answers for, and the same cells as the code-generated matrix operator.
#include "support/matrix.hpp"
#include "tests/gl/materials/pix_fixture.hpp"
#include "tests/gl/materials/zeg_export_support.hpp"

#include <cmath>
#include <cstdlib>

namespace {

using namespace pixtest;
using zegtest::said;

// Each test writes patcher text through use(), which also sets the "zeg" attribute, and then looks
// at what reached the object: its dynamic attributes, the shader's answers to "getparamval", or
// the fragment text. The object, its interface and the folder come from the fixture and are new
// for each test, so a test may rewrite its file and reload under the same name. The last test goes
// further and draws through the slab, comparing the result with the matrix operator's cells.
class Pix : public pix_fixture {
protected:
    // Returns a copy, so it can be compared after a later compile. A null program, handle or text
    // gives an empty string, so callers check for empty before they compare.
    std::string fragment_text() const
    {
        const vxl_gl_shader_program *p = shader()->programs[2];
        return p && p->text && *p->text ? std::string(*p->text) : std::string();
    }
};

void *data_of(void *m)
{
    void *d = nullptr;
    vxl_object_method(m, S("getdata"), &d);
    return d;
}

constexpr char two_inputs[] = "zegpat 1\nin a\nin b\nparam gain 0.5 min 0 max 1\nparam tint 1 0.5 0.25 max 1\n"
                              "out o = mix(a, b, gain) * tint\n";

TEST_F(Pix, ParametersBecomeAttributesButNotTheShadersOwn)
{
    // The bounds matter below: gain allows 0 to 1, and tint has three values but a single max.
    use("two", two_inputs);
    ASSERT_TRUE(shader()->file) << "no description reached the slab";
    // The shader answers to these three names, yet the object must not offer them as attributes.
    for (const char *own : {"dim1", "tin0", "tin1"}) {
        SCOPED_TRACE(own);
        EXPECT_FALSE(shader_values(own).empty());
        EXPECT_FALSE(has_attr(own));
    }
    ASSERT_TRUE(has_attr("gain"));
    ASSERT_TRUE(has_attr("tint"));
    long n = 0;
    qor_atom *mark = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(pix, S("gain"), S("dynamicattr"), &n, &mark), QOR_ERR_NONE);
    // The count is tested first, so an attribute without the mark reads as 0 and fails the
    // comparison instead of reading a null atom.
    EXPECT_EQ(n > 0 ? atom_getlong(mark) : 0, 1);
    sysmem_freeptr(mark);
    EXPECT_EQ(floats(pix, "tint"), (std::vector<float>{1, 0.5f, 0.25f}));
    // 3 lies above the max of 1, so the shader must hold 1.
    vxl_attr_setfloat(pix, S("gain"), 3);
    EXPECT_EQ(shader_values("gain"), std::vector<float>{1});
    // The reset brings back the 0.5 from the file, not the 3 that was set or the 1 it was limited
    // to.
    vxl_object_method(iface, S("build_reset"), S("build_reset"), nullptr, nullptr);
    EXPECT_EQ(floats(pix, "gain"), std::vector<float>{0.5f});
    EXPECT_EQ(vxl_object_method(pix, S("compiler"), S("gain")), pix->slab);
    EXPECT_NE(vxl_object_method(pix, S("compiler"), S("gain")), static_cast<void *>(shader()));
}

TEST_F(Pix, ARenamedParameterLosesItsAttributeAndTheNewOneIsAdded)
{
    use("named", "zegpat 1\nin a\nparam gain 0.5\nparam keep 2\nout o = a * gain * keep\n");
    // 3 differs from the file's 2, so the last check can tell a restored value from a fresh
    // default.
    vxl_attr_setfloat(pix, S("keep"), 3);
    ASSERT_TRUE(has_attr("gain"));
    folder.write("named.zegpat", "zegpat 1\nin a\nparam level 0.5\nparam keep 2\nout o = a * level * keep\n");
    // The name is unchanged, so "load" is what makes the object read the rewritten file.
    vxl_object_method(pix, S("load"));
    EXPECT_FALSE(has_attr("gain"));
    EXPECT_TRUE(has_attr("level"));
    EXPECT_EQ(floats(pix, "level"), std::vector<float>{0.5f});
    // A value the user set before the new shader is given back to it.
    EXPECT_EQ(floats(pix, "keep"), std::vector<float>{3});
}

TEST_F(Pix, RecalcGivesTheShaderTheInputsSize)
{
    use("sized", "zegpat 1\nin a\nout o = a * dimx\n");
    void *t = vxl_object_new(S("vxl_gl_texture"), S(""));
    ASSERT_TRUE(t);
    // The texture is passed to the object by this name, not by pointer. Unequal sides would expose
    // swapped dimensions.
    vxl_attr_setsym(t, S("name"), S("pixtest_640x480"));
    const long dim[2] = {640, 480};
    vxl_attr_setlong_array(t, S("dim"), 2, dim);
    qor_atom name = test::S("pixtest_640x480");
    object_method_typed(pix, S("vxl_gl_texture"), 1, &name, nullptr);
    EXPECT_EQ(shader_values("dim1"), (std::vector<float>{640, 480}));
    vxl_object_free(t);
}

TEST_F(Pix, ACompileThatFailsKeepsTheShaderAndItsAttributes)
{
    use("kept", "zegpat 1\nin a\nparam gain 0.5\nout o = a * gain\n");
    const std::string before = fragment_text();
    // Without this, two empty strings would count as an unchanged shader.
    ASSERT_FALSE(before.empty());
    qor_atom bad = test::S("a * (gain");
    object_method_typed(pix, S("expr"), 1, &bad, nullptr);
    EXPECT_TRUE(said(console, "expr:"));
    // A compile after the refused expression must also leave the earlier text in place.
    object_method_typed(pix, S("compile"), 0, nullptr, nullptr);
    EXPECT_EQ(fragment_text(), before);
    EXPECT_TRUE(has_attr("gain"));
}

// The same patcher over a 64x64 char image as a matrix operator and as a
// shader, before and after its parameter is set through the attribute.
TEST_F(Pix, RunsAsTheMatrixOperatorDoes)
{
    const char *text = "zegpat 1\nin a\nparam gain 0.5 min 0 max 1\n"
                       "out o = a * gain + normx * 0.25 + celly / dimy * 0.125\n";
    use("same", text);
    void *op = vxl_object_new(S("vxl_zeg"));
    ASSERT_TRUE(op);
    vxl_attr_setsym(op, S("zeg"), S("same"));

    test::matrix_ptr in = test::make("char", 4, {64, 64});
    // The fill indexes cells as packed rows of 64 * 4 = 256 bytes.
    auto *cells = static_cast<uint8_t *>(data_of(in.get()));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int p = 0; p < 4; ++p)
                cells[(y * 64 + x) * 4 + p] = uint8_t((x * 4 + y * 3 + p * 50) % 256);
    qor_atom m = test::O(in.get());
    object_method_typed(pix, S("vxl_matrix"), 1, &m, nullptr);

    for (float gain : {0.5f, 0.8f}) {
        SCOPED_TRACE(gain);
        vxl_attr_setfloat(pix, S("gain"), gain);
        vxl_attr_setfloat(op, S("gain"), gain);
        test::matrix_ptr cpu = test::make("char", 4, {64, 64}), gpu = test::make("char", 4, {64, 64});
        qor_linklist *ins = vxl_linklist_new(), *outs = vxl_linklist_new();
        // The lists only borrow the matrices, which are still read after the lists are gone.
        vxl_linklist_append(ins, in.get());
        vxl_linklist_append(outs, cpu.get());
        EXPECT_EQ(vxl_object_method(op, S("matrix_calc"), ins, outs), nullptr);
        vxl_linklist_chuck(ins);
        vxl_linklist_chuck(outs);
        draw_into(gpu.get());
        const auto *a = static_cast<uint8_t *>(data_of(cpu.get()));
        const auto *b = static_cast<uint8_t *>(data_of(gpu.get()));
        int worst = 0;
        for (int i = 0; i < 64 * 64 * 4; ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        // One step of 255 is allowed for different rounding on the two sides.
        EXPECT_LE(worst, 1);
        // Row 10, column 20, plane 1 starts as 80 + 30 + 50 = 160 and comes out near 105 at gain
        // 0.5, so two blank images cannot pass.
        EXPECT_NE(a[4 * 64 * 10 + 4 * 20 + 1], 0);
    }
    vxl_object_free(op);
}

} // namespace

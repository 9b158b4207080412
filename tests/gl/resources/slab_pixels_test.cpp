// What a slab draws: its outputs read back with "tomatrix" after a draw
// through the 3D object's pipeline, which binds its inputs and captures into
// its outputs.
#include "shader_glsl_fixture.hpp" // first: it asks for the GL prototypes

#include "examples/brcosa_reference.hpp"
#include "gl/context/ob3d_classes.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using test::matrix_ptr;

// The vertex program every description here shares: each input's
// coordinates through its texture matrix, which maps 0..1 onto a rectangle
// texture's cells.
const std::string vertex_program = "void main() {"
                                   " gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;"
                                   " gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;"
                                   " gl_Position = ftransform(); }";

class slab_pixels : public test::glsl_test {
protected:
    void SetUp() override
    {
        glsl_test::SetUp();
        renderer = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
        fresh_slab();
    }
    // A new slab in place of the old; the context's scene graph may have
    // gone with the old one's.
    void fresh_slab()
    {
        vxl_object_free(slab);
        slab = static_cast<vxl_gl_slab *>(vxl_object_new(test::sym("vxl_gl_slab"), test::sym("slabpx_ctx")));
        ASSERT_NE(slab, nullptr);
        graph = vxl_gl_scenegraph_getscenegraph_if_exists(test::sym("slabpx_ctx"));
        ASSERT_NE(graph, nullptr);
        graph->owner_kind = 1;
        graph->dest_dim[0] = graph->dest_dim[1] = 64;
    }
    void TearDown() override
    {
        vxl_object_free(slab);
        objects.clear();
        glsl_test::TearDown();
    }

    // A description whose fragment program is the body given, with the
    // samplers tex0 and tex1 on units 0 and 1 and the float parameters.
    static std::string slab_description(const std::string &body, const std::vector<std::string> &floats = {})
    {
        std::string params = R"(<param name="tex0" type="int" default="0"/><param name="tex1" type="int" default="1"/>)";
        std::vector<std::pair<std::string, std::string>> binds = {{"tex0", "fp"}, {"tex1", "fp"}};
        std::string uniforms = "uniform samplerVxl0 tex0; uniform samplerVxl1 tex1;";
        for (const std::string &f : floats) {
            params += "<param name=\"" + f + "\" type=\"float\" default=\"1\"/>";
            binds.emplace_back(f, "fp");
            uniforms += " uniform float " + f + ";";
        }
        return description(params, binds,
                           {{"vp", "vertex", vertex_program}, {"fp", "fragment", uniforms + " void main() { " + body + " }"}});
    }
    static std::string pass_through() { return slab_description("gl_FragColor = textureVxl0(tex0, gl_TexCoord[0].st);"); }

    void load(const std::string &xml) { ASSERT_EQ(vxl_gl_shader_read_buffer(slab->shader, xml.c_str()), VXL_ERR_NONE); }
    vxl_err message(const char *msg, std::vector<qor_atom> a)
    {
        return vxl_err(intptr_t(vxl_object_method(slab, test::sym(msg), test::P(long(a.size())), a.data())));
    }
    void input(long i, void *m)
    {
        vxl_attr_setlong(slab, test::sym("activeinput"), i);
        ASSERT_EQ(message("vxl_matrix", {test::O(m)}), VXL_ERR_NONE);
    }
    // The renderer's update tells every object of the context, the slab's
    // own textures too, which renderer makes the context current; then the draw.
    vxl_err draw()
    {
        vxl_object_method(graph, test::sym("update"), renderer);
        return vxl_err(intptr_t(vxl_object_method(slab, test::sym("draw"))));
    }
    // The pipeline's steps one by one, for the answer of the slab's own draw.
    vxl_err draw_answer()
    {
        vxl_object_method(graph, test::sym("update"), renderer);
        if (vxl_err e = ob3d_draw_begin(slab->ob3d, 1))
            return e;
        const vxl_err answer = vxl_err(intptr_t(vxl_object_method(slab, test::sym("ob3d_draw"))));
        ob3d_draw_end(slab->ob3d);
        return answer;
    }
    // Output 0 read back into a 64x64 matrix of the type.
    matrix_ptr output(const char *type = "char")
    {
        matrix_ptr m = test::make(type, 4, {64, 64});
        qor_atom a[2] = {test::O(m.get()), test::L(0)};
        EXPECT_EQ(vxl_gl_texture_tomatrix(slab->output_textures[0], test::sym("tomatrix"), 2, a), VXL_ERR_NONE);
        return m;
    }
    // A 64x64 char matrix whose cells take a pattern of their indices.
    static matrix_ptr pattern(int seed)
    {
        matrix_ptr m = test::make("char", 4, {64, 64});
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t *c = cell<uint8_t>(m.get(), x, y);
                c[0] = 255;
                c[1] = uint8_t((x * 4 + seed) & 0xff);
                c[2] = uint8_t((y * 4 + 3 * seed) & 0xff);
                c[3] = uint8_t(((x ^ y) * 3 + 5 * seed) & 0xff);
            }
        return m;
    }
    static std::vector<uint8_t> bytes(void *m)
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                out.insert(out.end(), cell<uint8_t>(m, x, y), cell<uint8_t>(m, x, y) + 4);
        return out;
    }
    // Red, green and blue of cell (x, y) of a char matrix.
    static std::array<int, 3> rgb(void *m, int x, int y)
    {
        const uint8_t *c = cell<uint8_t>(m, x, y);
        return {c[1], c[2], c[3]};
    }

    test::ob3d_objects objects;
    void *renderer = nullptr;
    vxl_gl_scenegraph *graph = nullptr;
    vxl_gl_slab *slab = nullptr;
};

TEST_F(slab_pixels, PassThroughReturnsTheInputExactly)
{
    load(pass_through());
    {
        SCOPED_TRACE("char");
        matrix_ptr in = pattern(1);
        input(0, in.get());
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        EXPECT_EQ(bytes(output().get()), bytes(in.get()));
        // A grid's cells sample the input as the one quad does.
        vxl_attr_setsym(slab, test::sym("shape"), test::sym("grid"));
        vxl_attr_setlong_array(slab, test::sym("subdiv"), 2, std::vector<long>{4, 4}.data());
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        EXPECT_EQ(bytes(output().get()), bytes(in.get()));
        vxl_attr_setsym(slab, test::sym("shape"), test::sym("quad"));
    }
    {
        SCOPED_TRACE("float32");
        matrix_ptr in = test::make("float32", 4, {64, 64});
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float v[4] = {1, x / 63.0f, y / 64.0f, 0.123f + (x * y) / 8192.0f};
                std::memcpy(cell<float>(in.get(), x, y), v, sizeof v);
            }
        input(0, in.get());
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        EXPECT_STREQ(vxl_attr_getsym(slab->output_textures[0], test::sym("type"))->s_name, "float32");
        matrix_ptr out = output("float32");
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(std::memcmp(cell<float>(out.get(), x, y), cell<float>(in.get(), x, y), 16), 0)
                    << "cell " << x << " " << y;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(slab_pixels, TwoInputsAdd)
{
    load(slab_description("gl_FragColor = textureVxl0(tex0, gl_TexCoord[0].st) + textureVxl1(tex1, gl_TexCoord[1].st);"));
    matrix_ptr a = pattern(1), b = pattern(40);
    input(0, a.get());
    input(1, b.get());
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    matrix_ptr out = output();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int p = 0; p < 4; ++p) {
                const int want = std::min(cell<uint8_t>(a.get(), x, y)[p] + cell<uint8_t>(b.get(), x, y)[p], 255);
                ASSERT_NEAR(cell<uint8_t>(out.get(), x, y)[p], want, 1) << "cell " << x << " " << y << " plane " << p;
            }
}

// The example's shader, read through the slab's "file", with its three
// parameters set by "param".
TEST_F(slab_pixels, BrightnessContrastAndSaturationFollowTheFormula)
{
    qor_searchpath_add(VEXIL_EXAMPLE_SHADERS);
    vxl_attr_setsym(slab, test::sym("file"), test::sym("brcosa.vxs"));
    qor_searchpath_remove(VEXIL_EXAMPLE_SHADERS);
    matrix_ptr in = pattern(7);
    input(0, in.get());
    const brcosa::settings rows[] = {{1, 1, 1}, {1.3f, 1, 1}, {0.8f, 1.6f, 1}, {1.1f, 0.7f, 0.4f}, {1, 1, 1.8f}};
    for (const brcosa::settings &r : rows) {
        SCOPED_TRACE(testing::Message() << r.brightness << " " << r.contrast << " " << r.saturation);
        for (const auto &[name, value] : {std::pair{"brightness", r.brightness}, std::pair{"contrast", r.contrast},
                                          std::pair{"saturation", r.saturation}})
            message("param", {test::S(name), test::F(value)});
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        matrix_ptr out = output();
        int worst = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const std::array<int, 3> want = brcosa::apply(r, rgb(in.get(), x, y)), got = rgb(out.get(), x, y);
                for (int p = 0; p < 3; ++p)
                    worst = std::max(worst, std::abs(got[p] - want[p]));
                EXPECT_EQ(cell<uint8_t>(out.get(), x, y)[0], 255);
            }
        EXPECT_LE(worst, 1);
    }
}

} // namespace

namespace {

const char white_fragment[] = "gl_FragColor = vec4(1.0);";

// The cells of output 0 that the shape lit, on a fresh slab whose shader
// paints white.
class slab_shapes : public slab_pixels {
protected:
    void SetUp() override
    {
        slab_pixels::SetUp();
        vxl_attr_setlong_array(slab, test::sym("dim"), 2, std::vector<long>{64, 64}.data());
    }
    std::vector<std::vector<bool>> lit()
    {
        EXPECT_EQ(draw(), VXL_ERR_NONE);
        matrix_ptr out = output();
        std::vector<std::vector<bool>> on(64, std::vector<bool>(64));
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                on[size_t(y)][size_t(x)] = rgb(out.get(), x, y) == std::array<int, 3>{255, 255, 255};
        return on;
    }
    static long count(const std::vector<std::vector<bool>> &on)
    {
        long n = 0;
        for (const auto &row : on)
            n += std::count(row.begin(), row.end(), true);
        return n;
    }
};

TEST_F(slab_shapes, ShapesLightWhatTheyCover)
{
    struct row {
        const char *name, *shape;
        std::vector<long> subdiv;
        std::vector<float> rect;
        bool (*expected)(int x, int y);
    };
    const row rows[] = {
        {"quad", "quad", {1, 1}, {0, 0, 1, 1}, [](int, int) { return true; }},
        {"grid 4 4", "grid", {4, 4}, {0, 0, 1, 1}, [](int, int) { return true; }},
        {"left half", "quad", {1, 1}, {0, 0, 0.5f, 1}, [](int x, int) { return x < 32; }},
        {"grid, left half", "grid", {3, 5}, {0, 0, 0.5f, 1}, [](int x, int) { return x < 32; }},
        {"edges", "edges", {1, 1}, {0, 0, 1, 1}, [](int x, int y) { return x == 0 || y == 0 || x == 63 || y == 63; }},
        {"tri", "tri", {1, 1}, {0, 0, 1, 1}, [](int, int) { return false; }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        fresh_slab();
        vxl_attr_setlong_array(slab, test::sym("dim"), 2, std::vector<long>{64, 64}.data());
        load(slab_description(white_fragment));
        vxl_attr_setsym(slab, test::sym("shape"), test::sym(r.shape));
        vxl_attr_setlong_array(slab, test::sym("subdiv"), 2, r.subdiv.data());
        vxl_attr_setfloat_array(slab, test::sym("rect"), 4, r.rect.data());
        const auto on = lit();
        long wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                wrong += on[size_t(y)][size_t(x)] != r.expected(x, y);
        EXPECT_EQ(wrong, 0) << count(on) << " cells lit";
    }
}

// A display list always draws the current geometry: a change of shape or
// rect after the list was made shows in the next draw.
TEST_F(slab_shapes, DisplayListFollowsGeometryChanges)
{
    load(slab_description(white_fragment));
    vxl_attr_setlong(slab, test::sym("displaylist"), 1);
    EXPECT_EQ(count(lit()), 64 * 64);
    EXPECT_GT(slab->list, 0);
    vxl_attr_setsym(slab, test::sym("shape"), test::sym("edges"));
    EXPECT_EQ(count(lit()), 4 * 63);
    vxl_attr_setsym(slab, test::sym("shape"), test::sym("grid"));
    vxl_attr_setfloat_array(slab, test::sym("rect"), 4, std::vector<float>{0, 0, 0.5f, 1}.data());
    vxl_attr_setlong_array(slab, test::sym("subdiv"), 2, std::vector<long>{4, 4}.data());
    const auto on = lit();
    EXPECT_EQ(count(on), 32 * 64);
    EXPECT_TRUE(on[10][31]);
    EXPECT_FALSE(on[10][32]);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An object that answers "getvaluetext" with a copy of its text.
struct text_object {
    qor_object ob;
    const char *text;
};

void *text_getvaluetext(text_object *x, long *size, char **text)
{
    const size_t n = std::strlen(x->text) + 1;
    *text = static_cast<char *>(sysmem_newptr(long(n)));
    std::memcpy(*text, x->text, n);
    *size = long(n);
    return nullptr;
}

text_object *make_text(const char *text)
{
    static qor_class *c = [] {
        qor_class *k = vxl_class_new("test_slab_text", QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr,
                                     sizeof(text_object), 0);
        vxl_class_addmethod(k, QOR_METHOD(text_getvaluetext), "getvaluetext", QOR_A_CANT, 0);
        return k;
    }();
    auto *x = static_cast<text_object *>(vxl_object_alloc(c));
    x->text = text;
    return x;
}

// A description that fails to read stays pending; the next draw reads it
// once more and answers the read's error, and the draw after it is clean.
TEST_F(slab_shapes, BadCompileStaysPendingUntilTheNextDraw)
{
    const std::string good = slab_description(white_fragment);
    text_object *ok = make_text(good.c_str()), *bad = make_text("<vexilshader><language name=\"glsl\">");
    EXPECT_EQ(intptr_t(vxl_object_method(slab, test::sym("compile"), ok)), VXL_ERR_NONE);
    EXPECT_EQ(slab->pending, nullptr);
    EXPECT_EQ(count(lit()), 64 * 64);

    const vxl_err failed = vxl_err(intptr_t(vxl_object_method(slab, test::sym("compile"), bad)));
    EXPECT_NE(failed, VXL_ERR_NONE);
    ASSERT_NE(slab->pending, nullptr);
    EXPECT_STREQ(slab->pending, bad->text);
    EXPECT_EQ(draw_answer(), failed);
    EXPECT_EQ(slab->pending, nullptr);
    EXPECT_EQ(draw_answer(), VXL_ERR_NONE);
    EXPECT_EQ(count(lit()), 64 * 64); // the shader read before still paints
    // Without a text object the compile is refused.
    EXPECT_EQ(intptr_t(vxl_object_method(slab, test::sym("compile"), nullptr)), VXL_ERR_GENERIC);
    vxl_object_free(ok);
    vxl_object_free(bad);
}

// Coordinate arrays go only to the context's coordinate units: ten inputs
// draw with no GL error, and one console line says the sets were held.
TEST_F(slab_shapes, InputsBeyondTheCoordinateUnitsDrawCleanly)
{
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &units);
    ASSERT_LT(units, 10) << "the context has coordinate units for ten inputs";
    load(pass_through());
    matrix_ptr in = pattern(3);
    input(0, in.get());
    vxl_attr_setlong(slab, test::sym("inputs"), 10);
    EXPECT_EQ(slab->coord_sets, 10);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(bytes(output().get()), bytes(in.get()));
    long held = 0;
    for (const test::console_line &l : console.lines)
        held += l.text.find("coordinate sets, held to the context's") != std::string::npos;
    EXPECT_EQ(held, 1);
}

} // namespace

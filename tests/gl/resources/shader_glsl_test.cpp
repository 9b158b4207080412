// The GLSL back-end on the binary's 64x64 context: programs of a description
// compiled with the sampler preamble and, on the renderer that needs it, the
// texture-matrix rewrite; linked of one, two or three programs; bound with
// their uniforms; compile errors; and the pixels a full-viewport quad draws
// through them.
#include "shader_glsl_attributes.hpp"
#include "shader_glsl_fixture.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::F;
using test::passthrough_vertex;
using test::S;
using test::sym;

// Each test writes a description as text, has the fixture's shader() read it, and calls draw(),
// which binds, draws a strip over the viewport, unbinds and gives back the centre pixel. Programs
// are compiled and linked during the bind, so handles, sources held by GL and uniforms can be
// asked for only after a draw. Whatever the build depends on, such as the rectangle flags, the
// renderer string or the extension list, must be set before it. The fixture keeps the shaders
// until TearDown, and console lines pile up within a test unless it clears them.
class ShaderGlsl : public test::glsl_test {};

// Reads no varying, so it links alone as well as behind a vertex program. The dump test also
// searches the console for this whole string.
const char *const red_fragment = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }";

TEST_F(ShaderGlsl, AUserColourUniformColoursTheQuadAndAChangeShowsAtTheNextBind)
{
    // The default is what the first draw must show: no value is set before it, so red proves that
    // the bind sends defaults too.
    vxl_gl_shader *x = shader(description(R"(<param name="tint" type="vec4" default="1 0 0 1"/>)", {{"tint", "fp"}},
                                          {{"vp", "vertex", passthrough_vertex},
                                           {"fp", "fragment", "uniform vec4 tint; void main() { gl_FragColor = tint; }"}}));
    EXPECT_TRUE(test::near(draw(x), {255, 0, 0}, 2));
    std::vector<qor_atom> blue = {F(0), F(0), F(1), F(1)};
    // Set while the shader is unbound, since draw() has already unbound it; the bind inside the
    // next draw() carries the value to GL.
    ASSERT_EQ(vxl_gl_shader_do_setparam(x, sym("tint"), 4, blue.data()), VXL_ERR_NONE);
    EXPECT_TRUE(test::near(draw(x), {0, 0, 255}, 2));
}

// The compatibility profile gives these three texts the layout syntax of 1.50 while keeping
// built-ins such as gl_Vertex and gl_FragColor.
const char *const v150 = "#version 150 compatibility\nvoid main() { gl_Position = gl_Vertex; }\n";
// Passes each triangle on unchanged. The loop emits three vertices, which is just what
// max_vertices allows; raise both together.
const char *const g150 = "#version 150 compatibility\n"
                         "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
                         "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; "
                         "EmitVertex(); } EndPrimitive(); }\n";
// Green, so that the three-program case cannot be mistaken for one drawn by red_fragment.
const char *const f150 = "#version 150 compatibility\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";

// Only the programs a description has are linked: one alone links too, and
// a geometry program's own layout stands where the context has no geometry
// parameters to set.
TEST_F(ShaderGlsl, DescriptionsOfOneTwoOrThreeProgramsLinkAndDraw)
{
    const struct {
        const char *what;
        std::vector<program_text> programs;
        std::array<int, 3> colour;
    } cases[] = {
        {"fragment only", {{"fp", "fragment", red_fragment}}, {255, 0, 0}},
        {"vertex and fragment", {{"vp", "vertex", passthrough_vertex}, {"fp", "fragment", red_fragment}}, {255, 0, 0}},
        {"with a geometry program", {{"vp", "vertex", v150}, {"gp", "geometry", g150}, {"fp", "fragment", f150}},
         {0, 255, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        console.lines.clear();
        vxl_gl_shader *x = shader(description("", {}, c.programs));
        EXPECT_TRUE(test::near(draw(x), c.colour, 2));
        // The handle outlives the unbind at the end of draw(), so it can still be checked here.
        EXPECT_NE(x->program_handle, 0u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The geometry parameters are set only where the context offers them; this
// driver has no such entry, so a context naming the extension reaches the
// entry table's refusal, once per parameter, and the text's layout holds.
TEST_F(ShaderGlsl, GeometryParametersAreSetOnlyWhenTheContextOffersThem)
{
    // Added to the real list after a space, as extension names are separated by spaces. Declared
    // outside the loop, so the characters handed to the seam outlast it.
    const std::string offered = std::string(vxl_gl_get_context()->extensions) + " GL_EXT_geometry_shader4";
    for (const bool offers : {false, true}) {
        SCOPED_TRACE(offers);
        console.lines.clear();
        // Filled in the second round only, and before the shader is built. It ends with the round,
        // so the altered list does not reach later tests.
        std::optional<test::extension_seam> seam;
        if (offers)
            seam.emplace(offered.c_str());
        vxl_gl_shader *x = shader(description("", {}, {{"vp", "vertex", v150}, {"gp", "geometry", g150},
                                                       {"fp", "fragment", f150}}));
        EXPECT_TRUE(test::near(draw(x), {0, 255, 0}, 2));
        // One bind sets three geometry parameters, so three refusals are counted when the
        // extension is named and none otherwise.
        EXPECT_EQ(console_count("glProgramParameteriEXT"), offers ? 3 : 0);
        // A refused parameter is not an attach failure: the link goes on, and the quad is green in
        // both rounds.
        EXPECT_EQ(console_count("error attaching"), 0);
    }
}

TEST_F(ShaderGlsl, ACompileErrorPostsItsLogAndTheObjectDrawsUnshadedUntilABindSucceeds)
{
    // The fragment text lacks the semicolon after vec4(1.0), while the vertex program is valid, so
    // the log must be headed by fp.
    vxl_gl_shader *x = shader(description("", {}, {{"vp", "vertex", passthrough_vertex},
                                                   {"fp", "fragment", "void main() { gl_FragColor = vec4(1.0) }"}}));
    // The console is not cleared between rounds, so the counts equal the number of binds: 1, then
    // 2. A failed build is therefore tried again at each bind, not remembered as failed.
    for (int bind = 1; bind <= 2; ++bind) {
        EXPECT_TRUE(test::near(draw(x, nullptr, VXL_ERR_GENERIC), {255, 255, 255}, 2)); // fixed-function white
        EXPECT_EQ(console_count("vxl.gl.shader: GLSL program failed to compile."), bind);
        EXPECT_EQ(console_count("-- START GLSL INFO LOG: fp --"), bind);
        EXPECT_EQ(x->program_handle, 0u);
        // Index 2 is the fragment program. A failed compile leaves -1 and no GL object, which
        // gl_source() takes as nothing to read.
        EXPECT_EQ(x->programs[2]->gl_object, -1);
    }
    EXPECT_EQ(x->backend, sym("glsl")); // the text stays for the next try
}

// The unit's own sampler type and lookup, from the kind of texture the unit
// holds: a 2x2 texture shows its four cells in both forms.
TEST_F(ShaderGlsl, SamplerAndLookupNamesOfUnitZeroReadItsTextureIn2dAndRectangleForm)
{
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    // Alpha comes first in each cell, so {255, 255, 0, 0} is opaque red.
    const std::array<uint8_t, 4> argb[4] = {{255, 255, 0, 0}, {255, 0, 255, 0}, {255, 0, 0, 255}, {255, 255, 255, 255}};
    // Cell c goes to column c % 2, row c / 2: c = 2 is column 0 of row 1. One copy fills all four
    // planes.
    for (int c = 0; c < 4; ++c)
        std::memcpy(cell<uint8_t>(m.get(), c % 2, c / 2), argb[c].data(), 4);
    for (const long rectangle : {0L, 1L}) {
        SCOPED_TRACE(rectangle);
        // Nearest filtering keeps each cell's colour unmixed over its quadrant, so the pixels can
        // be compared exactly.
        void *t = texture();
        set(t, "filter", {S("nearest")});
        set(t, "rectangle", {test::L(rectangle)});
        ASSERT_EQ(give(t, m.get()), VXL_ERR_NONE);
        // Rectangle textures are addressed in texels, 2D ones from 0 to 1. The vertex program
        // applies the unit's texture matrix so that one quad serves both: 0.75 across must become
        // 1.5 to fall in the second of two texels.
        vxl_gl_shader *x = shader(description(
            R"(<param name="tex" type="int" default="0"/>)", {{"tex", "fp"}},
            {{"vp", "vertex",
              "void main() { gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0; gl_Position = gl_Vertex; }"},
             {"fp", "fragment",
              "uniform samplerVxl0 tex; void main() { gl_FragColor = textureVxl0(tex, gl_TexCoord[0].st); }"}}));
        x->rectangle[0] = rectangle; // as the unit's texture tells a bind
        ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        glDisable(GLenum(vxl_gl_texture_get_gltarget(t))); // the program alone reads it
        draw(x);
        vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
        EXPECT_EQ(vxl_gl_texture_get_gltarget(t), rectangle ? long(GL_TEXTURE_RECTANGLE_ARB) : long(GL_TEXTURE_2D));
        // Centres of the four 32-pixel quadrants, in the order the cells were filled: cell c is at
        // x = 16 + 32 * (c % 2), y = 16 + 32 * (c / 2).
        const std::array<int, 3> seen[4] = {pixel(16, 16), pixel(48, 16), pixel(16, 48), pixel(48, 48)};
        const std::array<int, 3> expected[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(seen[q], expected[q]) << "quadrant " << q;
    }
}

// The preamble follows the kind of the texture the root render state holds
// on unit 0: a change has the programs compiled again with the other names.
TEST_F(ShaderGlsl, UnitZeroTurningRectangleCompilesThePreambleOfTheOtherKind)
{
    // A named context is used because the test needs a scene graph, which is looked up from the
    // shader.
    vxl_gl_shader *x = shader(description("", {}, {{"fp", "fragment", red_fragment}}), "glsl_ctx");
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(x);
    ASSERT_NE(g, nullptr);
    // Put back at the end, so the graph does not go on naming this test's texture as its owner.
    const auto saved = std::make_pair(g->owner, g->owner_kind);
    void *t = texture();
    g->owner = t; // any live object: the renderer owning the root
    g->owner_kind = 1;
    vxl_gl_state_bind_texture(g->state, 0, t);
    // One shader goes through all rounds: the repeated values check that an unchanged kind still
    // draws, and the two changes check the rebuild in both directions.
    for (const long rectangle : {0L, 0L, 1L, 1L, 0L}) {
        SCOPED_TRACE(rectangle);
        set(t, "rectangle", {test::L(rectangle)});
        EXPECT_TRUE(test::near(draw(x), {255, 0, 0}, 2));
        const std::string got = gl_source(x->programs[2]);
        // The newline belongs to the search: "sampler2D" is also the start of "sampler2DRect", so
        // without it the 2D case would match either preamble.
        EXPECT_NE(got.find(rectangle ? "#define samplerVxl0 sampler2DRect\n" : "#define samplerVxl0 sampler2D\n"),
                  std::string::npos);
    }
    // Taken out of the state while the texture is still alive, before the owner is restored.
    vxl_gl_state_unbind_texture(g->state, 0, t);
    g->owner = saved.first;
    g->owner_kind = saved.second;
}

TEST_F(ShaderGlsl, ThePreambleGoesAfterTheLastVersionOrExtensionLineAnywhereInTheText)
{
    const std::string version = "#version 110\n", extension = "#extension GL_ARB_texture_rectangle : enable\n",
                      body = "void main() { gl_FragColor = vec4(1.0); }\n",
                      comment = "// written for #version 110 and up\n";
    // With both lines present the point is 13 + 45 = 58. In the last case the "#version" inside
    // the closing comment counts too, so the defines come after the whole text; that still
    // compiles, as the body uses none of the defined names.
    const struct {
        std::string text;
        size_t point; // where the define lines start
    } cases[] = {
        {version + extension + body, version.size() + extension.size()},
        {body, 0},
        {version + body + comment, version.size() + body.size() + comment.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        vxl_gl_shader *x = shader(description("", {}, {{"fp", "fragment", c.text}}));
        // Units start out as rectangle, as the dump test sees on unit 31. Clearing all but the
        // first gives a mixed preamble, which shows that each unit is named by its own flag.
        std::fill_n(x->rectangle + 1, VXL_GL_SHADER_UNITS - 1, 0); // unit 0 alone rectangle
        draw(x);
        const std::string got = gl_source(x->programs[2]);
        EXPECT_EQ(got.find("#define samplerVxl0"), c.point);
        EXPECT_EQ(got.substr(0, c.point), c.text.substr(0, c.point));
        // Compares the tail after the insertion. When the point is the end of the text, both sides
        // are empty and substr is still within range.
        EXPECT_EQ(got.substr(got.size() - (c.text.size() - c.point)), c.text.substr(c.point));
        // Two define lines for each of 32 units make 64 added newlines, and nothing else may add
        // one.
        EXPECT_EQ(std::count(got.begin(), got.end(), '\n') - std::count(c.text.begin(), c.text.end(), '\n'), 64);
        EXPECT_NE(got.find("#define samplerVxl0 sampler2DRect\n#define textureVxl0 texture2DRect\n"
                           "#define samplerVxl1 sampler2D\n#define textureVxl1 texture2D\n"),
                  std::string::npos);
        EXPECT_NE(got.find("#define samplerVxl31 sampler2D\n#define textureVxl31 texture2D\n"), std::string::npos);
    }
}

// The renderer string decides the rewrite; each of 31 companions gets its
// declaration, however far past the text's own length they reach.
TEST_F(ShaderGlsl, OnTheRewritingRendererTextureMatrixScalesBecomeCompanionComponents)
{
    // Parameters t0 to t30, each with its own number as default and bound to the fragment program,
    // so that 31 units are in use.
    std::string params;
    std::vector<std::pair<std::string, std::string>> binds;
    for (int unit = 0; unit < 31; ++unit) {
        char name[16];
        std::snprintf(name, sizeof name, "t%d", unit);
        params += "<param name=\"" + std::string(name) + "\" type=\"int\" default=\"" + std::to_string(unit) + "\"/>";
        binds.emplace_back(name, "fp");
    }
    // The first index is the unit and the repeated one picks the component: [0][0][0] becomes
    // intel_texdim0.x and [2][1][1] becomes intel_texdim2.y.
    const std::string vertex = "void main() { gl_TexCoord[0] = gl_MultiTexCoord0 * vec4(gl_TextureMatrix[0][0][0], "
                               "gl_TextureMatrix[0][1][1], gl_TextureMatrix[2][1][1], 1.0); gl_Position = gl_Vertex; }";
    const std::string fragment = "void main() { gl_FragColor = vec4(gl_TexCoord[0].x, 0.0, 0.0, 1.0); }";
    for (const bool rewriting : {false, true}) {
        SCOPED_TRACE(rewriting);
        // Must come before draw(), because the renderer string is consulted when the bind compiles
        // the programs.
        vxl_gl_shader_renderer_seam(rewriting ? "Intel HD Graphics 3000 OpenGL Engine" : "another renderer");
        vxl_gl_shader *x = shader(description(params, binds, {{"vp", "vertex", vertex}, {"fp", "fragment", fragment}}));
        draw(x);
        const std::string got = gl_source(x->programs[0]);
        if (!rewriting) {
            // Exact equality also shows that the sampler defines are not put into a vertex
            // program.
            EXPECT_EQ(got, vertex);
            continue;
        }
        std::string declarations;
        for (int unit = 0; unit < 31; ++unit)
            declarations += "uniform vec2 intel_texdim" + std::to_string(unit) + ";\n";
        // Ten lines of 28 characters and 21 of 29 make 889, far more than the vertex text they are
        // put before.
        ASSERT_GT(declarations.size(), 512u);
        EXPECT_EQ(got.substr(0, declarations.size()), declarations);
        EXPECT_NE(got.find("vec4(intel_texdim0.x, intel_texdim0.y, intel_texdim2.y, 1.0)"), std::string::npos);
        EXPECT_EQ(got.find("gl_TextureMatrix"), std::string::npos);
        EXPECT_NE(x->program_handle, 0u);
        // Unit 2 is asked because the vertex text reads it; a uniform no program uses is dropped
        // at the link and has no location to query.
        EXPECT_EQ(uniform(x, "intel_texdim2", 2), (std::vector<float>{1, 1})); // the unit's identity scale
    }
    vxl_gl_shader_renderer_seam(nullptr);
}

TEST_F(ShaderGlsl, AMatrixNamingTransposeIsSentTransposedAndOneNamingInverseAsItIs)
{
    // Sixteen different values, so that an element's position tells the order in which it was
    // sent.
    const std::string values = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
    for (const char *transform : {"TRANSPOSE", "INVERSE"}) {
        SCOPED_TRACE(transform);
        // The fragment program sums all four columns, which keeps the whole matrix in use and so
        // readable after the link.
        vxl_gl_shader *x = shader(description(
            "<param name=\"m\" type=\"mat4\" transform=\"" + std::string(transform) + "\" default=\"" + values + "\"/>",
            {{"m", "fp"}},
            {{"fp", "fragment", "uniform mat4 m; void main() { gl_FragColor = m[0] + m[1] + m[2] + m[3]; }"}}));
        draw(x);
        const std::vector<float> got = uniform(x, "m", 16);
        // GL returns the matrix column by column. Sent as it is, elements 1 and 4 are 2 and 5;
        // transposed, they change places. Elements on the diagonal would show no difference.
        EXPECT_EQ(got[1], std::string(transform) == "TRANSPOSE" ? 5.f : 2.f);
        EXPECT_EQ(got[4], std::string(transform) == "TRANSPOSE" ? 2.f : 5.f);
    }
}

TEST_F(ShaderGlsl, TheDumpShowsTheTextGlHoldsAndSaysThereIsNoAssembly)
{
    vxl_gl_shader *x = shader(description("", {}, {{"fp", "fragment", red_fragment}}));
    const std::vector<qor_atom> source = {S("source")}, assembly = {S("assembly")};
    EXPECT_EQ(vxl_gl_shader_dump_glsl_for(x, source), VXL_ERR_NONE); // before a build: the stored text
    EXPECT_EQ(console_count(red_fragment), 1);
    draw(x);
    // Drops the first dump, so the counts below belong to the dump made after the build.
    console.lines.clear();
    EXPECT_EQ(vxl_gl_shader_dump_glsl_for(x, source), VXL_ERR_NONE);
    EXPECT_EQ(console_count("-- START SOURCE CODE: glsl : fp -> <null> --"), 1);
    // Only the text held by GL has the preamble, so finding its last line shows that the dump no
    // longer prints the stored text.
    EXPECT_EQ(console_count("#define textureVxl31 texture2DRect"), 1);
    // Asking for assembly is answered with a message, not with an error code.
    EXPECT_EQ(vxl_gl_shader_dump_glsl_for(x, assembly), VXL_ERR_NONE);
    EXPECT_EQ(console_count("vxl.gl.shader: program has no assembly code: glsl : fp -> <null>"), 1);
    EXPECT_EQ(vxl_gl_shader_dump_glsl_for(x, {}), VXL_ERR_MISMATCH_TYPE);
}

// A drawing object that answers "get_cache" with four positions and two
// tangents: the shorter cache would be read past its end by a draw of four
// vertices.
float positions[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0}, short_tangents[6] = {0, 1, 0, 0, 1, 0};
// Describes the data without copying it, so the array must outlive the cache. The count is in
// vertices, not floats: 12 floats in 3 planes are 4, and 6 are 2.
vxl_gl_cache float_cache(float *data, int64_t count)
{
    vxl_gl_cache c{};
    c.data = data;
    c.datatype = GL_FLOAT;
    c.datasize = 4;
    c.count = count;
    c.planes = 3;
    return c;
}
vxl_gl_cache position_cache = float_cache(positions, 4), tangent_cache = float_cache(short_tangents, 2);

// Hands out pointers to the file's own caches, which the caller must not free, and null for any
// other name.
void *answer_cache(void *, qor_symbol *name)
{
    return name == sym("POSITION") ? &position_cache : name == sym("TANGENT") ? &tangent_cache : nullptr;
}

void *caches_object()
{
    // Made once, at the first call, and shared by later ones. The constructor can return null
    // because the object is allocated from the class directly; the caller frees it.
    static qor_class *c = [] {
        qor_class *k = vxl_class_new("test_glsl_caches", QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr,
                                     sizeof(qor_object), QOR_A_NOTHING, 0);
        vxl_class_addmethod(k, QOR_METHOD(answer_cache), "get_cache", QOR_A_CANT, 0);
        return k;
    }();
    return vxl_object_alloc(c);
}

TEST_F(ShaderGlsl, OnlyAttributeCachesOfAsManyValuesAsTheVerticesAreBoundAndUnbindDisablesThem)
{
    vxl_gl_shader *x = shader(test::tangent_colour_description,
                              "glsl_ctx"); // a context of a scene graph, as state-bound parameters need
    // The constant to fall back on when the array is refused. The short cache holds green, so
    // magenta on screen can come only from this value.
    std::vector<qor_atom> magenta = {F(1), F(0), F(1)};
    ASSERT_EQ(vxl_gl_shader_do_setparam(x, sym("tan"), 3, magenta.data()), VXL_ERR_NONE);
    void *drawing = caches_object();
    qor_atom a;
    atom_setobj(&a, drawing);
    // Bound by hand instead of through draw(), since the attribute state has to be examined
    // between bind and unbind.
    ASSERT_EQ(vxl_gl_shader_bind(x, nullptr, 1, &a), VXL_ERR_NONE);
    const GLuint program = GLuint(x->program_handle);
    const GLint pos = glGetAttribLocation(program, "pos"), tan = glGetAttribLocation(program, "tan");
    // An attribute the link dropped has location -1, which would turn into a huge index in the
    // queries below, so the test stops here.
    ASSERT_GE(pos, 0);
    ASSERT_GE(tan, 0);
    auto enabled = [](GLint location) {
        // Starts at -1, so a query that writes nothing matches neither 0 nor 1.
        GLint on = -1;
        glGetVertexAttribiv(GLuint(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
        return on;
    };
    EXPECT_EQ(enabled(pos), 1);
    // The positions give four vertices and the tangents only two values, so the tangent array
    // stays off and the attribute keeps its current value.
    EXPECT_EQ(enabled(tan), 0);
    float current[4] = {};
    glGetVertexAttribfv(GLuint(tan), GL_CURRENT_VERTEX_ATTRIB, current);
    EXPECT_EQ(std::vector<float>(current, current + 3), (std::vector<float>{1, 0, 1}));
    EXPECT_EQ(console_count("vxl.gl.shader: vertex attribute 'tan' holds fewer values than the vertices drawn"), 1);
    // Takes positions from the enabled array and the same current tangent for all four vertices.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
    EXPECT_TRUE(test::near(pixel(32, 32), {255, 0, 255}, 2));
    EXPECT_EQ(vxl_gl_shader_unbind(x, nullptr, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(enabled(pos), 0);
    // The shader's own record of enabled arrays must be emptied along with GL's state.
    EXPECT_EQ(x->attribute_arrays, 0u);
    vxl_object_free(drawing);
}

TEST(ShaderGlslLog, EachLineOfALogIsOneErrorWithTabsAsFourSpaces)
{
    test::console_capture console;
    vxl_gl_shader_post_log("one\ttab\r\nsecond\n");
    std::vector<std::string> got;
    for (const test::console_line &l : console.lines)
        got.push_back(l.text);
    // Carriage return and newline each end a line, so "\r\n" leaves an empty line between the two,
    // and the final newline leaves another at the end.
    EXPECT_EQ(got, (std::vector<std::string>{"one    tab", "", "second", ""}));
    console.lines.clear();
    // An empty log posts nothing at all, not even one empty line.
    vxl_gl_shader_post_log("");
    EXPECT_TRUE(console.lines.empty());
}

} // namespace

// The material language and its compiler, run in a state of the host's Lua
// framework: parse errors name the grammar's assertion, the statements print
// back in the language's own syntax, and the transform repeats, renames,
// collects and writes what the definitions and options ask for.
#include "qorlua.h"
#include "vexil/vexil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Helpers every chunk can use: compile(material code, lights, fog, targets,
// material defaults) answers the description data and the compiled programs;
// a light is {name, code, shadows, defaults}.
constexpr const char *prelude = R"lua(
Language = require("Language")
Program2 = require("Program2")
Template = require("Template")
plain_light = [[
void main() { illuminate { vxl_Light.diffuse = vxl_Light.diffuse * 0.5; } }
]]
lambert = [[
void main() {
    vec3 Nn = normalize(vxl_Surface.normal);
    accumulate {
        float k = lambertian(Nn, normalize(vxl_Surface.toLight));
        vxl_Material.color += vxl_Material.diffuse * vxl_Light.diffuse * k;
    }
}
]]
function light(name, code, shadows, defaults)
    return { name = name or "default", code = code or plain_light, shadows = shadows or false, defaults = defaults or {} }
end
function compile(code, lights, fog, targets, defaults)
    return Program2.transform({ code = code, defaults = defaults or {}, textures = {} }, lights or { light() },
        fog or "none", targets or 1)
end
function fragment(...) return Template.render("glsl", compile(...).programs.fragment) end
function vertex(...) return Template.render("glsl", compile(...).programs.vertex) end
function vxs(...) return Template.render("vxs", (compile(...))) end
function body(code) return table.concat(Template.statements(Language.parse(code).list[1].body.list), "\n") end
)lua";

// Gives each test a Lua state with the prelude loaded. A test passes a chunk to run, which hands
// back a string for success and failure alike, so the expectations are plain text searches.
class MtlCompiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        // A new state for each test, so globals set by one chunk can't reach the next test.
        L = qorlua_newstate();
        ASSERT_NE(L, nullptr);
        // Runs the prelude once, which leaves light, compile, fragment, vertex, vxs and body as
        // globals for the chunks to call.
        ASSERT_EQ(qorlua_dostring(L, nullptr, prelude, "prelude"), 0);
    }
    void TearDown() override { qorlua_close(L); }

    // The string the chunk returns, or "error: " and what it raised.
    std::string run(const std::string &chunk)
    {
        // If loading fails, the call is skipped. Both calls leave one value on top of the stack,
        // the result or the message, so index -1 is right in each case.
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            // The message is copied before the stack is cleared, because Lua keeps the string only
            // while the value is on it. An error value that is no string gives a null pointer and
            // is reported as "?".
            std::string e = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_settop(L, 0);
            return e;
        }
        // Lua turns a number into text here; nil, a boolean or a table gives the fixed text
        // instead of a null pointer.
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not a string)";
        lua_settop(L, 0);
        return out;
    }
    // The parse error of the code, or "parsed".
    std::string parse_error(const std::string &code)
    {
        // The [==[ brackets let the code hold line breaks, quotes and even ]] without escapes.
        // pcall catches the parse error inside the chunk, so the message comes back as a normal
        // result, without the "error: " prefix of run.
        return run("local ok, e = pcall(Language.parse, [==[" + code + "]==]) return ok and 'parsed' or e");
    }
    static size_t count_of(const std::string &text, const std::string &part)
    {
        size_t n = 0;
        // The search goes on one character after the last match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    // Set by SetUp and closed by TearDown; run leaves its stack empty after each chunk.
    lua_State *L = nullptr;
};

TEST_F(MtlCompiler, AParseErrorNamesTheAssertionAndTheLine)
{
    // Each code has a single gap or stray token, and the name beside it is the one the message
    // must carry: "f(1, 2;" lacks its closing parenthesis, so it gives args.RIGHT_PAREN.
    const struct {
        const char *code, *assertion;
    } rows[] = {
        {"void main() {\n f(1, 2; }", "args.RIGHT_PAREN"},
        {"void main() { ) ; }", "expression_statement.expression"},
        {"void main() { if (a > 1 { } }", "condition.RIGHT_PAREN"},
        {"void main() { while (a { } }", "condition.RIGHT_PAREN"},
        {"void main() { for (float i = 0.; i < 2. i++) {} }", "loop_condition.SEMICOLON"},
        {"void main() { return 1 }", "jump_statement.SEMICOLON"},
        {"void main() { break }", "jump_statement.SEMICOLON"},
    };
    for (const auto &r : rows) {
        const std::string e = parse_error(r.code);
        EXPECT_THAT(e, HasSubstr(r.assertion)) << r.code;
        EXPECT_THAT(e, HasSubstr("parse error: line ")) << r.code;
    }
    EXPECT_THAT(parse_error("void main() {\n\n f(1, 2; }"), HasSubstr("line 3"));
    // Keywords and types are not identifiers; a stray character is refused.
    EXPECT_NE(parse_error("void main() { float if = 1.; }"), "parsed");
    // The language's own block words are reserved just as those of GLSL are.
    EXPECT_NE(parse_error("void main() { float accumulate = 1.; }"), "parsed");
    EXPECT_THAT(parse_error("void main() { a = b @ c; }"), HasSubstr("unexpected character '@'"));
    EXPECT_THAT(parse_error("void main() { /* open"), HasSubstr("unterminated comment"));
    // The counterpart to the refusals: a sampler type with a two-digit suffix, a rectangle sampler
    // and a line comment that ends at the line break all pass.
    EXPECT_EQ(parse_error("uniform samplerVxl15 t; uniform sampler2DRect r; // end\nvoid main() { }"), "parsed");
}

TEST_F(MtlCompiler, StatementsPrintBackInTheLanguagesSyntax)
{
    // body prints the first entry of the parsed list, so main has to come first in the code. It
    // joins the statements with line breaks and puts none after the last.
    const std::string text = run(R"(return body([[void main() {
        float a = b ? c : -d; /* comment */ x += y * (z + 1.0);
        v.xy = w[2].zw; i++; --j; f = !g && h || k ^^ l;
        if (a <= b) a = b; else { b = a; }
        while (i < 3) i++;
        do i--; while (i > 0);
        for (float j = 0.; j < 4.; j++) k = k + vec2(j, 1e-3).x;
        accumulate (x) { return; }
        - -q;
    }]]))");
    // Comments vanish and each statement gets its own line, while numbers such as 0. and 1e-3 stay
    // as they were typed. A single statement under a condition or loop is indented without braces.
    // An accumulate block prints as a bare block without its argument. The double minus gets
    // parentheses, because "--q" would read back as a decrement.
    EXPECT_EQ(text, "float a = b ? c : -d;\n"
                    "x += y * (z + 1.0);\n"
                    "v.xy = w[2].zw;\n"
                    "i++;\n"
                    "--j;\n"
                    "f = !g && h || k ^^ l;\n"
                    "if (a <= b)\n"
                    "    a = b;\n"
                    "else\n"
                    "{\n"
                    "    b = a;\n"
                    "}\n"
                    "while (i < 3)\n"
                    "    i++;\n"
                    "do\n"
                    "    i--;\n"
                    "while (i > 0);\n"
                    "for (float j = 0.; j < 4.; j++)\n"
                    "    k = k + vec2(j, 1e-3).x;\n"
                    "{\n"
                    "    return;\n"
                    "}\n"
                    "-(-q);");
}

TEST_F(MtlCompiler, EachLightGetsTheAccumulateBlockAfterItsIlluminateBlockWithItsOwnNames)
{
    const std::string fs = run("return fragment(lambert, { light(), light('directional') })");
    // A chunk that failed comes back as text starting with "error", so this stops the test before
    // the searches run on a message.
    ASSERT_THAT(fs, Not(HasSubstr("error")));
    // Declarations in the repeated blocks are numbered in order.
    EXPECT_EQ(count_of(fs, "float k"), 2u);
    // One counter numbers the declarations across both lights: toLight1, k2, toLight3, k4. The
    // array index is separate and counts lights from 0, so the second light reads
    // gl_LightSource[1] beside k4.
    const size_t light1 = fs.find("vxl_Light[0].diffuse = gl_LightSource[0].diffuse * 0.5;");
    const size_t block1 = fs.find("float k2 = lambertian(Nn, normalize(vxl_Surface_toLight1));");
    const size_t light2 = fs.find("vxl_Light[1].diffuse = gl_LightSource[1].diffuse * 0.5;");
    const size_t block2 = fs.find("float k4 = lambertian(Nn, normalize(vxl_Surface_toLight3));");
    // The two blocks in the middle need no check of their own: npos is the largest value, so a
    // text that is missing fails the comparison where it stands on the left.
    ASSERT_NE(light1, std::string::npos);
    ASSERT_NE(block2, std::string::npos);
    EXPECT_LT(light1, block1);
    EXPECT_LT(block1, light2);
    EXPECT_LT(light2, block2);
    // Reading the material's diffuse becomes the built-in gl_FrontMaterial, while the color being
    // summed stays a variable of the program.
    EXPECT_THAT(fs, HasSubstr("vxl_Material.color += gl_FrontMaterial.diffuse * vxl_Light[1].diffuse * k4;"));
    // The material reads toLight: each light computes its direction first,
    // the directional one from its position alone.
    EXPECT_THAT(fs, HasSubstr("vxl_Light[0].toEyePosition = normalize(vxl_Surface_position.xyz - "
                              "gl_LightSource[0].position.xyz);"));
    EXPECT_THAT(fs, HasSubstr("vxl_Light[1].toEyePosition = -normalize(gl_LightSource[1].position.xyz);"));
    // The two minus signs cancel: toEyePosition is -normalize(position), so toLight is
    // normalize(position) for the directional light.
    EXPECT_THAT(fs, HasSubstr("vec3 vxl_Surface_toLight3 = -vxl_Light[1].toEyePosition;"));
    EXPECT_THAT(fs, HasSubstr("varying vec4 vxl_Surface_position;"));
    // Declarations a light makes before its block are repeated per light too.
    const std::string twice = run(R"(return fragment(lambert, { light('default', [[void main() {
        float half = 0.5; illuminate { vxl_Light.diffuse = vxl_Light.diffuse * half; } }]]),
        light('default', [[void main() { float half = 0.5;
        illuminate { vxl_Light.diffuse = vxl_Light.diffuse * half; } }]]) }))");
    // The light's own variable now takes the first number. The first light uses up 1 to 3 for
    // half, toLight and k, so the second light's half becomes half4, and its use inside the block
    // has to follow.
    EXPECT_THAT(twice, HasSubstr("float half1 = 0.5;"));
    EXPECT_THAT(twice, HasSubstr("vxl_Light[1].diffuse = gl_LightSource[1].diffuse * half4;"));
}

TEST_F(MtlCompiler, WithoutAccumulateAMaterialRunsOnceAndReadsNoLight)
{
    // Two lights are passed on purpose: a body that was repeated per light would show the
    // statements twice.
    const std::string fs = run(R"(return fragment([[void main() {
        vec4 tint = vec4(1., 0., 0., 1.);
        vxl_Material.color = tint;
    }]], { light(), light() }))");
    // The variable also keeps its plain name, without the number that repeated declarations get.
    EXPECT_EQ(count_of(fs, "vec4 tint = vec4(1., 0., 0., 1.);"), 1u);
    EXPECT_EQ(count_of(fs, "vxl_Material.color = tint;"), 1u);
    // A light without shadows and a material that never reads toLight: no
    // light direction is computed.
    EXPECT_THAT(fs, Not(HasSubstr("toEyePosition =")));
    // Nothing in this material reads the surface, so the fragment program needs no input from the
    // vertex program.
    EXPECT_THAT(fs, Not(HasSubstr("varying")));
    EXPECT_THAT(fs, HasSubstr("gl_FragColor = vxl_Material.color;"));
}

TEST_F(MtlCompiler, TheStatementsAfterAccumulateRunFromTheFirstExpressionStatement)
{
    const std::string fs = run(R"(return fragment([[void main() {
        accumulate { vxl_Material.color += vxl_Light.diffuse; }
        float unused = 1.;
        vxl_Material.color *= 0.5;
        float later = 2.;
    }]]))");
    // The declaration stands between accumulate and the first expression statement, so it is
    // dropped; the one after that statement is kept, as the last check shows.
    EXPECT_THAT(fs, Not(HasSubstr("unused")));
    EXPECT_LT(fs.find("vxl_Material.color += vxl_Light[0].diffuse;"), fs.find("vxl_Material.color *= 0.5;"));
    EXPECT_LT(fs.find("vxl_Material.color *= 0.5;"), fs.find("float later = 2.;"));
}

TEST_F(MtlCompiler, TargetsAddOutputsAndWhatTheyRead)
{
    // The absent text marks the border to the next case: one target needs no far clip distance,
    // two stop before gl_FragData[2], and three write through gl_FragData in place of
    // gl_FragColor. The second output stores the distance as a share of the far clip: with the
    // default of 100, a point 25 units away gives 0.25. Its normal is Nn, the variable lambert
    // declares.
    const struct {
        int targets;
        const char *present, *absent;
    } rows[] = {
        {1, "gl_FragColor = vxl_Material.color;", "vxl_FARCLIP"},
        {2, "gl_FragData[1] = vec4(Nn, length(vxl_Surface_position.xyz) / vxl_FARCLIP);", "gl_FragData[2]"},
        {3, "gl_FragData[2] = vec4(vxl_mvp_a - vxl_mvp_b, 0., 0.);", "gl_FragColor"},
    };
    for (const auto &r : rows) {
        // With nil for the lights, compile falls back to one default light.
        const std::string fs = run("return fragment(lambert, nil, 'none', " + std::to_string(r.targets) + ")");
        EXPECT_THAT(fs, HasSubstr(r.present)) << r.targets;
        EXPECT_THAT(fs, Not(HasSubstr(r.absent))) << r.targets;
    }
    // The whole description is rendered here, because the checks cover the parameters and the
    // vertex program as well as the fragment program.
    const std::string three = run("return vxs(lambert, nil, 'none', 3)");
    EXPECT_THAT(three, HasSubstr("uniform float vxl_FARCLIP;"));
    EXPECT_THAT(three, HasSubstr("<param name=\"vxl_FARCLIP\" type=\"float\" default=\"100.0\" state=\"FAR_CLIP\" />"));
    EXPECT_THAT(three, HasSubstr("vxl_Surface_prev_mvp_position = vxl_PREVIOUS_MVP_MATRIX * gl_Vertex;"));
    EXPECT_THAT(three, HasSubstr("uniform mat4 vxl_PREVIOUS_MVP_MATRIX;"));
}

TEST_F(MtlCompiler, FogCountsAsAUseOfThePosition)
{
    // The material never reads the position; the fog the compiler adds does.
    const std::string text = run(R"(return vxs([[void main() { vxl_Material.color = vec4(1.); }]], nil, 'exp'))");
    EXPECT_THAT(text, HasSubstr("vxl_Material.color = fog_exp(vxl_Material.color, length(vxl_Surface_position.xyz));"));
    // A varying has to be declared in both programs, and the description holds both, hence two.
    EXPECT_EQ(count_of(text, "varying vec4 vxl_Surface_position;"), 2u);
    EXPECT_THAT(text, HasSubstr("vxl_Surface_position = gl_ModelViewMatrix * gl_Vertex;"));
    EXPECT_THAT(run("return fragment(lambert, nil, 'exp2')"), HasSubstr("fog_exp2(vxl_Material.color"));
    EXPECT_THAT(run("return fragment(lambert, nil, 'linear')"), HasSubstr("fog_linear(vxl_Material.color"));
    // A mode name the compiler doesn't know adds no fog call.
    EXPECT_THAT(run("return fragment(lambert, nil, 'fancy')"), Not(HasSubstr("fog_")));
}

TEST_F(MtlCompiler, UniformsTakeTheirDefaultsAndSamplersAreWrittenAsIntegers)
{
    // Only diffuse and gain are given defaults; tint and offset go without, to show that they get
    // a zero for each component.
    const std::string text = run(R"(return vxs([[
        uniform samplerVxl2 diffuse; uniform vec3 tint; uniform float gain; uniform vec2 offset;
        void main() { vxl_Material.color = textureVxl2(diffuse, vxl_Surface.texcoord2) * gain; }
    ]], nil, 'none', 1, { diffuse = { name = 'diffuse', type = 'samplerVxl2', default = { 2 } },
                          gain = { name = 'gain', type = 'float', default = { 0.25 } } }))");
    EXPECT_THAT(text, HasSubstr("<param name=\"gain\" type=\"float\" default=\"0.25\""));
    // A sampler's value is the number of its texture unit, so the parameter is an int with the
    // value 2.
    EXPECT_THAT(text, HasSubstr("<param name=\"diffuse\" type=\"int\" default=\"2\""));
    EXPECT_THAT(text, HasSubstr("<param name=\"tint\" type=\"vec3\" default=\"0.0 0.0 0.0\""));
    EXPECT_THAT(text, HasSubstr("<param name=\"offset\" type=\"vec2\" default=\"0.0 0.0\""));
    // The GLSL keeps the declared sampler type; the texture coordinate of
    // unit 2 becomes a varying.
    EXPECT_THAT(text, HasSubstr("uniform samplerVxl2 diffuse;"));
    EXPECT_THAT(text, HasSubstr("vxl_Surface_texcoord2 = vec2(gl_TextureMatrix[2] * gl_MultiTexCoord0);"));
    // Parameters sort by type, then by name.
    EXPECT_LT(text.find("name=\"gain\""), text.find("name=\"diffuse\""));
    // By name alone diffuse would come before gain. The written types decide first, in the order
    // float, int, vec2, vec3, and diffuse counts as the int it is written as.
    EXPECT_LT(text.find("name=\"diffuse\""), text.find("name=\"offset\""));
    EXPECT_LT(text.find("name=\"offset\""), text.find("name=\"tint\""));
    EXPECT_THAT(text, HasSubstr("<bind param=\"diffuse\" program=\"fs\" />"));
}

TEST_F(MtlCompiler, ALightsUniformsCarryItsNumberAndItsDefaults)
{
    // The chunk calls compile itself, because vxs keeps only the first of its two results and the
    // compiled lights are in the second. Lua counts from 1, so lights[2] is the spot light, the
    // one GLSL reaches with index 1.
    const std::string text = run(R"(
        local code = [[uniform float strength; void main() {
            illuminate { vxl_Light.diffuse = vxl_Light.diffuse * strength; } }]]
        local d, c = compile(lambert, { light(), light('spot', code, false,
            { strength = { name = 'strength', type = 'float', default = { 3 } } }) })
        local u = c.lights[2].uniforms[1]
        return Template.render('vxs', d) .. '|' .. u.name .. ' ' .. u.alias .. ' ' .. #c.lights[1].uniforms)");
    EXPECT_THAT(text, HasSubstr("<param name=\"strength2\" type=\"float\" default=\"3.0\" />"));
    EXPECT_THAT(text, HasSubstr("vxl_Light[1].diffuse = gl_LightSource[1].diffuse * strength2;"));
    // The alias keeps the name from the light's code, by which the numbered uniform can still be
    // traced to its definition. The 0 is the first light's count, as plain_light declares no
    // uniforms.
    EXPECT_THAT(text, HasSubstr("|strength2 strength 0"));
}

TEST_F(MtlCompiler, AShadowCastingLightGetsItsOwnLightSpacePositionAndRange)
{
    // The third argument of light makes the spot a shadow caster. The default is a bare 4 here,
    // not a table as in the other tests, and is written out the same way.
    const std::string text = run(R"(
        local code = [[uniform sampler2D shadowMap; void main() { illuminate {
            float s = compute_shadow(shadowMap, vxl_Surface.position_ls, 1. / vxl_Light_RANGE, vsm_params);
            vxl_Light.diffuse = vxl_Light.diffuse * s; } }]]
        return vxs(lambert, { light(), light('point', code, true,
            { shadowMap = { name = 'shadowMap', type = 'sampler2D', default = 4 } }) }))");
    // Two ways of counting meet here: the second light's position and shadow map end in 2, while
    // its matrix and range end in 1, the index from 0. The position is in eye space, so the
    // inverse view matrix takes it back to world space before the light's matrix is applied.
    EXPECT_THAT(text, HasSubstr("vxl_Surface_position_ls2 = vxl_Light_VPMAT1 * vxl_INVERSE_VMAT * "
                                "vec4(vxl_Surface_position.xyz, 1.0);"));
    EXPECT_THAT(text, HasSubstr("compute_shadow(shadowMap2, vxl_Surface_position_ls2, 1. / vxl_Light_RANGE1, vsm_params)"));
    EXPECT_THAT(text, HasSubstr("<param name=\"shadowMap2\" type=\"int\" default=\"4\" />"));
    // The light's code uses vsm_params without declaring it; the name stays unnumbered and its
    // parameter still comes with defaults.
    EXPECT_THAT(text, HasSubstr("<param name=\"vsm_params\" type=\"vec3\" default=\"0.005 0.00002 0.4\""));
    EXPECT_THAT(text, HasSubstr("<param name=\"vxl_Light_RANGE1\" type=\"float\" state=\"LIGHT_RANGE1\" />"));
    EXPECT_THAT(text, HasSubstr("<param name=\"vxl_INVERSE_VMAT\" type=\"mat4\" state=\"VIEW_MATRIX\" "
                                "transform=\"INVERSE\" />"));
    // The semicolon ends the name in the search, so the numbered vxl_Light_RANGE1 doesn't match;
    // only a name left without its number would.
    EXPECT_THAT(text, Not(HasSubstr("vxl_Light_RANGE;")));
    EXPECT_THAT(text, Not(HasSubstr("vxl_Surface_position_ls;")));
}

TEST_F(MtlCompiler, AVtfUniformDisplacesTheVerticesInTheVertexProgram)
{
    // The code declares the sampler as vtf, but the defaults name the texture heightmap. The
    // vertex program must sample heightmap and not mention vtf at all.
    const std::string vs = run(R"(return vertex([[uniform samplerVxl1 vtf;
        void main() { vxl_Material.color = vec4(normalize(vxl_Surface.filtered_normal), 1.); }]], nil, 'none', 1,
        { heightmap = { name = 'heightmap', type = 'sampler2D', default = { 1 } } }))");
    EXPECT_THAT(vs, HasSubstr("uniform sampler2D heightmap;"));
    EXPECT_THAT(vs, HasSubstr("vxl_Surface_filtered_normal = filter_normal(vxl_Surface_texcoord1, 0.001, heightmap);"));
    EXPECT_THAT(vs, HasSubstr("vec4 pos = sample_vertex(vxl_Surface_texcoord1, heightmap, vxl_Surface_normal);"));
    // The screen position and the varying below both come from the displaced pos, so lighting is
    // computed for the place where the surface is drawn.
    EXPECT_THAT(vs, HasSubstr("gl_Position = gl_ProjectionMatrix * pos;"));
    EXPECT_THAT(vs, HasSubstr("vxl_Surface_position = gl_ModelViewMatrix * pos;"));
    // ftransform works from the vertex as it was submitted, so it would lose the displacement.
    EXPECT_THAT(vs, Not(HasSubstr("ftransform")));
    EXPECT_THAT(vs, Not(HasSubstr("vtf")));
}

TEST_F(MtlCompiler, ADefinitionWithoutMainIsAnError)
{
    // The error raised inside transform ends the chunk, and run returns it as text to search.
    EXPECT_THAT(run("return fragment('uniform float a;')"), HasSubstr("the material definition has no main function"));
    // The light does have a function, but under another name, so it is main itself that is
    // required; the message tells a light from a material.
    EXPECT_THAT(run("return fragment(lambert, { light('default', 'void other() {}') })"),
                HasSubstr("the light definition has no main function"));
    // A parse error inside a definition comes out of the compiler with its assertion name intact.
    EXPECT_THAT(run("return fragment('void main() { x = ; }')"), HasSubstr("assignment_expression.expression"));
}

} // namespace

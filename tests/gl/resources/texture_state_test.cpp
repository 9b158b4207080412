// The fixed-function state of a texture: the word mappings with their
// refusals and hardware checks, and each apply step read back from GL.
#include "texture_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;
using test::sym;

// Checks how attribute words become GL constants and how the resulting state arrives in GL. The
// mapping functions are called directly with a symbol and an output, and their return code, output
// value and console lines are compared. The remaining tests mostly set attributes on a texture,
// give it a matrix, bind it and query GL while it is still bound. Console lines accumulate, so a
// test that compares them clears them just before the calls it watches. Errors and posts are read
// separately, since a refusal is an error and a fallback only a post.
class TextureState : public test::texture_test {
protected:
    std::vector<std::string> errors() const { return console.texts(QOR_CONSOLE_ERROR); }
    std::vector<std::string> posts() const { return console.texts(QOR_CONSOLE_POST); }
    // A bound 2x2 texture made with the attributes given.
    void *bound(std::initializer_list<std::pair<const char *, std::vector<qor_atom>>> attrs)
    {
        void *t = texture();
        // The attributes are set in list order, before the matrix and the bind, so the texture is
        // created with them in place. The const_cast is there because the setter takes a non-const
        // pointer.
        for (auto &[name, values] : attrs)
            object_attr_setvalueof(t, sym(name), long(values.size()), const_cast<qor_atom *>(values.data()));
        // The checks here are EXPECT because GoogleTest's ASSERT returns without a value, which a
        // function returning a pointer can't do. The test therefore carries on after a failure.
        test::matrix_ptr m = test::make("char", 4, {2, 2});
        EXPECT_EQ(give(t, m.get()), VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
        // The texture is returned still bound. A caller that goes on to bind another or checks the
        // state after release must unbind it itself.
        return t;
    }
    static GLint env(GLenum pname)
    {
        GLint v = 0;
        // This reads the environment of the active texture unit, not of a particular texture, so
        // it is meaningful only while the texture under test is bound there.
        glGetTexEnviv(GL_TEXTURE_ENV, pname, &v);
        return v;
    }
    static GLint param(void *t, GLenum pname)
    {
        GLint v = 0;
        // GL answers for whatever is bound to the target, so t must be bound on the active unit.
        // The target is asked from the texture because "rectangle" decides between the 2D and the
        // rectangle one.
        glGetTexParameteriv(GLenum(vxl_gl_texture_get_gltarget(t)), pname, &v);
        return v;
    }
};

TEST_F(TextureState, EachMappingTakesItsWordsAndRefusesOthersWithItsMessage)
{
    // One row drives a mapping through its accepted words, its refusals and its null arguments.
    // The refusal is the console text with %s in place of the word, and the name serves only to
    // label failures.
    struct mapping_case {
        vxl_gl_texture_mapping map;
        const char *name;
        std::vector<std::pair<const char *, uint32_t>> words;
        const char *refusal;
    };
    // Some rows need care when changed. "none" and "nearest" share GL_NEAREST in both the filter
    // and the mipmap mapping, and the mipmap word "linear" means GL_LINEAR, without mipmaps; only
    // "bilinear" and "trilinear" choose mipmapped filters. An unknown combine function is refused
    // with the same text as one the hardware lacks.
    const mapping_case cases[] = {
        {vxl_gl_texture_get_correction_from_symbol, "correction", {{"fastest", GL_FASTEST}, {"nicest", GL_NICEST}},
         "vxl.gl.texture: invalid correction mode '%s'"},
        {vxl_gl_texture_get_apply_from_symbol, "apply",
         {{"replace", GL_REPLACE}, {"decal", GL_DECAL}, {"modulate", GL_MODULATE}, {"blend", GL_BLEND},
          {"combine", GL_COMBINE}},
         "vxl.gl.texture: invalid apply mode '%s'"},
        {vxl_gl_texture_get_wrap_from_symbol, "wrap",
         {{"clamp", GL_CLAMP}, {"repeat", GL_REPEAT}, {"clampedge", GL_CLAMP_TO_EDGE},
          {"clampborder", GL_CLAMP_TO_BORDER}, {"mirroredrepeat", GL_MIRRORED_REPEAT}},
         "vxl.gl.texture: invalid wrap mode '%s'"},
        {vxl_gl_texture_get_function_from_symbol, "function",
         {{"replace", GL_REPLACE}, {"modulate", GL_MODULATE}, {"interpolate", GL_INTERPOLATE}, {"add", GL_ADD},
          {"addsigned", GL_ADD_SIGNED}, {"subtract", GL_SUBTRACT}, {"dot3rgb", GL_DOT3_RGB},
          {"dot3rgba", GL_DOT3_RGBA}},
         "vxl.gl.texture: combine function '%s' not supported by hardware"},
        {vxl_gl_texture_get_source_from_symbol, "source",
         {{"texture", GL_TEXTURE}, {"color", GL_PRIMARY_COLOR}, {"constant", GL_CONSTANT}, {"previous", GL_PREVIOUS}},
         "vxl.gl.texture: invalid combine source '%s'"},
        {vxl_gl_texture_get_operand_from_symbol, "operand",
         {{"color", GL_SRC_COLOR}, {"oneminuscolor", GL_ONE_MINUS_SRC_COLOR}, {"alpha", GL_SRC_ALPHA},
          {"oneminusalpha", GL_ONE_MINUS_SRC_ALPHA}},
         "vxl.gl.texture: invalid combine op '%s'"},
        {vxl_gl_texture_get_filter_from_symbol, "filter",
         {{"none", GL_NEAREST}, {"nearest", GL_NEAREST}, {"linear", GL_LINEAR}},
         "vxl.gl.texture: invalid filter mode '%s'"},
        {vxl_gl_texture_get_mipmap_from_symbol, "mipmap",
         {{"none", GL_NEAREST}, {"nearest", GL_NEAREST}, {"linear", GL_LINEAR}, {"bilinear", GL_LINEAR_MIPMAP_NEAREST},
          {"trilinear", GL_LINEAR_MIPMAP_LINEAR}},
         "vxl.gl.texture: invalid mipmap mode '%s'"},
        {vxl_gl_texture_get_compare_mode_from_symbol, "compare_mode",
         {{"none", 0}, {"compare_r_to_texture", GL_COMPARE_R_TO_TEXTURE}}, "vxl.gl.texture: invalid compare mode '%s'"},
        {vxl_gl_texture_get_compare_func_from_symbol, "compare_func",
         {{"lequal", GL_LEQUAL}, {"gequal", GL_GEQUAL}, {"less", GL_LESS}, {"greater", GL_GREATER}, {"equal", GL_EQUAL},
          {"notequal", GL_NOTEQUAL}, {"always", GL_ALWAYS}, {"never", GL_NEVER}},
         "vxl.gl.texture: invalid compare func '%s'"},
        {vxl_gl_texture_get_texture_mode_from_symbol, "texture_mode",
         {{"luminance", GL_LUMINANCE}, {"intensity", GL_INTENSITY}, {"alpha", GL_ALPHA}},
         "vxl.gl.texture: invalid texture mode '%s'"},
    };
    void *t = texture();
    set(t, "rectangle", {L(0)}); // no wrap mode is changed for a rectangle
    for (const mapping_case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [word, value] : c.words) {
            // 1234 is none of the constants in the table, so a mapping that returned success
            // without writing its output would be noticed.
            uint32_t v = 1234;
            EXPECT_EQ(c.map(t, sym(word), &v), VXL_ERR_NONE) << word;
            EXPECT_EQ(v, value) << word;
        }
        // "Nicest" shows that words are matched with their case. For these unknown words the
        // output must stay at 1234, unlike the hardware refusals tested further down, which do
        // write it.
        for (const char *word : {"Nicest", "", "bogus"}) {
            console.lines.clear();
            uint32_t v = 1234;
            EXPECT_EQ(c.map(t, sym(word), &v), VXL_ERR_GENERIC) << word;
            EXPECT_EQ(v, 1234u);
            // The expected line is built from the row's text: "Nicest" given to the first mapping
            // yields "vxl.gl.texture: invalid correction mode 'Nicest'". A word without characters
            // is reported as null in angle brackets.
            std::string text = c.refusal;
            text.replace(text.find("%s"), 2, *word ? word : "<null>");
            EXPECT_EQ(errors(), std::vector<std::string>{text});
        }
        uint32_t v = 0;
        // A null symbol is a different failure from an unknown word: it answers the invalid
        // pointer code, as does a null output even with a valid word.
        EXPECT_EQ(c.map(t, nullptr, &v), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(c.map(t, sym(c.words[0].first), nullptr), VXL_ERR_INVALID_PTR);
    }
}

TEST_F(TextureState, MappingsPostTheirNameAndTheGlNameWhileVerbose)
{
    console.lines.clear();
    // This flag is global and adds posts to the mappings, so it must go back to 0 before the test
    // ends; otherwise the exact post comparisons of other tests would see extra lines.
    _vxl_gl_texture_verbose = 1;
    uint32_t v = 0;
    // The mapping is called with no texture at all, so a wrap word that needs no rectangle
    // fallback has to work without one.
    vxl_gl_texture_get_wrap_from_symbol(nullptr, sym("clampedge"), &v);
    _vxl_gl_texture_verbose = 0;
    EXPECT_EQ(posts(), (std::vector<std::string>{"* vxl_gl_texture_get_wrap_from_symbol:", "GL_CLAMP_TO_EDGE"}));
}

TEST_F(TextureState, HardwareChecksRefuseWhatTheContextLacks)
{
    struct hardware_case {
        const char *what;
        // A pointer to member lets each row name the one capability it switches off, so a single
        // loop serves all the rows.
        int64_t vxl_gl_support::*field;
        vxl_gl_texture_mapping map;
        const char *word;
        uint32_t value; // written also when refused
        const char *error;
    };
    const hardware_case cases[] = {
        {"apply without multitexture", &vxl_gl_support::multitexture, vxl_gl_texture_get_apply_from_symbol, "decal",
         GL_DECAL, "vxl.gl.texture: apply mode 'decal' not supported by hardware"},
        {"combine without combine", &vxl_gl_support::texture_env_combine, vxl_gl_texture_get_apply_from_symbol,
         "combine", GL_COMBINE, "vxl.gl.texture: apply mode 'combine' not supported by hardware"},
        {"function without combine", &vxl_gl_support::texture_env_combine, vxl_gl_texture_get_function_from_symbol,
         "replace", GL_REPLACE, "vxl.gl.texture: combine function 'replace' not supported by hardware"},
        {"dot3 without dot3", &vxl_gl_support::texture_env_dot3, vxl_gl_texture_get_function_from_symbol, "dot3rgba",
         GL_DOT3_RGBA, "vxl.gl.texture: combine function 'dot3rgba' not supported by hardware"},
        {"subtract without add", &vxl_gl_support::texture_env_add, vxl_gl_texture_get_function_from_symbol,
         "subtract", GL_SUBTRACT, "vxl.gl.texture: combine function 'subtract' not supported by hardware"},
    };
    void *t = texture();
    for (const hardware_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case takes a fresh seam because its first call must succeed with the capability
        // present. The third case, for instance, needs texture_env_combine, which the second case
        // has just set to 0.
        test::capability_seam seam;
        uint32_t v = 0;
        EXPECT_EQ(c.map(t, sym(c.word), &v), VXL_ERR_NONE); // this driver has it
        (*seam.operator->()).*c.field = 0;
        console.lines.clear();
        // The output is reset so that the value compared below can only come from the refused
        // call. A refusal for missing hardware reports an error and still hands out the constant.
        v = 0;
        EXPECT_EQ(c.map(t, sym(c.word), &v), VXL_ERR_GENERIC);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
    }
    // A repeating wrap of a rectangle texture clamps, whatever the target.
    set(t, "rectangle", {L(1)});
    for (const char *word : {"repeat", "mirroredrepeat"}) {
        uint32_t v = 0;
        console.lines.clear();
        // The replacement counts as success: the call returns no error, hands out GL_CLAMP and
        // explains itself in a post rather than an error line.
        EXPECT_EQ(vxl_gl_texture_get_wrap_from_symbol(t, sym(word), &v), VXL_ERR_NONE);
        EXPECT_EQ(v, uint32_t(GL_CLAMP));
        EXPECT_EQ(posts(), std::vector<std::string>{std::string("vxl.gl.texture @rectangle 1: doesn't support ") +
                                                    word + " wrap mode, reverting to 'clamp'"});
    }
}

// "combine" with "dot3rgb" "replace": the combine state with the default
// sources and operands, and the scales of "weight".
TEST_F(TextureState, CombineSetsItsFunctionsSourcesOperandsAndScales)
{
    // Where two values are given, the first is for colour and the second for alpha: "dot3rgb" and
    // the scale 2 go to RGB, "replace" and the scale 4 to alpha. Sources and operands are left out
    // so that their defaults are what GL reports.
    bound({{"apply", {S("combine")}},
           {"function", {S("dot3rgb"), S("replace")}},
           {"weight", {L(2), L(4)}},
           {"blendcolor", {F(0.25f), F(0.5f), F(0.75f), F(1)}}});
    EXPECT_EQ(env(GL_TEXTURE_ENV_MODE), GL_COMBINE);
    EXPECT_EQ(env(GL_COMBINE_RGB), GL_DOT3_RGB);
    EXPECT_EQ(env(GL_COMBINE_ALPHA), GL_REPLACE);
    // By default all three colour sources are the texture, while the alpha sources in the next
    // loop are the primary colour.
    for (GLenum s : {GL_SOURCE0_RGB, GL_SOURCE1_RGB, GL_SOURCE2_RGB})
        EXPECT_EQ(env(s), GL_TEXTURE) << s;
    for (GLenum s : {GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, GL_SOURCE2_ALPHA})
        EXPECT_EQ(env(s), GL_PRIMARY_COLOR) << s;
    for (GLenum o : {GL_OPERAND0_RGB, GL_OPERAND1_RGB, GL_OPERAND2_RGB})
        EXPECT_EQ(env(o), GL_SRC_COLOR) << o;
    for (GLenum o : {GL_OPERAND0_ALPHA, GL_OPERAND1_ALPHA, GL_OPERAND2_ALPHA})
        EXPECT_EQ(env(o), GL_SRC_ALPHA) << o;
    float scale = 0, colour[4] = {};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &scale);
    EXPECT_EQ(scale, 2);
    // The variable still holds 2 from the colour scale. Since 4 is expected here, a query that
    // wrote nothing could not pass.
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_ALPHA_SCALE, &scale);
    EXPECT_EQ(scale, 4);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    EXPECT_EQ((std::vector<float>(colour, colour + 4)), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// GL takes 1, 2 and 4 as scales: 3 would be an error at every bind.
TEST_F(TextureState, WeightTakesOnlyTheScalesGlTakes)
{
    void *t = texture();
    struct weight_case {
        std::vector<qor_atom> values;
        std::vector<long> stored;
    };
    // The cases run in order on one texture, so what a case stores is the starting point of the
    // next. A single 2 leaves the second scale at 1. After {4, 2} is stored, the 3s and then 0 and
    // -1 are refused and change nothing. In the last case the third value is ignored.
    const weight_case cases[] = {{{L(2)}, {2, 1}}, {{L(4), L(2)}, {4, 2}}, {{L(3), L(3)}, {4, 2}},
                                 {{L(0), L(-1)}, {4, 2}}, {{L(1), L(1), L(2)}, {1, 1}}};
    for (const weight_case &c : cases) {
        object_attr_setvalueof(t, sym("weight"), long(c.values.size()), const_cast<qor_atom *>(c.values.data()));
        EXPECT_EQ(longs(t, "weight"), c.stored);
    }
    set(t, "weight", {L(2), L(4)});
    set(t, "weight", {L(3)});
    set(t, "apply", {S("combine")});
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    give(t, m.get());
    ASSERT_EQ(vxl_gl_texture_bind(t, nullptr, 0, nullptr), VXL_ERR_NONE);
    float scale = 0;
    // The last weight set was 3, which was refused, so the 2 set before it must be what the bind
    // sends. The error check afterwards confirms that GL accepted every value.
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &scale);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureState, WrapBorderFilterAnisotropyAndComparisonReachTheBoundTexture)
{
    {
        // "rectangle" 0 makes this a 2D texture, which the direct GL_TEXTURE_2D queries below
        // depend on. The first wrap word applies to S and the second to T.
        void *t = bound({{"rectangle", {L(0)}},
                         {"wrap", {S("clampborder"), S("clamp")}},
                         {"bordercolor", {F(1), F(0), F(0.5f), F(1)}},
                         {"filter", {S("nearest")}},
                         {"anisotropy", {L(5)}},
                         {"compare_mode", {S("compare_r_to_texture")}},
                         {"compare_func", {S("greater")}}});
        EXPECT_EQ(param(t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_BORDER);
        EXPECT_EQ(param(t, GL_TEXTURE_WRAP_T), GL_CLAMP);
        float border[4] = {};
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        EXPECT_EQ((std::vector<float>(border, border + 4)), (std::vector<float>{1, 0, 0.5f, 1}));
        EXPECT_EQ(param(t, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
        EXPECT_EQ(param(t, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
        float anisotropy = 0;
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        // The 5 that was set arrives in GL as 4.
        EXPECT_EQ(anisotropy, 4);
        EXPECT_EQ(param(t, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_R_TO_TEXTURE);
        EXPECT_EQ(param(t, GL_TEXTURE_COMPARE_FUNC), GL_GREATER);
        vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    }
    // A repeating wrap of a rectangle clamps at each creation, with the message for s and for t.
    console.lines.clear();
    // One wrap word serves both directions, which is why two identical posts are expected. With no
    // "rectangle" given, the texture uses the rectangle target.
    void *t = bound({{"wrap", {S("repeat")}}, {"anisotropy", {L(0)}}});
    EXPECT_EQ(param(t, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(param(t, GL_TEXTURE_WRAP_T), GL_CLAMP);
    const std::string reverting = "vxl.gl.texture @rectangle 1: doesn't support repeat wrap mode, reverting to 'clamp'";
    EXPECT_EQ(posts(), (std::vector<std::string>{reverting, reverting}));
    float anisotropy = 0;
    glGetTexParameterfv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    // The 1 is GL's own initial value for this parameter.
    EXPECT_EQ(anisotropy, 1); // 0 sets nothing
    vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureState, CoordinateGenerationIsOnWhileBoundAndProjectedReplacesTheTextureMatrix)
{
    // The enabled list names exactly the coordinates that should be generated. A mode of 0 means
    // that the mode is not compared.
    struct texgen_case {
        const char *word;
        std::vector<GLenum> enabled;
        GLint mode;
    };
    // "environment" generates only S and T, "projected" is the one word that also generates Q, and
    // it shares GL_EYE_LINEAR with "eyespace".
    const texgen_case cases[] = {
        {"objectspace", {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}, GL_OBJECT_LINEAR},
        {"eyespace", {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}, GL_EYE_LINEAR},
        {"environment", {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T}, GL_SPHERE_MAP},
        {"projected", {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}, GL_EYE_LINEAR},
        {"none", {}, 0},
    };
    for (const texgen_case &c : cases) {
        SCOPED_TRACE(c.word);
        void *t = bound({{"texgen", {S(c.word)}}});
        // All four coordinates are tested against the list, so one switched on by mistake fails
        // just as a missing one does.
        for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
            EXPECT_EQ(bool(glIsEnabled(g)), std::find(c.enabled.begin(), c.enabled.end(), g) != c.enabled.end()) << g;
        GLint mode = 0;
        glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
        // GL keeps a generation mode even while generation is off, so for "none" the value read
        // says nothing and is skipped.
        if (c.mode) {
            EXPECT_EQ(mode, c.mode);
        }
        float tm[16];
        glGetFloatv(GL_TEXTURE_MATRIX, tm);
        if (std::string(c.word) == "projected") {
            // GL matrices are column-major: elements 0, 5 and 10 are the scales and 12 and 13 the
            // translation. Scaling by 0.5 and adding 0.5 takes -1 to 0 and 1 to 1, which moves
            // projected x and y into the 0 to 1 range, while z keeps its scale.
            EXPECT_EQ((std::vector<float>{tm[0], tm[5], tm[10], tm[12], tm[13]}),
                      (std::vector<float>{0.5f, 0.5f, 1, 0.5f, 0.5f}));
        }
        // Unbinding inside the loop gives the next case a clean start; generation left on would
        // make the following "none" case fail.
        vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
        for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
            EXPECT_FALSE(glIsEnabled(g)) << g;
    }
    GLint hint = 0;
    // The hint belongs to the context and not to the texture, so it is read without a target. Its
    // initial value in GL is GL_DONT_CARE, so GL_FASTEST shows that the bind applied the
    // attribute.
    bound({{"correction", {S("fastest")}}});
    glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &hint);
    EXPECT_EQ(hint, GL_FASTEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace

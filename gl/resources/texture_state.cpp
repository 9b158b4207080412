// A texture's fixed-function state: each setting word mapped to its GL
// value with the hardware's checks, and the steps that apply the settings to
// the texture bound on the active unit (environment, coordinate generation,
// filter and depth comparison at every bind; wrap, border and priority when
// the texture is made).
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/symbols.h"

#include <span>
#include <string_view>

namespace vxl::tex {
namespace {

// One row of a table that map_word searches from the top. The gl text is only logged, so nothing
// ties it to value: a new row needs both to be right.
struct gl_word {
    const char *word;
    uint32_t value;
    const char *gl;
};

// What a mapping adds to the look-up: a refusal by the hardware, or a value
// changed for it, made only with a valid capability record.
using hardware_check = vxl_err (*)(texture *x, qor_symbol *word, uint32_t *value);

// What map_word needs for one setting. The span only points at its table, so the table must live
// as long as the mapping; here both are namespace constants. A mapping without a check accepts
// each word of its table whatever the hardware.
struct mapping {
    const char *function;
    const char *refusal; // one "%s" for the word
    std::span<const gl_word> words;
    hardware_check check = nullptr;
};

const gl_word correction_words[] = {{"fastest", GL_FASTEST, "GL_FASTEST"}, {"nicest", GL_NICEST, "GL_NICEST"}};
const gl_word apply_words[] = {{"replace", GL_REPLACE, "GL_REPLACE"},
                               {"decal", GL_DECAL, "GL_DECAL"},
                               {"modulate", GL_MODULATE, "GL_MODULATE"},
                               {"blend", GL_BLEND, "GL_BLEND"},
                               {"combine", GL_COMBINE, "GL_COMBINE"}};
const gl_word wrap_words[] = {{"clamp", GL_CLAMP, "GL_CLAMP"},
                              {"repeat", GL_REPEAT, "GL_REPEAT"},
                              {"clampedge", GL_CLAMP_TO_EDGE, "GL_CLAMP_TO_EDGE"},
                              {"clampborder", GL_CLAMP_TO_BORDER, "GL_CLAMP_TO_BORDER"},
                              {"mirroredrepeat", GL_MIRRORED_REPEAT, "GL_MIRRORED_REPEAT"}};
const gl_word function_words[] = {{"replace", GL_REPLACE, "GL_REPLACE"},
                                  {"modulate", GL_MODULATE, "GL_MODULATE"},
                                  {"interpolate", GL_INTERPOLATE, "GL_INTERPOLATE"},
                                  {"add", GL_ADD, "GL_ADD"},
                                  {"addsigned", GL_ADD_SIGNED, "GL_ADD_SIGNED"},
                                  {"subtract", GL_SUBTRACT, "GL_SUBTRACT"},
                                  {"dot3rgb", GL_DOT3_RGB, "GL_DOT3_RGB"},
                                  {"dot3rgba", GL_DOT3_RGBA, "GL_DOT3_RGBA"}};
const gl_word source_words[] = {{"texture", GL_TEXTURE, "GL_TEXTURE"},
                                {"color", GL_PRIMARY_COLOR, "GL_PRIMARY_COLOR"},
                                {"constant", GL_CONSTANT, "GL_CONSTANT"},
                                {"previous", GL_PREVIOUS, "GL_PREVIOUS"}};
const gl_word operand_words[] = {{"color", GL_SRC_COLOR, "GL_SRC_COLOR"},
                                 {"oneminuscolor", GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
                                 {"alpha", GL_SRC_ALPHA, "GL_SRC_ALPHA"},
                                 {"oneminusalpha", GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"}};
// "none" does not leave the filter unset: it selects GL_NEAREST, and enable_filter_mode sends that
// like the value of the other words.
const gl_word filter_words[] = {
    {"none", GL_NEAREST, "GL_NEAREST"}, {"nearest", GL_NEAREST, "GL_NEAREST"}, {"linear", GL_LINEAR, "GL_LINEAR"}};
// Only "bilinear" and "trilinear" give filters that read the mipmap levels; with the values of the
// other rows GL samples level 0 alone.
const gl_word mipmap_words[] = {{"none", GL_NEAREST, "GL_NEAREST"},
                                {"nearest", GL_NEAREST, "GL_NEAREST"},
                                {"linear", GL_LINEAR, "GL_LINEAR"},
                                {"bilinear", GL_LINEAR_MIPMAP_NEAREST, "GL_LINEAR_MIPMAP_NEAREST"},
                                {"trilinear", GL_LINEAR_MIPMAP_LINEAR, "GL_LINEAR_MIPMAP_LINEAR"}};
// The value for "none" is 0, the same as an output that starts at 0 and was never written, so a
// caller has to test the returned code, not the value, to know whether the word was found.
const gl_word compare_mode_words[] = {{"none", 0, "GL_NONE"},
                                      {"compare_r_to_texture", GL_COMPARE_R_TO_TEXTURE, "GL_COMPARE_R_TO_TEXTURE"}};
const gl_word compare_func_words[] = {{"lequal", GL_LEQUAL, "GL_LEQUAL"},       {"gequal", GL_GEQUAL, "GL_GEQUAL"},
                                      {"less", GL_LESS, "GL_LESS"},             {"greater", GL_GREATER, "GL_GREATER"},
                                      {"equal", GL_EQUAL, "GL_EQUAL"},          {"notequal", GL_NOTEQUAL, "GL_NOTEQUAL"},
                                      {"always", GL_ALWAYS, "GL_ALWAYS"},       {"never", GL_NEVER, "GL_NEVER"}};
const gl_word texture_mode_words[] = {
    {"luminance", GL_LUMINANCE, "GL_LUMINANCE"}, {"intensity", GL_INTENSITY, "GL_INTENSITY"}, {"alpha", GL_ALPHA, "GL_ALPHA"}};

// The nothing symbol is recognised by its address. The word must not be a null pointer; map_word
// turns that away before a message is built.
const char *word_text(qor_symbol *word)
{
    return word == _vxl_sym_nothing ? "<null>" : word->s_name;
}

// The format must hold exactly one "%s". The generic error is returned so that a caller can report
// and leave in one statement.
vxl_err refuse(const char *format, qor_symbol *word)
{
    vxl_object_error(nullptr, format, word_text(word));
    return VXL_ERR_GENERIC;
}

// The value is kept: a mode the hardware refuses is still applied.
vxl_err check_apply(texture *x, qor_symbol *word, uint32_t *value)
{
    // Without multitexture each mode is refused, and combine needs its own capability as well.
    // Because the value stays written beside the error code, enable_texenv can tell a refused mode
    // (a GL value) from an unknown word (still 0).
    if (!x->support->multitexture || (*value == GL_COMBINE && !x->support->texture_env_combine))
        return refuse("vxl.gl.texture: apply mode '%s' not supported by hardware", word);
    return VXL_ERR_NONE;
}

// Refuses by group: without texture_env_combine nothing passes, the dot3 words need
// texture_env_dot3, and "add", "addsigned" and "subtract" share texture_env_add. So "subtract" is
// refused when only the last is absent, while "modulate" passes. A refusal here does keep the
// function from being sent, because env_from goes by the returned code.
vxl_err check_function(texture *x, qor_symbol *word, uint32_t *value)
{
    const vxl_gl_support &s = *x->support;
    const uint32_t v = *value;
    const bool dot3 = v == GL_DOT3_RGB || v == GL_DOT3_RGBA, add = v == GL_ADD || v == GL_ADD_SIGNED || v == GL_SUBTRACT;
    if (!s.texture_env_combine || (dot3 && !s.texture_env_dot3) || (add && !s.texture_env_add))
        return refuse("vxl.gl.texture: combine function '%s' not supported by hardware", word);
    return VXL_ERR_NONE;
}

// For the rectangle attribute, whatever the target.
vxl_err check_wrap(texture *x, qor_symbol *word, uint32_t *value)
{
    // The repeating modes are replaced, not refused: the answer stays VXL_ERR_NONE, so the caller
    // goes on to set GL_CLAMP. GL takes no repeating wrap on a rectangle target and would raise an
    // error instead. The other modes pass unchanged.
    if (x->rectangle && (*value == GL_REPEAT || *value == GL_MIRRORED_REPEAT)) {
        vxl_object_post(nullptr, "vxl.gl.texture @rectangle 1: doesn't support %s wrap mode, reverting to 'clamp'",
                        word->s_name);
        *value = GL_CLAMP;
    }
    return VXL_ERR_NONE;
}

const mapping correction_map{"vxl_gl_texture_get_correction_from_symbol", "vxl.gl.texture: invalid correction mode '%s'",
                             correction_words};
const mapping apply_map{"vxl_gl_texture_get_apply_from_symbol", "vxl.gl.texture: invalid apply mode '%s'",
                        apply_words, check_apply};
const mapping wrap_map{"vxl_gl_texture_get_wrap_from_symbol", "vxl.gl.texture: invalid wrap mode '%s'", wrap_words,
                       check_wrap};
// The refusal has the same text as the one in check_function, so an unlisted word and a word the
// hardware refuses read alike in the log.
const mapping function_map{"vxl_gl_texture_get_function_from_symbol",
                           "vxl.gl.texture: combine function '%s' not supported by hardware", function_words,
                           check_function};
const mapping source_map{"vxl_gl_texture_get_source_from_symbol", "vxl.gl.texture: invalid combine source '%s'",
                         source_words};
const mapping operand_map{"vxl_gl_texture_get_operand_from_symbol", "vxl.gl.texture: invalid combine op '%s'",
                          operand_words};
const mapping filter_map{"vxl_gl_texture_get_filter_from_symbol", "vxl.gl.texture: invalid filter mode '%s'",
                         filter_words};
const mapping mipmap_map{"vxl_gl_texture_get_mipmap_from_symbol", "vxl.gl.texture: invalid mipmap mode '%s'",
                         mipmap_words};
const mapping compare_mode_map{"vxl_gl_texture_get_compare_mode_from_symbol",
                               "vxl.gl.texture: invalid compare mode '%s'", compare_mode_words};
const mapping compare_func_map{"vxl_gl_texture_get_compare_func_from_symbol",
                               "vxl.gl.texture: invalid compare func '%s'", compare_func_words};
const mapping texture_mode_map{"vxl_gl_texture_get_texture_mode_from_symbol",
                               "vxl.gl.texture: invalid texture mode '%s'", texture_mode_words};

// A null word or output gives VXL_ERR_INVALID_PTR without a message. A word outside the table is
// reported and leaves the output untouched. A match writes the output before the check runs, so
// the check can read it, replace it, or refuse and still leave it in place.
vxl_err map_word(const mapping &m, void *texture, qor_symbol *word, uint32_t *value)
{
    if (!word || !value)
        return VXL_ERR_INVALID_PTR;
    verbose("* %s:", m.function);
    for (const gl_word &w : m.words) {
        // The comparison is by spelling and case, not by symbol address.
        if (std::string_view(w.word) != word->s_name)
            continue;
        *value = w.value;
        verbose("%s", w.gl);
        auto *x = static_cast<struct texture *>(texture);
        // The check runs only with a texture and a valid capability record, which is why the
        // checks read x->support without testing it. Otherwise a listed word is accepted as it is:
        // with a null texture, "combine" gives GL_COMBINE and VXL_ERR_NONE.
        return m.check && x && support_valid(x) ? m.check(x, word, value) : vxl_err(VXL_ERR_NONE);
    }
    return refuse(m.refusal, word);
}

// The GL error check of a step; its code is what the step answers.
vxl_err checked(const char *description)
{
    return vxl_err(vxl_gl_report_error(description));
}

// Sets a parameter of the bound texture from a word, unless its mapping refuses it.
void parameter_from(texture *x, const mapping &m, qor_symbol *word, GLenum pname, const char *description)
{
    uint32_t v = 0;
    if (map_word(m, x, word, &v) == VXL_ERR_NONE)
        glTexParameteri(GLenum(x->target), pname, GLint(v));
    // Runs even when the word was refused and nothing was sent. The code is dropped, so one bad
    // word does not stop the settings that follow.
    checked(description);
}

// The counterpart of parameter_from for the texture environment. That state belongs to the active
// unit, not to the texture object, so a refused word leaves the unit with whatever was last set
// there, perhaps by another texture.
void env_from(texture *x, const mapping &m, qor_symbol *word, GLenum pname, const char *description)
{
    uint32_t v = 0;
    if (map_word(m, x, word, &v) == VXL_ERR_NONE)
        glTexEnvi(GL_TEXTURE_ENV, pname, GLint(v));
    checked(description);
}

// Sends the whole combiner setup of the active unit; the caller has already tested
// texture_env_combine. Each word is mapped on its own, so a bad one skips its own setting and the
// rest still go out.
void combine(texture *x)
{
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    checked("vxl.gl.texture: Setting combine MODE.");
    env_from(x, function_map, x->function[0], GL_COMBINE_RGB, "vxl.gl.texture: Setting combine FUNCTION RGB.");
    env_from(x, function_map, x->function[1], GL_COMBINE_ALPHA, "vxl.gl.texture: Setting combine FUNCTION ALPHA.");
    struct argument {
        GLenum source, operand;
        const char *source_check, *operand_check;
    };
    // In the order of the source and operand fields: argument 0 RGB, argument 0 alpha, ...
    static const argument arguments[6] = {
        {GL_SOURCE0_RGB, GL_OPERAND0_RGB, "vxl.gl.texture: Setting combine SOURCE 0 RGB.",
         "vxl.gl.texture: Setting combine OPERAND 0 RGB."},
        {GL_SOURCE0_ALPHA, GL_OPERAND0_ALPHA, "vxl.gl.texture: Setting combine SOURCE 0 ALPHA.",
         "vxl.gl.texture: Setting combine OPERAND 0 ALPHA."},
        {GL_SOURCE1_RGB, GL_OPERAND1_RGB, "vxl.gl.texture: Setting combine SOURCE 1 RGB.",
         "vxl.gl.texture: Setting combine OPERAND 1 RGB."},
        {GL_SOURCE1_ALPHA, GL_OPERAND1_ALPHA, "vxl.gl.texture: Setting combine SOURCE 1 ALPHA.",
         "vxl.gl.texture: Setting combine OPERAND 1 ALPHA."},
        {GL_SOURCE2_RGB, GL_OPERAND2_RGB, "vxl.gl.texture: Setting combine SOURCE 2 RGB.",
         "vxl.gl.texture: Setting combine OPERAND 2 RGB."},
        {GL_SOURCE2_ALPHA, GL_OPERAND2_ALPHA, "vxl.gl.texture: Setting combine SOURCE 2 ALPHA.",
         "vxl.gl.texture: Setting combine OPERAND 2 ALPHA."},
    };
    // Even indices are RGB and odd ones alpha, so this order sends the three RGB sources and then
    // the three alpha ones. For example i = 2 pairs x->source[2] with GL_SOURCE1_RGB, and i = 3
    // pairs x->source[3] with GL_SOURCE1_ALPHA. The rows and the fields must keep the same
    // interleaving.
    for (int i : {0, 2, 4, 1, 3, 5})
        env_from(x, source_map, x->source[i], arguments[i].source, arguments[i].source_check);
    for (int i : {0, 2, 4, 1, 3, 5})
        env_from(x, operand_map, x->operand[i], arguments[i].operand, arguments[i].operand_check);
    // GL takes only 1, 2 or 4 as a scale; for another weight it raises an error and keeps the
    // former scale.
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, float(x->weight[0]));
    checked("vxl.gl.texture: Setting combine RGB scale.");
    glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, float(x->weight[1]));
    checked("vxl.gl.texture: setting combine ALPHA scale.");
}

// One coordinate to generate. A plane_name of 0 says that the mode needs no plane, and plane is
// then not read.
struct generated {
    GLenum coord, gen, plane_name;
    float plane[4];
};

// Turns generation on for the listed coordinates and leaves the others as they are.
void generate(GLenum mode, std::span<const generated> coords)
{
    for (const generated &g : coords) {
        glEnable(g.gen);
        glTexGeni(g.coord, GL_TEXTURE_GEN_MODE, GLint(mode));
        // GL transforms an eye plane by the inverse of the modelview matrix current at this call,
        // so the result depends on the modelview in force when enable_texgen runs.
        if (g.plane_name)
            glTexGenfv(g.coord, g.plane_name, g.plane);
    }
}

void disable_generation()
{
    // Q is included because "projected" turns it on, though the other modes do not.
    for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
        glDisable(g);
}

// Anisotropy levels from the highest; 0 sets nothing.
float anisotropy_level(int64_t a)
{
    // Rounds down to a listed level: 10 gives 8, and 16 or more gives 16. The list has to run from
    // the highest, since the first level reached is taken.
    for (int level : {16, 8, 4, 2, 1})
        if (a >= level)
            return float(level);
    return 0;
}

} // namespace

// Without texture_shadow nothing is sent and the answer is still VXL_ERR_NONE. A refused word is
// reported by map_word but does not change the answer either.
vxl_err enable_depth_tex_mode(texture *x)
{
    if (!support_valid(x) || !x->support->texture_shadow)
        return VXL_ERR_NONE;
    parameter_from(x, compare_mode_map, x->compare_mode, GL_TEXTURE_COMPARE_MODE,
                   "vxl.gl.texture: setting compare mode.");
    parameter_from(x, compare_func_map, x->compare_func, GL_TEXTURE_COMPARE_FUNC,
                   "vxl.gl.texture: setting compare func.");
    parameter_from(x, texture_mode_map, x->texture_mode, GL_DEPTH_TEXTURE_MODE,
                   "vxl.gl.texture: setting texture mode.");
    return VXL_ERR_NONE;
}

vxl_err enable_texenv(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    uint32_t v = 0;
    // The hint is state of the whole context and not of the texture environment, so it is sent
    // before the test for texture_env support.
    if (map_word(correction_map, x, x->correction, &v) == VXL_ERR_NONE)
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GLenum(v));
    checked("vxl.gl.texture: setting correction mode.");
    if (!support_valid(x) || !x->support->texture_env)
        return VXL_ERR_NONE;
    // Sent whatever the mode, because both the blend mode and the "constant" combine source read
    // this colour.
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, x->blendcolor);
    checked("vxl.gl.texture: setting blend color.");
    // Starts at 0 because the returned code is ignored below: 0 afterwards means a null or
    // unlisted word. No listed mode has the value 0.
    uint32_t apply = 0;
    map_word(apply_map, x, x->apply, &apply);
    // A word outside the list writes nothing; a mode the hardware refuses is written.
    if (apply && apply != GL_COMBINE) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(apply));
        checked("vxl.gl.texture: Setting apply MODE.");
    } else if (apply == GL_COMBINE && x->support->texture_env_combine) {
        // Combine without the capability reaches neither branch, so the unit keeps its former
        // mode.
        combine(x);
    }
    checked("vxl.gl.texture: setting apply mode.");
    return VXL_ERR_NONE;
}

vxl_err enable_texgen(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const std::string_view word = x->texgen ? x->texgen->s_name : "";
    if (word == "objectspace" || word == "eyespace") {
        const GLenum plane = word == "objectspace" ? GL_OBJECT_PLANE : GL_EYE_PLANE;
        // Unit planes pass the position through: an object-space vertex (2, 3, 4) gets S = 2, T =
        // 3 and R = 4.
        const generated coords[] = {{GL_R, GL_TEXTURE_GEN_R, plane, {0, 0, 1, 0}},
                                    {GL_S, GL_TEXTURE_GEN_S, plane, {1, 0, 0, 0}},
                                    {GL_T, GL_TEXTURE_GEN_T, plane, {0, 1, 0, 0}}};
        generate(word == "objectspace" ? GL_OBJECT_LINEAR : GL_EYE_LINEAR, coords);
    } else if (word == "environment") {
        // GL defines sphere mapping for S and T only, and works from the normal and the eye
        // position, so no plane is given.
        const generated coords[] = {{GL_S, GL_TEXTURE_GEN_S, 0, {}}, {GL_T, GL_TEXTURE_GEN_T, 0, {}}};
        generate(GL_SPHERE_MAP, coords);
    } else if (word == "projected") {
        // Q is generated too, carrying the eye-space w, so that the division by Q has its divisor.
        const generated coords[] = {{GL_S, GL_TEXTURE_GEN_S, GL_EYE_PLANE, {1, 0, 0, 0}},
                                    {GL_T, GL_TEXTURE_GEN_T, GL_EYE_PLANE, {0, 1, 0, 0}},
                                    {GL_R, GL_TEXTURE_GEN_R, GL_EYE_PLANE, {0, 0, 1, 0}},
                                    {GL_Q, GL_TEXTURE_GEN_Q, GL_EYE_PLANE, {0, 0, 0, 1}}};
        generate(GL_EYE_LINEAR, coords);
        // Projected coordinates go from -1..1 to 0..1, whatever flip and autoscale say.
        glMatrixMode(GL_TEXTURE);
        // Replaces the top of the texture matrix stack, so a scale or flip loaded there before
        // this call is lost.
        glLoadIdentity();
        // The call made last acts first, so S becomes 0.5 S + 0.5 Q before the division by Q. With
        // Q = 2, S = -2 ends at 0 and S = 2 ends at 1.
        glTranslatef(0.5f, 0.5f, 0);
        glScalef(0.5f, 0.5f, 1);
        glMatrixMode(GL_MODELVIEW);
    } else {
        // Generation is state of the unit, so what an earlier texture turned on has to be turned
        // off for a texture that uses none.
        disable_generation();
    }
    checked("vxl.gl.texture: setting texture coordinate generation.");
    return VXL_ERR_NONE;
}

vxl_err disable_texgen(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // All four coordinates go off whichever word is set. The texture matrix is not touched here.
    if (x->texgen && x->texgen != _vxl_sym_nothing)
        disable_generation();
    checked("vxl.gl.texture: disabling texture coordinate generation.");
    return VXL_ERR_NONE;
}

vxl_err enable_filter_mode(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    verbose("** vxl_gl_texture_enable_filter_mode");
    const GLenum target = GLenum(x->target);
    uint32_t filter = 0;
    const vxl_err mapped = map_word(filter_map, x, x->filter, &filter);
    if (mapped == VXL_ERR_NONE) {
        uint32_t min = filter;
        // A rectangle texture has no mipmaps, by its attribute or its target.
        const bool rectangle = x->rectangle || target == GL_TEXTURE_RECTANGLE_ARB;
        const bool mipmapped = x->mipmap && x->mipmap != _vxl_sym_nothing && x->mipmap != syms().none;
        // min starts as the plain filter and is written only for a listed word, so a bad mipmap
        // word falls back to the plain filter and builds no mipmaps. They are built from level 0,
        // which must already hold its image; create therefore runs this step after create_storage.
        if (!rectangle && mipmapped && map_word(mipmap_map, x, x->mipmap, &min) == VXL_ERR_NONE)
            gl::call<gl::slot_GenerateMipmapEXT>(target);
        // GL takes only GL_NEAREST or GL_LINEAR for magnification, so the mipmap word can change
        // the minification filter alone.
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(filter));
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(min));
        checked("vxl.gl.texture: setting texture filter mode.");
    }
    // A negative anisotropy leaves the texture's level as it is.
    if (x->anisotropy < 0 || !support_valid(x) || !x->support->texture_anisotropic)
        return mapped;
    if (const float level = anisotropy_level(x->anisotropy); level > 0) {
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, level);
        verbose("anisotropy %d", int(level));
    }
    // A refused filter word stays the answer: "bind" reports it.
    const vxl_err e = checked("vxl.gl.texture: setting texture anisotropy mode.");
    return mapped ? mapped : e;
}

vxl_err enable_wrap_mode(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const GLenum target = GLenum(x->target);
    // Worked out anew from the words that map in this call. enable_border reads it, so it has to
    // run after this method, as it does in create.
    x->border_needed = 0;
    auto set = [&](qor_symbol *word, GLenum pname) {
        uint32_t v = 0;
        if (map_word(wrap_map, x, word, &v) != VXL_ERR_NONE)
            return false;
        glTexParameteri(target, pname, GLint(v));
        // Tests the mapped value, after check_wrap may have changed it.
        if (v == GL_CLAMP_TO_BORDER)
            x->border_needed = 1;
        return true;
    };
    set(x->wrap[0], GL_TEXTURE_WRAP_S);
    checked("vxl.gl.texture: setting texture wrap mode s");
    // R is set only for a 3D texture and only when T was accepted. A refused S does not hold T
    // back.
    if (set(x->wrap[1], GL_TEXTURE_WRAP_T) && target == GL_TEXTURE_3D)
        set(x->wrap[2], GL_TEXTURE_WRAP_R);
    checked("vxl.gl.texture: setting texture wrap mode t");
    // Only this last check is answered. A refused wrap word is reported by map_word and does not
    // show in the result.
    return checked("vxl.gl.texture: setting texture wrap mode r");
}

vxl_err enable_border(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The colour is sent only if enable_wrap_mode found an axis that clamps to the border.
    if (x->border_needed)
        glTexParameterfv(GLenum(x->target), GL_TEXTURE_BORDER_COLOR, x->bordercolor);
    return checked("vxl.gl.texture: setting texture border.");
}

vxl_err enable_priority(texture *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // GL clamps the priority to 0..1 itself.
    glTexParameterf(GLenum(x->target), GL_TEXTURE_PRIORITY, x->priority);
    return checked("vxl.gl.texture: setting texture priority.");
}

} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

// Defines the exported look-up for one setting; the name must match a mapping called name_map
// above. The texture may be null, in which case map_word skips the hardware check.
#define VXL_TEXTURE_MAPPING(name)                                                                  \
    VXL_API vxl_err vxl_gl_texture_get_##name##_from_symbol(void *texture, qor_symbol *word, uint32_t *value) \
    {                                                                                              \
        return map_word(name##_map, texture, word, value);                                         \
    }
VXL_TEXTURE_MAPPING(correction)
VXL_TEXTURE_MAPPING(apply)
VXL_TEXTURE_MAPPING(wrap)
VXL_TEXTURE_MAPPING(function)
VXL_TEXTURE_MAPPING(source)
VXL_TEXTURE_MAPPING(operand)
VXL_TEXTURE_MAPPING(filter)
VXL_TEXTURE_MAPPING(mipmap)
VXL_TEXTURE_MAPPING(compare_mode)
VXL_TEXTURE_MAPPING(compare_func)
VXL_TEXTURE_MAPPING(texture_mode)
#undef VXL_TEXTURE_MAPPING

} // extern "C"

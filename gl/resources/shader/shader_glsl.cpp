// The GLSL back-end: the support check, the sampler preamble of fragment
// programs, the texture-matrix rewrite of vertex programs on the renderer
// that needs it, compiling and linking through the ARB shader objects,
// binding with the upload of uniforms and vertex attributes (arrays from the
// drawing object's geometry caches), unbinding, destroying, logs and dump.
#include "core/boundary.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_cache.h"
#include "vexil/gl_context.h"
#include "vexil/gl_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using vxl::gl::call;
using vxl::shader::each_param;
using vxl::shader::each_program;
using vxl::shader::heading;
using vxl::shader::named;
using vxl::shader::syms;
using vxl::shader::text_or_null;
namespace gl = vxl::gl;

// Words read through words(): get_cache and rebuild are sent to the drawing object by cache_of,
// assembly and params are compared with the argument of dump.
#define VXL_GLSL_SYMBOLS(S, T) S(get_cache) S(rebuild) S(assembly) S(params)
VXL_SYMBOLS(words, VXL_GLSL_SYMBOLS);

// A parameter whose name starts with this prefix carries its texture unit as the number that
// follows. The rewrite of vertex programs and the refresh at submission both rely on that form.
constexpr char intel_prefix[] = "intel_texdim";
// compile compares the whole renderer string with this one, so a renderer whose string differs in
// any character does not turn the workaround on.
constexpr char intel_renderer[] = "Intel HD Graphics 3000 OpenGL Engine";

// Set by tests in place of the driver's renderer string.
std::string renderer_seam;
// A separate flag, so that an empty string can also be set as the renderer under test.
bool renderer_seam_set = false;

const char *renderer()
{
    return renderer_seam_set ? renderer_seam.c_str() : vxl_gl_get_renderer();
}

// Tests the name before reading it. intel_unit does not, so it may be called only for parameters
// that pass here.
bool is_intel_param(const vxl_gl_shader_param *p)
{
    return named(p->name) && vxl_str_begins_with(p->name->s_name, intel_prefix);
}

// The unit an "intel_texdim" name carries, -1 when it carries none.
int intel_unit(const vxl_gl_shader_param *p)
{
    int unit = -1;
    // Parsing starts after the prefix's 12 characters, as sizeof also counts the terminating zero:
    // "intel_texdim2" gives 2, "intel_texdim" alone gives -1.
    return std::sscanf(p->name->s_name + sizeof intel_prefix - 1, "%d", &unit) == 1 ? unit : -1;
}

// Maps both spellings of each program type to its GL enum. Zero marks a type GLSL cannot build
// here, and compile and link pass over such programs.
GLenum shader_type(const qor_symbol *type)
{
    const auto &s = syms();
    if (type == s.vertex || type == s.vp)
        return GL_VERTEX_SHADER_ARB;
    if (type == s.geometry || type == s.gp)
        return GL_GEOMETRY_SHADER_EXT;
    if (type == s.fragment || type == s.fp)
        return GL_FRAGMENT_SHADER_ARB;
    return 0;
}

// Turns the geometry program's input and output type names into GL enums. An unnamed or unknown
// type falls back to points rather than failing the link.
GLint primitive(const qor_symbol *name)
{
    static const struct {
        const char *name;
        GLint value;
    } rows[] = {{"points", GL_POINTS},
                {"lines", GL_LINES},
                {"line_strip", GL_LINE_STRIP},
                {"triangles", GL_TRIANGLES},
                {"triangle_strip", GL_TRIANGLE_STRIP},
                {"lines_adjacency", GL_LINES_ADJACENCY_EXT},
                {"line_strip_adjacency", GL_LINE_STRIP_ADJACENCY_EXT},
                {"triangles_adjacency", GL_TRIANGLES_ADJACENCY_EXT},
                {"triangle_strip_adjacency", GL_TRIANGLE_STRIP_ADJACENCY_EXT}};
    for (const auto &r : rows)
        if (named(name) && std::strcmp(name->s_name, r.name) == 0)
            return r.value;
    return GL_POINTS;
}

// The result is a view into the program's text handle, not a copy, so it must not be used after
// that handle is resized or disposed. A missing handle, missing block or non-positive length gives
// an empty view.
std::string_view source_of(const vxl_gl_shader_program *p)
{
    if (!p->text || !*p->text || p->text_length <= 0)
        return {};
    return {*p->text, size_t(p->text_length)};
}

// Separates two failures: support that cannot be queried gives VXL_ERR_INVALID_PTR, a missing
// extension gives VXL_ERR_HW_UNAVAILABLE. The messages appear only when the shader is verbose, so
// callers must go by the return value.
vxl_err check_support(vxl_gl_shader *x)
{
    vxl_gl_support *s = nullptr;
    if (!vxl_gl_support_valid(&s)) {
        if (x->verbose)
            vxl_gl_object_error(x, "vxl.gl.shader: unable to verify system support for GLSL");
        return VXL_ERR_INVALID_PTR;
    }
    if (!s->shader_objects_glsl_arb || !s->vertex_shader_glsl_arb || !s->fragment_shader_glsl_arb ||
        !s->shading_language_support_glsl_arb) {
        if (x->verbose)
            vxl_gl_object_error(x, "vxl.gl.shader: GLSL not supported for current hardware config");
        return VXL_ERR_HW_UNAVAILABLE;
    }
    return VXL_ERR_NONE;
}

// ---- program text ----

std::string sampler_preamble(const vxl_gl_shader *x)
{
    std::string out;
    char lines[128];
    for (int u = 0; u < VXL_GL_SHADER_UNITS; ++u) {
        const bool rect = x->rectangle[u] != 0;
        // With a one-digit unit and the rectangle names, the two lines take 34 characters each, 68
        // in all, well inside the buffer.
        std::snprintf(lines, sizeof lines, "#define samplerVxl%d %s\n#define textureVxl%d %s\n", u,
                      rect ? "sampler2DRect" : "sampler2D", u, rect ? "texture2DRect" : "texture2D");
        out += lines;
    }
    return out;
}

// Just after the line of the last "#version" or "#extension", else 0.
size_t directives_end(std::string_view text)
{
    auto after_line = [&](size_t at) {
        const size_t nl = text.find('\n', at);
        return nl == text.npos ? text.size() : nl + 1;
    };
    size_t point = 0;
    // Each hit moves point past its line, so the search goes forward and ends when neither word is
    // left. For "#version 120\n#extension X\n" point goes to 13, then to 26, and the next pass
    // finds nothing.
    for (bool moved = true; moved;) {
        moved = false;
        for (const char *directive : {"#version", "#extension"})
            if (const size_t at = text.find(directive, point); at != text.npos) {
                point = after_line(at);
                moved = true;
            }
    }
    return point;
}

std::string with_preamble(const vxl_gl_shader *x, std::string_view text)
{
    // GLSL wants #version ahead of other code and #extension ahead of non-preprocessor code, so
    // the macros go in after the last of these lines. A text with neither gets them at the very
    // start.
    const size_t point = directives_end(text);
    std::string out(text.substr(0, point));
    out += sampler_preamble(x);
    out += text.substr(point);
    return out;
}

// References to the texture matrix's scale elements become the components
// of the unit's "intel_texdim" uniform, declared at the top. The text grows
// as it is built, whatever the number of declarations.
std::string with_texture_matrix_rewrite(vxl_gl_shader_program *p, std::string_view text)
{
    std::string out;
    std::vector<vxl_gl_shader_param *> intel;
    each_param(p, [&](vxl_gl_shader_param *q) {
        if (is_intel_param(q)) {
            intel.push_back(q);
            out += "uniform vec2 ";
            out += q->name->s_name;
            out += ";\n";
        }
    });
    // Without such parameters there is nothing to put in the matrix's place, so the text stays as
    // it is.
    if (intel.empty())
        return std::string(text);
    auto companion = [&](int unit) {
        for (vxl_gl_shader_param *q : intel)
            if (intel_unit(q) == unit)
                return q;
        // A unit with no parameter of its own takes the first one declared. The list is not empty
        // at this point, so front() is valid.
        return intel.front();
    };
    constexpr std::string_view word = "gl_TextureMatrix";
    const std::string source(text); // NUL-terminated for the parse
    size_t at = 0;
    for (size_t found; (found = source.find(word, at)) != source.npos;) {
        out.append(source, at, found - at);
        int unit = 0, column = 0, row = 0, used = 0;
        // The "%n" is stored only once the last "]" has matched, so used stays 0 when that bracket
        // is missing though three numbers were read. With a parameter "intel_texdim1",
        // "gl_TextureMatrix[1][1][1]" becomes "intel_texdim1.y"; the column is read but does not
        // affect the result.
        if (std::sscanf(source.c_str() + found + word.size(), "[%d][%d][%d]%n", &unit, &column, &row, &used) == 3 &&
            used > 0) {
            out += companion(unit)->name->s_name;
            out += row == 0 ? ".x" : ".y";
            at = found + word.size() + size_t(used);
        } else {
            // Other uses, such as the whole matrix, are copied unchanged. Moving past the word
            // keeps the loop from finding the same place again.
            out += word;
            at = found + word.size();
        }
    }
    out.append(source, at);
    return out;
}

// The text handed to GL for the program.
std::string program_text(vxl_gl_shader *x, vxl_gl_shader_program *p, GLenum type)
{
    const std::string_view text = source_of(p);
    if (text.empty())
        return {};
    if (type == GL_FRAGMENT_SHADER_ARB)
        return with_preamble(x, text);
    if (type == GL_VERTEX_SHADER_ARB && x->workaround)
        return with_texture_matrix_rewrite(p, text);
    // A copy is made so that the caller owns the text while GL reads it, whatever happens to the
    // program's handle.
    return std::string(text);
}

// ---- logs ----

bool reserved_rectangle_word(std::string_view log, size_t at)
{
    // Compares at one position only; post_info_log moves that position through the whole log.
    for (const char *w : {"'sampler1DRect' : Reserved word", "'sampler2DRect' : Reserved word",
                          "'sampler3DRect' : Reserved word"})
        if (log.substr(at).starts_with(w))
            return true;
    return false;
}

// Works for shader objects and program objects alike, since the ARB calls take either handle. It
// must run before the object is deleted, because the log is read from it.
void post_info_log(vxl_gl_shader *x, GLhandleARB object, const char *label)
{
    GLint length = 0;
    call<gl::slot_GetObjectParameterivARB>(object, GLenum(GL_OBJECT_INFO_LOG_LENGTH_ARB), &length);
    if (length <= 0)
        return;
    std::string log(size_t(length), '\0');
    GLsizei got = 0;
    call<gl::slot_GetInfoLogARB>(object, GLsizei(length), &got, log.data());
    // The driver reports the length with the terminating zero but the count written without it, so
    // the string is cut to that count.
    log.resize(size_t(std::max<GLsizei>(got, 0)));
    bool reserved = false;
    for (size_t at = 0; at < log.size(); ++at)
        if (reserved_rectangle_word(log, at)) {
            reserved = true;
            if (x->verbose) {
                vxl_gl_object_error(x, "vxl.gl.shader: native driver GLSL compiler failed to compile program");
                vxl_gl_object_error(x, "vxl.gl.shader: attempting to compile GLSL via CG compiler");
            }
        }
    // One reserved-word message anywhere suppresses the whole log, including its other lines.
    if (reserved)
        return;
    vxl_gl_object_error(x, "-- START GLSL INFO LOG: %s --", label);
    vxl_gl_shader_post_log(log.c_str());
    vxl_gl_object_error(x, "-- END GLSL INFO LOG: %s --", label);
}

// ---- GL objects ----

vxl_err destroy_program_objects(vxl_gl_shader *x, vxl_gl_shader_program *p)
{
    vxl_err e = VXL_ERR_NONE;
    // Shader objects that exist have a handle of at least 1, and -1 marks one that is gone.
    // Resetting the field makes a second call harmless and lets link see that the program must be
    // compiled again.
    if (p && p->gl_object >= 1) {
        call<gl::slot_DeleteObjectARB>(GLhandleARB(p->gl_object));
        p->gl_object = -1;
        e = vxl_err(vxl_gl_report_error("vxl.gl.shader: error deleting GLSL shader object"));
    }
    // The linked program belongs to the whole shader, not to one of its programs. When
    // destroy_objects walks the list, the first call deletes it and the zero makes the later ones
    // skip it.
    if (x->program_handle) {
        call<gl::slot_DeleteObjectARB>(GLhandleARB(x->program_handle));
        x->program_handle = 0;
        e = vxl_err(vxl_gl_report_error("vxl.gl.shader: error deleting GLSL program object"));
    }
    return e;
}

vxl_err destroy_objects(vxl_gl_shader *x)
{
    vxl_err e = VXL_ERR_NONE;
    each_program(x, [&](vxl_gl_shader_program *p) { e = destroy_program_objects(x, p); });
    return e;
}

// Builds one shader object for each program of a known type, after deleting the old objects and
// the linked program. The support check comes first, so on an unsupported system the existing
// objects are left alone. Linking is a separate step.
vxl_err compile(vxl_gl_shader *x)
{
    if (vxl_err e = check_support(x))
        return e;
    destroy_objects(x);
    // Must be settled before the loop, as program_text reads the flag when it prepares vertex
    // programs.
    if (const char *r = renderer(); r && std::strcmp(r, intel_renderer) == 0)
        x->workaround = 1;
    x->backend = syms().glsl;
    vxl_err result = VXL_ERR_NONE;
    bool stop = false;
    each_program(x, [&](vxl_gl_shader_program *p) {
        const GLenum type = shader_type(p->type);
        // The walk over the programs is not broken off from inside the callback, so after a
        // failure stop turns the remaining calls into no-ops.
        if (stop || !type)
            return;
        const GLhandleARB object = call<gl::slot_CreateShaderObjectARB>(type);
        if (!object) {
            vxl_gl_object_error(x, "vxl.gl.shader: unable to create GLSL shader object");
            vxl_gl_shader_destroy(x);
            result = VXL_ERR_GENERIC;
            stop = true;
            return;
        }
        p->gl_object = int64_t(object);
        if (const std::string text = program_text(x, p, type); !text.empty()) {
            const GLcharARB *s = text.c_str();
            // GL gets the length explicitly and so does not look for the terminating zero.
            const GLint length = GLint(text.size());
            call<gl::slot_ShaderSourceARB>(object, GLsizei(1), &s, &length);
        }
        call<gl::slot_CompileShaderARB>(object);
        GLint ok = 0;
        call<gl::slot_GetObjectParameterivARB>(object, GLenum(GL_OBJECT_COMPILE_STATUS_ARB), &ok);
        if (ok) {
            vxl_gl_report_error("vxl.gl.shader: error compiling GLSL program");
            return;
        }
        // The log goes out first, because the next step deletes the object that holds it. All
        // objects go, not only the failed one, so no partly compiled shader remains.
        post_info_log(x, object, text_or_null(p->name));
        destroy_objects(x);
        vxl_gl_object_error(x, "vxl.gl.shader: GLSL program failed to compile.");
        result = VXL_ERR_GENERIC;
        stop = true;
    });
    return result;
}

// Guards the glProgramParameteri calls in link, which need one of these extensions and a current
// context.
bool geometry_parameters_offered()
{
    vxl_gl_context *c = vxl_gl_get_context();
    return c && (vxl_gl_is_extension_supported(c, "GL_EXT_geometry_shader4") ||
                 vxl_gl_is_extension_supported(c, "GL_ARB_geometry_shader4"));
}

// Attaches the compiled objects to a new program object and links them. It may be called without a
// compile before it: if a program of a known type has no shader object, it compiles all of them
// first.
vxl_err link(vxl_gl_shader *x)
{
    bool missing = false;
    each_program(x, [&](vxl_gl_shader_program *p) { missing = missing || (shader_type(p->type) && p->gl_object < 1); });
    if (missing && compile(x))
        return VXL_ERR_GENERIC;
    // Only the old linked program is replaced. The shader objects stay, so linking again needs no
    // new compile.
    if (x->program_handle) {
        call<gl::slot_DeleteObjectARB>(GLhandleARB(x->program_handle));
        x->program_handle = 0;
    }
    const GLhandleARB program = call<gl::slot_CreateProgramObjectARB>();
    if (!program) {
        vxl_gl_object_error(x, "vxl.gl.shader: unable to create GLSL program object");
        vxl_gl_shader_destroy(x);
        return VXL_ERR_GENERIC;
    }
    // Stored before anything is attached, so that the failure paths below can delete it through
    // destroy_objects.
    x->program_handle = program;
    vxl_err attached = VXL_ERR_NONE;
    each_program(x, [&](vxl_gl_shader_program *p) {
        // Only shader objects that exist: a shader of one program links.
        if (attached || !shader_type(p->type) || p->gl_object < 1)
            return;
        call<gl::slot_AttachObjectARB>(program, GLhandleARB(p->gl_object));
        // The vertex limit and the primitive types take effect at link time, so they have to be
        // set before the LinkProgram call.
        if (shader_type(p->type) == GL_GEOMETRY_SHADER_EXT && geometry_parameters_offered()) {
            call<gl::slot_ProgramParameteriEXT>(GLuint(program), GLenum(GL_GEOMETRY_VERTICES_OUT_EXT),
                                                GLint(p->vertices_out));
            call<gl::slot_ProgramParameteriEXT>(GLuint(program), GLenum(GL_GEOMETRY_INPUT_TYPE_EXT),
                                                primitive(p->input_type));
            call<gl::slot_ProgramParameteriEXT>(GLuint(program), GLenum(GL_GEOMETRY_OUTPUT_TYPE_EXT),
                                                primitive(p->output_type));
            vxl_gl_report_error("vxl.gl.shader: error submitting program parameters");
        }
        attached = vxl_err(vxl_gl_report_error("vxl.gl.shader: error attaching GLSL object for linking"));
    });
    if (attached) {
        // A half-built program is not kept: the next bind builds again.
        destroy_objects(x);
        return attached;
    }
    call<gl::slot_LinkProgramARB>(program);
    // A verbose shader shows the log of a successful link too, where a driver may leave warnings.
    if (x->verbose)
        post_info_log(x, program, "vxl.gl.shader: error linking GLSL program");
    GLint ok = 0;
    call<gl::slot_GetObjectParameterivARB>(program, GLenum(GL_OBJECT_LINK_STATUS_ARB), &ok);
    if (!ok) {
        // Read before destroy_objects, which deletes the program that owns the log.
        post_info_log(x, program, text_or_null(x->file));
        destroy_objects(x);
        return VXL_ERR_INVALID_OBJECT;
    }
    vxl_gl_report_error("vxl.gl.shader: error linking GLSL program.");
    return VXL_ERR_NONE;
}

// ---- submission ----

void refresh_intel_param(vxl_gl_shader_param *p)
{
    const int unit = intel_unit(p);
    if (unit < 0)
        return;
    // GL_TEXTURE_MATRIX is read for the active unit, so the wanted unit is made active for the
    // query and the former one is restored afterwards. Otherwise later texture calls would reach
    // the wrong unit.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    const GLenum wanted = GLenum(GL_TEXTURE0 + unit);
    if (GLenum(active) != wanted)
        call<gl::slot_ActiveTextureARB>(wanted);
    float m[16] = {};
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    if (GLenum(active) != wanted)
        call<gl::slot_ActiveTextureARB>(GLenum(active));
    qor_atom scale[2];
    // GL returns the matrix by columns, so elements 0 and 5 are on the diagonal: the x and y
    // scale.
    atom_setfloat(&scale[0], m[0]);
    atom_setfloat(&scale[1], m[5]);
    vxl_gl_shader_param_setvalueof(p, nullptr, 2, scale);
}

// Must hold before a float pointer goes to GL, which reads count * per_element values without
// knowing the array's size. Two 3 by 3 matrices need 18 floats.
bool holds_values(const vxl_gl_shader_param *p, int64_t per_element)
{
    return p->count >= 1 && per_element >= 1 && p->float_count >= p->count * per_element && p->floats;
}

// The drawing object's cache of a vertex attribute state, rebuilt once when
// it comes without data.
vxl_gl_cache *cache_of(void *drawing, qor_symbol *state)
{
    auto *c = static_cast<vxl_gl_cache *>(vxl_object_method(drawing, words().get_cache, state));
    // The cache is asked for again after the rebuild instead of reusing the old pointer. A cache
    // still without data, or with no elements, is reported as none.
    if (c && !c->data) {
        vxl_object_method(drawing, words().rebuild);
        c = static_cast<vxl_gl_cache *>(vxl_object_method(drawing, words().get_cache, state));
    }
    return c && c->data && c->count > 0 ? c : nullptr;
}

// Points the attribute at the drawing object's cache when it holds a value
// for every vertex drawn; a shorter one would be read past its end.
void bind_array(vxl_gl_shader *x, vxl_gl_shader_param *p, void *drawing)
{
    vxl_gl_cache *c = cache_of(drawing, p->state);
    if (!c)
        return;
    const vxl_gl_cache *vertices = cache_of(drawing, syms().POSITION);
    const GLuint location = GLuint(p->location);
    // Locations are also limited to 64 because attribute_arrays has one bit for each; a larger
    // shift would be undefined.
    if ((vertices && c->count < vertices->count) || location >= 64) {
        vxl_gl_object_error(x, "vxl.gl.shader: vertex attribute '%s' holds fewer values than the vertices drawn",
                            p->name->s_name);
        return;
    }
    call<gl::slot_EnableVertexAttribArrayARB>(location);
    call<gl::slot_VertexAttribPointerARB>(location, GLint(c->planes), GLenum(c->datatype), GLboolean(GL_FALSE),
                                          GLsizei(c->stride), static_cast<const void *>(c->data));
    // Records the array so that unbind can disable it, even if the parameters change in between.
    x->attribute_arrays |= uint64_t(1) << location;
}

void submit_attribute(vxl_gl_shader *x, vxl_gl_shader_param *p)
{
    const GLhandleARB program = GLhandleARB(x->program_handle);
    if (p->location < 0)
        p->location = call<gl::slot_GetAttribLocationARB>(program, p->name->s_name);
    if (p->location < 0) {
        vxl_gl_object_error(x, "vxl.gl.shader: GLSL attribute name not valid: '%s'", p->name->s_name);
        return;
    }
    void *drawing = vxl_gl_shader_drawing_object(x);
    // An array is tried only when the shader has a drawing object and the parameter's state is a
    // vertex attribute. The parameter's own values are still handled below.
    if (drawing && vxl::shader::is_vertex_attribute_state(p->state))
        bind_array(x, p, drawing);
    if (p->element_kind != VXL_GL_PARAM_FLOAT) {
        vxl_gl_object_error(x, "vxl.gl.shader: invalid vertex attribute for GLSL.");
        return;
    }
    if (p->columns != 1) {
        vxl_gl_object_error(x, "vxl.gl.shader: invalid vertex attribute for GLSL uniform.");
        return;
    }
    if (!holds_values(p, p->rows))
        return;
    const GLuint location = GLuint(p->location);
    for (int64_t e = 0; e < p->count; ++e) {
        // Elements lie one after another, rows floats each: with 3 rows, element 2 starts at float
        // 6.
        const float *v = p->floats + e * p->rows;
        switch (p->rows) {
        case 1: call<gl::slot_VertexAttrib1fvARB>(location, v); break;
        case 2: call<gl::slot_VertexAttrib2fvARB>(location, v); break;
        case 3: call<gl::slot_VertexAttrib3fvARB>(location, v); break;
        case 4: call<gl::slot_VertexAttrib4fvARB>(location, v); break;
        default: break;
        }
    }
}

// Chooses the GL call from the element kind and shape: vectors of 1 to 4 rows have one column,
// matrices must be square from 2 by 2 to 4 by 4. Integers and booleans share the integer calls and
// cannot be matrices. Values too few for the shape are not sent.
void upload_uniform(vxl_gl_shader *x, vxl_gl_shader_param *p)
{
    const GLint at = GLint(p->location);
    const GLsizei n = GLsizei(p->count);
    const int64_t rows = p->rows, columns = p->columns;
    auto invalid = [&] { vxl_gl_object_error(x, "vxl.gl.shader: invalid matrix parameter for GLSL uniform."); };
    if (p->element_kind == VXL_GL_PARAM_FLOAT) {
        if (columns == 1 && holds_values(p, rows)) {
            switch (rows) {
            case 1: call<gl::slot_Uniform1fvARB>(at, n, p->floats); break;
            case 2: call<gl::slot_Uniform2fvARB>(at, n, p->floats); break;
            case 3: call<gl::slot_Uniform3fvARB>(at, n, p->floats); break;
            case 4: call<gl::slot_Uniform4fvARB>(at, n, p->floats); break;
            default: break;
            }
        } else if (columns >= 2 && columns <= 4 && rows == columns) {
            // Matrices go up in GL's column order unless the parameter's transform asks GL to
            // transpose them while loading.
            const GLboolean transpose = p->transform == vxl::shader::state_words().TRANSPOSE ? GL_TRUE : GL_FALSE;
            if (holds_values(p, rows * columns)) {
                if (columns == 2)
                    call<gl::slot_UniformMatrix2fvARB>(at, n, transpose, p->floats);
                else if (columns == 3)
                    call<gl::slot_UniformMatrix3fvARB>(at, n, transpose, p->floats);
                else
                    call<gl::slot_UniformMatrix4fvARB>(at, n, transpose, p->floats);
            }
        } else if (columns != 1) {
            // Reached by matrices that are not square or are larger than 4 by 4. One-column
            // parameters with too few values also miss the branches above, but the test keeps them
            // silent.
            invalid();
        }
    } else if (p->element_kind == VXL_GL_PARAM_INTEGER || p->element_kind == VXL_GL_PARAM_BOOLEAN) {
        // The same bounds rule as holds_values, for the integer array: three elements of 2 rows
        // need 6 integers.
        const bool values = p->integers && p->count >= 1 && p->integer_count >= p->count * rows;
        if (columns != 1) {
            invalid();
        } else if (values) {
            switch (rows) {
            case 1: call<gl::slot_Uniform1ivARB>(at, n, p->integers); break;
            case 2: call<gl::slot_Uniform2ivARB>(at, n, p->integers); break;
            case 3: call<gl::slot_Uniform3ivARB>(at, n, p->integers); break;
            case 4: call<gl::slot_Uniform4ivARB>(at, n, p->integers); break;
            default: break;
            }
        }
    }
    // Cleared even when nothing was sent, so a parameter that does not fit is not tried at each
    // bind until it changes.
    p->changed = 0;
    vxl_gl_report_error("setting GLSL param");
}

void submit_uniform(vxl_gl_shader *x, vxl_gl_shader_param *p)
{
    if (p->location < 0)
        p->location = call<gl::slot_GetUniformLocationARB>(GLhandleARB(x->program_handle), p->name->s_name);
    // GL gives -1 also for a uniform the compiler dropped because nothing uses it, so this is a
    // warning and not an error. For the "intel_texdim" names it is not even a warning.
    if (p->location < 0) {
        if (x->verbose_warning && !is_intel_param(p))
            vxl_gl_object_error(x, "vxl.gl.shader: unable to bind GLSL uniform param: '%s'", p->name->s_name);
        p->changed = 0;
        return;
    }
    upload_uniform(x, p);
}

// Decides whether a parameter needs sending and by which path. Those fed by a state are sent at
// each submission, others only when they or the shader's parameters as a whole have changed.
void submit_param(vxl_gl_shader *x, vxl_gl_shader_param *p)
{
    if (is_intel_param(p)) {
        // Without the rewrite the vertex text has no declarations added for these names, so they
        // are skipped.
        if (!x->workaround)
            return;
        // Done before the test for changes, so the parameter holds the current matrix scale when
        // it is sent.
        refresh_intel_param(p);
    }
    if (!x->params_changed && !p->changed && !named(p->state))
        return;
    if (!named(p->name) || p->name == syms().none_name) {
        vxl_gl_object_error(x, "vxl.gl.shader: invalid glsl unnamed uniform parameter!");
        p->changed = 0;
        return;
    }
    if (p->kind == syms().attribute)
        submit_attribute(x, p);
    else
        submit_uniform(x, p);
}

// State parameters are refreshed first, so that the walk sends their current values. If the
// refresh fails, nothing is sent and params_changed stays set.
vxl_err submit(vxl_gl_shader *x)
{
    if (!x->program_handle)
        return VXL_ERR_INVALID_OBJECT;
    if (vxl_err e = vxl::shader::refresh_state_params(x))
        return e;
    each_program(x, [&](vxl_gl_shader_program *p) { each_param(p, [&](vxl_gl_shader_param *q) { submit_param(x, q); }); });
    // Cleared only after the walk, because submit_param reads it for each parameter.
    x->params_changed = 0;
    return VXL_ERR_NONE;
}

// ---- the row's steps ----

bool is_glsl(const vxl_gl_shader *x)
{
    return x && x->backend == syms().glsl;
}

// Wraps a step for the back-end row: it refuses a null shader or one of another back-end, and runs
// the step under guarded_err. The steps themselves may therefore assume a valid GLSL shader.
template <vxl_err (*Step)(vxl_gl_shader *)> vxl_err glsl_step(vxl_gl_shader *x)
{
    if (!is_glsl(x))
        return VXL_ERR_MISMATCH_TYPE;
    return vxl::guarded_err([&] { return Step(x); });
}

vxl_err build(vxl_gl_shader *x)
{
    const vxl_err e = compile(x);
    return e ? e : link(x);
}

// Builds on first use and after any step that cleared program_handle, such as a destroy or a
// failed link.
vxl_err bind(vxl_gl_shader *x)
{
    if (!x->program_handle)
        if (vxl_err e = build(x))
            return e;
    // Uniform calls act on the program in use, so it must be made current before submit. If submit
    // fails the program stays in use, and unbind is still needed.
    call<gl::slot_UseProgramObjectARB>(GLhandleARB(x->program_handle));
    return submit(x);
}

// Every array the binds enabled is disabled: one left enabled would point
// into a cache that may be gone by the next draw.
vxl_err unbind(vxl_gl_shader *x)
{
    call<gl::slot_UseProgramObjectARB>(GLhandleARB(0));
    // Covers exactly the 64 locations bind_array can record, and goes by the mask rather than by
    // the current parameter list.
    for (GLuint location = 0; location < 64; ++location)
        if (x->attribute_arrays & (uint64_t(1) << location))
            call<gl::slot_DisableVertexAttribArrayARB>(location);
    x->attribute_arrays = 0;
    return VXL_ERR_NONE;
}

void dump_source(vxl_gl_shader *x, vxl_gl_shader_program *p)
{
    const std::string h = heading(x, p);
    std::string text;
    // The driver's copy is preferred, since it shows the text as compiled, with the sampler macros
    // or the matrix rewrite. The stored text serves when there is no shader object or the driver
    // returns nothing.
    if (p->gl_object >= 1) {
        GLint length = 0;
        call<gl::slot_GetObjectParameterivARB>(GLhandleARB(p->gl_object),
                                               GLenum(GL_OBJECT_SHADER_SOURCE_LENGTH_ARB), &length);
        if (length > 0) {
            text.resize(size_t(length));
            GLsizei got = 0;
            call<gl::slot_GetShaderSourceARB>(GLhandleARB(p->gl_object), GLsizei(length), &got, text.data());
            text.resize(size_t(std::max<GLsizei>(got, 0)));
        }
    }
    if (text.empty())
        text = source_of(p);
    if (text.empty()) {
        vxl_gl_object_error(x, "vxl.gl.shader: program has no source code: %s", h.c_str());
        return;
    }
    vxl_object_post(x, "-- START SOURCE CODE: %s --", h.c_str());
    vxl_gl_shader_post_log(text.c_str());
    vxl_object_post(x, "-- END SOURCE CODE: %s --", h.c_str());
}

// Takes an argument list, so it does its own back-end check instead of going through glsl_step.
// The first argument selects the output: source, also for an unnamed symbol, assembly or params.
// Another word prints nothing and still succeeds.
vxl_err dump(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!is_glsl(x) || argc < 1 || !argv)
        return VXL_ERR_MISMATCH_TYPE;
    qor_symbol *what = atom_getsym(argv);
    return vxl::guarded_err([&] {
        each_program(x, [&](vxl_gl_shader_program *p) {
            if (what == syms().source || !named(what))
                dump_source(x, p);
            else if (what == words().assembly)
                vxl_gl_object_error(x, "vxl.gl.shader: program has no assembly code: %s", heading(x, p).c_str());
            else if (what == words().params)
                vxl_gl_shader_dump_program_params(x, p);
        });
        return vxl_err(VXL_ERR_NONE);
    });
}

} // namespace

namespace vxl::shader {

vxl_err glsl_compile(vxl_gl_shader *x) { return glsl_step<compile>(x); }
vxl_err glsl_link(vxl_gl_shader *x) { return glsl_step<link>(x); }
vxl_err glsl_bind(vxl_gl_shader *x) { return glsl_step<bind>(x); }
vxl_err glsl_unbind(vxl_gl_shader *x) { return glsl_step<unbind>(x); }
vxl_err glsl_destroy(vxl_gl_shader *x) { return glsl_step<destroy_objects>(x); }
vxl_err glsl_dump(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv) { return dump(x, s, argc, argv); }

} // namespace vxl::shader

extern "C" {

VXL_API void vxl_gl_shader_post_log(const char *text)
{
    if (!text || !*text)
        return;
    vxl::guarded([&] {
        const std::string_view all(text);
        // Each "\r" or "\n" ends a line, so "a\r\nb" posts "a", an empty line and "b". The loop
        // condition includes the end of the text, so a final line break posts one more empty line.
        for (size_t at = 0; at <= all.size();) {
            const size_t end = std::min(all.find_first_of("\r\n", at), all.size());
            std::string line;
            for (char c : all.substr(at, end - at))
                line += c == '\t' ? std::string(4, ' ') : std::string(1, c);
            // Cut after the tabs have become four spaces each, so the limit applies to the line as
            // posted.
            if (line.size() > 1024)
                line.resize(1024);
            // The line goes in as an argument, not as the format, so a "%" in a driver log is
            // printed as it is.
            vxl_object_error(nullptr, "%s", line.c_str());
            if (end == all.size())
                break;
            at = end + 1;
        }
    });
}

// The string is copied, so the caller need not keep it. Null returns to the driver's renderer.
// compile reads the result, so a change shows at the next compile.
VXL_API void vxl_gl_shader_renderer_seam(const char *renderer)
{
    renderer_seam_set = renderer != nullptr;
    renderer_seam = renderer ? renderer : "";
}

} // extern "C"

// The assembly back-end: ARB and NV vertex and fragment programs compiled
// from their text, bound by target, given their parameters as program local,
// environment or NV program parameters at every bind, unbound, destroyed
// and dumped.
#include "core/boundary.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_state.h"
#include "vexil/scenegraph.h"
#include "vexil/vecmath.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

namespace gl = vxl::gl;
using vxl::shader::each_param;
using vxl::shader::each_program;
using vxl::shader::syms;
using vxl::shader::text_or_null;

// Symbols are interned, so comparing pointers is enough. The language is the program's own, and
// one shader can therefore hold ARB and NV programs side by side.
bool is_arb(const vxl_gl_shader_program *p)
{
    return p->language == syms().arb;
}

bool is_nv(const vxl_gl_shader_program *p)
{
    return p->language == syms().nv;
}

// The text sits behind a handle, so the handle, the pointer in it and the length are each tested
// before it is read.
bool has_source(const vxl_gl_shader_program *p)
{
    return p->text && *p->text && p->text_length > 0;
}

// A view into the program's own text, not a copy: it lasts only as long as that text stays in
// place. Without source it is empty and its data pointer is null.
std::string_view source_of(const vxl_gl_shader_program *p)
{
    return has_source(p) ? std::string_view(*p->text, size_t(p->text_length)) : std::string_view();
}

// Whether a program string failed: GL's error position says so whatever
// the error-check setting, and the error it raised is taken off the queue
// so that it is never left for another step's check. While checking is on,
// any GL error of the step fails it too.
bool load_failed(const char *label, GLint position)
{
    if (_vxl_glerrorcheck)
        return vxl_gl_report_error(label) != GL_NO_ERROR || position != -1;
    // One glGetError takes off the single error the bad string raised. It is called only with a
    // current context.
    if (position != -1 && vxl_gl_get_context())
        glGetError();
    return position != -1;
}

void delete_program(vxl_gl_shader_program *p)
{
    // The delete calls take the address of a GLuint, so the signed gl_object is copied into one
    // first.
    const GLuint name = GLuint(p->gl_object);
    if (is_nv(p))
        gl::call<gl::slot_DeleteProgramsNV>(1, &name);
    else
        gl::call<gl::slot_DeleteProgramsARB>(1, &name);
    // -1 means "no GL program" to destroy_program, each_compiled and the bind. Left at the old
    // value, a deleted name would be bound or deleted again.
    p->gl_object = -1;
}

// Disables and deletes the program's GL program when it has one.
vxl_err destroy_program(vxl_gl_shader_program *p)
{
    // Having nothing to delete counts as success, so destroying a program twice does no harm.
    if (p->gl_object < 0)
        return VXL_ERR_NONE;
    glDisable(p->gl_target);
    delete_program(p);
    return vxl_gl_report_error("vxl.gl.shader: error destroying ARB program") ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

// What differs between the two languages, so that compile_program runs one sequence for both: gen,
// bind, load. The load takes target and name because ARB addresses the program by its target and
// NV by its name.
struct language_calls {
    const char *label, *failure;
    void (*gen)(GLuint *);
    void (*bind)(GLenum, GLuint);
    void (*load)(GLenum, GLuint, GLsizei, const char *);
};

const language_calls arb_calls = {
    "vxl.gl.shader: error compiling ARB program", "vxl.gl.shader: unable to load ARB %s program",
    [](GLuint *name) { gl::call<gl::slot_GenProgramsARB>(1, name); },
    [](GLenum target, GLuint name) { gl::call<gl::slot_BindProgramARB>(target, name); },
    [](GLenum target, GLuint, GLsizei length, const char *text) {
        // The string goes into whichever program is bound to the target, so bind must come before
        // load.
        gl::call<gl::slot_ProgramStringARB>(target, GLenum(GL_PROGRAM_FORMAT_ASCII_ARB), length, text);
    }};

const language_calls nv_calls = {
    "vxl.gl.shader: error compiling NV program", "vxl.gl.shader: unable to load NV %s program",
    [](GLuint *name) { gl::call<gl::slot_GenProgramsNV>(1, name); },
    [](GLenum target, GLuint name) { gl::call<gl::slot_BindProgramNV>(target, name); },
    [](GLenum target, GLuint name, GLsizei length, const char *text) {
        gl::call<gl::slot_LoadProgramNV>(target, name, length, reinterpret_cast<const GLubyte *>(text));
    }};

// Compiles one program. GL answers a failed program string with an error
// position; it is read whatever the error-check setting, and the error is
// taken off the queue.
vxl_err compile_program(vxl_gl_shader_program *p)
{
    const bool nv = is_nv(p);
    // An unknown language is refused before anything is touched, so an earlier GL program stays as
    // it was.
    if (!nv && !is_arb(p))
        return VXL_ERR_MISMATCH_TYPE;
    const language_calls &calls = nv ? nv_calls : arb_calls;
    // Compiling again replaces the old GL program. Without this its name would be overwritten
    // below and could no longer be deleted.
    if (p->gl_object >= 0)
        destroy_program(p);
    GLuint name = 0;
    calls.gen(&name);
    // Stored before the load, so that a program whose text fails still has an owner that can
    // delete it.
    p->gl_object = name;
    calls.bind(p->gl_target, name);
    const std::string_view source = source_of(p);
    calls.load(p->gl_target, name, GLsizei(source.size()), source.data());
    // -1 is also GL's answer for a string that loaded. Both extensions share the enum value, so
    // one query serves both languages.
    GLint position = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    if (!load_failed(calls.label, position))
        return VXL_ERR_NONE;
    const char *message = reinterpret_cast<const char *>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
    // A failed NV program is deleted here and its gl_object goes back to -1. A failed ARB program
    // keeps its name until destroy_program runs.
    if (nv)
        delete_program(p);
    if (message)
        vxl_gl_shader_post_compile_error_asm(message, source.data(), long(position));
    vxl_object_error(nullptr, calls.failure, text_or_null(p->name));
    return VXL_ERR_GENERIC;
}

// Compiles every program that has text, first ones first; a failure
// destroys the shader.
vxl_err compile_all(vxl_gl_shader *x)
{
    const vxl_err e = vxl_gl_shader_compile_asm(x);
    if (e)
        vxl_gl_shader_destroy(x);
    return e;
}

// Unbinds, then deletes every GL program; the first error is the answer.
vxl_err destroy_all(vxl_gl_shader *x)
{
    vxl_err result = vxl_gl_shader_unbind_asm(x);
    each_program(x, [&](vxl_gl_shader_program *p) {
        const vxl_err e = destroy_program(p);
        // A later success doesn't hide an earlier error, and an error doesn't stop the deletions
        // that follow.
        result = result ? result : e;
    });
    // With the handle at 0, the next bind goes through the link step again.
    x->program_handle = 0;
    return result;
}

// Expects an ARB or NV program with gl_object of 0 or more; whatever is not ARB takes the NV
// calls. The callers filter for this first.
void bind_program(vxl_gl_shader_program *p)
{
    if (is_arb(p)) {
        glEnable(p->gl_target);
        gl::call<gl::slot_BindProgramARB>(p->gl_target, GLuint(p->gl_object));
    } else {
        gl::call<gl::slot_BindProgramNV>(p->gl_target, GLuint(p->gl_object));
        glEnable(p->gl_target);
    }
}

// Each vector of a float parameter with its program parameter index: the
// elements' vectors in turn from the parameter's location. Only whole
// vectors the value holds are sent.
template <class Send> void each_vector(const vxl_gl_shader_param *q, Send &&send)
{
    // A parameter without an index has nowhere to go: the driver does not
    // survive index -1.
    const int64_t vectors = q->components / 4;
    // Four components make one vector: a 4x4 matrix of 16 gives 4, while a parameter of 3
    // components gives 0 and is not sent.
    if (vectors < 1 || q->count < 1 || !q->floats || q->location < 0)
        return;
    // The value may hold fewer floats than the shape asks for. With 16 components, count 2 and
    // location 10, 8 vectors would fill indices 10 to 17; if only 20 floats are held, 5 are sent,
    // to 10 to 14.
    const int64_t held = q->float_count / 4;
    for (int64_t i = 0; i < vectors * q->count && i < held; ++i)
        send(GLuint(q->location + i), q->floats + i * 4);
}

// Binds the program first, because local parameters go to the program bound to the target.
// Parameters that are not floats are passed over silently; one without a value is reported and
// skipped, and the rest are still sent.
vxl_err submit_arb(vxl_gl_shader_program *p)
{
    bind_program(p);
    vxl_err result = VXL_ERR_NONE;
    each_param(p, [&](vxl_gl_shader_param *q) {
        if (result || q->element_kind != VXL_GL_PARAM_FLOAT)
            return;
        const bool env = q->kind == syms().environment;
        if (!q->floats || q->float_count < 1) {
            vxl_object_error(nullptr, "vxl.gl.shader: invalid uninitialized %s parameter type for ARB program.",
                             env ? "environment" : "local");
            return;
        }
        each_vector(q, [&](GLuint index, const float *v) {
            if (env)
                gl::call<gl::slot_ProgramEnvParameter4fvARB>(p->gl_target, index, v);
            else
                gl::call<gl::slot_ProgramLocalParameter4fvARB>(p->gl_target, index, v);
        });
        // The walk can't be broken off, so a GL error sets result and the test at the top makes
        // the remaining parameters fall through.
        if (vxl_gl_report_error("vxl.gl.shader: error submitting ARB params"))
            result = VXL_ERR_GENERIC;
    });
    return result;
}

// Like submit_arb, but the parameter's kind plays no part, since there is a single call by target
// and index. A parameter that is not float is reported without failing the submit.
vxl_err submit_nv(vxl_gl_shader_program *p)
{
    bind_program(p);
    vxl_err result = VXL_ERR_NONE;
    each_param(p, [&](vxl_gl_shader_param *q) {
        if (result)
            return;
        if (q->element_kind != VXL_GL_PARAM_FLOAT) {
            vxl_object_error(nullptr, "vxl.gl.shader: invalid parameter type for NV program.");
            return;
        }
        each_vector(q, [&](GLuint index, const float *v) {
            gl::call<gl::slot_ProgramParameter4fvNV>(p->gl_target, index, v);
        });
        if (vxl_gl_report_error("vxl.gl.shader: error submitting NV params"))
            result = VXL_ERR_GENERIC;
    });
    return result;
}

// The programs that have a GL program, in slot order.
template <class F> void each_compiled(vxl_gl_shader *x, F &&f)
{
    each_program(x, [&](vxl_gl_shader_program *p) {
        if (p->gl_object >= 0)
            f(p);
    });
}

// Three formats, each with one %s for the program's heading.
struct dump_words {
    const char *start, *end, *missing;
};

// The guard of the back-end's entry points that take a shader; a null shader fails it too.
bool asm_backend(const vxl_gl_shader *x)
{
    return x && x->backend == syms().asm_;
}

} // namespace

extern "C" {

// Turns a zero-based offset into a line and column counted from 1, then posts that source line.
// For "abc\ndef" and position 5 the line starts at 4, so the message says 2:2. A position of 0 or
// less gives 1:1, and one past the end is held to the end. The source must be null-terminated.
VXL_API void vxl_gl_shader_post_compile_error_asm(const char *message, const char *source, long position)
{
    const std::string_view text = source ? source : "";
    const size_t at = position > 0 ? std::min(size_t(position), text.size()) : 0;
    // Without an earlier newline the search returns npos, and adding 1 wraps it to 0, the start of
    // the text. Offset 0 is handled apart because at - 1 would wrap as well.
    const size_t line_start = at == 0 ? 0 : text.find_last_of('\n', at - 1) + 1;
    const long line = 1 + long(std::count(text.begin(), text.begin() + long(at), '\n'));
    const long column = long(at - line_start) + 1;
    vxl_object_error(nullptr, "vxl.gl.shader: ASM ERROR (%ld:%ld) : %s", line, column, message ? message : "");
    const std::string_view rest = text.substr(line_start);
    // Stopping at either "\r" or "\n" keeps CRLF endings out of the message. On a last line
    // without an ending the search gives npos, and the cap of 1023 applies.
    const std::string_view shown = rest.substr(0, std::min<size_t>(rest.find_first_of("\r\n"), 1023));
    vxl_object_error(nullptr, "%.*s", int(shown.size()), shown.data());
}

VXL_API vxl_err vxl_gl_shader_compile_asm(vxl_gl_shader *x)
{
    if (!asm_backend(x))
        return VXL_ERR_MISMATCH_TYPE;
    // Verified before anything is destroyed, so a shader that fails here keeps its present GL
    // programs.
    if (vxl_err e = vxl_gl_shader_verify_asm(x))
        return e;
    destroy_all(x);
    x->backend = syms().asm_;
    vxl_err result = VXL_ERR_NONE;
    each_program(x, [&](vxl_gl_shader_program *p) {
        // Programs without text are skipped and keep gl_object at -1. The first failure stops
        // further compiling; cleaning up after it is left to compile_all.
        if (!result && has_source(p))
            result = compile_program(p);
    });
    return result;
}

// Assembly programs have no link step in GL. Linking here means compiling when a program has no GL
// program yet, then marking the shader ready.
VXL_API vxl_err vxl_gl_shader_link_asm(vxl_gl_shader *x)
{
    if (!asm_backend(x))
        return VXL_ERR_MISMATCH_TYPE;
    bool failed = false;
    each_program(x, [&](vxl_gl_shader_program *p) {
        if (!failed && asm_backend(x) && p->gl_object < 0)
            failed = compile_all(x) != VXL_ERR_NONE;
    });
    if (failed)
        return VXL_ERR_GENERIC;
    // A flag, not a GL name. It is set last because compiling passes through destroy_all, which
    // clears it.
    x->program_handle = 1;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_shader_bind_asm(vxl_gl_shader *x)
{
    if (!asm_backend(x))
        return VXL_ERR_MISMATCH_TYPE;
    if (!x->program_handle)
        if (vxl_err e = vxl_gl_shader_link_asm(x))
            return e;
    vxl_err pending = VXL_ERR_NONE;
    bool failed = false;
    each_program(x, [&](vxl_gl_shader_program *p) {
        if (failed || !asm_backend(x))
            return;
        // A program can lose its GL program while the shader still counts as linked, as after
        // vxl_gl_shader_destroy_asm_byptr; it is compiled again here.
        if (has_source(p) && p->gl_object < 0 && compile_all(x)) {
            failed = true;
            return;
        }
        if (!(is_arb(p) || is_nv(p)) || p->gl_object < 0)
            return;
        bind_program(p);
        pending = vxl_gl_report_error("vxl.gl.shader: error binding ASM program") ? VXL_ERR_GENERIC : VXL_ERR_NONE;
    });
    if (failed)
        return VXL_ERR_GENERIC;
    if (pending)
        return pending;
    // The handle is read afresh, since a compile during the walk clears it.
    return x->program_handle ? vxl_gl_shader_submit_asm(x) : vxl_err(VXL_ERR_NONE);
}

VXL_API vxl_err vxl_gl_shader_submit_asm(vxl_gl_shader *x)
{
    if (!asm_backend(x))
        return VXL_ERR_MISMATCH_TYPE;
    // State-bound parameters get their current values before the programs are given them; an error
    // here means nothing is sent.
    vxl_err result = vxl::shader::refresh_state_params(x);
    each_compiled(x, [&](vxl_gl_shader_program *p) {
        if (!result && (is_arb(p) || is_nv(p)))
            result = is_arb(p) ? submit_arb(p) : submit_nv(p);
    });
    return result;
}

// Disables the targets of the compiled programs. The GL programs and their names are kept, so a
// later bind needs no compile.
VXL_API vxl_err vxl_gl_shader_unbind_asm(vxl_gl_shader *x)
{
    if (!asm_backend(x))
        return VXL_ERR_MISMATCH_TYPE;
    vxl_err result = VXL_ERR_NONE;
    each_compiled(x, [&](vxl_gl_shader_program *p) {
        glDisable(p->gl_target);
        result = vxl_gl_report_error("vxl.gl.shader: error unbinding ASM program") ? VXL_ERR_GENERIC : VXL_ERR_NONE;
    });
    return result;
}

VXL_API vxl_err vxl_gl_shader_destroy_asm(vxl_gl_shader *x)
{
    if (!asm_backend(x))
        return VXL_ERR_MISMATCH_TYPE;
    return destroy_all(x);
}

// Unbinds the whole shader, not just p, and deletes nothing if that fails. The shader's
// program_handle is left as it is.
VXL_API vxl_err vxl_gl_shader_destroy_asm_byptr(vxl_gl_shader *x, vxl_gl_shader_program *p)
{
    if (!asm_backend(x) || !p)
        return VXL_ERR_MISMATCH_TYPE;
    if (vxl_err e = vxl_gl_shader_unbind_asm(x))
        return e;
    return destroy_program(p);
}

VXL_API vxl_err vxl_gl_shader_dump_asm(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!asm_backend(x) || argc < 1 || !argv)
        return VXL_ERR_MISMATCH_TYPE;
    // Building the headings allocates and may throw, which must not cross the C boundary.
    return vxl::guarded_err([&] {
        qor_symbol *what = atom_getsym(argv);
        const bool params = what == gensym("params");
        // "assembly" prints the same text as the source dump and changes only the wording. A word
        // other than "params" or "assembly" gives the source dump.
        const bool assembly = what == gensym("assembly");
        const dump_words words =
            assembly ? dump_words{"-- START ASM CODE: %s --", "-- END ASM CODE: %s --",
                                  "vxl.gl.shader: program has no assembly code: %s"}
                     : dump_words{"-- START SOURCE CODE: %s --", "-- END SOURCE CODE: %s --",
                                  "vxl.gl.shader: program has no source code: %s"};
        each_program(x, [&](vxl_gl_shader_program *p) {
            if (params) {
                vxl_gl_shader_dump_program_params(x, p);
                return;
            }
            const std::string heading = std::string(text_or_null(x->language)) + " : " + text_or_null(p->name) +
                                        " -> " + text_or_null(p->source);
            if (!has_source(p)) {
                vxl_gl_object_error(x, words.missing, heading.c_str());
                return;
            }
            vxl_object_post(x, words.start, heading.c_str());
            // The view carries no terminator of its own, so it is copied into a string to pass as
            // C text.
            vxl_gl_shader_post_log(std::string(source_of(p)).c_str());
            vxl_object_post(x, words.end, heading.c_str());
        });
        return vxl_err(VXL_ERR_NONE);
    });
}

} // extern "C"

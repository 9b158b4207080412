// The program loaders of the two back-ends: GLSL text and assembly programs
// from files or from memory into the program of their stage, the assembly
// header that decides language and GL target, the support check of the
// assembly languages, the instruction count, and the messages that load
// program files without a description.
#include "core/boundary.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/error.h"
#include "vexil/symbols.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_support.h"

#include <cstring>
#include <string_view>

namespace {

using vxl::shader::named;
using vxl::shader::syms;

// ---- GLSL ----

vxl_gl_shader_program *glsl_target(vxl_gl_shader *x, qor_symbol *type)
{
    // Backend and language switch to GLSL before any text is loaded, so they stay so even when the
    // load then fails. Without a program for type nothing changes, and the callers answer
    // VXL_ERR_INVALID_OBJECT.
    vxl_gl_shader_program *p = vxl_gl_shader_get_program_by_type(x, type);
    if (p) {
        x->backend = x->language = syms().glsl;
        p->name = _vxl_sym_nothing;
        p->type = type;
        p->language = syms().glsl;
    }
    return p;
}

qor_symbol *file_of(long argc, qor_atom *argv)
{
    return argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
}

// ---- assembly ----

struct asm_header {
    const char *text;
    bool arb;
    uint32_t target;
};

// take_header tries these from the top and stops at the first that begins the text. None is the
// beginning of another, so the order of the rows does not affect the match.
const asm_header asm_headers[] = {
    {"!!ARBvp1.0", true, GL_VERTEX_PROGRAM_ARB},  {"!!ARBfp1.0", true, GL_FRAGMENT_PROGRAM_ARB},
    {"!!VP2.0", false, GL_VERTEX_PROGRAM_NV},     {"!!VP1.0", false, GL_VERTEX_PROGRAM_NV},
    {"!!FP1.0", false, GL_FRAGMENT_PROGRAM_NV},   {"!!FP1.1", false, GL_FRAGMENT_PROGRAM_NV},
    {"!!FP2.0", false, GL_FRAGMENT_PROGRAM_NV},
};

constexpr const char *vertex_opcodes[] = {"ABS", "ADD", "ARL", "DP3", "DP4", "DPH", "DST", "EX2", "EXP",
                                          "FLR", "FRC", "LG2", "LIT", "LOG", "MAD", "MAX", "MIN", "MOV",
                                          "MUL", "POW", "RCP", "RSQ", "SGE", "SLT", "SUB", "SWZ", "XPD"};
// Compared as prefixes by opcode_at: MUL_SAT is found through MUL, so suffixed forms need no entry
// of their own.
constexpr const char *fragment_opcodes[] = {"ABS", "ADD", "CMP", "COS", "DP3", "DP4", "DPH", "DST", "EX2",
                                            "FLR", "FRC", "KIL", "LG2", "LIT", "LRP", "MAD", "MAX", "MIN",
                                            "MOV", "MUL", "POW", "RCP", "RSQ", "SCS", "SGE", "SIN", "SLT",
                                            "SUB", "SWZ", "TEX", "TXB", "TXP", "XPD"};

template <size_t N> bool opcode_at(std::string_view rest, const char *const (&opcodes)[N])
{
    for (const char *op : opcodes)
        if (rest.starts_with(op))
            return true;
    return false;
}

// Lines on which an opcode occurs before any "#".
template <size_t N> long count_instructions(std::string_view text, const char *const (&opcodes)[N])
{
    // A line adds one at most, because a match jumps past its end: "MUL r0, a, b; ADD r1, r0, c;"
    // on one line counts 1. For "# MOV" followed by a line "MOV r0, a;" the count is also 1, from
    // the second line. The test is made at each character, so leading blanks do not hide an
    // opcode.
    long count = 0;
    auto next_line = [&](size_t at) {
        const size_t nl = text.find('\n', at);
        return nl == text.npos ? text.size() : nl + 1;
    };
    for (size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        if (rest.front() == '#') {
            at = next_line(at);
        } else if (opcode_at(rest, opcodes)) {
            ++count;
            at = next_line(at);
        } else {
            ++at;
        }
    }
    return count;
}

const char *program_text(const vxl_gl_shader_program *p)
{
    // A reset program has text_length -1 and so reads as empty, although its handle holds a small
    // buffer. take_header makes a string_view from the pointer alone, which runs to the first zero
    // byte and not to text_length, so the text must be zero-terminated.
    return p->text && *p->text && p->text_length > 0 ? *p->text : "";
}

// The language and target of the text's header, and the instruction count
// of an ARB program in the slot of its kind.
vxl_err take_header(vxl_gl_shader *x, vxl_gl_shader_program *p, bool vertex)
{
    const std::string_view text = program_text(p);
    for (const asm_header &h : asm_headers) {
        // The header must be the very first characters; even a leading blank makes the text
        // invalid.
        if (!text.starts_with(h.text))
            continue;
        p->language = h.arb ? syms().arb : syms().nv;
        p->gl_target = h.target;
        x->language = p->language;
        // h.arb is needed because GL_VERTEX_PROGRAM_ARB and GL_VERTEX_PROGRAM_NV have the same
        // value; without it a "!!VP1.0" program would be counted with the ARB opcodes. The
        // fragment targets differ, so there the target is enough.
        const bool arb_vertex = vertex && h.target == GL_VERTEX_PROGRAM_ARB && h.arb;
        const bool arb_fragment = !vertex && h.target == GL_FRAGMENT_PROGRAM_ARB;
        if (arb_vertex || arb_fragment) {
            p->instruction_count = arb_vertex ? count_instructions(text, vertex_opcodes)
                                              : count_instructions(text, fragment_opcodes);
            if (x->verbose)
                vxl_object_post(x, "vxl.gl.shader: ARB program instructions = %ld", long(p->instruction_count));
        }
        return VXL_ERR_NONE;
    }
    vxl_gl_object_error(x, "vxl.gl.shader: invalid ASM program!");
    return VXL_ERR_GENERIC;
}

bool supports_arb(const vxl_gl_support *s)
{
    // Both stages are asked for even when only one is loaded: a context with ARB vertex programs
    // alone counts as lacking ARB.
    return s->vertex_program_arb && s->fragment_program_arb;
}

bool supports_nv(const vxl_gl_support *s)
{
    return s->vertex_program_nv && s->fragment_program_nv;
}

// The language the context's record says it lacks: known only once the
// header is read, and refused then, so that a description goes on to its
// next language.
vxl_err check_language(const vxl_gl_shader_program *p)
{
    vxl_gl_support *support = nullptr;
    // A support record that cannot be had is no refusal here, whereas vxl_gl_shader_verify_asm
    // answers VXL_ERR_INVALID_PTR for it when a program is already in an assembly language.
    if (!vxl_gl_support_valid(&support) || !support)
        return VXL_ERR_NONE;
    const bool supported = p->language == syms().arb ? supports_arb(support) : supports_nv(support);
    return supported ? VXL_ERR_NONE : VXL_ERR_HW_UNAVAILABLE;
}

// One assembly program into the vertex or the fragment slot: from the named
// file, or from the text when there is one.
vxl_err load_asm(vxl_gl_shader *x, bool vertex, qor_symbol *file, const char *text, long length)
{
    // This judges the programs loaded earlier, since the new header is not read yet. With no ARB
    // or NV program in the shader it passes; otherwise an unsupported language stops the load
    // before the slot is touched.
    if (vxl_err e = vxl_gl_shader_verify_asm(x))
        return e;
    vxl_gl_shader_program *p = vxl_gl_shader_get_program_by_type(x, vertex ? syms().vertex : syms().fragment);
    if (!p)
        return VXL_ERR_INVALID_OBJECT;
    x->backend = syms().asm_;
    p->name = _vxl_sym_nothing;
    p->source = text ? _vxl_sym_nothing : file;
    p->type = vertex ? syms().vertex : syms().fragment;
    const vxl_err e = text ? vxl_gl_shader_load_source_from_mem(x, text, length, p->text, &p->text_length,
                                                                 &p->text_date)
                           : vxl_gl_shader_load_program_from_file(x, p);
    if (e)
        return e;
    // check_language reads p->language, which take_header sets from the new text, so the two
    // cannot change places.
    if (vxl_err header = take_header(x, p, vertex))
        return header;
    const vxl_err lacking = check_language(p);
    // Otherwise the verify call at the start of the next load_asm would find the refused language
    // in this slot and return its error before the new text is read.
    if (lacking)
        p->language = syms().unknown; // so that it holds no later language back
    return lacking;
}

// "glsl" and "arb": with two files the vertex program, then the fragment
// program when that loaded; with one, the vertex program, else the fragment
// program.
template <class Load> vxl_err load_pair(long argc, qor_atom *argv, Load load)
{
    qor_symbol *first = file_of(argc, argv);
    if (argc >= 2) {
        const vxl_err e = load(true, first);
        return e ? e : load(false, atom_getsym(argv + 1));
    }
    // The same file is tried for both stages. The first error is dropped and the second attempt
    // gives the answer, so a file that fails as a vertex program but loads as a fragment program
    // returns VXL_ERR_NONE.
    const vxl_err e = load(true, first);
    return e ? load(false, first) : e;
}

vxl_err load_glsl_file(vxl_gl_shader *x, bool vertex, qor_symbol *file)
{
    // The loader takes its file as an argument list, so the symbol is wrapped in one atom; argc is
    // 1 even when the file is _vxl_sym_nothing.
    qor_atom a;
    atom_setsym(&a, file);
    return vxl_gl_shader_load_glsl_program_from_file(x, nullptr, 1, &a, vertex ? syms().vertex : syms().fragment);
}

} // namespace

namespace vxl::shader {

void *m_glsl(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    return vxl::as_arg(load_pair(argc, argv, [x](bool vertex, qor_symbol *f) { return load_glsl_file(x, vertex, f); }));
}

void *m_glslvp(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    return vxl::as_arg(load_glsl_file(x, true, file_of(argc, argv)));
}

void *m_glslfp(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    return vxl::as_arg(load_glsl_file(x, false, file_of(argc, argv)));
}

void *m_arb(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    x->program_handle = 0;
    return vxl::as_arg(load_pair(
        argc, argv, [x](bool vertex, qor_symbol *f) { return load_asm(x, vertex, f, nullptr, 0); }));
}

void *m_arbvp(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    return vxl::as_arg(load_asm(x, true, file_of(argc, argv), nullptr, 0));
}

void *m_arbfp(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    return vxl::as_arg(load_asm(x, false, file_of(argc, argv), nullptr, 0));
}

} // namespace vxl::shader

extern "C" {

VXL_API vxl_err vxl_gl_shader_load_glsl_program_from_file(vxl_gl_shader *x, qor_symbol *, long argc,
                                                          qor_atom *argv, qor_symbol *type)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_shader_program *p = glsl_target(x, type);
    if (!p)
        return VXL_ERR_INVALID_OBJECT;
    // Set before the load, because vxl_gl_shader_load_program_from_file takes the file name from
    // the program's source field.
    p->source = file_of(argc, argv);
    return vxl_gl_shader_load_program_from_file(x, p);
}

VXL_API vxl_err vxl_gl_shader_load_glsl_program_from_mem(vxl_gl_shader *x, const char *text, long length,
                                                         qor_symbol *type)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_shader_program *p = glsl_target(x, type);
    if (!p)
        return VXL_ERR_INVALID_OBJECT;
    p->source = _vxl_sym_nothing;
    return vxl_gl_shader_load_source_from_mem(x, text, length, p->text, &p->text_length, &p->text_date);
}

VXL_API vxl_err vxl_gl_shader_load_asmvp_from_file(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return load_asm(x, true, file_of(argc, argv), nullptr, 0); });
}

VXL_API vxl_err vxl_gl_shader_load_asmfp_from_file(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return load_asm(x, false, file_of(argc, argv), nullptr, 0); });
}

VXL_API vxl_err vxl_gl_shader_load_asmvp_from_mem(vxl_gl_shader *x, const char *text, long length)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // load_asm takes a null text to mean a file; the empty string keeps a null on the memory path,
    // where the file argument is not used.
    return vxl::guarded_err([&] { return load_asm(x, true, nullptr, text ? text : "", length); });
}

VXL_API vxl_err vxl_gl_shader_load_asmfp_from_mem(vxl_gl_shader *x, const char *text, long length)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return load_asm(x, false, nullptr, text ? text : "", length); });
}

VXL_API vxl_err vxl_gl_shader_verify_asm(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_support *support = nullptr;
    const bool valid = vxl_gl_support_valid(&support) && support;
    vxl_err result = VXL_ERR_NONE;
    // The first failing program decides the result, and the test on result makes the later visits
    // do nothing. Programs in other languages are passed over, so a shader without assembly
    // programs verifies even when no support record can be had.
    vxl::shader::each_program(x, [&](vxl_gl_shader_program *p) {
        const bool arb = p->language == syms().arb;
        if (result || !(arb || p->language == syms().nv))
            return;
        if (!valid) {
            if (arb && x->verbose)
                vxl_object_post(x, "vxl.gl.shader: unable to verify system support for ARB ASM programs");
            result = VXL_ERR_INVALID_PTR;
        } else if (!(arb ? supports_arb(support) : supports_nv(support))) {
            if (arb && x->verbose)
                vxl_object_post(x, "vxl.gl.shader: ARB not supported for current hardware config");
            result = VXL_ERR_HW_UNAVAILABLE;
        }
    });
    return result;
}

VXL_API long vxl_str_begins_with(const char *text, const char *prefix)
{
    // A null or empty prefix begins every text, even a null one, so this test comes before the one
    // on text.
    if (!prefix || !*prefix)
        return 1;
    // A text shorter than the prefix differs at its terminating zero, where the comparison stops:
    // "ab" against "abc" gives 0.
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}

} // extern "C"

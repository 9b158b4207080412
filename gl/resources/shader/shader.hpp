// What the shader's files share: their words, the walks over programs and
// parameters, parameter shapes, the rules for files that outside input
// names, and the message handlers that live beside the code they run.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/gl_shader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vxl::shader {

#define VXL_SHADER_SYMBOLS(S, T)                                                                   \
    S(glsl) T(asm_, "asm") S(arb) S(nv) S(cg) T(auto_, "auto") S(native) S(vertex) S(vp) S(fragment) \
    S(fp) S(pixel) S(ps) S(geometry) S(gp) S(vertices_out) S(input_type) S(output_type) S(main)    \
    T(none_name, "<none>") T(unknown, "<unknown>") S(user) S(state) S(local) S(environment)         \
    S(attribute) T(float_, "float") T(int_, "int") S(vec2) S(POSITION) S(NORMAL) S(TEXCOORD)       \
    S(TANGENT) S(BITANGENT) S(EDGEFLAG) S(VERTEX_ATTR) S(texturecount) S(rectangle) S(automatic)   \
    S(layer) S(read) S(texture) S(param) S(language) S(bind) S(program) S(unit) S(file) S(source)  \
    T(object_, "object") S(entry) S(profile) T(default_, "default") S(min) S(max) S(transform)     \
    S(count) S(description) S(target) S(env) S(shader) S(obsolete) S(invisible) S(type)
VXL_SYMBOLS(syms, VXL_SHADER_SYMBOLS);

// The programs' vocabulary beside the shared words, made with the program
// class: the geometry primitives and the profiles.
#define VXL_SHADER_PROGRAM_SYMBOLS(S, T)                                                           \
    S(points) S(lines) S(line_strip) S(triangles) S(triangle_strip) S(lines_adjacency)             \
    S(line_strip_adjacency) S(triangles_adjacency) S(triangle_strip_adjacency) S(arbvp1) S(arbfp1) \
    S(vp20) S(fp20) S(vp30) S(fp30) S(vp40) S(fp40) S(gp4fp) S(gp4vp) S(gp4gp)
VXL_SYMBOLS(program_words, VXL_SHADER_PROGRAM_SYMBOLS);

// A symbol that names something: neither null nor empty.
inline bool named(const qor_symbol *s)
{
    return s && s->s_name && *s->s_name;
}

// A symbol's text for messages: "<null>" when it names nothing.
inline const char *text_or_null(const qor_symbol *s)
{
    return named(s) ? s->s_name : "<null>";
}

// The programs in slot order, up to the first empty slot.
template <class F> void each_program(vxl_gl_shader *x, F &&f)
{
    for (int64_t i = 0; i < x->program_count && i < VXL_GL_SHADER_PROGRAMS && x->programs[i]; ++i)
        f(x->programs[i]);
}

// A program's parameters in slot order, up to the first empty slot.
template <class F> void each_param(vxl_gl_shader_program *p, F &&f)
{
    for (int64_t i = 0; p->params && i < p->param_slots && p->params[i]; ++i)
        f(p->params[i]);
}

// The first parameter of that name in the programs' order, or null.
vxl_gl_shader_param *find_param(vxl_gl_shader *x, qor_symbol *name);
// Empties the unit slots, freeing the textures the shader made.
void release_units(vxl_gl_shader *x);
// Every program reset, file, back-end, language and drawing object
// forgotten, unlinked, the unit slots emptied.
void unload(vxl_gl_shader *x);

// The setting of that name in a list of them, else a new one in the next
// slot while fewer than max are used.
struct named_slot {
    enum outcome : uint8_t { found, made, full, failed } outcome;
    vxl_gl_shader_param *param; // null when full or failed
};
template <size_t N>
named_slot find_or_add(vxl_gl_shader_param *(&slots)[N], int64_t &count, int64_t max, qor_symbol *name)
{
    for (int64_t i = 0; i < count; ++i)
        if (slots[i] && slots[i]->name == name)
            return {named_slot::found, slots[i]};
    if (count >= max || count >= int64_t(N))
        return {named_slot::full, nullptr};
    vxl_gl_shader_param *&slot = slots[count];
    vxl_object_free(slot);
    if (!(slot = vxl_gl_shader_param_new(name)))
        return {named_slot::failed, nullptr};
    ++count;
    return {named_slot::made, slot};
}

// ---- parameter shapes (the type and state tables) ----

struct shape {
    int64_t rows, columns, element_kind;
};
// The shape a parameter's type, state and binding kind give its elements.
shape shape_of(const vxl_gl_shader_param *p);
// The unit of a texture matrix state, 0 for any other state.
int64_t state_unit(const qor_symbol *state);
// One of the vertex attribute states, whose parameters are vertex attributes.
bool is_vertex_attribute_state(const qor_symbol *state);

// ---- files named by outside input ----

// A plain file name: not empty, not absolute, without "/" or "..", so that
// it names a file of a folder of the search path and nothing elsewhere.
bool plain_file_name(const char *name);
// The modification date of the file of that full name, 0 when it has none.
uint64_t file_date(const char *full);
// "vxl.gl.shader: can't find file %s".
void report_missing(vxl_gl_shader *x, const char *name);

// ---- description documents ----

// The elements of the tag below the document, or at and below the element,
// in document order.
std::vector<vxl_xml_element *> elements_named(vxl_xml_document *d, qor_symbol *tag);
std::vector<vxl_xml_element *> elements_named(vxl_xml_element *e, qor_symbol *tag);

// An attribute's value as atoms while the holder lives; none when absent.
class attr_atoms {
public:
    attr_atoms(vxl_xml_element *e, qor_symbol *name);
    ~attr_atoms();
    attr_atoms(const attr_atoms &) = delete;
    attr_atoms &operator=(const attr_atoms &) = delete;
    long count() const { return count_; }
    qor_atom *atoms() const { return atoms_; }

private:
    long count_ = 0;
    qor_atom *atoms_ = nullptr;
};

// ---- description files ----

// The "file" attribute: the description of that plain name, read even when
// it is the current file.
vxl_err read_again(vxl_gl_shader *x, qor_symbol *name);
// The current file read again when it changed on disk; else the pending
// parameters set again.
vxl_err reread(vxl_gl_shader *x);

// ---- the back-ends ----

// "language : program -> file" of a program, for the dumps.
std::string heading(vxl_gl_shader *x, vxl_gl_shader_program *p);

// The matrix transforms a parameter names.
#define VXL_SHADER_TRANSFORM_SYMBOLS(S, T) S(IDENTITY) S(TRANSPOSE) S(INVERSE) S(INVERSE_TRANSPOSE)
VXL_SYMBOLS(state_words, VXL_SHADER_TRANSFORM_SYMBOLS);

// The matrix, texture and general passes over the state-bound parameters,
// in that order; the first error stops them.
vxl_err refresh_state_params(vxl_gl_shader *x);

// The steps of the GLSL row.
vxl_err glsl_compile(vxl_gl_shader *x);
vxl_err glsl_link(vxl_gl_shader *x);
vxl_err glsl_bind(vxl_gl_shader *x);
vxl_err glsl_unbind(vxl_gl_shader *x);
vxl_err glsl_destroy(vxl_gl_shader *x);
vxl_err glsl_dump(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);

// The row of the shader's back-end, or null.
const vxl_gl_shader_backend *backend_of(const vxl_gl_shader *x);

// ---- messages kept beside their work ----

void *m_glsl(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
void *m_glslvp(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
void *m_glslfp(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
void *m_arb(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
void *m_arbvp(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
void *m_arbfp(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);

void *m_getparamlist(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv);
void *m_getparamtype(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv);
void *m_getparamval(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv);
void *m_getparamdefault(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv);
void *m_getparamdescription(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv);
void *m_program_param(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
void *m_build_reset(vxl_gl_shader *x, void *target);

} // namespace vxl::shader

// The GL information object: capability fields of a named context, GL limit
// queries by enumeration and the description of the machine's renderers.
#include "vexil/gl_info.h"
#include "core/attr.hpp"
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl-native/glnative.h"
#include "gl/context/gl_headers.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_support.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// These two enumerations are given by value, and their rows in the tables below are written out by
// hand. L and P paste GL_ in front of a name, which would not lead to the constants defined here.
constexpr GLenum min_pbuffer_viewport_dims_apple = 0x8A10;
constexpr GLenum max_rectangle_texture_size_ext = 0x84F8;

// The kind picks both the GL call and the size of the answer: pair gives two longs, one_long a
// single long and one_float a single float.
enum class answer { pair, one_float, one_long };

// The name carries no GL_ prefix. It is both the word find_limit searches for and the key under
// which the values appear in a dictionary, so changing it changes what callers see.
struct limit {
    const char *name;
    GLenum e;
    answer kind;
};

// The argument is used only with # and ##, so it is not expanded first, even where it is itself a
// macro. L(MAX_TEXTURE_SIZE) gives the name "MAX_TEXTURE_SIZE", the enumeration
// GL_MAX_TEXTURE_SIZE and the kind one_long.
#define L(n) {#n, GL_##n, answer::one_long}
#define P(n) {#n, GL_##n, answer::pair}
#define G(n) {#n, GL_##n, answer::one_float}
const limit framebuffers[] = {L(MAX_COLOR_ATTACHMENTS_EXT), L(MAX_RENDERBUFFER_SIZE_EXT), P(MAX_VIEWPORT_DIMS),
                              L(MAX_DRAW_BUFFERS_ARB),
                              {"MIN_PBUFFER_VIEWPORT_DIMS_APPLE", min_pbuffer_viewport_dims_apple, answer::pair},
                              L(SUBPIXEL_BITS)};
const limit points_lines[] = {P(ALIASED_LINE_WIDTH_RANGE),      P(ALIASED_POINT_SIZE_RANGE),
                              G(SMOOTH_LINE_WIDTH_GRANULARITY), P(SMOOTH_LINE_WIDTH_RANGE),
                              G(SMOOTH_POINT_SIZE_GRANULARITY), P(SMOOTH_POINT_SIZE_RANGE)};
const limit stacks[] = {L(MAX_ATTRIB_STACK_DEPTH),     L(MAX_CLIENT_ATTRIB_STACK_DEPTH),
                        L(MAX_COLOR_MATRIX_STACK_DEPTH), L(MAX_MODELVIEW_STACK_DEPTH),
                        L(MAX_NAME_STACK_DEPTH),       L(MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB),
                        L(MAX_PROJECTION_STACK_DEPTH), L(MAX_TEXTURE_STACK_DEPTH)};
const limit textures[] = {L(MAX_3D_TEXTURE_SIZE),
                          L(MAX_CUBE_MAP_TEXTURE_SIZE),
                          {"MAX_RECTANGLE_TEXTURE_SIZE_EXT", max_rectangle_texture_size_ext, answer::one_long},
                          L(MAX_TEXTURE_SIZE),
                          L(MAX_TEXTURE_LOD_BIAS),
                          L(MAX_TEXTURE_MAX_ANISOTROPY_EXT),
                          L(MAX_TEXTURE_UNITS)};
const limit shaders[] = {L(MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB), L(MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB),
                         L(MAX_TEXTURE_COORDS_ARB),               L(MAX_TEXTURE_IMAGE_UNITS_ARB),
                         L(MAX_VERTEX_ATTRIBS_ARB),               L(MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB),
                         L(MAX_VERTEX_UNIFORM_COMPONENTS_ARB)};
#undef L
#undef P
#undef G

// A titled, half-open range over one of the tables above: last points one past the final row and
// must not be read.
struct group {
    const char *name;
    const limit *first, *last;
};
// Both lookups and the limits dictionary walk this list, so a new table stays invisible until it
// has a row here. The titles become keys under "OpenGL Limits".
const group groups[] = {
    {"Framebuffers", std::begin(framebuffers), std::end(framebuffers)},
    {"Points and Lines", std::begin(points_lines), std::end(points_lines)},
    {"Stacks", std::begin(stacks), std::end(stacks)},
    {"Textures", std::begin(textures), std::end(textures)},
    {"Shaders", std::begin(shaders), std::end(shaders)},
};

// A linear search over the groups in order, where the first match wins. Null means the enumeration
// is in none of the tables, and m_glget then gives no answer.
const limit *find_limit(GLenum e)
{
    for (const group &g : groups)
        for (const limit *l = g.first; l != g.last; ++l)
            if (l->e == e)
                return l;
    return nullptr;
}

// The comparison is exact and case-sensitive, without the GL_ prefix. The name must not be null,
// since strcmp reads it.
const limit *find_limit(const char *name)
{
    for (const group &g : groups)
        for (const limit *l = g.first; l != g.last; ++l)
            if (std::strcmp(l->name, name) == 0)
                return l;
    return nullptr;
}

// The limit's atoms in the current context; none when there is no context
// or the driver refuses the enumeration (its error is taken off the queue).
std::vector<qor_atom> query(const limit &l)
{
    std::vector<qor_atom> out;
    // The GL calls below act on the current context, so without one they must not be reached.
    if (!vxl_gl_get_context())
        return out;
    // Two elements, because glGetIntegerv writes two values for a pair. A single limit fills only
    // v[0].
    GLint v[2] = {0, 0};
    GLfloat f = 0;
    if (l.kind == answer::one_float)
        glGetFloatv(l.e, &f);
    else
        glGetIntegerv(l.e, v);
    if (glGetError() != GL_NO_ERROR)
        return out;
    // The size set here steers the copy below: MAX_VIEWPORT_DIMS yields two atoms from v[0] and
    // v[1], MAX_TEXTURE_SIZE one atom from v[0].
    out.resize(l.kind == answer::pair ? 2 : 1);
    if (l.kind == answer::one_float)
        atom_setfloat(&out[0], f);
    else
        for (size_t i = 0; i < out.size(); ++i)
            atom_setlong(&out[i], v[i]);
    return out;
}

// The 26 renderer properties: names and their codes.
const std::pair<const char *, int32_t> renderer_properties[] = {
    {"OffScreen", 53},        {"FullScreen", 54},       {"RendererID", 70},         {"Accelerated", 73},
    {"Robust", 75},           {"BackingStore", 76},     {"Safe", 78},               {"Window", 80},
    {"MultiScreen", 81},      {"Compliant", 83},        {"DisplayMask", 84},        {"BufferModes", 100},
    {"ColorModes", 103},      {"AccumModes", 104},      {"DepthModes", 105},        {"StencilModes", 106},
    {"MaxAuxBuffers", 107},   {"MaxSampleBuffers", 108}, {"MaxSamples", 109},       {"SampleModes", 110},
    {"SampleAlpha", 111},     {"VideoMemory", 120},     {"TextureMemory", 121},     {"GPUVertProcCapable", 122},
    {"GPUFragProcCapable", 123}, {"Online", 129},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(std::size(renderer_properties) == 26);

// These bound the fixed arrays in m_query_renderers. max_renderers serves twice there: for the
// renderers of one display and for the distinct ones over all displays.
constexpr int max_displays = 16, max_renderers = 8;

qor_class *info_class = nullptr;

qor_symbol *text_sym(const char *t)
{
    return t ? gensym(t) : _vxl_sym_nothing;
}

// Makes the named context current through its registered object.
vxl_err make_named_current(vxl_gl_info *x)
{
    // The target is looked up by name on each call and no pointer to it is kept, so the named
    // context may come and go between calls.
    void *target = vxl_object_findregistered(x->name);
    if (!target)
        return VXL_ERR_GENERIC;
    vxl_object_method(target, gensym("make_current"));
    return VXL_ERR_NONE;
}

void *info_new(qor_symbol *name)
{
    auto *x = static_cast<vxl_gl_info *>(vxl_object_alloc(info_class));
    if (!x)
        return nullptr;
    x->name = name ? name : _vxl_sym_nothing;
    x->support = vxl_gl_support_new();
    return x;
}

void info_free(vxl_gl_info *x)
{
    // The support record is made in info_new and belongs to this object alone, so it is released
    // here.
    vxl_gl_support_free(x->support);
    x->support = nullptr;
}

// Setup makes the named context current and fills the support record from its extensions; the
// capability attributes then read that record without needing a context. It pairs with m_disable,
// which puts back the context noted here.
void *m_setup(vxl_gl_info *x)
{
    // This must come before the switch, or the named context would be noted as its own
    // predecessor. There is one slot, so a second setup before a disable replaces it.
    x->previous = g_vxl_gl_context;
    if (make_named_current(x))
        return vxl::as_arg(VXL_ERR_GENERIC);
    vxl_gl_context *c = vxl_gl_get_context();
    // Finding the object does not prove that a context became current, so the result is checked
    // again before its extensions are used.
    if (!c || !c->extensions || !x->support)
        return vxl::as_arg(VXL_ERR_GENERIC);
    return vxl::as_arg(vxl_gl_support_init(x->support, c->extensions));
}

void *m_disable(vxl_gl_info *x)
{
    vxl_gl_set_context(x->previous);
    return nullptr;
}

// The answer goes out through rv, as an array of one or two atoms. Each failure path leaves rv
// untouched, and the method's own return value is null either way.
void *m_glget(vxl_gl_info *, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    if (argc < 1 || argc == 2 || !argv || !rv)
        return nullptr;
    const qor_atom_long e = atom_getlong(argv);
    // The range is checked before the cast, because GLenum keeps only 32 bits. Without it
    // 0x100000D33 would shrink to 0xD33 and be answered as GL_MAX_TEXTURE_SIZE.
    const limit *l = e >= 0 && e <= 0xFFFFFFFF ? find_limit(GLenum(e)) : nullptr;
    if (!l)
        return nullptr;
    // An answer that cannot be made is no answer.
    vxl::guarded([&] {
        std::vector<qor_atom> atoms = query(*l);
        if (atoms.empty())
            return;
        if (void *array = atomarray_new(long(atoms.size()), atoms.data()))
            atom_setobj(rv, array);
    });
    return nullptr;
}

// Works in a temporary context of its own: it reads the strings, properties and limits while that
// context is current, files them in out under the renderer's name, then takes everything down
// again.
void describe_renderer(vxl_gl_info *x, qor_dictionary *out)
{
    const int32_t attrs[] = {GLNAT_PFA_RENDERERID, GLNAT_RENDERER_ID, GLNAT_PFA_COLORSIZE, 24, GLNAT_PFA_DOUBLEBUFFER, 0};
    glnat_pixelformat *pf = glnat_pixelformat_create(attrs);
    glnat_context *c = pf ? glnat_context_create(pf, nullptr) : nullptr;
    if (!c || !glnat_context_make_current(c)) {
        glnat_context_release(c);
        glnat_pixelformat_release(pf);
        return;
    }
    // The limits are read through a record of this context, made current.
    vxl_gl_context record{};
    // query asks vxl_gl_get_context before it reads a limit, so making the native context current
    // is not enough; this record has to be set as well.
    record.native = c;
    vxl_gl_set_context(&record);
    qor_dictionary *d = dictionary_new();
    qor_dictionary *props = dictionary_new();
    if (d && props) {
        dictionary_appendsym(d, gensym("Vendor Name"), text_sym(glnat_get_string(GL_VENDOR)));
        dictionary_appendsym(d, gensym("Version"), text_sym(glnat_get_string(GL_VERSION)));
        dictionary_appendsym(d, gensym("GLSL Version"), text_sym(glnat_get_string(GL_SHADING_LANGUAGE_VERSION)));
        for (const auto &p : renderer_properties) {
            int32_t v = 0;
            glnat_describe_renderer(GLNAT_RENDERER_ID, p.second, &v);
            dictionary_appendlong(props, gensym(p.first), v);
        }
        // From here d holds props. Clearing the pointer keeps the cleanup below from freeing it a
        // second time, and the same is done with d once out holds it.
        dictionary_appenddictionary(d, gensym("Renderer Properties"), props);
        props = nullptr;
        // The result is not checked: if the limits cannot be built, the entry still goes out with
        // its strings and properties.
        vxl_gl_info_append_opengl_limits(x, d);
        dictionary_appenddictionary(out, text_sym(glnat_get_string(GL_RENDERER)), d);
        d = nullptr;
    }
    // Reached with a live pointer only when one of the two dictionaries could not be made, so the
    // other one is freed here.
    if (props)
        object_free(props);
    if (d)
        object_free(d);
    // The record lives on this stack frame, so it must stop being the current one before the
    // function returns.
    vxl_gl_set_context(nullptr);
    glnat_context_clear_current();
    glnat_context_release(c);
    glnat_pixelformat_release(pf);
}

// Walks the renderers of the online displays and describes each distinct one once. With displays
// reporting {A, B} and {B}, describe_renderer runs twice, not three times.
void *m_query_renderers(vxl_gl_info *x, qor_dictionary *out)
{
    if (!out)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    uint32_t displays[max_displays];
    const int32_t n = glnat_online_displays(displays, max_displays);
    int32_t described[max_renderers];
    int32_t *described_end = described;
    for (int32_t i = 0; i < n; ++i) {
        int32_t renderers[max_renderers];
        const int32_t m = glnat_display_renderers(displays[i], renderers, max_renderers);
        for (int32_t k = 0; k < m; ++k) {
            // Skips a renderer already seen, and also a new one once the array is full, which
            // keeps the write below inside its bounds.
            if (std::find(described, described_end, renderers[k]) != described_end ||
                described_end == std::end(described))
                continue;
            *described_end++ = renderers[k];
            describe_renderer(x, out);
        }
    }
    return nullptr;
}

// Capability fields: each reads its field of the object's own record.
vxl_err get_field(vxl_gl_info *x, void *attr, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    // A null dst without an error means there is nothing to fill, and err is then returned as it
    // stands.
    if (vxl_err err = vxl::give_atoms(1, argc, argv, &dst); err || !dst)
        return err;
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, gensym("getname")));
    atom_setlong(dst, vxl_gl_support_field_value(x->support, name));
    return VXL_ERR_NONE;
}

// The strings: read in the named context, the previous record made current again.
vxl_err get_string(vxl_gl_info *x, void *attr, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (vxl_err err = vxl::give_atoms(1, argc, argv, &dst); err || !dst)
        return err;
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, gensym("getname")));
    // Noted before make_named_current changes it, and set again on the way out even when the named
    // context was not found.
    vxl_gl_context *previous = g_vxl_gl_context;
    const char *text = nullptr;
    if (make_named_current(x) == VXL_ERR_NONE && vxl_gl_get_context()) {
        // The last branch takes whatever name is left; among the attributes that use this getter
        // that is glsl_version. A further string attribute needs its own branch here.
        const std::string_view n = name->s_name;
        text = n == "vendor"        ? vxl_gl_get_vendor()
               : n == "renderer"    ? vxl_gl_get_renderer()
               : n == "version"     ? vxl_gl_get_version()
               : n == "glu_version" ? vxl_gl_get_glu_version()
                                    : vxl_gl_get_glsl_version();
    }
    // The text becomes a symbol while the named context is still current, before the previous one
    // returns. No text gives _vxl_sym_nothing.
    atom_setsym(dst, text_sym(text));
    vxl_gl_set_context(previous);
    return VXL_ERR_NONE;
}

const vxl::method_row info_methods[] = {
    {"setup", QOR_METHOD(m_setup), QOR_A_DEFER_LOW},
    {"disable", QOR_METHOD(m_disable), QOR_A_DEFER_LOW},
    {"query_renderers", QOR_METHOD(m_query_renderers)},
    {"glget", QOR_METHOD(m_glget), QOR_A_GIMMEBACK},
};

// Every attribute is read deferred and written by nobody.
constexpr long read_only = vxl::attr_get_deferred | vxl::attr_read_only | vxl::attr_user_read_only;
// Each row has offset 0 and relies on its getter, which asks the attribute for its name. One
// function can so serve all the capability fields.
#define VXL_GL_INFO_FIELD(word, name) {#name, &_vxl_sym_long, read_only, 0, 0, 0, QOR_METHOD(get_field)},
#define VXL_GL_INFO_STRING(name) {#name, &_vxl_sym_symbol, read_only, 0, 0, 0, QOR_METHOD(get_string)},
const vxl::attr_row info_attrs[] = {
    VXL_GL_SUPPORT_FIELDS(VXL_GL_INFO_FIELD) VXL_GL_INFO_STRING(vendor) VXL_GL_INFO_STRING(renderer)
        VXL_GL_INFO_STRING(version) VXL_GL_INFO_STRING(glu_version) VXL_GL_INFO_STRING(glsl_version)};
#undef VXL_GL_INFO_STRING
#undef VXL_GL_INFO_FIELD

} // namespace

extern "C" {

// Takes a list of names ended by a null pointer. Names that are unknown or get no answer are left
// out, so the dictionary may be empty; null means it could not be built. The caller owns the
// result.
VXL_API qor_dictionary *glstatus_build_enum_dictionary(void *, const char *const *names)
{
    // Declared outside the guarded block so that a half-built dictionary can still be freed when
    // the block fails.
    qor_dictionary *d = nullptr;
    const bool built = vxl::guarded([&] {
        d = dictionary_new();
        for (; d && names && *names; ++names) {
            const limit *l = find_limit(*names);
            std::vector<qor_atom> atoms = l ? query(*l) : std::vector<qor_atom>{};
            if (!atoms.empty())
                dictionary_appendatoms(d, gensym(*names), long(atoms.size()), atoms.data());
        }
    });
    if (built)
        return d;
    if (d)
        object_free(d);
    return nullptr;
}

// Builds the whole tree, one dictionary per group, before touching d. On failure d therefore gains
// no partial "OpenGL Limits" entry.
VXL_API vxl_err vxl_gl_info_append_opengl_limits(void *x, qor_dictionary *d)
{
    if (!d)
        return VXL_ERR_INVALID_PTR;
    qor_dictionary *all = nullptr;
    const vxl_err err = vxl::guarded_err([&] {
        all = dictionary_new();
        if (!all)
            return VXL_ERR_OUT_OF_MEM;
        for (const group &g : groups) {
            std::vector<const char *> names;
            for (const limit *l = g.first; l != g.last; ++l)
                names.push_back(l->name);
            // glstatus_build_enum_dictionary stops at this null pointer; without it the loop would
            // run past the vector.
            names.push_back(nullptr);
            qor_dictionary *one = glstatus_build_enum_dictionary(x, names.data());
            if (!one)
                return VXL_ERR_OUT_OF_MEM; // a group without its dictionary is no answer
            dictionary_appenddictionary(all, gensym(g.name), one);
        }
        qor_symbol *key = gensym("OpenGL Limits");
        dictionary_appenddictionary(d, key, all);
        all = nullptr; // d holds it now
        return VXL_ERR_NONE;
    });
    // Still set only if the tree was not handed to d; the groups already appended go with it.
    if (all)
        object_free(all);
    return err;
}

// May be called repeatedly: a class that is already registered is kept.
VXL_API long vxl_gl_info_init(void)
{
    if (!info_class)
        info_class = vxl::register_class({"vxl_gl_info", QOR_METHOD(info_new), QOR_METHOD(info_free),
                                          sizeof(vxl_gl_info), QOR_A_CANT, info_methods, info_attrs});
    return 0;
}

} // extern "C"

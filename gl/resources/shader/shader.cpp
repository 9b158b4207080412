// The shader object: a 3D object of a drawing context that holds up to three
// programs and their parameters, binds its unit textures while it is bound
// for a drawing object, and leaves compiling, linking and GL binding to the
// back-end its programs were loaded for.
#include "gl/resources/shader/shader.hpp"
#include "core/attr.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_state.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace {

using vxl::shader::backend_of;
using vxl::shader::named;
using vxl::shader::release_units;
using vxl::shader::syms;

// Null until vxl_gl_shader_init succeeds; it also tells a repeated init that the work is done.
qor_class *shader_class = nullptr;

// Fixes the flag word passed to vxl_ob3d_setup, so a change to it stops the build here.
static_assert(VXL_GL_SHADER_FLAGS == 0x8478f);

// The back-end's step, "MSTP" without a back-end or without that step.
vxl_err backend_step(vxl_gl_shader *x, vxl_gl_shader_step vxl_gl_shader_backend::*step)
{
    // step is a pointer to member, so bind, unbind and link share one lookup and one pair of null
    // tests.
    const vxl_gl_shader_backend *b = backend_of(x);
    return b && b->*step ? (b->*step)(x) : vxl_err(VXL_ERR_MISMATCH_TYPE);
}

// The texture gets the message with a single atom, the number of the unit it should act on.
void send_unit(void *texture, qor_symbol *msg, long unit)
{
    qor_atom a;
    atom_setlong(&a, unit);
    vxl_object_method(texture, msg, vxl::as_arg(1), &a);
}

// A unit texture is driven only while it is registered under a name.
template <class F> long each_registered_unit(vxl_gl_shader *x, F &&f)
{
    // Returns how many textures f was called for. bind and unbind use that number to decide
    // whether the drawing object's texture count needs setting.
    long n = 0;
    for (long u = 0; u < VXL_GL_SHADER_UNITS; ++u)
        if (void *t = x->units[u]; t && vxl_object_findregisteredbyptr(t)) {
            f(t, u);
            ++n;
        }
    return n;
}

// The rectangle kind of the textures bound on the units of the root render
// state, against the kind the programs were built for: a change has them
// built again.
void check_rectangles(vxl_gl_shader *x)
{
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(x);
    vxl_gl_scenegraph *root = g ? vxl_gl_scenegraph_get_root(g) : nullptr;
    vxl_gl_state *state = root ? vxl_gl_scenegraph_get_state(root) : nullptr;
    if (!state)
        return;
    // The loop does not stop at the first difference, because each unit's new value has to be
    // recorded for the next comparison. A unit without a live texture counts as 0.
    bool changed = false;
    const int64_t units = std::clamp<int64_t>(state->units_in_use, 0, VXL_GL_STATE_TEXTURE_UNITS);
    for (int64_t u = 0; u < units; ++u) {
        void *t = state->textures[u];
        const int64_t rectangle = t && object_islive(t) ? vxl_attr_getlong(t, syms().rectangle) : 0;
        changed = changed || rectangle != x->rectangle[u];
        x->rectangle[u] = rectangle;
    }
    if (changed)
        vxl_gl_shader_disable(x);
}

// Taking the array by reference lets N follow the declaration. Each slot is nulled after the free,
// so a second pass finds no stale pointer.
template <size_t N> void free_params(vxl_gl_shader_param *(&slots)[N])
{
    for (vxl_gl_shader_param *&p : slots) {
        vxl_object_free(p);
        p = nullptr;
    }
}

// ---- attributes ----

vxl_err get_file(vxl_gl_shader *x, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (vxl_err e = vxl::give_atoms(1, argc, argv, &dst); e || !dst)
        return e;
    // unload leaves file null, so the empty symbol stands in for it and the atom gets a symbol in
    // either case.
    atom_setsym(dst, x->file ? x->file : _vxl_sym_nothing);
    return VXL_ERR_NONE;
}

vxl_err set_file(vxl_gl_shader *x, void *, long argc, qor_atom *argv)
{
    // A missing or empty name is ignored and the current file stays loaded.
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    if (named(name))
        vxl::shader::read_again(x, name);
    return VXL_ERR_NONE;
}

// "prefer" and "compiler" change what a load takes from the current file.
vxl_err set_load_choice(vxl_gl_shader *x, qor_symbol *&field, long argc, qor_atom *argv)
{
    qor_symbol *v = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    // Setting the value it already has returns early, which avoids reading and building the same
    // file again.
    if (v == field)
        return VXL_ERR_NONE;
    // The field is a reference to prefer or compiler in the object, and it is stored before the
    // reread so that the load sees the new choice.
    field = v;
    if (named(x->file))
        vxl::shader::reread(x);
    return VXL_ERR_NONE;
}

vxl_err set_prefer(vxl_gl_shader *x, void *, long argc, qor_atom *argv)
{
    return set_load_choice(x, x->prefer, argc, argv);
}

vxl_err set_compiler(vxl_gl_shader *x, void *, long argc, qor_atom *argv)
{
    return set_load_choice(x, x->compiler, argc, argv);
}

// ---- messages ----

void *m_param(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    // The first atom is the parameter's name and the rest are its values: a name followed by 4
    // numbers passes on 4 atoms starting at argv + 1.
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    if (!named(name))
        return nullptr;
    return vxl::as_arg(vxl_gl_shader_do_setparam(x, name, argc - 1, argv + 1));
}

void *m_dump(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv)
{
    // Dump takes the message's arguments, which backend_step cannot pass along, so the same tests
    // and the same error are repeated here.
    const vxl_gl_shader_backend *b = backend_of(x);
    return vxl::as_arg(b && b->dump ? b->dump(x, s, argc, argv) : vxl_err(VXL_ERR_MISMATCH_TYPE));
}

void *m_read(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl::as_arg(vxl_gl_shader_read_vxs(x, s, argc, argv));
}

void *m_readbuffer(vxl_gl_shader *x, const char *text)
{
    return vxl::as_arg(vxl_gl_shader_read_buffer(x, text));
}

// Serves both flush_cache and ob3d_draw: the shader accepts the messages and does nothing, as it
// has no geometry of its own to draw.
void *m_nothing(vxl_gl_shader *)
{
    return nullptr;
}

void *m_dispose(vxl_gl_shader *x)
{
    return vxl::as_arg(vxl_gl_shader_dispose(x));
}

void *m_bind(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl::as_arg(vxl_gl_shader_bind(x, s, argc, argv));
}

void *m_unbind(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl::as_arg(vxl_gl_shader_unbind(x, s, argc, argv));
}

void *m_compile(vxl_gl_shader *x)
{
    return vxl::as_arg(vxl_gl_shader_compile(x));
}

void *m_getshaderparam(vxl_gl_shader *x, qor_symbol *name)
{
    return vxl::shader::find_param(x, name);
}

void *m_get_shader(vxl_gl_shader *x)
{
    return x;
}

void *m_dest_changed(vxl_gl_shader *x)
{
    // The flag is raised before linking, so the link step already finds the parameters marked as
    // changed.
    x->params_changed = 1;
    vxl_gl_shader_link(x);
    return nullptr;
}

void *m_register(vxl_gl_shader *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

void *m_dest_closing(vxl_gl_shader *x)
{
    // GL objects must be destroyed with their own context current. If that context cannot be set,
    // nothing is destroyed and the error is returned.
    if (vxl_err e = vxl_ob3d_set_context(x))
        return vxl::as_arg(e);
    // Disable is used here and not destroy, so the file name and program text survive and the
    // shader can be built again for a new destination.
    const vxl_err e = vxl_gl_shader_disable(x);
    x->params_changed = 1;
    return vxl::as_arg(e);
}

using vxl::attr_deferred;
using vxl::attr_user_hidden;

// Three rows have setters because changing them can read the file again; the others are described
// by their field offset alone.
const vxl::attr_row shader_attrs[] = {
    {.name = "file", .type = &_vxl_sym_symbol, .flags = attr_deferred, .offset = offsetof(vxl_gl_shader, file),
     .get = QOR_METHOD(get_file), .set = QOR_METHOD(set_file), .ui = {.label = "File", .basic = true}},
    {.name = "prefer", .type = &_vxl_sym_symbol, .flags = attr_deferred, .offset = offsetof(vxl_gl_shader, prefer),
     .set = QOR_METHOD(set_prefer), .ui = {.label = "Prefer"}},
    {.name = "compiler", .type = &_vxl_sym_symbol, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_shader, compiler), .set = QOR_METHOD(set_compiler), .ui = {.label = "Compiler"}},
    {.name = "verbose", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_shader, verbose),
     .ui = {.label = "Verbose"}},
    {"stateflags", &_vxl_sym_long, attr_user_hidden, offsetof(vxl_gl_shader, stateflags)},
    {"verbose_warning", &_vxl_sym_long, attr_user_hidden, offsetof(vxl_gl_shader, verbose_warning)},
};

using vxl::shader::m_arb;
using vxl::shader::m_arbfp;
using vxl::shader::m_arbvp;
using vxl::shader::m_glsl;
using vxl::shader::m_glslfp;
using vxl::shader::m_glslvp;

constexpr int deferred = QOR_A_DEFER_LOW;

// A row's type has to fit the arguments its handler declares: m_param takes the symbol, count and
// atoms, while m_readbuffer takes a plain C string and m_get_shader just the object.
const vxl::method_row shader_methods[] = {
    {"param", QOR_METHOD(m_param), QOR_A_GIMME},
    {"program_param", QOR_METHOD(vxl::shader::m_program_param), deferred},
    {"dump", QOR_METHOD(m_dump), deferred},
    {"read", QOR_METHOD(m_read), deferred},
    {"readbuffer", QOR_METHOD(m_readbuffer)},
    {"flush_cache", QOR_METHOD(m_nothing), deferred},
    {"dispose", QOR_METHOD(m_dispose), deferred},
    {"arb", QOR_METHOD(m_arb), deferred},
    {"arbvp", QOR_METHOD(m_arbvp), deferred},
    {"arbfp", QOR_METHOD(m_arbfp), deferred},
    {"glsl", QOR_METHOD(m_glsl), deferred},
    {"glslvp", QOR_METHOD(m_glslvp), deferred},
    {"glslfp", QOR_METHOD(m_glslfp), deferred},
    {"bind", QOR_METHOD(m_bind), deferred},
    {"unbind", QOR_METHOD(m_unbind), deferred},
    {"compile", QOR_METHOD(m_compile), QOR_A_NOTHING},
    {"getparamlist", QOR_METHOD(vxl::shader::m_getparamlist), QOR_A_GIMMEBACK},
    {"getparamtype", QOR_METHOD(vxl::shader::m_getparamtype), QOR_A_GIMMEBACK},
    {"getparamval", QOR_METHOD(vxl::shader::m_getparamval), QOR_A_GIMMEBACK},
    {"getparamdefault", QOR_METHOD(vxl::shader::m_getparamdefault), QOR_A_GIMMEBACK},
    {"getparamdescription", QOR_METHOD(vxl::shader::m_getparamdescription), QOR_A_GIMMEBACK},
    {"build_reset", QOR_METHOD(vxl::shader::m_build_reset)},
    {"getshaderparam", QOR_METHOD(m_getshaderparam)},
    {"get_shader", QOR_METHOD(m_get_shader)},
    {"ob3d_draw", QOR_METHOD(m_nothing)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"register", QOR_METHOD(m_register)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
};

// Each part is attempted even when an earlier one failed, and the result is true only if all
// exist. On false the caller frees the object, so whatever was made must already be stored in x.
bool make_parts(vxl_gl_shader *x)
{
    x->document = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
    x->program_count = VXL_GL_SHADER_PROGRAMS;
    for (vxl_gl_shader_program *&p : x->programs)
        p = static_cast<vxl_gl_shader_program *>(vxl_object_new(gensym("vxl_gl_shader_program")));
    x->values = hashtab_new(5);
    x->defaults = hashtab_new(5);
    return x->document && std::all_of(x->programs, x->programs + VXL_GL_SHADER_PROGRAMS, [](auto *p) { return p; }) &&
           x->values && x->defaults;
}

// Runs before the construction checks in vxl_gl_shader_new, so a half-made object already has its
// fields set when it is freed. rectangle starts at 1 in each slot, so the first bind that finds a
// unit at 0 counts as a change.
void shader_defaults(vxl_gl_shader *x)
{
    x->file = _vxl_sym_nothing;
    x->prefer = x->compiler = syms().auto_;
    x->language = x->backend = _vxl_sym_nothing;
    x->params_changed = 1;
    x->verbose_warning = 1;
    std::fill_n(x->rectangle, VXL_GL_SHADER_UNITS, 1);
}

} // namespace

namespace vxl::shader {

vxl_gl_shader_param *find_param(vxl_gl_shader *x, qor_symbol *name)
{
    vxl_gl_shader_param *found = nullptr;
    // each_program is given no way to stop early, so the test on found is what lets the first
    // match win.
    each_program(x, [&](vxl_gl_shader_program *p) {
        if (!found)
            found = vxl_gl_shader_program_get_param_by_name(p, name);
    });
    return found;
}

// Forgets the loaded file without destroying any GL object. As program_handle and the back-end
// symbol are cleared here, the back-end's own destroy has to run first, as vxl_gl_shader_destroy
// arranges.
void unload(vxl_gl_shader *x)
{
    each_program(x, [](vxl_gl_shader_program *p) { vxl_gl_shader_program_reset(p); });
    x->file = x->backend = x->language = nullptr;
    x->drawing = nullptr;
    x->params_changed = 1;
    x->program_handle = 0;
    release_units(x);
}

void release_units(vxl_gl_shader *x)
{
    // Only textures marked as owned are freed; the others are merely dropped. Clearing both fields
    // makes a second call harmless, which matters because vxl_gl_shader_free calls this again
    // after a destroy.
    for (long u = 0; u < VXL_GL_SHADER_UNITS; ++u) {
        if (x->owned[u])
            vxl_object_free(x->units[u]);
        x->units[u] = nullptr;
        x->owned[u] = 0;
    }
}

} // namespace vxl::shader

extern "C" {

VXL_API long vxl_gl_shader_init(void)
{
    if (shader_class)
        return 0;
    // The parameter and program classes are set up first, because make_parts creates programs by
    // class name.
    vxl_gl_shader_param_init();
    vxl_gl_shader_program_init();
    // If the class cannot be made, shader_class stays null and a later call tries again.
    shader_class = vxl_class_new("vxl_gl_shader", QOR_METHOD(vxl_gl_shader_new), QOR_METHOD(vxl_gl_shader_free),
                                 sizeof(vxl_gl_shader), QOR_A_CANT, 0);
    if (!shader_class)
        return 0;
    vxl_ob3d_setup(shader_class, offsetof(vxl_gl_shader, ob3d), VXL_GL_SHADER_FLAGS);
    vxl::add_attrs(shader_class, shader_attrs);
    vxl::add_methods(shader_class, shader_methods);
    for (const char *m : {"param", "program_param"})
        vxl_class_method_addargsafe(shader_class, m, m);
    for (const char *property : {"obsolete", "invisible"})
        class_attr_addattr_parse(shader_class, "shader", property, _vxl_sym_long, 0, "1");
    // Registration comes last, once the attributes and messages are in place.
    vxl_class_register(shader_class);
    return 0;
}

VXL_API vxl_gl_shader *vxl_gl_shader_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_shader *>(vxl_object_alloc(shader_class));
    if (!x)
        return nullptr;
    vxl_ob3d_new(x, context ? context : _vxl_sym_nothing);
    shader_defaults(x);
    // A failure in either half frees the object, so callers receive a complete shader or null.
    if (!x->ob3d || !make_parts(x)) {
        vxl_object_free(x);
        return nullptr;
    }
    // The shader takes effect through bind and not by being drawn, so automatic is switched off.
    vxl_attr_setlong(x, syms().automatic, 0);
    vxl_attr_setlong(x, syms().layer, -999999);
    return x;
}

VXL_API void vxl_gl_shader_free(vxl_gl_shader *x)
{
    if (!x)
        return;
    // Destroying needs the drawing context, so it is tried only when the ob3d part exists, and
    // while the programs the back-end may look at are still there.
    if (x->ob3d)
        vxl_gl_shader_destroy(x);
    vxl_object_free(x->document);
    x->document = nullptr;
    for (vxl_gl_shader_program *&p : x->programs) {
        vxl_object_free(p);
        p = nullptr;
    }
    // Pending and program parameters are not touched by unload, so they are freed here.
    free_params(x->pending);
    free_params(x->program_params);
    x->pending_count = x->program_param_count = 0;
    for (qor_hashtab **t : {&x->values, &x->defaults}) {
        object_free(*t);
        *t = nullptr;
    }
    // Repeated here because destroy returns early when the context cannot be set, and the owned
    // textures would then still be held.
    release_units(x);
    vxl_ob3d_free(x);
}

// The drawing object is not owned and may be freed between calls. Its pointer is tested for life
// on each request and dropped once dead, so other code should ask here and not read x->drawing.
VXL_API void *vxl_gl_shader_drawing_object(vxl_gl_shader *x)
{
    if (!x)
        return nullptr;
    if (x->drawing && !object_islive(x->drawing))
        x->drawing = nullptr;
    return x->drawing;
}

VXL_API vxl_err vxl_gl_shader_bind(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The drawing object is optional; without arguments the one set earlier stays in use.
    if (argc > 0 && argv)
        x->drawing = atom_getobj(argv);
    // Each texture is first told that a shader is binding it and is then sent its unit number.
    const long bound = each_registered_unit(x, [](void *t, long u) {
        vxl_attr_setlong(t, ps_shader_bound, 1);
        send_unit(t, ps_bind, u);
    });
    // With no registered texture the drawing object's texture count is left as it was. unbind
    // makes the same test before setting it back to 0.
    if (void *drawing = vxl_gl_shader_drawing_object(x); drawing && bound)
        vxl_attr_setlong(drawing, syms().texturecount, bound);
    check_rectangles(x);
    // Building is put off until the first bind, with 0 meaning that no program exists. The GL
    // error state is reported after each step, so that an error is put down to the step that
    // caused it.
    if (x->program_handle == 0) {
        vxl_gl_context *current = vxl_gl_get_context();
        vxl_err e = vxl_gl_shader_compile(x);
        vxl_gl_report_error("vxl.gl.shader: error compiling");
        if (!e) {
            e = vxl_gl_shader_link(x);
            vxl_gl_report_error("vxl.gl.shader: error linking");
        }
        // Building may switch contexts, so the caller's context is restored before the result is
        // looked at, on failure too.
        vxl_gl_set_context(current);
        if (e)
            return e;
    }
    return backend_step(x, &vxl_gl_shader_backend::bind);
}

VXL_API vxl_err vxl_gl_shader_unbind(vxl_gl_shader *x, qor_symbol *, long, qor_atom *)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const long unbound = each_registered_unit(x, [](void *t, long u) { send_unit(t, ps_unbind, u); });
    if (void *drawing = vxl_gl_shader_drawing_object(x); drawing && unbound)
        vxl_attr_setlong(drawing, syms().texturecount, 0);
    // The back-end step runs while the drawing object is still set. The pointer is then cleared
    // even if that step failed, and the step's error is what gets returned.
    const vxl_err e = backend_step(x, &vxl_gl_shader_backend::unbind);
    x->drawing = nullptr;
    return e;
}

VXL_API vxl_err vxl_gl_shader_dispose(vxl_gl_shader *x)
{
    return x ? vxl_gl_shader_destroy(x) : vxl_err(VXL_ERR_INVALID_PTR);
}

// Frees the GL side and then forgets the loaded file, leaving an object that can read another.
// Compare vxl_gl_shader_disable, which keeps the file.
VXL_API vxl_err vxl_gl_shader_destroy(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_context *current = vxl_gl_get_context();
    // Without the shader's own context nothing is destroyed or unloaded, and the caller's context
    // is put back before returning.
    if (vxl_err e = vxl_ob3d_set_context(x)) {
        vxl_gl_set_context(current);
        return e;
    }
    if (const vxl_gl_shader_backend *b = backend_of(x); b && b->destroy)
        b->destroy(x);
    vxl::shader::unload(x);
    vxl_gl_set_context(current);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_shader_compile(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const vxl_gl_shader_backend *b = backend_of(x);
    if (!b || !b->compile)
        return VXL_ERR_MISMATCH_TYPE;
    // Read before compiling, so the test below uses the back-end that was asked to compile even if
    // the call changes x.
    const bool glsl = x->backend == syms().glsl;
    const vxl_err e = b->compile(x);
    // The GLSL back-end destroys what its own failure calls for, keeping the
    // programs' text so that the next bind tries again.
    if (e && !glsl)
        vxl_gl_shader_destroy(x);
    return e;
}

VXL_API vxl_err vxl_gl_shader_link(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return backend_step(x, &vxl_gl_shader_backend::link);
}

// Destroys the back-end's objects but keeps the programs and the file, so a later bind can build
// them again. A missing back-end is no error here, unlike in the other steps. It does not switch
// to the shader's context itself, as destroy does.
VXL_API vxl_err vxl_gl_shader_disable(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const vxl_gl_shader_backend *b = backend_of(x);
    const vxl_err e = b && b->destroy ? b->destroy(x) : vxl_err(VXL_ERR_NONE);
    x->params_changed = 1;
    return e;
}

VXL_API vxl_gl_shader_program *vxl_gl_shader_get_program_by_type(vxl_gl_shader *x, qor_symbol *type)
{
    if (!x)
        return nullptr;
    const auto &s = syms();
    // The slots are fixed: 0 for vertex, 1 for geometry, 2 for fragment, each with its short
    // names, so fp, ps and pixel all give slot 2. An unknown type is reported, with an empty text
    // when it is null.
    int slot = -1;
    if (type == s.vertex || type == s.vp)
        slot = 0;
    else if (type == s.geometry || type == s.gp)
        slot = 1;
    else if (type == s.fragment || type == s.fp || type == s.ps || type == s.pixel)
        slot = 2;
    if (slot < 0) {
        vxl_gl_object_error(x, "vxl.gl.shader: unkown shader program type %s", type ? type->s_name : "");
        return nullptr;
    }
    return slot < x->program_count ? x->programs[slot] : nullptr;
}

// Symbols are unique per text, so comparing pointers compares names. If two programs share a name,
// the first one visited is returned.
VXL_API vxl_gl_shader_program *vxl_gl_shader_get_program_by_name(vxl_gl_shader *x, qor_symbol *name)
{
    if (!x || !named(name))
        return nullptr;
    vxl_gl_shader_program *found = nullptr;
    vxl::shader::each_program(x, [&](vxl_gl_shader_program *p) {
        if (!found && p->name == name)
            found = p;
    });
    return found;
}

// A result of 0 means that no program is built yet, the same test bind uses, or that x is null.
VXL_API uint64_t vxl_gl_shader_get_program_handle(vxl_gl_shader *x)
{
    return x ? x->program_handle : 0;
}

} // extern "C"

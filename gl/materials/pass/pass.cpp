// The render pass: a 3D object that draws nothing itself, selects a pass type
// by name or loads a pass file, and makes one step object per sub-pass of
// the chosen "pass" element.
#include "gl/materials/pass/pass.hpp"

#include "core/attr.hpp"
#include "core/boundary.hpp"
#include "core/xml.hpp"
#include "gl/materials/pass/pass_types.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/object.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <qor/dialog.h>
#include <qor/patcher.h>
#include <qor/path.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

namespace vxl::pass {
namespace {

// Lets a pass be chosen in two ways, by registered type name in set_fxname or from a file in
// set_file; both find a "pass" element, record its file, and end in rebuild, which makes the step
// objects. Quality and drawto changes are then passed on to those steps, the depth plane and the
// history slab. The "update" and "drawpass" messages hand over to the drawing code. The first pass
// object fills the shared type registry and the last one freed clears it, which pass_count tracks.
// The class must be registered by vxl_gl_pass_init before a pass is made.
qor_class *pass_class = nullptr;
// Live pass objects; the registry is forgotten with the last of them.
long pass_count = 0;

vxl_gl_scenegraph *graph_of(vxl_gl_pass *x)
{
    return vxl_gl_scenegraph_getscenegraph_fromptr(x);
}

// Gives null for an empty list or a first atom that is not a symbol, so callers need only one
// test.
qor_symbol *first_symbol(long argc, qor_atom *argv)
{
    return argc > 0 && argv && argv->a_type == QOR_A_SYM ? atom_getsym(argv) : nullptr;
}

// ---- the "fxname" instance attribute ----

// The listed type names as the host reads an enumeration: a name of several
// words in double quotes.
std::string enumeration()
{
    long count = 0;
    const qor_atom *names = types_list(&count);
    std::string text;
    for (long i = 0; i < count; ++i) {
        const char *n = atom_getsym(&names[i])->s_name;
        // Only names with a space are quoted: the types blur and soft glow become blur "soft
        // glow", which still reads as two entries.
        const char *quote = std::strchr(n, ' ') ? "\"" : "";
        if (i)
            text += ' ';
        text.append(quote).append(n).append(quote);
    }
    return text;
}

vxl_err set_fxname(void *o, void *, long argc, qor_atom *argv);

void add_fxname_attr(vxl_gl_pass *x)
{
    // The row holds only a pointer into this string, so the string has to stay alive until the
    // attribute has been added.
    const std::string values = enumeration();
    const attr_row row{.name = "fxname",
                       .type = &_vxl_sym_symbol,
                       .flags = 0,
                       .offset = offsetof(vxl_gl_pass, fxname),
                       .set = QOR_METHOD(set_fxname),
                       .ui = {.label = "FX Name", .style = "enum", .enumvals = values.c_str()}};
    add_dynamic_attr(x, row);
}

// ---- selecting a type and loading a file ----

// The full name and date of a file in a folder; false when it is not there.
bool locate(const char *name, short path, std::string &full, uint64_t &date)
{
    char buffer[QOR_MAX_PATH_CHARS];
    // A nonzero result means the path could not be made; full and date are then left as they were.
    if (path_topathname(path, name, buffer))
        return false;
    full = buffer;
    date = vxl::shader::file_date(buffer);
    return true;
}

vxl_err set_fxname(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_pass *x = as_pass(o);
    qor_symbol *name = first_symbol(argc, argv);
    // Choosing the current name again is refused before the lookup, so the steps are not rebuilt
    // for nothing.
    if (!name || name == x->fxname)
        return VXL_ERR_INVALID_PTR;
    vxl_xml_element *pass = types_find(name);
    if (!pass) {
        vxl_object_error(x, "invalid fxname: %s", name->s_name);
        return VXL_ERR_INVALID_PTR;
    }
    const vxl_xml_document *doc = pass->ownerdocument;
    std::string full;
    uint64_t date = 0;
    // The file fields change only when the type's document names a file that can still be located.
    // Otherwise they keep their old values, while the new type is selected all the same.
    if (doc && doc->filename && locate(doc->filename->s_name, doc->path, full, date)) {
        x->file = gensym(full.c_str());
        x->file_path = doc->path;
        x->file_date = date;
    }
    x->fxname = name;
    // The element belongs to the registry's document, so the pass's own doc is neither replaced
    // nor freed on this route.
    rebuild(x, pass);
    return VXL_ERR_NONE;
}

// The file the atoms name (a plain name on the search path) or the open
// dialog chooses; false, with the console line, when there is none.
bool find_file(vxl_gl_pass *x, long argc, qor_atom *argv, char (&name)[QOR_MAX_FILENAME_CHARS], short &path)
{
    qor_fourcc type = 0;
    path = 0;
    if (argc > 0 && argv) {
        qor_symbol *s = atom_getsym(argv);
        if (s && s->s_name[0]) {
            // The order of these tests matters: the name must be plain and must fit the buffer
            // with its closing zero before strcpy runs, and the search needs the copied name. A
            // nonzero search result means not found.
            if (!vxl::shader::plain_file_name(s->s_name) || std::strlen(s->s_name) >= sizeof name ||
                (std::strcpy(name, s->s_name), locatefile_extended(name, &path, &type, nullptr, 0))) {
                vxl_object_error(x, "vxl.gl.pass: can't find file %s", s->s_name);
                return false;
            }
        }
    } else if (open_dialog(name, &path, &type, nullptr, 0)) {
        // A cancelled dialog ends here without a console line.
        return false;
    }
    if (path >= 0) { // an empty name finds no folder
        vxl_object_error(x, "vxl.gl.pass: file read error");
        return false;
    }
    return true;
}

// Loads in stages and changes the pass only once a "pass" element has been found, so each earlier
// failure leaves its file, document and steps in place.
vxl_err set_file(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_pass *x = as_pass(o);
    char name[QOR_MAX_FILENAME_CHARS] = {};
    short path = 0;
    if (!find_file(x, argc, argv, name, path))
        return VXL_ERR_GENERIC;
    std::string full;
    uint64_t date = 0;
    if (!locate(name, path, full, date)) {
        vxl_object_error(x, "vxl.gl.pass: file read error");
        return VXL_ERR_GENERIC;
    }
    // Same folder, full name and date mean the file is already loaded, so nothing is rebuilt. A
    // file saved again has a new date and gets through.
    if (date == x->file_date && path == x->file_path && x->file && full == x->file->s_name)
        return VXL_ERR_NONE;
    // Read into a new document: a failed read leaves the loaded one whole.
    auto *doc = static_cast<vxl_xml_document *>(vxl_object_new(syms().vxl_xml_document));
    qor_linklist *passes = nullptr;
    if (doc && vxl::xml::read_file_in(doc, name, path) == VXL_ERR_NONE)
        passes = vxl_xml_document_getelementsbytagname(doc, syms().pass);
    // Only the first "pass" element in the file is used; further ones are ignored.
    auto *pass = passes && vxl_linklist_getsize(passes) > 0
                     ? static_cast<vxl_xml_element *>(vxl_linklist_getindex(passes, 0))
                     : nullptr;
    // The list is only an index of elements that live in the document, so it can go while pass
    // stays valid as long as doc does.
    if (passes)
        vxl_linklist_chuck(passes);
    if (!pass) {
        vxl_object_free(doc);
        vxl_object_error(x, "vxl.gl.pass: error loading xml for file %s", full.c_str());
        return VXL_ERR_GENERIC;
    }
    vxl_object_free(x->doc);
    // The pass keeps the document because the element handed to rebuild lives inside it.
    x->doc = doc;
    x->fxname = vxl_gl_pass_getfxname(pass);
    // The field was written directly, past the attribute's setter, so the change has to be
    // announced for views of the attribute to follow.
    object_attr_touch(x, syms().fxname);
    x->file_path = path;
    x->file = gensym(full.c_str());
    x->file_date = date;
    rebuild(x, pass);
    return VXL_ERR_NONE;
}

// ---- quality ----

vxl_err set_quality(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_pass *x = as_pass(o);
    qor_symbol *q = first_symbol(argc, argv);
    // A missing or unchanged quality counts as success, so the steps' type is not set again.
    if (!q || q == x->quality)
        return VXL_ERR_NONE;
    x->quality = q;
    qor_atom type;
    atom_setsym(&type, quality_to_type(q));
    // The quality word is first turned into a texture type, so "hi" sets "float32" on each step.
    // The history slab is not among the step records and is set separately, once it exists.
    each_step(x, [&](void *step) { object_attr_setvalueof(step, syms().type, 1, &type); });
    if (x->history_slab)
        object_attr_setvalueof(x->history_slab, syms().type, 1, &type);
    return VXL_ERR_NONE;
}

// ---- messages ----

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

void *m_nothing(void *)
{
    return nullptr;
}

void *m_dest_changed(void *o)
{
    vxl_gl_pass *x = as_pass(o);
    vxl_gl_scenegraph_add_pass(graph_of(x), x);
    // Makes the next "update" announce the inputs again, since the new target has not heard of
    // them.
    x->update = 1;
    return nullptr;
}

void *m_dest_closing(void *o)
{
    vxl_gl_scenegraph_remove_pass(graph_of(as_pass(o)), o);
    return nullptr;
}

void *m_read(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    // Goes through the attribute so that set_file does the loading; without arguments that leads
    // to the open dialog.
    object_attr_setvalueof(o, syms().file, argc, argv);
    return nullptr;
}

void *m_update(void *o, void *target)
{
    return as_arg(announce_inputs(as_pass(o), target));
}

void *m_drawpass(void *o, void *target, qor_symbol *input)
{
    return as_arg(draw_pass(as_pass(o), target, input));
}

void *m_compiler(void *o, qor_symbol *name)
{
    return param_owner(as_pass(o), name);
}

void *m_palias_to_pname(void *o, qor_symbol *name)
{
    return param_name(as_pass(o), name);
}

void *m_cleardrawflag(void *o)
{
    // Must arrive between frames: draw_pass does nothing while drawn is set.
    as_pass(o)->drawn = 0;
    return nullptr;
}

// "param NAME VALUES...": any attribute users may set, by name.
void *m_param(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    // For "param quality hi" the name is quality and one atom, hi, is passed on as its value. A
    // name without a value is ignored silently.
    qor_symbol *name = first_symbol(argc, argv);
    if (argc < 2 || !name)
        return nullptr;
    void *attr = object_attr_get(o, name);
    if (!attr) {
        vxl_object_error(o, "invalid message %s", name->s_name);
        return nullptr;
    }
    // Asked for each attribute found, so that "param" cannot write one that users may not set,
    // such as the read-only out_name.
    if (!vxl_object_method(attr, syms().usercanset, o)) {
        vxl_object_error(o, "attribute %s is not settable", name->s_name);
        return nullptr;
    }
    object_attr_setvalueof(o, name, argc - 1, argv + 1);
    return nullptr;
}

// ---- set filters ----

vxl_err filter_drawto(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_pass *x = as_pass(o);
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Each step gets drawto as a message, while the depth plane and the history slab, either of
    // which may not exist yet, get it as an attribute.
    each_step(x, [&](void *step) { object_method_typed(step, syms().drawto, argc, argv, nullptr); });
    for (void *owned : {x->depth_plane, static_cast<void *>(x->history_slab)})
        if (owned)
            object_attr_setvalueof(owned, syms().drawto, argc, argv);
    return VXL_ERR_NONE;
}

// The answer's atom is had first: reading the steps may allocate too.
vxl_err get_out_name(void *o, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    // On success dst points at the one atom to fill. When memory runs out the count is set to 0,
    // so the caller does not read atoms that are not there.
    if (vxl_err e = vxl::give_atoms(1, argc, argv, &dst); e || !dst) {
        if (e == VXL_ERR_OUT_OF_MEM)
            *argc = 0;
        return e;
    }
    atom_setsym(dst, result_name(as_pass(o)));
    return VXL_ERR_NONE;
}

// ---- the class ----

qor_symbol *const *const SYM = &_vxl_sym_symbol;
constexpr long settable = QOR_ATTR_SET_USURP_LOW | QOR_ATTR_GET_DEFER_LOW;
constexpr long read_only = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_OPAQUE_USER;

#define AT(field) offsetof(vxl_gl_pass, field)
// The setters of file and quality store their own fields. out_name has no field behind it: its
// getter works the name out on each read.
const attr_row attrs[] = {
    {"file", SYM, settable, AT(file), 0, 0, nullptr, QOR_METHOD(set_file), {.label = "File", .basic = true}},
    {"quality", SYM, settable, AT(quality), 0, 0, nullptr, QOR_METHOD(set_quality),
     {.label = "Quality", .style = "enum", .enumvals = "lo med hi", .basic = true}},
    {"child", SYM, settable, AT(child), 0, 0, nullptr, nullptr, {"Child"}},
    {"out_name", SYM, read_only, 0, 0, 0, QOR_METHOD(get_out_name), nullptr, {"Out Name"}},
    {"depth_drawto", SYM, read_only, AT(depth_drawto), 0, 0, nullptr, nullptr,
     {.label = "Depth Drawto", .basic = true}},
};
#undef AT

const method_row methods[] = {
    {"register", QOR_METHOD(m_register)},
    {"ob3d_draw", QOR_METHOD(m_nothing)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
    {"read", QOR_METHOD(m_read), QOR_A_GIMME},
    {"update", QOR_METHOD(m_update)},
    {"drawpass", QOR_METHOD(m_drawpass)},
    {"compiler", QOR_METHOD(m_compiler)},
    {"palias_to_pname", QOR_METHOD(m_palias_to_pname)},
    {"cleardrawflag", QOR_METHOD(m_cleardrawflag)},
    {"param", QOR_METHOD(m_param), QOR_A_DEFER_LOW},
};

// The host class of the video plane is loaded once, before the first pass
// makes one.
void load_videoplane_class()
{
    static std::once_flag once;
    // Making one instance and freeing it loads the class. A failure is reported once and not tried
    // again, because call_once then counts as done.
    std::call_once(once, [] {
        void *plane = newinstance(syms().vxl_gl_videoplane_box, 0, nullptr);
        if (!plane)
            vxl_object_error(nullptr, "vxl.gl.pass: unable to instantiate vxl.gl.videoplane class");
        else
            object_free(plane);
    });
}

} // namespace
} // namespace vxl::pass

using namespace vxl::pass;

extern "C" {

VXL_API vxl_gl_pass *vxl_gl_pass_new(qor_symbol *context)
{
    load_videoplane_class();
    auto *x = static_cast<vxl_gl_pass *>(vxl_object_alloc(pass_class));
    if (!x)
        return nullptr;
    x->fxname = x->file = x->child = x->output_name = x->depth_drawto = _vxl_sym_nothing;
    x->quality = syms().med;
    x->doc = static_cast<vxl_xml_document *>(vxl_object_new(syms().vxl_xml_document));
    x->steps = linklist_new();
    for (qor_hashtab **t : {&x->params, &x->alias_counters, &x->bind_params, &x->output_aliases})
        *t = hashtab_new(0);
    x->subpasses = new_subpasses();
    // Counted before the checks below, because a failed construction goes through free, which
    // counts down again.
    ++pass_count;
    if (!vxl_ob3d_new(x, context ? context : _vxl_sym_nothing) || !x->ob3d || !x->doc || !x->steps ||
        !x->params || !x->alias_counters || !x->bind_params || !x->output_aliases || !x->subpasses) {
        vxl_object_free(x);
        return nullptr;
    }
    long types = 0;
    // Each new pass tries to build the registry while it is still empty. If no types turn up, the
    // pass gets no fxname attribute but can still load a file.
    if (types_list(&types), types == 0)
        vxl_gl_pass_build_typelist();
    if (types_list(&types), types > 0)
        add_fxname_attr(x);
    return x;
}

VXL_API void vxl_gl_pass_free(vxl_gl_pass *x)
{
    if (!x)
        return;
    // Leaves the scene graph first, so that the graph cannot reach a pass that is half taken down.
    vxl_gl_scenegraph_remove_pass(graph_of(x), x);
    free_tables(x);
    if (x->steps)
        linklist_chuck(x->steps); // the records own the step objects
    x->steps = nullptr;
    free_subpasses(x->subpasses);
    x->subpasses = nullptr;
    vxl_object_free(x->depth_plane);
    vxl_object_free(x->history_slab);
    x->depth_plane = nullptr;
    x->history_slab = nullptr;
    vxl_ob3d_free(x);
    vxl_object_free(x->doc);
    x->doc = nullptr;
    // Comes after the steps and the document are gone, so the registry's elements outlast
    // everything this pass built from them.
    if (--pass_count == 0)
        types_clear();
}

VXL_API long vxl_gl_pass_init(void)
{
    // The registry is built by the first pass object (it finds it empty), not
    // here: a host without passes then hears of the missing folder only when
    // a patch makes a pass.
    if (pass_class)
        return 0;
    pass_class = vxl_class_new("vxl_gl_pass", QOR_METHOD(vxl_gl_pass_new), QOR_METHOD(vxl_gl_pass_free),
                               sizeof(vxl_gl_pass), QOR_A_DEFSYM, 0);
    if (!pass_class)
        return 0;
    // Has to come before the filters below: drawto and layer are not in attrs, so they must
    // already be on the class when they are looked up.
    vxl_ob3d_setup(pass_class, offsetof(vxl_gl_pass, ob3d), VXL_GL_PASS_CLASS_FLAGS);
    vxl::add_methods(pass_class, methods);
    vxl::add_attrs(pass_class, attrs);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(pass_class, syms().drawto), filter_drawto);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(pass_class, syms().layer), filter_layer);
    // "@param NAME VALUES..." among a box's words sets a parameter too.
    vxl_class_method_addargsafe(pass_class, "param", "param");
    vxl_class_register(pass_class);
    return 0;
}

} // extern "C"

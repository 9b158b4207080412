// Reading shader descriptions, from files found on the search path (or
// chosen in the open dialog) and from text buffers, into the shader's unit
// textures and its programs. The parameters a description declares are set
// up in shader_vxs_params.cpp.
#include "core/boundary.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/linklist.h"
#include "vexil/memory.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using vxl::shader::elements_named;
using vxl::shader::named;
using vxl::shader::syms;
using vxl::shader::text_or_null;

// ---- reading files ----

// Step 2 on: the file of the folder, read unless it is the current file
// unchanged on disk (always read when always is set).
vxl_err load_located(vxl_gl_shader *x, short path, const char *file, bool always)
{
    qor_symbol *name = nullptr;
    // A file given without a folder has no date to read, so it gets this fixed one.
    uint64_t date = 1;
    if (path < 0) {
        char full[QOR_MAX_PATH_CHARS];
        if (path_topathname(path, file, full) != 0) {
            vxl::shader::report_missing(x, file);
            return VXL_ERR_GENERIC;
        }
        name = gensym(full);
        date = vxl::shader::file_date(full);
    } else {
        name = gensym(file);
    }
    x->description_path = path;
    // Names are symbols, so comparing pointers compares the full paths. A file with a newer date
    // is read again even under the same name.
    if (!always && name == x->file && date <= x->file_date) {
        // The description is still loaded, so the pending values only need setting again. As
        // x->file is set, vxl_gl_shader_do_setparam now looks for the declared parameters and does
        // not add to the pending list.
        for (int64_t i = 0; i < x->pending_count; ++i)
            if (vxl_gl_shader_param *p = x->pending[i])
                vxl_gl_shader_do_setparam(x, p->name, long(p->value_count), p->value);
        return VXL_ERR_NONE;
    }
    // Has to be set before the description is read: vxl_gl_shader_read_xml carries x->file over
    // its reset, and load_program builds the cache keys from it.
    x->file = name;
    x->file_date = date;
    qor_atom a;
    atom_setsym(&a, name);
    const vxl_err e = vxl_xml_document_read(x->document, nullptr, 1, &a);
    if (e)
        vxl_gl_object_error(x, "vxl.gl.shader: error reading shader xml file '%s'", name->s_name);
    else
        vxl_gl_shader_read_xml(x);
    x->description_path = 0;
    return e;
}

// A name from outside: a plain name of a file on the search path.
vxl_err read_named(vxl_gl_shader *x, qor_symbol *name, bool always)
{
    // A null name is handled like an empty one, so the checks and messages below always have a
    // text.
    const char *given = name ? name->s_name : "";
    if (x->verbose)
        vxl_object_post(x, "vxl.gl.shader: loading file '%s'", given);
    char file[QOR_MAX_PATH_CHARS];
    short path = 0;
    qor_fourcc type = 0;
    // The length test leaves room for the closing zero that the copy below includes.
    if (!vxl::shader::plain_file_name(given) || std::strlen(given) >= sizeof file) {
        vxl::shader::report_missing(x, given);
        return VXL_ERR_GENERIC;
    }
    std::memcpy(file, given, std::strlen(given) + 1);
    // Gets the local copy, not the symbol's own text, which others share and nobody may change.
    // Whatever the buffer holds after the search is passed on to load_located.
    if (locatefile_extended(file, &path, &type, nullptr, 0) != 0) {
        vxl::shader::report_missing(x, given);
        return VXL_ERR_GENERIC;
    }
    return load_located(x, path, file, always);
}

// ---- textures ----

enum class form : uint8_t { one_long, one_symbol, longs, symbols, floats };

// The name serves both as the attribute of the XML element and as that of the texture, and the
// form picks the getter and setter that carry the value across.
struct texture_attr {
    const char *name;
    form f;
};

// In the order they are applied.
const texture_attr texture_attrs[] = {
    {"rectangle", form::one_long},    {"flip", form::one_long},        {"autoscale", form::one_long},
    {"anisotropy", form::one_long},   {"priority", form::one_long},    {"colormode", form::one_symbol},
    {"type", form::one_symbol},       {"mode", form::one_symbol},      {"texgen", form::one_symbol},
    {"compress", form::one_symbol},   {"apply", form::one_symbol},     {"correction", form::one_symbol},
    {"filter", form::one_symbol},     {"mipmap", form::one_symbol},    {"dim", form::longs},
    {"wrap", form::symbols},          {"function", form::symbols},     {"weight", form::floats},
    {"source", form::symbols},        {"operand", form::symbols},      {"blendcolor", form::floats},
    {"bordercolor", form::floats},
};

// The size of the local arrays below, and the limit passed to the getters.
constexpr long texture_list_max = 32;

void apply_texture_attr(void *texture, vxl_xml_element *e, const texture_attr &a)
{
    qor_symbol *name = gensym(a.name);
    // An attribute the description does not mention is left alone, so the texture keeps its own
    // setting.
    if (!vxl_xml_element_getattributenode(e, name))
        return;
    switch (a.f) {
    case form::one_long: vxl_attr_setlong(texture, name, vxl_xml_element_getattribute_long(e, name)); break;
    case form::one_symbol: vxl_attr_setsym(texture, name, vxl_xml_element_getattribute_sym(e, name)); break;
    case form::longs: {
        long v[texture_list_max];
        // The count is cut to the array's size before it is used: if a getter reported 40 entries,
        // 32 would be set and nothing read beyond v.
        const long n = vxl_xml_element_getattribute_long_array(e, name, texture_list_max, v);
        vxl_attr_setlong_array(texture, name, std::min(n, texture_list_max), v);
        break;
    }
    case form::symbols: {
        qor_symbol *v[texture_list_max];
        const long n = vxl_xml_element_getattribute_sym_array(e, name, texture_list_max, v);
        vxl_attr_setsym_array(texture, name, std::min(n, texture_list_max), v);
        break;
    }
    case form::floats: {
        float v[texture_list_max];
        const long n = vxl_xml_element_getattribute_float_array(e, name, texture_list_max, v);
        vxl_attr_setfloat_array(texture, name, std::min(n, texture_list_max), v);
        break;
    }
    }
}

// The unit takes the texture; a texture the shader made there before goes.
void place(vxl_gl_shader *x, long unit, void *texture, bool owned)
{
    // Only textures this shader created are freed. Those found by name belong to others and are
    // merely let go. The unit must be within range, which load_textures checks, and if two
    // elements name the same unit the later one replaces the earlier.
    if (x->owned[unit])
        vxl_object_free(x->units[unit]);
    x->units[unit] = texture;
    x->owned[unit] = owned ? 1 : 0;
}

void load_file_texture(vxl_gl_shader *x, vxl_xml_element *e, long unit, qor_symbol *file, qor_symbol *name)
{
    // A description may only name plain files, and this is checked before a texture is made, so
    // the unit keeps what it had.
    if (!vxl::shader::plain_file_name(file->s_name)) {
        vxl::shader::report_missing(x, file->s_name);
        return;
    }
    // The texture is created for the context the shader draws to, or with an empty context name if
    // there is none.
    qor_symbol *context = x->ob3d && x->ob3d->drawto ? x->ob3d->drawto : _vxl_sym_nothing;
    void *texture = vxl_object_new(ps_vxl_gl_texture, context);
    if (!texture) {
        vxl_gl_object_error(x, "vxl.gl.shader: unable to create internal texture!");
        return;
    }
    // The shader owns the texture from here on, before the file is read, so one whose file fails
    // to load is still freed later by place.
    place(x, unit, texture, true);
    qor_atom a;
    atom_setsym(&a, file);
    // A null answer from the read message means success. The attributes are set after the read,
    // and are passed over if it fails.
    if (vxl_object_method(texture, syms().read, vxl::as_arg(1), &a) == nullptr)
        for (const texture_attr &t : texture_attrs)
            apply_texture_attr(texture, e, t);
    else
        vxl_gl_object_error(x, "vxl.gl.shader: unable to load internal texture: %s", file->s_name);
    // A texture without a name in the description gets a unique one, so that two shaders do not
    // end up sharing a name.
    vxl_attr_setsym(texture, _vxl_sym_name, named(name) ? name : vxl_symbol_unique());
}

void load_named_texture(vxl_gl_shader *x, long unit, qor_symbol *name)
{
    void *texture = vxl_object_findregistered(name);
    // The name may be registered for an object of another class, which cannot serve as a texture.
    const bool found = texture && vxl_object_classname(texture) == ps_vxl_gl_texture;
    // If nothing fits, the unit is emptied, so that it does not go on showing the texture it had
    // before.
    place(x, unit, found ? texture : nullptr, false);
    if (!found)
        post("vxl.gl.shader: couldn't get texture object!");
}

// ---- languages and programs ----

bool is_geometry(qor_symbol *type)
{
    // Each stage has a long and a short name. A type that is neither geometry nor vertex,
    // including a missing one, is loaded as a fragment program.
    return type == syms().geometry || type == syms().gp;
}

bool is_vertex(qor_symbol *type)
{
    return type == syms().vertex || type == syms().vp;
}

struct geometry_settings {
    long vertices_out = 0;
    qor_symbol *input_type = nullptr, *output_type = nullptr;
};

// The description's settings, each replaced by a "program_param" stored
// before the load.
geometry_settings geometry_of(vxl_gl_shader *x, vxl_xml_element *e)
{
    const auto &s = syms();
    // The values are in the order of the struct's members: vertex count, input type, output type.
    geometry_settings g{vxl_xml_element_getattribute_long(e, s.vertices_out),
                        vxl_xml_element_getattribute_sym(e, s.input_type),
                        vxl_xml_element_getattribute_sym(e, s.output_type)};
    // Stored values are applied after those of the description, and a later entry replaces an
    // earlier one of the same name.
    for (int64_t i = 0; i < x->program_param_count; ++i) {
        const vxl_gl_shader_param *p = x->program_params[i];
        // The first atom is read below, so empty slots and entries without a value are skipped.
        if (!p || p->value_count < 1)
            continue;
        if (p->name == s.vertices_out)
            g.vertices_out = long(atom_getlong(p->value));
        else if (p->name == s.input_type)
            g.input_type = atom_getsym(p->value);
        else if (p->name == s.output_type)
            g.output_type = atom_getsym(p->value);
    }
    return g;
}

// The first CDATA section below the element, else its first comment. The
// names alone would also find elements of those tags.
const vxl_xml_charnode *inline_text(vxl_xml_element *e)
{
    const struct {
        const char *tag, *node_class;
    } kinds[] = {{"cdata", "vxl_xml_cdata"}, {"comment", "vxl_xml_comment"}};
    // The kinds are gone through one after the other, so a CDATA section is chosen even if a
    // comment stands before it.
    for (const auto &k : kinds)
        for (vxl_xml_element *n : elements_named(e, gensym(k.tag)))
            if (vxl_object_classname(n) == gensym(k.node_class))
                return reinterpret_cast<const vxl_xml_charnode *>(n);
    return nullptr;
}

vxl_err load_program_element(vxl_gl_shader *x, qor_symbol *language, vxl_xml_element *e)
{
    const auto &s = syms();
    qor_symbol *type = vxl_xml_element_getattribute_sym(e, s.type);
    const bool geometry = is_geometry(type);
    const geometry_settings g = geometry ? geometry_of(x, e) : geometry_settings{};
    // The mere presence of a source attribute decides which attribute is read. If source is there
    // but empty, object is not tried and the inline text is used.
    const bool by_source = vxl_xml_element_getattributenode(e, s.source) != nullptr;
    qor_symbol *source = vxl_xml_element_getattribute_sym(e, by_source ? s.source : s.object_);
    // Inline text is looked for only when no file is named.
    const vxl_xml_charnode *text = named(source) ? nullptr : inline_text(e);
    const bool has_text = text && text->data;
    // The object flag is 1 only if the name came from the object attribute.
    if (vxl_err err = vxl_gl_shader_load_program(
            x, language, vxl_xml_element_getattribute_sym(e, _vxl_sym_name), source, type,
            !by_source && named(source) ? 1 : 0, has_text ? text->data : nullptr, has_text ? long(text->length) : 0,
            vxl_xml_element_getattribute_sym(e, s.profile), vxl_xml_element_getattribute_sym(e, s.entry)))
        return err;
    // Comes after the load, because the settings are written into a program that has to exist by
    // then.
    if (geometry)
        vxl_gl_shader_set_geometry_shader_parameters(x, g.vertices_out, g.input_type, g.output_type);
    return VXL_ERR_NONE;
}

bool load_language(vxl_gl_shader *x, vxl_xml_element *language)
{
    const std::vector<vxl_xml_element *> programs = elements_named(language, syms().program);
    // A language without programs counts as unusable, so that load_languages can try the next one.
    if (programs.empty())
        return false;
    qor_symbol *name = vxl_xml_element_getattribute_sym(language, _vxl_sym_name);
    // A language needs each of its programs: the first failure gives up the whole language.
    for (vxl_xml_element *p : programs)
        if (load_program_element(x, name, p)) {
            vxl_gl_object_error(x, "vxl.gl.shader: unable to load program!");
            return false;
        }
    return true;
}

vxl_err load_languages(vxl_gl_shader *x)
{
    const std::vector<vxl_xml_element *> languages = elements_named(x->document, syms().language);
    // A description may consist of textures alone, so having no language is not a failure.
    if (languages.empty())
        return VXL_ERR_NONE;
    // With automatic choice the order of the document decides: the first language that loads is
    // taken. Otherwise only elements with the preferred name are tried, and there may be several
    // of those.
    const bool any = x->prefer == syms().auto_;
    for (vxl_xml_element *l : languages)
        if ((any || vxl_xml_element_getattribute_sym(l, _vxl_sym_name) == x->prefer) && load_language(x, l))
            return VXL_ERR_NONE;
    if (any)
        vxl_gl_object_error(x, "vxl.gl.shader: unable to find usable language implementation.");
    else
        vxl_gl_object_error(x, "vxl.gl.shader: prefered language '%s' not specified in shader description!",
                            x->prefer ? x->prefer->s_name : "");
    return VXL_ERR_GENERIC;
}

vxl_err load_textures(vxl_gl_shader *x)
{
    const auto &s = syms();
    const std::vector<vxl_xml_element *> textures = elements_named(x->document, s.texture);
    const long n = std::min<long>(long(textures.size()), VXL_GL_SHADER_UNITS);
    for (long i = 0; i < n; ++i) {
        vxl_xml_element *e = textures[size_t(i)];
        // An element without a unit goes to the one of its position, so the third element goes to
        // unit 2.
        const long unit = vxl_xml_element_getattributenode(e, s.unit) ? vxl_xml_element_getattribute_long(e, s.unit) : i;
        // The unit comes from the description and is used as an index into x->units and x->owned,
        // so it has to be checked here. A wrong one costs that element alone, not the load.
        if (unit < 0 || unit >= VXL_GL_SHADER_UNITS) {
            vxl_object_post(x, "vxl.gl.shader: texture unit %ld is not one of 0 to %d", unit,
                            VXL_GL_SHADER_UNITS - 1);
            continue;
        }
        qor_symbol *file = vxl_xml_element_getattribute_sym(e, s.file);
        qor_symbol *name = vxl_xml_element_getattribute_sym(e, _vxl_sym_name);
        // A file takes precedence. If a name is given too, it becomes the name of the new texture
        // and is not looked up.
        if (named(file))
            load_file_texture(x, e, unit, file, name);
        else if (named(name))
            load_named_texture(x, unit, name);
    }
    // Trouble with a texture is posted, but never stops the programs from loading.
    return VXL_ERR_NONE;
}

// The field is passed as a member pointer, so one search serves for sources and profiles. The
// first match wins. A null value would match programs whose field is unset, which is why callers
// test it with named() first.
vxl_gl_shader_program *program_where(vxl_gl_shader *x, qor_symbol *vxl_gl_shader_program::*field, qor_symbol *v)
{
    vxl_gl_shader_program *found = nullptr;
    vxl::shader::each_program(x, [&](vxl_gl_shader_program *p) {
        if (!found && p->*field == v)
            found = p;
    });
    return found;
}

// The text of one program into the program of its type, by the loader of
// its language.
vxl_err load_text(vxl_gl_shader *x, qor_symbol *language, qor_symbol *source, qor_symbol *type, const char *text,
                  long length)
{
    const auto &s = syms();
    qor_atom file;
    atom_setsym(&file, source);
    const bool from_file = named(source);
    if (language == s.arb || language == s.nv) {
        if (x->verbose)
            vxl_object_post(x, language == s.arb ? "vxl.gl.shader: attempting to load ARB implementation."
                                                 : "vxl.gl.shader: attempting to load NV implementation.");
        // These languages have no geometry loader here. Nothing is loaded and no error is
        // returned, and load_program then finds out whether a program of that type exists.
        if (is_geometry(type))
            return VXL_ERR_NONE;
        if (from_file)
            return is_vertex(type) ? vxl_gl_shader_load_asmvp_from_file(x, nullptr, 1, &file)
                                   : vxl_gl_shader_load_asmfp_from_file(x, nullptr, 1, &file);
        if (text && length > 0)
            return is_vertex(type) ? vxl_gl_shader_load_asmvp_from_mem(x, text, length)
                                   : vxl_gl_shader_load_asmfp_from_mem(x, text, length);
        return VXL_ERR_NONE;
    }
    if (language == s.glsl) {
        if (x->verbose)
            vxl_object_post(x, "vxl.gl.shader: attempting to load GLSL implementation.");
        // Another compiler setting skips the native loader, again without an error at this point.
        if (x->compiler != s.auto_ && x->compiler != s.native)
            return VXL_ERR_NONE;
        qor_symbol *stage = is_vertex(type) ? s.vertex : is_geometry(type) ? s.geometry : s.fragment;
        if (from_file)
            return vxl_gl_shader_load_glsl_program_from_file(x, nullptr, 1, &file, stage);
        // The file name has been ruled out above, so what is left is the inline text, if there is
        // one.
        return text ? vxl_gl_shader_load_glsl_program_from_mem(x, text, length, stage) : vxl_err(VXL_ERR_NONE);
    }
    if (language == s.cg) {
        vxl_object_post(x, "vxl.gl.shader: this version of vxllib doesn't support CG");
        // A nonzero result makes load_language give up, so with automatic choice a later language
        // still gets its turn.
        return -1;
    }
    vxl_gl_object_error(x, "vxl.gl.shader: unknown language type!");
    return VXL_ERR_GENERIC;
}

vxl_err load_program(vxl_gl_shader *x, qor_symbol *language, qor_symbol *name, qor_symbol *source, qor_symbol *type,
                     long object_flag, const char *text, long length, qor_symbol *profile, qor_symbol *entry)
{
    // Success does not prove that something was loaded, since load_text also returns no error when
    // it skips a program. The search that follows settles it.
    if (vxl_err e = load_text(x, language, source, type, text, length))
        return e;
    // The program is looked for by its source first, then by its type and last by its profile,
    // from the most exact sign to the loosest.
    vxl_gl_shader_program *p = named(source) ? program_where(x, &vxl_gl_shader_program::source, source) : nullptr;
    if (!p)
        p = vxl_gl_shader_get_program_by_type(x, type);
    if (!p && named(profile))
        p = program_where(x, &vxl_gl_shader_program::profile, profile);
    if (!p) {
        vxl_gl_object_error(x, "vxl.gl.shader: failed to load program!");
        return VXL_ERR_GENERIC;
    }
    x->language = language;
    // The key joins file and program name with a colon, so programs of the same name in two files
    // get different keys.
    p->cache_key = gensym((std::string(text_or_null(x->file)) + ":" + text_or_null(name)).c_str());
    if (x->verbose)
        vxl_object_post(x, "vxl.gl.shader: caching %s", p->cache_key->s_name);
    p->name = name;
    p->profile = profile;
    p->object_flag = object_flag;
    p->language = language;
    p->entry = entry;
    return VXL_ERR_NONE;
}

} // namespace

namespace vxl::shader {

namespace {

// Empties a list of the XML library into a vector and disposes of the list. The elements are still
// used by the callers afterwards and stay with the document, so the vector must not outlive it.
std::vector<vxl_xml_element *> taken(qor_linklist *list)
{
    std::vector<vxl_xml_element *> out;
    if (!list)
        return out;
    const long n = linklist_getsize(list);
    out.resize(size_t(std::max(n, 0L)));
    linklist_makearray(list, reinterpret_cast<void **>(out.data()), n);
    vxl_linklist_chuck(list);
    return out;
}

} // namespace

std::vector<vxl_xml_element *> elements_named(vxl_xml_document *d, qor_symbol *tag)
{
    return taken(vxl_xml_document_getelementsbytagname(d, tag));
}

std::vector<vxl_xml_element *> elements_named(vxl_xml_element *e, qor_symbol *tag)
{
    return taken(vxl_xml_element_getelementsbytagname(e, tag));
}

attr_atoms::attr_atoms(vxl_xml_element *e, qor_symbol *name)
{
    // A failed read is turned into an empty list, so that the destructor has nothing to free.
    if (vxl_xml_element_getattribute(e, name, &count_, &atoms_) != VXL_ERR_NONE || !atoms_) {
        count_ = 0;
        atoms_ = nullptr;
    }
}

attr_atoms::~attr_atoms()
{
    // The size is worked out from the count, so count_ must stay as it was when the atoms were
    // received.
    if (atoms_)
        vxl_freebytes(atoms_, count_ * long(sizeof(qor_atom)));
}

// Searches for the name afresh and reads the file even if it has not changed.
vxl_err read_again(vxl_gl_shader *x, qor_symbol *name)
{
    return vxl::guarded_err([&] { return read_named(x, name, true); });
}

// Takes the stored name apart into folder and file, so no search is made. An unchanged file is not
// parsed again, and just its pending values are set.
vxl_err reread(vxl_gl_shader *x)
{
    return vxl::guarded_err([&] {
        char file[QOR_MAX_FILENAME_CHARS];
        short path = 0;
        if (!named(x->file) || path_frompotentialpathname(x->file->s_name, &path, file) != 0) {
            report_missing(x, text_or_null(x->file));
            return vxl_err(VXL_ERR_GENERIC);
        }
        return load_located(x, path, file, false);
    });
}

} // namespace vxl::shader

extern "C" {

VXL_API vxl_err vxl_gl_shader_read_vxs(vxl_gl_shader *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        // A name given as a symbol is looked for on the search path. With no arguments, or with a
        // first one of another type, the dialog is opened.
        if (argc > 0 && argv && argv[0].a_type == QOR_A_SYM)
            return read_named(x, atom_getsym(argv), false);
        char file[QOR_MAX_PATH_CHARS] = {};
        short path = 0;
        qor_fourcc type = 0;
        // Cancelling the dialog ends up here too, and the current shader stays as it is.
        if (open_dialog(file, &path, &type, nullptr, 0) != 0)
            return vxl_err(VXL_ERR_GENERIC);
        // The dialog has already told the folder, so the file is not searched for.
        return load_located(x, path, file, false);
    });
}

VXL_API vxl_err vxl_gl_shader_read_buffer(vxl_gl_shader *x, const char *text)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        // A null text takes the same way as one that cannot be parsed, and the current shader is
        // not reset in either case.
        if (vxl_err e = text ? vxl_xml_document_read_buffer(x->document, text) : vxl_err(VXL_ERR_GENERIC)) {
            vxl_gl_object_error(x, "vxl.gl.shader: error reading shader xml file '%s'", text_or_null(x->file));
            return e;
        }
        vxl_gl_shader_read_xml(x);
        return vxl_err(VXL_ERR_NONE);
    });
}

VXL_API vxl_err vxl_gl_shader_read_xml(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        // Kept aside because the reset unloads the shader, while the name is still needed for the
        // cache keys and the messages of this load.
        qor_symbol *file = x->file;
        if (vxl_err e = vxl_gl_shader_reset(x))
            return e;
        x->file = file;
        load_textures(x);
        if (load_languages(x)) {
            vxl_gl_object_error(x, "vxl.gl.shader: error loading shader!");
            return vxl_err(VXL_ERR_GENERIC);
        }
        // Comes last, as the parameters are set up for programs that must have been loaded by
        // then.
        vxl_gl_shader_setup_program_params(x);
        return vxl_err(VXL_ERR_NONE);
    });
}

VXL_API vxl_err vxl_gl_shader_vxs_load_textures(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return load_textures(x); });
}

VXL_API vxl_err vxl_gl_shader_vxs_load_languages(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return load_languages(x); });
}

VXL_API vxl_err vxl_gl_shader_load_program(vxl_gl_shader *x, qor_symbol *language, qor_symbol *name,
                                           qor_symbol *source, qor_symbol *type, long object_flag,
                                           const char *text, long length, qor_symbol *profile, qor_symbol *entry)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err(
        [&] { return load_program(x, language, name, source, type, object_flag, text, length, profile, entry); });
}

VXL_API vxl_err vxl_gl_shader_set_geometry_shader_parameters(vxl_gl_shader *x, long vertices_out,
                                                             qor_symbol *input_type, qor_symbol *output_type)
{
    // Slot 1 of the programs is the geometry program, so there have to be at least two slots. The
    // test of x comes first and covers a null shader as well.
    vxl_gl_shader_program *p = x && x->program_count > 1 ? x->programs[1] : nullptr;
    if (!p)
        return VXL_ERR_INVALID_PTR;
    p->vertices_out = vertices_out;
    p->input_type = input_type;
    p->output_type = output_type;
    return VXL_ERR_NONE;
}

} // extern "C"

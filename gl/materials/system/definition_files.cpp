// Material definition files: XML with the root "vexilmaterial" holding one
// "light", "material" or "volume" element whose first CDATA section is its
// code, "param" elements declaring defaults and "texture" elements copied
// into generated shader descriptions.
#include "gl/materials/system/system.hpp"
#include "numerics/fixed.hpp"

#include "core/boundary.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/xml.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns definition XML, from a file or from text in memory, into a record held by the material
// system. Both entry points build a document and hand it to process, which takes the first root
// element and tries the kinds in turn until read_kind accepts one. The code is verified by the
// script, which may rewrite it, before a record is made around it. Ownership moves forward step by
// step, from code to record to the system's table, and a step that fails frees what it still
// holds. The document is freed last, as the nodes are used until then.
qor_symbol *sym(const char *s) { return gensym(s); }

// The nodes of a tag name under an element (at any depth, the element
// itself first) that are of the node class, in document order.
std::vector<vxl_xml_node *> nodes_named(vxl_xml_element *under, const char *tag, const char *node_class)
{
    std::vector<vxl_xml_node *> out;
    qor_linklist *l = vxl_xml_element_getelementsbytagname(under, sym(tag));
    for (long i = 0; l && i < linklist_getsize(l); ++i) {
        auto *n = static_cast<vxl_xml_node *>(linklist_getindex(l, i));
        // Symbols are unique per text, so comparing pointers compares names. The class test lets
        // callers cast the result to the type they asked for.
        if (vxl_object_classname(n) == sym(node_class))
            out.push_back(n);
    }
    // Only the list is given up; the nodes stay with the document and are used by the caller.
    if (l)
        vxl_linklist_chuck(l);
    return out;
}

vxl_xml_element *first_element(vxl_xml_element *under, const char *tag)
{
    const std::vector<vxl_xml_node *> all = nodes_named(under, tag, "vxl_xml_element");
    return all.empty() ? nullptr : all.front();
}

qor_symbol *attribute_or(vxl_xml_element *e, const char *name, const char *missing)
{
    // The attribute node is looked for first, so the default stands in both for an absent
    // attribute and for one whose value comes back null.
    qor_symbol *s = vxl_xml_element_getattributenode(e, sym(name)) ? vxl_xml_element_getattribute_sym(e, sym(name))
                                                                    : nullptr;
    return s ? s : sym(missing);
}

// The code of a definition element: its first CDATA section, when not empty.
const vxl_xml_charnode *code_of(vxl_xml_element *e)
{
    const std::vector<vxl_xml_node *> sections = nodes_named(e, "cdata", "vxl_xml_cdata");
    // Only the first section counts: if it is empty the element has no code, even when a later one
    // has text.
    if (sections.empty())
        return nullptr;
    auto *c = reinterpret_cast<const vxl_xml_charnode *>(sections.front());
    return c->data && c->length > 0 ? c : nullptr;
}

void add_param(vxl_gl_vmtl *record, vxl_xml_element *e)
{
    qor_symbol *name = attribute_or(e, "name", "<NO NAME>");
    qor_symbol *type = attribute_or(e, "type", "float");
    // A parameter called "vtf" is stored as the "heightmap" sampler, whatever type it declares.
    if (name == sym("vtf")) {
        name = sym("heightmap");
        type = sym("sampler2D");
    }
    vxl_gl_material_param *p = vxl_gl_material_param_new(name, name, type);
    if (!p)
        return;
    float values[4] = {};
    const long listed = vxl_xml_element_getattribute_float_array(e, sym("default"), 4, values);
    // Copies no more than was listed, than the buffer holds or than the parameter takes. Four
    // numbers for a parameter of count 3 give n = 3; one number for a count of 4 sets the first
    // value and leaves the rest as created.
    const long n = std::min<long>({listed, 4, long(p->count)});
    for (long i = 0; i < n; ++i)
        p->values[i] = p->defaults[i] = values[i];
    // A sampler without a default reads no unit.
    if (vxl_gl_material_param_is_sampler(p))
        p->unit = n > 0 ? vxl::fixed::saturate<long>(p->defaults[0]) : -1;
    // The list takes the parameter on success; on failure it is still owned here and must be
    // freed.
    if (vxl_gl_material_param_list_add_name(record->defaults, p) != VXL_ERR_NONE)
        vxl_gl_material_param_free(p);
}

// Makes a value fit between double quotes in XML. It walks the input, not the output, so the
// ampersands it adds are not escaped again.
void append_escaped(std::string &out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

// Called once per attribute, with the string being built as arg.
void append_attribute(void *node, void *arg)
{
    auto *a = static_cast<vxl_xml_node *>(node);
    auto &out = *static_cast<std::string *>(arg);
    long length = 0;
    char *value = nullptr;
    vxl_xml_node_getnodevalasstring(a, &length, &value);
    out += a->nodename ? a->nodename->s_name : "";
    out += "=\"";
    // The text is taken up to its terminator, while length is kept for giving the buffer back
    // below.
    if (value)
        append_escaped(out, std::string_view(value, std::strlen(value)));
    out += "\" ";
    if (value)
        vxl_freebytes(value, length);
}

// "<texture ", each attribute as name="value" and a space, then "/>".
qor_symbol *texture_text(vxl_xml_element *e)
{
    std::string text = "<texture ";
    vxl_xml_element_attributes_funall(e, append_attribute, &text);
    text += "/>";
    // As a symbol, the text can sit in the record's list without an owner; shader generation later
    // reads it through s_name.
    return gensym(text.c_str());
}

// The definition of the kind under the root, or null when it is not
// accepted.
vxl_gl_vmtl *read_kind(vxl_gl_material_system *x, vxl_xml_element *root, const char *kind)
{
    vxl_xml_element *e = first_element(root, kind);
    const vxl_xml_charnode *text = e ? code_of(e) : nullptr;
    if (!text)
        return nullptr;
    void *code = object_new(sym("nobox"), sym("string"), text->data);
    if (!code)
        return nullptr;
    // Verification may replace the text inside code, so the record made below carries the script's
    // version, not the file's.
    if (!vxl_gl_material_system_verify_shader(x, sym(kind), code)) {
        object_free(code);
        return nullptr;
    }
    vxl_gl_vmtl *record = vxl_gl_vmtl_create(attribute_or(e, "name", ""), code);
    // Until the record exists the code object is freed here; afterwards it belongs to the record.
    if (!record) {
        object_free(code);
        return nullptr;
    }
    // Searched from the root, not from the kind's element, so parameters beside that element count
    // as well as those inside it. Textures are found the same way.
    for (vxl_xml_node *p : nodes_named(root, "param", "vxl_xml_element"))
        add_param(record, p);
    for (vxl_xml_node *t : nodes_named(root, "texture", "vxl_xml_element"))
        linklist_append(record->textures, texture_text(t));
    return record;
}

void process(vxl_xml_document *d)
{
    vxl_gl_material_system *x = vxl_gl_material_system_get();
    qor_linklist *roots = x ? vxl_xml_document_getelementsbytagname(d, sym("vexilmaterial")) : nullptr;
    vxl_xml_element *root = nullptr;
    // Stops at the first real element. A missing material system leaves roots null, so root stays
    // null and the function returns before x is used.
    for (long i = 0; roots && i < linklist_getsize(roots) && !root; ++i)
        if (auto *n = static_cast<vxl_xml_element *>(linklist_getindex(roots, i));
            vxl_object_classname(n) == sym("vxl_xml_element"))
            root = n;
    if (roots)
        vxl_linklist_chuck(roots);
    if (!root)
        return;
    const struct {
        const char *kind;
        vxl_err (*add)(qor_symbol *, vxl_gl_vmtl *);
    } kinds[] = {
        {"light", vxl_gl_material_system_add_light_shader},
        {"material", vxl_gl_material_system_add_material_shader},
        {"volume", vxl_gl_material_system_add_volume_shader},
    };
    for (const auto &k : kinds) {
        // A kind that is absent or rejected lets the next one be tried: a refused "light" can
        // still be followed by a "material".
        if (vxl_gl_vmtl *record = read_kind(x, root, k.kind)) {
            // The system owns the record once it is added. If adding fails it is destroyed here,
            // and the later kinds are not tried.
            if (k.add(record->name, record) != VXL_ERR_NONE)
                vxl_gl_vmtl_destroy(record);
            return;
        }
    }
}

vxl_xml_document *new_document()
{
    return static_cast<vxl_xml_document *>(vxl_object_new(sym("vxl_xml_document")));
}

void do_read(const char *path)
{
    vxl_xml_document *d = new_document();
    if (!d)
        return;
    qor_atom a;
    atom_setsym(&a, sym(path));
    if (vxl_xml_document_read(d, nullptr, 1, &a) != VXL_ERR_NONE)
        vxl_object_error(nullptr, "vxl.gl.material.system: error reading material xml file '%s'", path);
    else
        process(d);
    vxl_object_free(d);
}

// Accepts "rock.xml", but refuses "a/rock.xml" and any name with two dots in a row, such as
// "rock..xml".
bool plain_name(const char *name)
{
    const std::string_view n(name);
    return n.find('/') == n.npos && n.find("..") == n.npos;
}

vxl_err read_file(qor_symbol *name)
{
    char file[QOR_MAX_PATH_CHARS] = {};
    short path = 0;
    qor_fourcc type = 0;
    if (name && name != sym("")) {
        const size_t n = std::strlen(name->s_name);
        // The length is tested before the copy, so the name and its terminator fit. The file
        // search gets this local buffer because it takes a writable name, which a symbol's text
        // must not be.
        if (!plain_name(name->s_name) || n >= sizeof file ||
            (std::memcpy(file, name->s_name, n + 1), locatefile_extended(file, &path, &type, nullptr, 0) != 0)) {
            vxl_object_error(nullptr, "vxl.gl.material.system: can't find file %s", name->s_name);
            return VXL_ERR_GENERIC;
        }
    } else if (open_dialog(file, &path, &type, nullptr, 0) != 0) {
        // Leaving the dialog without a choice is not an error.
        return VXL_ERR_NONE;
    }
    char full[QOR_MAX_PATH_CHARS] = {};
    if (path_topathname(path, file, full) != 0) {
        vxl_object_error(nullptr, "vxl.gl.material.system: error reading material xml file '%s'", file);
        return VXL_ERR_GENERIC;
    }
    do_read(full);
    // Reports that a path was found; trouble reading the document is posted by do_read and does
    // not change the result.
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_gl_material_system_read(qor_symbol *name)
{
    return vxl::guarded_err([&] {
        // Checked first, so no dialog opens when there is no system to receive the definition.
        if (!vxl_gl_material_system_get())
            return vxl_err(VXL_ERR_GENERIC);
        return read_file(name);
    });
}

VXL_API vxl_err vxl_gl_material_system_read_source(const char *text)
{
    if (!text)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        vxl_xml_document *d = new_document();
        if (!d)
            return vxl_err(VXL_ERR_OUT_OF_MEM);
        // The result is the XML reader's alone: text that parses but holds no accepted definition
        // also returns VXL_ERR_NONE.
        const vxl_err e = vxl_xml_document_read_buffer(d, text);
        if (e == VXL_ERR_NONE)
            process(d);
        vxl_object_free(d);
        return e;
    });
}

VXL_API long vxl_gl_material_system_verify_shader(vxl_gl_material_system *x, qor_symbol *, void *code)
{
    if (!x || !code)
        return 0;
    return vxl::guarded(0L, [&] {
        vxl::material_system::script_call c{x, "verify"};
        qor_atom system;
        atom_setobj(&system, x);
        c.argc = 1;
        // argv points at a local atom, which must stay alive until run_script returns.
        c.argv = &system;
        c.text_arg = vxl::material_system::code_text(code);
        c.results = 2;
        const bool ran = vxl::material_system::run_script(c, "error verifying shader");
        // Acceptance needs a finished run, a yes from the script and a text; otherwise the code
        // object keeps its old text.
        const bool accepted = ran && c.accepted && c.text;
        if (accepted)
            object_method(code, sym("setvaluetext"), c.text);
        // Freed on both outcomes, and only after setvaluetext has used it.
        sysmem_freeptr(c.text);
        return accepted ? 1L : 0L;
    });
}

} // extern "C"

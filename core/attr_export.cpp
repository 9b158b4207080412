// Attribute export and import through an XML document: the root element
// "oznobject" holds one element "attribute" per user attribute.
#include "core/attr_export.hpp"
#include "core/boundary.hpp"
#include "core/xml.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/memory.h"
#include "vexil/object.h"

#include <algorithm>
#include <string>

namespace {

// Both messages stop silently when no XML document can be made.
vxl_xml_document *make_document()
{
    return static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
}

// The message is sent without arguments and its own result is the answer, so a nonzero reply
// counts as yes and zero as no.
bool answers(void *attr, const char *message)
{
    return vxl_object_method(attr, gensym(message)) != nullptr;
}

// Users may both read and write it.
bool user_attribute(void *o, qor_symbol *name)
{
    // A null name leaves attr null and so fails the test, which is how import passes over an
    // element that carries no name.
    void *attr = name ? vxl_object_attr_get(o, name) : nullptr;
    return attr && answers(attr, "usercanset") && answers(attr, "usercanget");
}

// Turns each underscore of the class name into a dot, so "vxl_charset_converter" is written as
// "vxl.charset.converter".
std::string dotted_class_name(void *o)
{
    qor_symbol *c = vxl_object_classname(o);
    // At most 255 characters are kept, and an object without a class name gives an empty string.
    std::string name = c ? std::string(c->s_name).substr(0, 255) : std::string();
    std::replace(name.begin(), name.end(), '_', '.');
    return name;
}

void export_to(void *o, vxl_xml_document *doc)
{
    vxl_xml_element *root = vxl_xml_document_createelement(doc, gensym("oznobject"));
    // The document takes charge of root only once the append succeeds; until then root has to be
    // freed here.
    if (!root || vxl_xml_node_appendchild(&doc->node, root) != VXL_ERR_NONE) {
        vxl_object_free(root);
        return;
    }
    vxl_xml_element_setattribute_sym(root, gensym("class"), gensym(dotted_class_name(o).c_str()));
    long count = 0;
    qor_symbol **names = nullptr;
    object_attr_getnames(o, &count, &names);
    // Sorting gives the elements an order that does not depend on how the host lists the
    // attributes.
    symbolarray_sort(count, names);
    for (long i = 0; i < count; ++i) {
        void *attr = vxl_object_attr_get(o, names[i]);
        // The name is asked of the attribute itself, and that answer is what gets checked, written
        // and read below.
        auto *name = attr ? static_cast<qor_symbol *>(vxl_object_method(attr, gensym("getname"))) : nullptr;
        if (!name || !user_attribute(o, name))
            continue;
        vxl_xml_element *e = vxl_xml_document_createelement(doc, gensym("attribute"));
        if (!e)
            continue;
        vxl_xml_element_setattribute_sym(e, gensym("name"), name);
        long n = 0;
        qor_atom *atoms = nullptr;
        // When the value cannot be read or is empty, the element is still appended, with its name
        // alone.
        if (object_attr_getvalueof(o, name, &n, &atoms) == QOR_ERR_NONE && atoms && n > 0) {
            // Kept as the text it is written as: an object atom of the value
            // must not make the document the owner of that object.
            vxl_xml_attribute *value = vxl_xml_document_createattribute(doc, gensym("value"));
            if (value) {
                vxl_xml_node_setnodevalasstring(&value->node, vxl::xml::atoms_text(n, atoms).c_str());
                vxl_xml_element_setattributenode(e, value);
            }
        }
        // The atoms are freed whenever the call handed some out, even if it failed or gave a count
        // of 0.
        if (atoms)
            sysmem_freeptr(atoms);
        vxl_xml_node_appendchild(root, e);
    }
    if (names)
        sysmem_freeptr(names);
}

void import_from(void *o, vxl_xml_document *doc)
{
    // No list counts as an empty one, so a document without such elements changes nothing on the
    // object.
    qor_linklist *found = vxl_xml_document_getelementsbytagname(doc, gensym("attribute"));
    long n = found ? vxl_linklist_getsize(found) : 0;
    for (long i = 0; i < n; ++i) {
        auto *e = static_cast<vxl_xml_element *>(vxl_linklist_getindex(found, i));
        qor_symbol *name = vxl_xml_element_getattribute_sym(e, gensym("name"));
        // Only what users may set, as export writes only those.
        if (!user_attribute(o, name))
            continue;
        // Both start empty, so an element without a value passes a count of 0 and null atoms to
        // the setter.
        long count = 0;
        qor_atom *atoms = nullptr;
        vxl_xml_element_getattribute(e, gensym("value"), &count, &atoms);
        object_attr_setvalueof(o, name, count, atoms);
        // This release call needs the size in bytes, so count must still be the number the XML
        // call gave: 3 atoms are freed as three times the size of one.
        if (atoms)
            vxl_freebytes(atoms, count * long(sizeof(qor_atom)));
    }
    if (found)
        vxl_linklist_chuck(found);
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_object_exportattrs(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    vxl_xml_document *doc = make_document();
    if (!doc)
        return VXL_ERR_NONE;
    // An exception while the tree is built skips the write. It ends inside guarded, so the
    // document is still freed below and the caller still gets VXL_ERR_NONE.
    vxl::guarded([&] {
        export_to(o, doc);
        vxl_xml_document_write(doc, s, argc, argv);
    });
    vxl_object_free(doc);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_object_importattrs(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    vxl_xml_document *doc = make_document();
    if (!doc)
        return VXL_ERR_NONE;
    // A failed read is reported but does not end the call: the elements the document holds by then
    // are still applied.
    if (vxl_xml_document_read(doc, s, argc, argv) != VXL_ERR_NONE)
        vxl_object_error(o, "vxl_object_importattrs: error reading import file");
    if (o)
        import_from(o, doc);
    vxl_object_free(doc);
    return VXL_ERR_NONE;
}

} // extern "C"

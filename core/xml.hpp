// Internals shared by the XML model, reader and writer.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/xml.h"

#include <string>
#include <string_view>

namespace vxl::xml {

// The node types, the class names and the encodings.
#define VXL_XML_SYMBOLS(S, T)                                                                      \
    S(nodevalue) S(specified) S(document) S(element) S(attribute) S(text) S(comment) S(cdata)        \
    T(document_class, "vxl_xml_document") T(element_class, "vxl_xml_element")                      \
    T(attribute_class, "vxl_xml_attribute") T(text_class, "vxl_xml_text")                          \
    T(comment_class, "vxl_xml_comment") T(cdata_class, "vxl_xml_cdata") T(utf8, "utf-8")           \
    T(utf16, "utf-16") T(iso8859_1, "iso-8859-1") T(usascii, "us-ascii") S(macroman)
VXL_SYMBOLS(sym, VXL_XML_SYMBOLS);

// Class tests by the class record, so that a field of one class is never
// read from an object of another.
bool is_node(const void *o);
bool is_document(const void *o);
bool is_attribute(const void *o);
bool is_charnode(const void *o);

// Reads the file in the folder of that path id into the document, which
// takes its name and path; 0 or 'EROR' as the "read" message.
vxl_err read_file_in(vxl_xml_document *x, const char *name, short path);

// The value as text (empty for no value): the string, or the atoms printed.
std::string value_text(const vxl_xml_node *x);
std::string atoms_text(long count, const qor_atom *atoms);

// The document as written, in its encoding; false when a piece could not be
// converted (the text is then incomplete).
bool document_text(const vxl_xml_document *doc, std::string &text);

// Walks the nodes below root in document order without recursion, by the
// child and sibling links: enter(node, depth) answers whether to go into the
// node's children (depth 0 for root's children), and leave(node, depth) is
// called after the last of them.
template <typename Enter, typename Leave> void walk_below(const vxl_xml_node *root, Enter enter, Leave leave)
{
    const vxl_xml_node *n = root->firstchild;
    long depth = 0;
    while (n) {
        if (enter(n, depth) && n->firstchild) {
            n = n->firstchild;
            ++depth;
            continue;
        }
        while (!n->nextsibling) {
            n = n->parentnode;
            if (!n || n == root || depth == 0)
                return;
            leave(n, --depth);
        }
        n = n->nextsibling;
    }
}

// The text of a character node (empty when it has none).
inline std::string_view chardata(const vxl_xml_charnode *x)
{
    return x->data ? std::string_view(x->data, size_t(x->length)) : std::string_view();
}

} // namespace vxl::xml

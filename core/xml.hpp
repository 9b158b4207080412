// Internals shared by the XML model, reader and writer.
#pragma once

#include "vexil/xml.h"

#include <string>
#include <string_view>

namespace vxl::xml {

struct symbols {
    qor_symbol *nodevalue, *specified;
    qor_symbol *document, *element, *attribute, *text, *comment, *cdata; // node types
    qor_symbol *document_class, *element_class, *attribute_class, *text_class, *comment_class, *cdata_class;
    qor_symbol *utf8, *utf16, *iso8859_1, *usascii, *macroman;
};
// Filled by vxl_xml_init.
const symbols &sym();

// Class tests by the class record, so that a field of one class is never
// read from an object of another.
bool is_node(const void *o);
bool is_document(const void *o);
bool is_attribute(const void *o);
bool is_charnode(const void *o);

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

// Writing a document tree as XML text in the library's fixed layout, and
// posting a tree to the console.
#include "core/xml.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/memory.h"
#include "vexil/object.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

using vxl::xml::sym;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Attribute values escape the quote and keep tabs and line breaks as
// character references, which the parser would otherwise turn into blanks;
// text escapes what would start markup.
enum class escape_set { attribute, text };

const char *entity(char c, escape_set set)
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: break;
    }
    if (set == escape_set::text)
        return nullptr;
    switch (c) {
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return nullptr;
    }
}

void append_escaped(std::string &out, std::string_view s, escape_set set)
{
    for (char c : s) {
        if (const char *e = entity(c, set))
            out += e;
        else
            out += c;
    }
}

// The document's text as it is put together: each piece is converted from
// Mac Roman into the document's encoding on its own; a piece that cannot be
// converted is left out (the converter has said why).
struct writer {
    qor_symbol *encoding;
    std::string out;

    void piece(const std::string &s)
    {
        if (s.empty())
            return;
        auto *cv = static_cast<vxl_charset_converter *>(
            vxl_object_new(gensym("vxl_charset_converter"), sym().macroman, encoding));
        if (!cv)
            return;
        char *converted = nullptr;
        long n = 0;
        if (vxl_charset_convert(cv, s.data(), long(s.size()), &converted, &n) == VXL_ERR_NONE) {
            out.append(converted, size_t(n));
            sysmem_freeptr(converted);
        }
        vxl_object_free(cv);
    }

    void node(const vxl_xml_node *x, long depth)
    {
        std::string tabs(size_t(depth), '\t');
        if (x->nodetype == sym().element)
            element(x, depth, tabs);
        else if (x->nodetype == sym().text && vxl::xml::is_charnode(x))
            text(vxl::xml::chardata(reinterpret_cast<const vxl_xml_charnode *>(x)), tabs);
        else if (x->nodetype == sym().comment && vxl::xml::is_charnode(x))
            piece(tabs + "<!--" + std::string(vxl::xml::chardata(reinterpret_cast<const vxl_xml_charnode *>(x))) +
                  "-->\n");
        else if (x->nodetype == sym().cdata && vxl::xml::is_charnode(x))
            piece(tabs + "<![CDATA[" +
                  std::string(vxl::xml::chardata(reinterpret_cast<const vxl_xml_charnode *>(x))) + "]]>\n");
    }

    void element(const vxl_xml_node *x, long depth, const std::string &tabs)
    {
        std::string line = tabs + "<" + x->nodename->s_name;
        long n = x->attributes ? vxl_linklist_getsize(x->attributes) : 0;
        for (long i = 0; i < n; ++i) {
            auto *a = static_cast<const vxl_xml_node *>(vxl_linklist_getindex(x->attributes, i));
            line += ' ';
            line += a->nodename->s_name;
            line += "=\"";
            append_escaped(line, vxl::xml::value_text(a), escape_set::attribute);
            line += '"';
        }
        if (!x->firstchild) {
            piece(line + " />\n");
            return;
        }
        piece(line + ">\n");
        for (const vxl_xml_node *c = x->firstchild; c; c = c->nextsibling)
            node(c, depth + 1);
        piece(tabs + "</" + x->nodename->s_name + ">\n");
    }

    // One line per line of text that is not blank, without its leading blanks.
    void text(std::string_view s, const std::string &tabs)
    {
        size_t i = 0;
        auto skip_blanks = [&] {
            while (i < s.size() && is_blank(s[i]))
                ++i;
        };
        for (skip_blanks(); i < s.size() && s[i]; skip_blanks()) {
            size_t end = s.find_first_of(std::string_view("\0\n\r", 3), i);
            if (end == std::string_view::npos)
                end = s.size();
            std::string line = tabs;
            append_escaped(line, s.substr(i, end - i), escape_set::text);
            piece(line + "\n");
            i = end;
        }
    }

    void document(const vxl_xml_document *doc)
    {
        if (doc->header)
            piece(std::string("<?xml version=\"1.0\" encoding=\"") + doc->encoding->s_name +
                  "\" standalone=\"yes\"?>\n\n");
        for (const vxl_xml_node *c = doc->node.firstchild; c; c = c->nextsibling)
            node(c, 0);
    }
};

void print_node(const vxl_xml_node *x, long depth)
{
    std::string indent(size_t(depth) * 4, ' ');
    std::string line = indent + "<" + x->nodename->s_name;
    long n = x->attributes ? vxl_linklist_getsize(x->attributes) : 0;
    for (long i = 0; i < n; ++i) {
        auto *a = static_cast<const vxl_xml_node *>(vxl_linklist_getindex(x->attributes, i));
        line += std::string(" ") + a->nodename->s_name + "=\"" + vxl::xml::value_text(a) + "\"";
    }
    void *o = const_cast<vxl_xml_node *>(x);
    if (!x->firstchild) {
        vxl_object_post(o, "%s />", line.c_str());
        return;
    }
    vxl_object_post(o, "%s>", line.c_str());
    for (const vxl_xml_node *c = x->firstchild; c; c = c->nextsibling)
        print_node(c, depth + 1);
    vxl_object_post(o, "%s</%s>", indent.c_str(), x->nodename->s_name);
}

} // namespace

namespace vxl::xml {

std::string document_text(const vxl_xml_document *doc)
{
    writer w{doc->encoding, {}};
    w.document(doc);
    return std::move(w.out);
}

} // namespace vxl::xml

extern "C" {

VXL_API vxl_err vxl_xml_document_write_buffer(vxl_xml_document *x, long *length, char **text)
{
    if (!vxl::xml::is_document(x) || !length || !text)
        return VXL_ERR_INVALID_PTR;
    std::string s;
    try {
        s = vxl::xml::document_text(x);
    } catch (const std::bad_alloc &) {
        return VXL_ERR_OUT_OF_MEM;
    }
    if (s.size() >= size_t(LONG_MAX))
        return VXL_ERR_OUT_OF_MEM;
    auto *p = static_cast<char *>(sysmem_newptr(long(s.size()) + 1));
    if (!p)
        return VXL_ERR_OUT_OF_MEM;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    *text = p;
    *length = long(s.size());
    return VXL_ERR_NONE;
}

VXL_API char *vxl_xml_convert_entities(const char *s, long *length)
{
    if (!s || !length || *length < 1)
        return nullptr;
    std::string_view in(s, size_t(*length - 1));
    std::string out;
    append_escaped(out, in, escape_set::attribute);
    if (out.size() == in.size())
        return nullptr;
    auto *p = static_cast<char *>(vxl_getbytes(long(out.size()) + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, out.c_str(), out.size() + 1);
    *length = long(out.size()) + 1;
    return p;
}

VXL_API vxl_err vxl_xml_document_print(vxl_xml_document *x)
{
    if (!vxl::xml::is_document(x))
        return VXL_ERR_INVALID_PTR;
    for (const vxl_xml_node *c = x->node.firstchild; c; c = c->nextsibling)
        print_node(c, 0);
    return VXL_ERR_NONE;
}

VXL_API void vxl_xml_node_print(vxl_xml_node *x, long depth)
{
    if (x)
        print_node(x, depth < 0 ? 0 : depth);
}

} // extern "C"

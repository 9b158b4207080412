// Writing a document tree as XML text in the library's fixed layout, and
// posting a tree to the console.
#include "core/boundary.hpp"
#include "core/xml.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/memory.h"
#include "vexil/object.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using vxl::xml::sym;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

unsigned char byte(char c)
{
    return static_cast<unsigned char>(c);
}

// Indentation follows the depth up to this many levels, so that the text of
// a deep tree grows with its depth, not with its square.
long indent_levels(long depth)
{
    return std::clamp(depth, 0L, long(VXL_XML_MAX_INDENT));
}

// What the writer needs to know of each Mac Roman character: its code point,
// whether XML can hold it at all, and whether it may start or continue a
// name. Name characters are asked of the parser itself, so that every name
// written is one the reader takes.
struct macroman_table {
    uint32_t code[256] = {};
    bool is_char[256] = {};
    bool name_start[256] = {}, name_char[256] = {};
};

bool parses(const std::string &text)
{
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (!p)
        return false;
    bool ok = XML_Parse(p, text.data(), int(text.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

std::string utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

macroman_table make_table()
{
    macroman_table t;
    for (int b = 0; b < 0x80; ++b)
        t.code[b] = uint32_t(b);
    // The upper half through the converter: each byte is one UTF-16 unit.
    char upper[0x80];
    for (int b = 0; b < 0x80; ++b)
        upper[b] = char(0x80 + b);
    auto *cv = static_cast<vxl_charset_converter *>(
        vxl_object_new(gensym("vxl_charset_converter"), sym().macroman, sym().utf16));
    char *wide = nullptr;
    long n = 0;
    if (cv && vxl_charset_convert(cv, upper, 0x80, &wide, &n) == VXL_ERR_NONE && n == 0x100)
        for (int b = 0; b < 0x80; ++b)
            t.code[0x80 + b] = uint32_t(byte(wide[2 * b]) << 8 | byte(wide[2 * b + 1]));
    sysmem_freeptr(wide);
    vxl_object_free(cv);
    for (int b = 0; b < 256; ++b) {
        uint32_t c = t.code[b];
        t.is_char[b] = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c < 0xFFFE);
        if (!t.is_char[b] || is_blank(char(b)))
            continue;
        std::string ch = utf8(c);
        t.name_start[b] = parses(std::string("<").append(ch).append("/>"));
        t.name_char[b] = parses(std::string("<a").append(ch).append("/>"));
    }
    return t;
}

const macroman_table &table()
{
    static const macroman_table t = make_table();
    return t;
}

// The encodings a document can record; any other writes as "utf-8", the
// encoding the model falls back to, so that the reader can take the text.
qor_symbol *target_encoding(qor_symbol *e)
{
    const vxl::xml::sym_t &y = sym();
    return e == y.utf8 || e == y.utf16 || e == y.iso8859_1 || e == y.usascii ? e : y.utf8;
}

// How the pieces of markup treat what they cannot carry as it is: text and
// attribute values use references, names the reader's name substitute, and
// comments and CDATA sections, where references mean nothing, the reader's
// substitute character.
enum class context { attribute, text, comment, cdata };

const char *entity(char c, context where)
{
    if (where == context::comment || where == context::cdata)
        return nullptr;
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: break;
    }
    if (where == context::text)
        return nullptr;
    // Attribute values keep tabs and line breaks as references, which the
    // parser would otherwise turn into blanks.
    switch (c) {
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    default: return nullptr;
    }
}

struct writer {
    qor_symbol *encoding;
    std::string out;
    bool failed = false;
    const macroman_table &chars = table();

    // Whether the encoding holds the Mac Roman character.
    bool holds(unsigned char b) const
    {
        if (encoding == sym().usascii)
            return b < 0x80;
        if (encoding == sym().iso8859_1)
            return chars.code[b] <= 0xFF;
        return true;
    }

    void append(std::string &line, std::string_view s, context where) const
    {
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            unsigned char b = byte(c);
            if (const char *e = entity(c, where)) {
                line += e;
            } else if (!chars.is_char[b]) {
                line += VXL_CHARSET_SUBSTITUTE;
            } else if (!holds(b)) {
                if (where == context::attribute || where == context::text)
                    line += "&#" + std::to_string(chars.code[b]) + ";";
                else
                    line += VXL_CHARSET_SUBSTITUTE;
            } else if (where == context::comment && c == '-' && (i + 1 == s.size() || s[i + 1] == '-')) {
                line += "- "; // a comment holds no "--" and does not end in "-"
            } else if (where == context::cdata && s.substr(i, 3) == "]]>") {
                line += "]]]]><![CDATA[>"; // the section ends and a new one goes on
                i += 2;
            } else {
                line += c;
            }
        }
    }

    void append_name(std::string &line, qor_symbol *name) const
    {
        std::string_view s = name && name->s_name ? name->s_name : "";
        if (s.empty())
            line += VXL_XML_NAME_SUBSTITUTE;
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char b = byte(s[i]);
            bool fits = holds(b) && (i == 0 ? chars.name_start[b] : chars.name_char[b]);
            line += fits ? s[i] : VXL_XML_NAME_SUBSTITUTE;
        }
    }

    // Every character of a piece is one the encoding holds, so only a failure
    // of the converter itself stops it; the text is then incomplete.
    void piece(const std::string &s)
    {
        if (s.empty() || failed)
            return;
        auto *cv = static_cast<vxl_charset_converter *>(
            vxl_object_new(gensym("vxl_charset_converter"), sym().macroman, encoding));
        char *converted = nullptr;
        long n = 0;
        if (cv && vxl_charset_convert(cv, s.data(), long(s.size()), &converted, &n) == VXL_ERR_NONE) {
            out.append(converted, size_t(n));
            sysmem_freeptr(converted);
        } else {
            failed = true;
        }
        vxl_object_free(cv);
    }

    static std::string_view chardata(const vxl_xml_node *x)
    {
        return vxl::xml::chardata(reinterpret_cast<const vxl_xml_charnode *>(x));
    }

    // Writes a node that has no children to write, or the start tag of an
    // element that has; true for the latter.
    bool enter(const vxl_xml_node *x, long depth)
    {
        std::string tabs(size_t(indent_levels(depth)), '\t');
        bool charnode = vxl::xml::is_charnode(x);
        if (x->nodetype == sym().element)
            return start_tag(x, tabs);
        if (charnode && x->nodetype == sym().text) {
            text(chardata(x), tabs);
        } else if (charnode && x->nodetype == sym().comment) {
            std::string line = tabs + "<!--";
            append(line, chardata(x), context::comment);
            piece(line + "-->\n");
        } else if (charnode && x->nodetype == sym().cdata) {
            std::string line = tabs + "<![CDATA[";
            append(line, chardata(x), context::cdata);
            piece(line + "]]>\n");
        }
        return false;
    }

    bool start_tag(const vxl_xml_node *x, const std::string &tabs)
    {
        std::string line = tabs + "<";
        append_name(line, x->nodename);
        // Names that the encoding or the substitutes make equal would repeat
        // an attribute, which no reader takes: the last one stays, as when
        // such an attribute is set again.
        std::vector<std::pair<std::string, const vxl_xml_node *>> attrs;
        std::unordered_map<std::string, size_t> last;
        long n = x->attributes ? vxl_linklist_getsize(x->attributes) : 0;
        for (long i = 0; i < n; ++i) {
            auto *a = static_cast<const vxl_xml_node *>(vxl_linklist_getindex(x->attributes, i));
            if (!vxl::xml::is_node(a))
                continue;
            std::string name;
            append_name(name, a->nodename);
            last[name] = attrs.size();
            attrs.emplace_back(std::move(name), a);
        }
        for (size_t i = 0; i < attrs.size(); ++i) {
            if (last[attrs[i].first] != i)
                continue;
            line += ' ' + attrs[i].first + "=\"";
            append(line, vxl::xml::value_text(attrs[i].second), context::attribute);
            line += '"';
        }
        piece(line + (x->firstchild ? ">\n" : " />\n"));
        return x->firstchild != nullptr;
    }

    void leave(const vxl_xml_node *x, long depth)
    {
        std::string line(size_t(indent_levels(depth)), '\t');
        line += "</";
        append_name(line, x->nodename);
        piece(line + ">\n");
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
            append(line, s.substr(i, end - i), context::text);
            piece(line + "\n");
            i = end;
        }
    }

    void document(const vxl_xml_document *doc)
    {
        if (doc->header)
            piece(std::string("<?xml version=\"1.0\" encoding=\"") + encoding->s_name + "\" standalone=\"yes\"?>\n\n");
        vxl::xml::walk_below(
            &doc->node, [&](const vxl_xml_node *x, long depth) { return enter(x, depth); },
            [&](const vxl_xml_node *x, long depth) { leave(x, depth); });
    }
};

// Posts a node and what is below it, one line per node, four blanks a level.
void print_tree(const vxl_xml_node *root, long depth, bool root_too)
{
    auto indent = [&](long d) { return std::string(size_t(indent_levels(depth + d)) * 4, ' '); };
    auto enter = [&](const vxl_xml_node *x, long d) {
        std::string line = indent(d) + "<" + x->nodename->s_name;
        long n = x->attributes ? vxl_linklist_getsize(x->attributes) : 0;
        for (long i = 0; i < n; ++i) {
            auto *a = static_cast<const vxl_xml_node *>(vxl_linklist_getindex(x->attributes, i));
            if (vxl::xml::is_node(a))
                line += std::string(" ") + a->nodename->s_name + "=\"" + vxl::xml::value_text(a) + "\"";
        }
        vxl_object_post(const_cast<vxl_xml_node *>(x), x->firstchild ? "%s>" : "%s />", line.c_str());
        return true;
    };
    auto leave = [&](const vxl_xml_node *x, long d) {
        vxl_object_post(const_cast<vxl_xml_node *>(x), "%s</%s>", indent(d).c_str(), x->nodename->s_name);
    };
    if (!root_too) {
        vxl::xml::walk_below(root, enter, leave);
        return;
    }
    enter(root, 0);
    if (root->firstchild) {
        ++depth;
        vxl::xml::walk_below(root, enter, leave);
        --depth;
        leave(root, 0);
    }
}

} // namespace

namespace vxl::xml {

bool document_text(const vxl_xml_document *doc, std::string &text)
{
    writer w{target_encoding(doc->encoding), {}};
    w.document(doc);
    text = std::move(w.out);
    return !w.failed;
}

} // namespace vxl::xml

extern "C" {

VXL_API vxl_err vxl_xml_document_write_buffer(vxl_xml_document *x, long *length, char **text)
{
    if (!vxl::xml::is_document(x) || !length || !text)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        std::string s;
        if (!vxl::xml::document_text(x, s))
            return vxl_err(VXL_ERR_GENERIC);
        if (s.size() >= size_t(LONG_MAX))
            return vxl_err(VXL_ERR_OUT_OF_MEM);
        auto *p = static_cast<char *>(sysmem_newptr(long(s.size()) + 1));
        if (!p)
            return vxl_err(VXL_ERR_OUT_OF_MEM);
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
        *text = p;
        *length = long(s.size());
        return vxl_err(VXL_ERR_NONE);
    });
}

VXL_API char *vxl_xml_convert_entities(const char *s, long *length)
{
    if (!s || !length || *length < 1)
        return nullptr;
    std::string_view in(s, size_t(*length - 1));
    return vxl::guarded(nullptr, [&]() -> char * {
        std::string out;
        for (char c : in) {
            const char *e = entity(c, context::attribute);
            out += e ? e : std::string(1, c);
        }
        if (out.size() == in.size())
            return nullptr;
        auto *p = static_cast<char *>(vxl_getbytes(long(out.size()) + 1));
        if (!p)
            return nullptr;
        std::memcpy(p, out.c_str(), out.size() + 1);
        *length = long(out.size()) + 1;
        return p;
    });
}

VXL_API vxl_err vxl_xml_document_print(vxl_xml_document *x)
{
    if (!vxl::xml::is_document(x))
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        print_tree(&x->node, 0, false);
        return VXL_ERR_NONE;
    });
}

VXL_API void vxl_xml_node_print(vxl_xml_node *x, long depth)
{
    if (!x)
        return;
    vxl::guarded([&] { print_tree(x, depth < 0 ? 0 : depth, true); });
}

} // extern "C"

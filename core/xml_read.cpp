// Reading XML text into a document tree with expat.
#include "core/boundary.hpp"
#include "core/xml.hpp"
#include "vexil/error.h"
#include "vexil/object.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using vxl::xml::sym;

// The parser's user data: the document and the character data of the
// current run, kept whole until the run ends so that no text is cut.
struct parse_context {
    vxl_xml_document *doc;
    XML_Parser parser;
    std::string run;
    const char *abort_reason = nullptr; // set when a handler stops the parser
};

// Parser output is always UTF-8; the tree holds Mac Roman.
std::optional<std::string> decode(std::string_view utf8, char substitute)
{
    char *out = nullptr;
    long n = 0;
    if (utf8.size() >= size_t(LONG_MAX) ||
        vxl_charset_utf8_to_macroman(utf8.data(), long(utf8.size()), substitute, &out, &n) != VXL_ERR_NONE)
        return std::nullopt;
    std::string s(out, size_t(n));
    sysmem_freeptr(out);
    return s;
}

std::optional<std::string> decode_name(const char *name)
{
    return decode(name ? name : "", VXL_XML_NAME_SUBSTITUTE);
}

vxl_xml_node *current(vxl_xml_document *doc)
{
    return doc->parsenode ? doc->parsenode : &doc->node;
}

void stop(parse_context &c, const char *reason)
{
    if (!c.abort_reason)
        c.abort_reason = reason;
    XML_StopParser(c.parser, XML_FALSE);
}

const char *const out_of_memory = "out of memory";

// Ends the current run of character data: into the CDATA node being read,
// onto a text node that is the last child, or into a new text node.
bool flush(parse_context &c)
{
    if (c.run.empty())
        return true;
    std::optional<std::string> text = decode(c.run, VXL_CHARSET_SUBSTITUTE);
    c.run.clear();
    if (!text)
        return false;
    vxl_xml_node *p = current(c.doc);
    if (p->nodetype == sym().cdata && vxl::xml::is_charnode(p))
        return vxl_xml_charnode_appenddata(reinterpret_cast<vxl_xml_charnode *>(p), text->c_str()) == 0;
    vxl_xml_node *last = p->lastchild;
    if (last && last->nodetype == sym().text && vxl::xml::is_charnode(last))
        return vxl_xml_charnode_appenddata(reinterpret_cast<vxl_xml_charnode *>(last), text->c_str()) == 0;
    vxl_xml_text *t = vxl_xml_document_createtextnode(c.doc, text->c_str());
    if (!t)
        return false;
    if (vxl_xml_node_appendchild(p, &t->node) != VXL_ERR_NONE) {
        vxl_object_free(t);
        return false;
    }
    return true;
}

parse_context &context(void *user)
{
    return *static_cast<parse_context *>(user);
}

// Runs a handler's work; nothing may throw back into the parser.
template <typename F> void handle(void *user, F work)
{
    parse_context &c = context(user);
    if (!vxl::guarded([&] { work(c); }))
        stop(c, out_of_memory);
}

// Every handler but character data first ends the run.
bool begin_event(parse_context &c)
{
    if (flush(c))
        return true;
    stop(c, out_of_memory);
    return false;
}

// An element appended to the current parse node, which it becomes, with its
// attributes; what it allocates may throw.
void start_element(vxl_xml_document *doc, const char *name, const char **atts)
{
    std::optional<std::string> tag = decode_name(name);
    vxl_xml_element *e = tag ? vxl_xml_document_createelement(doc, gensym(tag->c_str())) : nullptr;
    if (!e || vxl_xml_node_appendchild(current(doc), e) != VXL_ERR_NONE) {
        vxl_object_free(e);
        return;
    }
    doc->parsenode = e;
    ++doc->parsedepth;
    for (const char **a = atts; a && a[0] && a[1]; a += 2) {
        std::optional<std::string> key = decode_name(a[0]);
        std::optional<std::string> value = decode(a[1], VXL_CHARSET_SUBSTITUTE);
        vxl_xml_attribute *n = key && value ? vxl_xml_document_createattribute(doc, gensym(key->c_str())) : nullptr;
        if (!n)
            continue;
        vxl_xml_node_setnodevalasstring(&n->node, value->c_str());
        n->specified = 1;
        if (vxl_xml_element_setattributenode(e, n) != VXL_ERR_NONE)
            vxl_object_free(n);
    }
}

void on_declaration(void *user, const XML_Char *, const XML_Char *encoding, int)
{
    // No encoding, or one outside the four, records "utf-8" without a header.
    handle(user,
           [&](parse_context &c) { vxl_xml_document_createheader(c.doc, encoding ? gensym(encoding) : nullptr); });
}

void on_start(void *user, const XML_Char *name, const XML_Char **atts)
{
    handle(user, [&](parse_context &c) {
        if (!begin_event(c))
            return;
        if (c.doc->parsedepth >= VXL_XML_MAX_DEPTH) {
            stop(c, "elements nested too deeply");
            return;
        }
        int64_t depth = c.doc->parsedepth;
        start_element(c.doc, name, atts);
        if (c.doc->parsedepth == depth)
            stop(c, out_of_memory);
    });
}

void on_end(void *user, const XML_Char *name)
{
    handle(user, [&](parse_context &c) {
        if (begin_event(c))
            vxl_xml_document_xmlparse_element_end(c.doc, name);
    });
}

void on_characters(void *user, const XML_Char *s, int len)
{
    handle(user, [&](parse_context &c) {
        if (len > 0)
            c.run.append(s, size_t(len));
    });
}

void on_comment(void *user, const XML_Char *data)
{
    handle(user, [&](parse_context &c) {
        if (!begin_event(c))
            return;
        std::optional<std::string> text = decode(data ? data : "", VXL_CHARSET_SUBSTITUTE);
        vxl_xml_comment *x = text ? vxl_xml_document_createcomment(c.doc, text->c_str()) : nullptr;
        if (!x || vxl_xml_node_appendchild(current(c.doc), &x->node) != VXL_ERR_NONE) {
            vxl_object_free(x);
            stop(c, out_of_memory);
        }
    });
}

void on_cdata_start(void *user)
{
    handle(user, [&](parse_context &c) {
        if (!begin_event(c))
            return;
        vxl_xml_cdata *x = vxl_xml_document_createcdatasection(c.doc, nullptr);
        if (!x || vxl_xml_node_appendchild(current(c.doc), &x->node) != VXL_ERR_NONE) {
            vxl_object_free(x);
            stop(c, out_of_memory);
            return;
        }
        c.doc->parsenode = &x->node;
        ++c.doc->parsedepth;
    });
}

void on_cdata_end(void *user)
{
    handle(user, [&](parse_context &c) {
        if (!begin_event(c))
            return;
        --c.doc->parsedepth;
        c.doc->parsenode = current(c.doc)->parentnode;
    });
}

void on_doctype_start(void *, const XML_Char *, const XML_Char *, const XML_Char *, int) {}
void on_doctype_end(void *) {}
void on_default(void *, const XML_Char *, int) {}

// The two console lines of a parse error: where, and the text of that line.
void report_error(parse_context &c, std::string_view bytes)
{
    XML_Index at = XML_GetCurrentByteIndex(c.parser);
    size_t offset = size_t(std::clamp<XML_Index>(at, 0, XML_Index(bytes.size())));
    const char *what = c.abort_reason ? c.abort_reason : XML_ErrorString(XML_GetErrorCode(c.parser));
    vxl_object_error(nullptr, "vxl_xml_document: error reading file at byte offset %d / %s",
                     int(std::min<size_t>(offset, INT_MAX)), what ? what : "");
    // Lines end in LF, CR or CR LF: the file's bytes are parsed as they are.
    long line = 1;
    for (size_t i = 0; i < offset; ++i)
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++line;
    std::string_view rest = bytes.substr(offset, 255);
    rest = rest.substr(0, rest.find_first_of(std::string_view("\0\n\r", 3)));
    vxl_object_error(nullptr, "line (%ld): %.*s", line, int(rest.size()), rest.data());
}

// Parses the bytes into the document's current parse node.
vxl_err parse(vxl_xml_document *doc, std::string_view bytes)
{
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> owner(XML_ParserCreate(nullptr), XML_ParserFree);
    XML_Parser p = owner.get();
    if (!p) {
        vxl_object_error(nullptr, "vxl_xml_document: could not allocate memory for parser");
        return VXL_ERR_GENERIC;
    }
    parse_context c{doc, p, {}};
    XML_SetUserData(p, &c);
    XML_SetXmlDeclHandler(p, on_declaration);
    XML_SetElementHandler(p, on_start, on_end);
    XML_SetCharacterDataHandler(p, on_characters);
    XML_SetCommentHandler(p, on_comment);
    XML_SetCdataSectionHandler(p, on_cdata_start, on_cdata_end);
    XML_SetDoctypeDeclHandler(p, on_doctype_start, on_doctype_end);
    // With a default handler, references to entities of the document's own
    // DTD are not expanded: their text is dropped.
    XML_SetDefaultHandler(p, on_default);

    // The parser takes an int length: larger texts go in pieces.
    XML_Status status = XML_STATUS_OK;
    std::string_view rest = bytes;
    do {
        size_t n = std::min<size_t>(rest.size(), INT_MAX);
        status = XML_Parse(p, rest.data(), int(n), n == rest.size());
        rest.remove_prefix(n);
    } while (status == XML_STATUS_OK && !rest.empty());

    bool kept = flush(c); // the text before an error stays too
    vxl_err result = VXL_ERR_NONE;
    if (status != XML_STATUS_OK || !kept) {
        if (!kept && !c.abort_reason)
            c.abort_reason = out_of_memory;
        report_error(c, bytes);
        result = VXL_ERR_GENERIC;
    }
    return result;
}

// Replaces the document's children with the parsed bytes.
vxl_err read_bytes(vxl_xml_document *doc, std::string_view bytes)
{
    vxl_xml_node_removeallchildren(&doc->node);
    doc->parsenode = &doc->node;
    doc->parsedepth = 0;
    vxl_err e = vxl::guarded_err([&] { return parse(doc, bytes); });
    doc->parsenode = nullptr;
    doc->parsedepth = 0;
    return e;
}

} // namespace

extern "C" {

VXL_API void vxl_xml_document_xmlparse_element_start(void *d, const char *name, const char **atts)
{
    auto *doc = static_cast<vxl_xml_document *>(d);
    if (vxl::xml::is_document(doc))
        vxl::guarded([&] { start_element(doc, name, atts); });
}

VXL_API void vxl_xml_document_xmlparse_element_end(void *d, const char *)
{
    auto *doc = static_cast<vxl_xml_document *>(d);
    if (!vxl::xml::is_document(doc))
        return;
    --doc->parsedepth;
    if (doc->parsenode)
        doc->parsenode = doc->parsenode->parentnode;
}

VXL_API vxl_err vxl_xml_document_read_buffer(vxl_xml_document *x, const char *text)
{
    if (!vxl::xml::is_document(x) || !text)
        return VXL_ERR_GENERIC;
    return read_bytes(x, text);
}

VXL_API vxl_err vxl_xml_document_read_bytes(vxl_xml_document *x, const char *bytes, long length)
{
    if (!vxl::xml::is_document(x) || length < 0 || (length > 0 && !bytes))
        return VXL_ERR_GENERIC;
    return read_bytes(x, std::string_view(bytes ? bytes : "", size_t(length)));
}

} // extern "C"

// Reading XML text into documents and writing them back in the fixed layout.
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The caller owns the document and releases it with vxl_object_free, which also frees the tree
// below it.
vxl_xml_document *new_document()
{
    return static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
}

// The writer allocates the buffer and the caller releases it, so the bytes are copied first. The
// length comes from n rather than from a terminator because UTF-16 output contains zero bytes. A
// failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
std::string written(vxl_xml_document *d)
{
    long n = 0;
    char *text = nullptr;
    EXPECT_EQ(vxl_xml_document_write_buffer(d, &n, &text), VXL_ERR_NONE);
    std::string s(text ? text : "", size_t(n));
    sysmem_freeptr(text);
    return s;
}

// Replaces whatever tree the document held, which lets a test read into the same document again.
// The explicit length keeps zero bytes inside UTF-16 input.
vxl_err read(vxl_xml_document *d, const std::string &bytes)
{
    return vxl_xml_document_read_bytes(d, bytes.data(), long(bytes.size()));
}

// Valid for text, comment and CDATA nodes, whose structure begins with the plain node; an element
// must not be passed. The bytes are in the tree's own Mac Roman encoding.
std::string chardata(const vxl_xml_node *x)
{
    auto *c = reinterpret_cast<const vxl_xml_charnode *>(x);
    return c->data ? std::string(c->data, size_t(c->length)) : std::string();
}

std::string value(vxl_xml_node *e, const char *name)
{
    vxl_xml_attribute *a = vxl_xml_element_getattributenode(e, gensym(name));
    return a && a->node.nodevaluestring ? a->node.nodevaluestring : "<none>";
}

// A text as the writer lays it out: its lines without leading blanks, blank
// lines left out.
std::string lines(const std::string &t)
{
    std::string out;
    size_t i = 0;
    while (i < t.size()) {
        // Either character ends a line, so "\r\n" yields an extra empty line between the two,
        // which the blank test below drops.
        size_t end = t.find_first_of("\r\n", i);
        std::string line = t.substr(i, end == std::string::npos ? std::string::npos : end - i);
        size_t start = line.find_first_not_of(" \t");
        // Trailing blanks stay: "  one \r\n\n\ttwo" becomes "one |two".
        if (start != std::string::npos)
            out.append(out.empty() ? "" : "|").append(line, start);
        i = end == std::string::npos ? t.size() : end + 1;
    }
    return out;
}

// The elements, attributes and texts of a tree, one per line, texts by
// their lines and blank ones left out.
void outline(const vxl_xml_node *x, std::string &out)
{
    // Calls itself once per element level, so it suits the small trees compared here; the very
    // deep trees further down are checked without it.
    for (const vxl_xml_node *c = x->firstchild; c; c = c->nextsibling) {
        // Node types are symbols, so comparing pointers is enough.
        if (c->nodetype == gensym("element")) {
            out += std::string("<") + c->nodename->s_name + ">";
            // An element may have no attribute list at all, so the pointer is tested before the
            // size is asked for.
            for (long i = 0; c->attributes && i < vxl_linklist_getsize(c->attributes); ++i) {
                auto *a = static_cast<vxl_xml_node *>(vxl_linklist_getindex(c->attributes, i));
                out += std::string(" ") + a->nodename->s_name + "=" + (a->nodevaluestring ? a->nodevaluestring : "");
            }
            out += "\n";
            outline(c, out);
            // The closing mark keeps nesting visible: without it, a child and a following sibling
            // would give the same outline.
            out += "</>\n";
        } else {
            // The writer lays text out again with new indentation, so text is compared by its
            // lines. Comments and CDATA must survive byte for byte and are taken whole.
            bool text = c->nodetype == gensym("text");
            std::string t = text ? lines(chardata(c)) : chardata(c);
            // Indentation between elements reads back as blank text nodes, which the original tree
            // does not have. Leaving them out lets the two outlines match.
            if (!t.empty() || !text)
                out += std::string(c->nodetype->s_name) + ":" + t + "\n";
        }
    }
}

// Starts below the document node, which adds no line of its own.
std::string outline(const vxl_xml_document *d)
{
    std::string out;
    outline(&d->node, out);
    return out;
}

class XmlIo : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialize(); }
    void SetUp() override { doc = new_document(); }
    // Frees whichever document doc points to at the end, so a test that replaces it must free the
    // old one first.
    void TearDown() override { vxl_object_free(doc); }

    // The node is made by the document and then handed to the tree. The returned pointer is
    // borrowed and goes away with the tree.
    vxl_xml_node *add(vxl_xml_node *parent, const char *name)
    {
        vxl_xml_node *e = vxl_xml_document_createelement(doc, gensym(name));
        vxl_xml_node_appendchild(parent, e);
        return e;
    }
    void add_char(vxl_xml_node *parent, vxl_xml_charnode *c) { vxl_xml_node_appendchild(parent, &c->node); }

    // Reads its own written text into a second document: the same tree, and
    // the same bytes when written once more.
    void expect_stable_round_trip()
    {
        std::string first = written(doc);
        vxl_xml_document *again = new_document();
        ASSERT_EQ(read(again, first), VXL_ERR_NONE) << first;
        // The outlines are compared rather than the nodes because the second tree also holds the
        // line breaks and tabs of the layout.
        EXPECT_EQ(outline(again), outline(doc));
        // Writing drops that extra white space again, so a second pass must give the same bytes.
        EXPECT_EQ(written(again), first);
        vxl_object_free(again);
    }

    vxl_xml_document *doc = nullptr;
    // Collects what the library posts. Tests that expect a quiet run check that it is still empty
    // at the end.
    test::console_capture console;
};

TEST_F(XmlIo, WritesTheFixedLayoutAndReadsItBack)
{
    vxl_xml_document_createheader(doc, gensym("utf-8"));
    vxl_xml_node *shader = add(&doc->node, "shader");
    vxl_xml_element_setattribute_sym(shader, gensym("name"), gensym("blur"));
    vxl_xml_attribute *note = vxl_xml_document_createattribute(doc, gensym("note"));
    // The value is stored as plain text; the ampersand is escaped on writing and turned back on
    // reading.
    vxl_xml_node_setnodevalasstring(&note->node, "a & b");
    vxl_xml_element_setattributenode(shader, note);
    vxl_xml_node *param = add(shader, "param");
    // A long, a float and a symbol become one value with blanks between them: "1 0.5 foo".
    qor_atom v[3];
    vxl_atom_setlong(&v[0], 1);
    vxl_atom_setfloat(&v[1], 0.5);
    vxl_atom_setsym(&v[2], gensym("foo"));
    vxl_xml_element_setattribute_sym(param, gensym("name"), gensym("amount"));
    vxl_xml_element_setattribute(param, gensym("value"), 3, v);
    add_char(shader, vxl_xml_document_createcomment(doc, " tuning "));
    vxl_xml_node *program = add(shader, "program");
    // Mixes "\n", "\r\n", an empty line and leading blanks. Each line is put at the indentation of
    // its element and the empty one disappears, but the two blanks after "line three" are kept.
    add_char(program, vxl_xml_document_createtextnode(doc, "  line one\n\t\t  line two\r\n\n   line three  \n"));
    add_char(program, vxl_xml_document_createcdatasection(doc, "x < y && z"));
    vxl_xml_node *empty = add(shader, "empty");
    // Blank text writes no line, yet it still counts as a child, so the element gets an opening
    // and a closing tag instead of the short "<empty />".
    add_char(empty, vxl_xml_document_createtextnode(doc, "   \n  "));
    add_char(shader, vxl_xml_document_createtextnode(doc, "a < b & c > d"));

    EXPECT_EQ(written(doc), "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                            "\n"
                            "<shader name=\"blur\" note=\"a &amp; b\">\n"
                            "\t<param name=\"amount\" value=\"1 0.5 foo\" />\n"
                            "\t<!-- tuning -->\n"
                            "\t<program>\n"
                            "\t\tline one\n"
                            "\t\tline two\n"
                            "\t\tline three  \n"
                            "\t\t<![CDATA[x < y && z]]>\n"
                            "\t</program>\n"
                            "\t<empty>\n"
                            "\t</empty>\n"
                            "\ta &lt; b &amp; c &gt; d\n"
                            "</shader>\n");

    std::string first = written(doc);
    vxl_xml_document *again = new_document();
    ASSERT_EQ(read(again, first), VXL_ERR_NONE);
    EXPECT_EQ(again->header, 1);
    EXPECT_EQ(written(again), first);
    vxl_xml_node *root = again->node.firstchild;
    EXPECT_EQ(value(root, "note"), "a & b");
    qor_linklist *params = vxl_xml_document_getelementsbytagname(again, gensym("param"));
    ASSERT_NE(params, nullptr);
    // The value reads back as a list of atoms and this call takes the first, so "1 0.5 foo" gives
    // 1.
    EXPECT_EQ(vxl_xml_element_getattribute_long(static_cast<vxl_xml_node *>(vxl_linklist_getindex(params, 0)),
                                                gensym("value")),
              1);
    // The list just refers to nodes of the tree, so it is dropped without freeing them; the tree
    // is still read below.
    vxl_linklist_chuck(params);
    EXPECT_EQ(again->node.firstchild->lastchild->nodetype, gensym("text"));
    // The layout around a text becomes part of it when read: a line break and tab in front, a line
    // break behind.
    EXPECT_EQ(chardata(root->lastchild), "\n\ta < b & c > d\n");
    vxl_object_free(again);
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(XmlIo, DeclarationsSetTheHeaderAndTheEncoding)
{
    // A declaration sets the header only when it names an encoding, and the name is compared as
    // written: "utf-8" sets it while "UTF-8" does not, although the encoding recorded is utf-8 in
    // both rows. Either kind of quote is accepted.
    const struct {
        std::string text;
        int header;
        const char *encoding;
    } rows[] = {
        {"<a/>", 0, "utf-8"},
        {"<?xml version=\"1.0\"?><a/>", 0, "utf-8"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 0, "utf-8"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", 1, "utf-8"},
        {"<?xml version=\"1.0\" encoding=\"us-ascii\" standalone=\"no\"?><a/>", 1, "us-ascii"},
        {"<?xml version='1.0' encoding='iso-8859-1'?><a/>", 1, "iso-8859-1"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        vxl_xml_document *d = new_document();
        ASSERT_EQ(read(d, r.text), VXL_ERR_NONE);
        EXPECT_EQ(d->header, r.header);
        EXPECT_EQ(d->encoding, gensym(r.encoding));
        std::string out = written(d);
        // The written text starts with a declaration exactly when the header is set.
        EXPECT_EQ(out.rfind("<?xml", 0) == 0, r.header == 1);
        // The last six characters are the whole element with its line end, whatever declaration
        // stands before it.
        EXPECT_EQ(out.substr(out.size() - 6), "<a />\n");
        vxl_object_free(d);
    }
}

TEST_F(XmlIo, TextIsDecodedIntoMacRomanAndEncodedBack)
{
    // In UTF-8, Latin-1 and UTF-16 the e acute is Mac Roman 0x8E inside the tree.
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<a v=\"\xE9\">caf\xE9</a>";
    // Latin-1 0xE9 is stored as 0x8E both in text and in the attribute value, and becomes 0xE9
    // again when written, as the document keeps its encoding.
    ASSERT_EQ(read(doc, latin1), VXL_ERR_NONE);
    EXPECT_EQ(chardata(doc->node.firstchild->firstchild), "caf\x8E");
    EXPECT_EQ(value(doc->node.firstchild, "v"), "\x8E");
    EXPECT_EQ(written(doc), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n\n"
                            "<a v=\"\xE9\">\n\tcaf\xE9\n</a>\n");

    // UTF-16 is written big-endian and reads back.
    vxl_xml_document_createheader(doc, gensym("utf-16"));
    std::string wide = written(doc);
    // Big-endian puts the zero byte before each ASCII character, and no byte order mark comes
    // first. The length is given because the literal contains zeros.
    EXPECT_EQ(wide.substr(0, 4), std::string("\0<\0?", 4));
    vxl_xml_document *again = new_document();
    ASSERT_EQ(read(again, wide), VXL_ERR_NONE);
    EXPECT_EQ(again->encoding, gensym("utf-16"));
    EXPECT_EQ(chardata(again->node.firstchild->firstchild), "\n\tcaf\x8E\n");
    // The text in this tree now has layout around it, but writing strips it, so the bytes are the
    // same as before.
    EXPECT_EQ(written(again), wide);
    vxl_object_free(again);

    // What Mac Roman lacks reads as substitutes, names staying names.
    vxl_object_free(doc);
    doc = new_document();
    // Two ideographs as an element name, one as an attribute name and one as a value, then an
    // emoji in the text. The e acute at the end exists in Mac Roman.
    ASSERT_EQ(read(doc, "<\xE6\x97\xA5\xE6\x9C\xAC \xE5\xB1\x9E=\"\xE5\x80\xA4\">smile \xF0\x9F\x98\x80 caf\xC3\xA9"
                        "</\xE6\x97\xA5\xE6\x9C\xAC>"),
              VXL_ERR_NONE);
    EXPECT_EQ(doc->header, 0);
    // There is one substitute per character, not per byte: six bytes of element name become "__",
    // and the four-byte emoji becomes a single "?". In names the substitute is "_" because "?" is
    // not allowed there.
    EXPECT_EQ(written(doc), "<__ _=\"?\">\n\tsmile ? caf\xC3\xA9\n</__>\n");
    expect_stable_round_trip();
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(XmlIo, CharacterDataIsKeptWhole)
{
    // A long run, split by the parser at entities and line ends, with
    // two-byte characters across every boundary.
    std::string text = "x";
    // The leading "x" puts the two-byte characters at odd offsets, so a boundary at an even offset
    // falls inside one of them. Every thousandth step adds an entity and a line end instead, six
    // in all.
    for (int i = 0; i < 6000; ++i)
        text += i % 1000 == 999 ? "&amp;\n" : "\xC3\xA9";
    ASSERT_EQ(read(doc, "<a>" + text + "</a>"), VXL_ERR_NONE);
    vxl_xml_node *a = doc->node.firstchild;
    // First and last child being the same node shows that the pieces were joined into one text
    // node.
    ASSERT_EQ(a->firstchild, a->lastchild);
    std::string expected = "x";
    // Each two-byte character is now one Mac Roman byte, and each "&amp;" a plain ampersand.
    for (int i = 0; i < 6000; ++i)
        expected += i % 1000 == 999 ? "&\n" : "\x8E";
    EXPECT_EQ(chardata(a->firstchild), expected);

    // Ignored markup between pieces does not split the text node either.
    ASSERT_EQ(read(doc, "<!DOCTYPE a [<!ENTITY e \"zz\">]><a>x&e;y<?pi data?>z<![CDATA[<c>]]></a>"), VXL_ERR_NONE);
    a = doc->node.firstchild;
    // The reference to the declared entity is dropped without its value, and the processing
    // instruction is dropped too, so x, y and z form one text. CDATA starts a node of its own.
    EXPECT_EQ(outline(doc), "<a>\ntext:xyz\ncdata:<c>\n</>\n");
}

TEST_F(XmlIo, EscapedTextAndValuesReadBackTheSame)
{
    // Covers the characters that need escaping: quotes, a line feed and a tab in a value, "]]>" in
    // text, and a carriage return at the start of a text.
    ASSERT_EQ(read(doc, "<a v=\"q&quot;&#10;&#9;&lt;'&gt;\" w='\"'>x &lt; y &amp;&amp; z &gt; ]]&gt;"
                        "<b>&#13;tail</b><!--c--></a>"),
              VXL_ERR_NONE);
    vxl_xml_node *a = doc->node.firstchild;
    EXPECT_EQ(value(a, "v"), "q\"\n\t<'>");
    EXPECT_EQ(value(a, "w"), "\"");
    EXPECT_EQ(chardata(a->firstchild), "x < y && z > ]]>");
    // Line feed and tab are written as references in a value because a parser turns the plain
    // characters into blanks. Each ">" is escaped, which also covers "]]>", not allowed in text.
    // The carriage return counts as a line end in the layout, so just "tail" is left of that text.
    EXPECT_EQ(written(doc), "<a v=\"q&quot;&#10;&#9;&lt;'&gt;\" w=\"&quot;\">\n"
                            "\tx &lt; y &amp;&amp; z &gt; ]]&gt;\n"
                            "\t<b>\n"
                            "\t\ttail\n"
                            "\t</b>\n"
                            "\t<!--c-->\n"
                            "</a>\n");
    expect_stable_round_trip();

    // Floats of a value set as atoms read back as the same numbers.
    const double numbers[] = {0.1, 1.0 / 3, 1e-9, 123456789.123456789, -2.0, 6.02214076e23};
    std::vector<qor_atom> atoms(std::size(numbers));
    for (size_t i = 0; i < atoms.size(); ++i)
        vxl_atom_setfloat(&atoms[i], numbers[i]);
    vxl_xml_element_setattribute(a, gensym("f"), long(atoms.size()), atoms.data());
    vxl_xml_document *again = new_document();
    ASSERT_EQ(read(again, written(doc)), VXL_ERR_NONE);
    long n = 0;
    qor_atom *back = nullptr;
    ASSERT_EQ(vxl_xml_element_getattribute(again->node.firstchild, gensym("f"), &n, &back), VXL_ERR_NONE);
    ASSERT_EQ(n, long(atoms.size()));
    for (long i = 0; i < n; ++i) {
        // The type is checked as well, because -2.0 read back as the long -2 would have the right
        // value but the wrong kind.
        EXPECT_EQ(back[i].a_type, QOR_A_FLOAT);
        EXPECT_EQ(back[i].a_w.w_float, numbers[i]);
    }
    // The atoms are allocated by the getter and belong to the caller. They are released with the
    // full byte size, since vxl_freebytes is told the size of its block.
    vxl_freebytes(back, n * long(sizeof(qor_atom)));
    vxl_object_free(again);
}

TEST_F(XmlIo, ParseErrorsReportWhereAndKeepWhatWasBuilt)
{
    const struct {
        std::string text;
        std::string where; // the first message from its " / "
        std::string line;
        const char *kept;  // outline of the tree afterwards
    } rows[] = {
        {"<a>\n<b>\n<c></b>\n</a>", "mismatched tag", "line (3): b>", "<a>\n<b>\n<c>\n</>\n</>\n</>\n"},
        {"<a>\r\n<b>\r\n</a>", "mismatched tag", "line (3): a>", "<a>\n<b>\n</>\n</>\n"},
        {"<a><b/>x&bad;</a>", "undefined entity", "line (1): &bad;</a>", "<a>\n<b>\n</>\ntext:x\n</>\n"},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>", "unknown encoding",
         "line (1): windows-1252\"?><a/>", ""},
        {"", "no element found", "line (1): ", ""},
        {"<a/><b/>", "junk after document element", "line (1): <b/>", "<a>\n</>\n"},
        {std::string(2000, '<').replace(1, 1999, std::string(1999, 'x')), "unclosed token", "", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text.substr(0, 60));
        // The capture outlives each row, so it is emptied to make the first two errors those of
        // this read.
        console.lines.clear();
        EXPECT_EQ(read(doc, r.text), VXL_ERR_GENERIC);
        auto errors = console.texts(QOR_CONSOLE_ERROR);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].rfind("vxl_xml_document: error reading file at byte offset ", 0), 0u);
        EXPECT_EQ(errors[0].substr(errors[0].find(" / ") + 3), r.where);
        // The last row leaves the line empty because its text is cut; just its length is checked.
        if (!r.line.empty()) {
            EXPECT_EQ(errors[1], r.line);
        }
        // At most 255 characters of the line are quoted after the prefix, so the 2000-character
        // token must come out shortened.
        EXPECT_LE(errors[1].size(), std::string("line (1): ").size() + 255);
        EXPECT_EQ(outline(doc), r.kept);
    }

    // One level more than allowed. Each tag is three bytes, so the reported offset is the end of
    // the tag that went too deep.
    std::string deep;
    for (int i = 0; i < VXL_XML_MAX_DEPTH + 1; ++i)
        deep += "<d>";
    console.lines.clear();
    EXPECT_EQ(read(doc, deep), VXL_ERR_GENERIC);
    ASSERT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 2u);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR)[0],
              "vxl_xml_document: error reading file at byte offset " + std::to_string(3 * (VXL_XML_MAX_DEPTH + 1)) +
                  " / elements nested too deeply");
    // Drops the one tag too many. The same nesting, closed properly, must then be accepted, which
    // fixes the limit at exactly VXL_XML_MAX_DEPTH.
    deep.resize(size_t(3 * VXL_XML_MAX_DEPTH));
    for (int i = 0; i < VXL_XML_MAX_DEPTH; ++i)
        deep += "</d>";
    EXPECT_EQ(read(doc, deep), VXL_ERR_NONE);
}

TEST_F(XmlIo, PrintPostsEveryLineWhole)
{
    // Percent signs in a name and in a value would be taken as conversions if the text were posted
    // as a format string.
    vxl_xml_node *root = add(&doc->node, "pct%s");
    vxl_xml_node_setnodevalasstring(root, "ignored");
    vxl_xml_attribute *a = vxl_xml_document_createattribute(doc, gensym("v"));
    // Long enough to reveal a line that is cut or split by a fixed buffer.
    std::string long_value(1500, 'z');
    vxl_xml_node_setnodevalasstring(&a->node, ("100%d & " + long_value).c_str());
    vxl_xml_element_setattributenode(root, a);
    vxl_xml_node *child = add(root, "child");
    add_char(child, vxl_xml_document_createtextnode(doc, "not printed"));
    console.lines.clear();
    EXPECT_EQ(vxl_object_method(doc, gensym("print")), nullptr);
    ASSERT_EQ(console.lines.size(), 5u);
    // Printing shows values as they are in the tree: the ampersand is not escaped, and the string
    // set on the element itself does not appear.
    EXPECT_EQ(console.lines[0].text, "<pct%s v=\"100%d & " + long_value + "\">");
    EXPECT_EQ(console.lines[1].text, "    <child>");
    // Four blanks per level. A text node shows its kind but not its characters.
    EXPECT_EQ(console.lines[2].text, "        <text />");
    EXPECT_EQ(console.lines[3].text, "    </child>");
    EXPECT_EQ(console.lines[4].text, "</pct%s>");
}

// What an encoding lacks is written so that it reads back: references in
// text and attribute values, the name substitute in names, the substitute
// character in comments and CDATA. In Mac Roman, 0x8E is e acute (Latin-1
// has it) and 0xAA the trade mark sign (Latin-1 lacks it).
TEST_F(XmlIo, WhatTheEncodingLacksIsWrittenSoThatItReadsBack)
{
    enum where { attribute_value, text, element_name, attribute_name, comment, cdata };
    struct row {
        where at;
        const char *tree;                     // the Mac Roman text put into the tree
        const char *ascii, *latin1, *unicode; // what reads back from each kind of encoding
    };
    const row rows[] = {
        {attribute_value, "caf\x8E \xAA", "caf\x8E \xAA", "caf\x8E \xAA", "caf\x8E \xAA"},
        {text, "caf\x8E \xAA", "caf\x8E \xAA", "caf\x8E \xAA", "caf\x8E \xAA"},
        {element_name, "caf\x8E", "caf_", "caf\x8E", "caf\x8E"},
        {attribute_name, "\x8Et\x8E", "_t_", "\x8Et\x8E", "\x8Et\x8E"},
        {comment, "caf\x8E \xAA", "caf? ?", "caf\x8E ?", "caf\x8E \xAA"},
        {cdata, "caf\x8E \xAA", "caf? ?", "caf\x8E ?", "caf\x8E \xAA"},
    };
    // "macroman" is no encoding a document can record: it writes as "utf-8".
    const struct {
        const char *name;
        int kind; // 0 ascii, 1 latin1, 2 unicode
    } encodings[] = {{"us-ascii", 0}, {"iso-8859-1", 1}, {"macroman", 2}, {"utf-8", 2}, {"utf-16", 2}};
    for (const auto &enc : encodings) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(enc.name) + " " + std::to_string(r.at));
            vxl_xml_document *d = new_document();
            vxl_xml_document_createheader(d, gensym(enc.name));
            // Set directly, past createheader, so that the writer itself meets a name it cannot
            // use and has to fall back.
            d->encoding = gensym(enc.name);
            d->header = 1;
            // The text under test goes into one place per row, and plain names and values fill the
            // others, so a failure points to that place alone.
            vxl_xml_node *root = vxl_xml_document_createelement(d, gensym(r.at == element_name ? r.tree : "root"));
            vxl_xml_node_appendchild(&d->node, root);
            vxl_xml_element_setattribute_sym(root, gensym(r.at == attribute_name ? r.tree : "a"),
                                             gensym(r.at == attribute_value ? r.tree : "v"));
            if (r.at == text)
                vxl_xml_node_appendchild(root, &vxl_xml_document_createtextnode(d, r.tree)->node);
            if (r.at == comment)
                vxl_xml_node_appendchild(root, &vxl_xml_document_createcomment(d, r.tree)->node);
            if (r.at == cdata)
                vxl_xml_node_appendchild(root, &vxl_xml_document_createcdatasection(d, r.tree)->node);

            console.lines.clear();
            std::string out = written(d);
            EXPECT_TRUE(console.lines.empty());
            if (enc.kind == 0) {
                for (char c : out)
                    ASSERT_LT(static_cast<unsigned char>(c), 0x80) << out;
            }
            vxl_xml_document *back = new_document();
            ASSERT_EQ(read(back, out), VXL_ERR_NONE) << out;
            // The name starting with 'm' is "macroman", the one encoding here that does not read
            // back under its own name.
            EXPECT_EQ(back->encoding, gensym(enc.kind == 2 && enc.name[0] == 'm' ? "utf-8" : enc.name));
            const char *expected = enc.kind == 0 ? r.ascii : enc.kind == 1 ? r.latin1 : r.unicode;
            vxl_xml_node *e = back->node.firstchild;
            ASSERT_NE(e, nullptr);
            // Index 0 is enough because the root was given exactly one attribute.
            vxl_xml_attribute *a = static_cast<vxl_xml_attribute *>(vxl_linklist_getindex(e->attributes, 0));
            switch (r.at) {
            case attribute_value: EXPECT_STREQ(a->node.nodevaluestring, expected); break;
            // Reading adds the line breaks and tabs of the layout to the text, and lines() takes
            // them off before comparing.
            case text: EXPECT_EQ(lines(chardata(e->firstchild)), expected); break;
            case element_name: EXPECT_STREQ(e->nodename->s_name, expected); break;
            case attribute_name: EXPECT_STREQ(a->node.nodename->s_name, expected); break;
            case comment:
            case cdata:
                ASSERT_NE(e->firstchild, nullptr);
                ASSERT_NE(e->firstchild->nextsibling, nullptr); // after the line break and tab
                EXPECT_EQ(chardata(e->firstchild->nextsibling), expected);
                break;
            }
            EXPECT_EQ(written(back), out); // and it stays as it is
            vxl_object_free(back);
            vxl_object_free(d);
        }
    }

    // The references a reader sees.
    ASSERT_EQ(read(doc, "<?xml version=\"1.0\" encoding=\"us-ascii\"?><root a=\"caf&#233;\"><t>caf&#233;</t></root>"),
              VXL_ERR_NONE);
    // 233 is the code point of e acute, 0xE9. Text and value both use the decimal reference.
    EXPECT_EQ(written(doc), "<?xml version=\"1.0\" encoding=\"us-ascii\" standalone=\"yes\"?>\n\n"
                            "<root a=\"caf&#233;\">\n\t<t>\n\t\tcaf&#233;\n\t</t>\n</root>\n");
    // Hexadecimal 2122 is decimal 8482. The sign is stored as one Mac Roman byte, so the form of
    // the reference is lost and it is written in decimal.
    ASSERT_EQ(read(doc, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><t a=\"&#x2122;\">x</t>"), VXL_ERR_NONE);
    EXPECT_EQ(written(doc), "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n\n"
                            "<t a=\"&#8482;\">\n\tx\n</t>\n");
}

// Trees made by code may hold what XML cannot say as it is; the text written
// is well-formed all the same, and reads back as near to the tree as XML allows.
TEST_F(XmlIo, TreesMadeByCodeWriteAsWellFormedText)
{
    // An element needs a name, so an empty one is written as "_".
    vxl_xml_node *root = add(&doc->node, "");
    // A digit cannot start a name. It is replaced rather than prefixed, which gives "_st".
    add(root, "1st");
    add(root, "a b<c");
    vxl_xml_node *bullet = add(root, "a\xA5"); // a bullet is no name character
    // The blank becomes "_", which makes this the same name as the next attribute. XML forbids
    // duplicates in one tag, so one is written, the later one with value 2.
    vxl_xml_element_setattribute_sym(bullet, gensym("x y"), gensym("1"));
    vxl_xml_element_setattribute_sym(bullet, gensym("x_y"), gensym("2")); // the same name once written
    // A comment may contain neither "--" nor a dash at its end, so a blank goes after each
    // offending dash: "a- -b- ".
    add_char(root, vxl_xml_document_createcomment(doc, "a--b-"));
    // The text contains the end mark of a section, so it is cut between "]]" and ">" and continued
    // in a second section.
    add_char(root, vxl_xml_document_createcdatasection(doc, "x]]>y"));
    // XML 1.0 has no way to write these control characters, not even as references, so each
    // becomes "?".
    add_char(root, vxl_xml_document_createtextnode(doc, "bell\x07 \x01"));
    vxl_xml_node *value = add(root, "v");
    vxl_xml_node_setnodevalasstring(value, "ignored");
    vxl_xml_element_setattribute_sym(value, gensym("q"), gensym("\x02\"&<"));

    std::string out = written(doc);
    EXPECT_EQ(out, "<_>\n"
                   "\t<_st />\n"
                   "\t<a_b_c />\n"
                   "\t<a_ x_y=\"2\" />\n"
                   "\t<!--a- -b- -->\n"
                   "\t<![CDATA[x]]]]><![CDATA[>y]]>\n"
                   "\tbell? ?\n"
                   "\t<v q=\"?&quot;&amp;&lt;\" />\n"
                   "</_>\n");
    vxl_xml_document *back = new_document();
    ASSERT_EQ(read(back, out), VXL_ERR_NONE);
    std::string split = out; // the CDATA text reads back as two sections
    // Read back, the sections are two nodes, and the writer puts each node on its own line. The
    // expected text therefore gets a line break and a tab where they used to touch.
    split.replace(split.find("]]]]><!"), 7, "]]]]>\n\t<!");
    EXPECT_EQ(written(back), split);
    vxl_object_free(back);
}

// Trees far deeper than a read allows are written, printed, searched and
// freed without recursion; indentation stops growing at its limit.
TEST_F(XmlIo, DeepTreesMadeByCodeWriteAndPrint)
{
    for (long depth : {20000L, 100000L}) {
        SCOPED_TRACE(depth);
        vxl_xml_document *d = new_document();
        // Follows the innermost element, so each new one is added directly below it without
        // searching down from the top.
        vxl_xml_node *at = &d->node;
        for (long i = 0; i < depth; ++i) {
            vxl_xml_node *e = vxl_xml_document_createelement(d, gensym("d"));
            ASSERT_EQ(vxl_xml_node_appendchild(at, e), VXL_ERR_NONE);
            at = e;
        }
        vxl_xml_node_appendchild(at, &vxl_xml_document_createtextnode(d, "bottom")->node);

        std::string out = written(d);
        std::string bottom = "\n";
        // The text lies far below the limit, so it has exactly VXL_XML_MAX_INDENT tabs in front of
        // it.
        bottom.append(VXL_XML_MAX_INDENT, '\t').append("bottom\n");
        EXPECT_EQ(out.substr(0, 6), "<d>\n\t<");
        EXPECT_NE(out.find(bottom), std::string::npos);
        // One line for each opening tag, one for each closing tag and one for the text: 40001 at a
        // depth of 20000.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2 * depth + 1);
        // With capped indentation the size grows in step with the depth; indenting every level in
        // full would make it grow with the square.
        EXPECT_LE(out.size(), size_t(2 * depth + 1) * (VXL_XML_MAX_INDENT + 8));

        console.lines.clear();
        EXPECT_EQ(vxl_xml_document_print(d), VXL_ERR_NONE);
        ASSERT_EQ(console.lines.size(), size_t(2 * depth + 1));
        // The opening tags fill the lines before index depth, so the text node stands exactly
        // there. Printing has the same limit, at four blanks per level.
        EXPECT_EQ(console.lines[size_t(depth)].text, std::string(4 * VXL_XML_MAX_INDENT, ' ') + "<text />");
        EXPECT_EQ(console.lines.back().text, "</d>");
        console.lines.clear();

        qor_linklist *all = vxl_xml_document_getelementsbytagname(d, gensym("d"));
        EXPECT_EQ(vxl_linklist_getsize(all), depth);
        vxl_linklist_chuck(all);
        vxl_object_free(d);
    }

    // A deep tree outside any document, made from the bottom up, frees too.
    vxl_xml_node *top = nullptr;
    // Each new element takes the whole tree built so far as its child, so appending must cope with
    // a subtree that is already deep.
    for (long i = 0; i < 100000; ++i) {
        vxl_xml_node *e = vxl_xml_document_createelement(doc, gensym("u"));
        if (top) {
            ASSERT_EQ(vxl_xml_node_appendchild(e, top), VXL_ERR_NONE);
        }
        top = e;
    }
    // This tree was never attached to doc, so TearDown would not release it with the document.
    vxl_object_free(top);
}

// Files: found on the search path and written to the default folder, or
// chosen in the dialogs.
class XmlFiles : public XmlIo {
protected:
    void SetUp() override
    {
        XmlIo::SetUp();
        // mkdtemp overwrites the X characters with the name it chose, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/vexil-xml-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = qor_searchpath_add(folder.c_str());
        ASSERT_NE(path, 0);
        // The default folder is shared by the whole process, so it is remembered here and put back
        // in TearDown.
        previous_default = path_getdefault();
        path_setdefault(path);
        qor_dialog_reset();
    }
    void TearDown() override
    {
        // The default and the search path are restored before the folder is deleted, so neither
        // goes on naming a folder that is gone.
        path_setdefault(previous_default);
        qor_searchpath_remove(folder.c_str());
        qor_dialog_reset();
        std::filesystem::remove_all(folder);
        XmlIo::TearDown();
    }

    // Sends the message as a patch would, with an argument count and atoms. A name makes one
    // symbol atom; without a name the count is 0, which leads to the file dialog. The error code
    // comes back in the pointer-wide result and is cast to its type.
    static vxl_err send(vxl_xml_document *d, const char *message, const char *name)
    {
        qor_atom a;
        vxl_atom_setsym(&a, name ? gensym(name) : nullptr);
        return reinterpret_cast<vxl_err>(
            vxl_object_method(d, gensym(message), reinterpret_cast<void *>(name ? 1 : 0), name ? &a : nullptr));
    }

    std::string file(const std::string &name)
    {
        // Binary mode keeps line ends and encoded bytes unchanged, so the content can be compared
        // with the written buffer.
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder;
    short path = 0, previous_default = 0;
};

TEST_F(XmlFiles, WriteAndReadByName)
{
    ASSERT_EQ(read(doc, "<a b=\"1\"><c>text</c></a>"), VXL_ERR_NONE);
    EXPECT_EQ(send(doc, "write", "out.xml"), VXL_ERR_NONE);
    // Writing records the name and folder it used in the document, and reading below records the
    // name as well.
    EXPECT_EQ(doc->filename, gensym("out.xml"));
    EXPECT_EQ(doc->path, path);
    EXPECT_EQ(file("out.xml"), written(doc));

    // Writing a shorter document over it leaves no tail of the old one.
    vxl_xml_node_removechild(doc->node.firstchild, doc->node.firstchild->firstchild);
    EXPECT_EQ(send(doc, "write", "out.xml"), VXL_ERR_NONE);
    // With its one child removed the element is written in the short form.
    EXPECT_EQ(file("out.xml"), "<a b=\"1\" />\n");

    vxl_xml_document *again = new_document();
    EXPECT_EQ(send(again, "read", "out.xml"), VXL_ERR_NONE);
    EXPECT_EQ(again->filename, gensym("out.xml"));
    EXPECT_EQ(written(again), "<a b=\"1\" />\n");
    // A missing file is reported through the result alone; nothing is posted, as the last check
    // shows.
    EXPECT_EQ(send(again, "read", "missing.xml"), VXL_ERR_GENERIC);
    vxl_object_free(again);
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(XmlFiles, DialogsChooseTheFile)
{
    ASSERT_EQ(read(doc, "<a/>"), VXL_ERR_NONE);
    // Cancelled: nothing is written, and nothing is read.
    EXPECT_EQ(send(doc, "write", nullptr), VXL_ERR_NONE);
    // Cancelling a save counts as success, since there is nothing to do, while cancelling a read
    // below is an error because no document was obtained.
    qor_dialog_record shown{};
    EXPECT_EQ(qor_dialog_shown(&shown), 1);
    EXPECT_EQ(shown.kind, QOR_DIALOG_SAVE);
    // The document came from memory and has no file name, so the dialog suggests this one.
    EXPECT_STREQ(shown.name, "untitled.xml");
    EXPECT_EQ(send(doc, "read", nullptr), VXL_ERR_GENERIC);

    // The answer is set just before the message that opens the dialog, once for saving and again
    // for reading.
    qor_dialog_answer((folder + "/chosen.xml").c_str());
    EXPECT_EQ(send(doc, "write", nullptr), VXL_ERR_NONE);
    EXPECT_EQ(file("chosen.xml"), "<a />\n");
    qor_dialog_answer((folder + "/chosen.xml").c_str());
    vxl_xml_document *again = new_document();
    EXPECT_EQ(send(again, "read", nullptr), VXL_ERR_NONE);
    EXPECT_EQ(written(again), "<a />\n");
    vxl_object_free(again);
}

TEST_F(XmlFiles, WriteReportsFilesItCannotMake)
{
    ASSERT_EQ(read(doc, "<a/>"), VXL_ERR_NONE);
    // 600 characters are more than common file systems accept for one name.
    const std::string too_long(600, 'n');
    for (const std::string &name : {std::string("no-such-folder/out.xml"), too_long}) {
        SCOPED_TRACE(name.substr(0, 40));
        console.lines.clear();
        EXPECT_EQ(send(doc, "write", name.c_str()), VXL_ERR_GENERIC);
        // A single message carries the whole name, so even the 600 characters must not be cut.
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
                  std::vector<std::string>{"vxl_xml_document_write: could not open file " + name});
        EXPECT_EQ(send(doc, "read", name.c_str()), VXL_ERR_GENERIC);
    }
    // A failed write may leave neither the folder it lacked nor a partial file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

} // namespace

// The XML document model: child lists, element attributes, values and
// character data.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Gives each test its own document and cleans up after it. Tests make elements through element(),
// which records them by name in loose, then link them into the tree or leave them apart. TearDown
// frees the recorded nodes that are still live and have no parent, then the document, so attached
// nodes are left to their owner. children() is the structural check: it walks the child list,
// compares it with the sibling, parent and end pointers, and returns the names as one string for
// comparison.
class XmlModel : public ::testing::Test {
protected:
    // Runs once for the suite, ahead of the first SetUp, which already creates an object by class
    // name.
    static void SetUpTestSuite() { initialize(); }

    void SetUp() override
    {
        doc = static_cast<vxl_xml_document *>(vxl_object_new(gensym("vxl_xml_document")));
        ASSERT_NE(doc, nullptr);
    }
    void TearDown() override
    {
        // The order of the conditions matters: an entry may point to a node that a test or an
        // earlier pass of this loop has freed, so parentnode is read only once object_islive has
        // passed. With P holding a, P comes first in map order and a is no longer live when
        // reached; a child visited before its parent is skipped because its parentnode is set.
        for (auto &[name, n] : loose)
            if (object_islive(n) && !n->parentnode && n->nodetype != gensym("attribute"))
                vxl_object_free(n);
        // The document goes last because the nodes above were created by it and refer to it
        // through ownerdocument.
        vxl_object_free(doc);
    }

    // Reusing a name overwrites the entry in loose, so the earlier node drops out of TearDown's
    // reach. A test that does so has to attach or free the earlier node itself.
    vxl_xml_node *element(const char *name)
    {
        vxl_xml_node *e = vxl_xml_document_createelement(doc, gensym(name));
        loose[name] = e;
        return e;
    }

    // The child names in list order, after checking every link against the list.
    static std::string children(vxl_xml_node *p)
    {
        std::string names;
        // childnodes may still be null on a node that has had no child, and that counts as an
        // empty list.
        long n = p->childnodes ? vxl_linklist_getsize(p->childnodes) : 0;
        std::vector<vxl_xml_node *> items;
        for (long i = 0; i < n; ++i)
            items.push_back(static_cast<vxl_xml_node *>(vxl_linklist_getindex(p->childnodes, i)));
        // These are EXPECT checks because the ASSERT macros return without a value, which a
        // function returning a string does not allow. An empty list must have null at both ends.
        EXPECT_EQ(p->firstchild, items.empty() ? nullptr : items.front());
        EXPECT_EQ(p->lastchild, items.empty() ? nullptr : items.back());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->parentnode, p);
            // The first item has no previous sibling and the last has no next one, so stale links
            // to a removed or moved node show up here.
            EXPECT_EQ(items[i]->previoussibling, i ? items[i - 1] : nullptr);
            EXPECT_EQ(items[i]->nextsibling, i + 1 < items.size() ? items[i + 1] : nullptr);
            names += items[i]->nodename->s_name;
        }
        EXPECT_EQ(vxl_xml_node_haschildnodes(p), items.empty() ? 0 : 1);
        return names;
    }

    static vxl_xml_charnode *charnode(vxl_xml_document *d, const char *text)
    {
        // A null text is allowed and gives a node whose data has not been set yet.
        return vxl_xml_document_createtextnode(d, text);
    }

    static std::string atoms_text(vxl_xml_node *x)
    {
        // Starting from a zero count and a null pointer makes the call allocate the text. It then
        // stores the byte size in n, which vxl_freebytes needs back.
        long n = 0;
        char *s = nullptr;
        EXPECT_EQ(vxl_xml_node_getnodevalasstring(x, &n, &s), VXL_ERR_NONE);
        // Needs a non-null string even for a node without a value, which is expected to read as
        // empty text.
        std::string out(s);
        vxl_freebytes(s, n);
        return out;
    }

    vxl_xml_document *doc = nullptr;
    // Holds plain pointers that are not cleared when a node is freed, so test an entry with
    // object_islive before following it.
    std::map<std::string, vxl_xml_node *> loose;
};

TEST_F(XmlModel, ChildOperationsKeepListsAndLinksInStep)
{
    // One call on the nodes named by single letters. An op with no second node leaves y at 0,
    // which becomes a null pointer just as '0' does. A result of 0 is success.
    struct step {
        const char *op; // append, insert (x before y), replace (x for y), remove
        char parent, x, y; // '0' stands for null
        vxl_err result;
    };
    // p and q are the child names as children() joins them, and a node not listed in freed must
    // survive. Moving within a list runs like this: appending a, b, c gives abc, appending a again
    // gives bca, inserting c before b gives cba, and inserting c before itself changes nothing. In
    // the sequence of failures, c sits in Q when replacing d in P fails, and it must still be in Q
    // afterwards, so the reference has to be checked before the new node is detached.
    const struct {
        const char *what;
        std::vector<step> steps;
        const char *p, *q;  // children afterwards
        const char *freed;  // nodes freed on the way
    } sequences[] = {
        {"remove the middle of three",
         {{"append", 'P', 'a', 0, 0}, {"append", 'P', 'b', 0, 0}, {"append", 'P', 'c', 0, 0}, {"remove", 'P', 'b', 0, 0}},
         "ac", "", "b"},
        {"a null or foreign reference inserts at the front",
         {{"append", 'P', 'a', 0, 0}, {"insert", 'P', 'b', '0', 0}, {"insert", 'P', 'c', 'd', 0}},
         "cba", "", ""},
        {"insert before a child",
         {{"append", 'P', 'a', 0, 0}, {"append", 'P', 'c', 0, 0}, {"insert", 'P', 'b', 'c', 0}},
         "abc", "", ""},
        {"replace the only child", {{"append", 'P', 'a', 0, 0}, {"replace", 'P', 'b', 'a', 0}}, "b", "", "a"},
        {"replace in the middle",
         {{"append", 'P', 'a', 0, 0}, {"append", 'P', 'b', 0, 0}, {"append", 'P', 'c', 0, 0}, {"replace", 'P', 'd', 'b', 0}},
         "adc", "", "b"},
        {"remove and replace of a node that is not a child",
         {{"append", 'P', 'a', 0, 0},
          {"remove", 'P', 'b', 0, VXL_ERR_GENERIC},
          {"replace", 'P', 'c', 'b', VXL_ERR_GENERIC},
          {"remove", 'Q', 'a', 0, VXL_ERR_GENERIC},
          {"append", 'Q', 'c', 0, 0},
          {"replace", 'P', 'c', 'd', VXL_ERR_GENERIC}},
         "a", "c", ""},
        {"a child moves from one list to another",
         {{"append", 'P', 'a', 0, 0}, {"append", 'P', 'b', 0, 0}, {"append", 'Q', 'a', 0, 0}}, "b", "a", ""},
        {"a child moves within its list",
         {{"append", 'P', 'a', 0, 0},
          {"append", 'P', 'b', 0, 0},
          {"append", 'P', 'c', 0, 0},
          {"append", 'P', 'a', 0, 0},
          {"insert", 'P', 'c', 'b', 0},
          {"insert", 'P', 'c', 'c', 0}},
         "cba", "", ""},
        {"replace by a child of another list",
         {{"append", 'P', 'a', 0, 0}, {"append", 'Q', 'b', 0, 0}, {"replace", 'P', 'b', 'a', 0}}, "b", "", "a"},
        {"replace by a sibling",
         {{"append", 'P', 'a', 0, 0}, {"append", 'P', 'b', 0, 0}, {"replace", 'P', 'b', 'a', 0}}, "b", "", "a"},
        {"replace a child by itself", {{"append", 'P', 'a', 0, 0}, {"replace", 'P', 'a', 'a', 0}}, "a", "", ""},
        {"a node never becomes its own descendant",
         {{"append", 'P', 'a', 0, 0},
          {"append", 'a', 'P', 0, VXL_ERR_GENERIC},
          {"append", 'P', 'P', 0, VXL_ERR_GENERIC},
          {"insert", 'a', 'P', '0', VXL_ERR_GENERIC},
          {"append", 'a', 'D', 0, VXL_ERR_GENERIC},
          {"append", 'P', '0', 0, VXL_ERR_GENERIC}},
         "a", "", ""},
    };
    for (const auto &s : sequences) {
        SCOPED_TRACE(s.what);
        // Each sequence starts with a new document inside one test, so the fixture is cycled by
        // hand. The framework's own SetUp and TearDown close the pairs at either end, and loose is
        // cleared in between to drop pointers to freed nodes.
        TearDown();
        loose.clear();
        SetUp();
        // D is the node embedded in the document, which lets a sequence try to put the document
        // under one of its own descendants.
        std::map<char, vxl_xml_node *> n{{'0', nullptr}, {'D', &doc->node}};
        for (char c : std::string("PQabcd"))
            n[c] = element(std::string(1, c).c_str());
        // P and Q hang under the document, so it is an ancestor of whatever they hold, and
        // refusing a cycle has to look further up than the direct parent.
        vxl_xml_node_appendchild(&doc->node, n['P']);
        vxl_xml_node_appendchild(&doc->node, n['Q']);
        for (const step &st : s.steps) {
            // A blank replaces a y of 0 so that no null character ends up in the trace text.
            SCOPED_TRACE(std::string(st.op) + " " + st.parent + st.x + (st.y ? st.y : ' '));
            vxl_xml_node *p = n[st.parent], *x = n[st.x], *y = st.y ? n[st.y] : nullptr;
            std::string op = st.op;
            // Whatever is not append, insert or replace runs as a remove, so a misspelt op in the
            // table would not be reported as such.
            vxl_err r = op == "append"    ? vxl_xml_node_appendchild(p, x)
                        : op == "insert"  ? vxl_xml_node_insertbefore(p, x, y)
                        : op == "replace" ? vxl_xml_node_replacechild(p, x, y)
                                          : vxl_xml_node_removechild(p, x);
            EXPECT_EQ(r, st.result);
        }
        EXPECT_EQ(children(n['P']), s.p);
        EXPECT_EQ(children(n['Q']), s.q);
        // A refused call must not detach anything either: after the failed attempt to append P to
        // a, P still has to be under the document, ahead of Q.
        EXPECT_EQ(children(&doc->node), "PQ");
        // Compares both ways: a listed node must be gone, and an unlisted one must still be live,
        // even when it was only used in a failed call.
        for (char c : std::string("abcd"))
            EXPECT_EQ(object_islive(n[c]), std::string(s.freed).find(c) == std::string::npos) << c;
        for (char c : std::string("abcd")) {
            // Liveness comes first, since following a freed node would be invalid. A node that was
            // moved or put in by a replace still has to belong to this document.
            if (object_islive(n[c]) && n[c]->parentnode) {
                EXPECT_EQ(n[c]->ownerdocument, doc);
            }
        }
    }
}

TEST_F(XmlModel, RemovingAllChildrenFreesThem)
{
    vxl_xml_node *p = element("p"), *a = element("a");
    vxl_xml_node_appendchild(p, a);
    vxl_xml_node_appendchild(a, element("b"));
    EXPECT_EQ(vxl_xml_node_removeallchildren(p), VXL_ERR_NONE);
    EXPECT_FALSE(object_islive(a));
    EXPECT_EQ(children(p), "");
    // The emptied node has to stay usable, so a new child must go in with correct links at both
    // ends.
    EXPECT_EQ(vxl_xml_node_appendchild(p, element("c")), VXL_ERR_NONE);
    EXPECT_EQ(children(p), "c");
}

// A node freed with vxl_object_free while it is still in a list leaves the
// list first, so that the tree around it stays whole and writes as before.
TEST_F(XmlModel, FreeingANodeInPlaceTakesItOutOfItsList)
{
    // Each row builds the same tree, root with a, b and c, where b has the attribute n and the
    // child x, and frees one node of it. The rows cover the first, middle and last place in the
    // child list, and an attribute list. Freeing b must take x out of the written text too.
    const struct {
        const char *freed; // "a", "b" or "c" of root's children, "n" the attribute node of b
        const char *children;
        const char *text;
    } rows[] = {
        {"a", "bc", "<root>\n\t<b n=\"1\">\n\t\t<x />\n\t</b>\n\t<c />\n</root>\n"},
        {"b", "ac", "<root>\n\t<a />\n\t<c />\n</root>\n"},
        {"c", "ab", "<root>\n\t<a />\n\t<b n=\"1\">\n\t\t<x />\n\t</b>\n</root>\n"},
        {"n", "abc", "<root>\n\t<a />\n\t<b>\n\t\t<x />\n\t</b>\n\t<c />\n</root>\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.freed);
        // The document is shared by the rows, so the root left by the previous row goes before a
        // new one is appended.
        vxl_xml_node_removeallchildren(&doc->node);
        vxl_xml_node *root = vxl_xml_document_createelement(doc, gensym("root"));
        vxl_xml_node_appendchild(&doc->node, root);
        std::map<std::string, vxl_xml_node *> made;
        for (const char *name : {"a", "b", "c"}) {
            made[name] = vxl_xml_document_createelement(doc, gensym(name));
            vxl_xml_node_appendchild(root, made[name]);
        }
        vxl_xml_node_appendchild(made["b"], vxl_xml_document_createelement(doc, gensym("x")));
        vxl_xml_element_setattribute_long(made["b"], gensym("n"), 1);
        // The address of the embedded node is later passed to vxl_object_free as the attribute
        // itself, which needs node to be the first member of the attribute.
        made["n"] = &vxl_xml_element_getattributenode(made["b"], gensym("n"))->node;

        vxl_object_free(made[r.freed]);
        EXPECT_EQ(children(root), r.children);
        // When b itself was freed, made["b"] is a stale pointer and must not be asked for its
        // attributes. In the other rows the attribute is missing only if it was the node freed.
        if (r.freed[0] != 'b') {
            EXPECT_EQ(vxl_xml_element_getattributenode(made["b"], gensym("n")) != nullptr, r.freed[0] != 'n');
        }
        long n = 0;
        char *text = nullptr;
        ASSERT_EQ(vxl_xml_document_write_buffer(doc, &n, &text), VXL_ERR_NONE);
        // n counts the characters without a terminator, so the string is built from the pointer
        // and the length.
        EXPECT_EQ(std::string(text, size_t(n)), r.text);
        // This buffer is released with sysmem_freeptr and no size, unlike the texts and atoms from
        // the node accessors, which go back through vxl_freebytes with their byte count.
        sysmem_freeptr(text);
    }
}

TEST_F(XmlModel, ElementAttributes)
{
    vxl_xml_node *e = element("e"), *other = element("other");
    qor_symbol *x = gensym("x"), *y = gensym("y");
    qor_atom three[3];
    vxl_atom_setlong(&three[0], 1);
    vxl_atom_setfloat(&three[1], 0.5);
    vxl_atom_setsym(&three[2], gensym("foo"));

    long n = 0;
    qor_atom *got = nullptr;
    // A missing attribute is an error for this getter, whereas the typed getters further down
    // return a default value.
    EXPECT_EQ(vxl_xml_element_getattribute(e, x, &n, &got), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_xml_element_setattribute(e, x, 3, three), VXL_ERR_NONE);
    ASSERT_EQ(vxl_xml_element_getattribute(e, x, &n, &got), VXL_ERR_NONE);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(got[0].a_type, QOR_A_LONG);
    EXPECT_EQ(got[1].a_w.w_float, 0.5);
    EXPECT_EQ(got[2].a_w.w_sym, gensym("foo"));
    vxl_freebytes(got, n * long(sizeof(qor_atom)));

    // An existing name gets the new value; a node of the same name replaces it.
    EXPECT_EQ(vxl_xml_element_setattribute_long(e, x, 7), VXL_ERR_NONE);
    EXPECT_EQ(vxl_xml_element_getattribute_long(e, x), 7);
    // A count of one shows that the value was changed in place of a second attribute being added
    // under the same name.
    EXPECT_EQ(vxl_linklist_getsize(e->attributes), 1);
    vxl_xml_attribute *old = vxl_xml_element_getattributenode(e, x);
    vxl_xml_attribute *fresh = vxl_xml_document_createattribute(doc, x);
    vxl_xml_node_nodevalue_sym(&fresh->node, gensym("new"));
    EXPECT_EQ(vxl_xml_element_setattributenode(e, fresh), VXL_ERR_NONE);
    // The element frees the attribute it held when another of that name takes its place, so old
    // must not be used from here on.
    EXPECT_FALSE(object_islive(old));
    EXPECT_EQ(vxl_linklist_getsize(e->attributes), 1);
    EXPECT_EQ(vxl_xml_element_getattribute_sym(e, x), gensym("new"));
    // Passing the node that is already in the list must neither free it as the old holder of the
    // name nor add it twice.
    EXPECT_EQ(vxl_xml_element_setattributenode(e, fresh), VXL_ERR_NONE); // already there
    EXPECT_EQ(vxl_linklist_getsize(e->attributes), 1);

    // A node held by one element moves to the other.
    EXPECT_EQ(vxl_xml_element_setattributenode(other, fresh), VXL_ERR_NONE);
    EXPECT_EQ(vxl_xml_element_getattributenode(e, x), nullptr);
    EXPECT_EQ(vxl_xml_element_getattributenode(other, x), fresh);

    // Removing by a node of the same name frees the one in the list.
    vxl_xml_attribute *probe = vxl_xml_document_createattribute(doc, x);
    EXPECT_EQ(vxl_xml_element_removeattributenode(other, probe), VXL_ERR_NONE);
    EXPECT_FALSE(object_islive(fresh));
    // The probe only supplies the name to look for. It stays with the caller, who frees it.
    EXPECT_TRUE(object_islive(probe));
    vxl_object_free(probe);

    EXPECT_EQ(vxl_xml_element_removeattribute(e, y), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_xml_element_setattribute_float(e, y, 2.5f), VXL_ERR_NONE);
    EXPECT_EQ(vxl_xml_element_getattribute_float(e, y), 2.5f);
    EXPECT_EQ(vxl_xml_element_removeattribute(e, y), VXL_ERR_NONE);
    // With the attribute gone, the typed getters give 0 and the empty symbol, so a caller cannot
    // tell a missing attribute from one that holds that value.
    EXPECT_EQ(vxl_xml_element_getattribute_float(e, y), 0.f);
    EXPECT_EQ(vxl_xml_element_getattribute_sym(e, y), _vxl_sym_nothing);
    EXPECT_EQ(vxl_xml_element_setattribute_sym(nullptr, y, x), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_xml_element_setattribute_sym(e, nullptr, x), VXL_ERR_GENERIC);
    // other is an element behind a cast, so the call has to look at the object's real kind and
    // refuse it before treating it as an attribute.
    EXPECT_EQ(vxl_xml_element_setattributenode(e, reinterpret_cast<vxl_xml_attribute *>(other)), VXL_ERR_GENERIC);

    long longs[] = {4, 5, 6, 7, 8};
    long back[2] = {};
    EXPECT_EQ(vxl_xml_element_setattribute_long_array(e, y, 5, longs), VXL_ERR_NONE);
    // The return value is the number of atoms in the attribute, 5, while only the 2 that fit are
    // written. A caller must limit its loop to the smaller of the two.
    EXPECT_EQ(vxl_xml_element_getattribute_long_array(e, y, 2, back), 5);
    EXPECT_EQ(back[0], 4);
    EXPECT_EQ(back[1], 5);
}

TEST_F(XmlModel, ValuesAsAtomsAndAsText)
{
    vxl_xml_node *x = element("x");
    // A node without a value leaves the caller's count and pointer alone.
    long n = 5;
    // A non-null pointer stands for the caller's own array, here with a claimed room of 5. The
    // address is not usable memory, so a call that wrote atoms for a node without a value would
    // fault.
    qor_atom *got = reinterpret_cast<qor_atom *>(0x1);
    EXPECT_EQ(vxl_xml_node_getnodevalueasatoms(x, &n, &got), VXL_ERR_NONE);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(atoms_text(x), "");

    vxl_xml_node_setnodevalasstring(x, "1 2.5 foo");
    // Zero and null ask for an allocated array again; the left-over pointer would be taken for the
    // caller's buffer.
    n = 0;
    got = nullptr;
    ASSERT_EQ(vxl_xml_node_getnodevalueasatoms(x, &n, &got), VXL_ERR_NONE);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(got[0].a_type, QOR_A_LONG);
    EXPECT_EQ(got[0].a_w.w_long, 1);
    EXPECT_EQ(got[1].a_type, QOR_A_FLOAT);
    EXPECT_EQ(got[1].a_w.w_float, 2.5);
    EXPECT_EQ(got[2].a_w.w_sym, gensym("foo"));
    vxl_freebytes(got, n * long(sizeof(qor_atom)));

    // The caller's array: fewer atoms than asked lower the count, never raise it.
    qor_atom mine[5] = {};
    // On entry n is the room in the array and on return the atoms delivered: 5 becomes 3 because
    // the value has three atoms, and 2 stays 2 although there are more.
    n = 5;
    got = mine;
    vxl_xml_node_getnodevalueasatoms(x, &n, &got);
    EXPECT_EQ(n, 3);
    n = 2;
    vxl_xml_node_getnodevalueasatoms(x, &n, &got);
    EXPECT_EQ(n, 2);

    // Atoms printed as text, floats with the digits that read back the same.
    vxl_xml_node *owned = element("owned"); // freed with the value that holds it
    // A whole float keeps its point, so 2.0 prints as "2." and reads back as a float, not a long.
    // 0.1f is widened to double before printing, which gives 0.10000000149011612. A semicolon atom
    // adds no text, and an object prints as its class name.
    const struct {
        std::vector<qor_atom> atoms;
        const char *text;
    } rows[] = {
        {{{QOR_A_LONG, {.w_long = 3}}, {QOR_A_FLOAT, {.w_float = 0.5}}, {QOR_A_SYM, {.w_sym = gensym("bar")}}},
         "3 0.5 bar"},
        {{{QOR_A_FLOAT, {.w_float = 2.0}}, {QOR_A_FLOAT, {.w_float = 0.25}}}, "2. 0.25"},
        {{{QOR_A_FLOAT, {.w_float = 1e-7}}, {QOR_A_FLOAT, {.w_float = 1.0 / 3}}}, "1e-07 0.3333333333333333"},
        {{{QOR_A_FLOAT, {.w_float = -1234567.125}}, {QOR_A_FLOAT, {.w_float = 0.1f}}},
         "-1234567.125 0.10000000149011612"},
        {{{QOR_A_DOLLAR, {.w_long = 2}}, {QOR_A_DOLLSYM, {.w_sym = gensym("x")}}, {QOR_A_SEMI, {}}}, "$2 $x"},
        {{{QOR_A_OBJ, {.w_obj = owned}}}, "vxl_xml_element"},
        {{}, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        vxl_xml_node *v = element("v");
        vxl_xml_node_setnodevalueasatoms(v, long(r.atoms.size()), const_cast<qor_atom *>(r.atoms.data()));
        EXPECT_EQ(atoms_text(v), r.text);
        // Its text reads back as the same values.
        vxl_xml_node_setnodevalasstring(v, r.text);
        // Only floats are compared, since dollar atoms and objects are not expected to come back
        // as the same type.
        for (size_t i = 0; i < r.atoms.size(); ++i)
            if (r.atoms[i].a_type == QOR_A_FLOAT) {
                double back[8] = {};
                float f[8] = {};
                // The count covers the atoms of other types as well, so the row "3 0.5 bar" gives
                // 3. The arrays limit a row with floats to 8 atoms.
                long k = vxl_xml_node_getnodevalue_float_array(v, 8, f);
                ASSERT_EQ(k, long(r.atoms.size()));
                qor_atom *a = nullptr;
                long m = 0;
                vxl_xml_node_getnodevalueasatoms(v, &m, &a);
                // The comparison uses the atom's double and not the float array, because 1.0 / 3
                // or -1234567.125 would lose digits in a float.
                back[i] = a[i].a_w.w_float;
                EXPECT_EQ(back[i], r.atoms[i].a_w.w_float);
                vxl_freebytes(a, m * long(sizeof(qor_atom)));
            }
        vxl_object_free(v);
    }

    // Into the caller's buffer: cut to fit and terminated.
    vxl_xml_node_setnodevalasstring(x, "abcdef");
    // Filled with x so that a missing terminator would show. Of the six characters three fit
    // beside the terminator, and the returned size of 4 includes it.
    char buf[4] = {'x', 'x', 'x', 'x'};
    char *p = buf;
    long size = sizeof buf;
    EXPECT_EQ(vxl_xml_node_getnodevalasstring(x, &size, &p), VXL_ERR_NONE);
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(buf, "abc");
}

TEST_F(XmlModel, ClearingAValueFreesTheObjectsItOwns)
{
    vxl_xml_node *x = element("x"), *owned = element("owned"), *kept = element("kept");
    qor_atom a[2];
    vxl_atom_setobj(&a[0], owned);
    vxl_atom_setobj(&a[1], kept);
    vxl_xml_node_setnodevalueasatoms(x, 2, a);
    // Setting a value that still refers to an object keeps that object.
    vxl_xml_node_setnodevalueasatoms(x, 1, &a[1]);
    EXPECT_FALSE(object_islive(owned));
    EXPECT_TRUE(object_islive(kept));
    // Plain text refers to no object, so the last one the value held goes as well.
    vxl_xml_node_setnodevalasstring(x, "text");
    EXPECT_FALSE(object_islive(kept));
}

TEST_F(XmlModel, TypedValueAccessors)
{
    vxl_xml_node *x = element("x");
    EXPECT_EQ(vxl_xml_node_getnodevalue_sym(x), _vxl_sym_nothing);
    EXPECT_EQ(vxl_xml_node_getnodevalue_sym(nullptr), _vxl_sym_nothing);
    EXPECT_EQ(vxl_xml_node_getnodevalue_long(x), 0);
    // Getters answer null with a default, but setters report an error, as there is nowhere to
    // store the value.
    EXPECT_EQ(vxl_xml_node_nodevalue_long(nullptr, 1), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_xml_node_nodevalue_float(x, 1.5f), VXL_ERR_NONE);
    EXPECT_EQ(vxl_xml_node_getnodevalue_float(x), 1.5f);
    // The conversion to long cuts the fraction, so 1.5 reads as 1.
    EXPECT_EQ(vxl_xml_node_getnodevalue_long(x), 1);

    std::vector<float> many(3000, 0.25f);
    EXPECT_EQ(vxl_xml_node_nodevalue_float_array(x, long(many.size()), many.data()), VXL_ERR_NONE);
    float two[2] = {};
    // Storing 3000 floats succeeds, yet the value read back has just VXL_XML_MAX_VALUE_ATOMS of
    // them. As with attributes, the count is not reduced to the 2 that were asked for.
    EXPECT_EQ(vxl_xml_node_getnodevalue_float_array(x, 2, two), VXL_XML_MAX_VALUE_ATOMS);
    EXPECT_EQ(two[1], 0.25f);
    EXPECT_EQ(vxl_xml_node_getnodevalue_float_array(x, 2, nullptr), 0);
    qor_symbol *syms[] = {gensym("a"), gensym("b")};
    EXPECT_EQ(vxl_xml_node_nodevalue_sym_array(x, 2, syms), VXL_ERR_NONE);
    qor_symbol *back[2] = {};
    EXPECT_EQ(vxl_xml_node_getnodevalue_sym_array(x, 2, back), 2);
    EXPECT_EQ(back[1], gensym("b"));
    EXPECT_EQ(vxl_xml_node_nodevalue_sym_array(x, 2, nullptr), VXL_ERR_GENERIC);
}

TEST_F(XmlModel, CharacterDataEditsClampToTheText)
{
    // An offset is first brought into the range 0 to 5 and the count is then applied from there:
    // substring at -2 with count 2 gives "he", not an empty text. A count past the end stops at
    // the end, so replacing 9 characters at 4 by "!" gives "hell!", and a negative count deletes
    // nothing.
    const struct {
        const char *op; // sub, del, ins, rep
        long offset, count;
        const char *arg;
        const char *result; // substring, or the text after the edit
    } rows[] = {
        {"sub", 1, 3, "", "ell"},     {"sub", 3, 10, "", "lo"},      {"sub", -2, 2, "", "he"},
        {"sub", 9, 2, "", ""},        {"sub", 2, 0, "", ""},         {"del", 1, 3, "", "ho"},
        {"del", -1, 2, "", "llo"},    {"del", 3, 100, "", "hel"},    {"del", 10, 1, "", "hello"},
        {"del", 1, 0, "", "hello"},   {"del", 1, -5, "", "hello"},   {"del", 0, LONG_MAX, "", ""},
        {"ins", 5, 0, "!", "hello!"}, {"ins", 99, 0, "!", "hello!"}, {"ins", -4, 0, ">", ">hello"},
        {"ins", 2, 0, "", "hello"},   {"rep", 1, 3, "ipp", "hippo"}, {"rep", 4, 9, "!", "hell!"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.op) + " " + std::to_string(r.offset) + " " + std::to_string(r.count));
        // The edits change the node's text, so each row works on a new one.
        vxl_xml_charnode *t = charnode(doc, "hello");
        std::string op = r.op;
        if (op == "sub") {
            char *s = vxl_xml_charnode_substringdata(t, r.offset, r.count);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s, r.result);
            // The copy belongs to the caller and its size is the text plus the terminator. An
            // offset past the end still gives an empty string to free, not null.
            vxl_freebytes(s, long(std::strlen(s)) + 1);
        } else {
            vxl_err e = op == "del"   ? vxl_xml_charnode_deletedata(t, r.offset, r.count)
                        : op == "ins" ? vxl_xml_charnode_insertdata(t, r.offset, r.arg)
                                      : vxl_xml_charnode_replacedata(t, r.offset, r.count, r.arg);
            // Clamping is not an error, and length has to follow data after each edit.
            EXPECT_EQ(e, VXL_ERR_NONE);
            EXPECT_STREQ(t->data, r.result);
            EXPECT_EQ(t->length, long(std::strlen(r.result)));
        }
        vxl_object_free(t);
    }
    vxl_xml_charnode *empty = charnode(doc, nullptr);
    // Null is returned only where there is no text to take from, as here; the first append then
    // creates the data.
    EXPECT_EQ(vxl_xml_charnode_substringdata(empty, 0, 1), nullptr);
    EXPECT_EQ(vxl_xml_charnode_appenddata(empty, "ab"), VXL_ERR_NONE);
    EXPECT_EQ(vxl_xml_charnode_appenddata(empty, "c"), VXL_ERR_NONE);
    EXPECT_STREQ(empty->data, "abc");
    EXPECT_EQ(empty->node.nodename, gensym("text"));
    vxl_object_free(empty);
}

TEST_F(XmlModel, ElementsByTagNameInDocumentOrder)
{
    // The tree is root with a and c, and a holds b and a text node. Document order is depth first,
    // so b comes before c although it lies deeper.
    vxl_xml_node *root = element("item"), *a = element("a"), *b = element("item"), *c = element("item");
    vxl_xml_node_appendchild(&doc->node, root);
    vxl_xml_node_appendchild(root, a);
    vxl_xml_node_appendchild(a, b);
    vxl_xml_node_appendchild(root, c);
    vxl_xml_charnode *t = charnode(doc, "words");
    vxl_xml_node_appendchild(a, &t->node);
    vxl_xml_element_setattribute_long(c, gensym("item"), 1); // attribute lists are not searched

    // A search from an element includes that element, as the row starting at c shows. Text nodes
    // are found too, under their node name "text".
    const struct {
        vxl_xml_node *from;
        const char *name;
        std::vector<vxl_xml_node *> found;
    } rows[] = {
        {&doc->node, "item", {root, b, c}},
        {a, "item", {b}},
        {&doc->node, "text", {&t->node}},
        {&doc->node, "none", {}},
        {c, "item", {c}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        qor_linklist *l = r.from == &doc->node ? vxl_xml_document_getelementsbytagname(doc, gensym(r.name))
                                               : vxl_xml_element_getelementsbytagname(r.from, gensym(r.name));
        // No match gives a null list and not an empty one, so the result must be checked before
        // its size is asked.
        if (r.found.empty()) {
            EXPECT_EQ(l, nullptr);
            continue;
        }
        ASSERT_NE(l, nullptr);
        std::vector<vxl_xml_node *> got(size_t(vxl_linklist_getsize(l)));
        vxl_linklist_makearray(l, reinterpret_cast<void **>(got.data()), long(got.size()));
        EXPECT_EQ(got, r.found);
        // Chucking releases the list but not the nodes in it, which still belong to the tree; the
        // check on b after the loop relies on that.
        vxl_linklist_chuck(l);
    }
    EXPECT_TRUE(object_islive(b));
}

TEST_F(XmlModel, NodesAnswerTheirMessages)
{
    vxl_xml_node *e = static_cast<vxl_xml_node *>(
        vxl_object_method(doc, gensym("createelement"), gensym("tag")));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->nodetype, gensym("element"));
    EXPECT_EQ(e->ownerdocument, doc);
    // Message results arrive as a void pointer, so the 1 from haschildnodes is compared as a
    // pointer with that value.
    EXPECT_EQ(vxl_object_method(doc, gensym("appendchild"), e), nullptr);
    EXPECT_EQ(vxl_object_method(doc, gensym("haschildnodes")), reinterpret_cast<void *>(1));
    auto *t = static_cast<vxl_xml_charnode *>(vxl_object_method(doc, gensym("createcdatasection"), "x<y"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->node.nodetype, gensym("cdata"));
    vxl_object_method(t, gensym("appenddata"), "!");
    EXPECT_STREQ(t->data, "x<y!");
    EXPECT_EQ(vxl_object_method(t, gensym("splittext")), nullptr);
    vxl_object_free(t);
    // Created by class name and not through a document, so it has its node name from the start but
    // no data.
    auto *c = static_cast<vxl_xml_charnode *>(vxl_object_new(gensym("vxl_xml_comment")));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(c->node.nodename, gensym("comment"));
    EXPECT_EQ(vxl_object_getmethod(c, gensym("splittext")), nullptr);
    vxl_object_free(c);
    // Nothing in this test has set these, so they are the defaults of a new document.
    EXPECT_EQ(doc->encoding, gensym("utf-8"));
    EXPECT_EQ(doc->header, 0);
    EXPECT_EQ(doc->node.nodename, _vxl_sym_nothing);
}

} // namespace

namespace {

// The fields read as attributes; all but "nodevalue" and "filename" are not
// for users to set.
TEST_F(XmlModel, FieldsAreAttributes)
{
    vxl_xml_node *e = element("e"), *a = element("a"), *b = element("b");
    vxl_xml_node_appendchild(e, a);
    vxl_xml_node_appendchild(e, b);
    // At most one of object and symbol is set and selects how the value is read. The nodevalue row
    // has neither, so there only the attribute's presence and its settable flag are checked.
    const struct {
        void *node;
        const char *name;
        void *object; // the value of an object attribute, else null
        qor_symbol *symbol;
        bool user_settable;
    } rows[] = {
        {a, "nextsibling", b, nullptr, false},
        {b, "previoussibling", a, nullptr, false},
        {a, "parentnode", e, nullptr, false},
        {e, "lastchild", b, nullptr, false},
        {e, "ownerdocument", doc, nullptr, false},
        {e, "tagname", nullptr, gensym("e"), false},
        {e, "nodetype", nullptr, gensym("element"), false},
        {doc, "filename", nullptr, _vxl_sym_nothing, true},
        {e, "nodevalue", nullptr, nullptr, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        void *attr = vxl_object_attr_get(r.node, gensym(r.name));
        ASSERT_NE(attr, nullptr);
        EXPECT_EQ(vxl_object_attr_usercanset(r.node, gensym(r.name)), r.user_settable ? 1 : 0);
        if (r.object) {
            // Reading an object attribute as a long gives 0 and not the pointer's bits, so the
            // object has to be fetched as an atom.
            EXPECT_EQ(object_attr_getlong(r.node, gensym(r.name)), 0);
            long n = 0;
            qor_atom *v = nullptr;
            ASSERT_EQ(object_attr_getvalueof(r.node, gensym(r.name), &n, &v), QOR_ERR_NONE);
            ASSERT_EQ(n, 1);
            EXPECT_EQ(v->a_w.w_obj, r.object);
            sysmem_freeptr(v);
        } else if (r.symbol) {
            EXPECT_EQ(object_attr_getsym(r.node, gensym(r.name)), r.symbol);
        }
    }
    EXPECT_EQ(object_attr_setsym(doc, gensym("filename"), gensym("f.xml")), QOR_ERR_NONE);
    EXPECT_EQ(doc->filename, gensym("f.xml"));
    // Setting the attribute and reading with the node accessor, then through the attribute again,
    // shows that both reach the same value.
    EXPECT_EQ(object_attr_setlong(e, gensym("nodevalue"), 12), QOR_ERR_NONE);
    EXPECT_EQ(vxl_xml_node_getnodevalue_long(e), 12);
    EXPECT_EQ(object_attr_getlong(e, gensym("nodevalue")), 12);
    vxl_xml_charnode *t = vxl_xml_document_createtextnode(doc, "four");
    EXPECT_EQ(object_attr_getlong(t, gensym("length")), 4);
    vxl_object_free(t);
}

} // namespace

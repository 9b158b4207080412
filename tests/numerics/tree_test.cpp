// The tree classes, driven by their messages: sequences of steps over a root
// r and nodes a to f, each carrying a thing of its own letter.
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The qor_object header comes first so that the pointer from vxl_object_new can be cast to a
// thing.
struct thing {
    qor_object ob;
    char tag;
};

qor_class *thing_class = nullptr;
// TearDown's frees are recorded here too, which is why SetUp clears it.
std::string freed; // tags of the things freed
std::string poked; // tags of the things that received "poke", in order

void *thing_new()
{
    return vxl_object_alloc(thing_class);
}

void thing_free(thing *t)
{
    freed += t->tag;
}

// The second argument must be null because run() sends methodall with one extra value, P(1). A
// wrong argument puts '?' behind the tag, so "ar" would become "a?r?" and fail the comparison.
void *thing_poke(thing *t, void *a1, void *a2)
{
    poked += t->tag;
    if (a1 != reinterpret_cast<void *>(1) || a2 != nullptr)
        poked += '?'; // the arguments did not arrive
    return nullptr;
}

// Message arguments travel as pointers, so an index is carried in the pointer's bits; -1 goes
// through as well, for the refused insertion.
void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

qor_symbol *S(const char *s)
{
    return gensym(s);
}

// Unused fields are given as 0, and answer defaults to success, so just the refused steps spell it
// out.
struct step {
    const char *message;
    char node;
    char child; // 0: none; '-': a null child
    long index;
    vxl_err answer = VXL_ERR_NONE;
};

// In trees, "r(a,c) d" means r with children a and c, then d alone. A case that leaves out poked
// also asserts that no thing was poked.
struct sequence {
    const char *what;
    std::vector<step> steps;
    const char *trees; // every live node without a parent, with its subtree
    const char *freed; // the things freed, sorted
    const char *poked = "";
};

// The maps keep the pointers made by SetUp even after a step has freed the object behind one, so
// object_islive has to be asked before such a pointer is used.
class Tree : public ::testing::Test {
protected:
    // The class pointer outlives the fixture, so a repeated run of the suite in one process finds
    // it set and does not register the class twice.
    static void SetUpTestSuite()
    {
        initialize();
        if (thing_class)
            return;
        thing_class = vxl_class_new("tree_test_thing", QOR_METHOD(thing_new), QOR_METHOD(thing_free),
                                    sizeof(thing), 0);
        vxl_class_addmethod(thing_class, QOR_METHOD(thing_poke), "poke", QOR_A_CANT, 0);
        vxl_class_register(thing_class);
    }

    void SetUp() override
    {
        freed.clear();
        poked.clear();
        for (char c : std::string("rabcdef")) {
            auto *t = static_cast<thing *>(vxl_object_new(S("tree_test_thing")));
            t->tag = c;
            things[c] = t;
            // r is made without a thing and gets one after the loop; the others take theirs as the
            // creation argument.
            nodes[c] = c == 'r' ? vxl_tree_new() : static_cast<vxl_tree_node *>(vxl_object_new(S("vxl_tree_node"), t));
        }
        vxl_tree_node_thing(nodes['r'], things['r']);
    }

    // Freeing a root takes its subtree along, so attached nodes are skipped here and fail the live
    // check if the loop meets them afterwards. Things come second: those whose nodes were chucked
    // are still live, while the others went with their nodes.
    void TearDown() override
    {
        for (auto &[c, n] : nodes)
            if (object_islive(n) && !vxl_tree_node_getparent(n))
                vxl_object_free(n);
        for (auto &[c, t] : things)
            if (object_islive(t))
                vxl_object_free(t);
    }

    vxl_tree_node *node(char c) { return c == '-' || c == 0 ? nullptr : nodes[c]; }

    // The returned pointer is read as an error number. remove and replaceremove are called as
    // functions and leave r null, so their steps answer 0 and their effect shows in trees(). A
    // name without its own branch, such as clear or chuck, is sent unchanged.
    vxl_err run(const step &s)
    {
        void *x = node(s.node);
        void *child = node(s.child);
        const std::string m = s.message;
        void *r = nullptr;
        if (m == "append")
            r = vxl_object_method(x, S("appendchild"), child);
        else if (m == "insert" || m == "replace" || m == "replacechuck")
            r = vxl_object_method(x, S((m + "child").c_str()), child, P(s.index));
        else if (m == "delete" || m == "chuckchild")
            r = vxl_object_method(x, S(m == "delete" ? "deletechild" : "chuckchild"), P(s.index));
        else if (m == "remove")
            vxl_tree_node_removechild(nodes[s.node], s.index);
        else if (m == "replaceremove")
            vxl_tree_node_replaceremovechild(nodes[s.node], node(s.child), s.index);
        else if (m == "methodall")
            r = vxl_object_method(x, S("methodall"), S("poke"), P(1));
        else
            r = vxl_object_method(x, S(m.c_str()));
        return vxl_err(reinterpret_cast<intptr_t>(r));
    }

    // Recurses through the children in index order and checks that each one points back to n. With
    // children a and b, i = 0 adds '(' and i = 1 adds ',', giving "r(a,b)". Every node reached
    // needs a thing, since its tag is read unchecked.
    std::string render(vxl_tree_node *n)
    {
        std::string s(1, static_cast<thing *>(vxl_tree_node_getthing(n))->tag);
        const long k = vxl_tree_node_getchildcount(n);
        for (long i = 0; i < k; ++i) {
            vxl_tree_node *c = vxl_tree_node_getchild(n, i);
            EXPECT_EQ(vxl_tree_node_getparent(c), n) << "parent of child " << i << " of " << s[0];
            s += i == 0 ? '(' : ',';
            s += render(c);
        }
        return k ? s + ")" : s;
    }

    // Roots appear in the fixed order r, a to f, whatever the steps did, so the expected strings
    // do not depend on the order of calls.
    std::string trees()
    {
        std::string s;
        for (char c : std::string("rabcdef"))
            if (vxl_tree_node *n = nodes[c];
                object_islive(n) && !vxl_tree_node_getparent(n) && vxl_tree_node_getthing(n))
                s.append(s.empty() ? "" : " ").append(render(n));
        return s;
    }

    std::map<char, thing *> things;
    std::map<char, vxl_tree_node *> nodes;
};

// A count of 0 comes back as a null pointer, the same as a missing child, list or parent.
TEST_F(Tree, AFreshNodeHasNoChildren)
{
    vxl_tree_node *a = nodes['a'];
    EXPECT_EQ(vxl_object_method(a, S("getchildcount")), nullptr);
    EXPECT_EQ(vxl_object_method(a, S("getchild"), P(0)), nullptr);
    EXPECT_EQ(vxl_object_method(a, S("getchildren")), nullptr);
    EXPECT_EQ(vxl_object_method(a, S("getthing")), things['a']);
    EXPECT_EQ(vxl_object_method(a, S("getparent")), nullptr);
}

TEST_F(Tree, Sequences)
{
    // Each step reads node, child, index and, if refused, the answer. In the second case d goes
    // under a, e under d and a under r; deleting child 0 of r then frees a, d and e, so "ade" is
    // expected and r stands alone.
    const sequence cases[] = {
        {"append three, delete the middle one",
         {{"append", 'r', 'a', 0}, {"append", 'r', 'b', 0}, {"append", 'r', 'c', 0}, {"delete", 'r', 0, 1}},
         "r(a,c) d e f", "b"},
        {"delete frees the subtree with its things",
         {{"append", 'a', 'd', 0}, {"append", 'd', 'e', 0}, {"append", 'r', 'a', 0}, {"delete", 'r', 0, 0}},
         "r b c f", "ade"},
        {"chuckchild frees the nodes but not the things",
         {{"append", 'a', 'd', 0}, {"append", 'r', 'a', 0}, {"append", 'r', 'b', 0}, {"chuckchild", 'r', 0, 0}},
         "r(b) c e f", ""},
        {"insert places before the index",
         {{"append", 'r', 'a', 0}, {"append", 'r', 'b', 0}, {"insert", 'r', 'c', 1}, {"insert", 'r', 'd', 3}},
         "r(a,c,b,d) e f", ""},
        {"an insertion past the end is refused",
         {{"append", 'r', 'a', 0}, {"insert", 'r', 'b', 2, VXL_ERR_GENERIC}, {"insert", 'r', 'b', -1, VXL_ERR_GENERIC}},
         "r(a) b c d e f", ""},
        {"replace frees the old child",
         {{"append", 'r', 'a', 0}, {"append", 'r', 'b', 0}, {"replace", 'r', 'c', 0}},
         "r(c,b) d e f", "a"},
        {"replace with a null child changes nothing",
         {{"append", 'r', 'a', 0}, {"replace", 'r', '-', 0}},
         "r(a) b c d e f", ""},
        {"replacechuck without children changes nothing",
         {{"replacechuck", 'r', 'a', 0}, {"delete", 'r', 0, 0}, {"chuckchild", 'r', 0, 0}},
         "r a b c d e f", ""},
        {"replacechuck keeps the old subtree's things",
         {{"append", 'a', 'd', 0}, {"append", 'r', 'a', 0}, {"replacechuck", 'r', 'b', 0}},
         "r(b) c e f", ""},
        {"replace at the count appends",
         {{"append", 'r', 'a', 0}, {"replace", 'r', 'b', 1}},
         "r(a,b) c d e f", ""},
        {"a sibling replaces another in the same list",
         {{"append", 'r', 'a', 0}, {"append", 'r', 'b', 0}, {"append", 'r', 'c', 0}, {"replace", 'r', 'c', 0}},
         "r(c,b) d e f", "a"},
        {"remove and replaceremove leave the child to the caller",
         {{"append", 'r', 'a', 0}, {"append", 'r', 'b', 0}, {"remove", 'r', 0, 0}, {"replaceremove", 'r', 'c', 0}},
         "r(c) a b d e f", ""},
        {"a child moves between parents",
         {{"append", 'r', 'a', 0}, {"append", 'a', 'b', 0}, {"append", 'c', 'b', 0}, {"insert", 'r', 'c', 0}},
         "r(c(b),a) d e f", ""},
        {"a cycle is refused",
         {{"append", 'r', 'a', 0},
          {"append", 'a', 'b', 0},
          {"append", 'b', 'r', 0, VXL_ERR_GENERIC},
          {"insert", 'b', 'a', 0, VXL_ERR_GENERIC},
          {"replace", 'b', 'a', 0, VXL_ERR_GENERIC},
          {"append", 'a', 'a', 0, VXL_ERR_GENERIC}},
         "r(a(b)) c d e f", ""},
        {"clear frees every thing below and the node's own",
         {{"append", 'a', 'b', 0}, {"append", 'r', 'a', 0}, {"append", 'r', 'c', 0}, {"clear", 'r', 0, 0}},
         "d e f", "abcr"},
        {"chuck frees every node and no thing",
         {{"append", 'a', 'b', 0}, {"append", 'r', 'a', 0}, {"append", 'r', 'c', 0}, {"chuck", 'r', 0, 0}},
         "d e f", ""},
        {"chuck of an attached node takes it out of its parent",
         {{"append", 'r', 'a', 0}, {"append", 'r', 'b', 0}, {"chuck", 'a', 0, 0}},
         "r(b) c d e f", ""},
        {"methodall reaches the things of nodes with children, children first",
         {{"append", 'a', 'b', 0}, {"append", 'a', 'c', 0}, {"append", 'r', 'a', 0}, {"append", 'r', 'd', 0},
          {"methodall", 'r', 0, 0}},
         "r(a(b,c),d) e f", "", "ar"},
        {"methodall without children sends nothing",
         {{"methodall", 'a', 0, 0}}, "r a b c d e f", "", ""},
    };
    for (const sequence &c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already run SetUp once, so the old set is torn down before a new one is built.
        // SetUp must come second, because it clears the tags that TearDown has just recorded.
        TearDown();
        SetUp();
        for (const step &s : c.steps)
            EXPECT_EQ(run(s), s.answer) << s.message << " " << s.node << " " << s.child << " " << s.index;
        EXPECT_EQ(trees(), c.trees);
        // The order of frees is not part of the expectation, so a copy is sorted. poked is
        // compared as it stands, since "ar" has to prove that the child came before the root.
        std::string f = freed;
        std::sort(f.begin(), f.end());
        EXPECT_EQ(f, c.freed);
        EXPECT_EQ(poked, c.poked);
    }
}

// A node freed directly while attached leaves no dangling entry behind, and
// a deep chain is freed without recursing per level.
TEST_F(Tree, FreeingTakesNodesOutAndDeepTreesGoWhole)
{
    vxl_tree_node_appendchild(nodes['r'], nodes['a']);
    vxl_tree_node_appendchild(nodes['r'], nodes['b']);
    vxl_object_free(nodes['a']);
    EXPECT_EQ(trees(), "r(b) c d e f");
    // Built from the bottom up: each new node takes the chain so far.
    vxl_tree_node *chain = vxl_tree_node_new(nullptr);
    for (int i = 0; i < 200000; ++i) {
        // These nodes carry no thing, so trees() must not be called once the chain hangs under c:
        // render() would read a null thing, and would also recurse once per level.
        vxl_tree_node *top = vxl_tree_node_new(nullptr);
        vxl_tree_node_appendchild(top, chain);
        chain = top;
    }
    vxl_tree_node_appendchild(nodes['c'], chain);
    vxl_object_free(nodes['c']);
    // A search is used instead of an exact match because freeing a may already have left its tag
    // here.
    EXPECT_NE(freed.find('c'), std::string::npos);
}

} // namespace

// The XML document model: the six node classes, their values, child lists
// and attributes.
#include "core/boundary.hpp"
#include "core/xml.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

using vxl::xml::sym;

// Keeps trees of XML nodes in which child lists, sibling links and attribute lists change
// together, and registers the six node classes with the host. A node enters a tree after take_out
// has removed it from its former place, then insert_child or vxl_xml_element_setattributenode
// links it. Freeing gathers the nodes below into a pending vector and frees them one by one.
// Values are held as atoms or as a string and converted when read. vxl_xml_init must fill classes
// before the constructors and the class tests can work, and edits of child and attribute lists run
// inside the global critical section.
qor_class *classes[6] = {}; // document, element, attribute, text, comment, cdata
// These index classes, the names in class_name and the rows of node_classes, so a new class has to
// take the same position in all of them.
enum { document_c, element_c, attribute_c, text_c, comment_c, cdata_c };

using node = vxl_xml_node;

qor_symbol *class_name(int c)
{
    // The names stand in the order of the class indices, and c must be one of those indices.
    const vxl::xml::sym_t &s = sym();
    qor_symbol *const names[] = {s.document_class, s.element_class, s.attribute_class,
                                 s.text_class,     s.comment_class, s.cdata_class};
    return names[c];
}

qor_symbol *name_or_nothing(qor_symbol *s)
{
    return s ? s : _vxl_sym_nothing;
}

// ---- child lists ----

// Holds the global critical section for one edit of a child or attribute list.
struct critical {
    // Leaving the scope releases the section, so early returns and exceptions do too. Sections
    // nest on one thread: detach_below may free a node inside one, and that node's destructor
    // opens another.
    critical() { vxl_global_critical_enter(); }
    ~critical() { vxl_global_critical_exit(); }
    critical(const critical &) = delete;
    critical &operator=(const critical &) = delete;
};

node *item(qor_linklist *l, long i)
{
    // Position -1 is asked for in normal use, by link_neighbours at the front of a list and by
    // update_ends on an empty one, and means no node. The callers likewise count on null for a
    // position just past the end.
    return i < 0 ? nullptr : static_cast<node *>(vxl_linklist_getindex(l, i));
}

long index_of(qor_linklist *l, const void *o)
{
    // A missing list or object counts as not found, so callers need only test for a negative
    // index.
    return l && o ? vxl_linklist_objptr2index(l, const_cast<void *>(o)) : -1;
}

// Links the items on both sides of position i to each other (after a removal
// at i, or to set up the item now at i).
void link_neighbours(qor_linklist *l, long i)
{
    // After B is removed from A B C at position 1, the list is A C, and a call with i = 1 makes A
    // and C siblings. At either end one of the two is null, which becomes the null link of the
    // other.
    node *prev = item(l, i - 1), *at = item(l, i);
    if (prev)
        prev->nextsibling = at;
    if (at)
        at->previoussibling = prev;
}

void update_ends(node *p)
{
    // For an empty list n is 0, so the positions asked for are 0 and -1 and both ends become null.
    // The list itself must exist.
    long n = vxl_linklist_getsize(p->childnodes);
    p->firstchild = item(p->childnodes, 0);
    p->lastchild = item(p->childnodes, n - 1);
}

bool has_items(qor_linklist *l)
{
    return l && vxl_linklist_getsize(l) > 0;
}

// The node itself and its ancestors, through attribute nodes to the element
// that holds them. A node with nothing below it can only be p itself, which
// keeps building a deep tree from the top linear.
bool is_self_or_ancestor(const node *c, const node *p)
{
    if (!c->firstchild && !has_items(c->attributes))
        return c == p;
    // Adding c below p would close a loop if c were met on this climb, and the walks over the tree
    // would then never end.
    for (const node *n = p; n;) {
        if (n == c)
            return true;
        // An attribute node held by an element has no parentnode, so the climb goes on through
        // ownerelement. Without this step an element could be placed below one of its own
        // attributes.
        if (n->parentnode)
            n = n->parentnode;
        else if (vxl::xml::is_attribute(n))
            n = reinterpret_cast<const vxl_xml_attribute *>(n)->ownerelement;
        else
            n = nullptr;
    }
    return false;
}

// Takes a node out of whatever list holds it, without freeing it, so that a
// node is in at most one list. Inside the critical section.
void take_out(node *c)
{
    if (node *p = c->parentnode) {
        long i = index_of(p->childnodes, c);
        if (i >= 0) {
            // Once the entry is gone, i is the position of the former next sibling, which
            // link_neighbours joins to the node before it. The ends are refreshed afterwards in
            // case c was the first or last child.
            vxl_linklist_chuckindex(p->childnodes, i);
            link_neighbours(p->childnodes, i);
            update_ends(p);
        }
    }
    // Cleared even if no list held the node. ownerdocument stays as it was; insert_child sets it
    // when the node is placed again.
    c->parentnode = c->previoussibling = c->nextsibling = nullptr;
    if (vxl::xml::is_attribute(c)) {
        auto *a = reinterpret_cast<vxl_xml_attribute *>(c);
        // An attribute held by an element is in that element's attribute list and not in a child
        // list, so this second search is needed to take it out.
        if (a->ownerelement) {
            long i = index_of(a->ownerelement->attributes, a);
            if (i >= 0)
                vxl_linklist_chuckindex(a->ownerelement->attributes, i);
        }
        a->ownerelement = nullptr;
    }
}

using pending_nodes = std::vector<node *>;

// Takes every child of x (and, with attributes, every attribute node) out of
// its list onto the nodes still to be freed; the lists go. Items that are not
// nodes are freed here. Inside the critical section.
void detach_below(node *x, bool attributes, pending_nodes &pending)
{
    // The second entry is null when the attributes are to stay, and the loop passes over it.
    for (qor_linklist **list : {&x->childnodes, attributes ? &x->attributes : nullptr}) {
        if (!list || !*list)
            continue;
        long n = vxl_linklist_getsize(*list);
        for (long i = 0; i < n; ++i) {
            void *o = vxl_linklist_getindex(*list, i);
            // A list may still name an object that has been freed elsewhere; touching it as a node
            // would read freed memory.
            if (!object_islive(o))
                continue;
            if (!vxl::xml::is_node(o)) {
                vxl_object_free(o);
                continue;
            }
            auto *c = static_cast<node *>(o);
            // With parentnode and ownerelement cleared, the destructor's take_out finds no list to
            // search, so freeing a node does not change the list this loop is walking.
            c->parentnode = c->previoussibling = c->nextsibling = nullptr;
            if (vxl::xml::is_attribute(c))
                reinterpret_cast<vxl_xml_attribute *>(c)->ownerelement = nullptr;
            if (!vxl::guarded([&] { pending.push_back(c); }))
                vxl_object_free(c); // out of memory: the old way, depth on the stack
        }
        // The list is dropped without its items, because the nodes now waiting in pending must
        // stay alive until free_pending reaches them.
        vxl_linklist_chuck(*list);
        *list = nullptr;
    }
    // The node is now as if it never had children; insert_child makes a new list when one is added
    // again.
    x->firstchild = x->lastchild = nullptr;
}

// Frees the pending nodes and everything below them one at a time, so that a
// tree of any depth is freed without recursion: each node's children join the
// pending ones before it goes, and it goes with nothing below it. A node that
// a value freed on the way (a value owns the objects its atoms name) is skipped.
void free_pending(pending_nodes &pending)
{
    while (!pending.empty()) {
        // Works from the back. For A, with child C, and B the vector starts as A B: B goes first,
        // then A is popped and leaves C behind, A is freed, and C goes last.
        node *n = pending.back();
        pending.pop_back();
        if (!object_islive(n))
            continue;
        {
            // The section covers only the unlinking. The free below runs outside it, since
            // destructors also release values and whatever objects those own.
            critical section;
            detach_below(n, true, pending);
        }
        // Its lists are already gone, so the destructor's own call of detach_below gathers nothing
        // and the stack stays flat.
        vxl_object_free(n);
    }
}

// Inserts c at index i of p's list (made when missing) and links it. Inside
// the critical section; c is out of every list.
vxl_err insert_child(node *p, node *c, long i)
{
    // A list made here stays with the parent even if the insertion below fails.
    if (!p->childnodes && !(p->childnodes = vxl_linklist_new()))
        return VXL_ERR_GENERIC;
    // A position beyond the end appends and a negative one goes to the front, so callers need not
    // check the index against the current size.
    long at = vxl_linklist_insertindex(p->childnodes, c, std::clamp(i, 0L, vxl_linklist_getsize(p->childnodes)));
    if (at < 0)
        return VXL_ERR_GENERIC;
    c->previoussibling = c->nextsibling = nullptr;
    // The new child has two borders. Putting X at 1 in A C gives A X C: the first call joins A and
    // X, the second joins X and C.
    link_neighbours(p->childnodes, at);
    link_neighbours(p->childnodes, at + 1);
    c->parentnode = p;
    // Only a document can own a tree; an element without one passes on none.
    c->ownerdocument = p->ownerdocument ? p->ownerdocument
                       : vxl::xml::is_document(p) ? reinterpret_cast<vxl_xml_document *>(p)
                                                  : nullptr;
    update_ends(p);
    return VXL_ERR_NONE;
}

// A child that may be added to p: a node that is neither p nor one of p's ancestors.
bool can_adopt(const node *p, const node *c)
{
    // The order of the tests matters: c must be known to be a node before is_self_or_ancestor
    // reads its links. Attribute nodes pass as children too.
    return p && c && vxl::xml::is_node(c) && !is_self_or_ancestor(c, p);
}

// ---- values ----

void free_value(node *x, const std::unordered_set<void *> &keep = {})
{
    // A value of atoms owns the objects they name, so those are freed with it, except the ones in
    // keep. Callers that store a new value sharing objects with the old one pass them there.
    if (x->valuekind == VXL_XML_VALUE_ATOMS && x->nodevalue) {
        for (int64_t i = 0; i < x->nodevaluecount; ++i)
            if (x->nodevalue[i].a_type == QOR_A_OBJ && !keep.count(x->nodevalue[i].a_w.w_obj))
                vxl_object_free(x->nodevalue[i].a_w.w_obj); // refused for what is not a live object
        sysmem_freeptr(x->nodevalue);
    }
    if (x->nodevaluestring)
        sysmem_freeptr(x->nodevaluestring);
    // With the fields reset, a second call does nothing and the node reads as having no value.
    x->nodevalue = nullptr;
    x->nodevaluecount = 0;
    x->nodevaluestring = nullptr;
    x->valuekind = VXL_XML_VALUE_NONE;
}

char *copy_string(std::string_view s)
{
    // Comes from sysmem_newptr because free_value releases value strings with sysmem_freeptr.
    // Character data uses the vxl_getbytes pair instead, and the two must not be mixed.
    auto *p = static_cast<char *>(sysmem_newptr(long(s.size()) + 1));
    if (p) {
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = 0;
    }
    return p;
}

// Hands atoms to a caller by the read convention of the node values.
vxl_err deliver_atoms(const qor_atom *src, long n, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return VXL_ERR_INVALID_PTR;
    // On entry *count is the room in the caller's buffer, on return the number copied: room for 4
    // and a value of 6 atoms gives the first 4 and a count of 4.
    if (*count > 0 && *atoms) {
        long k = std::min(*count, n);
        // n may be 0, in which case src need not point at anything, and memcpy wants valid
        // pointers even for no bytes.
        if (k > 0)
            std::memcpy(*atoms, src, size_t(k) * sizeof(qor_atom));
        *count = k;
        return VXL_ERR_NONE;
    }
    *count = n;
    *atoms = nullptr;
    // An empty value is answered with a count of 0 and a null list, so there is nothing for the
    // caller to free.
    if (n == 0)
        return VXL_ERR_NONE;
    *atoms = static_cast<qor_atom *>(vxl_getbytes(n * long(sizeof(qor_atom))));
    // The new list belongs to the caller. If it cannot be made, the count is reset so that it
    // never promises atoms behind a null pointer.
    if (!*atoms) {
        *count = 0;
        return VXL_ERR_OUT_OF_MEM;
    }
    std::memcpy(*atoms, src, size_t(n) * sizeof(qor_atom));
    return VXL_ERR_NONE;
}

// The text make() answers, handed to a caller by the read convention of the
// node values: into the caller's buffer, cut to its length, or into a new one
// (vxl_getbytes).
template <typename Make> vxl_err deliver_text(Make make, long *length, char **out)
{
    return vxl::guarded_err([&] {
        // Made before *length and *out are touched, so an exception from make() leaves both as
        // they were.
        std::string text = make();
        // Lengths here include the terminating zero, both the one passed in and the one handed
        // back.
        long want = long(text.size()) + 1;
        if (*out && *length > 0) {
            // For "abc" and a buffer of 3, want goes from 4 to 3: two characters are copied, the
            // zero follows, and *length is 3.
            want = std::min(want, *length);
        } else if (!(*out = static_cast<char *>(vxl_getbytes(want)))) {
            *length = 0;
            // The casts give the two returns one type, which a lambda with a deduced return type
            // requires.
            return vxl_err(VXL_ERR_OUT_OF_MEM);
        }
        *length = want;
        std::memcpy(*out, text.data(), size_t(want - 1));
        (*out)[want - 1] = 0;
        return vxl_err(VXL_ERR_NONE);
    });
}

// The value's atoms: stored, or parsed from the value string.
template <typename F> vxl_err with_atoms(const node *x, F use)
{
    // Stored atoms are passed without a copy, so use must neither keep the pointer nor change the
    // node's value while it reads.
    if (x->valuekind == VXL_XML_VALUE_ATOMS)
        return use(x->nodevalue, long(x->nodevaluecount));
    // A count of -1 means that there is no value at all, as opposed to 0 for a value without
    // atoms.
    if (x->valuekind != VXL_XML_VALUE_STRING)
        return use(nullptr, -1);
    long n = 0;
    qor_atom *parsed = nullptr;
    if (atom_setparse(&n, &parsed, x->nodevaluestring) != QOR_ERR_NONE)
        return VXL_ERR_OUT_OF_MEM;
    // A string that parses to more atoms than the model allows is cut here; stored atoms are
    // passed in full.
    vxl_err e = use(parsed, std::min(n, long(VXL_XML_MAX_VALUE_ATOMS)));
    // The parsed list lives only for the call of use, which therefore has to copy what it wants to
    // keep.
    sysmem_freeptr(parsed);
    return e;
}

// Floats print as "%f" without trailing zeros (the point stays) when that
// reads back as the same value, else in the shortest form that does.
void append_float(std::string &out, double v)
{
    // Large enough for "%f" of the greatest double, which has 309 digits before the point and six
    // after it, plus a sign.
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "%f", v);
    if (n > 0 && n < int(sizeof buf)) {
        std::string_view s(buf, size_t(n));
        // 2.5 prints as "2.500000" and becomes "2.5"; 3 prints as "3.000000" and becomes "3.",
        // because the last character other than 0 is the point.
        if (s.find('.') != std::string_view::npos)
            s = s.substr(0, s.find_last_not_of('0') + 1);
        std::string text(s);
        // 1e-7 prints as "0.000000", is cut to "0." and reads back as 0, so it falls through to
        // the shortest form. Infinities and NaN are accepted as printed, since a NaN never
        // compares equal to itself.
        if (!std::isfinite(v) || std::strtod(text.c_str(), nullptr) == v) {
            out += text;
            return;
        }
    }
    // std::to_chars writes no terminating zero, so the end of the text is taken from r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, size_t(r.ptr - buf));
    out += s;
    // Digits alone would look like an integer to a later parse, hence the point.
    if (s.find_first_of(".e") == std::string_view::npos)
        out += '.';
}

// ---- typed value accessors: one template per shape ----

template <typename T> T atom_as(const qor_atom *a);
template <> qor_symbol *atom_as<qor_symbol *>(const qor_atom *a) { return vxl_atom_getsym(a); }
template <> long atom_as<long>(const qor_atom *a) { return long(vxl_atom_getlong(a)); }
template <> float atom_as<float>(const qor_atom *a) { return float(vxl_atom_getfloat(a)); }

// Overloads, so that set_as_atoms picks the kind of atom from the type of its input.
void atom_from(qor_atom *a, qor_symbol *v) { vxl_atom_setsym(a, v); }
void atom_from(qor_atom *a, long v) { vxl_atom_setlong(a, v); }
void atom_from(qor_atom *a, float v) { vxl_atom_setfloat(a, double(v)); }

template <typename T> T get_first(node *x)
{
    // Reading a null atom yields the default of the type: _vxl_sym_nothing, 0 or 0.0. The caller
    // gets it for a null node, for no value and for a string that could not be parsed.
    T v = atom_as<T>(nullptr);
    if (!x)
        return v;
    with_atoms(x, [&](const qor_atom *a, long n) {
        if (n > 0)
            v = atom_as<T>(a);
        return VXL_ERR_NONE;
    });
    return v;
}

template <typename T> long get_array(node *x, long max, T *out)
{
    if (!x || !out)
        return 0;
    long total = 0;
    with_atoms(x, [&](const qor_atom *a, long n) {
        // The result is the full number of atoms and may exceed what was written: a value of 5
        // with max 3 fills three entries and returns 5. The -1 for no value becomes 0.
        total = std::max(n, 0L);
        for (long i = 0; i < std::min(total, max); ++i)
            out[i] = atom_as<T>(a + i);
        return VXL_ERR_NONE;
    });
    return total;
}

// The values as atoms, at most the model's limit, handed to set(count, atoms).
template <typename T, typename Set> vxl_err set_as_atoms(long count, const T *in, Set set)
{
    return vxl::guarded_err([&] {
        // A negative count becomes 0 and an excessive one is cut to the limit. An empty list is
        // still handed to set(), and vxl_xml_node_setnodevalueasatoms then clears the value.
        std::vector<qor_atom> atoms(size_t(std::clamp(count, 0L, long(VXL_XML_MAX_VALUE_ATOMS))));
        for (size_t i = 0; i < atoms.size(); ++i)
            atom_from(&atoms[i], in[i]);
        return set(long(atoms.size()), atoms.data());
    });
}

template <typename T> vxl_err set_array(node *x, long count, const T *in)
{
    if (!x || !in)
        return VXL_ERR_GENERIC;
    // The atoms live in a vector that ends with the call, which is enough because the setter
    // stores a copy.
    return set_as_atoms(count, in, [&](long n, qor_atom *a) { return vxl_xml_node_setnodevalueasatoms(x, n, a); });
}

template <typename T> vxl_err set_one(node *x, T v)
{
    return x ? set_array(x, 1, &v) : vxl_err(VXL_ERR_GENERIC);
}

// ---- character data ----

vxl_err set_data(vxl_xml_charnode *x, std::string_view s)
{
    // The new block is filled before the old one is released, so a failure keeps the old text, and
    // s may even point into it.
    auto *p = static_cast<char *>(vxl_getbytes(long(s.size()) + 1));
    if (!p)
        return VXL_ERR_OUT_OF_MEM;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    // vxl_freebytes is told the size that was allocated, which is length plus the terminator. data
    // and length must therefore change together.
    if (x->data)
        vxl_freebytes(x->data, long(x->length) + 1);
    x->data = p;
    x->length = int64_t(s.size());
    return VXL_ERR_NONE;
}

// An offset clamped into the text.
size_t clamp_offset(const vxl_xml_charnode *x, long offset)
{
    // std::string_view::substr and std::string::erase throw for a start beyond the end. In a text
    // of 5, an offset of -2 becomes 0 and one of 9 becomes 5, which is just behind the last
    // character.
    return size_t(std::clamp<int64_t>(offset, 0, x->length));
}

// ---- attribute lists ----

vxl_xml_attribute *find_attribute(node *e, qor_symbol *name)
{
    if (!e || !e->attributes || !name)
        return nullptr;
    // Set to null beforehand, because it is read whether or not the search found a match.
    void *found = nullptr;
    vxl_linklist_findfirst(e->attributes, &found, reinterpret_cast<qor_cmpfn>(vxl_xml_attr_symcompare), name);
    return static_cast<vxl_xml_attribute *>(found);
}

void delete_attribute(node *e, vxl_xml_attribute *a)
{
    {
        critical section;
        long i = index_of(e->attributes, a);
        if (i < 0)
            return;
        // The attribute leaves the list and forgets its owner first, so its destructor has no list
        // left to search. The free itself happens outside the section.
        vxl_linklist_chuckindex(e->attributes, i);
        a->ownerelement = nullptr;
    }
    vxl_object_free(a);
}

// x and the nodes below it in document order.
void collect_by_name(node *x, qor_symbol *name, qor_linklist **out)
{
    auto visit = [&](const node *n, long) {
        if (n->nodename == name) {
            // The list is made at the first match, so a search without a match leaves *out as it
            // was. It only names the nodes, which stay where they are in the tree.
            if (!*out)
                *out = vxl_linklist_new();
            if (*out)
                vxl_linklist_append(*out, const_cast<node *>(n));
        }
        return true;
    };
    // walk_below starts beneath x, so x is tested separately and comes first in the result.
    visit(x, 0);
    vxl::xml::walk_below(x, visit, [](const node *, long) {});
}

template <typename T> T *make_node(int c, qor_symbol *name, vxl_xml_document *owner)
{
    auto *x = static_cast<T *>(vxl_object_new(class_name(c)));
    if (!x)
        return nullptr;
    auto *n = reinterpret_cast<node *>(x);
    // Without a name the one given by the constructor stays; character nodes rely on this, as
    // theirs is their type.
    if (name)
        n->nodename = name;
    // This records the document only. The node is in no list yet, so freeing the document does not
    // free it until it has been added.
    n->ownerdocument = owner;
    return x;
}

vxl_xml_charnode *make_charnode(int c, vxl_xml_document *owner, const char *s)
{
    auto *x = make_node<vxl_xml_charnode>(c, nullptr, owner);
    // A null string leaves data null, while an empty one allocates a text of length 0. If the text
    // cannot be stored, the half-made node is freed and the caller sees only null.
    if (x && s && set_data(x, s) != VXL_ERR_NONE) {
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

// ---- class set-up ----

constexpr long user_read_only = vxl::attr_user_read_only;

const vxl::method_row node_messages[] = {
    {"insertbefore", QOR_METHOD(vxl_xml_node_insertbefore)},
    {"replacechild", QOR_METHOD(vxl_xml_node_replacechild)},
    {"removechild", QOR_METHOD(vxl_xml_node_removechild)},
    {"appendchild", QOR_METHOD(vxl_xml_node_appendchild)},
    {"haschildnodes", QOR_METHOD(vxl_xml_node_haschildnodes)},
    {"clonenode", QOR_METHOD(vxl_xml_node_clonenode)},
    {"removeallchildren", QOR_METHOD(vxl_xml_node_removeallchildren)},
    {"setnodevalueasstring", QOR_METHOD(vxl_xml_node_setnodevalasstring)},
    {"getnodevalueasstring", QOR_METHOD(vxl_xml_node_getnodevalasstring)},
    {"setnodevalueasatoms", QOR_METHOD(vxl_xml_node_setnodevalueasatoms)},
    {"getnodevalueasatoms", QOR_METHOD(vxl_xml_node_getnodevalueasatoms)},
};

// nodevalue goes through functions because its storage has two forms. The others are read straight
// from the record and are read-only to users, since changing a link alone would break its
// agreement with the lists.
const vxl::attr_row node_attrs[] = {
    {.name = "nodevalue",
     .type = &_vxl_sym_atom,
     .flags = 0,
     .get = QOR_METHOD(vxl_xml_node_getnodevalue),
     .set = QOR_METHOD(vxl_xml_node_nodevalue),
     .own_value = true},
    {"nodename", &_vxl_sym_symbol, user_read_only, offsetof(node, nodename)},
    {"nodetype", &_vxl_sym_symbol, user_read_only, offsetof(node, nodetype)},
    {"parentnode", &_vxl_sym_object, user_read_only, offsetof(node, parentnode)},
    {"childnodes", &_vxl_sym_object, user_read_only, offsetof(node, childnodes)},
    {"firstchild", &_vxl_sym_object, user_read_only, offsetof(node, firstchild)},
    {"lastchild", &_vxl_sym_object, user_read_only, offsetof(node, lastchild)},
    {"previoussibling", &_vxl_sym_object, user_read_only, offsetof(node, previoussibling)},
    {"nextsibling", &_vxl_sym_object, user_read_only, offsetof(node, nextsibling)},
    {"attributes", &_vxl_sym_object, user_read_only, offsetof(node, attributes)},
    {"ownerdocument", &_vxl_sym_object, user_read_only, offsetof(node, ownerdocument)},
};

const vxl::attr_row charnode_attrs[] = {
    {"length", &_vxl_sym_long, user_read_only, offsetof(vxl_xml_charnode, length)},
};

const vxl::method_row charnode_messages[] = {
    {"substringdata", QOR_METHOD(vxl_xml_charnode_substringdata)},
    {"appenddata", QOR_METHOD(vxl_xml_charnode_appenddata)},
    {"insertdata", QOR_METHOD(vxl_xml_charnode_insertdata)},
    {"deletedata", QOR_METHOD(vxl_xml_charnode_deletedata)},
    {"replacedata", QOR_METHOD(vxl_xml_charnode_replacedata)},
};

const vxl::method_row document_messages[] = {
    {"read", QOR_METHOD(vxl_xml_document_read), QOR_A_GIMME},
    {"read_buffer", QOR_METHOD(vxl_xml_document_read_buffer)},
    {"write", QOR_METHOD(vxl_xml_document_write), QOR_A_GIMME},
    {"createelement", QOR_METHOD(vxl_xml_document_createelement)},
    {"createtextnode", QOR_METHOD(vxl_xml_document_createtextnode)},
    {"createcomment", QOR_METHOD(vxl_xml_document_createcomment)},
    {"createcdatasection", QOR_METHOD(vxl_xml_document_createcdatasection)},
    {"createattribute", QOR_METHOD(vxl_xml_document_createattribute)},
    {"getelementsbytagname", QOR_METHOD(vxl_xml_document_getelementsbytagname)},
    {"print", QOR_METHOD(vxl_xml_document_print)},
};

// Read directly from the record but written through a function, which turns an empty setting into
// _vxl_sym_nothing so that the field does not become null.
const vxl::attr_row document_attrs[] = {
    {.name = "filename",
     .type = &_vxl_sym_symbol,
     .flags = 0,
     .offset = offsetof(vxl_xml_document, filename),
     .set = QOR_METHOD(vxl_xml_document_filename)},
};

const vxl::method_row element_messages[] = {
    {"getattribute", QOR_METHOD(vxl_xml_element_getattribute)},
    {"setattribute", QOR_METHOD(vxl_xml_element_setattribute)},
    {"removeattribute", QOR_METHOD(vxl_xml_element_removeattribute)},
    {"getattributenode", QOR_METHOD(vxl_xml_element_getattributenode)},
    {"setattributenode", QOR_METHOD(vxl_xml_element_setattributenode)},
    {"removeattributenode", QOR_METHOD(vxl_xml_element_removeattributenode)},
    {"getelementsbytagname", QOR_METHOD(vxl_xml_element_getelementsbytagname)},
};

// tagname reads the same field as the interface's nodename, so the two cannot differ.
const vxl::attr_row element_attrs[] = {
    {"tagname", &_vxl_sym_symbol, user_read_only, offsetof(node, nodename)},
};

const vxl::attr_row attribute_attrs[] = {
    {"name", &_vxl_sym_symbol, user_read_only, offsetof(node, nodename)},
    {"specified", &_vxl_sym_long, user_read_only, offsetof(vxl_xml_attribute, specified)},
};

const vxl::method_row text_messages[] = {{"splittext", QOR_METHOD(vxl_xml_text_splittext)}};
const vxl::method_row cdata_messages[] = {{"splittext", QOR_METHOD(vxl_xml_cdata_splittext)}};

// A node class: its own messages, then those and the attributes of its
// interface, then its own attributes.
struct node_class {
    vxl::class_spec own; // without attributes
    void (*add_interface)(qor_class *);
    std::span<const vxl::attr_row> attrs;
};

// In the order of the class indices.
const node_class node_classes[] = {
    {{"vxl_xml_document", QOR_METHOD(vxl_xml_document_new), QOR_METHOD(vxl_xml_document_free),
      sizeof(vxl_xml_document), QOR_A_GIMME, document_messages},
     vxl_xml_node_addinterface, document_attrs},
    {{"vxl_xml_element", QOR_METHOD(vxl_xml_element_new), QOR_METHOD(vxl_xml_element_free), sizeof(vxl_xml_element),
      QOR_A_GIMME, element_messages},
     vxl_xml_node_addinterface, element_attrs},
    {{"vxl_xml_attribute", QOR_METHOD(vxl_xml_attribute_new), QOR_METHOD(vxl_xml_attribute_free),
      sizeof(vxl_xml_attribute), QOR_A_GIMME},
     vxl_xml_node_addinterface, attribute_attrs},
    {{"vxl_xml_text", QOR_METHOD(vxl_xml_text_new), QOR_METHOD(vxl_xml_text_free), sizeof(vxl_xml_text), QOR_A_GIMME,
      text_messages},
     vxl_xml_charnode_addinterface, {}},
    {{"vxl_xml_comment", QOR_METHOD(vxl_xml_comment_new), QOR_METHOD(vxl_xml_comment_free), sizeof(vxl_xml_comment),
      QOR_A_GIMME},
     vxl_xml_charnode_addinterface, {}},
    {{"vxl_xml_cdata", QOR_METHOD(vxl_xml_cdata_new), QOR_METHOD(vxl_xml_cdata_free), sizeof(vxl_xml_cdata),
      QOR_A_GIMME, cdata_messages},
     vxl_xml_charnode_addinterface, {}},
};
// Catches a class added to one table but not to the other; the order of the rows is not checked
// here.
static_assert(std::size(node_classes) == std::size(classes));

} // namespace

namespace vxl::xml {

namespace {
bool has_class(const void *o, std::initializer_list<int> which)
{
    // A null object belongs to no class. Slots of classes that were not made are null and cannot
    // match either, because c is not null from here on.
    qor_class *c = o ? object_class(o) : nullptr;
    if (!c)
        return false;
    for (int i : which)
        if (classes[i] == c)
            return true;
    return false;
}
} // namespace

bool is_node(const void *o)
{
    return has_class(o, {document_c, element_c, attribute_c, text_c, comment_c, cdata_c});
}

bool is_document(const void *o)
{
    return has_class(o, {document_c});
}

bool is_attribute(const void *o)
{
    return has_class(o, {attribute_c});
}

bool is_charnode(const void *o)
{
    return has_class(o, {text_c, comment_c, cdata_c});
}

std::string atoms_text(long count, const qor_atom *atoms)
{
    std::string out;
    char buf[64];
    // Puts a space behind an item as it is written: 1, 2.5 and the symbol foo give "1 2.5 foo "
    // and the last space is dropped at the end.
    for (long i = 0; i < count; ++i) {
        const qor_atom &a = atoms[i];
        switch (a.a_type) {
        case QOR_A_LONG:
            // 64 bytes hold the longest 64-bit number, 20 characters with its sign, along with the
            // space and the terminator.
            std::snprintf(buf, sizeof buf, "%" PRId64 " ", a.a_w.w_long);
            out += buf;
            break;
        case QOR_A_FLOAT:
            append_float(out, a.a_w.w_float);
            out += ' ';
            break;
        case QOR_A_SYM:
            out += a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
            out += ' ';
            break;
        case QOR_A_OBJ: {
            // An object is written as its class name. One that is no longer live must not be asked
            // for its class and contributes an empty name.
            qor_symbol *cn = object_islive(a.a_w.w_obj) ? object_classname(a.a_w.w_obj) : nullptr;
            out += cn ? cn->s_name : "";
            out += ' ';
            break;
        }
        case QOR_A_DOLLAR:
            std::snprintf(buf, sizeof buf, "$%" PRId64 " ", a.a_w.w_long);
            out += buf;
            break;
        case QOR_A_DOLLSYM:
            out += '$';
            out += a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
            break;
        default:
            break;
        }
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string value_text(const vxl_xml_node *x)
{
    // A string value is returned exactly as it was stored, without passing through atoms, so its
    // spacing and number format survive.
    if (x->valuekind == VXL_XML_VALUE_STRING && x->nodevaluestring)
        return x->nodevaluestring;
    if (x->valuekind == VXL_XML_VALUE_ATOMS)
        return atoms_text(long(x->nodevaluecount), x->nodevalue);
    return {};
}

} // namespace vxl::xml

using vxl::xml::is_attribute;
using vxl::xml::is_charnode;

extern "C" {

// ---- common record ----

VXL_API void vxl_xml_node_new(vxl_xml_node *x, qor_symbol *type)
{
    // Null is accepted so that a constructor can pass on a failed allocation without testing it
    // first.
    if (!x)
        return;
    qor_object header = x->ob;
    // Starts behind the object header, which belongs to the host and must survive. Only the common
    // record is cleared, so types with further fields set those up themselves.
    std::memset(reinterpret_cast<char *>(x) + sizeof(qor_object), 0, sizeof(vxl_xml_node) - sizeof(qor_object));
    x->ob = header;
    // Given a symbol and not left null, so vxl_symbols_init has to run before nodes are made.
    x->nodename = _vxl_sym_nothing;
    x->nodetype = type;
}

VXL_API void vxl_xml_charnode_new(vxl_xml_charnode *x, qor_symbol *type)
{
    if (!x)
        return;
    vxl_xml_node_new(&x->node, type);
    // A character node is named after its type, so a search by name with that symbol finds such
    // nodes.
    x->node.nodename = type;
    // These fields lie behind the common record, where the clearing in vxl_xml_node_new does not
    // reach.
    x->length = 0;
    x->data = nullptr;
}

// A node freed while it is still in a list first leaves it, so that no
// parent or element is left holding it.
VXL_API void vxl_xml_node_free(vxl_xml_node *x)
{
    if (!x)
        return;
    pending_nodes pending;
    {
        // Leaving the tree and giving up the nodes below happen in one section, so other users of
        // the section do not meet the node half detached.
        critical section;
        take_out(x);
        detach_below(x, true, pending);
    }
    // Runs after the section is left, since it frees objects and opens sections of its own for
    // each node.
    free_pending(pending);
    free_value(x);
}

VXL_API void vxl_xml_charnode_free(vxl_xml_charnode *x)
{
    if (!x)
        return;
    // Needs length as it was when data was allocated, so it comes before length is reset.
    if (x->data)
        vxl_freebytes(x->data, long(x->length) + 1);
    x->data = nullptr;
    x->length = 0;
    vxl_xml_node_free(&x->node);
}

// ---- constructors and destructors ----

VXL_API vxl_xml_document *vxl_xml_document_new(qor_symbol *, long, qor_atom *)
{
    auto *x = static_cast<vxl_xml_document *>(vxl_object_alloc(classes[document_c]));
    if (!x)
        return nullptr;
    vxl_xml_node_new(&x->node, sym().document);
    x->filename = _vxl_sym_nothing;
    // The same default that vxl_xml_document_createheader falls back to for an encoding it does
    // not know.
    x->encoding = sym().utf8;
    return x;
}

VXL_API void vxl_xml_document_free(vxl_xml_document *x)
{
    vxl_xml_node_free(reinterpret_cast<node *>(x));
}

VXL_API vxl_xml_element *vxl_xml_element_new(qor_symbol *, long, qor_atom *)
{
    auto *x = static_cast<node *>(vxl_object_alloc(classes[element_c]));
    // Passed on even when the allocation failed: vxl_xml_node_new ignores null, and null is then
    // returned.
    vxl_xml_node_new(x, sym().element);
    return x;
}

VXL_API void vxl_xml_element_free(vxl_xml_element *x)
{
    vxl_xml_node_free(x);
}

VXL_API vxl_xml_attribute *vxl_xml_attribute_new(qor_symbol *, long, qor_atom *)
{
    auto *x = static_cast<vxl_xml_attribute *>(vxl_object_alloc(classes[attribute_c]));
    if (!x)
        return nullptr;
    vxl_xml_node_new(&x->node, sym().attribute);
    return x;
}

VXL_API void vxl_xml_attribute_free(vxl_xml_attribute *x)
{
    vxl_xml_node_free(reinterpret_cast<node *>(x));
}

// kind is pasted into the function names, the class index and the field of sym(), so the three
// kinds share one constructor and one destructor body.
#define VXL_XML_CHARNODE_CLASS_(kind)                                                              \
    VXL_API vxl_xml_##kind *vxl_xml_##kind##_new(qor_symbol *, long, qor_atom *)                   \
    {                                                                                              \
        auto *x = static_cast<vxl_xml_charnode *>(vxl_object_alloc(classes[kind##_c]));            \
        vxl_xml_charnode_new(x, sym().kind);                                                       \
        return x;                                                                                  \
    }                                                                                              \
    VXL_API void vxl_xml_##kind##_free(vxl_xml_##kind *x) { vxl_xml_charnode_free(x); }
VXL_XML_CHARNODE_CLASS_(text)
VXL_XML_CHARNODE_CLASS_(comment)
VXL_XML_CHARNODE_CLASS_(cdata)
#undef VXL_XML_CHARNODE_CLASS_

// ---- children ----

VXL_API vxl_err vxl_xml_node_appendchild(vxl_xml_node *x, vxl_xml_node *child)
{
    if (!can_adopt(x, child))
        return VXL_ERR_GENERIC;
    critical section;
    take_out(child);
    // The size is read after take_out, which matters when the child is already in this list.
    // Appending A to A B C first leaves B C, and A then goes in at 2.
    return insert_child(x, child, x->childnodes ? vxl_linklist_getsize(x->childnodes) : 0);
}

VXL_API vxl_err vxl_xml_node_insertbefore(vxl_xml_node *x, vxl_xml_node *newchild, vxl_xml_node *refchild)
{
    if (!can_adopt(x, newchild))
        return VXL_ERR_GENERIC;
    // Without this test take_out would remove the reference too, its index would be -1, and the
    // child would jump to the front: B before B in A B C would give B A C.
    if (newchild == refchild && newchild->parentnode == x)
        return VXL_ERR_NONE; // already where it is to go
    critical section;
    // Done before the reference is looked up, since it may shift positions. Moving A before C in A
    // B C leaves B C, where C is at 1, and gives B A C; the earlier index 2 would put A last.
    take_out(newchild);
    // A null or foreign reference puts the new child at the front.
    return insert_child(x, newchild, std::max(index_of(x->childnodes, refchild), 0L));
}

VXL_API vxl_err vxl_xml_node_replacechild(vxl_xml_node *x, vxl_xml_node *newchild, vxl_xml_node *oldchild)
{
    if (!x || !x->childnodes || !newchild || !oldchild)
        return VXL_ERR_GENERIC;
    {
        critical section;
        // Membership is tested first, so replacing a node by itself succeeds only if it really is
        // a child of x.
        if (index_of(x->childnodes, oldchild) < 0)
            return VXL_ERR_GENERIC;
        if (newchild == oldchild)
            return VXL_ERR_NONE;
        if (!can_adopt(x, newchild))
            return VXL_ERR_GENERIC;
        // The new child may have been a sibling of the old one or have been below it. Once taken
        // out it is not freed with the old child, and the index found next is the right one.
        take_out(newchild);
        long i = index_of(x->childnodes, oldchild);
        // Only the list entry goes. oldchild keeps its parent and sibling links, so that putting
        // it back at i after a failed insertion is enough to restore it.
        vxl_linklist_chuckindex(x->childnodes, i);
        if (vxl_err e = insert_child(x, newchild, i)) {
            vxl_linklist_insertindex(x->childnodes, oldchild, i); // the list as it was
            return e;
        }
    }
    // The old child still names x as its parent, but its destructor no longer finds it in the list
    // and so leaves the new child's links alone. Everything below it is freed too.
    vxl_object_free(oldchild);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_xml_node_removechild(vxl_xml_node *x, vxl_xml_node *child)
{
    if (!x || !x->childnodes || !child)
        return VXL_ERR_GENERIC;
    {
        critical section;
        // A node that is not a child of x is refused and stays alive.
        if (index_of(x->childnodes, child) < 0)
            return VXL_ERR_GENERIC;
        take_out(child);
    }
    // Removal also frees the child and what is below it, so the caller's pointer is dead after
    // success. To move a node, add it elsewhere without removing it first.
    vxl_object_free(child);
    return VXL_ERR_NONE;
}

VXL_API long vxl_xml_node_haschildnodes(vxl_xml_node *x)
{
    return x && x->childnodes && vxl_linklist_getsize(x->childnodes) > 0 ? 1 : 0;
}

VXL_API vxl_err vxl_xml_node_clonenode(vxl_xml_node *)
{
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_xml_node_removeallchildren(vxl_xml_node *x)
{
    if (!x)
        return VXL_ERR_NONE;
    pending_nodes pending;
    {
        critical section;
        // Attributes and the value stay. The child list goes as well, so a pointer to it taken
        // earlier is no longer valid.
        detach_below(x, false, pending);
    }
    free_pending(pending);
    return VXL_ERR_NONE;
}

// ---- values ----

VXL_API vxl_err vxl_xml_node_getnodevalueasatoms(vxl_xml_node *x, long *count, qor_atom **atoms)
{
    if (!x || !count || !atoms)
        return VXL_ERR_INVALID_PTR;
    // The caller gets a copy of the atoms, so a later change of the value does not alter the list;
    // objects are still named by pointer and remain owned by the node.
    return with_atoms(x, [&](const qor_atom *a, long n) {
        return n < 0 ? vxl_err(VXL_ERR_NONE) : deliver_atoms(a, n, count, atoms); // no value: both untouched
    });
}

VXL_API vxl_err vxl_xml_node_setnodevalueasatoms(vxl_xml_node *x, long count, qor_atom *atoms)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // A count of 0 or less, or no atoms, is a valid request that leaves the node without a value.
    const bool given = count > 0 && atoms;
    // Beyond this limit the byte size computed for the copy would overflow a long and could come
    // out small.
    if (given && count > LONG_MAX / long(sizeof(qor_atom)))
        return VXL_ERR_OUT_OF_MEM;
    return vxl::guarded_err([&] {
        // Gathered before the copy is made, so that a failure leaves nothing behind.
        std::unordered_set<void *> kept; // objects of the new value survive the clearing
        for (long i = 0; given && i < count; ++i)
            if (atoms[i].a_type == QOR_A_OBJ)
                kept.insert(atoms[i].a_w.w_obj);
        qor_atom *copy = given ? static_cast<qor_atom *>(sysmem_newptr(count * long(sizeof(qor_atom)))) : nullptr;
        if (given && !copy)
            return vxl_err(VXL_ERR_OUT_OF_MEM);
        if (copy)
            std::memcpy(copy, atoms, size_t(count) * sizeof(qor_atom));
        // The copy is complete by now, so the failures above leave the old value in place, and
        // atoms may point into the very list that is released here.
        free_value(x, kept);
        if (copy) {
            x->nodevalue = copy;
            x->nodevaluecount = count;
            x->valuekind = VXL_XML_VALUE_ATOMS;
        }
        return vxl_err(VXL_ERR_NONE);
    });
}

VXL_API vxl_err vxl_xml_node_setnodevalasstring(vxl_xml_node *x, const char *s)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // A null string is stored as an empty one, so the node still counts as having a string value.
    // Copying comes before free_value because s may be the node's current string.
    char *copy = copy_string(s ? s : "");
    if (!copy)
        return VXL_ERR_OUT_OF_MEM;
    free_value(x);
    x->nodevaluestring = copy;
    x->valuekind = VXL_XML_VALUE_STRING;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_xml_node_getnodevalasstring(vxl_xml_node *x, long *length, char **s)
{
    if (!x || !length || !s)
        return VXL_ERR_INVALID_PTR;
    return deliver_text([&] { return vxl::xml::value_text(x); }, length, s);
}

VXL_API vxl_err vxl_xml_node_getnodevalue(vxl_xml_node *x, void *, long *count, qor_atom **atoms)
{
    return vxl_xml_node_getnodevalueasatoms(x, count, atoms);
}

VXL_API vxl_err vxl_xml_node_nodevalue(vxl_xml_node *x, void *, long count, qor_atom *atoms)
{
    return vxl_xml_node_setnodevalueasatoms(x, count, atoms);
}

VXL_API vxl_err vxl_xml_atoms_totext(long count, const qor_atom *atoms, long *length, char **text)
{
    // No atoms are needed for a count of 0 or less; the result is then an empty text whose length,
    // with the terminator, is 1.
    if (!length || !text || (count > 0 && !atoms))
        return VXL_ERR_INVALID_PTR;
    return deliver_text([&] { return vxl::xml::atoms_text(std::max(count, 0L), atoms); }, length, text);
}

// Only the first atom counts here: a value of the atoms 3 and 4 reads as the long 3.
VXL_API qor_symbol *vxl_xml_node_getnodevalue_sym(vxl_xml_node *x) { return get_first<qor_symbol *>(x); }
VXL_API long vxl_xml_node_getnodevalue_long(vxl_xml_node *x) { return get_first<long>(x); }
VXL_API float vxl_xml_node_getnodevalue_float(vxl_xml_node *x) { return get_first<float>(x); }
// The whole value is replaced by a single atom, whatever it held before.
VXL_API vxl_err vxl_xml_node_nodevalue_sym(vxl_xml_node *x, qor_symbol *v) { return set_one(x, v); }
VXL_API vxl_err vxl_xml_node_nodevalue_long(vxl_xml_node *x, long v) { return set_one(x, v); }
VXL_API vxl_err vxl_xml_node_nodevalue_float(vxl_xml_node *x, float v) { return set_one(x, v); }

VXL_API long vxl_xml_node_getnodevalue_sym_array(vxl_xml_node *x, long max, qor_symbol **out)
{
    return get_array(x, max, out);
}

VXL_API long vxl_xml_node_getnodevalue_long_array(vxl_xml_node *x, long max, long *out)
{
    return get_array(x, max, out);
}

VXL_API long vxl_xml_node_getnodevalue_float_array(vxl_xml_node *x, long max, float *out)
{
    return get_array(x, max, out);
}

VXL_API vxl_err vxl_xml_node_nodevalue_sym_array(vxl_xml_node *x, long count, qor_symbol **in)
{
    return set_array(x, count, in);
}

VXL_API vxl_err vxl_xml_node_nodevalue_long_array(vxl_xml_node *x, long count, long *in)
{
    return set_array(x, count, in);
}

VXL_API vxl_err vxl_xml_node_nodevalue_float_array(vxl_xml_node *x, long count, float *in)
{
    return set_array(x, count, in);
}

// ---- character nodes ----

VXL_API char *vxl_xml_charnode_substringdata(vxl_xml_charnode *x, long offset, long count)
{
    // A node without text gives null, whereas an empty range within a text gives an allocated
    // empty string.
    if (!x || !x->data || x->length < 1)
        return nullptr;
    std::string_view s = vxl::xml::chardata(x);
    // substr stops at the end of the text: from "hello", offset 3 and count 10 give "lo". A count
    // below 1 gives an empty range and is not converted to a huge size.
    std::string_view sub = s.substr(clamp_offset(x, offset), count < 1 ? 0 : size_t(count));
    // The block belongs to the caller and is one byte longer than the text it holds.
    auto *p = static_cast<char *>(vxl_getbytes(long(sub.size()) + 1));
    if (p) {
        std::memcpy(p, sub.data(), sub.size());
        p[sub.size()] = 0;
    }
    return p;
}

VXL_API vxl_err vxl_xml_charnode_appenddata(vxl_xml_charnode *x, const char *s)
{
    // A null node is passed on with offset 0, so that vxl_xml_charnode_insertdata reports the
    // error.
    return vxl_xml_charnode_insertdata(x, x ? long(std::min<int64_t>(x->length, LONG_MAX)) : 0, s);
}

VXL_API vxl_err vxl_xml_charnode_insertdata(vxl_xml_charnode *x, long offset, const char *s)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (!s || !*s)
        return VXL_ERR_NONE;
    std::string_view old = vxl::xml::chardata(x);
    size_t at = clamp_offset(x, offset);
    // The result is put together in a separate string because old, and possibly s, point into the
    // block that set_data releases. With "abef", offset 2 and "cd" it is "abcdef".
    return vxl::guarded_err([&] {
        std::string text;
        text.reserve(old.size() + std::strlen(s));
        text.append(old.substr(0, at)).append(s).append(old.substr(at));
        return set_data(x, text);
    });
}

VXL_API vxl_err vxl_xml_charnode_deletedata(vxl_xml_charnode *x, long offset, long count)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (count < 1 || !x->data)
        return VXL_ERR_NONE;
    return vxl::guarded_err([&] {
        std::string text(vxl::xml::chardata(x));
        // erase stops at the end of the text: "abcdef" with offset 4 and count 10 leaves "abcd".
        // Deleting everything leaves an empty text, not a null one.
        text.erase(clamp_offset(x, offset), size_t(count));
        return set_data(x, text);
    });
}

VXL_API vxl_err vxl_xml_charnode_replacedata(vxl_xml_charnode *x, long offset, long count, const char *s)
{
    // Works in two steps at the same offset: "abcdef" with offset 1, count 2 and "X" becomes
    // "adef" and then "aXdef". With a count below 1 it only inserts, and with an empty s it only
    // deletes.
    if (vxl_err e = vxl_xml_charnode_deletedata(x, offset, count))
        return e;
    return vxl_xml_charnode_insertdata(x, offset, s);
}

VXL_API vxl_err vxl_xml_text_splittext(vxl_xml_text *)
{
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_xml_cdata_splittext(vxl_xml_cdata *)
{
    return VXL_ERR_NONE;
}

// ---- element attributes ----

VXL_API vxl_err vxl_xml_element_getattribute(vxl_xml_element *x, qor_symbol *name, long *count, qor_atom **atoms)
{
    vxl_xml_attribute *a = find_attribute(x, name);
    // A missing attribute is an error, while one that exists without a value succeeds and leaves
    // count and atoms untouched.
    if (!a)
        return VXL_ERR_GENERIC;
    return vxl_xml_node_getnodevalue(&a->node, nullptr, count, atoms);
}

VXL_API vxl_err vxl_xml_element_setattribute(vxl_xml_element *x, qor_symbol *name, long count, qor_atom *atoms)
{
    if (!x || !name)
        return VXL_ERR_GENERIC;
    // An existing attribute keeps its node and only its value changes, so pointers to that node
    // stay valid.
    if (vxl_xml_attribute *a = find_attribute(x, name))
        return vxl_xml_node_nodevalue(&a->node, nullptr, count, atoms);
    auto *a = make_node<vxl_xml_attribute>(attribute_c, name, x->ownerdocument);
    if (!a)
        return VXL_ERR_OUT_OF_MEM;
    vxl_xml_node_nodevalue(&a->node, nullptr, count, atoms);
    // On success the element owns the new node. After a failure it is in no list, so it has to be
    // freed here.
    if (vxl_err e = vxl_xml_element_setattributenode(x, a)) {
        vxl_object_free(a);
        return e;
    }
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_xml_element_removeattribute(vxl_xml_element *x, qor_symbol *name)
{
    vxl_xml_attribute *a = find_attribute(x, name);
    if (!a)
        return VXL_ERR_GENERIC;
    delete_attribute(x, a);
    return VXL_ERR_NONE;
}

VXL_API vxl_xml_attribute *vxl_xml_element_getattributenode(vxl_xml_element *x, qor_symbol *name)
{
    return find_attribute(x, name);
}

VXL_API vxl_err vxl_xml_element_setattributenode(vxl_xml_element *x, vxl_xml_attribute *a)
{
    // The last test refuses an attribute that has x somewhere below it, since holding it would
    // close a loop.
    if (!x || !is_attribute(a) || is_self_or_ancestor(&a->node, x))
        return VXL_ERR_GENERIC;
    // An element holds one attribute per name, so another one of the same name is freed to make
    // room. This comes before the section opens, as delete_attribute opens its own.
    vxl_xml_attribute *same = find_attribute(x, a->node.nodename);
    if (same && same != a)
        delete_attribute(x, same);
    critical section;
    // Setting an attribute that is already there must not move it to the end of the list.
    if (a->ownerelement == x && index_of(x->attributes, a) >= 0)
        return VXL_ERR_NONE;
    // The list is made before take_out, so a failure here leaves the attribute with its former
    // owner.
    if (!x->attributes && !(x->attributes = vxl_linklist_new()))
        return VXL_ERR_GENERIC;
    // An attribute held by another element, or placed as a child somewhere, leaves that place
    // first.
    take_out(&a->node);
    if (vxl_linklist_append(x->attributes, a) < 0)
        return VXL_ERR_GENERIC;
    a->ownerelement = x;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_xml_element_removeattributenode(vxl_xml_element *x, vxl_xml_attribute *a)
{
    // a supplies the name, and the attribute of x with that name is the one freed. If that is a
    // itself, the caller's pointer is dead afterwards. No match still counts as success.
    if (vxl_xml_attribute *same = is_attribute(a) ? find_attribute(x, a->node.nodename) : nullptr)
        delete_attribute(x, same);
    return VXL_ERR_NONE;
}

VXL_API qor_linklist *vxl_xml_element_getelementsbytagname(vxl_xml_element *x, qor_symbol *name)
{
    qor_linklist *out = nullptr;
    // out stays null when nothing matches, so callers must expect null and not an empty list.
    if (x)
        collect_by_name(x, name, &out);
    return out;
}

VXL_API void vxl_xml_element_attributes_funall(vxl_xml_element *x, qor_funfn fn, void *arg)
{
    if (x && x->attributes && fn)
        vxl_linklist_funall(x->attributes, fn, arg);
}

VXL_API long vxl_xml_attr_symcompare(vxl_xml_node *x, qor_symbol *name)
{
    // Serves find_attribute as its search callback, for which 1 means a match. Names compare as
    // symbol pointers, not as text.
    return x && name && x->nodename == name ? 1 : 0;
}

VXL_API long vxl_xml_element_symcompare(vxl_xml_node *x, qor_symbol *name)
{
    return x && x->nodename == name ? 1 : 0;
}

VXL_API qor_symbol *vxl_xml_element_getattribute_sym(vxl_xml_element *x, qor_symbol *name)
{
    vxl_xml_attribute *a = find_attribute(x, name);
    // A missing attribute reads the same as one without a value; vxl_xml_element_getattribute
    // tells the two apart.
    return a ? get_first<qor_symbol *>(&a->node) : _vxl_sym_nothing;
}

VXL_API long vxl_xml_element_getattribute_long(vxl_xml_element *x, qor_symbol *name)
{
    vxl_xml_attribute *a = find_attribute(x, name);
    return a ? get_first<long>(&a->node) : 0;
}

VXL_API float vxl_xml_element_getattribute_float(vxl_xml_element *x, qor_symbol *name)
{
    vxl_xml_attribute *a = find_attribute(x, name);
    return a ? get_first<float>(&a->node) : 0.f;
}

// For each type this makes a setter for one value and a getter and setter for arrays. The single
// setter passes an array of one to the array setter. The array getter may return more than max, as
// get_array does, and the array setter cuts the count to the model's limit.
#define VXL_XML_ATTRIBUTE_ACCESSORS_(suffix, type)                                                 \
    VXL_API vxl_err vxl_xml_element_setattribute_##suffix(vxl_xml_element *x, qor_symbol *name, type v) \
    {                                                                                              \
        return vxl_xml_element_setattribute_##suffix##_array(x, name, 1, &v);                      \
    }                                                                                              \
    VXL_API long vxl_xml_element_getattribute_##suffix##_array(vxl_xml_element *x, qor_symbol *name, \
                                                               long max, type *out)                \
    {                                                                                              \
        vxl_xml_attribute *a = find_attribute(x, name);                                            \
        return a ? get_array(&a->node, max, out) : 0;                                              \
    }                                                                                              \
    VXL_API vxl_err vxl_xml_element_setattribute_##suffix##_array(vxl_xml_element *x, qor_symbol *name, \
                                                                  long count, type *in)            \
    {                                                                                              \
        if (!x || !name || !in)                                                                    \
            return VXL_ERR_GENERIC;                                                                \
        return set_as_atoms(count, in,                                                             \
                            [&](long n, qor_atom *a) { return vxl_xml_element_setattribute(x, name, n, a); }); \
    }
VXL_XML_ATTRIBUTE_ACCESSORS_(sym, qor_symbol *)
VXL_XML_ATTRIBUTE_ACCESSORS_(long, long)
VXL_XML_ATTRIBUTE_ACCESSORS_(float, float)
#undef VXL_XML_ATTRIBUTE_ACCESSORS_

// ---- documents ----

VXL_API vxl_xml_element *vxl_xml_document_createelement(vxl_xml_document *x, qor_symbol *name)
{
    // The new element knows its document but is not yet in its tree, so it belongs to the caller
    // until it is added somewhere.
    return x ? make_node<node>(element_c, name_or_nothing(name), x) : nullptr;
}

VXL_API vxl_xml_attribute *vxl_xml_document_createattribute(vxl_xml_document *x, qor_symbol *name)
{
    return x ? make_node<vxl_xml_attribute>(attribute_c, name_or_nothing(name), x) : nullptr;
}

VXL_API vxl_xml_text *vxl_xml_document_createtextnode(vxl_xml_document *x, const char *s)
{
    return x ? make_charnode(text_c, x, s) : nullptr;
}

VXL_API vxl_xml_comment *vxl_xml_document_createcomment(vxl_xml_document *x, const char *s)
{
    return x ? make_charnode(comment_c, x, s) : nullptr;
}

VXL_API vxl_xml_cdata *vxl_xml_document_createcdatasection(vxl_xml_document *x, const char *s)
{
    return x ? make_charnode(cdata_c, x, s) : nullptr;
}

VXL_API qor_linklist *vxl_xml_document_getelementsbytagname(vxl_xml_document *x, qor_symbol *name)
{
    // The document node itself is tested as well; its constructor names it _vxl_sym_nothing, so a
    // search for that symbol finds it too.
    return x ? vxl_xml_element_getelementsbytagname(&x->node, name) : nullptr;
}

VXL_API vxl_err vxl_xml_document_filename(vxl_xml_document *x, void *, long count, qor_atom *atoms)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    x->filename = count > 0 && atoms ? vxl_atom_getsym(atoms) : _vxl_sym_nothing;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_xml_document_createheader(vxl_xml_document *x, qor_symbol *encoding)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    const vxl::xml::sym_t &s = sym();
    // The encoding is compared by symbol with the four known ones. For anything else, null
    // included, the header flag is 0 and the encoding returns to UTF-8.
    bool known = encoding && (encoding == s.utf8 || encoding == s.utf16 || encoding == s.iso8859_1 ||
                              encoding == s.usascii);
    x->header = known ? 1 : 0;
    x->encoding = known ? encoding : s.utf8;
    return VXL_ERR_NONE;
}

// ---- class set-up ----

VXL_API void vxl_xml_node_addinterface(qor_class *c)
{
    vxl::add_methods(c, node_messages);
    vxl::add_attrs(c, node_attrs);
}

VXL_API void vxl_xml_charnode_addinterface(qor_class *c)
{
    // Character classes get the full node interface and then their own additions, so their row in
    // node_classes names only this function.
    vxl_xml_node_addinterface(c);
    vxl::add_attrs(c, charnode_attrs);
    vxl::add_methods(c, charnode_messages);
}

VXL_API vxl_err vxl_xml_init(void)
{
    sym(); // the symbols are made at start-up
    for (size_t i = 0; i < std::size(classes); ++i) {
        const node_class &k = node_classes[i];
        // The class is recorded even though it is not yet registered. If it cannot be made its
        // slot stays null, and the loop goes on with the others.
        if ((classes[i] = vxl::make_class(k.own))) {
            k.add_interface(classes[i]);
            vxl::add_attrs(classes[i], k.attrs);
        }
    }

    vxl_err result = VXL_ERR_NONE;
    // Registration is a second pass, after the interfaces are complete. A failure does not stop
    // it; the first error is kept and returned, and a class that was not made counts as out of
    // memory.
    for (qor_class *k : classes) {
        vxl_err e = k ? vxl_class_register(k) : vxl_err(VXL_ERR_OUT_OF_MEM);
        if (e && !result)
            result = e;
    }
    if (result)
        vxl_object_error(nullptr, "vxl_xml: could not register the XML classes");
    return result;
}

} // extern "C"

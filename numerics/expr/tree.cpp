// The tree classes "vxl_tree" and "vxl_tree_node". Freeing and chucking walk
// a subtree with an explicit list instead of recursing per level, so a deep
// tree never exhausts the stack.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"
#include "vexil/tree.h"

#include <cstdarg>
#include <vector>

namespace {

qor_class *tree_class = nullptr;
qor_class *node_class = nullptr;

using node = vxl_tree_node;

long as_long(void *p)
{
    return long(reinterpret_cast<intptr_t>(p));
}

node *child_at(node *x, long index)
{
    return x->children ? static_cast<node *>(linklist_getindex(x->children, index)) : nullptr;
}

long count_of(node *x)
{
    return x->children ? linklist_getsize(x->children) : 0;
}

bool ensure_children(node *x)
{
    if (!x->children)
        x->children = linklist_new();
    return x->children != nullptr;
}

// A node may not go under itself or one of its descendants: the tree would
// hold a cycle, freed twice or never.
bool may_adopt(node *x, node *child)
{
    for (node *n = x; n; n = n->parent)
        if (n == child)
            return false;
    return true;
}

// Takes the node out of its parent's list, so that it is never in two.
void detach(node *x)
{
    node *p = x->parent;
    x->parent = nullptr;
    if (!p || !p->children)
        return;
    const long i = linklist_objptr2index(p->children, x);
    if (i >= 0)
        linklist_chuckindex(p->children, i);
}

// Every node below x, parents before their children.
std::vector<node *> descendants(node *x)
{
    std::vector<node *> all;
    auto add_children = [&all](node *n) {
        for (long i = 0, k = count_of(n); i < k; ++i)
            if (node *c = child_at(n, i))
                all.push_back(c);
    };
    add_children(x);
    for (size_t i = 0; i < all.size(); ++i)
        add_children(all[i]);
    return all;
}

// Unlinks the subtree below x: every list is chucked and every node below
// left detached and childless, ready to be freed on its own.
std::vector<node *> unlink_below(node *x)
{
    std::vector<node *> all = descendants(x);
    for (node *n : all) {
        if (n->children)
            linklist_chuck(n->children);
        n->children = nullptr;
        n->parent = nullptr;
    }
    if (x->children)
        linklist_chuck(x->children);
    x->children = nullptr;
    return all;
}

void free_thing(node *x)
{
    void *thing = x->thing;
    x->thing = nullptr;
    if (thing)
        vxl_object_free(thing);
}

// The checks before a child goes into x's list at the index, once it has
// been taken out of its old list: the index, 0 to the count it leaves.
bool insertable(node *x, node *child, long index)
{
    if (!may_adopt(x, child))
        return false;
    const long count = count_of(x) - (child->parent == x ? 1 : 0);
    return index >= 0 && index <= count;
}

void put(node *x, node *child, long index)
{
    detach(child);
    child->parent = x;
    linklist_insertindex(x->children, child, index);
}

enum class old_child { free, chuck, keep };

// The new child takes the place of the child at the index, which goes as
// asked; a kept one is returned to the caller.
node *replace(node *x, node *child, long index, old_child how, vxl_err &err)
{
    err = VXL_ERR_NONE;
    node *old = child_at(x, index);
    if (old == child)
        return nullptr; // already in place
    if (!may_adopt(x, child) || (!old && !insertable(x, child, index))) {
        err = VXL_ERR_GENERIC;
        return nullptr;
    }
    detach(child); // may move the old child's index
    child->parent = x;
    if (!old) {
        linklist_insertindex(x->children, child, index);
        return nullptr;
    }
    const long at = linklist_objptr2index(x->children, old);
    linklist_insertindex(x->children, child, at);
    detach(old);
    if (how == old_child::free) {
        vxl_object_free(old);
        return nullptr;
    }
    if (how == old_child::chuck) {
        vxl_tree_node_chuck(old);
        return nullptr;
    }
    return old;
}

// The seven arguments that follow the message.
struct seven_args {
    void *p[7];
};

seven_args take_seven(va_list args)
{
    seven_args a;
    for (void *&p : a.p)
        p = va_arg(args, void *);
    return a;
}

void methodall(node *x, qor_symbol *s, const seven_args &a)
{
    if (!x || !x->children)
        return;
    linklist_methodall(x->children, _vxl_sym_methodall, s, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5],
                       a.p[6]);
    if (x->thing)
        vxl_object_method(x->thing, s, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5], a.p[6]);
}

// The message forms: the host passes eight pointer-sized arguments.
void *methodall_message(node *x, qor_symbol *s, void *a1, void *a2, void *a3, void *a4, void *a5, void *a6,
                        void *a7)
{
    methodall(x, s, {{a1, a2, a3, a4, a5, a6, a7}});
    return nullptr;
}

void *methodchild(node *x, long index, qor_symbol *s, const seven_args &a)
{
    node *c = x ? child_at(x, index) : nullptr;
    if (!c)
        return nullptr;
    return vxl_object_method(c, s, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5], a.p[6]);
}

void *methodchild_message(node *x, void *index, qor_symbol *s, void *a1, void *a2, void *a3, void *a4,
                          void *a5, void *a6, void *a7)
{
    return methodchild(x, as_long(index), s, {{a1, a2, a3, a4, a5, a6, a7}});
}

void *getchildcount_message(node *x)
{
    return vxl::as_arg(vxl_tree_node_getchildcount(x));
}

// The interface of both classes.
const vxl::method_row node_messages[] = {
    {"thing", QOR_METHOD(vxl_tree_node_thing)},
    {"getthing", QOR_METHOD(vxl_tree_node_getthing)},
    {"getparent", QOR_METHOD(vxl_tree_node_getparent)},
    {"getchild", QOR_METHOD(vxl_tree_node_getchild)},
    {"getchildcount", QOR_METHOD(getchildcount_message)},
    {"getchildren", QOR_METHOD(vxl_tree_node_getchildren)},
    {"insertchild", QOR_METHOD(vxl_tree_node_insertchild)},
    {"appendchild", QOR_METHOD(vxl_tree_node_appendchild)},
    {"deletechild", QOR_METHOD(vxl_tree_node_deletechild)},
    {"replacechild", QOR_METHOD(vxl_tree_node_replacechild)},
    {"replacechuckchild", QOR_METHOD(vxl_tree_node_replacechuckchild)},
    {"chuckchild", QOR_METHOD(vxl_tree_node_chuckchild)},
    {"clear", QOR_METHOD(vxl_tree_node_clear)},
    {"chuck", QOR_METHOD(vxl_tree_node_chuck)},
    {"methodall", QOR_METHOD(methodall_message)},
    {"methodchild", QOR_METHOD(methodchild_message)},
};

} // namespace

extern "C" {

VXL_API vxl_tree *vxl_tree_new(void)
{
    return static_cast<vxl_tree *>(vxl_object_alloc(tree_class));
}

VXL_API vxl_err vxl_tree_free(vxl_tree *x)
{
    return vxl_tree_node_free(x);
}

VXL_API vxl_tree_node *vxl_tree_node_new(void *thing)
{
    auto *x = static_cast<node *>(vxl_object_alloc(node_class));
    if (x)
        x->thing = thing;
    return x;
}

VXL_API vxl_err vxl_tree_node_free(vxl_tree_node *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    detach(x); // freed directly while attached: its parent's list must not keep it
    vxl_tree_node_clear(x);
    x->parent = nullptr;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_tree_node_thing(vxl_tree_node *x, void *thing)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    x->thing = thing;
    return VXL_ERR_NONE;
}

VXL_API void *vxl_tree_node_getthing(vxl_tree_node *x)
{
    return x ? x->thing : nullptr;
}

VXL_API vxl_tree_node *vxl_tree_node_getparent(vxl_tree_node *x)
{
    return x ? x->parent : nullptr;
}

VXL_API vxl_tree_node *vxl_tree_node_getchild(vxl_tree_node *x, long index)
{
    return x ? child_at(x, index) : nullptr;
}

VXL_API long vxl_tree_node_getchildcount(vxl_tree_node *x)
{
    return x ? count_of(x) : 0;
}

VXL_API qor_linklist *vxl_tree_node_getchildren(vxl_tree_node *x)
{
    return x ? x->children : nullptr;
}

VXL_API vxl_err vxl_tree_node_insertchild(vxl_tree_node *x, vxl_tree_node *child, long index)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (!ensure_children(x))
        return VXL_ERR_OUT_OF_MEM;
    if (!child)
        return VXL_ERR_NONE;
    if (!insertable(x, child, index))
        return VXL_ERR_GENERIC;
    put(x, child, index);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_tree_node_appendchild(vxl_tree_node *x, vxl_tree_node *child)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The end of the list the child leaves, when it is in this one.
    return vxl_tree_node_insertchild(x, child, count_of(x) - (child && child->parent == x ? 1 : 0));
}

VXL_API vxl_err vxl_tree_node_deletechild(vxl_tree_node *x, long index)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (node *c = child_at(x, index)) {
        c->parent = nullptr;
        linklist_deleteindex(x->children, index);
    }
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_tree_node_replacechild(vxl_tree_node *x, vxl_tree_node *child, long index)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (!ensure_children(x))
        return VXL_ERR_OUT_OF_MEM;
    vxl_err err = VXL_ERR_NONE;
    if (child)
        replace(x, child, index, old_child::free, err);
    return err;
}

VXL_API vxl_err vxl_tree_node_replacechuckchild(vxl_tree_node *x, vxl_tree_node *child, long index)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_err err = VXL_ERR_NONE;
    if (x->children && child)
        replace(x, child, index, old_child::chuck, err);
    return err;
}

VXL_API vxl_tree_node *vxl_tree_node_replaceremovechild(vxl_tree_node *x, vxl_tree_node *child, long index)
{
    vxl_err err = VXL_ERR_NONE;
    if (!x || !x->children || !child)
        return nullptr;
    return replace(x, child, index, old_child::keep, err);
}

VXL_API vxl_err vxl_tree_node_chuckchild(vxl_tree_node *x, long index)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (node *c = child_at(x, index))
        vxl_tree_node_chuck(c); // takes itself out of the list
    return VXL_ERR_NONE;
}

VXL_API vxl_tree_node *vxl_tree_node_removechild(vxl_tree_node *x, long index)
{
    node *c = x ? child_at(x, index) : nullptr;
    if (c) {
        c->parent = nullptr;
        linklist_chuckindex(x->children, index);
    }
    return c;
}

VXL_API vxl_err vxl_tree_node_clear(vxl_tree_node *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([x] {
        // Each node below goes with its own thing when freed alone.
        for (node *n : unlink_below(x))
            vxl_object_free(n);
        free_thing(x);
        return VXL_ERR_NONE;
    });
}

VXL_API vxl_err vxl_tree_node_chuck(vxl_tree_node *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([x] {
        detach(x);
        std::vector<node *> all = unlink_below(x);
        all.push_back(x);
        for (node *n : all) {
            n->thing = nullptr;
            vxl_object_free(n);
        }
        return VXL_ERR_NONE;
    });
}

// Named in parentheses so that the padding macros of the header stay out.
VXL_API vxl_err(vxl_tree_node_methodall)(vxl_tree_node *x, qor_symbol *s, ...)
{
    va_list args;
    va_start(args, s);
    const seven_args a = take_seven(args);
    va_end(args);
    methodall(x, s, a);
    return VXL_ERR_NONE;
}

VXL_API void *(vxl_tree_node_methodchild)(vxl_tree_node *x, long index, qor_symbol *s, ...)
{
    va_list args;
    va_start(args, s);
    const seven_args a = take_seven(args);
    va_end(args);
    return methodchild(x, index, s, a);
}

VXL_API vxl_err vxl_tree_node_addinterface(qor_class *c)
{
    if (!c)
        return VXL_ERR_INVALID_PTR;
    vxl::add_methods(c, node_messages);
    return VXL_ERR_NONE;
}

VXL_API long vxl_tree_init(void)
{
    tree_class = vxl::register_class({"vxl_tree", QOR_METHOD(vxl_tree_new), QOR_METHOD(vxl_tree_free),
                                      sizeof(vxl_tree), QOR_A_CANT, node_messages});
    node_class = vxl::register_class({"vxl_tree_node", QOR_METHOD(vxl_tree_node_new), QOR_METHOD(vxl_tree_node_free),
                                      sizeof(vxl_tree_node), QOR_A_CANT, node_messages});
    return 0;
}

} // extern "C"

static_assert(offsetof(vxl_tree_node, parent) == sizeof(qor_object) &&
              offsetof(vxl_tree_node, thing) == sizeof(qor_object) + 8 &&
              offsetof(vxl_tree_node, children) == sizeof(qor_object) + 16);

/* The tree classes "vxl_tree" (a root) and "vxl_tree_node": every node
   carries one payload object (its thing), knows its parent and keeps an
   ordered list of child nodes. A node is owned by its parent's child list;
   freeing a node frees its subtree with every thing. All messages are
   private (called by code): each is the function vxl_tree_node_<message>
   below, taking the node first. */
#ifndef VEXIL_TREE_H
#define VEXIL_TREE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

typedef struct vxl_tree_node {
    qor_object ob;
    struct vxl_tree_node *parent; /* not owned; null for a root or a detached node */
    void *thing;                  /* owned */
    qor_linklist *children;       /* made on the first insertion; owns its nodes */
} vxl_tree_node;

/* A root has the same fields and normally carries no thing. */
typedef vxl_tree_node vxl_tree;

/* Registers both classes in "vexil"; run once by vxl_object_init. Returns 0. */
VXL_API long vxl_tree_init(void);
VXL_API vxl_tree *vxl_tree_new(void);
VXL_API vxl_err vxl_tree_free(vxl_tree *x);
VXL_API vxl_tree_node *vxl_tree_node_new(void *thing);
VXL_API vxl_err vxl_tree_node_free(vxl_tree_node *x);
/* Gives a class the tree messages. */
VXL_API vxl_err vxl_tree_node_addinterface(qor_class *c);

/* Sets the thing; the previous one is neither freed nor returned. */
VXL_API vxl_err vxl_tree_node_thing(vxl_tree_node *x, void *thing);
VXL_API void *vxl_tree_node_getthing(vxl_tree_node *x);
VXL_API vxl_tree_node *vxl_tree_node_getparent(vxl_tree_node *x);
/* Null without a child list or such a child. */
VXL_API vxl_tree_node *vxl_tree_node_getchild(vxl_tree_node *x, long index);
VXL_API long vxl_tree_node_getchildcount(vxl_tree_node *x);
VXL_API qor_linklist *vxl_tree_node_getchildren(vxl_tree_node *x);

/* Insertions take a child that has a parent out of that parent's list
   first; a child that is the node itself or one of its ancestors is refused
   ('EROR', nothing changes), as is an index outside 0..count. A null child
   is ignored. */
VXL_API vxl_err vxl_tree_node_insertchild(vxl_tree_node *x, vxl_tree_node *child, long index);
VXL_API vxl_err vxl_tree_node_appendchild(vxl_tree_node *x, vxl_tree_node *child);
/* Frees the child at the index with its subtree and things. */
VXL_API vxl_err vxl_tree_node_deletechild(vxl_tree_node *x, long index);
/* The child at the index is freed with its things and the new child takes
   its place. */
VXL_API vxl_err vxl_tree_node_replacechild(vxl_tree_node *x, vxl_tree_node *child, long index);
/* As replacechild, but the old child's subtree is chucked: its nodes are
   freed, their things stay alive. Needs an existing child list. */
VXL_API vxl_err vxl_tree_node_replacechuckchild(vxl_tree_node *x, vxl_tree_node *child, long index);
/* Frees the child's subtree of nodes, leaving every thing alive. */
VXL_API vxl_err vxl_tree_node_chuckchild(vxl_tree_node *x, long index);
/* Frees every descendant with its thing, then the node's own thing. */
VXL_API vxl_err vxl_tree_node_clear(vxl_tree_node *x);
/* Frees this node and its subtree of nodes; no thing is freed. */
VXL_API vxl_err vxl_tree_node_chuck(vxl_tree_node *x);
/* Sends the message with up to seven arguments to every thing of the
   subtree, children before the node's own thing; nothing happens without a
   child list. */
VXL_API vxl_err vxl_tree_node_methodall(vxl_tree_node *x, qor_symbol *s, ...);
/* The child at the index receives the message; its result. */
VXL_API void *vxl_tree_node_methodchild(vxl_tree_node *x, long index, qor_symbol *s, ...);

/* Takes the child at the index out of the list without freeing it: the
   caller owns it. Null when there is none. */
VXL_API vxl_tree_node *vxl_tree_node_removechild(vxl_tree_node *x, long index);
/* The child at the index is taken out (not freed) and the new child put in
   its place; needs an existing child list. The old child is returned: the
   caller owns it (null when there was none). */
VXL_API vxl_tree_node *vxl_tree_node_replaceremovechild(vxl_tree_node *x, vxl_tree_node *child, long index);

VXL_END_DECLS

/* Missing arguments are passed as null, so the functions always find seven. */
#define vxl_tree_node_methodall(x, ...) vxl_tree_node_methodall((x), VXL_TREE_TAKE8_(__VA_ARGS__, QOR_PAD_ARGS_, 0))
#define vxl_tree_node_methodchild(x, i, ...)                                                        \
    vxl_tree_node_methodchild((x), (i), VXL_TREE_TAKE8_(__VA_ARGS__, QOR_PAD_ARGS_, 0))
#define VXL_TREE_TAKE8_(...) VXL_TREE_TAKE8_I_(__VA_ARGS__)
#define VXL_TREE_TAKE8_I_(a, b, c, d, e, f, g, h, ...) a, b, c, d, e, f, g, h

#endif

/* The animation node "vxl_anim_node": a local position, rotation and scale,
   a parent named by "anim", the world transform composed from both and its
   inverse, pushed down to the children at every update. It mixes in the
   rotation interface on its `rotation` field. */
#ifndef VEXIL_ANIM_NODE_H
#define VEXIL_ANIM_NODE_H

#include "vexil/export.h"
#include "vexil/vecmath.h"

VXL_BEGIN_DECLS

/* Bits of `flags`. */
enum {
    VXL_ANODE_NO_PARENT_TRANSFORM = 0x1, /* the world transform is the local one */
    VXL_ANODE_PARENT_REATTACH = 0x2,     /* resolve `anim` again at the next update */
    VXL_ANODE_HAS_PARENTPOS = 0x4,
    VXL_ANODE_HAS_PARENTQUAT = 0x8,
    VXL_ANODE_HAS_PARENTSCALE = 0x10
};

/* Values of `type`. */
enum {
    VXL_ANODE_ORDINARY = 0,
    VXL_ANODE_RENDERER = 1,
    VXL_ANODE_NODE = 2,
    VXL_ANODE_CAMERA = 3,
    VXL_ANODE_MODEL = 4
};

typedef struct vxl_anim_node {
    qor_object ob;
    vxl_mat4 worldtransform; /* T(worldpos) R(worldquat) S(worldscale) */
    vxl_mat4 invtransform;
    vxl_vec3 position;
    vxl_vec3 direction;
    vxl_vec3 lookat;
    vxl_vec3 scale;
    vxl_quat quat;
    void *rotation; /* vxl_quat_interface of the local rotation, owned */
    vxl_vec3 parentpos;
    vxl_vec3 parentscale;
    vxl_quat parentquat;
    void *parent_rotation; /* owned */
    vxl_vec3 worldpos;
    vxl_vec3 worldscale;
    vxl_quat worldquat;
    void *world_rotation; /* owned */
    vxl_vec3 anchor;
    vxl_vec3 last_position;
    int64_t locklook;
    int64_t lockplane; /* 0 none, 1 x, 2 y, 3 z: the component a move drops */
    int64_t tripod;
    vxl_vec3 up;
    qor_symbol *movemode; /* "local", "parent" or "world" */
    qor_symbol *turnmode;
    qor_symbol *animmode;
    int64_t flags;
    int64_t inherit_position;
    int64_t inherit_rotate;
    int64_t inherit_scale;
    qor_symbol *name;
    qor_symbol *anim; /* the parent's name */
    qor_symbol *target;
    qor_symbol *model_name;
    qor_linklist *children; /* the list is owned, the nodes are not */
    int64_t dirty;
    int64_t parent_dirty;
    int64_t automatic;
    int64_t type;
    int64_t neg_z_forward;
    int64_t direction_pending;
    int64_t lookat_pending;
    int64_t updating; /* an update of this node is running */
} vxl_anim_node;

/* Registers the class; run once by vxl_object_init after the rotation
   interface. Returns 0. */
VXL_API vxl_err vxl_anim_node_init(void);
VXL_API vxl_anim_node *vxl_anim_node_new(void);
VXL_API vxl_err vxl_anim_node_free(vxl_anim_node *x);
/* The update cycle; cascade is non-zero when the update comes from above. */
VXL_API vxl_err vxl_anim_node_update(vxl_anim_node *x, long cascade);
/* Recomputes the node even when it is not automatic. */
VXL_API vxl_err vxl_anim_node_update_node(vxl_anim_node *x);

VXL_END_DECLS

#endif

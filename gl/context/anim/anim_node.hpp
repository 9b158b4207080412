// What the animation node's class code and its transform code share.
#pragma once

#include "vexil/anim_node.h"
#include "vexil/quat_interface.h"

namespace vxl::anode {

struct syms_t {
    qor_symbol *update, *update_node, *dirty, *dirty_parent, *add_child, *remove_child, *anim, *name, *target,
        *position, *scale, *quat, *rotate, *rotatexyz, *worldpos, *worldquat, *worldscale, *movemode, *turnmode,
        *local, *parent, *world, *node_class, *render_class, *gl_node_class, *model_node_class, *light_class,
        *camera_class, *resettointernal;
};

// Made by vxl_anim_node_init, read only afterwards.
const syms_t &syms();
void syms_init();

inline vxl_quat_interface *rot(vxl_anim_node *x)
{
    return static_cast<vxl_quat_interface *>(x->rotation);
}
inline vxl_quat_interface *parent_rot(vxl_anim_node *x)
{
    return static_cast<vxl_quat_interface *>(x->parent_rotation);
}
inline vxl_quat_interface *world_rot(vxl_anim_node *x)
{
    return static_cast<vxl_quat_interface *>(x->world_rotation);
}

// q applied to v, and the inverse rotation.
vxl_vec3 turned(const vxl_quat &q, const vxl_vec3 &v);
vxl_quat inverse(const vxl_quat &q);

// The forward axis: +z, or -z for cameras and lights.
vxl_vec3 forward(const vxl_anim_node *x);
// Sets an interface's "quat" through its setter.
void set_quat(vxl_quat_interface *r, const vxl_quat &q);
// The node registered under the name, or null (also for other classes).
vxl_anim_node *find_node(qor_symbol *name);
bool is_node(void *o);

void update_transform(vxl_anim_node *x);
void update_worldtransform(vxl_anim_node *x);
// T(pos) R(q) S(scale).
vxl_mat4 compose(const vxl_vec3 &pos, const vxl_quat &q, const vxl_vec3 &scale);
void mat4_decompose(const vxl_mat4 &m, vxl_vec3 *position, vxl_vec3 *scale, vxl_quat *quat);
// 1 when the rotation was set or kept, 0 when the aim was ignored or refused.
int do_direction(vxl_anim_node *x, vxl_vec3 d);
void translate(vxl_anim_node *x, const vxl_vec3 &v, float amount);
void rotate_step(vxl_anim_node *x, const vxl_vec3 &axis, float degrees, bool world_axis);
vxl_err attach_parent(vxl_anim_node *x);
int is_descendant(qor_symbol *name, vxl_anim_node *node);
void clear_parent_attrs(vxl_anim_node *x);
void *find_target(vxl_anim_node *x);
void attr_touch(vxl_anim_node *x);
void add_child(vxl_anim_node *x, vxl_anim_node *child);
void remove_child(vxl_anim_node *x, vxl_anim_node *child);

} // namespace vxl::anode

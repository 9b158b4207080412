// What the animation node's class code and its transform code share.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/anim_node.h"
#include "vexil/quat_interface.h"

namespace vxl::anode {

// Besides these, the library's "anim", "position", "scale", "quat", "rotate"
// and "rotatexyz", and the shared GL "worldpos", "worldscale" and "vxl_gl_render".
#define VXL_ANODE_SYMBOLS(S, T)                                                                    \
    S(worldquat) S(movemode) S(turnmode) S(local) S(parent) S(world) S(parentpos) S(parentquat)    \
    S(parentscale) T(node_class, "vxl_anim_node") T(gl_node_class, "vxl_gl_node")                  \
    T(model_node_class, "vxl_gl_model_node") T(light_class, "vxl_gl_light")                        \
    T(camera_class, "vxl_gl_camera") T(quat_interface_class, "vxl_quat_interface")                 \
    T(resettointernal, "anim_resettointernal")
VXL_SYMBOLS(syms, VXL_ANODE_SYMBOLS);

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

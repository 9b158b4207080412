// The animation node's transforms: local to world, the world matrix, aiming,
// moving and turning, decomposition, and the parent links.
#include "gl/context/anim/anim_node.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/math.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vxl::anode {

namespace {

// Derives a node's world position, rotation, scale and matrix from its local values and the parent
// values stored on the same node, and edits the local values by aiming, moving and turning. The
// rotation interfaces rot, parent_rot and world_rot are the shared state: edits start from the
// quaternions held there, and new rotations go back through set_quat. update_transform has to run
// before update_worldtransform, which builds the matrix and its inverse from the world values.
// Parent links start as names in anim, are looked up in the object registry and end as pointers in
// the parent's children list.
constexpr float deg_to_rad = 0.017453292f;
constexpr float half_turn = 3.1415927f;

vxl_vec3 mul(const vxl_vec3 &a, const vxl_vec3 &b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

vxl_vec3 add(const vxl_vec3 &a, const vxl_vec3 &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// The right-hand turn applies first: parent times local gives world, and a step placed on the left
// turns about the outer axes.
vxl_quat product(const vxl_quat &a, const vxl_quat &b)
{
    vxl_quat out;
    vxl_quat_mult(&out, &a, &b);
    return out;
}

// Products of unit quaternions drift; only a w past a unit length is mended.
void renormalize(vxl_quat *q)
{
    if (q->w > 1 || q->w < -1)
        vxl_quat_normalize(q);
}

bool equal(const vxl_vec3 &a, const vxl_vec3 &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

vxl_vec3 normalized(vxl_vec3 v)
{
    vxl_vec3_normalize(&v);
    return v;
}

vxl_vec3 cross(const vxl_vec3 &a, const vxl_vec3 &b)
{
    vxl_vec3 out;
    vxl_vec3_cross(&out, &a, &b);
    return out;
}

// mat4_decompose uses only the sign, which is negative when the matrix mirrors. Each minor of the
// first two columns is paired with the complementary minor of the last two; for the identity only
// a * l = 1 remains.
float det4(const float *m)
{
    // Laplace expansion along the 2x2 minors of the first two columns.
    const double a = m[0] * m[5] - m[1] * m[4], b = m[0] * m[6] - m[2] * m[4], c = m[0] * m[7] - m[3] * m[4],
                 d = m[1] * m[6] - m[2] * m[5], e = m[1] * m[7] - m[3] * m[5], f = m[2] * m[7] - m[3] * m[6];
    const double g = m[8] * m[13] - m[9] * m[12], h = m[8] * m[14] - m[10] * m[12],
                 i = m[8] * m[15] - m[11] * m[12], j = m[9] * m[14] - m[10] * m[13],
                 k = m[9] * m[15] - m[11] * m[13], l = m[10] * m[15] - m[11] * m[14];
    return float(a * l - b * k + c * j + d * i - e * h + f * g);
}

} // namespace

vxl_vec3 turned(const vxl_quat &q, const vxl_vec3 &v)
{
    vxl_vec3 out;
    vxl_quat_mult_vec3(&out, &q, &v);
    return out;
}

vxl_quat inverse(const vxl_quat &q)
{
    vxl_quat out;
    vxl_quat_inverse(&out, &q);
    return out;
}

vxl_vec3 forward(const vxl_anim_node *x)
{
    return {0, 0, x->neg_z_forward ? -1.0f : 1.0f};
}

// Goes through the interface's setter, not its quat field, so that the axis-angle and Euler forms
// are recomputed, quatdirty is set and the owner's attributes are touched.
void set_quat(vxl_quat_interface *r, const vxl_quat &q)
{
    qor_atom a[4];
    atom_setfloat(&a[0], q.x);
    atom_setfloat(&a[1], q.y);
    atom_setfloat(&a[2], q.z);
    atom_setfloat(&a[3], q.w);
    vxl_quat_interface_quat_set(r, nullptr, 4, a);
}

// Guards the casts in find_node and attach_parent; null counts as no node.
bool is_node(void *o)
{
    return o && vxl_object_classname(o) == syms().node_class;
}

vxl_anim_node *find_node(qor_symbol *name)
{
    if (!name || name == _vxl_sym_nothing)
        return nullptr;
    void *o = vxl_object_findregistered(name);
    return is_node(o) ? static_cast<vxl_anim_node *>(o) : nullptr;
}

// Reads the parent's values from x itself, so they must be current before the call. With no
// rotation, parentscale 2, parentpos (10,0,0) and position (1,0,0), worldpos becomes (12,0,0). The
// matrices are left for update_worldtransform.
void update_transform(vxl_anim_node *x)
{
    if (x->flags & VXL_ANODE_NO_PARENT_TRANSFORM) {
        x->worldquat = x->quat;
        x->worldscale = x->scale;
        x->worldpos = x->position;
    } else {
        // While a direction is pending, the local quat stands as the world rotation and the
        // parent's turn is left out.
        if (!x->inherit_rotate || x->direction_pending) {
            x->worldquat = x->quat;
        } else {
            x->worldquat = product(x->parentquat, x->quat);
            renormalize(&x->worldquat);
        }
        x->worldscale = x->inherit_scale ? mul(x->parentscale, x->scale) : x->scale;
        x->worldpos = x->inherit_position ? add(turned(x->parentquat, mul(x->parentscale, x->position)), x->parentpos)
                                          : x->position;
        // The anchor follows the parent's scale even when the scale is not inherited.
        if (x->anchor.x != 0 || x->anchor.y != 0 || x->anchor.z != 0)
            x->worldpos = add(x->worldpos, turned(x->worldquat, mul(x->parentscale, x->anchor)));
    }
    // rotate_step reads this interface in world turn mode, so it has to follow worldquat.
    set_quat(world_rot(x), x->worldquat);
}

// Scale applies first, then rotation, then translation: with scale 2, no turn and pos (5,0,0), the
// point (1,0,0) lands on (7,0,0).
vxl_mat4 compose(const vxl_vec3 &pos, const vxl_quat &q, const vxl_vec3 &scale)
{
    vxl_mat4 tr, s, out;
    vxl_mat4_identity(&tr);
    vxl_mat4_from_quat(&tr, &q);
    vxl_mat4_set_translation(&tr, &pos);
    vxl_mat4_identity(&s);
    vxl_mat4_set_scale(&s, &scale);
    vxl_mat4_mult(&out, &tr, &s);
    return out;
}

void update_worldtransform(vxl_anim_node *x)
{
    x->worldtransform = compose(x->worldpos, x->worldquat, x->worldscale);
    vxl_mat4_get_inverse(&x->invtransform, &x->worldtransform);
}

// Takes each column's length as the scale and the divided columns as the rotation. A mirror cannot
// be traced to one axis: a matrix built with scale (-2,1,1) comes back as scale (-2,-1,-1) with a
// half turn about x, which composes to the same matrix.
void mat4_decompose(const vxl_mat4 &m, vxl_vec3 *position, vxl_vec3 *scale, vxl_quat *quat)
{
    const float *v = m.vals;
    const float det = det4(v);
    *position = {v[12], v[13], v[14]};
    vxl_vec3 c[3] = {{v[0], v[1], v[2]}, {v[4], v[5], v[6]}, {v[8], v[9], v[10]}};
    float s[3];
    for (int i = 0; i < 3; ++i) {
        s[i] = std::sqrt(vxl_vec3_dot(&c[i], &c[i]));
        // A quaternion cannot hold a mirror. Negating all three columns flips the sign of the
        // determinant and leaves a proper rotation.
        if (det < 0)
            s[i] = -s[i];
        // A column of zero length stays zero instead of being divided by zero.
        if (s[i] != 0)
            vxl_vec3_scale(&c[i], &c[i], 1.0f / s[i]);
    }
    *scale = {s[0], s[1], s[2]};
    vxl_mat3 r;
    for (int i = 0; i < 3; ++i)
        vxl_mat3_set_col(&r, i, &c[i]);
    vxl_quat_from_mat3(quat, &r);
}

// Returns 1 when a rotation was written to the interface, 0 when d is zero or a tripod aim was
// refused. The tripod branch builds the rotation afresh from the up vector, so no roll builds up;
// the other branch turns the current rotation by the shortest way.
int do_direction(vxl_anim_node *x, vxl_vec3 d)
{
    if (d.x == 0 && d.y == 0 && d.z == 0)
        return 0;
    // The code below points the z axis at d, so a node that faces along -z needs d reversed.
    if (x->neg_z_forward)
        d = {-d.x, -d.y, -d.z};
    vxl_vec3_normalize(&d);
    if (x->tripod) {
        const vxl_vec3 up_y{0, 1, 0};
        const vxl_vec3 u = equal(x->up, up_y) ? x->up : normalized(x->up);
        // The second cross product makes the up axis square to d even when u is not. For u (0,1,0)
        // and d (0,0,1), r is (1,0,0) and v is (0,1,0): no turn.
        const vxl_vec3 r = normalized(cross(u, d));
        const vxl_vec3 v = normalized(cross(d, r));
        vxl_quat q;
        vxl_quat_from_axes(&q, &r, &v, &d);
        // Folds downward aims upward, so with y as up one angle test covers both poles: (0,-1,0)
        // becomes (0,1,0), at angle 0. q is already built and keeps the real direction.
        if (d.y < 0)
            d = {-d.x, -d.y, -d.z};
        const float a = std::fabs(vxl_math_fast_acos(vxl_vec3_dot(&d, &u)));
        // The limit is 0.1 radian, about 5.7 degrees. Nearer the axis, cross(u, d) shrinks towards
        // zero and gives no steady right axis.
        if (double(a) >= 0.1) {
            x->quat = q;
        } else if (!equal(x->position, x->last_position)) {
            // Facing too close along the up axis: the move that led here is undone.
            x->position = x->last_position;
            // Cleared before update_transform, which would otherwise leave out the parent's
            // rotation.
            x->direction_pending = 0;
            update_transform(x);
            return 0;
        }
    } else {
        const vxl_quat q0 = rot(x)->quat;
        vxl_vec3 xa, ya, za;
        vxl_quat_to_axes(&q0, &xa, &ya, &za);
        // Two opposite unit vectors add up to nearly nothing, and then the shortest arc has no
        // single axis. The limit 5e-5 is a squared length, so the sum must be shorter than about
        // 0.007.
        const vxl_vec3 sum = add(za, d);
        vxl_quat s;
        if (vxl_vec3_dot(&sum, &sum) < 5e-5f)
            vxl_quat_from_axisangle(&s, &ya, half_turn); // opposite: a half turn about the own y axis
        else
            vxl_quat_shortest_arc(&s, &za, &d);
        x->quat = product(s, q0);
    }
    set_quat(rot(x), x->quat);
    return 1;
}

// Moves the position in the parent's space; a movemode other than local or world takes the vector
// as already in that space. World values are not recomputed here.
void translate(vxl_anim_node *x, const vxl_vec3 &by, float amount)
{
    // The interfaces hold the rotations in force; the node's own copies are refreshed before they
    // are used.
    x->quat = rot(x)->quat;
    x->parentquat = parent_rot(x)->quat;
    vxl_vec3 v = by;
    if (x->movemode == syms().local) {
        v = turned(x->quat, v);
    } else if (x->movemode == syms().world && !(x->flags & VXL_ANODE_NO_PARENT_TRANSFORM)) {
        // Undoes update_transform's steps in reverse, the turn first and then the scale. Under
        // parentscale 2 a world step of 1 becomes 0.5 here and 1 again in the world.
        v = turned(inverse(x->parentquat), v);
        v = {v.x / x->parentscale.x, v.y / x->parentscale.y, v.z / x->parentscale.z};
    }
    if (x->lockplane == 1)
        v.x = 0;
    else if (x->lockplane == 2)
        v.y = 0;
    else if (x->lockplane == 3)
        v.z = 0;
    // do_direction goes back to this position when the move brings a tripod too close to its up
    // axis.
    x->last_position = x->position;
    x->position = add(x->position, {amount * v.x, amount * v.y, amount * v.z});
}

// world_axis counts only for a tripod; otherwise turnmode decides the space of the axis, and an
// unknown mode adds no turn.
void rotate_step(vxl_anim_node *x, const vxl_vec3 &axis, float degrees, bool world_axis)
{
    const vxl_quat q0 = rot(x)->quat;
    const float radians = degrees * deg_to_rad;
    if (x->tripod) {
        const vxl_vec3 a = world_axis ? axis : turned(x->quat, axis);
        vxl_quat r;
        vxl_quat_from_axisangle(&r, &a, radians);
        x->quat = product(r, q0);
    } else {
        vxl_quat r;
        vxl_quat_from_axisangle(&r, &axis, radians);
        vxl_quat_normalize(&r);
        if (x->turnmode == syms().parent) {
            x->quat = product(r, q0);
        } else if (x->turnmode == syms().local) {
            x->quat = product(q0, r);
        } else if (x->turnmode == syms().world) {
            const vxl_quat w = world_rot(x)->quat;
            // With w = p * q0 for a parent rotation p, the new world rotation p * q0 * inverse(w)
            // * r * w reduces to r * w, which is the step taken about the world axis.
            x->quat = product(q0, product(inverse(w), product(r, w)));
        }
    }
    renormalize(&x->quat);
    set_quat(rot(x), x->quat);
}

void add_child(vxl_anim_node *x, vxl_anim_node *child)
{
    if (x && is_node(child) && linklist_objptr2index(x->children, child) < 0)
        linklist_append(x->children, child);
}

void remove_child(vxl_anim_node *x, vxl_anim_node *child)
{
    const long i = x ? linklist_objptr2index(x->children, child) : -1;
    if (i >= 0)
        linklist_chuckindex(x->children, i);
}

// VXL_ERR_NONE does not prove a link: a wrong class or a loop also returns it, with anim reset to
// nothing. A parent that is not registered gives VXL_ERR_GENERIC and leaves the name in anim.
vxl_err attach_parent(vxl_anim_node *x)
{
    void *o = vxl_object_findregistered(x->anim);
    if (!o) {
        vxl_object_error(x, "parent anim %s not found", x->anim->s_name);
        return VXL_ERR_GENERIC;
    }
    if (!is_node(o)) {
        vxl_object_error(x, "%s exists and is not an vxl.anim.node", x->anim->s_name);
        x->anim = _vxl_sym_nothing;
        return VXL_ERR_NONE;
    }
    auto *parent = static_cast<vxl_anim_node *>(o);
    // Linking to a descendant would close a loop. This also catches a node that names itself,
    // since the walk starts at parent->anim, which is then x's own name.
    if (is_descendant(x->name, parent)) {
        vxl_object_error(x, "%s is a descendant of %s", parent->name->s_name, x->name->s_name);
        x->anim = _vxl_sym_nothing;
        return VXL_ERR_NONE;
    }
    add_child(parent, x);
    return VXL_ERR_NONE;
}

// Climbs from node's parent name, without testing node's own. If c names b and b names a, asking
// for a from c meets b, then a, and returns 1. An unregistered name ends the climb with 0.
int is_descendant(qor_symbol *name, vxl_anim_node *node)
{
    // Names may form a loop that never meets the asking node: the walk
    // stops at the first name it has met before.
    std::vector<qor_symbol *> seen;
    qor_symbol *s = node->anim;
    while (s != name) {
        if (!s || s == _vxl_sym_nothing || std::find(seen.begin(), seen.end(), s) != seen.end())
            return 0;
        void *o = vxl_object_findregistered(s);
        if (!o)
            return 0;
        seen.push_back(s);
        s = vxl_attr_getsym(o, _vxl_sym_anim);
    }
    return 1;
}

// Leaves an identity parent, so a later calculation with these values changes nothing. The
// interface reset touches no owner attributes; dirty records the change instead.
void clear_parent_attrs(vxl_anim_node *x)
{
    x->flags &= ~int64_t(VXL_ANODE_NO_PARENT_TRANSFORM | VXL_ANODE_HAS_PARENTPOS | VXL_ANODE_HAS_PARENTQUAT |
                         VXL_ANODE_HAS_PARENTSCALE);
    x->flags |= VXL_ANODE_NO_PARENT_TRANSFORM;
    x->parentpos = {0, 0, 0};
    vxl_quat_interface_reset(parent_rot(x));
    x->parentquat = {0, 0, 0, 1};
    x->parentscale = {1, 1, 1};
    x->dirty = 1;
}

void *find_target(vxl_anim_node *x)
{
    if (x->target == _vxl_sym_nothing)
        return nullptr;
    void *o = vxl_object_findregistered(x->target);
    // Having an "anim" attribute is enough; the target need not be a node.
    if (o && !vxl_object_attr_get(o, _vxl_sym_anim)) {
        vxl_object_error(x, "%s exists but is wrong class", x->target->s_name);
        return nullptr;
    }
    return o;
}

// Announces the node's world and local values, then only the local ones on the target.
void attr_touch(vxl_anim_node *x)
{
    for (qor_symbol *a : {ps_worldpos, syms().worldquat, ps_worldscale})
        vxl_attr_user_touch(x, a);
    qor_symbol *const local[] = {_vxl_sym_position, _vxl_sym_scale, _vxl_sym_quat, _vxl_sym_rotate,
                                 _vxl_sym_rotatexyz};
    for (qor_symbol *a : local)
        vxl_attr_user_touch(x, a);
    if (void *t = find_target(x))
        for (qor_symbol *a : local)
            vxl_attr_user_touch(t, a);
}

} // namespace vxl::anode

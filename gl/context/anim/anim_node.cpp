// The animation node class: creation and destruction, the update cycle, the
// messages and the attributes with their rules.
#include "gl/context/anim/anim_node.hpp"
#include "gl/context/prefetch.hpp"
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

using namespace vxl::anode;

namespace {

// Keeps a tree of transform nodes in step: setters and messages store local values and raise
// marks, and an update turns these into world values and hands them down. An update settles the
// parent link, recomputes, pushes world position, rotation and scale through the children's parent
// setters and, when cascading, updates the children as well. Parents and targets are held by name,
// so a link may be asked for before the object exists. The class must be registered before a node
// is made, since construction uses the class pointer stored here.
qor_class *node_class = nullptr;

// Gives argument i, or the fallback when the list is null or too short. A message may so leave out
// trailing numbers: "move 1 2" moves by 1, 2, 0 with factor 1.
float arg(long argc, const qor_atom *argv, long i, float otherwise)
{
    return argv && i < argc ? float(atom_getfloat(&argv[i])) : otherwise;
}

vxl_vec3 arg3(long argc, const qor_atom *argv)
{
    return {arg(argc, argv, 0, 0), arg(argc, argv, 1, 0), arg(argc, argv, 2, 0)};
}

// Children are visited on a copy: a visit may re-parent the child, which
// then leaves the list.
std::vector<vxl_anim_node *> children_of(vxl_anim_node *x)
{
    const long n = linklist_getsize(x->children);
    if (n <= 0)
        return {}; // most nodes are leaves: nothing to copy or look up
    std::vector<vxl_anim_node *> out(static_cast<size_t>(n));
    // The second resize trims the copy to the number of entries the list reports, so that no
    // unfilled slot at the end is visited.
    out.resize(size_t(linklist_makearray(x->children, reinterpret_cast<void **>(out.data()), long(out.size()))));
    // A child added by code and freed without detaching is never touched.
    std::erase_if(out, [](vxl_anim_node *c) { return !object_islive(c); });
    return out;
}

// A child whose cascaded update would do nothing: it has a target (so its
// parent link is not looked at), nothing of it changed and it has no
// children. A renderer's thousands of unchanged leaves are passed over
// without the update's call.
bool unchanged_leaf(vxl_anim_node *c)
{
    // These tests mirror run_update: a target skips parent_stage, clean marks lead to the branch
    // that just visits children, and here there are none. Work added to that branch has to be
    // matched here, or leaves would miss it.
    return c->target != _vxl_sym_nothing && !c->dirty && !rot(c)->quatdirty && linklist_getsize(c->children) <= 0;
}

// The children after the one updating are brought into the cache in steps:
// the node two places ahead, then the rotation and child list it points to,
// so that a renderer's thousands of leaves do not miss one after another.
void update_children(vxl_anim_node *x)
{
    const std::vector<vxl_anim_node *> children = children_of(x);
    for (size_t i = 0; i < children.size(); ++i) {
        if (i + 2 < children.size())
            vxl::gl::prefetch_lines(children[i + 2], sizeof(vxl_anim_node));
        // Reading the pointers of node i + 1 is cheap here because its own lines were asked for
        // one turn earlier, when it was i + 2. Node 1 is the exception, as the loop has no earlier
        // turn for it.
        if (i + 1 < children.size()) {
            __builtin_prefetch(children[i + 1]->rotation);
            __builtin_prefetch(children[i + 1]->children);
        }
        if (!unchanged_leaf(children[i]))
            vxl_anim_node_update(children[i], 1);
    }
}

// Goes through the attribute's setter, not the field, so that a child given a new parent name also
// gets set_anim's work: it leaves the old parent's list and asks to be attached again.
void set_sym_attr(void *o, qor_symbol *name, qor_symbol *value)
{
    qor_atom a;
    atom_setsym(&a, value);
    object_attr_setvalueof(o, name, 1, &a);
}

// The three parent attributes of the class, found at registration.
struct parent_attr {
    qor_symbol *name;
    vxl_attr *attr;
};
// The order is position, rotation, scale, and update_children_attrs pairs its values with these
// entries by index. An entry without an attribute sends the children down the general path.
parent_attr parent_attrs[3] = {};

// Where the host would reach the class attribute's own setter without a
// filter (the instance has no attributes of its own and the attribute may be
// set), the setter is called directly: the same values, flags and
// notifications, without the dispatch.
bool setters_are_plain(const vxl_anim_node *c)
{
    if (c->ob.o_ext)
        return false; // may hold attributes of its own
    // Tested anew for each child, so a filter put on the class later is honoured. One attribute
    // that fails the test sends all three through the general call, since the answer is given per
    // child.
    for (const parent_attr &a : parent_attrs)
        if (!a.attr || !a.attr->set || a.attr->filterset || (a.attr->flags & QOR_ATTR_SET_OPAQUE))
            return false;
    return true;
}

// The parent's world values go into every child through its setters.
void update_children_attrs(vxl_anim_node *x)
{
    // Each pointer stands for a run of floats, so the vector and quaternion types must keep x, y,
    // z and w next to each other in that order.
    const float *values[] = {&x->worldpos.x, &x->worldquat.x, &x->worldscale.x};
    const long sizes[] = {3, 4, 3};
    qor_atom atoms[3][4];
    for (int k = 0; k < 3; ++k)
        for (long i = 0; i < sizes[k]; ++i)
            atom_setfloat(&atoms[k][i], values[k][i]);
    // The parent setters mark the child dirty. After a cascading update the children are
    // recomputed straight away; after a plain one they hold the new parent values and wait for an
    // update of their own.
    for (vxl_anim_node *c : children_of(x)) {
        const bool direct = setters_are_plain(c);
        for (int k = 0; k < 3; ++k) {
            if (direct)
                parent_attrs[k].attr->set(c, parent_attrs[k].attr, sizes[k], atoms[k]);
            else
                object_attr_setvalueof(c, parent_attrs[k].name, sizes[k], atoms[k]);
        }
    }
}

// Tests each axis by itself, so the near zone is a cube around the look-at point and not a ball:
// an offset of 0.09 on all three axes is near although its length is about 0.16, while 0.11 on one
// axis is not.
bool near_lookat(const vxl_anim_node *x)
{
    return std::fabs(double(x->worldpos.x) - x->lookat.x) <= 0.1 &&
           std::fabs(double(x->worldpos.y) - x->lookat.y) <= 0.1 &&
           std::fabs(double(x->worldpos.z) - x->lookat.z) <= 0.1;
}

// Step 2 of the update: the parent link. False when the parent cannot be
// found yet, which ends the update with the request kept.
bool parent_stage(vxl_anim_node *x, long cascade)
{
    if ((x->flags & VXL_ANODE_PARENT_REATTACH) || x->parent_dirty) {
        // The marks are cleared further down, so a failed attach leaves them raised and the name
        // is tried again at the next update. A parent can therefore be named before it is made.
        if (x->anim != _vxl_sym_nothing && attach_parent(x) == VXL_ERR_GENERIC)
            return false;
        if (x->anim == _vxl_sym_nothing) {
            if (x->type != VXL_ANODE_MODEL)
                clear_parent_attrs(x);
        } else if (vxl_anim_node *p = find_node(x->anim)) {
            // A clean parent would not push its world values, because run_update returns before
            // update_children_attrs. Marking it dirty makes its next update hand them to this
            // newly attached child.
            p->dirty = 1;
        }
        x->flags &= ~int64_t(VXL_ANODE_PARENT_REATTACH);
        x->parent_dirty = 0;
    }
    // Without a cascade, the parent is brought up to date first, and through the same step the
    // nodes above it, so that fresh parent values arrive before this node is computed. The parent
    // gets cascade 0: siblings are handed values but not updated.
    if (!cascade)
        if (vxl_anim_node *p = find_node(x->anim))
            vxl_anim_node_update(p, 0);
    return true;
}

// Works out the world values, then aims the node if asked to, then rebuilds what depends on the
// result. A look-at, pending or locked, outranks a pending direction.
void recompute(vxl_anim_node *x)
{
    // This first pass supplies the world position from which the look-at distance and the aim
    // vector are measured.
    update_transform(x);
    if (!x->lookat_pending && !x->locklook) {
        // Composed a second time only if do_direction reports success, because the first pass used
        // the rotation from before the aim.
        if (x->direction_pending && do_direction(x, x->direction))
            update_transform(x);
    } else if (x->locklook && near_lookat(x)) {
        // A locked node that has come too close to its look-at point returns to the last position
        // it aimed from, as a vector near zero gives no usable direction. A root looking at 0 0 0
        // that last aimed from 0 0 2 and is moved to 0 0 0.05 goes back to 0 0 2.
        x->position = x->last_position;
        update_transform(x);
    } else {
        const vxl_vec3 d{x->lookat.x - x->worldpos.x, x->lookat.y - x->worldpos.y, x->lookat.z - x->worldpos.z};
        if (do_direction(x, d)) {
            // The aimed rotation is the world rotation, not composed with the parent's.
            x->last_position = x->position;
            x->worldquat = x->quat;
            // The rotation object is set along with the field because "worldrot" is answered from
            // the object.
            set_quat(world_rot(x), x->quat);
        }
    }
    // Dropped even when do_direction gave false, so an aim that cannot be carried out is not tried
    // again at each update. From here on "direction" is read back from the rotation.
    x->lookat_pending = x->direction_pending = 0;
    // Has to follow the last change to position and rotation above, or the matrices would describe
    // the node as it was before the aim.
    update_worldtransform(x);
    attr_touch(x);
}

void run_update(vxl_anim_node *x, long cascade)
{
    // A cascade that reaches a node with a target passes by the parent link. In the other cases a
    // link that cannot be settled ends the update here, with the dirty mark still standing.
    if (!(cascade && x->target != _vxl_sym_nothing) && !parent_stage(x, cascade))
        return;
    vxl_quat_interface *r = rot(x);
    // The rotation attributes write to the rotation object and raise its own mark, not the node's.
    // The change is picked up here and turned into an ordinary dirty node.
    if (r->quatdirty) {
        x->quat = r->quat;
        x->dirty = 1;
    } else if (!x->dirty) {
        // A clean node still passes the cascade on, since something further down may have changed.
        if (cascade)
            update_children(x);
        return;
    }
    // A model node's world values are made in vxl_anim_node_update_node. Here it just hands its
    // present ones to its children.
    if (x->type != VXL_ANODE_MODEL)
        recompute(x);
    // Cleared before the children run: a child that attaches during the cascade marks this node
    // dirty again, and clearing the mark afterwards would lose that request.
    x->dirty = 0;
    r->quatdirty = 0;
    update_children_attrs(x);
    if (cascade)
        update_children(x);
}

// ---- messages ----

void *msg_update(vxl_anim_node *x, long cascade)
{
    return vxl::as_arg(vxl_anim_node_update(x, cascade));
}

void *msg_update_node(vxl_anim_node *x, qor_symbol *, long, qor_atom *)
{
    return vxl::as_arg(vxl_anim_node_update_node(x));
}

void *msg_reset(vxl_anim_node *x, qor_symbol *, long, qor_atom *)
{
    // A camera, or a node with a locked look-at, starts two units from the origin it is told to
    // look at. Placed on the origin, a locked node would be inside the near zone and have nothing
    // to aim along.
    const bool raised = x->locklook || x->type == VXL_ANODE_CAMERA;
    x->position = {0, 0, raised ? 2.0f : 0.0f};
    vxl_quat_interface_reset(rot(x));
    x->lookat = {0, 0, 0};
    x->direction = forward(x);
    x->anchor = {0, 0, 0};
    x->scale = {1, 1, 1};
    x->dirty = 1;
    return nullptr;
}

void *msg_move(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv)
{
    translate(x, arg3(argc, argv), arg(argc, argv, 3, 1));
    x->dirty = 1;
    return nullptr;
}

void *msg_turn(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv)
{
    const float m = arg(argc, argv, 3, 1);
    const vxl_vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Takes one step per angle given, in the order x, y, z, each on top of the one before, so the
    // order affects the result. The fourth number scales the angles and is not an axis. With
    // "tripod" on, the y step alone is flagged for rotate_step.
    for (long i = 0; i < std::min(argc, 3L) && argv; ++i)
        rotate_step(x, axes[i], arg(argc, argv, i, 0) * m, i == 1 && x->tripod == 1);
    x->dirty = 1;
    return nullptr;
}

// Adds to the scale and does not multiply it: from 1 1 1, "grow 1 0 0 0.5" gives 1.5 1 1, and
// sending it again gives 2 1 1.
void *msg_grow(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv)
{
    const float m = arg(argc, argv, 3, 1);
    const vxl_vec3 v = arg3(argc, argv);
    x->scale = {x->scale.x + m * v.x, x->scale.y + m * v.y, x->scale.z + m * v.z};
    x->dirty = 1;
    return nullptr;
}

void *msg_dirty(vxl_anim_node *x)
{
    x->dirty = 1;
    return nullptr;
}

void *msg_dirty_parent(vxl_anim_node *x)
{
    // The node's own dirty mark can stay down: parent_stage runs ahead of the dirty test and marks
    // the parent, whose push through the parent setters then dirties this node.
    x->parent_dirty = 1;
    return nullptr;
}

void *msg_add_child(vxl_anim_node *x, void *child)
{
    add_child(x, static_cast<vxl_anim_node *>(child));
    return nullptr;
}

void *msg_remove_child(vxl_anim_node *x, void *child)
{
    remove_child(x, static_cast<vxl_anim_node *>(child));
    return nullptr;
}

// Hands this node's role to another node: its type, its facing and, from a node of the plain node
// type, its children. Position, rotation and scale are not copied, and a camera does not pass on
// its type.
void *msg_clone(vxl_anim_node *x, void *other)
{
    if (!is_node(other) || other == x)
        return nullptr;
    auto *o = static_cast<vxl_anim_node *>(other);
    if (x->type != VXL_ANODE_CAMERA)
        o->type = x->type;
    o->neg_z_forward = x->neg_z_forward;
    if (x->type == VXL_ANODE_NODE)
        for (vxl_anim_node *c : children_of(x)) {
            // Setting the name takes the child out of this node's list, which is why the loop runs
            // over a copy. The update that follows attaches it to the other node at once instead
            // of at the next frame.
            set_sym_attr(c, _vxl_sym_anim, o->name);
            vxl_anim_node_update(c, 1);
        }
    return nullptr;
}

void *msg_set_type(vxl_anim_node *x, qor_symbol *cls)
{
    // The light branch changes the facing and leaves the type alone. A class that matches no
    // branch leaves the node as it is.
    const syms_t &s = syms();
    if (cls == ps_vxl_gl_render) {
        x->type = VXL_ANODE_RENDERER;
    } else if (cls == s.gl_node_class) {
        x->type = VXL_ANODE_NODE;
    } else if (cls == s.model_node_class) {
        x->type = VXL_ANODE_MODEL;
    } else if (cls == s.light_class) {
        x->neg_z_forward = 1;
    } else if (cls == s.camera_class) {
        x->type = VXL_ANODE_CAMERA;
        x->animmode = s.local; // the field only: the two modes keep their values
        x->neg_z_forward = 1;
    }
    return nullptr;
}

// Starts from the identity, so a short list replaces the leading entries and the rest keep their
// identity values. Numbers past the sixteenth are ignored.
vxl_mat4 matrix_arg(long argc, const qor_atom *argv)
{
    vxl_mat4 m;
    vxl_mat4_identity(&m);
    for (long i = 0; i < std::min(argc, 16L) && argv; ++i)
        m.vals[i] = float(atom_getfloat(&argv[i]));
    return m;
}

void take_matrix(vxl_anim_node *x, const vxl_mat4 &m)
{
    mat4_decompose(m, &x->position, &x->scale, &x->quat);
    // The rotation object must get the new quaternion too, because updates copy from it into the
    // field and would otherwise bring the old rotation back.
    set_quat(rot(x), x->quat);
    x->dirty = 1;
}

void *msg_concat(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return nullptr;
    // Pending changes are worked in first, since the product below starts from worldtransform.
    // vxl_anim_node_update_node is used because it also works with "automatic" off.
    if (x->dirty)
        vxl_anim_node_update_node(x);
    const vxl_mat4 m = matrix_arg(argc, argv);
    vxl_mat4 world;
    vxl_mat4_mult(&world, &x->worldtransform, &m);
    take_matrix(x, world);
    vxl_anim_node_update_node(x);
    return nullptr;
}

// The conversions answer a new host atom array of floats.
template <class F> void *convert(vxl_anim_node *x, long argc, qor_atom *argv, qor_atom *rv, F f)
{
    if (argc < 1 || !argv)
        return nullptr;
    // The conversions read the world fields directly, so a dirty node is brought up to date before
    // f runs.
    if (x->dirty)
        vxl_anim_node_update_node(x);
    float in[4], out[4];
    for (long i = 0; i < 4; ++i)
        in[i] = arg(argc, argv, i, 0);
    // f returns how many numbers it wrote, 3 for a point or 4 for a quaternion. It must not exceed
    // 4, the size of the arrays here.
    const long n = f(in, out);
    if (!rv)
        return nullptr;
    qor_atom a[4];
    for (long i = 0; i < n; ++i)
        atom_setfloat(&a[i], out[i]);
    atom_setobj(rv, atomarray_new(n, a));
    return nullptr;
}

void store(float *out, const vxl_vec3 &v)
{
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

// Returns the count 4 so that the quaternion conversions can pass the result straight back to
// convert.
long store(float *out, const vxl_quat &a, const float *q)
{
    const vxl_quat b{q[0], q[1], q[2], q[3]};
    vxl_quat r;
    vxl_quat_mult(&r, &a, &b);
    out[0] = r.x, out[1] = r.y, out[2] = r.z, out[3] = r.w;
    return 4;
}

void *msg_worldtolocal(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    return convert(x, argc, argv, rv, [x](const float *p, float *out) {
        // Divided before the inverse turn: exact only for a uniform scale.
        const vxl_vec3 d{(p[0] - x->worldpos.x) / x->worldscale.x, (p[1] - x->worldpos.y) / x->worldscale.y,
                         (p[2] - x->worldpos.z) / x->worldscale.z};
        store(out, turned(inverse(x->worldquat), d));
        return 3L;
    });
}

// Scales, turns, then shifts, the reverse order of msg_worldtolocal. With world scale 2, no
// rotation and world position 1 0 0, the point 2 0 0 becomes 5 0 0, and msg_worldtolocal takes it
// back: (5 - 1) / 2 = 2.
void *msg_localtoworld(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    return convert(x, argc, argv, rv, [x](const float *p, float *out) {
        const vxl_vec3 s{p[0] * x->worldscale.x, p[1] * x->worldscale.y, p[2] * x->worldscale.z};
        const vxl_vec3 w = turned(x->worldquat, s);
        store(out, {w.x + x->worldpos.x, w.y + x->worldpos.y, w.z + x->worldpos.z});
        return 3L;
    });
}

// Undoes msg_localtoworld_quat: multiplying by the world rotation and then, on the same side, by
// its inverse gives the first quaternion back.
void *msg_worldtolocal_quat(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    return convert(x, argc, argv, rv, [x](const float *q, float *out) { return store(out, inverse(x->worldquat), q); });
}

void *msg_localtoworld_quat(vxl_anim_node *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    return convert(x, argc, argv, rv, [x](const float *q, float *out) { return store(out, x->worldquat, q); });
}

// ---- attribute getters ----

// Writes the values into the caller's atoms, or into new ones of the
// attribute's size when none are given.
vxl_err answer(long *count, qor_atom **atoms, const float *v, long n)
{
    if (!count || !atoms)
        return VXL_ERR_INVALID_PTR;
    // New atoms are left to the caller to free. With atoms supplied, the smaller count wins: room
    // for 2 gets the first two of three values, and room for 8 has its count lowered to 3.
    if (*count <= 0 || !*atoms) {
        *atoms = static_cast<qor_atom *>(vxl_getbytes(long(sizeof(qor_atom)) * n));
        if (!*atoms)
            return VXL_ERR_OUT_OF_MEM;
        *count = n;
    }
    *count = std::min(*count, n);
    for (long i = 0; i < *count; ++i)
        atom_setfloat(&(*atoms)[i], v[i]);
    return VXL_ERR_NONE;
}

vxl_err get_worldrot(vxl_anim_node *x, void *, long *count, qor_atom **atoms)
{
    return answer(count, atoms, world_rot(x)->rotate, 4);
}

vxl_err get_parentrot(vxl_anim_node *x, void *, long *count, qor_atom **atoms)
{
    return answer(count, atoms, parent_rot(x)->rotate, 4);
}

vxl_err get_worlddir(vxl_anim_node *x, void *, long *count, qor_atom **atoms)
{
    const vxl_vec3 d = turned(x->worldquat, forward(x));
    return answer(count, atoms, &d.x, 3);
}

vxl_err get_direction(vxl_anim_node *x, void *, long *count, qor_atom **atoms)
{
    // A direction that is waiting for the next update is answered as it was set. Otherwise, and
    // also when a pending look-at will outrank it, the answer comes from the present rotation, so
    // that turns show up in it.
    if (!(x->direction_pending && !x->lookat_pending))
        x->direction = turned(x->quat, forward(x));
    return answer(count, atoms, &x->direction.x, 3);
}

vxl_err get_lookat(vxl_anim_node *x, void *, long *count, qor_atom **atoms)
{
    // With no look-at pending or locked, the answer is a point straight ahead: an unrotated node
    // at 0 0 2 whose forward is 0 0 -1 answers 0 0 1. A locked point must stay as set, because
    // recompute aims at it each time.
    if (!x->lookat_pending && !x->locklook) {
        const vxl_vec3 f = turned(x->worldquat, forward(x));
        x->lookat = {x->worldpos.x + f.x, x->worldpos.y + f.y, x->worldpos.z + f.z};
    }
    return answer(count, atoms, &x->lookat.x, 3);
}

vxl_err get_transform(vxl_anim_node *x, void *, long *count, qor_atom **atoms)
{
    // Composed on request from the local values, so a newly set position shows here before the
    // next update. The result is the local transform, although the attribute's row names the
    // worldtransform field.
    const vxl_mat4 m = compose(x->position, x->quat, x->scale);
    return answer(count, atoms, m.vals, 16);
}

// ---- attribute setters ----

// Computed values: code that writes them changes nothing.
vxl_err set_nothing(vxl_anim_node *, void *, long, qor_atom *)
{
    return VXL_ERR_NONE;
}

vxl_err set_target(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *n = atom_getsym(argv);
    if (n != _vxl_sym_nothing && x->target != _vxl_sym_nothing)
        return VXL_ERR_GENERIC; // one target at a time: clear it first
    // After the test above, equal names can only mean that an empty target is being cleared again.
    // Setting the current target's name a second time has already been refused.
    if (n == x->target)
        return VXL_ERR_NONE;
    x->target = n;
    if (n == _vxl_sym_nothing)
        return VXL_ERR_NONE;
    // find_target is given the node and not a name, so the name is stored first and taken back
    // when nothing answers to it.
    if (!find_target(x)) {
        x->target = _vxl_sym_nothing;
        return VXL_ERR_GENERIC;
    }
    return VXL_ERR_NONE;
}

vxl_err set_name(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *n = atom_getsym(argv);
    if (n == x->name)
        return VXL_ERR_NONE;
    if (n == _vxl_sym_nothing)
        return VXL_ERR_GENERIC; // a node always has a name
    // Tested before the old registration is given up, so a refused name leaves the node reachable
    // under its old one.
    if (vxl_object_findregistered(n)) {
        vxl_object_error(x, "name %s already in use. anode does not allow multiple bindings", n->s_name);
        return VXL_ERR_GENERIC;
    }
    vxl_object_unregister(x);
    if (x->name->s_thing == x)
        x->name->s_thing = nullptr; // the old name no longer leads here
    if (vxl_object_register(x, n) != x)
        return VXL_ERR_GENERIC;
    x->name = n;
    n->s_thing = x;
    // The target and the children hold this node by name, so they are told after the new name
    // leads here. Each child's set_anim then asks for a fresh attach under that name.
    if (void *t = find_target(x))
        vxl_attr_setsym(t, _vxl_sym_anim, n);
    for (vxl_anim_node *c : children_of(x))
        set_sym_attr(c, _vxl_sym_anim, n);
    return VXL_ERR_NONE;
}

vxl_err set_anim(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    // A renderer is refused a parent with a message, yet the call returns no error.
    if (x->type == VXL_ANODE_RENDERER) {
        vxl_object_error(x, "%s is the root node and cannont be parented", x->name->s_name);
        return VXL_ERR_NONE;
    }
    qor_symbol *p = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    // A node's own name is ignored, so it cannot become its own parent. Longer loops of names pass
    // this test and are cut short by the updating mark in vxl_anim_node_update.
    if (p == x->name || p == x->anim)
        return VXL_ERR_NONE;
    if (x->anim != _vxl_sym_nothing) {
        // The old link is undone at once while the new one is merely requested below, so the new
        // parent need not exist yet.
        remove_child(find_node(x->anim), x);
        clear_parent_attrs(x);
    }
    x->anim = p;
    // A model node needs no such request, because vxl_anim_node_update_node looks up its parent
    // and reads the values itself.
    if (x->type != VXL_ANODE_MODEL) {
        x->parent_dirty = 1;
        x->flags |= VXL_ANODE_PARENT_REATTACH;
    }
    return VXL_ERR_NONE;
}

vxl_err set_transform(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    // An empty list arrives as the identity, so it resets position, scale and rotation.
    take_matrix(x, matrix_arg(argc, argv));
    return VXL_ERR_NONE;
}

vxl_err set_position(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    x->position = arg3(argc, argv);
    x->dirty = 1;
    // The target shows the node's position as its own, so its attribute is announced as changed as
    // well.
    if (void *t = find_target(x))
        vxl_attr_user_touch(t, _vxl_sym_position);
    return VXL_ERR_NONE;
}

vxl_err set_scale(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const float first = arg(argc, argv, 0, 0);
    // A single number is a uniform scale: "2" gives 2 2 2. Two numbers are taken as a short vector
    // whose missing part is zero, so "2 3" gives 2 3 0.
    x->scale = argc == 1 ? vxl_vec3{first, first, first} : arg3(argc, argv);
    x->dirty = 1;
    if (void *t = find_target(x))
        vxl_attr_user_touch(t, _vxl_sym_scale);
    return VXL_ERR_NONE;
}

// "direction", "lookat" and "up" take effect at the next update.
vxl_err aim(vxl_anim_node *x, vxl_vec3 *v, long argc, qor_atom *argv)
{
    if (argc >= 3 && argv) {
        *v = arg3(argc, argv);
        // Raised for "up" as well, because a new up vector takes effect by aiming along the stored
        // direction again. For "lookat" the second mark makes recompute use the point instead.
        x->direction_pending = 1;
    }
    x->dirty = 1;
    return VXL_ERR_NONE;
}

vxl_err set_direction(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    return aim(x, &x->direction, argc, argv);
}

vxl_err set_lookat(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    // The same test as in aim, so this mark is not raised unless a whole new point is stored with
    // it.
    if (argc >= 3 && argv)
        x->lookat_pending = 1;
    return aim(x, &x->lookat, argc, argv);
}

vxl_err set_up(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    return aim(x, &x->up, argc, argv);
}

constexpr int64_t parent_bits = VXL_ANODE_HAS_PARENTPOS | VXL_ANODE_HAS_PARENTQUAT | VXL_ANODE_HAS_PARENTSCALE;

// A parent attribute given values stands for a parent; cleared, it stops
// doing so, and with the last of them the node is its own world again.
void parent_attr_set(vxl_anim_node *x, int64_t bit, bool given)
{
    // With position and scale given, clearing position leaves the scale bit and the node still has
    // a parent transform. Clearing scale too leaves none of the three bits, and the no-parent flag
    // returns.
    if (given) {
        x->flags &= ~int64_t(VXL_ANODE_NO_PARENT_TRANSFORM);
        x->flags |= bit;
    } else {
        x->flags &= ~bit;
        if (!(x->flags & parent_bits))
            x->flags |= VXL_ANODE_NO_PARENT_TRANSFORM;
    }
    x->dirty = 1;
}

// Unlike arg3, a short list keeps the old values of the missing parts: "5" over 1 2 3 gives 5 2 3.
// Without arguments, the parts go back to the neutral value, 0 for a position and 1 for a scale.
vxl_err parent_vec_set(vxl_anim_node *x, vxl_vec3 *v, float rest, int64_t bit, long argc, qor_atom *argv)
{
    const bool given = argc > 0 && argv;
    float *f = &v->x;
    for (long i = 0; i < 3; ++i)
        f[i] = given ? arg(argc, argv, i, f[i]) : rest;
    parent_attr_set(x, bit, given);
    return VXL_ERR_NONE;
}

vxl_err set_parentpos(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    return parent_vec_set(x, &x->parentpos, 0, VXL_ANODE_HAS_PARENTPOS, argc, argv);
}

vxl_err set_parentscale(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    return parent_vec_set(x, &x->parentscale, 1, VXL_ANODE_HAS_PARENTSCALE, argc, argv);
}

using iface_setter = vxl_err (*)(vxl_quat_interface *, void *, long, qor_atom *);

// Lets the parent's rotation object do the conversion for either form, then copies its quaternion
// to the field, so "parentquat" and "parentrot" describe the same rotation whichever was set.
// Clearing gives the identity.
vxl_err parent_rotation_set(vxl_anim_node *x, iface_setter setter, long argc, qor_atom *argv)
{
    const bool given = argc > 0 && argv;
    if (given)
        setter(parent_rot(x), nullptr, argc, argv);
    else
        set_quat(parent_rot(x), {0, 0, 0, 1});
    x->parentquat = parent_rot(x)->quat;
    parent_attr_set(x, VXL_ANODE_HAS_PARENTQUAT, given);
    return VXL_ERR_NONE;
}

vxl_err set_parentquat(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    return parent_rotation_set(x, vxl_quat_interface_quat_set, argc, argv);
}

vxl_err set_parentrot(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    return parent_rotation_set(x, vxl_quat_interface_rotate_set, argc, argv);
}

vxl_err set_animmode(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    const syms_t &s = syms();
    qor_symbol *m = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    if (m != s.local && m != s.parent && m != s.world)
        return VXL_ERR_NONE;
    // The two other modes are written as fields, past their attributes, so they are announced by
    // hand below. A name other than the three is ignored without an error.
    x->animmode = x->movemode = x->turnmode = m;
    vxl_attr_user_touch(x, s.movemode);
    vxl_attr_user_touch(x, s.turnmode);
    return VXL_ERR_NONE;
}

vxl_err set_matrixoutput(vxl_anim_node *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // This is the flag the parent setters work on, so a parent value that arrives later turns it
    // off again.
    if (atom_getlong(argv))
        x->flags |= VXL_ANODE_NO_PARENT_TRANSFORM;
    else
        x->flags &= ~int64_t(VXL_ANODE_NO_PARENT_TRANSFORM);
    return VXL_ERR_NONE;
}

// ---- set filters ----

vxl_err filter_dirty(void *o, void *, long, qor_atom *)
{
    // Serves rows that have no setter of their own. Without the mark, a change to them would wait
    // until something else made the node dirty.
    static_cast<vxl_anim_node *>(o)->dirty = 1;
    return VXL_ERR_NONE;
}

// "quat", "rotate" and "rotatexyz" of the node are the target's too.
vxl_err filter_touch_target(void *o, void *, long, qor_atom *)
{
    // The three attributes are forms of one rotation, so writing one of them announces all three
    // on the target.
    if (void *t = find_target(static_cast<vxl_anim_node *>(o)))
        for (qor_symbol *a : {_vxl_sym_quat, _vxl_sym_rotate, _vxl_sym_rotatexyz})
            vxl_attr_user_touch(t, a);
    return VXL_ERR_NONE;
}

// ---- the class ----

const vxl::method_row methods[] = {
    {"update", QOR_METHOD(msg_update)},
    {"update_node", QOR_METHOD(msg_update_node), QOR_A_DEFER_LOW},
    {"reset", QOR_METHOD(msg_reset), QOR_A_DEFER_LOW},
    {"move", QOR_METHOD(msg_move), QOR_A_DEFER_LOW},
    {"turn", QOR_METHOD(msg_turn), QOR_A_DEFER_LOW},
    {"grow", QOR_METHOD(msg_grow), QOR_A_DEFER_LOW},
    {"anim_reset", QOR_METHOD(msg_reset), QOR_A_DEFER_LOW},
    {"anim_move", QOR_METHOD(msg_move), QOR_A_DEFER_LOW},
    {"anim_turn", QOR_METHOD(msg_turn), QOR_A_DEFER_LOW},
    {"anim_grow", QOR_METHOD(msg_grow), QOR_A_DEFER_LOW},
    {"dirty", QOR_METHOD(msg_dirty)},
    {"dirty_parent", QOR_METHOD(msg_dirty_parent)},
    {"add_child", QOR_METHOD(msg_add_child)},
    {"remove_child", QOR_METHOD(msg_remove_child)},
    {"clone", QOR_METHOD(msg_clone)},
    {"set_type", QOR_METHOD(msg_set_type)},
    {"concat", QOR_METHOD(msg_concat), QOR_A_DEFER_LOW},
    {"worldtolocal", QOR_METHOD(msg_worldtolocal), QOR_A_GIMMEBACK},
    {"localtoworld", QOR_METHOD(msg_localtoworld), QOR_A_GIMMEBACK},
    {"worldtolocal_quat", QOR_METHOD(msg_worldtolocal_quat), QOR_A_GIMMEBACK},
    {"localtoworld_quat", QOR_METHOD(msg_localtoworld_quat), QOR_A_GIMMEBACK},
};

// Where a row names its own getter or setter, that decides the value and not the field at the
// offset: "worldrot" points at worldquat but answers the four-number form. The computed rows also
// carry set_nothing, so that a write from code leaves the field alone.
const vxl::attr_row attrs[] = {
    {.name = "target", .type = &_vxl_sym_symbol, .flags = vxl::attr_user_hidden,
     .offset = offsetof(vxl_anim_node, target), .set = QOR_METHOD(set_target)},
    {"model_name", &_vxl_sym_symbol, vxl::attr_user_hidden, offsetof(vxl_anim_node, model_name)},
    {.name = "worldtransform", .type = &_vxl_sym_float32, .flags = vxl::attr_get_deferred | vxl::attr_user_read_only,
     .offset = offsetof(vxl_anim_node, worldtransform), .size = 16, .ui = {"World Transform"}},
    {.name = "invtransform", .type = &_vxl_sym_float32, .flags = vxl::attr_get_deferred | vxl::attr_user_read_only,
     .offset = offsetof(vxl_anim_node, invtransform), .size = 16, .ui = {"Inverse Transform"}},
    {.name = "worldquat", .type = &_vxl_sym_float32, .flags = vxl::attr_get_deferred | vxl::attr_user_read_only,
     .offset = offsetof(vxl_anim_node, worldquat), .size = 4, .ui = {"World Quat"}},
    {.name = "worldpos", .type = &_vxl_sym_float32, .flags = vxl::attr_get_deferred | vxl::attr_user_read_only,
     .offset = offsetof(vxl_anim_node, worldpos), .size = 3, .ui = {"World Pos"}},
    {.name = "worldrot", .type = &_vxl_sym_float32, .flags = vxl::attr_get_deferred | vxl::attr_user_read_only,
     .offset = offsetof(vxl_anim_node, worldquat), .size = 4, .get = QOR_METHOD(get_worldrot),
     .set = QOR_METHOD(set_nothing), .ui = {"World Rot"}},
    {.name = "worldscale", .type = &_vxl_sym_float32, .flags = vxl::attr_get_deferred | vxl::attr_user_read_only,
     .offset = offsetof(vxl_anim_node, worldscale), .size = 3, .ui = {"World Scale"}},
    {.name = "worlddir", .type = &_vxl_sym_float32, .flags = vxl::attr_get_deferred | vxl::attr_user_read_only,
     .offset = offsetof(vxl_anim_node, direction), .size = 3, .get = QOR_METHOD(get_worlddir),
     .set = QOR_METHOD(set_nothing), .ui = {"World Dir"}},
    {.name = "name", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred, .offset = offsetof(vxl_anim_node, name),
     .set = QOR_METHOD(set_name), .ui = {"Name"}},
    {.name = "anim", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred, .offset = offsetof(vxl_anim_node, anim),
     .set = QOR_METHOD(set_anim), .ui = {"Anim"}},
    {.name = "transform", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, worldtransform), .size = 16, .get = QOR_METHOD(get_transform),
     .set = QOR_METHOD(set_transform), .ui = {"Transform"}},
    {.name = "position", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, position), .size = 3, .set = QOR_METHOD(set_position), .ui = {"Position"}},
    {.name = "direction", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, direction), .size = 3, .get = QOR_METHOD(get_direction),
     .set = QOR_METHOD(set_direction), .ui = {"Direction"}},
    {.name = "lookat", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, lookat), .size = 3, .get = QOR_METHOD(get_lookat),
     .set = QOR_METHOD(set_lookat), .ui = {"Lookat"}},
    {.name = "scale", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, scale), .size = 3, .set = QOR_METHOD(set_scale), .ui = {"Scale"}},
    {.name = "parentpos", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, parentpos), .size = 3, .set = QOR_METHOD(set_parentpos), .ui = {"Parent Pos"}},
    {.name = "parentrot", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, parentquat), .size = 4, .get = QOR_METHOD(get_parentrot),
     .set = QOR_METHOD(set_parentrot), .ui = {"Parent Rot"}},
    {.name = "parentquat", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, parentquat), .size = 4, .set = QOR_METHOD(set_parentquat),
     .ui = {"Parent Quat"}},
    {.name = "parentscale", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, parentscale), .size = 3, .set = QOR_METHOD(set_parentscale),
     .ui = {"Parent Scale"}},
    {.name = "anchor", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, anchor), .size = 3, .ui = {"Anchor"}, .filter_set = filter_dirty},
    {.name = "inherit_position", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, inherit_position), .ui = {"Inherit Position", "onoff"},
     .filter_set = filter_dirty},
    {.name = "inherit_rotate", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, inherit_rotate), .ui = {"Inherit Rotate", "onoff"},
     .filter_set = filter_dirty},
    {.name = "inherit_scale", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, inherit_scale), .ui = {"Inherit Scale", "onoff"}, .filter_set = filter_dirty},
    {.name = "tripod", .type = &_vxl_sym_long, .flags = vxl::attr_deferred, .offset = offsetof(vxl_anim_node, tripod),
     .ui = {"Tripod", "onoff"}},
    {.name = "lockplane", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, lockplane), .ui = {"Lock Plane", "enumindex", "none x-plane y-plane z-plane"}},
    {.name = "animmode", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, animmode), .set = QOR_METHOD(set_animmode),
     .ui = {"Anim Mode", "enum", "local parent world"}},
    {.name = "movemode", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, movemode), .ui = {"Move Mode", "enum", "local parent world"}},
    {.name = "turnmode", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, turnmode), .ui = {"Turn Mode", "enum", "local parent world"}},
    {.name = "locklook", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, locklook), .ui = {"Lock Look", "onoff"}},
    {.name = "automatic", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_anim_node, automatic), .ui = {"Automatic", "onoff"}},
    {.name = "matrixoutput", .type = &_vxl_sym_long, .flags = vxl::attr_user_hidden,
     .offset = offsetof(vxl_anim_node, flags), .set = QOR_METHOD(set_matrixoutput)},
    {.name = "up", .type = &_vxl_sym_float32, .flags = vxl::attr_user_hidden, .offset = offsetof(vxl_anim_node, up),
     .size = 3, .set = QOR_METHOD(set_up)},
};

void detach_target(vxl_anim_node *x)
{
    if (void *t = find_target(x)) {
        // The target is told before the name is cleared, since the name is what leads to it.
        vxl_object_method(t, syms().resettointernal);
        x->target = _vxl_sym_nothing;
    }
}

void detach_parent(vxl_anim_node *x)
{
    if (vxl_anim_node *p = find_node(x->anim)) {
        // The parent's child list holds plain pointers, so a node about to be freed has to leave
        // it. This comes before the name is cleared, while the parent can still be found.
        remove_child(p, x);
        x->anim = _vxl_sym_nothing;
        x->flags |= VXL_ANODE_PARENT_REATTACH;
    }
}

// Below a renderer or node the children become roots; below any other node
// they keep its name and look for it again.
void detach_children(vxl_anim_node *x)
{
    const bool make_roots = x->type == VXL_ANODE_RENDERER || x->type == VXL_ANODE_NODE;
    // Must run while the node's name and child list still stand: a child's set_anim finds this
    // node through the name to leave its list. A child that keeps the name attaches to whichever
    // node next takes it.
    for (vxl_anim_node *c : children_of(x)) {
        if (make_roots)
            set_sym_attr(c, _vxl_sym_anim, _vxl_sym_nothing);
        else
            c->parent_dirty = 1;
    }
}

} // namespace

extern "C" {

VXL_API vxl_anim_node *vxl_anim_node_new(void)
{
    auto *x = static_cast<vxl_anim_node *>(vxl_object_alloc(node_class));
    if (!x)
        return nullptr;
    const syms_t &s = syms();
    vxl_mat4_identity(&x->worldtransform);
    vxl_mat4_identity(&x->invtransform);
    x->direction = {0, 0, 1};
    x->scale = x->parentscale = x->worldscale = {1, 1, 1};
    x->quat = x->parentquat = x->worldquat = {0, 0, 0, 1};
    x->up = {0, 1, 0};
    x->movemode = x->turnmode = x->animmode = s.parent;
    x->flags = VXL_ANODE_NO_PARENT_TRANSFORM;
    x->inherit_position = x->inherit_rotate = x->inherit_scale = 1;
    x->anim = x->target = x->model_name = _vxl_sym_nothing;
    // Raised from the start, so that the first update computes the world values and settles the
    // parent link even if nothing was set.
    x->dirty = x->parent_dirty = x->automatic = 1;
    x->name = vxl_symbol_unique();
    x->children = linklist_new();
    // Local, parent and world rotation each get an object of their own, because the node's fields
    // hold just the quaternion and the other forms are read from these objects.
    x->rotation = vxl_object_new(s.quat_interface_class, x);
    x->parent_rotation = vxl_object_new(s.quat_interface_class, x);
    x->world_rotation = vxl_object_new(s.quat_interface_class, x);
    // The parts are tested together, and a half-made node is freed through its class, whose free
    // method checks for a missing name or child list.
    if (!x->children || !x->rotation || !x->parent_rotation || !x->world_rotation ||
        vxl_object_register(x, x->name) != x) {
        vxl_object_error(nullptr, "vxl_anim_node: could not make a node");
        vxl_object_free(x);
        return nullptr;
    }
    x->name->s_thing = x;
    return x;
}

VXL_API vxl_err vxl_anim_node_free(vxl_anim_node *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Out of memory, children not told yet keep the name of a node that is
    // gone, which leads them nowhere; the node is freed all the same.
    vxl_err err = VXL_ERR_NONE;
    if (x->name) // null only when construction stopped early
        err = vxl::guarded_err([x] {
            detach_target(x);
            detach_parent(x);
            detach_children(x);
            return vxl_err(VXL_ERR_NONE);
        });
    // Released after the detaching, which still walks this list and uses the rotation objects.
    if (x->children)
        linklist_chuck(x->children);
    x->children = nullptr;
    vxl_object_free(x->rotation);
    vxl_object_free(x->parent_rotation);
    vxl_object_free(x->world_rotation);
    x->rotation = x->parent_rotation = x->world_rotation = nullptr;
    // Cleared only if the symbol still leads to this node, so that another object bound to the
    // name in the meantime keeps it.
    if (x->name && x->name->s_thing == x)
        x->name->s_thing = nullptr;
    return err;
}

VXL_API vxl_err vxl_anim_node_update(vxl_anim_node *x, long cascade)
{
    // A node already being updated further up this call is left alone, so
    // that no loop of names or children recurses without end.
    if (!x || !x->automatic || x->updating)
        return VXL_ERR_NONE;
    x->updating = 1;
    // Copying the child list can throw when memory runs out, and an exception must not leave this
    // C function. It comes back as an error code instead.
    const vxl_err err = vxl::guarded_err([&] {
        run_update(x, cascade);
        return vxl_err(VXL_ERR_NONE);
    });
    // An update cut short is done again whole by the next.
    if (err != VXL_ERR_NONE)
        x->dirty = 1;
    // Lowered after success and failure alike. A mark left standing would make the test at the top
    // turn away later updates of this node.
    x->updating = 0;
    return err;
}

VXL_API vxl_err vxl_anim_node_update_node(vxl_anim_node *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (x->type != VXL_ANODE_MODEL) {
        // An explicit request works with "automatic" off: the switch is turned on for this one
        // call and then put back. Children with theirs off are still passed over.
        const int64_t automatic = x->automatic;
        x->automatic = 1;
        vxl_anim_node_update(x, 1);
        x->automatic = automatic;
        return VXL_ERR_NONE;
    }
    // A model node pulls its parent's world values by attribute, so the parent may be a registered
    // object of another class. If the name leads nowhere, the parent values it already has stay in
    // use.
    if (void *o = vxl_object_findregistered(x->anim)) {
        vxl_attr_getfloat_array(o, ps_worldpos, 3, &x->parentpos.x);
        vxl_attr_getfloat_array(o, syms().worldquat, 4, &x->parentquat.x);
        vxl_attr_getfloat_array(o, ps_worldscale, 3, &x->parentscale.x);
    }
    // This path goes around run_update, so the rotation has to be fetched from its object here
    // before the transform is composed.
    x->quat = rot(x)->quat;
    update_transform(x);
    update_worldtransform(x);
    attr_touch(x);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_anim_node_init(void)
{
    const syms_t &s = syms();
    node_class = vxl::make_class({"vxl_anim_node", QOR_METHOD(vxl_anim_node_new), QOR_METHOD(vxl_anim_node_free),
                                  sizeof(vxl_anim_node), QOR_A_NOTHING, methods, attrs});
    if (!node_class)
        return VXL_ERR_NONE;
    qor_symbol *const parent_names[] = {s.parentpos, s.parentquat, s.parentscale};
    // Looked up once here so that pushing values to thousands of children needs no search by name.
    for (int k = 0; k < 3; ++k)
        parent_attrs[k] = {parent_names[k], static_cast<vxl_attr *>(vxl_class_attr_get(node_class, parent_names[k]))};
    qor_class *rotation = vxl_class_findbyname(s.quat_interface_class);
    // This gives the node the attributes of its local rotation object, among them "quat", "rotate"
    // and "rotatexyz". It has to come before the loop below, which looks those three up on the
    // class to put filters on them.
    vxl_class_addinterface(node_class, rotation, offsetof(vxl_anim_node, rotation), 0);
    for (qor_symbol *name : {_vxl_sym_quat, _vxl_sym_rotate, _vxl_sym_rotatexyz})
        vxl_attr_addfilterset_proc(vxl_class_attr_get(node_class, name), filter_touch_target);
    vxl_class_register(node_class);
    return VXL_ERR_NONE;
}

} // extern "C"

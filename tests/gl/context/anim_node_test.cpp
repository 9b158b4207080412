// The animation node: setters and their rules, the update cycle through
// parents and children, aiming, moving and turning, and the conversions.
#include "float_check.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "touch_watch.hpp"
#include "vexil/anim_node.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using test::floats;
using test::set;
using v3 = std::array<float, 3>;
using q4 = std::array<float, 4>;
using m16 = std::array<float, 16>;

// Sine and cosine of 45 degrees. Quaternions are x, y, z, w here, so {0, 0, h, h} is a quarter
// turn about z.
const float h = 0.70710677f;

qor_symbol *S(const char *s)
{
    return gensym(s);
}

// Owns the nodes of a test. Nodes come from node() and are freed at the end, the newest first; one
// that has to go earlier must go through free_node().
class AnimNode : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    void TearDown() override
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            vxl_object_free(*it);
    }
    vxl_anim_node *node()
    {
        auto *n = static_cast<vxl_anim_node *>(vxl_object_new(S("vxl_anim_node")));
        EXPECT_NE(n, nullptr);
        nodes.push_back(n);
        return n;
    }
    // Frees a node before the fixture does.
    void free_node(vxl_anim_node *n)
    {
        // Taken off the list first, or TearDown would free it a second time.
        std::erase(nodes, n);
        vxl_object_free(n);
    }
    static void send(void *o, const char *msg, std::vector<qor_atom> args = {}, qor_atom *rv = nullptr)
    {
        vxl_object_method_typed(o, S(msg), long(args.size()), args.data(), rv);
    }
    // cascade travels as a pointer-sized argument of the untyped call. The tests use 0 for an
    // update asked of the node itself and 1 for one that goes on down to its children.
    static void update(void *o, long cascade = 0) { vxl_object_method(o, S("update"), reinterpret_cast<void *>(cascade)); }
    // Sets just the parent's name. The link itself is made by the child's next update, so
    // has_child() can be true only after that.
    static void parent(vxl_anim_node *child, vxl_anim_node *p) { vxl_attr_setsym(child, S("anim"), p->name); }
    static bool has_child(vxl_anim_node *p, vxl_anim_node *c) { return linklist_objptr2index(p->children, c) >= 0; }
    std::vector<vxl_anim_node *> nodes;
};

TEST_F(AnimNode, ANewNodeIsItsOwnWorld)
{
    vxl_anim_node *n = node();
    // The flags are compared as a whole, so no parent attribute may count as set yet.
    EXPECT_EQ(n->flags, VXL_ANODE_NO_PARENT_TRANSFORM);
    EXPECT_EQ(vxl_object_findregistered(n->name), n);
    EXPECT_EQ(n->name->s_thing, n);
    set(n, "position", {1, 2, 3});
    set(n, "rotate", {90, 0, 0, 1});
    set(n, "scale", {2});
    set(n, "anchor", {5, 5, 5}); // ignored without a parent transform
    update(n);
    EXPECT_EQ(floats<3>(n, "worldpos"), (v3{1, 2, 3}));
    EXPECT_TRUE(test::near(floats<4>(n, "worldquat"), q4{0, 0, h, h}, 1e-7));
    EXPECT_EQ(floats<3>(n, "worldscale"), (v3{2, 2, 2}));
    // Without a parent the world matrix is the node's own, bit for bit.
    EXPECT_EQ(floats<16>(n, "worldtransform"), floats<16>(n, "transform"));
}

TEST_F(AnimNode, ParentAttributesComposeTheWorldTransform)
{
    vxl_anim_node *n = node();
    update(n); // the first update clears the parent attributes of a node without a parent
    set(n, "parentpos", {1, 0, 0});
    set(n, "parentquat", {0, 0, h, h});
    set(n, "parentscale", {2, 2, 2});
    set(n, "position", {1, 0, 0});
    set(n, "scale", {1, 2, 3});
    // Setting the parent attributes by hand makes the node behave as if it had a parent: one bit
    // for each, and the bit for having no parent transform is gone.
    EXPECT_EQ(n->flags, VXL_ANODE_HAS_PARENTPOS | VXL_ANODE_HAS_PARENTQUAT | VXL_ANODE_HAS_PARENTSCALE);
    update(n);
    // The position (1, 0, 0) is scaled by 2 and turned onto y, giving (0, 2, 0), and the parent's
    // (1, 0, 0) is added.
    EXPECT_TRUE(test::near(floats<3>(n, "worldpos"), v3{1, 2, 0}, 1e-6));
    EXPECT_EQ(floats<3>(n, "worldscale"), (v3{2, 4, 6}));
    const m16 w = floats<16>(n, "worldtransform");
    EXPECT_TRUE(test::near(v3{w[12], w[13], w[14]}, v3{1, 2, 0}, 1e-6));
    EXPECT_TRUE(test::near(v3{w[0], w[1], w[2]}, v3{0, 2, 0}, 1e-6)); // x turned onto y, scaled by 2
    vxl_mat4 a, b, product;
    vxl_mat4_from_array(&a, w.data());
    vxl_mat4_from_array(&b, floats<16>(n, "invtransform").data());
    vxl_mat4_mult(&product, &b, &a);
    // The inverse matrix undoes the world matrix, so their product is the identity within
    // rounding.
    EXPECT_TRUE(test::near(std::to_array(product.vals), m16{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5));
    // The anchor is scaled by the parent's scale and turned by the world rotation.
    set(n, "anchor", {1, 0, 0});
    set(n, "inherit_scale", {0});
    update(n);
    // The anchor (1, 0, 0) becomes (0, 2, 0) and lifts y from 2 to 4. The parent's scale still
    // acts on position and anchor; "inherit_scale" at 0 only keeps it out of the world scale.
    EXPECT_TRUE(test::near(floats<3>(n, "worldpos"), v3{1, 4, 0}, 1e-6));
    EXPECT_EQ(floats<3>(n, "worldscale"), (v3{1, 2, 3}));
}

TEST_F(AnimNode, VectorSettersFillMissingComponents)
{
    // A single number for "scale" goes to all three axes, but two leave the third at 0. Missing
    // components of "position" become 0, whereas the parent attributes keep what they had: 5 over
    // 1, 2, 3 gives 5, 2, 3.
    struct row {
        const char *attr;
        std::vector<double> before, args;
        v3 want;
    } rows[] = {
        {"scale", {}, {3}, {3, 3, 3}},
        {"scale", {}, {3, 4}, {3, 4, 0}},
        {"position", {}, {5}, {5, 0, 0}},
        {"parentpos", {1, 2, 3}, {5}, {5, 2, 3}},
        {"parentscale", {1, 2, 3}, {5}, {5, 2, 3}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.attr);
        vxl_anim_node *n = node();
        if (!r.before.empty())
            set(n, r.attr, r.before);
        // Cleared by hand, so that the 1 below can come only from the setter under test.
        n->dirty = 0;
        set(n, r.attr, r.args);
        EXPECT_EQ(floats<3>(n, r.attr), r.want);
        EXPECT_EQ(n->dirty, 1);
    }
}

TEST_F(AnimNode, ClearingTheLastParentAttributeRestoresTheOwnWorld)
{
    vxl_anim_node *n = node();
    set(n, "parentpos", {1, 2, 3});
    set(n, "parentrot", {90, 0, 0, 1});
    // "parentrot" and "parentquat" are two forms of one rotation, so setting the angle and axis is
    // visible in both.
    EXPECT_TRUE(test::near(floats<4>(n, "parentquat"), q4{0, 0, h, h}, 1e-7));
    EXPECT_EQ(floats<4>(n, "parentrot")[0], 90.0f);
    set(n, "parentpos", {});
    EXPECT_EQ(floats<3>(n, "parentpos"), (v3{0, 0, 0}));
    // Each parent attribute has its own flag. Only when the last is cleared does the node count as
    // having no parent transform again.
    EXPECT_EQ(n->flags, VXL_ANODE_HAS_PARENTQUAT); // the rotation still stands for a parent
    set(n, "parentquat", {});
    EXPECT_EQ(floats<4>(n, "parentquat"), (q4{0, 0, 0, 1}));
    EXPECT_EQ(n->flags, VXL_ANODE_NO_PARENT_TRANSFORM);
    set(n, "matrixoutput", {0});
    // "matrixoutput" switches that same flag off and on, without any parent attribute being
    // involved.
    EXPECT_EQ(n->flags, 0);
    set(n, "matrixoutput", {1});
    EXPECT_EQ(n->flags, VXL_ANODE_NO_PARENT_TRANSFORM);
}

TEST_F(AnimNode, TurnStepsByTurnmode)
{
    // "parent" multiplies the turn on the left of the rotation and "local" on the right, which
    // flips the sign of z between the first two rows. A fourth argument scales the angles: 90
    // times 2 is the half turn {0, 0, 1, 0}. Angles left out count as 0.
    struct row {
        const char *mode;
        std::vector<double> rotate, turn;
        q4 want;
    } rows[] = {
        // A quarter turn about x after a quarter turn about y.
        {"parent", {90, 0, 1, 0}, {90}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"local", {90, 0, 1, 0}, {90}, {0.5f, 0.5f, -0.5f, 0.5f}},
        {"parent", {0}, {0, 0, 90, 2}, {0, 0, 1, 0}},
        {"world", {0}, {0, 90}, {0, h, 0, h}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        vxl_anim_node *n = node();
        vxl_attr_setsym(n, S("turnmode"), S(r.mode));
        set(n, "rotate", r.rotate);
        std::vector<qor_atom> args;
        for (double a : r.turn)
            args.push_back(test::F(a));
        send(n, "turn", args);
        EXPECT_TRUE(test::near(floats<4>(n, "quat"), r.want, 1e-6));
        EXPECT_EQ(n->dirty, 1);
    }
}

TEST_F(AnimNode, MoveByMovemodeDropsTheLockedPlane)
{
    vxl_anim_node *n = node();
    set(n, "position", {1, 1, 1});
    set(n, "lockplane", {2});
    send(n, "move", {test::F(1), test::F(1), test::F(1)});
    // Plane 2 takes the y part out of the move, so (1, 1, 1) goes to (2, 1, 2).
    EXPECT_EQ(floats<3>(n, "position"), (v3{2, 1, 2}));
    // The position before the move is kept; a refused aim goes back to it.
    EXPECT_EQ(n->last_position.x, 1.0f);
    set(n, "lockplane", {0});
    set(n, "rotate", {90, 0, 0, 1});
    // "animmode" sets the move and turn modes together.
    vxl_attr_setsym(n, S("animmode"), S("local"));
    EXPECT_EQ(n->movemode, S("local"));
    vxl_attr_setsym(n, S("animmode"), S("sideways")); // not a mode: ignored
    EXPECT_EQ(n->turnmode, S("local"));
    send(n, "move", {test::F(1), test::F(0), test::F(0), test::F(2)});
    // The step along the own x axis, times 2, points along world y after the quarter turn, so y
    // goes from 1 to 3.
    EXPECT_TRUE(test::near(floats<3>(n, "position"), v3{2, 3, 2}, 1e-6));
    send(n, "grow", {test::F(1), test::F(2)});
    // Growing adds to the scale of 1, and the missing third amount counts as 0.
    EXPECT_EQ(floats<3>(n, "scale"), (v3{2, 3, 1}));
}

TEST_F(AnimNode, AimingAlongADirection)
{
    vxl_anim_node *n = node();
    update(n);
    set(n, "direction", {0, 0, -1}); // opposite: half a turn about the own y axis
    // The setter only stores the direction; the rotation is worked out by the next update.
    EXPECT_EQ(n->direction_pending, 1);
    update(n);
    EXPECT_TRUE(test::near(floats<4>(n, "quat"), q4{0, 1, 0, 0}, 1e-6));
    EXPECT_EQ(n->direction_pending, 0);
    set(n, "direction", {1, 0, 0});
    update(n);
    EXPECT_TRUE(test::near(floats<3>(n, "worlddir"), v3{1, 0, 0}, 1e-6));
    // Kept for comparison, since a zero vector has no direction and must leave the rotation alone.
    const q4 before = floats<4>(n, "quat");
    set(n, "direction", {0, 0, 0}); // ignored, and no longer pending
    update(n);
    EXPECT_EQ(floats<4>(n, "quat"), before);
    EXPECT_EQ(n->direction_pending, 0);
    // Lights and cameras face along -z.
    vxl_anim_node *cam = node();
    vxl_object_method(cam, S("set_type"), S("vxl_gl_camera"));
    EXPECT_EQ(cam->type, VXL_ANODE_CAMERA);
    // The camera type changes "animmode" on its own: the move mode stays at "parent", unlike when
    // the attribute is set.
    EXPECT_EQ(cam->animmode, S("local"));
    EXPECT_EQ(cam->movemode, S("parent"));
    set(cam, "direction", {0, 0, -1});
    update(cam);
    // The direction a camera already faces needs no turn, hence the identity. For the plain node
    // above, the same direction took half a turn.
    EXPECT_TRUE(test::near(floats<4>(cam, "quat"), q4{0, 0, 0, 1}, 1e-6));
}

TEST_F(AnimNode, LocklookFacesThePointAndRefusesToReachIt)
{
    vxl_anim_node *n = node();
    set(n, "position", {5, 0, 0});
    set(n, "locklook", {1});
    set(n, "lookat", {0, 0, 0});
    update(n);
    EXPECT_TRUE(test::near(floats<3>(n, "worlddir"), v3{-1, 0, 0}, 1e-6));
    EXPECT_EQ(floats<3>(n, "lookat"), (v3{0, 0, 0}));
    // 5 - 4.95 leaves the node 0.05 from the point it looks at, too near to aim. The next update
    // puts back the position from before the move.
    send(n, "move", {test::F(-4.95)});
    update(n);
    EXPECT_EQ(floats<3>(n, "position"), (v3{5, 0, 0}));
    EXPECT_EQ(floats<3>(n, "worldpos"), (v3{5, 0, 0}));
}

TEST_F(AnimNode, ParentsAreFoundByNameAndDescendantsRefused)
{
    test::console_capture console;
    vxl_anim_node *a = node(), *b = node();
    vxl_attr_setsym(a, S("anim"), a->name); // its own name: nothing
    EXPECT_EQ(a->anim, _vxl_sym_nothing);
    parent(a, b);
    // Setting the name only marks the parent as unsettled; the update resolves it.
    EXPECT_EQ(a->parent_dirty, 1);
    update(a);
    EXPECT_TRUE(has_child(b, a));
    // Cleared by hand, so that naming the same parent again would show if it asked for a new
    // attachment.
    a->flags &= ~int64_t(VXL_ANODE_PARENT_REATTACH);
    parent(a, b); // the current parent: nothing
    EXPECT_EQ(a->flags & VXL_ANODE_PARENT_REATTACH, 0);
    // a is already under b, so this would close a loop. The name is accepted at first and refused
    // by the update, which clears it and posts the error.
    parent(b, a);
    update(b);
    EXPECT_EQ(b->anim, _vxl_sym_nothing);
    EXPECT_FALSE(has_child(a, b));
    const std::string want = std::string(a->name->s_name) + " is a descendant of " + b->name->s_name;
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (std::vector<std::string>{want}));

    // A parent that does not exist yet is looked for at every update.
    qor_symbol *later = vxl_symbol_unique();
    vxl_attr_setsym(a, S("anim"), later);
    // The old parent lets go as soon as the name changes, before any update.
    EXPECT_FALSE(has_child(b, a));
    update(a);
    EXPECT_EQ(a->anim, later);
    EXPECT_EQ(a->parent_dirty, 1);
    // Giving b the awaited name is enough: a finds it at its next update without being set again.
    vxl_attr_setsym(b, S("name"), later);
    update(a);
    EXPECT_TRUE(has_child(b, a));
    EXPECT_EQ(a->parent_dirty, 0);
}

// c and d name each other, and e asks for c as its parent. The walk up the names never meets e, so
// it has to notice the loop by itself; e is then attached as usual.
TEST_F(AnimNode, ALoopOfNamesAwayFromTheAskingNodeEndsTheWalk)
{
    vxl_anim_node *c = node(), *d = node(), *e = node();
    c->automatic = 0; // only the names are followed
    parent(c, d);
    parent(d, c);
    parent(e, c);
    update(e);
    EXPECT_TRUE(has_child(c, e));
    EXPECT_EQ(e->anim, c->name);
}

TEST_F(AnimNode, AnUpdateFromBelowBringsTheAncestorsUpToDateFirst)
{
    vxl_anim_node *a = node(), *b = node(), *c = node();
    parent(b, a);
    parent(c, b);
    set(a, "position", {1, 0, 0});
    set(a, "rotate", {90, 0, 0, 1});
    set(b, "position", {1, 0, 0});
    set(c, "position", {0, 0, 1});
    // Only c is asked to update. b lands on (1, 1, 0), as its (1, 0, 0) is turned onto y and added
    // to a's position, and c adds 1 along z. Stale ancestors would give other numbers.
    update(c);
    EXPECT_TRUE(test::near(floats<3>(b, "worldpos"), v3{1, 1, 0}, 1e-6));
    EXPECT_TRUE(test::near(floats<3>(c, "worldpos"), v3{1, 1, 1}, 1e-6));
    EXPECT_TRUE(test::near(floats<4>(c, "worldquat"), q4{0, 0, h, h}, 1e-6));
    // A cascade from the root reaches every child.
    set(a, "position", {2, 0, 0});
    update(a, 1);
    EXPECT_TRUE(test::near(floats<3>(c, "worldpos"), v3{2, 1, 1}, 1e-6));
}

// The parent's values go down through each child's setters: directly for a
// plain child, through the host for one with attributes of its own, and
// through a filter the class's attribute holds.
TEST_F(AnimNode, AParentHandsItsValuesDownAsTheHostWouldSetThem)
{
    vxl_anim_node *a = node(), *plain = node(), *own = node();
    parent(plain, a);
    parent(own, a);
    // An attribute on this one object, not on its class. It points at the existing locklook field,
    // so it needs no storage of its own.
    void *extra = vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>("extra"), _vxl_sym_long, nullptr,
                                 nullptr, nullptr, reinterpret_cast<void *>(offsetof(vxl_anim_node, locklook)));
    ASSERT_EQ(vxl_object_addattr(own, extra), VXL_ERR_NONE);
    set(a, "position", {1, 2, 3});
    set(a, "rotate", {90, 0, 0, 1});
    set(a, "scale", {2, 2, 2});
    set(plain, "position", {1, 0, 0});
    set(own, "position", {1, 0, 0});
    update(plain); // each child finds its parent at its first update
    update(own);
    update(a, 1);
    const int64_t bits = VXL_ANODE_HAS_PARENTPOS | VXL_ANODE_HAS_PARENTQUAT | VXL_ANODE_HAS_PARENTSCALE;
    for (vxl_anim_node *c : {plain, own}) {
        SCOPED_TRACE(c == plain ? "plain child" : "child with an attribute of its own");
        EXPECT_EQ(floats<3>(c, "parentpos"), (v3{1, 2, 3}));
        EXPECT_EQ(floats<4>(c, "parentquat"), floats<4>(a, "worldquat"));
        EXPECT_EQ(floats<4>(c, "parentrot"), floats<4>(a, "worldrot"));
        EXPECT_EQ(floats<3>(c, "parentscale"), (v3{2, 2, 2}));
        // All three parent bits are on, and the bit for having no parent transform has gone.
        EXPECT_EQ(c->flags & (bits | VXL_ANODE_NO_PARENT_TRANSFORM), bits);
        EXPECT_EQ(c->dirty, 0); // recomputed by the cascade after the hand-down
        // (1, 0, 0) scaled by 2 and turned onto y is (0, 2, 0); added to (1, 2, 3) that gives (1,
        // 4, 3).
        EXPECT_TRUE(test::near(floats<3>(c, "worldpos"), v3{1, 4, 3}, 1e-6));
    }
    // Both ways of handing down have to end in the same matrix, bit for bit.
    EXPECT_EQ(floats<16>(plain, "worldtransform"), floats<16>(own, "worldtransform"));

    // The class's attribute, not one node's: a filter on it acts on all nodes of the class.
    void *parentpos = vxl_class_attr_get(vxl_class_findbyname(S("vxl_anim_node")), S("parentpos"));
    ASSERT_EQ(vxl_attr_addfilterset_clip(parentpos, 0, 0.5, 1, 1), VXL_ERR_NONE);
    set(a, "position", {3, 3, 3});
    update(a, 1);
    // Read while the filter is in place and compared after its removal, so the filter does not
    // stay on the class for later tests.
    const v3 clipped = floats<3>(plain, "parentpos");
    vxl_object_method(parentpos, S("filterset"), nullptr);
    EXPECT_EQ(clipped, (v3{0.5f, 0.5f, 0.5f}));
    set(a, "position", {4, 0, 0});
    update(a, 1);
    // With the filter gone, the values pass unclipped again.
    EXPECT_EQ(floats<3>(plain, "parentpos"), (v3{4, 0, 0}));
}

TEST_F(AnimNode, RenamingRetargetsTheTargetAndTheChildren)
{
    test::console_capture console;
    vxl_anim_node *n = node(), *child = node(), *target = node();
    parent(child, n);
    update(child);
    ASSERT_EQ(vxl_attr_setsym(n, S("target"), target->name), VXL_ERR_NONE);
    // The refusal shows in the return value alone; the list of errors at the end has no line for
    // it.
    EXPECT_EQ(vxl_attr_setsym(n, S("target"), child->name), VXL_ERR_GENERIC); // one at a time
    qor_symbol *renamed = vxl_symbol_unique();
    ASSERT_EQ(vxl_attr_setsym(n, S("name"), renamed), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_findregistered(renamed), n);
    // The target and the children hold the node by name, so the rename has to write the new name
    // into each of them.
    EXPECT_EQ(target->anim, renamed);
    EXPECT_EQ(child->anim, renamed);
    update(child);
    EXPECT_TRUE(has_child(n, child));
    // The name belongs to another node, so the rename is refused and the present name stays bound.
    EXPECT_EQ(vxl_attr_setsym(n, S("name"), target->name), VXL_ERR_GENERIC);
    EXPECT_EQ(n->name, renamed);

    // A target must have an "anim" attribute.
    vxl_anim_node *other = node();
    // An object of a class without "anim", registered so that the name lookup does find it. It is
    // not in the fixture's list, hence the explicit free below.
    void *wrong = vxl_object_new(S("vxl_quat_interface"), nullptr);
    qor_symbol *wrong_name = vxl_symbol_unique();
    vxl_object_register(wrong, wrong_name);
    EXPECT_EQ(vxl_attr_setsym(other, S("target"), wrong_name), VXL_ERR_GENERIC);
    EXPECT_EQ(other->target, _vxl_sym_nothing);
    vxl_object_free(wrong);
    const std::vector<std::string> want{"name " + std::string(target->name->s_name) +
                                            " already in use. anode does not allow multiple bindings",
                                        std::string(wrong_name->s_name) + " exists but is wrong class"};
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), want);
}

TEST_F(AnimNode, TransformDecomposesAndNegatesTheScaleOfAMirror)
{
    vxl_anim_node *n = node();
    set(n, "transform", {-2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1});
    EXPECT_EQ(floats<3>(n, "position"), (v3{7, 8, 9}));
    // The determinant is -24, a mirror, which no rotation can express. Negating all three scales
    // leaves a half turn about x: -2 * 1, -3 * -1 and -4 * -1 give back the diagonal -2, 3, 4.
    EXPECT_EQ(floats<3>(n, "scale"), (v3{-2, -3, -4}));
    EXPECT_TRUE(test::near(floats<16>(n, "transform"), m16{-2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1}, 1e-6));
    // "concat" multiplies the world transform on the right.
    vxl_anim_node *c = node();
    set(c, "position", {1, 0, 0});
    set(c, "rotate", {90, 0, 0, 1});
    std::vector<qor_atom> m;
    // An identity with a translation of 1 along x; elements 12 to 14 hold the translation.
    for (float f : {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1})
        m.push_back(test::F(f));
    send(c, "concat", m);
    // The added step is taken in the node's own turned axes, so x becomes y and (1, 0, 0) moves to
    // (1, 1, 0).
    EXPECT_TRUE(test::near(floats<3>(c, "worldpos"), v3{1, 1, 0}, 1e-6));
    EXPECT_TRUE(test::near(floats<4>(c, "quat"), q4{0, 0, h, h}, 1e-6));
}

TEST_F(AnimNode, ConversionsAnswerAtomArrays)
{
    vxl_anim_node *n = node();
    set(n, "parentpos", {1, 2, 3});
    set(n, "parentquat", {0, h, 0, h});
    set(n, "parentscale", {2, 2, 2});
    set(n, "position", {0.5, 0, 0});
    set(n, "rotate", {30, 1, 1, 0});
    // Sends a message and copies the returned atoms into floats. The array belongs to the caller
    // and is freed here.
    auto ask = [&](const char *msg, std::vector<qor_atom> args) {
        qor_atom rv;
        // Starts as a plain number, so a message that returns nothing leaves no object and the
        // result is empty.
        atom_setlong(&rv, 0);
        send(n, msg, args, &rv);
        std::vector<float> out;
        auto *arr = static_cast<qor_atomarray *>(atom_getobj(&rv));
        long count = 0;
        qor_atom *atoms = nullptr;
        if (arr && atomarray_getatoms(arr, &count, &atoms) == QOR_ERR_NONE)
            for (long i = 0; i < count; ++i)
                out.push_back(float(atom_getfloat(&atoms[i])));
        if (arr)
            object_free(arr);
        return out;
    };
    const std::vector<float> w = ask("localtoworld", {test::F(1), test::F(-2), test::F(0.25)});
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(n->dirty, 0); // the conversion brought the node up to date first
    // Going there and back must return the starting point, which holds only if both directions use
    // the same parent, scale and rotation.
    const std::vector<float> p = ask("worldtolocal", {test::F(w[0]), test::F(w[1]), test::F(w[2])});
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(test::near(v3{p[0], p[1], p[2]}, v3{1, -2, 0.25f}, 1e-5));
    // The identity in local terms is the node's own world rotation.
    const std::vector<float> q = ask("localtoworld_quat", {test::F(0), test::F(0), test::F(0), test::F(1)});
    ASSERT_EQ(q.size(), 4u);
    EXPECT_TRUE(test::near(q4{q[0], q[1], q[2], q[3]}, floats<4>(n, "worldquat"), 1e-7));
    const std::vector<float> back = ask("worldtolocal_quat", {test::F(q[0]), test::F(q[1]), test::F(q[2]), test::F(q[3])});
    EXPECT_TRUE(test::near(q4{back[0], back[1], back[2], back[3]}, q4{0, 0, 0, 1}, 1e-6));
    EXPECT_TRUE(ask("localtoworld", {}).empty());
}

TEST_F(AnimNode, UpdateTouchesTheNodesOwnAttributes)
{
    vxl_anim_node *n = node();
    test::touch_watch watch(n, "vxl_anim_node");
    set(n, "position", {1, 0, 0});
    // The setter touches attributes as well; they are dropped so that only the update's own
    // remain.
    watch.seen.clear();
    update(n);
    const std::vector<std::string> tail{"worldpos", "worldquat", "worldscale", "position",
                                        "scale",    "quat",      "rotate",     "rotatexyz"};
    ASSERT_GE(watch.seen.size(), tail.size());
    // Only the last eight are compared, in order, so the update may touch other attributes before
    // them.
    EXPECT_EQ(std::vector<std::string>(watch.seen.end() - long(tail.size()), watch.seen.end()), tail);
}

TEST_F(AnimNode, OnlyTheForcedUpdateRecomputesAManualNode)
{
    vxl_anim_node *n = node();
    set(n, "automatic", {0});
    set(n, "position", {3, 0, 0});
    update(n);
    // An ordinary update leaves a node with "automatic" off alone, so the world position is still
    // the initial one.
    EXPECT_EQ(floats<3>(n, "worldpos"), (v3{0, 0, 0}));
    send(n, "update_node");
    EXPECT_EQ(floats<3>(n, "worldpos"), (v3{3, 0, 0}));
    // The forced update does not switch the node back to automatic.
    EXPECT_EQ(n->automatic, 0);
    // A model node takes its parent's world values without being its child.
    vxl_anim_node *p = node(), *model = node();
    set(p, "position", {0, 4, 0});
    // The parent has to be up to date first, since the model node reads its world values.
    update(p);
    vxl_object_method(model, S("set_type"), S("vxl_gl_model_node"));
    parent(model, p);
    EXPECT_EQ(model->parent_dirty, 1); // set at creation, not by the parent rule
    send(model, "update_node");
    EXPECT_EQ(floats<3>(model, "parentpos"), (v3{0, 4, 0}));
    EXPECT_FALSE(has_child(p, model));
}

TEST_F(AnimNode, ResetKeepsParentAttributesAndModes)
{
    vxl_anim_node *n = node();
    set(n, "parentpos", {1, 1, 1});
    set(n, "position", {4, 4, 4});
    set(n, "scale", {2});
    set(n, "rotate", {45});
    vxl_attr_setsym(n, S("movemode"), S("world"));
    // Puts back the node's own position, scale and rotation, but neither the parent attributes nor
    // the modes.
    send(n, "reset");
    EXPECT_EQ(floats<3>(n, "position"), (v3{0, 0, 0}));
    EXPECT_EQ(floats<3>(n, "scale"), (v3{1, 1, 1}));
    EXPECT_EQ(floats<4>(n, "quat"), (q4{0, 0, 0, 1}));
    EXPECT_EQ(floats<3>(n, "parentpos"), (v3{1, 1, 1}));
    EXPECT_EQ(n->movemode, S("world"));
    set(n, "locklook", {1});
    send(n, "anim_reset");
    // With "locklook" on, the position after a reset is (0, 0, 2) instead of the origin.
    EXPECT_EQ(floats<3>(n, "position"), (v3{0, 0, 2}));
}

TEST_F(AnimNode, CloneHandsTheChildrenOfANodeOn)
{
    vxl_anim_node *from = node(), *to = node(), *child = node();
    vxl_object_method(from, S("set_type"), S("vxl_gl_node"));
    parent(child, from);
    update(child);
    ASSERT_TRUE(has_child(from, child));
    vxl_object_method(from, S("clone"), to);
    EXPECT_EQ(to->type, VXL_ANODE_NODE);
    // The children change over during the clone itself: their names and both child lists are right
    // without a further update.
    EXPECT_EQ(child->anim, to->name);
    EXPECT_FALSE(has_child(from, child));
    EXPECT_TRUE(has_child(to, child));
}

TEST_F(AnimNode, DestructionDetachesParentAndChildren)
{
    test::console_capture console;
    vxl_anim_node *root = node(), *plain = node(), *a = node(), *b = node();
    vxl_object_method(root, S("set_type"), S("vxl_gl_render"));
    vxl_attr_setsym(root, S("anim"), plain->name);
    EXPECT_EQ(root->anim, _vxl_sym_nothing); // a renderer is the root
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              (std::vector<std::string>{std::string(root->name->s_name) + " is the root node and cannont be parented"}));
    parent(a, root);
    parent(b, plain);
    update(a);
    update(b);
    ASSERT_TRUE(has_child(root, a) && has_child(plain, b));
    // Saved now, because the node is gone by the time the name is compared; the symbol outlives
    // it.
    qor_symbol *plain_name = plain->name;
    free_node(root);
    // The kind of parent decides: children of a freed renderer lose their parent's name, while
    // those of a plain node keep it and can attach to a later node of that name.
    EXPECT_EQ(a->anim, _vxl_sym_nothing); // a root now
    free_node(plain);
    EXPECT_EQ(b->anim, plain_name); // keeps the name and looks again
    EXPECT_EQ(b->parent_dirty, 1);
    // The name is free again, as the symbol no longer points to the node.
    EXPECT_EQ(plain_name->s_thing, nullptr);
    vxl_anim_node *c = node();
    parent(c, a);
    update(c);
    free_node(c);
    // It works from the child's side too: a freed child leaves its parent's list.
    EXPECT_FALSE(has_child(a, c));
}

} // namespace

namespace {

TEST_F(AnimNode, TheTargetsInspectorFollowsTheNode)
{
    vxl_anim_node *n = node(), *target = node();
    ASSERT_EQ(vxl_attr_setsym(n, S("target"), target->name), VXL_ERR_NONE);
    // The watch is on the target, although the changes are made to the node that drives it.
    test::touch_watch watch(target, "vxl_anim_node");
    set(n, "position", {1, 0, 0});
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"position"}));
    watch.seen.clear();
    set(n, "rotate", {90});
    // One rotation has three forms, so setting one of them announces all three.
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"quat", "rotate", "rotatexyz"}));
    EXPECT_EQ(static_cast<vxl_quat_interface *>(n->rotation)->quatdirty, 1);
    watch.seen.clear();
    update(n);
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"position", "scale", "quat", "rotate", "rotatexyz"}));
    // A rotation given as an angle alone turns about x.
    EXPECT_TRUE(test::near(floats<4>(n, "worldquat"), q4{h, 0, 0, h}, 1e-7));
    // With a target, an update from above leaves the parent link to the target's own draw.
    vxl_anim_node *p = node();
    parent(n, p);
    update(n, 1);
    EXPECT_FALSE(has_child(p, n));
    // Asked directly, without the cascade, the node does attach to its parent.
    update(n, 0);
    EXPECT_TRUE(has_child(p, n));
}

} // namespace

namespace {

TEST_F(AnimNode, ComputedAttributesIgnoreWrites)
{
    vxl_anim_node *n = node();
    set(n, "worlddir", {1, 2, 3});
    set(n, "worldrot", {90, 1, 0, 0});
    // Neither write got through: the direction is still the initial +z and the rotation the
    // identity.
    EXPECT_EQ(floats<3>(n, "direction"), (v3{0, 0, 1}));
    EXPECT_EQ(floats<4>(n, "worldquat"), (q4{0, 0, 0, 1}));
}

} // namespace

namespace {

TEST_F(AnimNode, TripodAimsWithoutRollAndRefusesToFaceAlongUp)
{
    vxl_anim_node *n = node();
    set(n, "tripod", {1});
    update(n);
    set(n, "direction", {1, 0, 0});
    update(n);
    // A quarter turn about the vertical y axis brings +z onto +x, with no x or z part that would
    // be roll.
    EXPECT_TRUE(test::near(floats<4>(n, "quat"), q4{0, h, 0, h}, 1e-6));
    EXPECT_TRUE(test::near(floats<3>(n, "worlddir"), v3{1, 0, 0}, 1e-6));
    // Straight up is too close to the up axis: the move that led there is undone.
    send(n, "move", {test::F(0), test::F(0), test::F(3)});
    set(n, "direction", {0, 1, 0});
    update(n);
    // The position is back where it was before the move of 3 along z, and the rotation is still
    // that of the last accepted aim.
    EXPECT_EQ(floats<3>(n, "position"), (v3{0, 0, 0}));
    EXPECT_TRUE(test::near(floats<4>(n, "quat"), q4{0, h, 0, h}, 1e-6));
    set(n, "direction", {0, 1, 0}); // without a move to undo the rotation just stays
    update(n);
    EXPECT_TRUE(test::near(floats<4>(n, "quat"), q4{0, h, 0, h}, 1e-6));
}

} // namespace

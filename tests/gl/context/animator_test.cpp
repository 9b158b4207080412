// The animator: waiting for and joining renderer-owned graphs, following the
// context of a named object, update timing on the virtual clock and by
// priority, the mouse focus, "grabifcloser", keys, the name and freeing.
#include "ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "vexil/animator.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// Symbols are interned, so equal text gives the same pointer, and the tests compare names by
// address with plain EXPECT_EQ.
qor_symbol *S(const char *s)
{
    return gensym(s);
}

// Carries an integer through the untyped pointer arguments and answers of method calls, so that an
// answer of 7 or an error code compares equal to P of that number.
void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// ---- the animated object: records what its animator sends ----

struct target_ob {
    // The header has to be the first member, since the same pointer is used both as this struct
    // and as a plain object.
    qor_object ob;
    int64_t firstclick;
    float camdistance;
};

// One message as it was received. `dt` is meaningful for "update_anim" alone and `ray` for
// "anim_mouse"; other entries hold 0 and null. The ray is kept as an address, not copied, so a
// test can check that the very same array was passed on.
struct heard_t {
    void *who;
    std::string what;
    float dt;
    const float *ray;
};

// One log shared by targets and boxes, and by all tests in the process. It outlives each fixture,
// which is why SetUp empties it.
std::vector<heard_t> &heard()
{
    static std::vector<heard_t> log;
    return log;
}

// Filters by receiver and keeps arrival order, so a comparison with a whole list also proves that
// nothing else was sent to that object.
std::vector<std::string> heard_by(void *o)
{
    std::vector<std::string> out;
    for (const heard_t &h : heard())
        if (h.who == o)
            out.push_back(h.what);
    return out;
}

// The size of the result counts the updates an object received, including those with a step of 0.
std::vector<float> dts(void *o)
{
    std::vector<float> out;
    for (const heard_t &h : heard())
        if (h.who == o && h.what == "update_anim")
            out.push_back(h.dt);
    return out;
}

void *t_update_anim(void *x, qor_atom *a)
{
    heard().push_back({x, "update_anim", float(atom_getfloat(a)), nullptr});
    return P(7); // handed back as the update's answer
}

void *t_anim_mouse(void *x, float *ray, qor_atom *)
{
    heard().push_back({x, "anim_mouse", 0, ray});
    return nullptr;
}

// Serves both key messages; the selector at the front of the text tells them apart. A key down on
// "a" is logged as "ui_key a", and a message without arguments ends in "?" instead of reading past
// the list.
void t_key(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    heard().push_back({x, std::string(s->s_name) + " " + (argc ? atom_getsym(argv)->s_name : "?"), 0, nullptr});
}

void *t_set_name(void *x, qor_symbol *n)
{
    heard().push_back({x, std::string("set_name ") + n->s_name, 0, nullptr});
    return nullptr;
}

// The constructor takes untyped arguments, so the zero and the offset are widened to pointer size
// by P. Passed as a plain int, they could be read at the wrong width.
void *offset_attr(const char *name, qor_symbol *type, size_t offset)
{
    return vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(name), type, P(0), nullptr, nullptr,
                          P(intptr_t(offset)));
}

// The second parameter is only a tag that selects the overload for the class being built. `make`
// passes null for it, so it must not be dereferenced.
void build(qor_class *k, target_ob *)
{
    vxl_class_addmethod(k, QOR_METHOD(t_update_anim), "update_anim", QOR_A_CANT, 0);
    vxl_class_addmethod(k, QOR_METHOD(t_anim_mouse), "anim_mouse", QOR_A_CANT, 0);
    vxl_class_addmethod(k, QOR_METHOD(t_key), "ui_key", QOR_A_GIMME, 0);
    vxl_class_addmethod(k, QOR_METHOD(t_key), "ui_keyup", QOR_A_GIMME, 0);
    vxl_class_addmethod(k, QOR_METHOD(t_set_name), "set_name", QOR_A_CANT, 0);
    vxl_class_addattr(k, offset_attr("firstclick", _vxl_sym_long, offsetof(target_ob, firstclick)));
    vxl_class_addattr(k, offset_attr("camdistance", _vxl_sym_float32, offsetof(target_ob, camdistance)));
}

// ---- an object without "drawto" that leads on by "target", "model_name" or "anim" ----

struct link_ob {
    qor_object ob;
    qor_symbol *target, *model_name, *anim;
};

void build(qor_class *k, link_ob *)
{
    vxl_class_addattr(k, offset_attr("target", _vxl_sym_symbol, offsetof(link_ob, target)));
    vxl_class_addattr(k, offset_attr("model_name", _vxl_sym_symbol, offsetof(link_ob, model_name)));
    vxl_class_addattr(k, offset_attr("anim", _vxl_sym_symbol, offsetof(link_ob, anim)));
}

// Fallback for classes that need no set-up. Overload resolution prefers the exact `link_ob`
// pointer below to this conversion to void.
void prepare(void *) {}

// An unused link must be the empty symbol, because the test sets just one of the three at a time
// and the others have to read as "no name".
void prepare(link_ob *x)
{
    x->target = x->model_name = x->anim = _vxl_sym_nothing;
}

// ---- the object registered under a context name that sends key events ----

struct key_view {
    qor_object ob;
    qor_atom info[8];
};

// Hands out the address of the object's own array, so the caller sees whatever `info` holds at
// that moment and may use it only while the view lives.
void *kv_get_key_info(key_view *x, qor_atom **out)
{
    if (!out)
        return P(VXL_ERR_INVALID_PTR);
    *out = x->info;
    return nullptr;
}

void build(qor_class *k, key_view *)
{
    vxl_class_addmethod(k, QOR_METHOD(kv_get_key_info), "get_key_info", QOR_A_CANT, 0);
}

// ---- the test classes, made on first use ----

template <class T> qor_class *class_of = nullptr;

// Allocates from `class_of<T>`, so that variable must be filled before the first object is made;
// `make` sees to this. A failed allocation is passed on as null without being prepared.
template <class T> void *construct()
{
    auto *x = static_cast<T *>(vxl_object_alloc(class_of<T>));
    if (x)
        prepare(x);
    return x;
}

// The class is created and registered on the first call for a type and then stays for the whole
// process. Each type must therefore be used with one class name only: a second name would skip
// registration and the lookup by name would not find it.
template <class T> T *make(const char *classname)
{
    if (!class_of<T>) {
        class_of<T> = vxl_class_new(classname, QOR_METHOD(construct<T>), nullptr, sizeof(T), 0);
        build(class_of<T>, static_cast<T *>(nullptr));
        vxl_class_register(class_of<T>);
    }
    return static_cast<T *>(vxl_object_new(S(classname)));
}

// ---- a host box that wraps a target ----

struct box {
    // `ext` is where the wrapper support keeps its data; its offset is given to the class set-up
    // below, so the field can move but not disappear.
    qor_object ob;
    obex *ext;
};

void *box_notify(void *x, qor_symbol *, qor_symbol *msg, void *, void *)
{
    heard().push_back({x, std::string("notify ") + msg->s_name, 0, nullptr});
    return nullptr;
}

// The lambda initialises a static, so the class is built once however often a test asks for it.
qor_class *box_class()
{
    static qor_class *c = [] {
        qor_class *k = class_new("test_anim_box", nullptr, QOR_METHOD(qor_vxl_obex_free), sizeof(box), nullptr, 0);
        qor_vxl_class_obex_setup(k, offsetof(box, ext));
        class_addmethod(k, QOR_METHOD(box_notify), "notify", QOR_A_CANT, 0);
        return k;
    }();
    return c;
}

class Animator : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        heard().clear();
        test::ob3d_log().clear();
    }
    void TearDown() override
    {
        // Objects go in reverse order of creation. An animator is recorded after its target, so it
        // is freed while the target it refers to still exists.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            vxl_object_free(*it);
        // Symbols outlive the test, so a binding left behind would point at an object that was
        // just freed.
        for (qor_symbol *n : things)
            n->s_thing = nullptr;
        // The graphs come last, once the animators have left them. The owner is taken off first so
        // that the renderer no longer counts as a reason to keep the graph; the renderer itself
        // lives until the fixture is destroyed.
        for (vxl_gl_scenegraph *g : graphs) {
            g->owner = nullptr;
            g->owner_kind = 0;
            vxl_gl_scenegraph_free_if_empty(&g->context_symbol->s_thing);
        }
    }
    void *keep(void *o)
    {
        EXPECT_NE(o, nullptr);
        made.push_back(o);
        return o;
    }
    target_ob *target()
    {
        return static_cast<target_ob *>(keep(make<target_ob>("test_anim_target")));
    }
    // An animator of a new target, or of the one given.
    vxl_anim_animator *animator(void *t = nullptr)
    {
        // The target is made while the arguments are evaluated, which puts it ahead of the
        // animator in `made`. TearDown depends on that order.
        return static_cast<vxl_anim_animator *>(
            keep(vxl_object_new(S("vxl_anim_animator"), t ? t : static_cast<void *>(target()))));
    }
    // The graph of a context driven by a renderer, as its "setup" finds it.
    vxl_gl_scenegraph *renderer_graph(const char *ctx)
    {
        // One renderer is made on demand and drives every graph of the test.
        if (!renderer)
            renderer = objects.make("vxl_gl_render", VXL_OB3D_RENDERER);
        vxl_gl_scenegraph *g = vxl_gl_getscenegraph(S(ctx));
        g->owner = renderer;
        g->owner_kind = 1;
        // Call this once per context in a test. A graph listed twice would be visited again by
        // TearDown after the first visit may have freed it.
        graphs.push_back(g);
        return g;
    }
    // An animator joined to a renderer's graph.
    vxl_anim_animator *joined(const char *ctx, long priority = 0)
    {
        // The priority is set before the context so that the graph sees the final value when the
        // animator is added. A second call with the same context reuses the existing graph, which
        // is how two animators come to share one focus. The freelist check then does the actual
        // joining.
        vxl_anim_animator *a = animator();
        vxl_attr_setlong(a, S("priority"), priority);
        vxl_attr_setsym(a, S("drawto"), S(ctx));
        if (!vxl_gl_scenegraph_getscenegraph_if_exists(S(ctx)))
            renderer_graph(ctx);
        vxl_anim_animator_freelist_check();
        EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 0);
        return a;
    }
    void set_thing(const char *name, void *o)
    {
        S(name)->s_thing = o;
        things.push_back(S(name));
    }
    // `which` selects the update pass, and the method's answer is passed back: the target's own
    // answer if it was updated, null if the animator left instead.
    static void *update(void *a, long which) { return vxl_object_method(a, S("update"), P(which)); }
    static void mouse(void *a, float *ray) { vxl_object_method(a, S("do_ob3d_ui"), ray, nullptr); }
    static bool in(qor_linklist *l, void *o) { return linklist_objptr2index(l, o) >= 0; }

    test::console_capture console;
    // Destroyed with the fixture, after TearDown has run, so the renderer and the 3D objects are
    // still there while the graphs are being let go.
    test::ob3d_objects objects;
    void *renderer = nullptr;
    std::vector<void *> made;
    std::vector<qor_symbol *> things;
    std::vector<vxl_gl_scenegraph *> graphs;
};

TEST_F(Animator, WaitsUntilItsGraphHasARendererAboveAndLeavesWithIt)
{
    vxl_anim_animator *a = animator();
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
    vxl_attr_setsym(a, S("drawto"), S("anim_wait"));
    // Set because the context was given by hand. A context found by following a name leaves this
    // flag at 0.
    EXPECT_EQ(a->drawto_set, 1);

    // No graph, then a graph that no renderer drives: "add_animator" refuses.
    vxl_anim_animator_freelist_check();
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
    // Asking for the graph creates it, but without an owner, so it exists and still does not
    // qualify.
    vxl_gl_scenegraph *g = vxl_gl_getscenegraph(S("anim_wait"));
    qor_symbol *ctx = nullptr;
    EXPECT_EQ(vxl_object_method(g, S("add_animator"), a, &ctx), P(VXL_ERR_GENERIC));
    vxl_anim_animator_freelist_check();
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
    EXPECT_FALSE(in(g->animators, a));

    // The context already has a graph, so this gives an owner to the same `g` instead of making
    // another.
    renderer_graph("anim_wait");
    vxl_anim_animator_freelist_check();
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 0);
    EXPECT_TRUE(in(g->animators, a));
    EXPECT_TRUE(in(g->client_list->ui_clients, a));
    EXPECT_EQ(a->context_name, S("anim_wait"));
    EXPECT_EQ(vxl_object_method(a, S("getscenegraph")), g);

    // A new UI priority re-sorts the UI clients.
    g->client_list->ui_changed = 0;
    vxl_attr_setlong(a, S("ui_priority"), 3);
    EXPECT_EQ(g->client_list->ui_changed, 1);

    // The graph closes: back to waiting, keeping the context it was given.
    vxl_gl_scenegraph_release_animators(g);
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
    EXPECT_FALSE(in(g->animators, a));
    EXPECT_FALSE(in(g->client_list->ui_clients, a));
    EXPECT_EQ(a->drawto, S("anim_wait"));
    // Releasing the animators left the renderer as owner, so the next check puts the animator
    // straight back into the same graph.
    vxl_anim_animator_freelist_check();
    EXPECT_TRUE(in(g->animators, a));

    // "drawto" cleared: it leaves and forgets the context.
    object_attr_setvalueof(a, S("drawto"), 0, nullptr);
    EXPECT_FALSE(in(g->animators, a));
    EXPECT_EQ(a->drawto, _vxl_sym_nothing);
    EXPECT_EQ(a->drawto_set, 0);
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
    EXPECT_EQ(vxl_object_method(a, S("getscenegraph")), nullptr);
}

TEST_F(Animator, OnlyAPriorityOf1000OrMoreMarksLateAnimators)
{
    // The two values sit on either side of the limit, and each gets its own context so that the
    // counts of late animators cannot mix.
    for (long priority : {999L, 1000L}) {
        SCOPED_TRACE(priority);
        const std::string ctx = "anim_late_" + std::to_string(priority);
        vxl_anim_animator *a = joined(ctx.c_str(), priority);
        vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(S(ctx.c_str()));
        EXPECT_TRUE(in(g->animators, a));
        EXPECT_EQ(g->late_animators, priority >= 1000 ? 1 : 0);
    }
}

// Two objects without "drawto" lead by "anim" and "model_name" to a 3D
// object, whose context the animator joins and follows.
TEST_F(Animator, FollowsTheContextOfTheObjectItsTargetNameLeadsTo)
{
    vxl_gl_scenegraph *ga = renderer_graph("anim_follow_a"), *gb = renderer_graph("anim_follow_b");
    void *o = objects.make("test_ob3d_plain", 0, "anim_follow_a");
    vxl_attr_setsym(o, S("name"), S("anim_chain_obj"));
    auto *first = static_cast<link_ob *>(keep(make<link_ob>("test_anim_link")));
    auto *second = static_cast<link_ob *>(keep(make<link_ob>("test_anim_link")));
    // The chain uses different kinds of lookup: "anim_chain_first" is a registered name giving
    // `first`, its `anim` leads through the symbol's `s_thing` to `second`, and the `model_name`
    // of that leads by name to `o`, whose context is "anim_follow_a".
    vxl_object_register(first, S("anim_chain_first"));
    first->anim = S("anim_chain_node");
    set_thing("anim_chain_node", second);
    second->model_name = S("anim_chain_obj");

    vxl_anim_animator *a = animator();
    vxl_attr_setsym(a, S("targetname"), S("anim_chain_first"));
    vxl_anim_animator_freelist_check();
    EXPECT_TRUE(in(ga->animators, a));
    EXPECT_EQ(a->drawto, S("anim_follow_a"));
    // The context was derived, not given, and this is what lets later updates replace it.
    EXPECT_EQ(a->drawto_set, 0);
    EXPECT_EQ(update(a, 1), P(7));
    EXPECT_EQ(dts(a->target).size(), 1u);

    // The object moves: the next update finds out, leaves and sends nothing.
    qor_atom b = test::S("anim_follow_b");
    object_attr_setvalueof(o, S("drawto"), 1, &b);
    // The null answer, where the target would have given 7, shows that the update stopped before
    // reaching the target.
    EXPECT_EQ(update(a, 1), nullptr);
    EXPECT_EQ(dts(a->target).size(), 1u);
    EXPECT_FALSE(in(ga->animators, a));
    EXPECT_EQ(a->drawto, _vxl_sym_nothing);
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
    vxl_anim_animator_freelist_check();
    EXPECT_TRUE(in(gb->animators, a));

    // A chain that turns back on itself leads nowhere: it leaves and waits.
    second->model_name = _vxl_sym_nothing;
    second->anim = S("anim_chain_back");
    set_thing("anim_chain_back", first);
    update(a, 1);
    EXPECT_FALSE(in(gb->animators, a));
    // Another check walks the same loop and again finds no context, so the animator stays on the
    // freelist.
    vxl_anim_animator_freelist_check();
    EXPECT_EQ(vxl_anim_animator_freelist_contains(a), 1);
}

TEST_F(Animator, TheFirstUpdateInAGraphPassesNoTimeAndTheNextTheHostClocksStep)
{
    vxl_anim_animator *a = joined("anim_time");
    qor_sched_advance(1000); // the clock is past 0, which stands for "never"
    update(a, 1);
    // The clock counts milliseconds and the target is given seconds: 40 on the clock arrives as
    // 0.04.
    qor_sched_advance(40);
    update(a, 1);
    const std::vector<float> got = dts(a->target);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], 0.0f);
    EXPECT_FLOAT_EQ(got[1], 0.04f);

    // Joining again starts over.
    vxl_gl_scenegraph_release_animators(vxl_gl_scenegraph_getscenegraph_if_exists(S("anim_time")));
    vxl_anim_animator_freelist_check();
    // The 500 ms that pass before the first update in the new stay must not reach the target, or
    // the animation would jump by half a second.
    qor_sched_advance(500);
    update(a, 1);
    EXPECT_EQ(dts(a->target).back(), 0.0f);
}

TEST_F(Animator, UpdatesOneAndTwoSplitAnimatorsAt1000)
{
    struct row {
        long priority, which, automatic;
        bool acts;
    };
    // Pass 1 acts below 1000 and pass 2 from 1000 up, so 999 and 1000 give opposite results for
    // the same pass. Passes 0 and 3 act on nothing, and with `automatic` off even the matching
    // pass is ignored.
    const row rows[] = {
        {0, 1, 1, true},     {999, 1, 1, true},  {999, 2, 1, false}, {1000, 1, 1, false},
        {1000, 2, 1, true},  {5000, 2, 1, true}, {0, 3, 1, false},   {0, 0, 1, false},
        {0, 1, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.priority << " update " << r.which << " automatic " << r.automatic);
        // All rows join the same graph. Earlier animators do not disturb the count, because each
        // update is sent directly to the new one and `dts` looks at its target alone.
        vxl_anim_animator *a = joined("anim_prio", r.priority);
        vxl_attr_setlong(a, S("automatic"), r.automatic);
        update(a, r.which);
        EXPECT_EQ(dts(a->target).size(), r.acts ? 1u : 0u);
    }
}

TEST_F(Animator, WithoutOverridefocusAnotherAnimatorsEventsWaitForTheButtonToComeUp)
{
    vxl_anim_animator *first = joined("anim_focus"), *second = joined("anim_focus");
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(S("anim_focus"));
    for (vxl_anim_animator *a : {first, second})
        vxl_attr_setlong(a, S("sendmouse"), 1);
    float ray[6] = {0, 0, 1, 0, 0, -1};
    // Making an animator sends its target a "set_name", which would spoil the comparison with a
    // complete list below.
    heard().clear();

    vxl_attr_setlong(first, S("mousedown"), 1);
    mouse(first, ray);
    ASSERT_EQ(heard_by(first->target), std::vector<std::string>{"anim_mouse"});
    EXPECT_EQ(heard().back().ray, ray);
    // The focus is held in the name of the target, not of the animator that passed the event on.
    EXPECT_EQ(g->ui_focus, first->target);

    // The focus belongs to the first target while its button is down, so this event is dropped,
    // not kept for later.
    mouse(second, ray);
    EXPECT_TRUE(heard_by(second->target).empty());
    // Overriding lets the event through but does not take the focus away from its holder.
    vxl_attr_setlong(second, S("overridefocus"), 1);
    mouse(second, ray);
    EXPECT_EQ(heard_by(second->target).size(), 1u);
    EXPECT_EQ(g->ui_focus, first->target);
    vxl_attr_setlong(second, S("overridefocus"), 0);

    // The button comes up: the last event of the drag lets the focus go.
    vxl_attr_setlong(first, S("mousedown"), 0);
    mouse(first, ray);
    EXPECT_EQ(g->ui_focus, nullptr);
    // With its own button up, the second animator delivers the event and leaves the focus free.
    mouse(second, ray);
    EXPECT_EQ(heard_by(second->target).size(), 2u);
    EXPECT_EQ(g->ui_focus, nullptr);

    vxl_attr_setlong(second, S("sendmouse"), 0);
    mouse(second, ray);
    EXPECT_EQ(heard_by(second->target).size(), 2u);
}

TEST_F(Animator, GrabifcloserTakesTheFocusFromAFartherHolderOnAFirstClick)
{
    struct row {
        const char *what;
        bool held;
        long holder_firstclick;
        float holder_distance, own_distance;
        long answer;
        bool moved;
    };
    // In the third row the holder is at 10 and the asker at 5, so the asker is closer and gets the
    // focus with answer 1. The fourth swaps the distances and gets 0. The second has the winning
    // distances but no first click, so distance is not enough.
    const row rows[] = {
        {"free focus", false, 0, 0, 5, 1, true},
        {"not a first click", true, 0, 10, 5, 0, false},
        {"first click, holder farther", true, 1, 10, 5, 1, true},
        {"first click, holder nearer", true, 1, 5, 10, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        vxl_anim_animator *holder = joined("anim_closer"), *other = joined("anim_closer");
        vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(S("anim_closer"));
        auto *ht = static_cast<target_ob *>(holder->target);
        // The holder's click state and distance are set on its target, since that is the object
        // holding the focus, while the asker's distance is set on the animator itself.
        ht->firstclick = r.holder_firstclick;
        ht->camdistance = r.holder_distance;
        vxl_attr_setfloat(other, S("camdistance"), r.own_distance);
        if (r.held)
            vxl_object_method(g, S("grab_uifocus"), ht);
        EXPECT_EQ(vxl_object_method(other, S("grabifcloser"), g), P(r.answer));
        EXPECT_EQ(g->ui_focus, r.moved ? other->target : ht);
        // The rows share one graph, so a focus left over would make the next row start as held.
        g->ui_focus = nullptr;
    }
}

TEST_F(Animator, KeysOfItsContextReachTheTargetAsOneCharacterSymbols)
{
    auto *view = static_cast<key_view *>(keep(make<key_view>("test_anim_key_view")));
    // The view is registered under the context's name, because that is how a joining animator
    // finds the object whose key events it listens to.
    vxl_object_register(view, S("anim_keys"));
    // Slot 1 holds the character code, from which the one-character symbol "a" is made.
    const qor_atom info[8] = {test::L(0), test::L('a'), test::L(1), test::L(0),
                              test::L(0), test::L(0),   test::L(0), test::L(0)};
    std::copy(std::begin(info), std::end(info), view->info);

    vxl_anim_animator *a = animator();
    vxl_attr_setlong(a, S("sendkeys"), 1);
    vxl_attr_setsym(a, S("drawto"), S("anim_keys"));
    renderer_graph("anim_keys");
    vxl_anim_animator_freelist_check();
    heard().clear();
    // The third message is no key event and must leave no entry, so two are expected from three
    // notifications.
    for (const char *m : {"keydown", "keyup", "mouseout"})
        vxl_object_notify(view, S(m), nullptr);
    EXPECT_EQ(heard_by(a->target), (std::vector<std::string>{"ui_key a", "ui_keyup a"}));

    // The switch takes effect while the animator stays joined: the count holds at 2 while it is
    // off and goes to 3 once it is on again.
    vxl_attr_setlong(a, S("sendkeys"), 0);
    vxl_object_notify(view, S("keydown"), nullptr);
    EXPECT_EQ(heard_by(a->target).size(), 2u);
    vxl_attr_setlong(a, S("sendkeys"), 1);
    vxl_object_notify(view, S("keydown"), nullptr);
    EXPECT_EQ(heard_by(a->target).size(), 3u);

    // Leaving the graph ends the keys.
    object_attr_setvalueof(a, S("drawto"), 0, nullptr);
    vxl_object_notify(view, S("keydown"), nullptr);
    EXPECT_EQ(heard_by(a->target).size(), 3u);
}

TEST_F(Animator, ItsNameIsTheTargetsRegisteredNameAndOneInUseIsRefused)
{
    target_ob *t = target();
    vxl_anim_animator *a = animator(t);
    qor_symbol *first = a->name;
    // No name was given, so the animator has bound its target under a generated one already at
    // creation.
    ASSERT_NE(first, _vxl_sym_nothing);
    EXPECT_EQ(vxl_object_findregistered(first), t);
    EXPECT_EQ(first->s_thing, t);
    EXPECT_EQ(heard_by(t), std::vector<std::string>{std::string("set_name ") + first->s_name});

    // A host box set beforehand wraps the target and hears its notifications.
    void *b = qor_vxl_object_alloc(box_class(), S("test_anim_target"));
    ASSERT_NE(b, nullptr);
    vxl_object_method(a, S("setqorobj"), b);
    // Renaming moves everything at once: the new name is registered and bound to the target, the
    // old one is released on both counts, and the target is told. It is also the step that ties
    // the waiting box to the target.
    EXPECT_EQ(vxl_attr_setsym(a, S("name"), S("anim_named")), VXL_ERR_NONE);
    EXPECT_EQ(vxl_object_findregistered(S("anim_named")), t);
    EXPECT_EQ(vxl_object_findregistered(first), nullptr);
    EXPECT_EQ(first->s_thing, nullptr);
    EXPECT_EQ(S("anim_named")->s_thing, t);
    EXPECT_EQ(heard_by(t).back(), "set_name anim_named");
    EXPECT_EQ(qor_vxl_obex_vxlob_get(b), t);
    vxl_object_notify(t, S("changed"), nullptr);
    EXPECT_EQ(heard_by(b), std::vector<std::string>{"notify changed"});

    void *other = target();
    vxl_object_register(other, S("anim_taken"));
    // A refusal must change nothing, so the old name and its registration are checked again
    // afterwards. The empty name is turned down in the same way.
    EXPECT_EQ(vxl_attr_setsym(a, S("name"), S("anim_taken")), VXL_ERR_GENERIC);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines.back().text, "name anim_taken already in use. multiple bindings not allowed");
    EXPECT_EQ(a->name, S("anim_named"));
    EXPECT_EQ(vxl_object_findregistered(S("anim_named")), t);
    EXPECT_EQ(vxl_attr_setsym(a, S("name"), _vxl_sym_nothing), VXL_ERR_GENERIC);

    // Freed, the animator lets the box and the name go.
    std::erase(made, static_cast<void *>(a));
    vxl_object_free(a);
    EXPECT_EQ(vxl_object_findregistered(S("anim_named")), nullptr);
    EXPECT_EQ(S("anim_named")->s_thing, nullptr);
    // The target outlives its animator and can still notify, but the box no longer listens, so its
    // count stays at 1.
    vxl_object_notify(t, S("changed"), nullptr);
    EXPECT_EQ(heard_by(b).size(), 1u);
    std::erase(made, static_cast<void *>(t));
    vxl_object_free(t);
    // The box was never put in `made`, so it has to be freed here, after the target it wrapped.
    object_free(b);
}

TEST_F(Animator, FreedItLeavesItsGraphTheFocusAndTheFreelist)
{
    // `waiting` is made after the last freelist check, so one animator is in a graph and the other
    // on the freelist, and the loop frees one of each.
    vxl_anim_animator *a = joined("anim_free"), *waiting = animator();
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(S("anim_free"));
    vxl_attr_setlong(a, S("sendmouse"), 1);
    vxl_attr_setlong(a, S("mousedown"), 1);
    float ray[6] = {};
    mouse(a, ray);
    ASSERT_EQ(g->ui_focus, a->target);
    for (void *x : {static_cast<void *>(a), static_cast<void *>(waiting)}) {
        std::erase(made, x);
        vxl_object_free(x);
        EXPECT_EQ(vxl_anim_animator_freelist_contains(x), 0);
    }
    EXPECT_FALSE(in(g->animators, a));
    EXPECT_FALSE(in(g->client_list->ui_clients, a));
    EXPECT_EQ(g->ui_focus, nullptr);
    // With both gone, the check has nobody left to place and answers 0.
    EXPECT_EQ(vxl_anim_animator_freelist_check(), 0);
}

} // namespace

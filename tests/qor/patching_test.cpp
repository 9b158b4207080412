// The host's patching side: outlets, proxies, boxes, patchers, per-object
// messages, creation by name and the delivery depth limit.
#include "qor/qor.h"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::L;
const auto Y = test::S;

// The instance layout of the test class. The object header comes first because the same pointer is
// used as a plain object and as a rec. The constructor fills the recorded fields so that tests can
// look at them after creation.
struct rec {
    qor_object ob;
    void *obex;
    // Proxies get the address of this field and write their id into it while a message comes
    // through them.
    long inletvar;
    void *box_at_new;     // the thing of "#B" while the constructor ran
    void *patcher_at_new; // and that of "#P"
    qor_outlet *out;
    // Set only when the object is made with the argument 1. The proxy deletion test uses it to
    // remove that one inlet.
    qor_proxy *id1;
};

// One message received. The inlet is asked from the host and var is read from the object's own
// field, so a test can check that the two agree during a dispatch.
struct heard {
    void *who;
    std::string msg;
    long inlet, var;
};
// The handlers are plain functions without access to the fixture, so what they record goes into
// these globals, which SetUp resets before each test.
std::vector<heard> log_;
std::vector<void *> freed;
long relays = 0;
qor_class *rec_class;

// Copies the things of both symbols at once, since they are set only while the object is being
// made. Without arguments, or with a first argument other than 1, the object has just its left
// inlet.
void *rec_new(qor_symbol *, long argc, qor_atom *argv)
{
    auto *x = static_cast<rec *>(object_alloc(rec_class));
    x->box_at_new = gensym("#B")->s_thing;
    x->patcher_at_new = gensym("#P")->s_thing;
    x->out = outlet_new(x, nullptr);
    // Proxies made right to left, then one at the right: inlets 1, 2, 3 have ids 1, 2, 7.
    if (argc > 0 && atom_getlong(argv) == 1) {
        proxy_new(x, 2, &x->inletvar);
        x->id1 = proxy_new(x, 1, &x->inletvar);
        proxy_append(x, 7, &x->inletvar);
    }
    return x;
}

void rec_free(rec *x)
{
    // Keeps the address only, in the order objects are freed. The entries are for comparing and
    // must not be followed.
    freed.push_back(x);
}

// Reads the inlet number and the variable while the message is still being delivered, because both
// go back to their earlier values afterwards.
void rec_hit(rec *x, qor_symbol *s, long, qor_atom *)
{
    log_.push_back({x, s->s_name, proxy_getinlet(x), x->inletvar});
}

// Sends what it gets on out of its outlet: wired to itself, a loop.
void rec_relay(rec *x, qor_symbol *s, long argc, qor_atom *argv)
{
    // Counted on entry and before sending on, so a delivery that the host drops is not counted.
    ++relays;
    outlet_anything(x->out, s, argc, argv);
}

void rec_private(rec *x)
{
    log_.push_back({x, "private", 0, 0});
}

void rec_own_bang(rec *x)
{
    log_.push_back({x, "own bang", 0, 0});
}

int lazy_loads = 0;
// Registers the class under the name that was asked for, so the creation that started the loader
// can go on and later ones find the class without it.
void lazy_loader()
{
    ++lazy_loads;
    qor_class *c = class_new("test.lazy", QOR_METHOD(rec_new), nullptr, sizeof(rec), nullptr, QOR_A_GIMME, 0);
    class_register(gensym("box"), c);
}

class Patching : public ::testing::Test {
protected:
    // Runs once for all the tests, as class and factory names stay registered. The addmess and
    // addbang calls name no class: they add to the one just made by class_new, so they have to
    // follow it directly. Their order is the order the message list test expects.
    static void SetUpTestSuite()
    {
        rec_class = class_new("test.rec", QOR_METHOD(rec_new), QOR_METHOD(rec_free), sizeof(rec), nullptr,
                              QOR_A_GIMME, 0);
        addmess(QOR_METHOD(rec_hit), "hit", QOR_A_GIMME, 0);
        addmess(QOR_METHOD(rec_relay), "relay", QOR_A_GIMME, 0);
        addmess(QOR_METHOD(rec_private), "secret", QOR_A_CANT, 0);
        addbang(QOR_METHOD(rec_hit));
        ASSERT_EQ(class_register(gensym("box"), rec_class), QOR_ERR_NONE);
        qor_factory_add(gensym("test.lazy"), lazy_loader);
    }
    // Clears what the handlers record. The loader count is left alone, since a class is loaded
    // once for the whole program and not once a test.
    void SetUp() override
    {
        log_.clear();
        freed.clear();
        relays = 0;
    }
    // Makes an object outside any patcher, so it has no box. An argument of 1 asks for the three
    // proxies, not for one.
    rec *make(long proxies = 0)
    {
        qor_atom a = L(proxies);
        return static_cast<rec *>(newinstance(gensym("test.rec"), 1, &a));
    }
};

TEST_F(Patching, OutletsGoLeftOfEarlierOnesAndAppendAtTheRight)
{
    void *x = object_new(gensym("nobox"), gensym("linklist")); // any host object takes outlets
    // Each new outlet goes to the far left, so after three the order is c, b, a. The append puts d
    // at the right, and deleting b leaves c, a, d.
    qor_outlet *a = outlet_new(x, nullptr), *b = outlet_new(x, "vxl_matrix"), *c = outlet_new(x, nullptr);
    qor_outlet *d = outlet_append(x, gensym("vxl_matrix"), gensym("vxl_matrix"));
    EXPECT_EQ(outlet_delete(b), QOR_ERR_NONE);
    const std::vector<qor_outlet *> want{c, a, d};
    ASSERT_EQ(outlet_count(x), 3);
    for (long i = 0; i < 3; ++i)
        EXPECT_EQ(outlet_nth(x, i), want[size_t(i)]) << i;
    EXPECT_EQ(outlet_nth(x, 3), nullptr);
    EXPECT_EQ(outlet_nth(x, -1), nullptr);
    EXPECT_EQ(outlet_delete(b), QOR_ERR_INVALID_PTR); // already gone
    while (outlet_count(x) < QOR_MAX_OUTLETS)
        ASSERT_NE(outlet_append(x, nullptr, nullptr), nullptr);
    // At the limit a further outlet is refused with null, and the count stays as it was.
    EXPECT_EQ(outlet_new(x, nullptr), nullptr);
    EXPECT_EQ(outlet_count(x), QOR_MAX_OUTLETS);
    object_free(x);
    EXPECT_FALSE(object_islive(a)); // outlets go with their object
}

TEST_F(Patching, AProxySetsTheInletForOneDispatchAndRestoresIt)
{
    void *p = patcher_new();
    void *src = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    qor_atom one = L(1);
    void *dst = patcher_newbox(p, gensym("test.rec"), 1, &one);
    auto *x = static_cast<rec *>(box_getobject(dst));
    ASSERT_EQ(inlet_count(x), 4);
    // Wires name an inlet by position, 0 to 3, while the handler sees the proxy's id. The fourth
    // position therefore reports 7, not 3.
    for (long inlet = 0; inlet < 4; ++inlet)
        ASSERT_EQ(patcher_connect(p, src, 0, dst, inlet), QOR_ERR_NONE);
    EXPECT_EQ(patcher_connect(p, src, 0, dst, 4), QOR_ERR_GENERIC);
    EXPECT_EQ(patcher_connect(p, src, 1, dst, 0), QOR_ERR_GENERIC);
    // A value that is no inlet id, so the check at the end shows that the dispatch put the old
    // value back. The left inlet reports 0 and not -5, so it sets the variable too.
    x->inletvar = -5;
    outlet_anything(static_cast<rec *>(box_getobject(src))->out, gensym("hit"), 0, nullptr);
    ASSERT_EQ(log_.size(), 4u);
    const long ids[] = {0, 1, 2, 7}; // in wiring order: left inlet, then proxies left to right
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log_[i].inlet, ids[i]) << i;
        EXPECT_EQ(log_[i].var, ids[i]) << i;
    }
    EXPECT_EQ(x->inletvar, -5);
    EXPECT_EQ(proxy_getinlet(x), 0);
    object_free(p);
}

TEST_F(Patching, DeletingAProxyDropsItsWires)
{
    void *p = patcher_new();
    void *src = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    qor_atom one = L(1);
    void *dst = patcher_newbox(p, gensym("test.rec"), 1, &one);
    ASSERT_EQ(patcher_connect(p, src, 0, dst, 1), QOR_ERR_NONE);
    ASSERT_EQ(patcher_connect(p, src, 0, dst, 2), QOR_ERR_NONE);
    auto *x = static_cast<rec *>(box_getobject(dst));
    // Positions 1 and 2 are the proxies with ids 1 and 2. Removing the first takes its wire along,
    // so one send reaches the object once, through id 2.
    EXPECT_EQ(proxy_delete(x->id1), QOR_ERR_NONE);
    EXPECT_EQ(inlet_count(x), 3);
    outlet_anything(static_cast<rec *>(box_getobject(src))->out, gensym("hit"), 0, nullptr);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].inlet, 2);
    EXPECT_EQ(proxy_delete(x->id1), QOR_ERR_INVALID_PTR);
    object_free(p);
}

TEST_F(Patching, HashBAndHashPNameTheBoxAndPatcherOnlyWhileItsObjectIsMade)
{
    void *p = patcher_new();
    void *box = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    auto *x = static_cast<rec *>(box_getobject(box));
    EXPECT_EQ(x->box_at_new, box);
    EXPECT_EQ(x->patcher_at_new, p);
    // Both symbols are empty again once the box is made, but the object's own key store still
    // holds its box, as the lookup below shows.
    EXPECT_EQ(gensym("#B")->s_thing, nullptr);
    EXPECT_EQ(gensym("#P")->s_thing, nullptr);
    void *stored = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("#B"), &stored), QOR_ERR_NONE);
    EXPECT_EQ(stored, box);
    EXPECT_EQ(box_getpatcher(box), p);
    // Made after a patcher object, so it would pick up a box or patcher left over from that one.
    rec *loose = make();
    EXPECT_EQ(loose->box_at_new, nullptr);
    EXPECT_EQ(loose->patcher_at_new, nullptr);
    object_free(loose);
    // A box keeps what it hears.
    object_method(box, gensym("notify"), gensym("n"), gensym("attr_modified"), x, loose);
    qor_symbol *msg = nullptr;
    void *sender = nullptr, *data = nullptr;
    ASSERT_EQ(box_heardcount(box), 1);
    ASSERT_EQ(box_heard(box, 0, &msg, &sender, &data), QOR_ERR_NONE);
    EXPECT_EQ(msg, gensym("attr_modified"));
    EXPECT_EQ(sender, x);
    EXPECT_EQ(box_heard(box, 1, &msg, &sender, &data), QOR_ERR_GENERIC);
    object_free(p);
}

TEST_F(Patching, BoxesAreFreedNewestFirst)
{
    void *p = patcher_new();
    std::vector<void *> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(box_getobject(patcher_newbox(p, gensym("test.rec"), 0, nullptr)));
    ASSERT_EQ(patcher_boxcount(p), 3);
    object_free(p);
    // The addresses were noted before the patcher was freed and are only compared here. The last
    // box made comes first.
    EXPECT_EQ(freed, (std::vector<void *>{made[2], made[1], made[0]}));
}

TEST_F(Patching, TypedmessConvertsAndRefusesPrivateMessages)
{
    test::console_capture console;
    rec *x = make();
    qor_atom a = L(3);
    EXPECT_EQ(typedmess(x, gensym("hit"), 1, &a), QOR_ERR_NONE);
    // The message exists, but its QOR_A_CANT type keeps it from being sent this way. It gives the
    // same error code as an unknown name, and each of the two refusals prints one error.
    EXPECT_EQ(typedmess(x, gensym("secret"), 0, nullptr), QOR_ERR_GENERIC);
    EXPECT_EQ(typedmess(x, gensym("nosuch"), 0, nullptr), QOR_ERR_GENERIC);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].msg, "hit");
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 2u);
    EXPECT_NE(zgetfn(x, gensym("secret")), nullptr); // code still finds it
    object_free(x);
}

TEST_F(Patching, ObjectMessagesComeFirstByNameAndAfterTheClassInTheList)
{
    test::console_capture console;
    rec *x = make(), *other = make();
    ASSERT_EQ(object_addmethod(x, QOR_METHOD(rec_own_bang), "bang", 0), QOR_ERR_NONE);
    // A second method of the same name on the same object is refused, though the bang of its class
    // did not stand in the way of the first.
    EXPECT_EQ(object_addmethod(x, QOR_METHOD(rec_own_bang), "bang", 0), QOR_ERR_DUPLICATE);
    ASSERT_EQ(object_addmethod(x, QOR_METHOD(rec_hit), "mine", QOR_A_GIMME, 0), QOR_ERR_NONE);
    EXPECT_EQ(zgetfn(x, gensym("bang")), QOR_METHOD(rec_own_bang));
    EXPECT_EQ(zgetfn(other, gensym("bang")), QOR_METHOD(rec_hit));
    EXPECT_EQ(zgetfn(other, gensym("mine")), nullptr);
    EXPECT_EQ(zgetfn(x, gensym("nosuch")), nullptr);
    // Lookups that find nothing are silent; only sending an unknown message prints an error.
    EXPECT_TRUE(console.lines.empty());
    typedmess(x, gensym("bang"), 0, nullptr);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].msg, "own bang");

    std::vector<std::string> names;
    // The list ends at an entry without a symbol. It holds both bangs, the class's and the
    // object's, though a lookup by name finds the object's.
    for (const qor_messentry *e = object_messlist(x); e->m_sym; ++e)
        names.push_back(e->m_sym->s_name);
    EXPECT_EQ(names, (std::vector<std::string>{"hit", "relay", "secret", "bang", "bang", "mine"}));
    void *table = nullptr;
    EXPECT_EQ(object_obex_lookup(x, gensym("methods"), &table), QOR_ERR_NONE);
    // The object's own table holds bang and mine. The refused duplicate left nothing behind.
    EXPECT_EQ(hashtab_getsize(static_cast<qor_hashtab *>(table)), 2);
    object_free(x);
    object_free(other);
}

TEST_F(Patching, AnUnknownNameRunsItsLoaderOnce)
{
    test::console_capture console;
    void *a = newinstance(gensym("test.lazy"), 0, nullptr);
    void *b = newinstance(gensym("test.lazy"), 0, nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    // The first creation runs the loader and the second finds the registered class. This count
    // holds only while no other test creates the class.
    EXPECT_EQ(lazy_loads, 1);
    EXPECT_EQ(qor_factory_add(gensym("test.lazy"), lazy_loader), QOR_ERR_DUPLICATE);
    EXPECT_EQ(newinstance(gensym("/tmp/plugin.so"), 0, nullptr), nullptr);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (std::vector<std::string>{"/tmp/plugin.so: no such object"}));
    object_free(a);
    object_free(b);
}

TEST_F(Patching, AWireLoopEndsAtTheDepthLimitWithOneError)
{
    // Two wires make every relay branch in two. Were only the deepest branch cut off, the count
    // would double with each level, so an equal count for one and two wires shows that the drop
    // ends the whole cascade.
    for (int wires : {1, 2}) {
        test::console_capture console;
        void *p = patcher_new();
        void *box = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
        for (int i = 0; i < wires; ++i)
            patcher_connect(p, box, 0, box, 0);
        relays = 0;
        typedmess(box_getobject(box), gensym("relay"), 0, nullptr);
        // The first relay is the direct call; each nesting level adds one.
        EXPECT_EQ(relays, QOR_MAX_DELIVERY_DEPTH + 1) << wires;
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u) << wires;
        // The next delivery on this thread runs again.
        relays = 0;
        typedmess(box_getobject(box), gensym("relay"), 0, nullptr);
        EXPECT_EQ(relays, QOR_MAX_DELIVERY_DEPTH + 1);
        object_free(p);
    }
}

TEST_F(Patching, ALoopThroughSeveralBoxesEndsAtTheLimitOfEachBox)
{
    test::console_capture console;
    void *p = patcher_new();
    void *a = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    void *b = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    patcher_connect(p, a, 0, b, 0);
    patcher_connect(p, b, 0, a, 0);
    // The depth is counted for each box, so the two boxes take turns until both are at the limit.
    // With the 256 of the error text that makes 1 + 2 * 256 = 513 relays.
    typedmess(box_getobject(a), gensym("relay"), 0, nullptr);
    // The direct call, then each box entered QOR_MAX_DELIVERY_DEPTH times.
    EXPECT_EQ(relays, 2 * QOR_MAX_DELIVERY_DEPTH + 1);
    const std::vector<std::string> errors = console.texts(QOR_CONSOLE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "messages to it nested deeper than 256 (a loop of wires): \"relay\" dropped");
    object_free(p);
}

TEST_F(Patching, AChainWithoutALoopGoesOnUntilTheStackRunsShort)
{
    test::console_capture console;
    void *p = patcher_new();
    // The chain must be longer than the stack can carry, or the last relay would be reached and
    // the upper bound below would fail.
    const long boxes = 200000;
    void *first = patcher_newbox(p, gensym("test.rec"), 0, nullptr), *prev = first;
    for (long i = 1; i < boxes; ++i) {
        void *b = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
        patcher_connect(p, prev, 0, b, 0);
        prev = b;
    }
    for (int round = 0; round < 2; ++round) {
        relays = 0;
        typedmess(box_getobject(first), gensym("relay"), 0, nullptr);
        // No box is entered twice, so the limit for loops does not apply: the chain has to get
        // well past it and still stop before its end. The second round shows that sending works
        // again after a drop.
        EXPECT_GT(relays, 4 * QOR_MAX_DELIVERY_DEPTH) << round;
        EXPECT_LT(relays, boxes) << round;
    }
    const std::vector<std::string> errors = console.texts(QOR_CONSOLE_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(" deep leave too little stack: \"relay\" dropped"), std::string::npos) << errors[0];
    object_free(p);
}

TEST_F(Patching, FreeingAReceiverDropsTheWiresToIt)
{
    void *p = patcher_new();
    void *src = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    void *dst = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    patcher_connect(p, src, 0, dst, 0);
    // Frees the box itself, and with it the object inside. The patcher no longer counts it, and
    // the sender's outlet, which lives on, has nothing left to reach.
    object_free(dst);
    EXPECT_EQ(patcher_boxcount(p), 1);
    outlet_anything(static_cast<rec *>(box_getobject(src))->out, gensym("hit"), 0, nullptr);
    EXPECT_TRUE(log_.empty());
    object_free(p);
}

TEST_F(Patching, FreeingASenderDropsItsWiresFromTheReceiver)
{
    void *p = patcher_new();
    void *dst = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    void *src = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    // A second sender whose wire must survive when the first is freed, so the test also catches
    // removing too much.
    void *other = patcher_newbox(p, gensym("test.rec"), 0, nullptr);
    patcher_connect(p, src, 0, dst, 0);
    patcher_connect(p, other, 0, dst, 0);
    object_free(src);
    // The receiver's list of wires reaching it no longer holds the freed one.
    outlet_anything(static_cast<rec *>(box_getobject(other))->out, gensym("hit"), 0, nullptr);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].who, box_getobject(dst));
    object_free(dst);
    object_free(p);
}

struct with_slot {
    qor_object ob;
    void *obex;
    long more;
};

TEST(HostClasses, KeyStoreSlotFlagsAndOwnedValues)
{
    qor_class *c = class_new("test.slot", nullptr, nullptr, sizeof(with_slot), nullptr, 0);
    // Offset 0 falls on the object header, 28 is not a multiple of 8, and the size of the struct
    // lies just past its end.
    for (long bad : {0L, 8L, 28L, long(sizeof(with_slot))})
        EXPECT_EQ(class_obexoffset_set(c, bad), QOR_ERR_INVALID_PTR) << bad;
    ASSERT_EQ(class_obexoffset_set(c, offsetof(with_slot, obex)), QOR_ERR_NONE);
    auto *x = static_cast<with_slot *>(newobject(c));
    EXPECT_EQ(x->obex, nullptr);
    void *kept = atomarray_new(0, nullptr), *owned = atomarray_new(0, nullptr), *replaced = atomarray_new(0, nullptr);
    object_obex_storeflags(x, gensym("kept"), kept, QOR_OBEX_REFERENCE);
    EXPECT_NE(x->obex, nullptr); // the store now lives in the reserved slot
    object_obex_storeflags(x, gensym("owned"), replaced, 0);
    // Storing under a key already in use frees the value it held, since flags of 0 give the store
    // ownership.
    object_obex_storeflags(x, gensym("owned"), owned, 0);
    EXPECT_FALSE(object_islive(replaced));
    class_setflags(c, 0x10001);
    EXPECT_EQ(class_getflags(c), 0x10001);
    EXPECT_EQ(freeobject(x), QOR_ERR_NONE);
    EXPECT_TRUE(object_islive(kept));
    EXPECT_FALSE(object_islive(owned));
    // The store only referred to this value, so it outlived the object and is freed by hand.
    object_free(kept);
}

} // namespace

// Deferred and coalesced messages: bursts from the scheduler thread, the
// queue-state flag, the dispatchers and the registration of message pairs.
#include "host/plugin.hpp"
#include "support/host_fixture.hpp"

#include <string>

namespace {

using plug::call;
using plug::longs;
using plug::send;
using plug::wrap;

// Each test gets a fresh x and an empty call log. The two calls at the start of the teardown take
// no object, so a value left by one test could otherwise reach the next.
class UsurpThreads : public test::host_fixture {
protected:
    void SetUp() override
    {
        plug::setup();
        plug::calls().clear();
        x = plug::make();
    }
    void TearDown() override
    {
        qor_vxl_queuestate(0);
        qor_sysmem_failnext(0);
        object_free(x);
        // Runs that a test left queued are drained here, after x is freed, so that they do not
        // count in the next test's pump().
        pump();
    }
    std::vector<call> &calls() { return plug::calls(); }
    void *lib() { return qor_vxl_obex_vxlob_get(x); }
    wrap *x = nullptr;
};

// The second and third calls each replace what is pending, so of 1, then 2 3, then 4 only 4
// reaches the worker. The differing argument counts also show that nothing is left over from the
// longer call.
TEST_F(UsurpThreads, ABurstFromTheSchedulerRunsOnceWithTheLastArguments)
{
    for (const char *msg : {"dim", "rate", "set", "setlow"}) {
        calls().clear();
        on_scheduler([&] {
            send(x, msg, longs({1}));
            send(x, msg, longs({2, 3}));
            send(x, msg, longs({4}));
        });
        // Nothing may have run inside the scheduler block. The single run comes from pump(), which
        // returns how many it made.
        EXPECT_TRUE(calls().empty()) << msg;
        EXPECT_EQ(pump(), 1) << msg;
        ASSERT_EQ(calls().size(), 1u) << msg;
        EXPECT_EQ(calls()[0].args, std::vector<long>{4}) << msg;
        EXPECT_TRUE(calls()[0].on_main) << msg;
        // Host-side workers take the host object, library methods the wrapped object.
        void *target = msg[0] == 's' ? lib() : static_cast<void *>(x);
        // The first letter of the message picks the expected target: "set" and "setlow" must
        // arrive at lib(), "dim" and "rate" at x.
        EXPECT_EQ(calls()[0].target, target) << msg;
    }
}

// Both two-argument calls must use one array, while the third needs room for three. Its address is
// not compared, because an allocator may hand out the same address again.
TEST_F(UsurpThreads, PendingArraysAreReusedForTheSameCount)
{
    vxl_usurp *u = plug::usurp_of(x, "dim");
    ASSERT_NE(u, nullptr);
    qor_atom *first = nullptr, *second = nullptr;
    on_scheduler([&] {
        send(x, "dim", longs({1, 2}));
        // The pointer is read between the sends, while the first call is still pending; after the
        // block only the last array could be seen.
        first = u->pending;
        send(x, "dim", longs({3, 4}));
        second = u->pending;
        send(x, "dim", longs({5, 6, 7}));
    });
    EXPECT_EQ(first, second);
    EXPECT_EQ(u->pendingcount, 3);
    pump();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, (std::vector<long>{5, 6, 7}));
    // Once the run has been made nothing stays pending, so the next burst starts without an array
    // to reuse.
    EXPECT_EQ(u->pending, nullptr);
}

// The direct call is the newer one. If the queued run were kept, pump() would deliver 1 after 2
// and leave the older value in force.
TEST_F(UsurpThreads, AMainThreadCallRunsAtOnceAndCancelsTheQueuedRun)
{
    on_scheduler([&] { send(x, "dim", longs({1})); });
    send(x, "dim", longs({2}));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, std::vector<long>{2});
    EXPECT_EQ(pump(), 0);
    EXPECT_EQ(calls().size(), 1u);
}

// A call with no arguments also counts as the latest one: it must clear the pending 1 2, not leave
// them for the run.
TEST_F(UsurpThreads, ACallWithoutArgumentsReachesTheWorkerWithNone)
{
    on_scheduler([&] {
        send(x, "dim", longs({1, 2}));
        send(x, "dim");
    });
    pump();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_TRUE(calls()[0].args.empty());
    EXPECT_TRUE(calls()[0].null_atoms);
}

TEST_F(UsurpThreads, TheQueueStateFlagRunsCoalescedAndLowDeferredCallsAtOnce)
{
    // The setter returns the earlier state and stores any nonzero value as 1: setting 5 returns 0,
    // and setting 1 then returns 1, not 5.
    EXPECT_EQ(qor_vxl_queuestate(5), 0);
    EXPECT_EQ(qor_vxl_queuestate(1), 1);
    long main_state = qor_vxl_getqueuestate(), sched_state = 0;
    std::vector<std::string> at_once;
    on_scheduler([&] {
        sched_state = qor_vxl_getqueuestate();
        for (const char *msg : {"dim", "rate", "set", "paint", "drawlow", "open", "draw"}) {
            size_t before = calls().size();
            send(x, msg, longs({1}));
            // A message counts as run at once only if the log grew during its own send and the new
            // entry ran off the main thread. "open" and "draw" add nothing here, since they wait
            // in the queue.
            if (calls().size() > before && !calls().back().on_main)
                at_once.push_back(msg);
        }
    });
    EXPECT_EQ(main_state, 1);
    EXPECT_EQ(sched_state, 1);
    EXPECT_EQ(at_once, (std::vector<std::string>{"dim", "rate", "set", "paint", "drawlow"}));
    // Deferral at normal priority still goes through the queue.
    calls().clear();
    // Two of the seven messages are left for the queue, and they run in the order they were sent:
    // "open" on x, then "draw" on the wrapped object.
    EXPECT_EQ(pump(), 2);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].selector, "open");
    EXPECT_EQ(calls()[0].target, x);
    EXPECT_EQ(calls()[1].selector, "draw");
    EXPECT_EQ(calls()[1].target, lib());

    qor_vxl_queuestate(0);
    // With the flag off the two threads read different states: 0 on the scheduler thread, 1 on the
    // main thread.
    on_scheduler([&] { sched_state = qor_vxl_getqueuestate(); });
    EXPECT_EQ(sched_state, 0);
    EXPECT_EQ(qor_vxl_getqueuestate(), 1); // the main thread is never inside the poll
}

TEST_F(UsurpThreads, DeferredCallsQueueFromTheSchedulerAndRunAtOnceOnTheMainThread)
{
    on_scheduler([&] {
        for (const char *msg : {"open", "paint", "draw", "drawlow"})
            send(x, msg, longs({9}));
    });
    EXPECT_TRUE(calls().empty());
    // Each of the four messages has a run of its own, whether its priority is normal or low.
    EXPECT_EQ(pump(), 4);
    ASSERT_EQ(calls().size(), 4u);
    for (const call &c : calls())
        EXPECT_TRUE(c.on_main) << c.selector;
    calls().clear();
    for (const char *msg : {"open", "paint", "draw", "drawlow"})
        send(x, msg, longs({9}));
    // No pump() comes before this check: on the main thread all four must have run within their
    // sends.
    EXPECT_EQ(calls().size(), 4u);
    // A missing private worker makes a deferred message do nothing.
    calls().clear();
    qor_defer_method(x, gensym("nosuch"), 0, nullptr);
    qor_defer_low_method(x, gensym("nosuch"), 0, nullptr);
    pump();
    EXPECT_TRUE(calls().empty());
}

// 40000 is above 32767, so a count held in a signed 16-bit integer would fail here. Each value
// equals its index, so 39999 in the last place shows that nothing was cut or shifted.
TEST_F(UsurpThreads, ManyArgumentsArriveWhole)
{
    std::vector<qor_atom> many(40000);
    for (long i = 0; i < long(many.size()); ++i)
        atom_setlong(&many[size_t(i)], i);
    on_scheduler([&] { send(x, "dim", many); });
    pump();
    ASSERT_EQ(calls().size(), 1u);
    ASSERT_EQ(calls()[0].args.size(), many.size());
    EXPECT_EQ(calls()[0].args[39999], 39999);
}

TEST_F(UsurpThreads, ACallWhoseArgumentsCannotBeKeptIsDroppedAndThePendingOneStays)
{
    on_scheduler([&] {
        send(x, "dim", longs({1, 2}));
        // The failure is armed after the first call has its array. Three arguments do not fit the
        // pending array of two, so the second call has to allocate and meets the failure.
        qor_sysmem_failnext(1);
        send(x, "dim", longs({1, 2, 3}));
    });
    // One line through the host object, which the console prefixes with its class.
    ASSERT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR)[0], "couldn't allocate memory for 3 arguments of \"dim\"; call dropped");
    EXPECT_EQ(console.lines[0].object, x);
    pump();
    // The dropped call must not damage the older one: its count is still 2 and its values are
    // still 1 2.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, (std::vector<long>{1, 2}));
    // With nothing pending, the call does not run at all (a setter would reset).
    calls().clear();
    qor_sysmem_failnext(1);
    // This send comes from the main thread, where the call would otherwise run at once, so a
    // failed allocation has to stop that path too.
    send(x, "dim", longs({5}));
    EXPECT_TRUE(calls().empty());
}

// A target can be missing in two ways: freed between the send and the queued run, or null when the
// message is sent. Neither may reach the worker.
TEST_F(UsurpThreads, ARunWhoseTargetIsGoneDoesNothing)
{
    on_scheduler([&] { send(x, "set", longs({1})); });
    void *l = lib();
    vxl_object_free(l); // the wrapped object goes before the queued run
    pump();
    EXPECT_TRUE(calls().empty());
    // This is the null case. It is sent from the main thread, so the dispatcher meets the missing
    // target directly and not in a queued run.
    qor_vxl_obex_vxlob_set(x, nullptr);
    send(x, "set", longs({2}));
    EXPECT_TRUE(calls().empty());
    qor_vxl_obex_vxlob_set(x, vxl_object_new(gensym("test_lib"))); // for the destructor
}

TEST_F(UsurpThreads, ALongNamePairsWithItsWorker)
{
    vxl_usurp *u = plug::usurp_of(x, plug::long_name().c_str());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->flags, 2);
    on_scheduler([&] { send(x, plug::long_name().c_str(), longs({3})); });
    pump();
    ASSERT_EQ(calls().size(), 1u);
    // The worker must receive the whole public name as its selector, not a shortened form of it.
    EXPECT_EQ(calls()[0].selector, plug::long_name());
}

// ---- registration, on the main thread ----

void between(void *, qor_symbol *, long, qor_atom *) {}

// Three layouts are tried. "adjacent" has its worker right behind it and pairs; "spaced" has
// another message in between; "public" has its worker in the right place, but with type
// QOR_A_GIMME instead of QOR_A_CANT. The last two must stay unpaired.
TEST(Usurp, APrivateWorkerPairsOnlyRightAfterItsPublicMessage)
{
    plug::setup();
    qor_class *c = class_new("test.sep", nullptr, nullptr, sizeof(wrap), nullptr, 0);
    qor_vxl_class_obex_setup(c, offsetof(wrap, ext));
    qor_vxl_class_addmethod_usurp_low(c, QOR_METHOD(plug::worker), "adjacent");
    class_addmethod(c, QOR_METHOD(qor_vxl_usurp_method), "spaced", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(between), "between", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(plug::worker), "spaced_usurp_low", QOR_A_CANT, 0);
    class_addmethod(c, QOR_METHOD(qor_vxl_usurp_method), "public", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(plug::worker), "public_usurp", QOR_A_GIMME, 0); // not private
    // A second object of the same class must get the same single pair, so the result may not
    // depend on being the first instance.
    for (int i = 0; i < 2; ++i) {
        void *x = qor_vxl_object_alloc(c, nullptr);
        ASSERT_NE(plug::usurp_of(x, "adjacent"), nullptr);
        EXPECT_EQ(plug::usurp_of(x, "adjacent")->flags, 3);
        EXPECT_EQ(plug::usurp_of(x, "spaced"), nullptr);
        EXPECT_EQ(plug::usurp_of(x, "public"), nullptr);
        EXPECT_EQ(linklist_getsize(qor_vxl_obex_usurplist_get(x)), 1);
        // The class was made without a free function, so the record has to be released by hand,
        // before the object that holds it.
        qor_vxl_obex_free(x);
        object_free(x);
    }
}

struct family {
    const char *name;
    // The meaning of where depends on the function: the new style takes the class, the
    // per-instance style takes the object, and the old style ignores it.
    vxl_err (*add)(void *where, int kind, const char *name); // kind: defer, defer_low, usurp, usurp_low
};

vxl_err add_new_style(void *c, int k, const char *n)
{
    auto w = QOR_METHOD(plug::worker);
    auto *cls = static_cast<qor_class *>(c);
    switch (k) {
    case 0: return qor_vxl_class_addmethod_defer(cls, w, n);
    case 1: return qor_vxl_class_addmethod_defer_low(cls, w, n);
    case 2: return qor_vxl_class_addmethod_usurp(cls, w, n);
    default: return qor_vxl_class_addmethod_usurp_low(cls, w, n);
    }
}

vxl_err add_per_instance(void *x, int k, const char *n)
{
    auto w = QOR_METHOD(plug::worker);
    switch (k) {
    case 0: return qor_vxl_object_addmethod_defer(x, w, n);
    case 1: return qor_vxl_object_addmethod_defer_low(x, w, n);
    case 2: return qor_vxl_object_addmethod_usurp(x, w, n);
    default: return qor_vxl_object_addmethod_usurp_low(x, w, n);
    }
}

// These calls take no class, so the messages go to the class made last. The test therefore calls
// class_new for each case before it registers anything.
vxl_err add_old_style(void *, int k, const char *n)
{
    auto w = QOR_METHOD(plug::worker);
    switch (k) {
    case 0: return qor_addmethod_defer(w, n);
    case 1: return qor_addmethod_defer_low(w, n);
    case 2: return qor_addmethod_usurp(w, n);
    default: return qor_addmethod_usurp_low(w, n);
    }
}

// The index k selects from both tables. The two deferring kinds share the suffix "_defer" and
// differ in dispatcher; the two usurping kinds share a dispatcher and differ in suffix.
TEST(Usurp, EachRegistrationAddsThePublicMessageThenItsPrivateWorker)
{
    const qor_method dispatchers[] = {QOR_METHOD(qor_defer_method), QOR_METHOD(qor_defer_low_method),
                                      QOR_METHOD(qor_vxl_usurp_method), QOR_METHOD(qor_vxl_usurp_method)};
    const char *suffixes[] = {"_defer", "_defer", "_usurp", "_usurp_low"};
    const family families[] = {{"old style", add_old_style}, {"new style", add_new_style},
                               {"per instance", add_per_instance}};
    for (const family &f : families) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string(f.name) + " " + suffixes[k]);
            qor_class *c = class_new("test.reg", nullptr, nullptr, sizeof(wrap), nullptr, 0);
            // The object exists before anything is registered, which the per-instance style needs.
            // The other styles show that messages added to the class later are still found through
            // it.
            void *x = object_alloc(c);
            void *where = f.add == add_per_instance ? x : static_cast<void *>(c);
            ASSERT_EQ(f.add(where, k, "m"), VXL_ERR_NONE);
            const qor_messentry *e = object_messlist(x);
            ASSERT_NE(e[0].m_sym, nullptr);
            EXPECT_STREQ(e[0].m_sym->s_name, "m");
            EXPECT_EQ(e[0].m_fun, dispatchers[k]);
            EXPECT_EQ(e[0].m_type[0], QOR_A_GIMME);
            ASSERT_NE(e[1].m_sym, nullptr);
            EXPECT_EQ(std::string(e[1].m_sym->s_name), std::string("m") + suffixes[k]);
            EXPECT_EQ(e[1].m_fun, QOR_METHOD(plug::worker));
            EXPECT_EQ(e[1].m_type[0], QOR_A_CANT);
            // A null symbol ends the list, so the registration added exactly two entries.
            EXPECT_EQ(e[2].m_sym, nullptr);
            object_free(x);
        }
    }
}

} // namespace

// The main thread's queue: order of deferred calls and queue elements, queued
// from other threads too.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// The handlers append here without a lock; another thread only queues its call, and the handler
// then runs inside the main thread's pump.
std::string trace;

void note(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    trace += s->s_name;
    for (long i = 0; i < argc; ++i)
        trace += std::to_string(atom_getlong(&argv[i]));
}

struct element {
    const char *name;
    qor_qelem *q = nullptr;
    int runs = 0;
    int reset_times = 0; // sets itself again from its own function this often
};

void element_run(element *e)
{
    trace += e->name;
    ++e->runs;
    // The count is tested before it is lowered: with reset_times 1 the first run sets the element
    // again and the second does not.
    if (e->reset_times-- > 0)
        qelem_set(e->q);
}

struct QueueThreads : ::testing::Test {
    void SetUp() override
    {
        // Run what an earlier test left queued before clearing, since those calls may still append
        // to trace.
        qor_queue_pump();
        trace.clear();
    }
};

TEST_F(QueueThreads, EntriesRunInOrderAndFrontElementsFirst)
{
    element a{"A"}, b{"B"};
    a.q = qelem_new(&a, QOR_METHOD(element_run));
    b.q = qelem_new(&b, QOR_METHOD(element_run));
    qor_atom one;
    atom_setlong(&one, 1);
    defer_low(nullptr, note, gensym("x"), 1, &one);
    qelem_set(a.q);
    defer_low(nullptr, note, gensym("y"), 0, nullptr);
    qelem_front(b.q);
    // On the main thread defer runs at once; from another thread it queues.
    defer(nullptr, note, gensym("now"), 0, nullptr);
    // Joining first guarantees that "later" is in the queue, behind the other entries, before the
    // pump starts.
    std::thread([] { defer(nullptr, note, gensym("later"), 0, nullptr); }).join();
    EXPECT_EQ(trace, "now");
    // "now" has already run and is not counted. The five are B, moved to the front, then x with
    // its argument 1, A, y and later.
    EXPECT_EQ(qor_queue_pump(), 5);
    EXPECT_EQ(trace, "nowBx1Aylater");
    qelem_free(a.q);
    qelem_free(b.q);
}

TEST_F(QueueThreads, AnElementRunsOnceHoweverOftenItIsSet)
{
    element e{"E"};
    e.q = qelem_new(&e, QOR_METHOD(element_run));
    for (int i = 0; i < 3; ++i) {
        qelem_set(e.q);
        qelem_front(e.q);
    }
    // Six requests, three of each kind, collapse into one pending entry.
    EXPECT_EQ(qor_queue_pump(), 1);
    EXPECT_EQ(e.runs, 1);
    // Once it has begun to run it may be set again.
    e.reset_times = 1;
    qelem_set(e.q);
    // An entry queued during the pump runs in the same call, so this counts two and runs goes from
    // 1 to 3.
    EXPECT_EQ(qor_queue_pump(), 2);
    EXPECT_EQ(e.runs, 3);
    qelem_set(e.q);
    qelem_unset(e.q);
    // Unsetting withdraws the pending entry but leaves the element to be freed.
    EXPECT_EQ(qor_queue_pump(), 0);
    qelem_free(e.q);
    qelem_free(nullptr);
}

struct self_freeing {
    qor_qelem *q;
    int runs = 0;
};

void free_own_element(self_freeing *s)
{
    ++s->runs;
    // The pump must not touch the element once this returns, and the test must not free it again.
    qelem_free(s->q);
}

TEST_F(QueueThreads, AnElementMayFreeItselfWhileItRuns)
{
    self_freeing s{};
    s.q = qelem_new(&s, QOR_METHOD(free_own_element));
    qelem_set(s.q);
    EXPECT_EQ(qor_queue_pump(), 1);
    EXPECT_EQ(s.runs, 1);
}

TEST_F(QueueThreads, EntriesOfAFreedObjectAreDropped)
{
    qor_class *c = class_new("queue_test_object", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    void *gone = object_alloc(c);
    void *kept = object_alloc(c);
    element e{"E"};
    // The owner is gone, not &e: had the entry survived the free, element_run would read a plain
    // object as an element.
    e.q = qelem_new(gone, QOR_METHOD(element_run));
    defer_low(gone, note, gensym("gone"), 0, nullptr);
    defer_low(kept, note, gensym("kept"), 0, nullptr);
    qelem_set(e.q);
    object_free(gone);
    // Of three queued entries, two belonged to gone.
    EXPECT_EQ(qor_queue_pump(), 1);
    EXPECT_EQ(trace, "kept");
    // The element itself stays its owner's to free.
    qelem_free(e.q);
    object_free(kept);
    class_free(c);
}

TEST_F(QueueThreads, PumpWaitTakesAnEntryFromAnotherThread)
{
    std::thread t([] { defer(nullptr, note, gensym("w"), 0, nullptr); });
    long ran = 0;
    // A wait may end with nothing run if the thread has not queued yet, so keep waiting until
    // something ran.
    while (ran == 0)
        ran = qor_queue_pumpwait(1000);
    t.join();
    EXPECT_EQ(trace, "w");
    EXPECT_EQ(qor_queue_pumpwait(0), 0);
}

} // namespace

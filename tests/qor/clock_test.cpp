// Clocks on the scheduler thread, driven by the virtual clock (and once in
// real time).
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a clock function saw, written on the scheduler thread and read by the test. The fields are
// plain, not atomic, so the test reads them after qor_sched_advance has returned.
struct ticker {
    const char *name;
    long every = 0; // re-arms itself with this delay when non-zero
    qor_clock *clock = nullptr;
    std::vector<std::string> *log = nullptr;
    int fired = 0;
    bool in_poll = false;
    bool on_main = true;
};

void tick(ticker *t)
{
    ++t->fired;
    // Noted inside the call because the answer depends on the calling thread; asked from the test
    // afterwards, sched_isinpoll gives 0.
    t->in_poll = sched_isinpoll() != 0;
    t->on_main = systhread_ismainthread() != 0;
    if (t->log)
        t->log->push_back(t->name);
    // Arming the clock from its own function makes it periodic, since one setting fires once. A
    // delay that still falls within the current advance fires in that same advance.
    if (t->every)
        clock_delay(t->clock, t->every);
}

ticker *make(ticker &t)
{
    // The clock keeps the address of t, so the ticker must stay in place until the clock is freed.
    t.clock = clock_new(&t, QOR_METHOD(tick));
    return &t;
}

TEST(SchedulerThreads, VirtualTimeFiresClocksOnTheSchedulerThread)
{
    ticker t{"t"};
    make(t);
    clock_delay(t.clock, 100);
    const long start = sched_gettime();
    // The clock is due at start + 100. Advancing by 99 stops one step short, and the next advance
    // by 1 reaches it.
    EXPECT_EQ(qor_sched_advance(99), QOR_ERR_NONE);
    EXPECT_EQ(t.fired, 0);
    EXPECT_EQ(sched_gettime(), start + 99);
    EXPECT_EQ(qor_sched_advance(1), QOR_ERR_NONE);
    EXPECT_EQ(t.fired, 1);
    EXPECT_TRUE(t.in_poll);
    EXPECT_FALSE(t.on_main);
    EXPECT_EQ(sched_isinpoll(), 0);
    qor_sched_advance(1000); // it fires once per setting
    EXPECT_EQ(t.fired, 1);
    clock_free(t.clock);
}

TEST(SchedulerThreads, ClocksFireInTimeOrderAndReArmWithinOneAdvance)
{
    std::vector<std::string> log;
    ticker fast{"f", 2}, slow{"s"}, same{"z"};
    for (ticker *t : {&fast, &slow, &same}) {
        make(*t);
        t->log = &log;
    }
    clock_delay(fast.clock, 2);
    clock_delay(slow.clock, 5);
    clock_delay(same.clock, 6); // due with fast's third tick but armed before it, so first
    qor_sched_advance(10);
    // The fast clock fires at 2, 4, 6, 8 and 10 and the slow one at 5. At 6 the third clock
    // precedes the fast one, whose setting for 6 was made at time 4.
    EXPECT_EQ(log, (std::vector<std::string>{"f", "f", "s", "z", "f", "f", "f"}));
    clock_unset(fast.clock);
    qor_sched_advance(10);
    EXPECT_EQ(fast.fired, 5);
    // A later setting replaces an earlier one.
    clock_delay(slow.clock, 1);
    clock_delay(slow.clock, 50);
    // With the delay of 1 replaced by 50, nothing fires up to 49, and the next step brings the
    // second firing.
    qor_sched_advance(49);
    EXPECT_EQ(slow.fired, 1);
    qor_sched_advance(1);
    EXPECT_EQ(slow.fired, 2);
    for (ticker *t : {&fast, &slow, &same})
        clock_free(t->clock);
}

struct owned_clock {
    qor_object ob;
    qor_clock *clock;
    int fired;
};

void owned_tick(owned_clock *o)
{
    ++o->fired;
}

// Frees the clock while its own function is running, so the scheduler must not use it after the
// call returns. The test does not free it again.
void free_own_clock(ticker *t)
{
    ++t->fired;
    clock_free(t->clock);
}

TEST(SchedulerThreads, FreeingTheObjectOrTheClockInItsFunctionDisarmsIt)
{
    qor_class *c = class_new("clock_test_owner", nullptr, nullptr, sizeof(owned_clock), nullptr, 0);
    auto *o = static_cast<owned_clock *>(object_alloc(c));
    qor_clock *clock = clock_new(o, QOR_METHOD(owned_tick));
    clock_delay(clock, 5);
    object_free(o);
    qor_sched_advance(10); // would touch the freed object
    // Freeing the object disarmed the clock but did not free it; that is still up to the test.
    clock_free(clock);
    class_free(c);

    ticker t{"t"};
    t.clock = clock_new(&t, QOR_METHOD(free_own_clock));
    clock_delay(t.clock, 1);
    qor_sched_advance(1);
    EXPECT_EQ(t.fired, 1);
}

// The counter is atomic because the test polls it while the scheduler thread may be writing.
void count_tick(std::atomic<int> *fired)
{
    fired->fetch_add(1);
}

TEST(SchedulerThreads, RealTimeRunsClocksWithoutAdvancing)
{
    std::atomic<int> fired{0};
    qor_clock *c = clock_new(&fired, QOR_METHOD(count_tick));
    qor_sched_realtime(1);
    EXPECT_NE(qor_sched_advance(1), QOR_ERR_NONE);
    clock_delay(c, 1);
    while (fired.load() == 0)
        std::this_thread::yield();
    clock_free(c);
    // Back to virtual time, since the other tests rely on qor_sched_advance, which is refused in
    // real time.
    qor_sched_realtime(0);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(qor_sched_advance(1), QOR_ERR_NONE);
}

} // namespace

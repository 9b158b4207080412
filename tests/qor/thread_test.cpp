// Threads, mutexes and conditions.
#include "qor/qor.h"

#include <gtest/gtest.h>

namespace {

// The mutex guards ready and counter; both handles are unset until the test creates them.
struct shared {
    qor_systhread_mutex mutex;
    qor_systhread_cond cond;
    bool ready = false;
    long counter = 0;
};

void *worker(void *arg)
{
    auto *s = static_cast<shared *>(arg);
    systhread_mutex_lock(s->mutex);
    // The loop covers wake-ups without cause, and a worker that starts after the broadcast finds
    // ready set and never waits.
    while (!s->ready)
        systhread_cond_wait(s->cond, s->mutex);
    ++s->counter;
    systhread_mutex_unlock(s->mutex);
    return reinterpret_cast<void *>(7);
}

TEST(Threads, WorkersWaitOnAConditionAndJoin)
{
    shared s;
    ASSERT_EQ(systhread_mutex_new(&s.mutex, 0), QOR_ERR_NONE);
    ASSERT_EQ(systhread_cond_new(&s.cond, 0), QOR_ERR_NONE);
    qor_systhread t[4];
    for (auto &th : t)
        ASSERT_EQ(systhread_create(worker, &s, 0, 0, 0, &th), QOR_ERR_NONE);
    systhread_mutex_lock(s.mutex);
    s.ready = true;
    // A broadcast, not a signal, because up to four workers may be waiting.
    systhread_cond_broadcast(s.cond);
    systhread_mutex_unlock(s.mutex);
    for (auto &th : t) {
        void *r = nullptr;
        EXPECT_EQ(systhread_join(th, &r), QOR_ERR_NONE);
        EXPECT_EQ(r, reinterpret_cast<void *>(7));
    }
    // Read without the lock, which is sound only because every worker has been joined.
    EXPECT_EQ(s.counter, 4);
    systhread_cond_free(s.cond);
    systhread_mutex_free(s.mutex);
}

TEST(Threads, InjectedStartFailuresAndRecursiveMutex)
{
    qor_systhread t = nullptr;
    qor_systhread_failnext(1);
    // The null argument is never used: the start fails, so worker does not run and t stays null.
    EXPECT_NE(systhread_create(worker, nullptr, 0, 0, 0, &t), QOR_ERR_NONE);
    EXPECT_EQ(t, nullptr);
    qor_systhread_mutex m;
    ASSERT_EQ(systhread_mutex_new(&m, QOR_MUTEX_RECURSIVE), QOR_ERR_NONE);
    EXPECT_EQ(systhread_mutex_lock(m), QOR_ERR_NONE);
    // A second lock by the same thread would block on a plain mutex; here each lock needs its own
    // unlock.
    EXPECT_EQ(systhread_mutex_lock(m), QOR_ERR_NONE);
    systhread_mutex_unlock(m);
    systhread_mutex_unlock(m);
    systhread_mutex_free(m);
    EXPECT_GE(systhread_processorcount(), 1);
    double t0 = systimer_gettime();
    systhread_sleep(2);
    EXPECT_GT(systimer_gettime(), t0);
}

} // namespace

// Worker pools and tasks: worker counts, the messages of both classes, which
// threads run the workers, lazy and failed thread starts, timing and a pool
// asked to serve two tasks at once.
#include "qor/attr.h"
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

// Where each worker ran; each worker writes only its own entry.
struct probe {
    // Indexed by worker id, so it needs room for the largest worker count. An entry that no worker
    // wrote keeps the default id, which equals no running thread.
    std::thread::id thread[VXL_PARALLEL_MAX_WORKERS];
    std::atomic<int> runs{0};
    parallel_task *inner = nullptr; // executed by the outer task's last worker
};

// Worker callback: the task's data must point to a probe. The thread array needs no lock because
// ids differ within a task, while the shared count has to be atomic.
void note(parallel_worker *w)
{
    auto *p = static_cast<probe *>(w->data);
    p->thread[w->id] = std::this_thread::get_id();
    p->runs.fetch_add(1);
}

// Adds 2 where note adds 1, so the total shows which of the two functions ran: three workers give
// 6 here and 3 with note.
void note_twice(parallel_worker *w)
{
    static_cast<probe *>(w->data)->runs.fetch_add(2);
}

// The last worker runs on the thread that called execute, so the inner task is started from that
// thread while the outer task still holds the pool.
void execute_inner_last(parallel_worker *w)
{
    note(w);
    auto *p = static_cast<probe *>(w->data);
    if (w->id == w->task->workercount - 1)
        parallel_task_execute(p->inner);
}

// The range is half open and the set drops duplicates: a size of 3 for workers 0 to 2 means three
// distinct threads, and a size of 1 means they shared one.
std::set<std::thread::id> threads_of(const probe &p, int64_t first, int64_t end)
{
    return std::set<std::thread::id>(p.thread + first, p.thread + end);
}

parallel_worker *worker(parallel_task *x, long k)
{
    return static_cast<parallel_worker *>(linklist_getindex(x->workers, k));
}

class WorkerPoolThreads : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since the tests need the symbols and classes
    // in place before they make objects.
    static void SetUpTestSuite() { initialize(); }
};

TEST_F(WorkerPoolThreads, TasksHoldOneToEightWorkersInIdOrder)
{
    // The count expected when 0 or a negative number is asked for: one worker per processor,
    // capped at the maximum. With 4 processors and a maximum of 8 it is 4.
    const int64_t all = std::min<long>(systhread_processorcount(), VXL_PARALLEL_MAX_WORKERS);
    struct row {
        int64_t asked, made;
    } rows[] = {{0, all}, {-2, all}, {1, 1}, {3, 3}, {8, 8}, {20, 8}};
    probe p;
    for (const row &c : rows) {
        SCOPED_TRACE(c.asked);
        parallel_task *x = parallel_task_new(&p, note, c.asked);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->workercount, c.made);
        ASSERT_EQ(linklist_getsize(x->workers), c.made);
        for (long k = 0; k < c.made; ++k) {
            parallel_worker *w = worker(x, k);
            EXPECT_EQ(w->id, k);
            EXPECT_EQ(w->task, x);
            EXPECT_EQ(w->data, &p);
            EXPECT_EQ(w->workerproc, note);
        }
        EXPECT_EQ(x->priority, 0);
        EXPECT_EQ(x->benchmark, 0);
        object_free(x);
    }
    // A task or a worker without a function is refused with null, so neither call leaves an object
    // to free.
    EXPECT_EQ(parallel_task_new(&p, nullptr, 2), nullptr);
    EXPECT_EQ(parallel_worker_new(&p, nullptr, nullptr), nullptr);
}

TEST_F(WorkerPoolThreads, MessagesByName)
{
    qor_symbol *nobox = gensym("nobox");
    probe p, q;
    // Creation by name takes its arguments as pointers, so the function and the worker count 3 are
    // both cast to void pointers.
    auto *x = static_cast<parallel_task *>(
        object_new(nobox, gensym("parallel_task"), &p, (void *)note, (void *)3));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_new(nobox, gensym("parallel_task"), &p, nullptr, (void *)3), nullptr);
    // This worker names x as its task but stays out of its list: executing x below adds 3 runs,
    // and executing w adds only the fourth.
    auto *w = static_cast<parallel_worker *>(object_new(nobox, gensym("parallel_worker"), &p, (void *)note, x));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->id, 0);
    EXPECT_EQ(object_new(nobox, gensym("parallel_worker"), &p, (void *)note, nullptr), nullptr);

    object_method(x, gensym("execute"));
    EXPECT_EQ(p.runs.load(), 3);
    object_method(w, gensym("execute"));
    EXPECT_EQ(p.runs.load(), 4);

    // "data" and "workerproc" reach every worker.
    object_method(x, gensym("data"), &q);
    object_method(x, gensym("workerproc"), (void *)note_twice);
    for (long k = 0; k < 3; ++k) {
        EXPECT_EQ(worker(x, k)->data, &q);
        EXPECT_EQ(worker(x, k)->workerproc, note_twice);
    }
    // The typed call runs the workers too and also returns an error code. Three workers with
    // note_twice bring q from 0 to 6.
    EXPECT_EQ(object_method_typed(x, gensym("execute"), 0, nullptr, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(q.runs.load(), 6);

    // The offset attributes read and write the fields.
    EXPECT_EQ(object_attr_setlong(x, gensym("priority"), 8), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_setlong(x, gensym("benchmark"), 1), QOR_ERR_NONE);
    EXPECT_EQ(object_attr_setlong(x, gensym("iteration"), 12), QOR_ERR_NONE);
    EXPECT_EQ(x->priority, 8);
    EXPECT_EQ(x->benchmark, 1);
    EXPECT_EQ(x->iteration, 12);
    // Distinct values for task and worker, begin and end, make an attribute bound to the wrong
    // offset return a visibly wrong number.
    x->begintime = 1.5;
    x->endtime = 2.5;
    EXPECT_EQ(object_attr_getfloat(x, gensym("begintime")), 1.5);
    EXPECT_EQ(object_attr_getfloat(x, gensym("endtime")), 2.5);
    parallel_worker *w2 = worker(x, 2);
    w2->begintime = 3.5;
    w2->endtime = 4.5;
    EXPECT_EQ(object_attr_getlong(w2, gensym("id")), 2);
    EXPECT_EQ(object_attr_getfloat(w2, gensym("begintime")), 3.5);
    EXPECT_EQ(object_attr_getfloat(w2, gensym("endtime")), 4.5);

    // "cancel" sets its flag and nothing else.
    parallel_task before = *x;
    object_method(x, gensym("cancel"));
    EXPECT_EQ(x->cancel, 1);
    // Putting back the one field that may change lets a single bytewise comparison cover the rest
    // of the structure.
    x->cancel = before.cancel;
    EXPECT_EQ(std::memcmp(&before, x, sizeof before), 0);
    // The extra worker is freed separately from the task, and before it, because it was created
    // with a reference to that task.
    object_free(w);
    object_free(x);
}

TEST_F(WorkerPoolThreads, PoolsByPriorityReuseTheirThreads)
{
    const auto here = std::this_thread::get_id();
    probe single;
    parallel_task *one = parallel_task_new(&single, note, 1);
    parallel_task_execute(one);
    EXPECT_EQ(single.thread[0], here); // its only worker runs on the caller

    probe low[3], high;
    // Four workers take three pool threads: workers 0 to 2 run there and worker 3 runs on the
    // caller, which is why the ranges below stop at 3.
    parallel_task *x = parallel_task_new(&low[0], note, 4);
    parallel_task_execute(x);
    // Gives the same task a fresh probe, so that thread ids left by the previous run cannot
    // satisfy the checks.
    parallel_task_data(x, &low[1]);
    parallel_task_execute(x);
    x->priority = 5; // any value but 4 and 8 is the low pool
    parallel_task_data(x, &low[2]);
    parallel_task_execute(x);
    std::set<std::thread::id> pool = threads_of(low[0], 0, 3);
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_FALSE(pool.count(here));
    EXPECT_EQ(low[0].thread[3], here);
    // A probe holds an atomic and cannot be copied, so the list carries references to the probes.
    for (const probe &again : {std::cref(low[1]), std::cref(low[2])})
        EXPECT_EQ(threads_of(again, 0, 3), pool); // slot k keeps serving worker k
    // Set equality ignores order, so this separately checks that worker 0 returned to the very
    // same thread.
    EXPECT_EQ(low[1].thread[0], low[0].thread[0]);

    x->priority = 8;
    parallel_task_data(x, &high);
    parallel_task_execute(x);
    std::set<std::thread::id> high_pool = threads_of(high, 0, 3);
    EXPECT_EQ(high_pool.size(), 3u);
    for (const auto &t : high_pool)
        EXPECT_FALSE(pool.count(t));
    object_free(one);
    object_free(x);
}

// The only test that uses the medium pool, so that its slots have no threads
// yet the first time it runs in a process.
TEST_F(WorkerPoolThreads, ThreadsStartOnFirstUseAndAFailedStartRunsHere)
{
    // Static because pool threads outlive the test: when tests repeat in one process, the slots
    // already have threads and no start is left to fail.
    static bool medium_pool_fresh = true;
    if (!medium_pool_fresh)
        GTEST_SKIP() << "the medium pool's threads started in an earlier repetition";
    medium_pool_fresh = false;
    const auto here = std::this_thread::get_id();
    probe failed, started, reused;
    parallel_task *x = parallel_task_new(&failed, note, 4);
    x->priority = 4;
    // Four workers need three thread starts, since the last one uses the caller. Making the next
    // three fail leaves the pool without a single thread.
    qor_systhread_failnext(3);
    parallel_task_execute(x); // would wait forever for bands nobody runs
    // Clears the failure count so that the second execution can start its threads, even if fewer
    // than three starts were attempted.
    qor_systhread_failnext(0);
    EXPECT_EQ(failed.runs.load(), 4);
    EXPECT_EQ(threads_of(failed, 0, 4), std::set<std::thread::id>{here});

    // A failed start is not remembered: the same task now gets three new threads, and the third
    // execution finds them again.
    parallel_task_data(x, &started);
    parallel_task_execute(x);
    parallel_task_data(x, &reused);
    parallel_task_execute(x);
    std::set<std::thread::id> pool = threads_of(started, 0, 3);
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_FALSE(pool.count(here));
    EXPECT_EQ(threads_of(reused, 0, 3), pool);
    object_free(x);
}

TEST_F(WorkerPoolThreads, BenchmarkTimesAndPrint)
{
    probe p;
    parallel_task *x = parallel_task_new(&p, note, 2);
    parallel_task_execute(x);
    // With benchmark at 0 no clock values are stored, so the times keep their initial zeros.
    EXPECT_EQ(x->begintime, 0);
    EXPECT_EQ(x->endtime, 0);
    for (long k = 0; k < 2; ++k) {
        EXPECT_EQ(worker(x, k)->begintime, 0);
        EXPECT_EQ(worker(x, k)->endtime, 0);
    }

    x->benchmark = 1;
    parallel_task_execute(x);
    EXPECT_GT(x->begintime, 0);
    EXPECT_GE(x->endtime, x->begintime);
    for (long k = 0; k < 2; ++k) {
        // The task's interval encloses those of its workers: it begins no later than each of them
        // and ends no earlier.
        EXPECT_GE(worker(x, k)->begintime, x->begintime);
        EXPECT_LE(worker(x, k)->endtime, x->endtime);
    }

    test::console_capture console;
    parallel_task_benchprint(x);
    auto lines = console.texts(QOR_CONSOLE_POST);
    // Four lines for the task, one for each of the two workers and one for the average make seven.
    ASSERT_EQ(lines.size(), 7u);
    const char *starts[] = {"PARALLEL BENCH", "PROCESSOR COUNT: ", "WORKER COUNT: 2", "TOTAL TASK TIME:  ",
                            "WORKER[0] TIME:  ", "WORKER[1] TIME:  ", "AVERAGE WORKER TIME: "};
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The measured times after the prefixes differ from run to run.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(starts[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines[1], "PROCESSOR COUNT: " + std::to_string(systhread_processorcount()));
    for (const auto &l : console.lines)
        EXPECT_EQ(l.object, x);
    object_free(x);
}

TEST_F(WorkerPoolThreads, ASecondTaskOnABusyPoolRunsOnItsCaller)
{
    probe outer, inner;
    // Both tasks keep the default priority 0 and so compete for the same pool.
    parallel_task *in = parallel_task_new(&inner, note, 3);
    outer.inner = in;
    parallel_task *x = parallel_task_new(&outer, execute_inner_last, 3);
    test::console_capture console;
    parallel_task_execute(x);
    EXPECT_EQ(outer.runs.load(), 3);
    EXPECT_EQ(inner.runs.load(), 3);
    // All three inner workers ran here: a task that finds its pool busy does its work on the
    // calling thread instead of waiting, which would deadlock inside the outer task.
    EXPECT_EQ(threads_of(inner, 0, 3), std::set<std::thread::id>{std::this_thread::get_id()});
    auto errors = console.texts(QOR_CONSOLE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The number in the parentheses is left unchecked; only the text on both sides of it is
    // compared.
    EXPECT_EQ(errors[0].rfind("our pool count isn't zero (", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("), must be calling from the wrong thread...living dangerously"), std::string::npos);

    // The pool serves the next task normally.
    probe after;
    parallel_task_data(in, &after);
    parallel_task_execute(in);
    // Worker 2 is left out of the range because the last worker belongs on the caller even when
    // the pool is free.
    EXPECT_FALSE(threads_of(after, 0, 2).count(std::this_thread::get_id()));
    object_free(x);
    object_free(in);
}

} // namespace

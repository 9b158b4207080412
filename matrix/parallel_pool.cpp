// Worker pools, tasks and workers: the threads that run the bands of a split
// calculation. A task of N workers hands workers 0 to N - 2 to the slots of
// one pool, runs the last worker itself and waits for the count-down. The
// hand-over is one store and the count-down one atomic decrement per band;
// mutexes and conditions serve only threads that went to sleep.
#include "core/class_spec.hpp"
#include "qor/attr.h"
#include "vexil/parallel.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>

namespace {

constexpr int64_t max_workers = VXL_PARALLEL_MAX_WORKERS;

struct worker_pool;

// A slot's thread spins on its pool's start word and then sleeps on the slot's
// condition; it runs its worker holding no lock. Each slot has a cache line.
struct alignas(64) thread_slot {
    qor_systhread thread;      // null until the slot first receives work; only the executing caller writes it
    qor_systhread_mutex mutex; // guards the thread's sleep
    qor_systhread_cond cond;   // signalled when work is handed to a sleeping thread
    std::atomic<parallel_worker *> worker;
    std::atomic<uint64_t> turn; // the start at which worker was handed over
    std::atomic<bool> sleeping;
    uint64_t first_turn; // the start before the thread was made, read by it once
    worker_pool *pool;
};

// One store of the start word hands every band of a calculation over; the
// count of bands handed over counts down once per band.
struct worker_pool {
    alignas(64) std::atomic<uint64_t> start;
    alignas(64) std::atomic<int64_t> count;
    std::atomic<bool> waiting; // the caller sleeps on cond
    qor_systhread_mutex mutex;
    qor_systhread_cond cond;
    std::atomic<bool> busy; // a task is executing on this pool
    thread_slot slots[max_workers];
};

// Constant-initialised; parallel_init gives them their mutexes and conditions.
worker_pool low_pool, medium_pool, high_pool;

qor_class *task_class = nullptr;
qor_class *worker_class = nullptr;

// Waking a parked thread costs hundreds of microseconds on these machines,
// one that is still spinning a few, so every wait polls this long first.
constexpr auto spin_budget = std::chrono::microseconds(100);

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// True as soon as done() holds; false once the budget is spent.
// After the first few microseconds the spinning also yields the processor:
// on a loaded machine the thread being waited for may be the one that needs it.
template <class Done> bool spin_until(Done done)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto yielding = start + spin_budget / 20, until = start + spin_budget;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            cpu_relax();
        }
        const auto now = clock::now();
        if (now >= until)
            return done();
        if (now >= yielding)
            std::this_thread::yield();
    }
}

// Sleeps on the condition until done() holds. The flag tells the waking side
// to signal: set before done() is checked again and read after the waking
// side made done() true, both sequentially consistent, so one of the two
// sides always sees the other.
template <class Done> void sleep_until(qor_systhread_mutex m, qor_systhread_cond c, std::atomic<bool> &sleeping, Done done)
{
    systhread_mutex_lock(m);
    sleeping.store(true);
    while (!done())
        systhread_cond_wait(c, m);
    sleeping.store(false, std::memory_order_relaxed);
    systhread_mutex_unlock(m);
}

// Wakes a side that sleep_until put to sleep, after done() was made true. Taking
// the mutex waits until a sleeper that has set its flag is inside its wait.
void wake(qor_systhread_mutex m, qor_systhread_cond c, const std::atomic<bool> &sleeping)
{
    if (!sleeping.load())
        return;
    systhread_mutex_lock(m);
    systhread_mutex_unlock(m);
    systhread_cond_signal(c);
}

worker_pool &pool_of(const parallel_task *x)
{
    switch (x->priority) {
    case 8: return high_pool;
    case 4: return medium_pool;
    default: return low_pool;
    }
}

parallel_worker *worker_at(const parallel_task *x, int64_t k)
{
    return static_cast<parallel_worker *>(linklist_getindex(x->workers, long(k)));
}

double bench_time(const parallel_task *x)
{
    return x && x->benchmark ? systimer_gettime() : 0;
}

// The body of a pool thread; it never returns. It runs its slot's worker at
// each start that handed it one and counts down; the last band down wakes
// the caller if it sleeps.
void *parallel_threadproc(void *arg)
{
    auto *slot = static_cast<thread_slot *>(arg);
    worker_pool *pool = slot->pool;
    uint64_t seen = slot->first_turn;
    auto started = [&] { return pool->start.load() != seen; };
    for (;;) {
        if (!spin_until(started))
            sleep_until(slot->mutex, slot->cond, slot->sleeping, started);
        seen = pool->start.load();
        // A start that handed this slot nothing; the count cannot reach 0, and
        // the slot be handed the next start's work, while this slot has work.
        if (slot->turn.load(std::memory_order_relaxed) != seen)
            continue;
        parallel_worker_execute(slot->worker.load(std::memory_order_relaxed));
        if (pool->count.fetch_sub(1) == 1)
            wake(pool->mutex, pool->cond, pool->waiting);
    }
}

// Starts the slot's thread unless it has one, before the start `next`.
void parallel_thread_init(thread_slot *slot, uint64_t next)
{
    if (slot->thread)
        return;
    slot->first_turn = next - 1;
    systhread_create(parallel_threadproc, slot, 0, 0, 0, &slot->thread);
}

void parallel_thread_pool_init(worker_pool *pool)
{
    for (thread_slot &slot : pool->slots) {
        slot.thread = nullptr;
        systhread_mutex_new(&slot.mutex, 0);
        systhread_cond_new(&slot.cond, 0);
        slot.pool = pool;
    }
    systhread_mutex_new(&pool->mutex, 0);
    systhread_cond_new(&pool->cond, 0);
}

// Hands workers 0 to N - 2 to their slots with one store of the start word,
// waking the slots' threads that sleep. Workers whose slot has no thread and
// cannot start one are left in `here` for the caller.
void hand_over(worker_pool &pool, parallel_task *x, parallel_worker **here, int64_t &nhere)
{
    const uint64_t next = pool.start.load(std::memory_order_relaxed) + 1;
    bool handed[max_workers] = {};
    int64_t count = 0;
    for (int64_t k = 0; k + 1 < x->workercount; ++k) {
        parallel_worker *w = worker_at(x, k);
        if (!w)
            continue;
        thread_slot &slot = pool.slots[k];
        parallel_thread_init(&slot, next);
        if (!slot.thread) {
            here[nhere++] = w;
            continue;
        }
        slot.worker.store(w, std::memory_order_relaxed);
        slot.turn.store(next, std::memory_order_relaxed);
        handed[k] = true;
        ++count;
    }
    pool.count.store(count, std::memory_order_relaxed);
    pool.start.store(next);
    for (int64_t k = 0; k + 1 < x->workercount; ++k)
        if (handed[k])
            wake(pool.slots[k].mutex, pool.slots[k].cond, pool.slots[k].sleeping);
}

void wait_for_count_down(worker_pool &pool)
{
    auto finished = [&pool] { return pool.count.load() == 0; };
    if (!spin_until(finished))
        sleep_until(pool.mutex, pool.cond, pool.waiting, finished);
}

void run_all_here(parallel_task *x)
{
    for (int64_t k = 0; k < x->workercount; ++k)
        if (parallel_worker *w = worker_at(x, k))
            parallel_worker_execute(w);
}

void parallel_task_free(parallel_task *x)
{
    if (x->workers)
        object_free(x->workers); // frees the workers with the list
}

void *task_new_method(void *data, void *proc, void *count)
{
    return parallel_task_new(data, reinterpret_cast<parallel_workerproc>(proc), int64_t(intptr_t(count)));
}

void *worker_new_method(void *data, void *proc, void *task)
{
    return parallel_worker_new(data, reinterpret_cast<parallel_workerproc>(proc),
                               static_cast<parallel_task *>(task));
}

// Made on the classes' first use, which may come before the library's start-up
// made its type symbols.
#define POOL_SYMBOLS(S, T) S(nobox) T(char_, "char") T(long_, "long") S(float64)
VXL_SYMBOLS(syms, POOL_SYMBOLS);

// A class of "nobox" with its obex at the offset. Its attributes are of the
// host's own attribute class, as it may be made before the library's
// attribute classes exist.
qor_class *make_class(const vxl::class_spec &spec, long obex)
{
    qor_class *c = class_new(spec.name, spec.mnew, spec.mfree, spec.size, nullptr, spec.new_type, 0);
    if (!c) {
        object_error(nullptr, "%s: could not make the class", spec.name);
        return nullptr;
    }
    class_obexoffset_set(c, obex);
    for (const vxl::attr_row &r : spec.attrs)
        if (void *a = attr_offset_new(r.name, *r.type, r.flags, r.get, r.set, long(r.offset)))
            if (class_addattr(c, a) != QOR_ERR_NONE)
                object_free(a);
    vxl::add_methods(c, spec.methods);
    class_register(syms().nobox, c);
    return c;
}

const vxl::method_row task_messages[] = {
    {"execute", QOR_METHOD(parallel_task_execute), QOR_A_NOTHING},
    {"cancel", QOR_METHOD(parallel_task_cancel), QOR_A_NOTHING},
    {"workerproc", QOR_METHOD(parallel_task_workerproc)},
    {"data", QOR_METHOD(parallel_task_data)},
};

const vxl::method_row worker_messages[] = {
    {"execute", QOR_METHOD(parallel_worker_execute), QOR_A_NOTHING},
};

void make_classes()
{
    const syms_t &s = syms();
    const vxl::attr_row task_attrs[] = {
        {"benchmark", &s.char_, 0, offsetof(parallel_task, benchmark)},
        {"priority", &s.char_, 0, offsetof(parallel_task, priority)},
        {"iteration", &s.long_, 0, offsetof(parallel_task, iteration)},
        {"begintime", &s.float64, 0, offsetof(parallel_task, begintime)},
        {"endtime", &s.float64, 0, offsetof(parallel_task, endtime)},
    };
    task_class = make_class({"parallel_task", QOR_METHOD(task_new_method), QOR_METHOD(parallel_task_free),
                             sizeof(parallel_task), QOR_A_CANT, task_messages, task_attrs},
                            offsetof(parallel_task, obex));
    const vxl::attr_row worker_attrs[] = {
        {"id", &s.long_, 0, offsetof(parallel_worker, id)},
        {"begintime", &s.float64, 0, offsetof(parallel_worker, begintime)},
        {"endtime", &s.float64, 0, offsetof(parallel_worker, endtime)},
    };
    // A worker owns nothing, so it needs no destructor.
    worker_class = make_class({"parallel_worker", QOR_METHOD(worker_new_method), nullptr,
                               sizeof(parallel_worker), QOR_A_CANT, worker_messages, worker_attrs},
                              offsetof(parallel_worker, obex));
}

} // namespace

namespace vxl {

// The task and worker classes and the three pools; once per process.
void parallel_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        make_classes();
        parallel_thread_pool_init(&low_pool);
        parallel_thread_pool_init(&medium_pool);
        parallel_thread_pool_init(&high_pool);
    });
}

} // namespace vxl

extern "C" {

VXL_API long parallel_processorcount(void)
{
    return systhread_processorcount();
}

VXL_API parallel_task *parallel_task_new(void *data, parallel_workerproc proc, int64_t count)
{
    if (!proc)
        return nullptr;
    vxl::parallel_init();
    auto *x = static_cast<parallel_task *>(object_alloc(task_class));
    if (!x)
        return nullptr;
    if (count < 1)
        count = parallel_processorcount();
    x->data = data;
    x->workerproc = proc;
    x->workercount = count < 1 ? 1 : count > max_workers ? max_workers : count;
    x->workers = linklist_new();
    if (!x->workers) {
        object_free(x);
        return nullptr;
    }
    for (int64_t k = 0; k < x->workercount; ++k) {
        parallel_worker *w = parallel_worker_new(data, proc, x);
        if (!w) {
            object_free(x);
            return nullptr;
        }
        w->id = k;
        if (linklist_append(x->workers, w) < 0) {
            object_free(w);
            object_free(x);
            return nullptr;
        }
    }
    return x;
}

VXL_API long parallel_task_execute(parallel_task *x)
{
    if (!x)
        return 0;
    worker_pool &pool = pool_of(x);
    x->begintime = bench_time(x);
    if (pool.busy.exchange(true, std::memory_order_acquire)) {
        // Another task holds this pool's slots and count: sharing them would
        // let one task return before its workers are done, so this one runs
        // wholly on the calling thread.
        object_error(nullptr,
                     "our pool count isn't zero (%d), must be calling from the wrong thread...living dangerously",
                     int(pool.count.load(std::memory_order_relaxed)));
        run_all_here(x);
        x->endtime = bench_time(x);
        return 0;
    }
    parallel_worker *here[max_workers];
    int64_t nhere = 0;
    hand_over(pool, x, here, nhere);
    for (int64_t i = 0; i < nhere; ++i)
        parallel_worker_execute(here[i]);
    if (parallel_worker *last = worker_at(x, x->workercount - 1))
        parallel_worker_execute(last);
    wait_for_count_down(pool);
    pool.busy.store(false, std::memory_order_release);
    x->endtime = bench_time(x);
    return 0;
}

VXL_API long parallel_task_cancel(parallel_task *x)
{
    if (x)
        x->cancel = 1;
    return 0;
}

VXL_API long parallel_task_workerproc(parallel_task *x, parallel_workerproc proc)
{
    if (!x)
        return 0;
    x->workerproc = proc;
    for (int64_t k = 0; k < x->workercount; ++k)
        if (parallel_worker *w = worker_at(x, k))
            w->workerproc = proc;
    return 0;
}

VXL_API long parallel_task_data(parallel_task *x, void *data)
{
    if (!x)
        return 0;
    x->data = data;
    for (int64_t k = 0; k < x->workercount; ++k)
        if (parallel_worker *w = worker_at(x, k))
            w->data = data;
    return 0;
}

VXL_API void parallel_task_benchprint(parallel_task *x)
{
    if (!x)
        return;
    object_post(x, "PARALLEL BENCH");
    object_post(x, "PROCESSOR COUNT: %d", int(parallel_processorcount()));
    object_post(x, "WORKER COUNT: %d", int(x->workercount));
    object_post(x, "TOTAL TASK TIME:  %f", x->endtime - x->begintime);
    double sum = 0;
    for (int64_t k = 0; k < x->workercount; ++k) {
        if (parallel_worker *w = worker_at(x, k)) {
            double t = w->endtime - w->begintime;
            object_post(x, "WORKER[%d] TIME:  %f", int(k), t);
            sum += t;
        } else {
            object_post(x, "error trying to print worker[%d]", int(k));
        }
    }
    object_post(x, "AVERAGE WORKER TIME: %f", sum / double(x->workercount));
}

VXL_API parallel_worker *parallel_worker_new(void *data, parallel_workerproc proc, parallel_task *task)
{
    if (!proc || !task)
        return nullptr;
    vxl::parallel_init();
    auto *w = static_cast<parallel_worker *>(object_alloc(worker_class));
    if (!w)
        return nullptr;
    w->data = data;
    w->workerproc = proc;
    w->task = task;
    return w;
}

VXL_API long parallel_worker_execute(parallel_worker *w)
{
    if (!w)
        return 0;
    w->begintime = bench_time(w->task);
    if (w->workerproc)
        w->workerproc(w);
    w->endtime = bench_time(w->task);
    return 0;
}

} // extern "C"

// The main thread's queue: deferred calls and queue elements.
#include "internal.hpp"
#include "runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <new>
#include <thread>

// Carries work from other threads to whichever thread pumps the queue. Deferred calls and queue
// elements share one deque, and run_one takes entries from its front and runs them with the lock
// released. A deferred call is an entry of its own, while an element has at most one waiting entry
// however often it is set. The element's flags change only under the queue's lock, which lets
// qelem_free decide whether to delete it at once or leave that to the pump.
struct qor_qelem {
    void *object;
    qor_method fn;
    bool queued;  // waiting in the queue: setting it again changes nothing
    bool running; // its function is running: freeing it waits for the end
    bool doomed;  // freed while running: the pump frees it afterwards
};

namespace {

// A deferred call, or a queue element when qelem is set.
struct entry {
    void *object = nullptr;
    qor_deferfn fn = nullptr;
    qor_symbol *sym = nullptr;
    std::vector<qor_atom> atoms;
    qor_qelem *qelem = nullptr;
};

struct queue_state {
    std::mutex lock;
    std::condition_variable queued;
    std::deque<entry> entries;
    // The thread that first touches the queue counts as the main one until qor_main_thread_claim
    // names another.
    std::thread::id main_thread = std::this_thread::get_id();
};

queue_state &queue()
{
    static queue_state *q = new queue_state;
    return *q;
}

void *enqueue(void *o, qor_deferfn fn, qor_symbol *s, long argc, qor_atom *argv)
{
    entry e;
    e.object = o;
    e.fn = fn;
    e.sym = s;
    // The atoms are copied because the caller's array may be gone by the time the call runs.
    if (argc > 0 && argv)
        e.atoms.assign(argv, argv + argc);
    queue_state &q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.entries.push_back(std::move(e));
    }
    q.queued.notify_one();
    return &q; // a token: the entry itself is owned by the queue
}

void set_qelem(qor_qelem *qe, bool front)
{
    if (!qe)
        return;
    queue_state &q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        // A second set before the run adds nothing, and it does not move a waiting element to the
        // front either.
        if (qe->queued || qe->doomed)
            return;
        qe->queued = true;
        entry e;
        e.qelem = qe;
        if (front)
            q.entries.push_front(std::move(e));
        else
            q.entries.push_back(std::move(e));
    }
    q.queued.notify_one();
}

// Caller holds the lock.
void drop_qelem(queue_state &q, qor_qelem *qe)
{
    if (!qe->queued)
        return;
    std::erase_if(q.entries, [qe](const entry &e) { return e.qelem == qe; });
    qe->queued = false;
}

// Runs one entry; false when the queue is empty.
bool run_one(queue_state &q)
{
    entry e;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (q.entries.empty())
            return false;
        e = std::move(q.entries.front());
        q.entries.pop_front();
        // The flags change under the same lock as the removal, so no other thread sees the element
        // as neither queued nor running. Clearing queued before the call lets the function set its
        // own element again.
        if (e.qelem) {
            e.qelem->queued = false;
            e.qelem->running = true;
        }
    }
    if (!e.qelem) {
        e.fn(e.object, e.sym, long(e.atoms.size()), e.atoms.empty() ? nullptr : e.atoms.data());
        return true;
    }
    qor_qelem *qe = e.qelem;
    // The stored pointer has a generic type and must be cast back to the one-argument form before
    // the call.
    reinterpret_cast<void (*)(void *)>(reinterpret_cast<void (*)()>(qe->fn))(qe->object);
    bool doomed;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        qe->running = false;
        // Read under the lock, because once running is false another thread may free the element;
        // after this only a doomed one is touched.
        doomed = qe->doomed;
    }
    if (doomed)
        delete qe;
    return true;
}

} // namespace

namespace qor {

void queue_object_freed(void *o)
{
    queue_state &q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        std::erase_if(q.entries, [o](const entry &e) {
            if (!e.qelem)
                return e.object == o;
            if (e.qelem->object != o)
                return false;
            e.qelem->queued = false;
            return true;
        });
    }
    // Called after the queue's lock is released: it may wait for a running clock, and that clock's
    // function may need the queue.
    clocks_object_freed(o);
}

} // namespace qor

extern "C" {

QOR_API void *defer(void *o, qor_deferfn fn, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!fn)
        return nullptr;
    // On the main thread the call happens at once with the caller's own atoms, so a null return
    // there does not mean failure.
    if (systhread_ismainthread()) {
        fn(o, s, argc, argv);
        return nullptr;
    }
    return enqueue(o, fn, s, argc, argv);
}

QOR_API void *defer_low(void *o, qor_deferfn fn, qor_symbol *s, long argc, qor_atom *argv)
{
    return fn ? enqueue(o, fn, s, argc, argv) : nullptr;
}

QOR_API qor_qelem *qelem_new(void *o, qor_method fn)
{
    if (!fn)
        return nullptr;
    return new (std::nothrow) qor_qelem{o, fn, false, false, false};
}

QOR_API void qelem_set(qor_qelem *q)
{
    set_qelem(q, false);
}

QOR_API void qelem_front(qor_qelem *q)
{
    set_qelem(q, true);
}

// Cancels a waiting run only; a function that has already started carries on.
QOR_API void qelem_unset(qor_qelem *qe)
{
    if (!qe)
        return;
    queue_state &q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    drop_qelem(q, qe);
}

QOR_API void qelem_free(qor_qelem *qe)
{
    if (!qe)
        return;
    queue_state &q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        drop_qelem(q, qe);
        if (qe->running) {
            qe->doomed = true;
            return;
        }
    }
    delete qe;
}

QOR_API long qor_queue_pump(void)
{
    queue_state &q = queue();
    long ran = 0;
    // Entries added by the functions being run are taken in the same pump and counted too.
    while (run_one(q))
        ++ran;
    return ran;
}

QOR_API long qor_queue_pumpwait(long milliseconds)
{
    queue_state &q = queue();
    {
        std::unique_lock<std::mutex> guard(q.lock);
        // The predicate guards against spurious wake-ups and returns at once if work is already
        // waiting. A negative time such as -5 becomes 0.
        q.queued.wait_for(guard, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                          [&q] { return !q.entries.empty(); });
    }
    return qor_queue_pump();
}

QOR_API void qor_main_thread_claim(void)
{
    queue_state &q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.main_thread = std::this_thread::get_id();
}

QOR_API int systhread_ismainthread(void)
{
    queue_state &q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    return q.main_thread == std::this_thread::get_id();
}

} // extern "C"

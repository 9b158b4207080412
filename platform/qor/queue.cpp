// The main thread's queue.
#include "internal.hpp"

#include <algorithm>
#include <deque>
#include <thread>

namespace {

struct entry {
    void *object;
    qor_deferfn fn;
    qor_symbol *sym;
    std::vector<qor_atom> atoms;
};

struct queue_state {
    std::mutex lock;
    std::deque<entry> entries;
    std::thread::id main_thread = std::this_thread::get_id();
};

queue_state &queue()
{
    static queue_state *q = new queue_state;
    return *q;
}

void *enqueue(void *o, qor_deferfn fn, qor_symbol *s, long argc, qor_atom *argv)
{
    entry e{o, fn, s, {}};
    if (argc > 0 && argv)
        e.atoms.assign(argv, argv + argc);
    queue_state &q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.entries.push_back(std::move(e));
    return &q; // a token: the entry itself is owned by the queue
}

} // namespace

namespace qor {

void queue_object_freed(void *o)
{
    queue_state &q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    std::erase_if(q.entries, [o](const entry &e) { return e.object == o; });
}

} // namespace qor

extern "C" {

QOR_API void *defer(void *o, qor_deferfn fn, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!fn)
        return nullptr;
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

QOR_API long qor_queue_pump(void)
{
    queue_state &q = queue();
    long ran = 0;
    for (;;) {
        entry e;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.entries.empty())
                return ran;
            e = std::move(q.entries.front());
            q.entries.pop_front();
        }
        e.fn(e.object, e.sym, long(e.atoms.size()), e.atoms.empty() ? nullptr : e.atoms.data());
        ++ran;
    }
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

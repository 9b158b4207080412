// A table that evaluations build on first use, whichever threads they run
// on. Readers take the published pointer; a reader that finds none builds
// the table under its owner's lock, after looking again, and publishes it
// only once it is whole, so concurrent first evaluations build it once and
// none reads it half made. Setters, which never run beside evaluations,
// discard a table and build it again in place.
#pragma once

#include <atomic>
#include <mutex>

namespace vxl::functor {

template <class T> class lazy {
public:
    T *get() const { return table_.load(std::memory_order_acquire); }

    // build() returns the whole table or null (memory ran out); null is
    // tried again by the next reader.
    template <class Build> T *get_or_build(std::mutex &owner, Build build)
    {
        if (T *t = get())
            return t;
        std::lock_guard<std::mutex> hold(owner);
        if (T *t = table_.load(std::memory_order_relaxed))
            return t;
        T *t = build();
        table_.store(t, std::memory_order_release);
        return t;
    }

    // For setters and destructors: the table, no longer published.
    T *take() { return table_.exchange(nullptr, std::memory_order_acq_rel); }
    void publish(T *t) { table_.store(t, std::memory_order_release); }

private:
    std::atomic<T *> table_{nullptr};
};

} // namespace vxl::functor

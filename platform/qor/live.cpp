// The set of live objects: every object from its allocation to its free.
// Every typed message and every check of a pointer from outside asks it, so
// a lookup takes no lock and writes nothing: the set is an open-addressed
// table of atomic words under a sequence count. Inserts and removals, one
// word each, are serialised by a mutex; only a rebuild (dropping removed
// entries, or a larger table) moves entries, and lookups that overlap one
// start again. Replaced tables are kept, so a lookup still reading one reads
// valid memory.
#include "internal.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uintptr_t empty = 0, removed = 1; // no object lives at these addresses

struct table {
    explicit table(size_t capacity) : mask(capacity - 1), slots(new std::atomic<uintptr_t>[capacity]) {}
    size_t mask;
    std::unique_ptr<std::atomic<uintptr_t>[]> slots; // value-initialised: empty
};

struct live_set {
    std::mutex lock;                    // serialises writers
    std::atomic<uint64_t> sequence{0};  // odd while a rebuild moves entries
    std::atomic<table *> current{nullptr};
    std::vector<std::unique_ptr<table>> tables; // every table made, the current one last
    size_t used = 0, live = 0;                  // slots not empty; slots holding an object
};

live_set &set()
{
    static live_set *s = new live_set;
    return *s;
}

size_t home(uintptr_t o, size_t mask)
{
    return size_t(((o >> 4) * 0x9E3779B97F4A7C15ull) >> 24) & mask;
}

// Writes o into the first free slot of its chain; the writer holds the lock.
bool place(table &t, uintptr_t o)
{
    for (size_t i = home(o, t.mask);; i = (i + 1) & t.mask) {
        const uintptr_t v = t.slots[i].load(std::memory_order_relaxed);
        if (v == empty || v == removed) {
            t.slots[i].store(o, std::memory_order_release);
            return v == empty;
        }
    }
}

// Keeps at least half of the slots empty, so every chain ends: removed
// entries are dropped in place, or the live ones move to a table twice as
// large when they fill a quarter of it.
void make_room(live_set &s)
{
    table *t = s.current.load(std::memory_order_relaxed);
    if (t && (s.used + 1) * 2 <= t->mask + 1)
        return;
    std::vector<uintptr_t> objects;
    if (t)
        for (size_t i = 0; i <= t->mask; ++i)
            if (const uintptr_t v = t->slots[i].load(std::memory_order_relaxed); v > removed)
                objects.push_back(v);
    const bool grow = !t || (s.live + 1) * 4 > t->mask + 1;
    // Every store below is a release, so a lookup that sees one of them also
    // sees the odd count and starts again.
    s.sequence.fetch_add(1, std::memory_order_relaxed);
    if (grow) {
        s.tables.push_back(std::make_unique<table>(t ? 2 * (t->mask + 1) : 4096));
        t = s.tables.back().get();
        s.current.store(t, std::memory_order_release);
    } else {
        for (size_t i = 0; i <= t->mask; ++i)
            t->slots[i].store(empty, std::memory_order_release);
    }
    for (uintptr_t o : objects)
        place(*t, o);
    s.used = s.live = objects.size();
    s.sequence.fetch_add(1, std::memory_order_release);
}

bool find(const table &t, uintptr_t o)
{
    for (size_t i = home(o, t.mask);; i = (i + 1) & t.mask) {
        const uintptr_t v = t.slots[i].load(std::memory_order_acquire);
        if (v == o)
            return true;
        if (v == empty)
            return false;
    }
}

} // namespace

namespace qor {

void live_insert(const void *o)
{
    live_set &s = set();
    std::lock_guard<std::mutex> guard(s.lock);
    make_room(s);
    if (place(*s.current.load(std::memory_order_relaxed), uintptr_t(o)))
        ++s.used;
    ++s.live;
}

bool live_take(const void *o)
{
    live_set &s = set();
    std::lock_guard<std::mutex> guard(s.lock);
    table *t = s.current.load(std::memory_order_relaxed);
    if (!t)
        return false;
    for (size_t i = home(uintptr_t(o), t->mask);; i = (i + 1) & t->mask) {
        const uintptr_t v = t->slots[i].load(std::memory_order_relaxed);
        if (v == empty)
            return false;
        if (v == uintptr_t(o)) {
            t->slots[i].store(removed, std::memory_order_release);
            --s.live;
            return true;
        }
    }
}

bool live_contains(const void *o)
{
    const live_set &s = set();
    for (;;) {
        const uint64_t before = s.sequence.load(std::memory_order_acquire);
        const table *t = s.current.load(std::memory_order_acquire);
        bool found = false;
        if (before % 2 == 0)
            found = t && find(*t, uintptr_t(o));
        // The acquiring loads above keep this one after them.
        if (before % 2 == 0 && s.sequence.load(std::memory_order_relaxed) == before)
            return found;
    }
}

} // namespace qor

extern "C" QOR_API long qor_live_objects(void **objects, long max)
{
    live_set &s = set();
    std::lock_guard<std::mutex> guard(s.lock);
    const table *t = s.current.load(std::memory_order_relaxed);
    long n = 0;
    for (size_t i = 0; t && i <= t->mask; ++i)
        if (const uintptr_t v = t->slots[i].load(std::memory_order_relaxed); v > removed) {
            if (objects && n < max)
                objects[n] = reinterpret_cast<void *>(v);
            ++n;
        }
    return n;
}

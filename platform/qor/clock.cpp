// The scheduler thread and its clocks, in virtual or real time.
#include "internal.hpp"
#include "runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <new>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_set>

struct qor_clock {
    void *object;
    qor_method fn;
    bool armed;
    double due; // scheduler milliseconds
    uint64_t seq;
    bool running;
    bool doomed; // freed by its own function: deleted when it returns
};

namespace {

using steady = std::chrono::steady_clock;
// Due time, then order of arming, so clocks due together fire in that order.
using slot = std::tuple<double, uint64_t, qor_clock *>;

struct sched_state {
    std::mutex lock;
    std::condition_variable wake; // the scheduler thread waits here
    std::condition_variable done; // callers wait here for a clock or an advance to finish
    std::unordered_set<qor_clock *> clocks;
    std::set<slot> armed;
    uint64_t next_seq = 0;
    bool real = false;
    double base = 0;                // virtual time, or the time at the switch to real time
    steady::time_point real_start{}; // when real time began
    bool advancing = false;
    double target = 0;
    bool started = false;
    std::thread::id thread;
};

sched_state &sched()
{
    static sched_state *s = new sched_state;
    return *s;
}

thread_local bool in_poll = false;

double now_locked(const sched_state &s)
{
    if (!s.real)
        return s.base;
    return s.base + std::chrono::duration<double, std::milli>(steady::now() - s.real_start).count();
}

bool on_scheduler(const sched_state &s)
{
    return s.started && std::this_thread::get_id() == s.thread;
}

void disarm(sched_state &s, qor_clock *c)
{
    if (c->armed)
        s.armed.erase(slot{c->due, c->seq, c});
    c->armed = false;
}

// Runs the first armed clock with the lock released around its function.
void fire(sched_state &s, std::unique_lock<std::mutex> &guard)
{
    qor_clock *c = std::get<2>(*s.armed.begin());
    disarm(s, c);
    c->running = true;
    guard.unlock();
    in_poll = true;
    reinterpret_cast<void (*)(void *)>(reinterpret_cast<void (*)()>(c->fn))(c->object);
    in_poll = false;
    guard.lock();
    c->running = false;
    if (c->doomed) {
        s.clocks.erase(c);
        delete c;
    }
    s.done.notify_all();
}

void scheduler_loop()
{
    sched_state &s = sched();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        if (!s.real) {
            if (!s.advancing) {
                s.wake.wait(guard);
            } else if (!s.armed.empty() && std::get<0>(*s.armed.begin()) <= s.target) {
                s.base = std::max(s.base, std::get<0>(*s.armed.begin()));
                fire(s, guard);
            } else {
                s.base = s.target;
                s.advancing = false;
                s.done.notify_all();
            }
            continue;
        }
        double t = now_locked(s);
        if (s.armed.empty()) {
            s.wake.wait(guard);
        } else if (double due = std::get<0>(*s.armed.begin()); due <= t) {
            fire(s, guard);
        } else {
            s.wake.wait_for(guard, std::chrono::duration<double, std::milli>(due - t));
        }
    }
}

// Caller holds the lock.
void ensure_thread(sched_state &s)
{
    if (s.started)
        return;
    std::thread t(scheduler_loop);
    s.thread = t.get_id();
    s.started = true;
    t.detach();
}

// Waits until the clock's function has returned, unless called from it.
void wait_idle(sched_state &s, std::unique_lock<std::mutex> &guard, qor_clock *c)
{
    if (on_scheduler(s))
        return;
    s.done.wait(guard, [c] { return !c->running; });
}

} // namespace

namespace qor {

void clocks_object_freed(void *o)
{
    sched_state &s = sched();
    std::unique_lock<std::mutex> guard(s.lock);
    for (qor_clock *c : s.clocks)
        if (c->object == o) {
            wait_idle(s, guard, c);
            disarm(s, c);
        }
}

} // namespace qor

extern "C" {

QOR_API qor_clock *clock_new(void *o, qor_method fn)
{
    if (!fn)
        return nullptr;
    qor::ensure_started(); // the calling thread, not the scheduler's, may become the main thread
    auto *c = new (std::nothrow) qor_clock{o, fn, false, 0, 0, false, false};
    if (!c)
        return nullptr;
    sched_state &s = sched();
    std::lock_guard<std::mutex> guard(s.lock);
    ensure_thread(s);
    s.clocks.insert(c);
    return c;
}

QOR_API void clock_delay(qor_clock *c, long milliseconds)
{
    if (!c)
        return;
    sched_state &s = sched();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (c->doomed)
            return;
        disarm(s, c);
        c->due = now_locked(s) + double(milliseconds > 0 ? milliseconds : 0);
        c->seq = s.next_seq++;
        c->armed = true;
        s.armed.insert(slot{c->due, c->seq, c});
    }
    s.wake.notify_one();
}

QOR_API void clock_unset(qor_clock *c)
{
    if (!c)
        return;
    sched_state &s = sched();
    std::unique_lock<std::mutex> guard(s.lock);
    wait_idle(s, guard, c);
    disarm(s, c);
}

QOR_API void clock_free(qor_clock *c)
{
    if (!c)
        return;
    sched_state &s = sched();
    std::unique_lock<std::mutex> guard(s.lock);
    wait_idle(s, guard, c);
    disarm(s, c);
    if (c->running) { // freed by its own function
        c->doomed = true;
        return;
    }
    s.clocks.erase(c);
    delete c;
}

QOR_API long sched_isinpoll(void)
{
    return in_poll ? 1 : 0;
}

QOR_API void qor_sched_realtime(int on)
{
    sched_state &s = sched();
    {
        std::unique_lock<std::mutex> guard(s.lock);
        s.done.wait(guard, [&s] { return !s.advancing; });
        if (bool(on) == s.real)
            return;
        s.base = now_locked(s);
        s.real = on;
        s.real_start = steady::now();
    }
    s.wake.notify_one();
}

QOR_API qor_err qor_sched_advance(long milliseconds)
{
    qor::ensure_started();
    sched_state &s = sched();
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.real || on_scheduler(s))
        return QOR_ERR_GENERIC;
    ensure_thread(s);
    s.done.wait(guard, [&s] { return !s.advancing; });
    s.target = s.base + double(milliseconds > 0 ? milliseconds : 0);
    s.advancing = true;
    s.wake.notify_one();
    s.done.wait(guard, [&s] { return !s.advancing; });
    return QOR_ERR_NONE;
}

QOR_API long sched_gettime(void)
{
    sched_state &s = sched();
    std::lock_guard<std::mutex> guard(s.lock);
    return long(now_locked(s));
}

} // extern "C"

// Threads, mutexes and conditions over POSIX threads.
#include "internal.hpp"

#include <atomic>
#include <chrono>
#include <new>
#include <pthread.h>
#include <thread>

// Wraps POSIX threads, mutexes and conditions in heap records whose pointers serve as handles, and
// turns their return codes into the host's errors. A handle lives from its create call until the
// matching free, or until the join in the case of a thread. The rest reports time and processor
// count, and can make thread creation fail on request.
struct qor_systhread_rec {
    pthread_t thread;
};

struct qor_systhread_mutex_rec {
    pthread_mutex_t m;
};

struct qor_systhread_cond_rec {
    pthread_cond_t c;
};

namespace {

// Atomic because several threads may be creating threads at once, and each must use up its own
// failure.
std::atomic<long> failures_to_inject{0};

// Set during static initialization; systimer_gettime counts from here.
const auto host_start = std::chrono::steady_clock::now();

qor_err result(int rc)
{
    return rc == 0 ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

} // namespace

extern "C" {

QOR_API qor_err systhread_create(qor_threadproc proc, void *arg, long stacksize, long, long,
                                 qor_systhread *thread)
{
    if (!proc || !thread)
        return QOR_ERR_INVALID_PTR;
    *thread = nullptr;
    // A failed exchange reloads n and tries again, so each injected failure is used exactly once:
    // after a request for 2, the next two valid calls fail and the third goes on.
    for (long n = failures_to_inject.load(); n > 0;)
        if (failures_to_inject.compare_exchange_weak(n, n - 1))
            return QOR_ERR_GENERIC;
    auto *t = new (std::nothrow) qor_systhread_rec;
    if (!t)
        return QOR_ERR_OUT_OF_MEM;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A size of 0 or less keeps the system's default stack.
    if (stacksize > 0)
        pthread_attr_setstacksize(&attr, size_t(stacksize));
    int rc = pthread_create(&t->thread, &attr, proc, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started, so nobody else will ever release the record.
        delete t;
        return QOR_ERR_GENERIC;
    }
    *thread = t;
    return QOR_ERR_NONE;
}

// Blocks until the thread ends and then deletes the record whatever the result, so a handle can be
// joined only once.
QOR_API qor_err systhread_join(qor_systhread thread, void **out)
{
    if (!thread)
        return QOR_ERR_INVALID_PTR;
    void *r = nullptr;
    int rc = pthread_join(thread->thread, &r);
    delete thread;
    if (out)
        *out = r;
    return result(rc);
}

QOR_API void systhread_sleep(long milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

QOR_API qor_err systhread_mutex_new(qor_systhread_mutex *mutex, long flags)
{
    if (!mutex)
        return QOR_ERR_INVALID_PTR;
    auto *m = new (std::nothrow) qor_systhread_mutex_rec;
    if (!m)
        return QOR_ERR_OUT_OF_MEM;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Only a recursive mutex may be locked again by the thread that already holds it.
    pthread_mutexattr_settype(&attr, flags & QOR_MUTEX_RECURSIVE ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_DEFAULT);
    int rc = pthread_mutex_init(&m->m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete m;
        *mutex = nullptr;
        return QOR_ERR_GENERIC;
    }
    *mutex = m;
    return QOR_ERR_NONE;
}

QOR_API qor_err systhread_mutex_free(qor_systhread_mutex mutex)
{
    if (!mutex)
        return QOR_ERR_INVALID_PTR;
    // The mutex must be unlocked and no longer in use, since its memory goes right after.
    pthread_mutex_destroy(&mutex->m);
    delete mutex;
    return QOR_ERR_NONE;
}

QOR_API qor_err systhread_mutex_lock(qor_systhread_mutex mutex)
{
    return mutex ? result(pthread_mutex_lock(&mutex->m)) : QOR_ERR_INVALID_PTR;
}

QOR_API qor_err systhread_mutex_unlock(qor_systhread_mutex mutex)
{
    return mutex ? result(pthread_mutex_unlock(&mutex->m)) : QOR_ERR_INVALID_PTR;
}

// Never blocks; a mutex that is already held gives the same general error as other failures.
QOR_API qor_err systhread_mutex_trylock(qor_systhread_mutex mutex)
{
    return mutex ? result(pthread_mutex_trylock(&mutex->m)) : QOR_ERR_INVALID_PTR;
}

QOR_API qor_err systhread_cond_new(qor_systhread_cond *cond, long)
{
    if (!cond)
        return QOR_ERR_INVALID_PTR;
    auto *c = new (std::nothrow) qor_systhread_cond_rec;
    // Deleting null is harmless, so one branch handles both a failed allocation and a failed
    // initialization.
    if (!c || pthread_cond_init(&c->c, nullptr) != 0) {
        delete c;
        *cond = nullptr;
        return QOR_ERR_GENERIC;
    }
    *cond = c;
    return QOR_ERR_NONE;
}

QOR_API qor_err systhread_cond_free(qor_systhread_cond cond)
{
    if (!cond)
        return QOR_ERR_INVALID_PTR;
    pthread_cond_destroy(&cond->c);
    delete cond;
    return QOR_ERR_NONE;
}

// The caller must hold the mutex, which is released during the wait and held again on return.
// Wake-ups can be spurious, so callers should test their condition in a loop.
QOR_API qor_err systhread_cond_wait(qor_systhread_cond cond, qor_systhread_mutex mutex)
{
    return cond && mutex ? result(pthread_cond_wait(&cond->c, &mutex->m)) : QOR_ERR_INVALID_PTR;
}

QOR_API qor_err systhread_cond_signal(qor_systhread_cond cond)
{
    return cond ? result(pthread_cond_signal(&cond->c)) : QOR_ERR_INVALID_PTR;
}

QOR_API qor_err systhread_cond_broadcast(qor_systhread_cond cond)
{
    return cond ? result(pthread_cond_broadcast(&cond->c)) : QOR_ERR_INVALID_PTR;
}

QOR_API double systimer_gettime(void)
{
    // Milliseconds with a fraction, from a clock that never runs backwards.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - host_start).count();
}

QOR_API long systhread_processorcount(void)
{
    unsigned n = std::thread::hardware_concurrency();
    // The library returns 0 when the number is unknown; callers then get 1.
    return n ? long(n) : 1;
}

QOR_API void qor_systhread_failnext(long n)
{
    // Replaces what was left of an earlier request instead of adding to it; 0 or less switches the
    // failures off.
    failures_to_inject.store(n > 0 ? n : 0);
}

} // extern "C"

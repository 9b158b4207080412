/* Threads, mutexes and conditions. */
#ifndef QOR_THREAD_H
#define QOR_THREAD_H

#include "qor/export.h"

QOR_BEGIN_DECLS

typedef struct qor_systhread_rec *qor_systhread;
typedef struct qor_systhread_mutex_rec *qor_systhread_mutex;
typedef struct qor_systhread_cond_rec *qor_systhread_cond;

typedef void *(*qor_threadproc)(void *arg);

/* Starts a thread running proc(arg); stack size and priority 0 take the
   defaults. QOR_ERR_GENERIC when the thread cannot be started. */
QOR_API qor_err systhread_create(qor_threadproc proc, void *arg, long stacksize, long priority,
                                 long flags, qor_systhread *thread);
/* Waits for the thread to end and releases it; its result through *result. */
QOR_API qor_err systhread_join(qor_systhread thread, void **result);
QOR_API void systhread_sleep(long milliseconds);

/* Flags 0: a plain mutex; QOR_MUTEX_RECURSIVE: one thread may lock it again. */
enum { QOR_MUTEX_RECURSIVE = 1 };
QOR_API qor_err systhread_mutex_new(qor_systhread_mutex *mutex, long flags);
QOR_API qor_err systhread_mutex_free(qor_systhread_mutex mutex);
QOR_API qor_err systhread_mutex_lock(qor_systhread_mutex mutex);
QOR_API qor_err systhread_mutex_unlock(qor_systhread_mutex mutex);
/* 0 when locked, non-zero when the mutex is held elsewhere. */
QOR_API qor_err systhread_mutex_trylock(qor_systhread_mutex mutex);

QOR_API qor_err systhread_cond_new(qor_systhread_cond *cond, long flags);
QOR_API qor_err systhread_cond_free(qor_systhread_cond cond);
/* Waits on the condition; the mutex (a plain one) is held on entry and on return. */
QOR_API qor_err systhread_cond_wait(qor_systhread_cond cond, qor_systhread_mutex mutex);
QOR_API qor_err systhread_cond_signal(qor_systhread_cond cond);
QOR_API qor_err systhread_cond_broadcast(qor_systhread_cond cond);

/* Milliseconds since the host started, with sub-millisecond resolution. */
QOR_API double systimer_gettime(void);
/* The number of processors. */
QOR_API long systhread_processorcount(void);

/* Tests: the next n systhread_create calls fail (0 restores). */
QOR_API void qor_systhread_failnext(long n);

QOR_END_DECLS

#endif

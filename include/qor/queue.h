/* The main thread's queue and its queue elements. */
#ifndef QOR_QUEUE_H
#define QOR_QUEUE_H

#include "qor/atom.h"

QOR_BEGIN_DECLS

/* A deferred call: fn(object, symbol, count, atoms). */
typedef void (*qor_deferfn)(void *o, qor_symbol *s, long argc, qor_atom *argv);

/* Runs fn at once on the main thread, else queues it for the main thread.
   The atoms are copied. Entries of an object freed before they run are dropped.
   Returns null when it ran at once, else a non-null token. */
QOR_API void *defer(void *o, qor_deferfn fn, qor_symbol *s, long argc, qor_atom *argv);
/* Always queues, even on the main thread. */
QOR_API void *defer_low(void *o, qor_deferfn fn, qor_symbol *s, long argc, qor_atom *argv);

/* A queue element runs fn(o) on the main thread. Setting it while it waits in
   the queue changes nothing, so however often it is set it runs once; once it
   has begun to run it may be set again. Freeing its object drops it from the
   queue. */
typedef struct qor_qelem qor_qelem;
/* fn is stored with QOR_METHOD and called as void fn(void *o). */
QOR_API qor_qelem *qelem_new(void *o, qor_method fn);
/* Queues it at the end. */
QOR_API void qelem_set(qor_qelem *q);
/* Queues it at the front, before everything waiting. */
QOR_API void qelem_front(qor_qelem *q);
/* Takes it out of the queue. */
QOR_API void qelem_unset(qor_qelem *q);
/* Unsets and frees it; safe from its own function. Null does nothing. */
QOR_API void qelem_free(qor_qelem *q);

/* Runs the queued entries on the calling thread, which must be the main
   thread, until the queue is empty, entries queued meanwhile included;
   returns how many ran. */
QOR_API long qor_queue_pump(void);
/* For a runner in real time: waits up to the given milliseconds for an entry
   when the queue is empty, then pumps; returns how many ran. */
QOR_API long qor_queue_pumpwait(long milliseconds);
/* The calling thread becomes the main thread (by default the first thread
   that uses the host). */
QOR_API void qor_main_thread_claim(void);
QOR_API int systhread_ismainthread(void);

QOR_END_DECLS

#endif

/* The main thread's queue. */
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

/* Runs the queued entries on the calling thread, which must be the main
   thread; returns how many ran. */
QOR_API long qor_queue_pump(void);
/* The calling thread becomes the main thread (by default the first thread
   that uses the host). */
QOR_API void qor_main_thread_claim(void);
QOR_API int systhread_ismainthread(void);

QOR_END_DECLS

#endif

/* Clocks, run on the host's scheduler thread. */
#ifndef QOR_CLOCK_H
#define QOR_CLOCK_H

#include "qor/export.h"

QOR_BEGIN_DECLS

/* A clock calls fn(o) on the scheduler thread when its delay has passed; it
   fires once per clock_delay. Freeing its object disarms it. */
typedef struct qor_clock qor_clock;
/* fn is stored with QOR_METHOD and called as void fn(void *o). */
QOR_API qor_clock *clock_new(void *o, qor_method fn);
/* Arms the clock to fire after the given milliseconds (below 0: 0) from now,
   replacing an earlier setting. */
QOR_API void clock_delay(qor_clock *c, long milliseconds);
/* Disarms it. Called on another thread while the clock's function runs, it
   waits for the function to end, so the clock stays unset. */
QOR_API void clock_unset(qor_clock *c);
/* Disarms and frees it, waiting in the same way; safe from its own function.
   Null does nothing. */
QOR_API void clock_free(qor_clock *c);

/* Non-zero only on the scheduler thread while it runs clocks. */
QOR_API long sched_isinpoll(void);

/* Scheduler time. By default it is virtual: it stands still until
   qor_sched_advance moves it on, so tests drive clocks deterministically. A
   runner switches to real time. */
QOR_API void qor_sched_realtime(int on);
/* Virtual time only: moves the time on by the given milliseconds and returns
   once the scheduler thread has run, in time order, every clock due by then,
   clocks armed meanwhile included. QOR_ERR_GENERIC in real time or on the
   scheduler thread. */
QOR_API qor_err qor_sched_advance(long milliseconds);
/* The scheduler time in whole milliseconds, virtual or real: the host clock
   that timed code reads. */
QOR_API long sched_gettime(void);

QOR_END_DECLS

#endif

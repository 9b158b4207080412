/* The host console, the global critical section. */
#ifndef QOR_CONSOLE_H
#define QOR_CONSOLE_H

#include "qor/export.h"

QOR_BEGIN_DECLS

enum {
    QOR_CONSOLE_POST = 0,
    QOR_CONSOLE_ERROR = 1,
    QOR_CONSOLE_CPOST = 2 /* process output of cpost */
};

/* Receives every console line: the object it is credited to (or null), its
   kind and its text. */
typedef void (*qor_console_sink)(void *context, void *object, int kind, const char *text);

/* Installs a sink; null restores the default, which prints posts and errors
   to stderr and cpost lines to stdout. Returns the previous sink. */
QOR_API qor_console_sink qor_console_setsink(qor_console_sink sink, void *context,
                                             void **previous_context);

QOR_API void object_post(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
QOR_API void object_error(void *o, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
QOR_API void post(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
QOR_API void cpost(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* The global critical section (pass null): one recursive lock of the process. */
QOR_API long critical_enter(void *section);
QOR_API long critical_exit(void *section);

QOR_END_DECLS

#endif

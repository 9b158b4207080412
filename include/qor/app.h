/* The host application object, bound to the symbol "qor". */
#ifndef QOR_APP_H
#define QOR_APP_H

#include "qor/atom.h"

QOR_BEGIN_DECLS

/* The host makes the application object at start-up and binds it to "qor".
   It records every message it receives, in order, from any thread. Its
   messages take atoms, so send them as typed messages: "setpollthrottle",
   "setqueuethrottle", "seteventinterval", "setsleep" (one long each),
   "showdoc" (a path name) and "openfilefront" (a file name). Its attribute
   "isruntime" (long, default 0) says whether the host runs as a runtime only. */

/* How many messages were recorded. */
QOR_API long qor_app_count(void);
/* The recorded message at the index; the atoms stay the recorder's until it
   is cleared. QOR_ERR_GENERIC outside the record. */
QOR_API qor_err qor_app_message(long index, qor_symbol **msg, long *argc, const qor_atom **argv);
QOR_API void qor_app_clear(void);

QOR_END_DECLS

#endif

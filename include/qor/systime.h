/* System time. */
#ifndef QOR_SYSTIME_H
#define QOR_SYSTIME_H

#include "qor/export.h"

QOR_BEGIN_DECLS

/* Sixtieths of a second since the system started. */
QOR_API uint64_t systime_ticks(void);
/* Milliseconds since the system started. */
QOR_API uint64_t systime_ms(void);

QOR_END_DECLS

#endif

/* Drag records: what is being dragged onto a box (a role and the file
   dropped) and the messages the boxes under it register for the drop. The
   host makes one per drag; tests make them to drive a drop. */
#ifndef QOR_DRAG_H
#define QOR_DRAG_H

#include "qor/object.h"

QOR_BEGIN_DECLS

typedef struct qor_drag qor_drag;

/* 1 when the drag carries the role (flags are unused, 0). */
QOR_API long drag_matchrole(qor_drag *d, qor_symbol *role, long flags);
/* On the drop, the receiver gets the message followed by the dropped file's
   name. Each receiver registers one message; a later one replaces it. */
QOR_API qor_err drag_addreceiver(qor_drag *d, void *receiver, qor_symbol *message);

/* ---- the stand-in's driving ---- */

/* A drag of a file (absolute name) in a role; free it with qor_drag_free. */
QOR_API qor_drag *qor_drag_new(qor_symbol *role, const char *filename);
QOR_API void qor_drag_free(qor_drag *d);
/* The message a receiver registered, or null. */
QOR_API qor_symbol *qor_drag_message(const qor_drag *d, const void *receiver);
/* Drops the file: each live receiver gets its message with the file name,
   in order of registration. Answers how many got one. */
QOR_API long qor_drag_drop(qor_drag *d);

QOR_END_DECLS

#endif

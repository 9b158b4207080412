/* Message buffers: host message text as atoms, and its evaluation. */
#ifndef QOR_BINBUF_H
#define QOR_BINBUF_H

#include "qor/path.h"

QOR_BEGIN_DECLS

/* An empty buffer, a host object freed with object_free. */
QOR_API void *binbuf_new(void);
/* Appends the atoms of a text (parsed as by atom_setparse). */
QOR_API qor_err binbuf_text(void *b, const char *text, long size);
/* Replaces the contents with the text of a file in a folder. Only text
   (binary 0) is read; binary buffers are refused. */
QOR_API qor_err binbuf_read(void *b, const char *name, short path, short binary);
/* The atoms, owned by the buffer. */
QOR_API qor_err binbuf_getatoms(void *b, long *count, qor_atom **atoms);
/* Sends each message (the atoms up to a ";", or up to a "," after which the
   next message goes to the same receiver) to the live object in the thing
   slot of its first word, as a typed message: the second word is the
   selector, the rest its atoms. A receiver that names no object, a message
   without a symbol selector and one the receiver does not understand are
   posted as errors and skipped; QOR_ERR_GENERIC when any was. */
QOR_API qor_err binbuf_eval(void *b);

QOR_END_DECLS

#endif

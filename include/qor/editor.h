/* The host's text editor, class "jed" in the "nobox" namespace, made with
   its owner object: private messages "title" (symbol), "settext" (text,
   copied; marks it dirty), "visible" (long) and "dirty" (long). Headless, it
   only keeps what it was told. */
#ifndef QOR_EDITOR_H
#define QOR_EDITOR_H

#include "qor/atom.h"

QOR_BEGIN_DECLS

typedef struct qor_editor_state {
    void *owner;
    qor_symbol *title;
    const char *text; /* the editor's own; valid until its next "settext" */
    long visible;
    long dirty;
} qor_editor_state;

/* QOR_ERR_INVALID_PTR for anything that is not a live editor. */
QOR_API qor_err qor_editor_get(void *editor, qor_editor_state *state);

QOR_END_DECLS

#endif

/* The host API. */
#ifndef QOR_QOR_H
#define QOR_QOR_H

#include "qor/export.h"
#include "qor/atom.h"
#include "qor/object.h"
#include "qor/message.h"
#include "qor/outlet.h"
#include "qor/patcher.h"
#include "qor/attr.h"
#include "qor/container.h"
#include "qor/symbolarray.h"
#include "qor/memory.h"
#include "qor/console.h"
#include "qor/systime.h"
#include "qor/queue.h"
#include "qor/thread.h"
#include "qor/clock.h"
#include "qor/file.h"
#include "qor/path.h"
#include "qor/binbuf.h"
#include "qor/prefs.h"
#include "qor/dialog.h"
#include "qor/image.h"
#include "qor/app.h"
#include "qor/refpage.h"
#include "qor/dictionary.h"
#include "qor/jpatcher.h"
#include "qor/dictionary_file.h"
#include "qor/drag.h"
#include "qor/editor.h"

/* Gathers the host's public headers behind one include and adds a table of shared symbols, reached
   through a single accessor function. */
QOR_BEGIN_DECLS

/* Common symbols made once, read by plug-ins. */
typedef struct qor_common_symbols {
    /* Compiled plug-ins carry these fields' offsets, so a new symbol goes after s_nobox; inserting
       or reordering would make plug-ins already built read the wrong one. */
    qor_symbol *s_nothing, *s_free, *s_notify, *s_get, *s_set, *s_classname, *s_vexil, *s_nobox;
} qor_common_symbols;

QOR_API qor_common_symbols *common_symbols_gettable(void);

QOR_END_DECLS

#endif

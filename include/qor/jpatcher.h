/* Patcher windows. A "jpatcher" (namespace "nobox") is made from a
   dictionary (object_new with the dictionary as its one argument; keys
   "defrect", "title", "bgcolor", "toolbarvisible", "statusbarvisible",
   "presentation", "toolbarid"). It records the "window" flag texts it is
   sent and applies them on "exec", keeps "vis", "invis", "fullscreen" and
   "front", and has one view, which draws into a native view record and
   hands mouse and key events to its listener and key delegate. Headless:
   tests drive the events and resizes with the qor_patcherview_ calls. */
#ifndef QOR_JPATCHER_H
#define QOR_JPATCHER_H

#include "qor/dictionary.h"
#include "qor/image.h"
#include "qor/object.h"

QOR_BEGIN_DECLS

typedef struct qor_jpatcher qor_jpatcher;
typedef struct qor_patcherview qor_patcherview;

/* A new patcher window from a dictionary (null for none); the classes are
   made on first use, after which "jpatcher" can also be made by name. */
QOR_API void *jpatcher_new(qor_dictionary *d);

/* What the patcher window shows, for tests. */
typedef struct qor_jpatcher_state {
    double rect[4];          /* x, y, width, height */
    long visible, fullscreen, fronts, execs;
    long floating, grow, titlebar, menu, closebox; /* the flags applied by the last "exec" */
    qor_symbol *title, *toolbarid;
    long toolbarvisible, statusbarvisible, presentation;
    long cansave, locked, noedit, enablehscroll, enablevscroll;
    double bgcolor[4], editing_bgcolor[4];
} qor_jpatcher_state;
QOR_API qor_err jpatcher_getstate(void *patcher, qor_jpatcher_state *state);
/* The "window" messages in order, each as its words ("flags nofloat", "exec"). */
QOR_API long jpatcher_windowlog_count(void *patcher);
QOR_API const char *jpatcher_windowlog(void *patcher, long index);

/* The patcher's first (only) view. */
QOR_API qor_patcherview *jpatcher_get_firstview(void *patcher);
/* A box of the patcher made from a dictionary: "qorclass" names the host
   class, every other key sets the object's attribute of that name. Freeing
   the patcher frees its boxes. Null when the class cannot be made. */
QOR_API void *jpatcher_newobject_fromdictionary(void *patcher, qor_dictionary *d);
/* Frees a box made from a dictionary, by its object. */
QOR_API qor_err jpatcher_deleteobject(void *patcher, void *o);
QOR_API long jpatcher_boxcount(void *patcher);

/* The view's native drawable (a glnat_view as the GL layer reads it:
   bounds, window number, best-resolution flag). */
QOR_API void *patcherview_nativeview(qor_patcherview *view);
/* The last frame a context showed in the view (owned by the view; null
   before the first) and the number of frames shown. */
QOR_API qor_jsurface *qor_patcherview_shown(qor_patcherview *view, int64_t *frames);
QOR_API void qor_patcherview_set_scale(qor_patcherview *view, double scale);
QOR_API void qor_patcherview_set_windownumber(qor_patcherview *view, long number);
/* Test drivers: events reach the listener ("mousedown" ... with the view,
   the point as two doubles and the host's modifiers; "mousewheel" also the
   two deltas) and the key delegate ("key", "keyup" with the view, the key
   code, the modifiers and the character). */
QOR_API void qor_patcherview_mouse(qor_patcherview *view, const char *event, double x, double y, long modifiers);
QOR_API void qor_patcherview_wheel(qor_patcherview *view, double x, double y, long modifiers, double dx,
                                   double dy);
QOR_API void qor_patcherview_key(qor_patcherview *view, int down, long keycode, long modifiers, long character);
/* Resizes the view as a user would: its "rect" changes and is notified. */
QOR_API void qor_patcherview_resize(qor_patcherview *view, double width, double height);

/* Attaches a client to a registered object by pointer; QOR_ERR_GENERIC when
   it is not registered. */
QOR_API qor_err object_attach_byptr(void *client, void *o);
QOR_API qor_err object_detach_byptr(void *client, void *o);

/* The rectangle (x, y, width, height) of the display under a point, from
   the host's display table (one 1920x1080 display until set); 0 when a
   display holds it, else QOR_ERR_GENERIC. */
QOR_API qor_err qor_display_rect_at_point(double x, double y, double *rect);
/* Rectangles of four doubles each; a count of 0 restores the default. */
QOR_API void qor_set_displays(const double *rects, long count);

/* The host's answer to a menu command's update: enables it; the count of
   commands enabled so far is kept for tests. */
QOR_API long object_commandenabled(void *o, qor_symbol *command);
QOR_API long qor_commands_enabled(void);

QOR_END_DECLS

#endif

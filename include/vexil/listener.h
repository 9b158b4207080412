/* The listener "vxl_listener": follows the library object registered under a
   subject name, polling until one is, and hands each of its notifications,
   some rewritten, to a callback.

   Made with vxl_object_new(gensym("vxl_listener"), count, atoms): the first
   atom, a symbol, is the subject name. Private messages, sent with
   vxl_object_method: "setcallback" (function), "setcbdata" (pointer),
   "getcbdata", "setcleanup" (function), and "notify" from the registry.
   Attributes "subjectname" (symbol) and "polltime" (long, milliseconds,
   100; at least 2 once it polls). */
#ifndef VEXIL_LISTENER_H
#define VEXIL_LISTENER_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Called on the thread that sent the notification, with the caller data,
   the sender's name, the message and at most 255 argument atoms. */
typedef void (*vxl_listener_callback)(void *cbdata, qor_symbol *sender, qor_symbol *msg, long argc,
                                      qor_atom *argv);
/* Called with the caller data when the listener is freed. */
typedef void (*vxl_listener_cleanup)(void *cbdata);

typedef struct vxl_listener {
    qor_object ob;
    vxl_listener_callback callback;
    void *cbdata;
    qor_symbol *subjectname; /* the empty symbol when none */
    vxl_listener_cleanup cleanup;
    int64_t polltime;
    qor_clock *clock; /* fires the next poll on the scheduler thread */
    qor_qelem *qelem; /* runs the poll on the main thread */
    /* Recursive; held by subject changes, polls, notifications and freeing,
       which can meet on different threads. */
    qor_systhread_mutex lock;
} vxl_listener;

/* What a GL context view's private message "get_mouse_info" stores a pointer
   to, as far as the listener reads it: eight long atoms, a count word, the
   event name ("mouse", "mouseidle", "mouseidleout" or "mousewheel").
   "get_mousewheel_info" stores a pointer to ten atoms. */
typedef struct vxl_listener_mouse_record {
    qor_atom atoms[8];
    int64_t count;
    qor_symbol *event;
} vxl_listener_mouse_record;

/* Step 25 of the object initialisation: registers "vxl_listener". Returns 0. */
VXL_API long vxl_listener_init(void);

VXL_END_DECLS

#endif

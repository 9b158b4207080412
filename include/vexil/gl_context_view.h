/* Context views: the owner of one drawing context on behalf of a GL window,
   a patcher view or a matrix. It keeps the pixel-format switches, creates
   and recreates the context from them, makes it current, swaps, sets frame
   and viewport, turns its target's events into notifications and decides
   which drawing-context names share GL objects. */
#ifndef VEXIL_GL_CONTEXT_VIEW_H
#define VEXIL_GL_CONTEXT_VIEW_H

#include "vexil/export.h"
#include "vexil/gl_context.h"

VXL_BEGIN_DECLS

enum { VXL_GL_CONTEXT_VIEW_NO_TARGET = -1 };

/* The last event of one kind: its atoms, their count and the event name. */
typedef struct vxl_gl_context_view_event8 {
    qor_atom atoms[8];
    int32_t count;
    qor_symbol *event;
} vxl_gl_context_view_event8;

typedef struct vxl_gl_context_view_event10 {
    qor_atom atoms[10];
    int32_t count;
    qor_symbol *event;
} vxl_gl_context_view_event10;

typedef struct vxl_gl_context_view {
    qor_object ob;
    int64_t rebuild;           /* set by attach, switch changes and "update"; cleared by a rebuild */
    vxl_gl_context *context;   /* owned */
    qor_symbol *shared_context;
    vxl_gl_context_view_event8 mouse;    /* x, y, button, modifier bits 1 2 4 8 16 as 0 or 1 */
    vxl_gl_context_view_event10 wheel;   /* as the mouse, then the x and y deltas */
    vxl_gl_context_view_event8 key;      /* code, character, down, the modifier bits masked */
    int64_t canrebuild;
    int64_t doublebuffer;
    int64_t depthbuffer;
    int64_t stereo;
    int64_t frame[4];          /* x, y, width, height */
    int64_t fsaa;
    int64_t sync;
    int64_t shared;
    qor_hashtab *shared_names; /* the root shared context's only */
    int64_t idlemouse;
    int64_t mousewheel;
    void *target;
    int64_t target_kind;       /* VXL_GL_TARGET_ kinds, or -1 when nothing is attached */
    qor_symbol *name;
    int64_t reshaping;
    int64_t ownerreshape;
    void *patcher;
    int64_t freeing;
    int64_t creating;
    float scalefactor;
    int64_t allow_hi_res;
    char viewport_ready;
} vxl_gl_context_view;

/* The settings a GL window keeps across recreation, in this order:
   doublebuffer, fsaa, depthbuffer, stereo, sync, shared, idlemouse,
   mousewheel, allow_hi_res. */
#define VXL_GL_CONTEXT_VIEW_CACHE_SIZE 9

/* Registers "vxl_gl_context_view" and makes the list of views. */
VXL_API long vxl_gl_context_view_init(void);
VXL_API vxl_gl_context_view *vxl_gl_context_view_new(void);
VXL_API void vxl_gl_context_view_free(vxl_gl_context_view *x);

/* 1 when the two drawing-context names draw in contexts that share GL objects. */
VXL_API long vxl_gl_context_view_are_shared(qor_symbol *a, qor_symbol *b);
/* Calls fn(view, arg) for every context view, oldest first. */
VXL_API void vxl_gl_context_view_funall(qor_funfn fn, void *arg);
/* glViewport of the rectangle, moved by a patcher view's "vpoffset" and
   scaled by a scale factor above 1. Returns 0. */
VXL_API vxl_err vxl_gl_context_view_set_viewport(vxl_gl_context_view *x, long left, long top, long width,
                                                 long height);
VXL_API void vxl_gl_context_view_share_context(qor_symbol *name);
VXL_API void vxl_gl_context_view_unshare_context(qor_symbol *name);
VXL_API void vxl_gl_context_view_detach(vxl_gl_context_view *x);
VXL_API long vxl_gl_context_view_register_jpatcher(void);
VXL_API void vxl_gl_context_view_notify_textures_rebuild(vxl_gl_context_view *x);

VXL_API vxl_err vxl_gl_context_view_attach(vxl_gl_context_view *x, void *target);
/* A new context for the target, stepping the switches down while the system
   refuses them; 'EROR' when none is given, or, with no step tried, the code
   of a target that no switches can draw into ('INOB' for a refused
   destination matrix, which has said why on the console). */
VXL_API vxl_err vxl_gl_context_view_rebuild(vxl_gl_context_view *x);
VXL_API vxl_err vxl_gl_context_view_destroy(vxl_gl_context_view *x);
VXL_API long vxl_gl_context_view_create(vxl_gl_context_view *x);
VXL_API vxl_err vxl_gl_context_view_clear(vxl_gl_context_view *x);
VXL_API long vxl_gl_context_view_make_current(vxl_gl_context_view *x);
VXL_API long vxl_gl_context_view_swap(vxl_gl_context_view *x);
VXL_API long vxl_gl_context_view_is_valid(vxl_gl_context_view *x);
VXL_API vxl_err vxl_gl_context_view_create_root_shared_context(void);
/* "describe": fills a host dictionary. */
VXL_API vxl_err vxl_gl_context_view_describe(vxl_gl_context_view *x, qor_dictionary *d);
/* "calcpickray": the near and far points under the frame point x, y into out[6];
   'EROR' (out untouched) without a ray there. */
VXL_API vxl_err vxl_gl_context_view_calcpickray(vxl_gl_context_view *x, long px, long py, float *out);
/* The event messages. Wheel deltas come as pointers to two doubles (null reads 0). */
VXL_API vxl_err vxl_gl_context_view_handle_key(vxl_gl_context_view *x, void *ignored, long down, long code,
                                               long character, long modifiers);
VXL_API vxl_err vxl_gl_context_view_handle_mouse(vxl_gl_context_view *x, qor_symbol *event, long button, long px,
                                                 long py, long modifiers);
VXL_API vxl_err vxl_gl_context_view_handle_mousewheel(vxl_gl_context_view *x, qor_symbol *event, long button,
                                                      long px, long py, long modifiers, const double *deltas);
/* Run on the main thread after a switch changed. */
VXL_API void vxl_gl_context_defer_recreate(vxl_gl_context_view *x, qor_symbol *attr, long argc, qor_atom *argv);

VXL_END_DECLS

#endif

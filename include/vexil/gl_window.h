/* GL windows: a host patcher window and a context view that owns the
   drawing context; the window's attributes, the pixel-format switches it
   forwards, its events and recreation. */
#ifndef VEXIL_GL_WINDOW_H
#define VEXIL_GL_WINDOW_H

#include "vexil/export.h"
#include "vexil/gl_context_view.h"

VXL_BEGIN_DECLS

/* The platform half: the host patcher window and, without acceleration, the
   patcher-view box's object it shows. */
typedef struct vxl_gl_window_impl {
    qor_object ob;
    void *patcher;
    void *box;
} vxl_gl_window_impl;

typedef struct vxl_gl_window {
    qor_object ob;
    void *owner;
    vxl_gl_window_impl *impl;
    vxl_gl_context_view *view;
    int64_t rect[4];    /* x, y, width, height of the content, as last set */
    int64_t fsrect[4];  /* the display's, taken when going full screen */
    qor_symbol *title;
    int64_t title_set;
    int64_t border;
    int64_t grow;
    int64_t fsmenubar;
    int64_t fullscreen;
    int64_t visible;
    int64_t floating;
    int64_t noaccel;
    int64_t cache_valid;
    int64_t cache[VXL_GL_CONTEXT_VIEW_CACHE_SIZE];
    int64_t pickray;
} vxl_gl_window;

/* A menu command as the host asks the window to update it. */
typedef struct vxl_gl_window_command {
    qor_symbol *name;
    long enabled;
} vxl_gl_window_command;

VXL_API long vxl_gl_window_init(void);
/* Made with (count, atoms): the owner, then optionally the visibility. */
VXL_API vxl_gl_window *vxl_gl_window_new(long argc, qor_atom *argv);
VXL_API void vxl_gl_window_free(vxl_gl_window *x);
VXL_API vxl_err vxl_gl_window_create(vxl_gl_window *x);
VXL_API vxl_err vxl_gl_window_destroy(vxl_gl_window *x);
VXL_API vxl_err vxl_gl_window_do_recreate(vxl_gl_window *x);
/* Host modifiers to the library's: bits 1, 2 and 8 pass, 256 gives 4, 4 gives 16. */
VXL_API long vxl_gl_window_modifiers_to_vxl_modifiers(long modifiers);

VXL_API vxl_gl_window_impl *vxl_gl_window_impl_new(void);
VXL_API void vxl_gl_window_impl_free(vxl_gl_window_impl *x);
VXL_API vxl_err vxl_gl_window_impl_create(vxl_gl_window *x);
VXL_API vxl_err vxl_gl_window_impl_create_window(vxl_gl_window *x);
VXL_API vxl_err vxl_gl_window_impl_noaccel(vxl_gl_window *x);
/* Attaches the window to the notifications of the patcher or its view. */
VXL_API void vxl_gl_window_impl_listen(vxl_gl_window *x, void *o);
/* The first view of the window's patcher, or null. */
VXL_API void *vxl_gl_window_impl_firstview(vxl_gl_window *x);

VXL_END_DECLS

#endif

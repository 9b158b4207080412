/* The animator "vxl_anim_animator": binds an object that animates something
   in a GL context (its target) to that context's scene graph. Through it the
   target receives the time since its last update, mouse events with a pick
   ray under the graph's mouse focus, and optionally key presses. Animators
   without a graph wait on a library-wide list until a renderer sets up a
   frame. Made by code with the target as the one creation argument. */
#ifndef VEXIL_ANIMATOR_H
#define VEXIL_ANIMATOR_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

typedef struct vxl_anim_animator {
    qor_object ob;
    void *target;             /* the animated object */
    qor_symbol *name;         /* the name the target is registered under */
    qor_symbol *targetname;   /* an object whose context the animator follows */
    qor_symbol *drawto;       /* the context joined or to join */
    qor_symbol *context_name; /* the root graph's context: where keys come from */
    int64_t automatic;
    int64_t last_time; /* host clock (ms) of the last update; 0 for none */
    int64_t drawto_set;
    int64_t sendkeys;
    int64_t sendmouse;
    int64_t priority; /* 1000 and above: updated after the renderer's own animation */
    int64_t ui_priority;
    int64_t overridefocus;
    float camdistance;
    int64_t firstclick;
    int64_t mousedown;
    void *qorob; /* the host object that wraps the target, if any */
} vxl_anim_animator;

/* Registers the class and makes its symbols; run once by vxl_object_init
   after the animation node. Returns 0. */
VXL_API vxl_err vxl_anim_animator_init(void);
/* Lets every waiting animator that can join its scene graph do so; a
   renderer's graph runs it at the start of its frame set-up. Returns how
   many joined. */
VXL_API long vxl_anim_animator_freelist_check(void);
/* 1 when the animator waits for a scene graph, else 0. */
VXL_API long vxl_anim_animator_freelist_contains(void *animator);

VXL_END_DECLS

#endif

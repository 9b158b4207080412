/* The scene graph of a named drawing context: its client lists behind a
   recursive mutex, cameras, animators, lights, materials, passes and render
   state, found through the thing slot of the context symbol
   "vxl_r3nd3r_<name>". */
#ifndef VEXIL_SCENEGRAPH_H
#define VEXIL_SCENEGRAPH_H

#include "vexil/export.h"
#include "vexil/gl_state.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

typedef struct ob3d_client_list {
    qor_linklist *nodes;
    qor_linklist *capturing;
    qor_linklist *ordinary;
    qor_linklist *ui_clients;
    qor_linklist *video_parents;
    qor_systhread_mutex mutex; /* recursive; guards the lists and the flags */
    int64_t changed;
    int64_t ui_changed;
    int64_t iterating; /* guarded iterations running over the lists */
} ob3d_client_list;

typedef struct vxl_gl_scenegraph {
    qor_object ob;
    ob3d_client_list *client_list;
    qor_linklist *passes;
    qor_linklist *lights;
    qor_linklist *materials;
    qor_linklist *cameras;
    qor_linklist *animators;
    vxl_gl_state *state;
    t_ob3d *current_ob3d;
    void *owner;
    int64_t owner_kind; /* 1 renderer, 2 node, else 0 */
    int64_t dest_dim[2];
    int64_t materials_dirty;
    qor_symbol *ctxname;
    qor_symbol *context_symbol;
    void *current_camera;
    void *root_camera;
    int64_t cameras_drawn;
    int64_t subcapture;
    int64_t closing;
    void *ui_focus;
    void *ui_camera;
    int64_t late_animators;
} vxl_gl_scenegraph;

/* Registers the class and makes the global list; run by vxl_gl_init. */
VXL_API long vxl_gl_scenegraph_init(void);
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_new(void);
VXL_API void vxl_gl_scenegraph_free(vxl_gl_scenegraph *g);
/* Every scene graph in order of creation. */
VXL_API qor_linklist *vxl_gl_scenegraph_list(void);

VXL_API vxl_gl_scenegraph *vxl_gl_getscenegraph(qor_symbol *name);
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_getscenegraph(qor_symbol *name);
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_getscenegraph_if_exists(qor_symbol *name);
VXL_API qor_symbol *vxl_gl_scenegraph_getscenegraph_sym(qor_symbol *name);
VXL_API void vxl_gl_scenegraph_setctxname(vxl_gl_scenegraph *g, qor_symbol *name);
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_getscenegraph_fromptr(void *o);
/* Null when the walk meets no graph or comes back to a graph it has met. */
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_get_root(vxl_gl_scenegraph *g);
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_get_root_fromptr(void *o);
VXL_API vxl_gl_state *vxl_gl_scenegraph_get_state(vxl_gl_scenegraph *g);
VXL_API long vxl_gl_scenegraph_get_owner_flag(vxl_gl_scenegraph *g, void *o);

/* The slot is the thing slot of a context symbol. */
VXL_API vxl_err vxl_gl_scenegraph_enter(t_ob3d *ob3d, void **slot);
VXL_API vxl_err vxl_gl_scenegraph_leave(t_ob3d *ob3d, void **slot);
VXL_API void vxl_gl_scenegraph_free_if_empty(void **slot);
VXL_API void vxl_gl_scenegraph_dirty(void **slot);

VXL_API vxl_err vxl_gl_scenegraph_add_camera(vxl_gl_scenegraph *g, void *camera);
VXL_API vxl_err vxl_gl_scenegraph_remove_camera(vxl_gl_scenegraph *g, void *camera);
VXL_API void *vxl_gl_scenegraph_first_active_camera(vxl_gl_scenegraph *g);
VXL_API void vxl_gl_scenegraph_release_animators(vxl_gl_scenegraph *g);
VXL_API void vxl_gl_scenegraph_set_apply_transform_list(void *o, long *value);

/* ---- frames (the messages "prepare", "setup", "draw", "update", "close",
   "release_implicit" and "update_cameras" drive the rest) ---- */
/* A node's own graph drawn or captured with the node as owner; 'EROR' for a
   null owner. A graph already in a pass on this thread is not entered again. */
VXL_API vxl_err vxl_gl_scenegraph_draw_clients(vxl_gl_scenegraph *g, void *owner, qor_symbol *name, long *dims);
VXL_API vxl_err vxl_gl_scenegraph_capture_clients(vxl_gl_scenegraph *g, void *owner, qor_symbol *name, long *dims);
/* Each node of g draws (or captures) its own graph with g's lighting, only
   through that graph's enabled cameras. */
VXL_API vxl_err vxl_gl_scenegraph_draw_node_graphs(vxl_gl_scenegraph *g);
VXL_API vxl_err vxl_gl_scenegraph_capture_node_graphs(vxl_gl_scenegraph *g);
/* For the own graph of a node that is freed. */
VXL_API void vxl_gl_scenegraph_node_release(vxl_gl_scenegraph *g);
VXL_API vxl_err vxl_gl_scenegraph_update_passes(vxl_gl_scenegraph *g);
VXL_API vxl_err vxl_gl_scenegraph_update_camera_nodes(vxl_gl_scenegraph *g);

/* ---- the client lists ---- */
/* Sorts nodes, capturing and ordinary by layer when they changed. */
VXL_API void ob3d_client_list_sort(ob3d_client_list *l);
VXL_API void ob3d_client_list_sort_ui(ob3d_client_list *l);
/* Calls fn(object, data) for each object of one of the record's lists in
   order, under the mutex. An object that leaves meanwhile is not visited
   afterwards; one that enters is. */
VXL_API void ob3d_client_list_iterate_safe(ob3d_client_list *l, qor_linklist *list,
                                           void (*fn)(void *o, void *data), void *data);

VXL_END_DECLS

#include "vexil/scenegraph_lights.h"
#include "vexil/scenegraph_pick.h"

#endif

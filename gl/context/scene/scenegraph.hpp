// Internals of the scene graph shared by its files.
#pragma once

#include "vexil/scenegraph.h"

namespace vxl::sg {

// The context symbol of a context name, which keeps its scene graph; null
// for a null or empty name.
qor_symbol *graph_symbol(qor_symbol *name);
// The scene graph of a context name, when there is one; null for a null or
// empty name.
vxl_gl_scenegraph *graph_named(qor_symbol *name);
// Where a context symbol keeps its scene graph (its thing), as the client-list
// steps take it; null for a null or empty symbol, which keeps none.
void **graph_slot(qor_symbol *context_symbol);
// Frees the graph when it is empty and its context symbol holds it.
void release_if_empty(vxl_gl_scenegraph *g);

ob3d_client_list *client_list_new();
void client_list_free(ob3d_client_list *l);

// A client list's recursive mutex, held for a scope: what a walk under it
// throws leaves it unlocked.
class list_lock {
public:
    explicit list_lock(ob3d_client_list *l) : l_(l) { systhread_mutex_lock(l_->mutex); }
    ~list_lock() { systhread_mutex_unlock(l_->mutex); }
    list_lock(const list_lock &) = delete;
    list_lock &operator=(const list_lock &) = delete;

private:
    ob3d_client_list *l_;
};

// The frame's messages of the scene graph class.
void *m_prepare(vxl_gl_scenegraph *g, void *owner, qor_symbol *name);
void *m_setup(vxl_gl_scenegraph *g, void *owner, long *dest_dim, long subcall);
void *m_update_cameras(vxl_gl_scenegraph *g);
void *m_draw(vxl_gl_scenegraph *g, void *owner, qor_symbol *name, long *dest_dim, long layer_filter, long layer);
void *m_update(vxl_gl_scenegraph *g, void *owner);
void *m_close(vxl_gl_scenegraph *g);
void *m_release_implicit(vxl_gl_scenegraph *g);
void *m_do_ui(vxl_gl_scenegraph *g, qor_atom *atoms, long count);
void *m_raytest_closest(vxl_gl_scenegraph *g, const float *ray);

} // namespace vxl::sg

// The list-level step of leaving: -1 (with a console error) without a list.
long vxl_ob3d_leave_client_list(ob3d_client_list *l, t_ob3d *x);

// The client lists of a scene graph: entering and leaving, freeing an empty
// graph, the sort orders and the guarded iteration. Every change happens
// under the list's recursive mutex.
#include "core/boundary.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/prefetch.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/anim_node.h"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

using namespace vxl::ob3d;

namespace vxl::sg {

namespace {

bool contains(qor_linklist *l, void *o)
{
    return linklist_objptr2index(l, o) >= 0;
}

bool remove_from(qor_linklist *l, void *o)
{
    const long i = linklist_objptr2index(l, o);
    return i >= 0 && linklist_chuckindex(l, i);
}

bool add_to(qor_linklist *l, void *o)
{
    if (contains(l, o))
        return false;
    linklist_append(l, o);
    return true;
}

int64_t layer_of(void *o)
{
    const t_ob3d *x = o ? record(o) : nullptr;
    return x ? x->layer : 0;
}

long by_layer(void *a, void *b)
{
    return layer_of(a) < layer_of(b);
}

long by_ui_priority(void *a, void *b)
{
    const long pa = a ? vxl_attr_getlong(a, syms().ui_priority) : 0;
    const long pb = b ? vxl_attr_getlong(b, syms().ui_priority) : 0;
    return pa < pb || (pa == pb && layer_of(a) > layer_of(b));
}

// While client i draws, the clients after it are brought into the cache in
// steps, each step reading only what the one before fetched: the object
// three places ahead, its record and the host's extension of it (which the
// first message to it reads) two places ahead, its animation node next.
// A draw reads fields all over them, and their lines missing the cache one
// after another cost more than the GL calls they feed. Clients listed at the
// time are live; a prefetch of what leaves meanwhile reads nothing.
void fetch_ahead(qor_linklist *list, long i, long size, pass_records &records)
{
    if (i + 3 < size)
        vxl::gl::prefetch_lines(linklist_getindex(list, i + 3), 128);
    if (i + 2 < size) {
        void *o = linklist_getindex(list, i + 2);
        if (const t_ob3d *x = records.of(o))
            vxl::gl::prefetch_lines(x, sizeof *x);
        if (const qor_objext *ext = o ? static_cast<const qor_object *>(o)->o_ext : nullptr)
            vxl::gl::prefetch_lines(ext, 192);
    }
    if (i + 1 < size)
        if (const t_ob3d *x = records.of(linklist_getindex(list, i + 1)); x && x->anim_node)
            vxl::gl::prefetch_lines(x->anim_node, sizeof(vxl_anim_node));
}

// The walk of the guarded iteration, under the list's mutex. The callback may
// make clients enter or leave (or be freed). Each object is visited once,
// only while it is still listed; after any change the walk starts again from
// the front, skipping what it has visited. Until the first change the walk
// is in list order, and objects are listed once, so the set of visited
// objects is only built then.
void walk(qor_linklist *list, void (*fn)(void *o, void *data), void *data)
{
    std::vector<void *> visited_in_order;
    visited_in_order.reserve(size_t(std::max<long>(linklist_getsize(list), 0)));
    std::unordered_set<void *> visited;
    bool restarted = false;
    pass_records records;
    // The size is read again only after a callback, which alone changes it.
    for (long i = 0, size = linklist_getsize(list); i < size;) {
        void *o = linklist_getindex(list, i);
        if (restarted && !visited.insert(o).second) {
            ++i;
            continue;
        }
        if (!restarted)
            visited_in_order.push_back(o);
        fetch_ahead(list, i, size, records);
        fn(o, data);
        const long now = linklist_getsize(list);
        if (now != size || linklist_getindex(list, i) != o) {
            if (!restarted)
                visited.insert(visited_in_order.begin(), visited_in_order.end());
            restarted = true;
            i = 0;
            size = now;
        } else {
            ++i;
        }
    }
}

} // namespace

ob3d_client_list *client_list_new()
{
    auto *l = static_cast<ob3d_client_list *>(sysmem_newptrclear(sizeof(ob3d_client_list)));
    if (!l)
        return nullptr;
    l->nodes = linklist_new();
    l->capturing = linklist_new();
    l->ordinary = linklist_new();
    l->ui_clients = linklist_new();
    l->video_parents = linklist_new();
    if (!l->nodes || !l->capturing || !l->ordinary || !l->ui_clients || !l->video_parents ||
        systhread_mutex_new(&l->mutex, QOR_MUTEX_RECURSIVE)) {
        client_list_free(l);
        return nullptr;
    }
    return l;
}

void client_list_free(ob3d_client_list *l)
{
    if (!l)
        return;
    for (qor_linklist *list : {l->nodes, l->capturing, l->ordinary, l->ui_clients, l->video_parents})
        if (list)
            linklist_chuck(list);
    if (l->mutex)
        systhread_mutex_free(l->mutex);
    sysmem_freeptr(l);
}

} // namespace vxl::sg

using namespace vxl::sg;

long vxl_ob3d_leave_client_list(ob3d_client_list *l, t_ob3d *x)
{
    if (!l) {
        vxl_object_error(nullptr, "vxl_ob3d_leave_client_list: client remove from empty list!");
        return -1;
    }
    const syms_t &s = syms();
    void *c = x->vxlob;
    list_lock lock(l);
    for (qor_linklist *list : {l->capturing, l->ordinary, l->nodes})
        if (remove_from(list, c))
            l->changed = 1;
    if (!class_is(c, s.vxl_gl_node) && class_is(c, s.vxl_gl_fbo_texture)) {
        void *p = vxl_object_method(c, s.getparentvxlob);
        if (p && remove_from(l->video_parents, p))
            vxl_object_method(p, s.implicit_automatic);
    }
    if (x->has_ui && remove_from(l->ui_clients, c))
        l->ui_changed = 1;
    return 0;
}

extern "C" {

VXL_API vxl_err vxl_gl_scenegraph_enter(t_ob3d *x, void **slot)
{
    if (!x || !slot)
        return VXL_ERR_NONE;
    if (!*slot) {
        vxl_gl_scenegraph *g = vxl_gl_scenegraph_new();
        if (!g)
            return VXL_ERR_NONE;
        *slot = g;
        vxl_gl_scenegraph_setctxname(g, x->drawto);
    }
    ob3d_client_list *l = static_cast<vxl_gl_scenegraph *>(*slot)->client_list;
    void *c = x->vxlob;
    if (!l || !c)
        return VXL_ERR_NONE;
    const syms_t &s = syms();
    list_lock lock(l);
    const bool capturing = ob3d_is_capturing(x);
    qor_linklist *to = capturing ? l->capturing : l->ordinary;
    qor_linklist *from = capturing ? l->ordinary : l->capturing;
    remove_from(from, c);
    if (add_to(to, c))
        l->changed = 1;
    if (class_is(c, s.vxl_gl_node)) {
        if (add_to(l->nodes, c))
            l->changed = 1;
    } else if (class_is(c, s.vxl_gl_fbo_texture)) {
        void *p = vxl_object_method(c, s.getparentvxlob);
        if (p && add_to(l->video_parents, p))
            set_long(p, s.automatic_implicit, 1);
    }
    if (x->has_ui && add_to(l->ui_clients, c))
        l->ui_changed = 1;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_scenegraph_leave(t_ob3d *x, void **slot)
{
    if (!slot || !*slot) {
        vxl_object_error(nullptr, "vxl_gl_scenegraph: client remove from empty list!");
        return VXL_ERR_GENERIC;
    }
    if (!x)
        return VXL_ERR_NONE;
    if (vxl_ob3d_leave_client_list(static_cast<vxl_gl_scenegraph *>(*slot)->client_list, x))
        return VXL_ERR_NONE;
    vxl_gl_scenegraph_free_if_empty(slot);
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_scenegraph_free_if_empty(void **slot)
{
    if (!slot || !*slot)
        return;
    auto *g = static_cast<vxl_gl_scenegraph *>(*slot);
    ob3d_client_list *l = g->client_list;
    bool empty = true;
    if (l) {
        list_lock lock(l);
        // A running iteration counts as closing: the graph stays until it ends.
        empty = linklist_getsize(l->capturing) == 0 && linklist_getsize(l->ordinary) == 0 && !l->iterating;
    }
    if (!empty || linklist_getsize(g->animators) > 0 || g->closing || g->owner)
        return;
    *slot = nullptr;
    vxl_object_free(g);
}

VXL_API void vxl_gl_scenegraph_dirty(void **slot)
{
    if (!slot || !*slot)
        return;
    ob3d_client_list *l = static_cast<vxl_gl_scenegraph *>(*slot)->client_list;
    if (!l)
        return;
    list_lock lock(l);
    l->changed = l->ui_changed = 1;
}

VXL_API void ob3d_client_list_sort(ob3d_client_list *l)
{
    if (!l)
        return;
    list_lock lock(l);
    if (l->changed) {
        for (qor_linklist *list : {l->nodes, l->capturing, l->ordinary})
            linklist_sort(list, by_layer);
        l->changed = 0;
    }
}

VXL_API void ob3d_client_list_sort_ui(ob3d_client_list *l)
{
    if (!l)
        return;
    list_lock lock(l);
    if (l->ui_changed) {
        linklist_sort(l->ui_clients, by_ui_priority);
        l->ui_changed = 0;
    }
}

VXL_API void ob3d_client_list_iterate_safe(ob3d_client_list *l, qor_linklist *list,
                                           void (*fn)(void *o, void *data), void *data)
{
    if (!l || !list || !fn)
        return;
    list_lock lock(l);
    ++l->iterating;
    // What the walk throws (its bookkeeping, a client's step) ends it early
    // and leaves the list as usable as an ended walk does.
    vxl::guarded([&] { walk(list, fn, data); });
    --l->iterating;
}

} // extern "C"

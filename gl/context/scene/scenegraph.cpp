// The scene graph class: its record, the registry through context symbols,
// the root walk, cameras, animators, the UI focus and "set_apply_transform".
#include "gl/context/scene/scenegraph.hpp"
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/object/ob3d.hpp"
#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <vector>

using namespace vxl::ob3d;
using vxl::as_arg;

namespace {

// Keeps one graph object per context name, stored in the s_thing slot of that name's context
// symbol and made the first time a caller asks for it. Lookups go from name to symbol to slot,
// while the root walk climbs from a graph to its owner's draw destination until it reaches an
// owner of kind 1 or a graph without an owner. Animators and the UI camera are looked up at that
// root, so many messages start with the walk. The class must be registered by
// vxl_gl_scenegraph_init before a graph can be made.
qor_class *graph_class = nullptr;
qor_linklist *all_graphs = nullptr;

// A null list counts as empty, and a negative index means the object is absent.
bool contains(qor_linklist *l, void *o)
{
    return l && linklist_objptr2index(l, o) >= 0;
}

void remove_from(qor_linklist *l, void *o)
{
    if (const long i = l ? linklist_objptr2index(l, o) : -1; i >= 0)
        linklist_chuckindex(l, i);
}

long priority_of(void *o)
{
    return o ? vxl_attr_getlong(o, syms().priority) : 0;
}

// Compares strictly: priorities 5 and 1000 give 1, while equal ones give 0 both ways, so neither
// counts as coming before the other.
long by_priority(void *a, void *b)
{
    return priority_of(a) < priority_of(b);
}

vxl_gl_scenegraph *graph_new()
{
    auto *g = static_cast<vxl_gl_scenegraph *>(vxl_object_alloc(graph_class));
    if (!g)
        return nullptr;
    g->client_list = vxl::sg::client_list_new();
    for (qor_linklist **l : {&g->passes, &g->lights, &g->materials, &g->cameras, &g->animators})
        *l = linklist_new();
    g->state = vxl_gl_state_create(g);
    g->materials_dirty = 1;
    // With no name yet, graph_slot yields null, so freeing the graph at this stage touches no
    // symbol.
    g->ctxname = g->context_symbol = _vxl_sym_nothing;
    // The parts are checked together after all were tried. graph_free tests the lists and the
    // state one by one, so it can take down a graph that is only partly built.
    if (!g->client_list || !g->passes || !g->lights || !g->materials || !g->cameras || !g->animators ||
        !g->state) {
        vxl_object_free(g);
        return nullptr;
    }
    // Listed only once complete, so a reader of all_graphs meets no half-built graph from here.
    if (all_graphs)
        linklist_append(all_graphs, g);
    return g;
}

void graph_free(vxl_gl_scenegraph *g)
{
    remove_from(all_graphs, g);
    // A graph freed by code other than its context's release leaves no
    // dangling thing behind.
    if (void **slot = vxl::sg::graph_slot(g->context_symbol); slot && *slot == g)
        *slot = nullptr;
    vxl::sg::client_list_free(g->client_list);
    g->client_list = nullptr;
    for (qor_linklist *l : {g->passes, g->lights, g->materials, g->animators, g->cameras})
        if (l)
            linklist_chuck(l);
    if (g->state)
        vxl_gl_state_destroy(g->state);
    // The root camera belongs to the graph and goes with it; the owner and the UI camera are left
    // alone.
    vxl_object_free(g->root_camera);
}

// ---- messages ----

void *m_camera_count(vxl_gl_scenegraph *g)
{
    return as_arg(g ? linklist_getsize(g->cameras) : 0);
}

bool enabled(void *o)
{
    return o && vxl_attr_getlong(o, syms().enable) != 0;
}

void *m_has_active_camera(vxl_gl_scenegraph *g)
{
    if (!g)
        return nullptr;
    for (long i = 0; i < linklist_getsize(g->cameras); ++i)
        if (enabled(linklist_getindex(g->cameras, i)))
            return as_arg(1);
    return nullptr;
}

// Where viewports overlap, the enabled camera that stands first in the list wins.
void *m_get_camera_with_coord(vxl_gl_scenegraph *g, long x, long y)
{
    if (!g)
        return nullptr;
    for (long i = 0; i < linklist_getsize(g->cameras); ++i) {
        void *cam = linklist_getindex(g->cameras, i);
        if (enabled(cam) && vxl_object_method(cam, syms().within_viewport, as_arg(x), as_arg(y)))
            return cam;
    }
    return nullptr;
}

void *m_get_current_ob3d(vxl_gl_scenegraph *g)
{
    return g ? g->current_ob3d : nullptr;
}

void *m_get_owner(vxl_gl_scenegraph *g)
{
    return g ? g->owner : nullptr;
}

void *m_get_root_owner(vxl_gl_scenegraph *g)
{
    vxl_gl_scenegraph *r = vxl_gl_scenegraph_get_root(g);
    return r ? r->owner : nullptr;
}

// Reads the root's UI camera, even when g is the graph of a nested node. Null when the walk finds
// no root.
void *m_get_uicam(vxl_gl_scenegraph *g)
{
    vxl_gl_scenegraph *r = vxl_gl_scenegraph_get_root(g);
    return r ? r->ui_camera : nullptr;
}

void *m_add_animator(vxl_gl_scenegraph *g, void *animator, qor_symbol **out)
{
    vxl_gl_scenegraph *r = vxl_gl_scenegraph_get_root(g);
    // The walk can also end at a graph without an owner, so finding a root is not enough: its
    // owner must be of kind 1.
    if (!r || r->owner_kind != 1 || !animator)
        return as_arg(VXL_ERR_GENERIC);
    if (!contains(r->animators, animator)) {
        linklist_append(r->animators, animator);
        linklist_sort(r->animators, by_priority);
        // A priority of 999 leaves the flag alone, 1000 sets it.
        if (priority_of(animator) > 999)
            r->late_animators = 1;
    }
    // The root's name is handed back even when the animator was already registered.
    if (out)
        *out = r->ctxname;
    // A nested graph keeps its own record too, so that vxl_gl_scenegraph_release_animators can
    // tell the animator when that graph closes, not just the root.
    if (g != r && !contains(g->animators, animator))
        linklist_append(g->animators, animator);
    if (ob3d_client_list *l = r->client_list) {
        vxl::sg::list_lock lock(l);
        if (!contains(l->ui_clients, animator))
            linklist_append(l->ui_clients, animator);
        l->ui_changed = 1;
    }
    return nullptr;
}

// Undoes add_animator in both graphs. The root is looked up first, because releasing g may free it
// and end the path to the root. Without a root, g's own list is still cleaned.
void *m_remove_animator(vxl_gl_scenegraph *g, void *animator)
{
    vxl_gl_scenegraph *r = vxl_gl_scenegraph_get_root(g);
    if (r)
        remove_from(r->animators, animator);
    remove_from(g->animators, animator);
    if (!r)
        return nullptr;
    if (ob3d_client_list *l = r->client_list) {
        // The lock ends with this block, before the releases below, which may free the root
        // together with the client list being locked.
        vxl::sg::list_lock lock(l);
        remove_from(l->ui_clients, animator);
        l->ui_changed = 1;
    }
    if (g != r)
        vxl::sg::release_if_empty(g);
    vxl::sg::release_if_empty(r);
    return nullptr;
}

void *m_dirty_ui(vxl_gl_scenegraph *g)
{
    if (g && g->client_list) {
        vxl::sg::list_lock lock(g->client_list);
        g->client_list->ui_changed = 1;
    }
    return nullptr;
}

// Returns whoever holds the focus afterwards. If A holds it and B asks, B gets A back and nothing
// changes; A asking again gets A.
void *m_grab_uifocus(vxl_gl_scenegraph *g, void *o)
{
    if (g->ui_focus && g->ui_focus != o)
        return g->ui_focus;
    g->ui_focus = o;
    return o;
}

void *m_release_uifocus(vxl_gl_scenegraph *g, void *o)
{
    // Just the holder can let go. Null is refused separately, since it would match an empty focus.
    if (g->ui_focus != o || !o)
        return as_arg(VXL_ERR_GENERIC);
    g->ui_focus = nullptr;
    return nullptr;
}

// Nodes already met in the running "set_apply_transform": a cycle of
// nodes drawing into each other ends there.
thread_local std::vector<void *> *apply_visited = nullptr;

// The walk of "set_apply_transform" from o: o and, for a node, the clients
// of its own graph, each once.
void apply_transform_list(void *o, long *value)
{
    t_ob3d *x = o ? record(o) : nullptr;
    if (!x || !value)
        return;
    std::vector<void *> own;
    // Inside a running message the shared list is used; a direct call from elsewhere falls back on
    // its own.
    std::vector<void *> *visited = apply_visited ? apply_visited : &own;
    if (std::find(visited->begin(), visited->end(), o) != visited->end())
        return;
    // Marked before going down: with A drawing into B and B into A, the walk runs A, B, then stops
    // at the second A.
    visited->push_back(o);
    x->apply_transform = *value;
    if (!class_is(o, syms().vxl_gl_node))
        return;
    // Value 2 turns concat on for a node; any other value, such as 0 or 1, turns it off.
    set_long(o, syms().concat, *value == 2 ? 1 : 0);
    // Looks up without creating, so a node that has no graph yet ends the walk here.
    vxl_gl_scenegraph *g = vxl::sg::graph_named(x->name);
    if (!g || !g->client_list)
        return;
    auto *saved = apply_visited;
    // The iteration passes on nothing but the value, so the visited list reaches the nested calls
    // through this thread-local pointer. It is put back afterwards because the list may be a local
    // of this call.
    apply_visited = visited;
    struct step {
        static void run(void *c, void *v) { vxl_gl_scenegraph_set_apply_transform_list(c, static_cast<long *>(v)); }
    };
    ob3d_client_list_iterate_safe(g->client_list, g->client_list->ordinary, step::run, value);
    apply_visited = saved;
}

void *m_set_apply_transform(vxl_gl_scenegraph *, void *o, long v)
{
    std::vector<void *> visited;
    // A message sent while another walk runs on this thread joins that walk's list. Only the
    // outermost call clears the pointer, as the list lives in its frame.
    const bool outermost = !apply_visited;
    if (outermost)
        apply_visited = &visited;
    vxl_gl_scenegraph_set_apply_transform_list(o, &v);
    if (outermost)
        apply_visited = nullptr;
    return nullptr;
}

// In the class's order.
const vxl::method_row method_table[] = {
    {"prepare", QOR_METHOD(vxl::sg::m_prepare)},
    {"setup", QOR_METHOD(vxl::sg::m_setup)},
    {"draw", QOR_METHOD(vxl::sg::m_draw)},
    {"do_ui", QOR_METHOD(vxl::sg::m_do_ui)},
    {"update", QOR_METHOD(vxl::sg::m_update)},
    {"close", QOR_METHOD(vxl::sg::m_close)},
    {"release_implicit", QOR_METHOD(vxl::sg::m_release_implicit)},
    {"update_cameras", QOR_METHOD(vxl::sg::m_update_cameras)},
    {"camera_count", QOR_METHOD(m_camera_count)},
    {"has_active_camera", QOR_METHOD(m_has_active_camera)},
    {"get_camera_with_coord", QOR_METHOD(m_get_camera_with_coord)},
    {"get_current_ob3d", QOR_METHOD(m_get_current_ob3d)},
    {"get_owner", QOR_METHOD(m_get_owner)},
    {"get_root_owner", QOR_METHOD(m_get_root_owner)},
    {"get_uicam", QOR_METHOD(m_get_uicam)},
    {"raytest_closest", QOR_METHOD(vxl::sg::m_raytest_closest)},
    {"add_animator", QOR_METHOD(m_add_animator)},
    {"remove_animator", QOR_METHOD(m_remove_animator)},
    {"dirty_ui", QOR_METHOD(m_dirty_ui)},
    {"grab_uifocus", QOR_METHOD(m_grab_uifocus)},
    {"release_uifocus", QOR_METHOD(m_release_uifocus)},
    {"set_apply_transform", QOR_METHOD(m_set_apply_transform)},
};

} // namespace

namespace vxl::sg {

// Null and the empty symbol both mean that no context is named.
qor_symbol *graph_symbol(qor_symbol *name)
{
    return !name || name == _vxl_sym_nothing ? nullptr : vxl::ob3d::context_symbol(name);
}

vxl_gl_scenegraph *graph_named(qor_symbol *name)
{
    qor_symbol *s = graph_symbol(name);
    return s ? static_cast<vxl_gl_scenegraph *>(s->s_thing) : nullptr;
}

// Takes a symbol already mapped to its context, not a plain name as graph_symbol does, and gives
// the slot's address so that callers can clear it.
void **graph_slot(qor_symbol *context_symbol)
{
    return context_symbol && context_symbol != _vxl_sym_nothing ? &context_symbol->s_thing : nullptr;
}

// Acts only while the slot still holds g. The graph may be gone on return, so callers must not
// touch it afterwards.
void release_if_empty(vxl_gl_scenegraph *g)
{
    if (void **slot = graph_slot(g->context_symbol); slot && *slot == g)
        vxl_gl_scenegraph_free_if_empty(slot);
}

} // namespace vxl::sg

extern "C" {

VXL_API long vxl_gl_scenegraph_init(void)
{
    // A repeated call leaves the existing class and list as they are.
    if (graph_class)
        return 0;
    graph_class = vxl::register_class({"vxl_gl_scenegraph", QOR_METHOD(graph_new), QOR_METHOD(graph_free),
                                       sizeof(vxl_gl_scenegraph), QOR_A_NOTHING, method_table});
    if (!graph_class)
        return 0;
    all_graphs = linklist_new();
    return 0;
}

VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_new(void)
{
    return graph_class ? static_cast<vxl_gl_scenegraph *>(vxl_object_new(gensym("vxl_gl_scenegraph"))) : nullptr;
}

VXL_API void vxl_gl_scenegraph_free(vxl_gl_scenegraph *g)
{
    vxl_object_free(g);
}

VXL_API qor_linklist *vxl_gl_scenegraph_list(void)
{
    // This is the live list, not a copy, so it changes as graphs come and go.
    return all_graphs;
}

VXL_API qor_symbol *vxl_gl_scenegraph_getscenegraph_sym(qor_symbol *name)
{
    return vxl::sg::graph_symbol(name);
}

VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_getscenegraph_if_exists(qor_symbol *name)
{
    return vxl::sg::graph_named(name);
}

// Returns the named graph, making it if the slot is empty. If creation fails the slot stays empty
// and the result is null.
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_getscenegraph(qor_symbol *name)
{
    qor_symbol *s = vxl_gl_scenegraph_getscenegraph_sym(name);
    if (!s)
        return nullptr;
    if (!s->s_thing)
        if (vxl_gl_scenegraph *g = vxl_gl_scenegraph_new()) {
            s->s_thing = g;
            // Records the symbol through which graph_free later finds and empties the slot.
            vxl_gl_scenegraph_setctxname(g, name);
        }
    return static_cast<vxl_gl_scenegraph *>(s->s_thing);
}

VXL_API vxl_gl_scenegraph *vxl_gl_getscenegraph(qor_symbol *name)
{
    return vxl_gl_scenegraph_getscenegraph(name);
}

// Changes the graph's own record of its name and symbol; it neither fills nor empties a slot.
VXL_API void vxl_gl_scenegraph_setctxname(vxl_gl_scenegraph *g, qor_symbol *name)
{
    if (!g)
        return;
    g->ctxname = name ? name : _vxl_sym_nothing;
    g->context_symbol = g->ctxname == _vxl_sym_nothing ? _vxl_sym_nothing : vxl_gl_context_symbol(g->ctxname);
}

VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_getscenegraph_fromptr(void *o)
{
    t_ob3d *x = o ? record(o) : nullptr;
    void **slot = x ? vxl::sg::graph_slot(x->context_symbol) : nullptr;
    return slot ? static_cast<vxl_gl_scenegraph *>(*slot) : nullptr;
}

// If graph a belongs to a node that draws to b, and b's owner is of kind 1, the walk from a
// returns b. A destination without a name gives null.
VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_get_root(vxl_gl_scenegraph *g)
{
    return vxl::guarded(nullptr, [&]() -> vxl_gl_scenegraph * {
        std::vector<vxl_gl_scenegraph *> met;
        while (g) {
            if (!g->owner || g->owner_kind == 1)
                return g;
            // A graph met before means a cycle of nodes: there is no root.
            if (std::find(met.begin(), met.end(), g) != met.end())
                return nullptr;
            met.push_back(g);
            t_ob3d *x = record(g->owner);
            // An owner without an object record is asked for its drawto attribute instead.
            qor_symbol *dest = x ? x->drawto : vxl_attr_getsym(g->owner, ps_drawto);
            // This lookup can create the destination's graph, so asking for a root may add one to
            // the registry.
            vxl_gl_scenegraph *n = vxl_gl_scenegraph_getscenegraph(dest);
            // A node that draws into its own graph ends the walk, and that graph counts as the
            // root.
            if (n == g)
                return g;
            g = n;
        }
        return nullptr;
    });
}

VXL_API vxl_gl_scenegraph *vxl_gl_scenegraph_get_root_fromptr(void *o)
{
    t_ob3d *x = o ? record(o) : nullptr;
    // Starts from the graph the object draws to, which is created if missing.
    return x ? vxl_gl_scenegraph_get_root(vxl_gl_scenegraph_getscenegraph(x->drawto)) : nullptr;
}

VXL_API vxl_gl_state *vxl_gl_scenegraph_get_state(vxl_gl_scenegraph *g)
{
    return g ? g->state : nullptr;
}

// Gives 1 for a render object, 2 for a node and 0 for anything else; the graph is not consulted.
VXL_API long vxl_gl_scenegraph_get_owner_flag(vxl_gl_scenegraph *, void *o)
{
    if (class_is(o, syms().vxl_gl_render))
        return 1;
    return class_is(o, syms().vxl_gl_node) ? 2 : 0;
}

VXL_API vxl_err vxl_gl_scenegraph_add_camera(vxl_gl_scenegraph *g, void *camera)
{
    // A null argument or a camera already listed changes nothing, and the result is still no
    // error.
    if (g && camera && !contains(g->cameras, camera))
        linklist_append(g->cameras, camera);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_scenegraph_remove_camera(vxl_gl_scenegraph *g, void *camera)
{
    if (g)
        remove_from(g->cameras, camera);
    return VXL_ERR_NONE;
}

VXL_API void *vxl_gl_scenegraph_first_active_camera(vxl_gl_scenegraph *g)
{
    if (!g)
        return nullptr;
    // The current camera wins without an enable test. After it comes the first enabled camera in
    // the list, then the root camera, which may be null.
    if (g->current_camera)
        return g->current_camera;
    for (long i = 0; i < linklist_getsize(g->cameras); ++i)
        if (void *cam = linklist_getindex(g->cameras, i); enabled(cam))
            return cam;
    return g->root_camera;
}

VXL_API void vxl_gl_scenegraph_release_animators(vxl_gl_scenegraph *g)
{
    if (!g)
        return;
    vxl::guarded([&] {
        // The animators are copied out first, since one told of the closing may answer with
        // remove_animator and change the list during the loop.
        std::vector<void *> animators(size_t(linklist_getsize(g->animators)));
        animators.resize(size_t(linklist_makearray(g->animators, animators.data(), long(animators.size()))));
        for (void *a : animators)
            vxl_object_method(a, syms().scenegraph_closing);
    });
}

// Entry point for direct calls and for each nested client of the walk alike.
VXL_API void vxl_gl_scenegraph_set_apply_transform_list(void *o, long *value)
{
    vxl::guarded([&] { apply_transform_list(o, value); });
}

} // extern "C"

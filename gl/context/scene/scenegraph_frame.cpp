// One frame of a scene graph: "prepare", "setup", "draw", "update", "close"
// and "release_implicit", the capture and draw passes with and without
// cameras, the per-client steps and the entry points through which a node
// draws its own graph. Every walk over a client list is the guarded
// iteration under the list's mutex, since clients may leave or be freed by
// what they are sent.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/animator.h"
#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_context_view.h"
#include "vexil/gl_drawinfo.h"
#include "vexil/kernel.h"
#include "vexil/ob3d_draw.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <vector>

using namespace vxl::ob3d;
using vxl::as_arg;

namespace {

// Of the frame's words, those without a shared symbol.
#define SG_FRAME_SYMBOLS(S, T)                                                                     \
    S(drawimmediate) S(dest_changed) S(dest_dim) S(release_implicit) S(calc_viewport)              \
    S(set_viewport) S(try_adapt) S(do_erase) S(out_name) S(vp_dim) S(shadows) S(capture_shadowmap) \
    S(notify_capture) S(color) S(concat) S(vxl_gl_pass) S(automatic_implicit) S(vxl_world)         \
    S(implicit_automatic) S(get_qor_ob) S(lens_angle) S(near_clip) S(far_clip) S(ortho) S(rootcam) \
    S(locklook) S(tripod) S(up) S(vxl_gl_context_view) S(fbo) S(vxl_gl_camera) S(automatic)        \
    S(modelview) S(projection) S(node_capture)
VXL_SYMBOLS(fsyms, SG_FRAME_SYMBOLS);

// A snapshot of a host list, for lists that are not client lists (cameras,
// animators, lights, passes): what is sent may change them.
std::vector<void *> snapshot(qor_linklist *l)
{
    // The array is sized from the list and then cut to the number of entries linklist_makearray
    // reports, so the result holds only filled entries. A null list gives an empty vector. The
    // copy does not keep its objects alive, which is why for_cameras and send_animators ask live()
    // about each entry first.
    std::vector<void *> out(l ? size_t(linklist_getsize(l)) : 0);
    if (l)
        out.resize(size_t(linklist_makearray(l, out.data(), long(out.size()))));
    return out;
}

// Answers by finding the pointer in the list, so a loop over a snapshot can ask before it touches
// an object that an earlier message may have removed.
bool live(qor_linklist *l, void *o)
{
    return l && o && linklist_objptr2index(l, o) >= 0;
}

// A null object, or one without a record, counts as layer 0, so the sorts and the layer filters
// need no check of their own.
long layer_of(void *o)
{
    const t_ob3d *x = o ? record(o) : nullptr;
    return x ? long(x->layer) : 0;
}

long by_layer(void *a, void *b)
{
    return layer_of(a) < layer_of(b);
}

// True says only that the graph has a usable context symbol and a client list; the list itself may
// be empty. Passes, the video step and the material step do nothing for a graph without a context
// name, even when its list exists.
bool has_clients(vxl_gl_scenegraph *g)
{
    return vxl::sg::graph_slot(g->context_symbol) && g->client_list;
}

void iterate(vxl_gl_scenegraph *g, qor_linklist *list, void (*fn)(void *, void *), void *data)
{
    ob3d_client_list_iterate_safe(g->client_list, list, fn, data);
}

// Graphs in a pass on this thread: a node's graph drawn inside itself (its
// own name as its drawto, or two nodes into each other) is not entered again.
thread_local std::vector<vxl_gl_scenegraph *> in_pass;

// Marks g as being in a pass on this thread for the guard's lifetime. Guards live in nested
// scopes, so the last one entered is the first to end and pop_back removes the right graph. A
// refused guard pushes nothing and so must pop nothing, which entered_ records.
struct pass_guard {
    explicit pass_guard(vxl_gl_scenegraph *g)
    {
        if (std::find(in_pass.begin(), in_pass.end(), g) != in_pass.end()) {
            vxl_gl_object_error(g->owner, "vxl.gl.scenegraph: context %s is already being drawn, not entered again",
                                g->ctxname ? g->ctxname->s_name : "");
            entered_ = false;
            return;
        }
        in_pass.push_back(g);
    }
    ~pass_guard()
    {
        if (entered_)
            in_pass.pop_back();
    }
    bool entered() const { return entered_; }

private:
    bool entered_ = true;
};

// What one pass hands to each client step. The layer counts only when layer_filter is nonzero: a
// filter of 1 with layer 2 takes only objects of layer 2, while a filter of 0 takes them all. The
// records are mutable because the steps take the pass as const and still fill this cache.
struct client_pass {
    vxl_gl_scenegraph *graph;
    long layer_filter;
    long layer;
    float color[4]; // the owner's, read once a pass
    mutable pass_records records;
};

// The graph whose state holds the lighting in force: the one g's state points to, else g itself.
// Node graphs are pointed at their parent's, so writing to the result can change the lighting of
// an outer graph.
vxl_gl_scenegraph *lighting_graph(vxl_gl_scenegraph *g)
{
    return g->state && g->state->lighting_graph ? static_cast<vxl_gl_scenegraph *>(g->state->lighting_graph) : g;
}

// Sets up g's state for its owner as seen through camera, which may be null when no camera is
// used. The owner's apply_transform is 0 only during the setup and is 1 afterwards, whatever it
// was before. Without an owner record nothing changes.
void owner_transform(vxl_gl_scenegraph *g, void *camera, long extra_flags)
{
    t_ob3d *r = g->owner ? record(g->owner) : nullptr;
    if (!r)
        return;
    r->apply_transform = 0;
    ob3d_setup_tranformation(r, class_flags(g->owner) | extra_flags, g->state, camera);
    r->apply_transform = 1;
}

void lighting_from_modelview(vxl_gl_scenegraph *g, t_ob3d *r, long flags)
{
    vxl_gl_scenegraph *lg = lighting_graph(g);
    vxl_gl_state_set_lighting_matrix(lg->state);
    if (r)
        ob3d_preamble_lighting(r, flags, lg, nullptr, 0, nullptr);
}

// The flag is cleared after dest_changed has been sent, so a client marked once gets the message
// once, before it is next drawn.
void clear_dirty(void *o, t_ob3d *x)
{
    if (x->dirty) {
        vxl_object_method(o, fsyms().dest_changed);
        x->dirty = 0;
    }
}

// ---- per-client steps ----

void ordinary_client(void *o, void *data)
{
    const auto *p = static_cast<client_pass *>(data);
    vxl_gl_scenegraph *g = p->graph;
    const auto &s = fsyms();
    t_ob3d *x = p->records.of(o);
    if (!x || (p->layer_filter && x->layer != p->layer) || o == g->owner)
        return;
    clear_dirty(o, x);
    const long flags = record_flags(x);
    const bool camera = (flags & VXL_OB3D_CAMERA) != 0;
    // Cameras keep the size they already have, which update_cameras or their own viewport sets;
    // the other clients take the graph's current size, which renderer_camera may have replaced
    // with the camera's.
    if (!camera) {
        x->dest_dim[0] = g->dest_dim[0];
        x->dest_dim[1] = g->dest_dim[1];
    }
    x->render_ptr = g->owner;
    if (vxl_object_classname(o) == s.vxl_gl_pass || !x->automatic || !x->enable || camera)
        return;
    // Each client starts from the owner's colour, so a colour left by the client before it does
    // not carry over.
    glColor4fv(p->color);
    // The answer is kept in a local so that the pop matches the push even if drawing changes the
    // owner's concat. With the push, what a client does to the current matrix is undone before the
    // next one draws.
    const bool push = g->owner_kind == 2 && vxl_attr_getlong(g->owner, s.concat) != 0;
    if (push)
        glPushMatrix();
    g->current_ob3d = x;
    // Nothing below touches x again, because the client may be freed by its own drawing.
    if (x->vxlob && draws_immediate_directly(o))
        draw_immediate(o, x);
    else
        vxl_object_method(o, s.drawimmediate, g->owner);
    if (push)
        glPopMatrix();
}

void node_capture_step(void *n, const client_pass *p);

// Walks a snapshot and not the guarded iteration: a node that joins during the loop waits for a
// later pass, and one that leaves before its turn is skipped by live(). run_pass holds the list's
// mutex meanwhile.
void nodes_capture(vxl_gl_scenegraph *g, client_pass *p)
{
    for (void *n : snapshot(g->client_list->nodes))
        if (live(g->client_list->nodes, n))
            node_capture_step(n, p);
}

void capturing_then_nodes(vxl_gl_scenegraph *g, client_pass *p)
{
    iterate(g, g->client_list->capturing, ordinary_client, p);
    nodes_capture(g, p);
}

// Prepares the owner's transformation twice: with apply_transform 1 for the axes, then from an
// identity modelview with apply_transform 0 for what follows. The second round keeps the axes'
// matrix from staying in effect. Without axes no state is touched.
void draw_axes(vxl_gl_scenegraph *g, t_ob3d *r)
{
    if (!r || !r->axes)
        return;
    r->apply_transform = 1;
    ob3d_preamble_transformation(r, class_flags(r->vxlob), g, g->current_camera);
    ob3d_draw_axes();
    vxl_gl_state_matrix_mode(g->state, fsyms().modelview);
    vxl_gl_state_load_identity(g->state);
    r->apply_transform = 0;
    ob3d_preamble_transformation(r, class_flags(r->vxlob), g, g->current_camera);
}

// Also true for a disabled camera, not just for one outside the filtered layer.
bool layer_skipped(const client_pass *p, void *k)
{
    return (p->layer_filter && layer_of(k) != p->layer) || !vxl_attr_getlong(k, syms().enable);
}

// Begins capture into the camera's targets: c 1 by its out name, more than
// one into its capture names.
void begin_camera_capture(vxl_gl_scenegraph *g, void *k, long c, vxl_gl_drawinfo *info, qor_symbol *name)
{
    // The camera adapts its targets before the draw info is read from it. The state is pushed
    // before capturing is set, and end_camera_capture undoes these steps in reverse, so the two
    // calls must be paired with the same c, info and name.
    vxl_object_method(k, fsyms().try_adapt);
    vxl_gl_state_push(g->state);
    vxl_gl_drawinfo_setup(k, info);
    // A count of 1 is passed as 0 and goes by name alone; a count of 4 is passed as 4.
    vxl_gl_begincapture(info, name, c > 1 ? c : 0);
    // While this is nonzero, a node's pass sends notify_capture to its owner before its clients
    // draw.
    g->state->capturing = c;
    if (_vxl_glreadback != fsyms().fbo)
        vxl_gl_scenegraph_setup_rendering(g);
}

void end_camera_capture(vxl_gl_scenegraph *g, void *k, long c, vxl_gl_drawinfo *info, qor_symbol *name)
{
    vxl_gl_endcapture(info, name, c > 1 ? c : 0);
    g->state->capturing = 0;
    vxl_gl_state_pop(g->state);
    // Sent last, when the capture has ended and the state is popped, so whoever is notified finds
    // the targets complete.
    vxl_object_notify(k, ps_capture, nullptr);
}

// ---- the renderer's cameras ----

void renderer_camera(vxl_gl_scenegraph *g, void *k, client_pass *p)
{
    const auto &s = fsyms();
    if (layer_skipped(p, k))
        return;
    t_ob3d *r = record(g->owner);
    const long c = vxl_attr_getlong(k, ps_capture);
    qor_symbol *out = vxl_attr_getsym(k, s.out_name);
    g->current_camera = k;
    vxl_object_method(k, s.set_viewport);
    // The camera's viewport size replaces the graph's, and ordinary_client hands it on. In a 1280
    // by 720 graph, a camera whose vp_dim is 640 by 360 makes the clients see 640 by 360. If
    // vp_dim does not give two values, the graph's size stays.
    long vp[2] = {long(g->dest_dim[0]), long(g->dest_dim[1])};
    if (vxl_attr_getlong_array(k, s.vp_dim, 2, vp) == 2) {
        g->dest_dim[0] = vp[0];
        g->dest_dim[1] = vp[1];
    }
    owner_transform(g, k, 0);
    // Counted before the clients draw, because graphs of nodes read it meanwhile. During the first
    // camera they see 1 and may use their own cameras; during the second they see 2, and
    // node_camera_test turns them down.
    ++g->cameras_drawn;
    lighting_from_modelview(g, r, class_flags(g->owner));
    vxl_gl_drawinfo info{};
    // The renderer passes 1 for any nonzero capture value, so its cameras always capture by their
    // out name, never into several targets.
    if (c)
        begin_camera_capture(g, k, 1, &info, out);
    vxl_object_method(k, s.do_erase);
    iterate(g, g->client_list->ordinary, ordinary_client, p);
    draw_axes(g, r);
    if (c)
        end_camera_capture(g, k, 1, &info, out);
    // Opens all four channels again whatever the clients masked; glClear obeys the colour mask, so
    // a leftover mask would spoil the next erase.
    glColorMask(1, 1, 1, 1);
}

// The capture pass's counterpart of renderer_camera: it sets the transformation and counts the
// camera, but sets no viewport, erases nothing and draws no axes. What it reaches are the
// capturing clients and the nodes.
void renderer_capture(vxl_gl_scenegraph *g, void *k, client_pass *p)
{
    if (layer_skipped(p, k))
        return;
    g->current_camera = k;
    owner_transform(g, k, 0);
    ++g->cameras_drawn;
    capturing_then_nodes(g, p);
}

// ---- a node's cameras ----

// Whether a node's graph draws through camera k; capture, when given, gets
// k's "capture".
bool node_camera_test(vxl_gl_scenegraph *g, void *k, long *capture, const client_pass *p)
{
    // The camera becomes current even when the test then fails; the next camera replaces it and
    // run_pass clears it at the end.
    const bool ok = vxl_attr_getlong(k, syms().enable) && !(p->layer_filter && layer_of(k) != p->layer);
    g->current_camera = k;
    if (!ok)
        return false;
    t_ob3d *r = record(g->owner);
    vxl_gl_scenegraph *parent = r ? vxl::sg::graph_named(r->drawto) : nullptr;
    // A node's cameras are used only when its parent drew through at most one.
    if (parent && parent->cameras_drawn > 1)
        return false;
    if (capture) {
        *capture = vxl_attr_getlong(k, ps_capture);
        // Only cameras whose capture agrees with subcapture go on. With subcapture 0, a camera
        // capturing 1 target is refused and one capturing 0 passes; with subcapture 1 it is the
        // other way round. This splits the cameras between the capture pass and the draw pass, so
        // none is drawn in both.
        if ((*capture && !g->subcapture) || (!*capture && g->subcapture))
            return false;
    }
    owner_transform(g, k, VXL_OB3D_HAS_CAMERA);
    // Takes over the parent's lighting graph before it is looked up below, so that the matrix and
    // the lights go to the graph that is in force outside this node.
    if (parent && parent->state)
        g->state->lighting_graph = parent->state->lighting_graph;
    vxl_gl_scenegraph *lg = lighting_graph(g);
    // The lighting matrix is a copy of the 16 values that owner_transform just left on top of g's
    // modelview stack. It is written into the lighting graph's state, which may belong to another
    // graph; camera_variant saves the old values for that reason.
    const float *top = vxl_gl_state_modelview_matrix(g->state);
    if (top && lg->state)
        std::copy(top, top + 16, lg->state->lighting_matrix);
    if (r)
        ob3d_preamble_lighting(r, class_flags(g->owner), lg, nullptr, 0, nullptr);
    // Set and not incremented: a node's graph counts as one view however many cameras it has, so
    // graphs nested in it may still use their own.
    g->cameras_drawn = 1;
    return true;
}

// Unlike renderer_camera, it keeps the camera's capture count, so a node's camera can fill several
// targets. The out name is read only for a count of 1; for any other count the name is null.
void node_camera(vxl_gl_scenegraph *g, void *k, client_pass *p)
{
    const auto &s = fsyms();
    long c = 0;
    if (!g->owner || !node_camera_test(g, k, &c, p))
        return;
    qor_symbol *out = c == 1 ? vxl_attr_getsym(k, s.out_name) : nullptr;
    vxl_gl_drawinfo info{};
    if (c)
        begin_camera_capture(g, k, c, &info, out);
    vxl_object_method(k, s.set_viewport);
    vxl_object_method(k, s.do_erase);
    // Comes after begin_camera_capture has set the count and before the clients draw, so the owner
    // can prepare for the capture.
    if (g->owner_kind == 2 && g->state->capturing)
        vxl_object_method(g->owner, s.notify_capture);
    iterate(g, g->client_list->ordinary, ordinary_client, p);
    if (c)
        end_camera_capture(g, k, c, &info, out);
    glColorMask(1, 1, 1, 1);
}

void node_capture_camera(vxl_gl_scenegraph *g, void *k, client_pass *p)
{
    // Passing null for capture leaves out the subcapture test, so capturing and non-capturing
    // cameras both take their capturing clients and nodes through here.
    if (node_camera_test(g, k, nullptr, p))
        capturing_then_nodes(g, p);
}

void update_cameras(vxl_gl_scenegraph *g);

// fn for each camera of the snapshot still listed.
void for_cameras(vxl_gl_scenegraph *g, const std::vector<void *> &cameras, client_pass *p,
                 void (*fn)(vxl_gl_scenegraph *, void *, client_pass *))
{
    for (void *k : cameras)
        if (live(g->cameras, k))
            fn(g, k, p);
}

// Runs a pass through g's cameras. A renderer needs one round. A node's capture pass needs two:
// first the capturing clients and nodes for each camera, then the ordinary clients for those
// cameras that capture. Its draw pass takes the cameras that do not capture.
void camera_variant(vxl_gl_scenegraph *g, client_pass *p, bool capture)
{
    if (g->owner_kind == 1) {
        for_cameras(g, snapshot(g->cameras), p, capture ? renderer_capture : renderer_camera);
        return;
    }
    // The state is remembered by pointer, because node_camera_test may point g at a different
    // lighting graph before the values are put back.
    float saved[16];
    vxl_gl_state *ls = lighting_graph(g)->state;
    if (ls)
        std::copy(ls->lighting_matrix, ls->lighting_matrix + 16, saved);
    // Sizes the cameras and sorts them by layer, so it must come before the snapshots, which keep
    // the order they find.
    update_cameras(g);
    if (capture) {
        for_cameras(g, snapshot(g->cameras), p, node_capture_camera);
        // Taken before the flag is set, so that a snapshot that cannot be
        // made leaves it clear.
        const std::vector<void *> cameras = snapshot(g->cameras);
        g->subcapture = 1;
        for_cameras(g, cameras, p, node_camera);
        g->subcapture = 0;
    } else {
        for_cameras(g, snapshot(g->cameras), p, node_camera);
    }
    // Restored where it was saved, even if a camera changed the lighting graph.
    if (ls)
        std::copy(saved, saved + 16, ls->lighting_matrix);
    vxl_gl_scenegraph *lg = lighting_graph(g);
    // The node's cameras have run the lighting preamble with the node's own view. Running it once
    // more for the owner of the outer graph puts that graph's lighting back for the clients drawn
    // after this node.
    if (!capture && g->owner) {
        // The lighting of the graph the owner draws into.
        t_ob3d *r = record(g->owner);
        vxl_gl_scenegraph *outer = r ? vxl::sg::graph_named(r->drawto) : nullptr;
        t_ob3d *outer_owner = outer && outer->owner ? record(outer->owner) : nullptr;
        if (outer_owner)
            ob3d_preamble_lighting(outer_owner, class_flags(outer->owner), lg, nullptr, 0, nullptr);
    }
}

// The renderer's whole context as the viewport, without cameras.
void renderer_viewport(vxl_gl_scenegraph *g)
{
    const auto &s = fsyms();
    void *target = vxl_object_findregistered(g->ctxname);
    if (!target) {
        vxl_gl_object_error(g, "can't find context object to set viewport");
    } else if (vxl_object_classname(target) == s.vxl_gl_context_view) {
        auto *v = static_cast<vxl_gl_context_view *>(target);
        vxl_gl_context_view_set_viewport(v, 0, 0, long(v->frame[2]), long(v->frame[3]));
    } else {
        // Falls back to 1 by 1 when the target gives no size. Negative sizes become 0, since
        // glViewport rejects them with an error and would leave the old viewport in place.
        long dim[2] = {1, 1};
        if (vxl_attr_getlong_array(target, _vxl_sym_dim, 2, dim) != 2)
            dim[0] = dim[1] = 1;
        glViewport(0, 0, GLsizei(std::max(dim[0], 0L)), GLsizei(std::max(dim[1], 0L)));
    }
}

// Runs a pass for a graph with no enabled camera. Capturing and drawing both set the owner's
// transformation with a null camera, except for a renderer, which gets no transformation here and
// sets its viewport when drawing.
void cameraless_variant(vxl_gl_scenegraph *g, client_pass *p, bool capture)
{
    if (capture) {
        if (g->owner_kind != 1)
            owner_transform(g, nullptr, 0);
        g->cameras_drawn = 1;
        capturing_then_nodes(g, p);
        return;
    }
    if (g->subcapture)
        return;
    if (g->owner_kind == 1)
        renderer_viewport(g);
    else
        owner_transform(g, nullptr, 0);
    // Drawing without a camera counts as one view, so graphs of nodes in this one may still draw
    // through their own cameras.
    g->cameras_drawn = 1;
    if (g->owner_kind == 2 && g->state->capturing)
        vxl_object_method(g->owner, fsyms().notify_capture);
    iterate(g, g->client_list->ordinary, ordinary_client, p);
    g->current_ob3d = nullptr;
    draw_axes(g, g->owner ? record(g->owner) : nullptr);
}

bool any_enabled_camera(vxl_gl_scenegraph *g)
{
    for (void *k : snapshot(g->cameras))
        if (vxl_attr_getlong(k, syms().enable))
            return true;
    return false;
}

// A pass over g's clients; with cameras_only, only when g has an enabled camera.
void run_pass(vxl_gl_scenegraph *g, long layer_filter, long layer, bool capture, bool cameras_only = false)
{
    // Checked before the guard, so a graph with nothing to do causes no message about being
    // entered twice.
    if (!has_clients(g) || (cameras_only && !any_enabled_camera(g)))
        return;
    pass_guard guard(g);
    if (!guard.entered())
        return;
    // Held for the whole pass, so other threads cannot change the list between the sort and the
    // last client. The mutex is recursive, so the iterations can lock it again, and clients can
    // enter or leave from this thread while they draw.
    vxl::sg::list_lock lock(g->client_list);
    ob3d_client_list_sort(g->client_list);
    // The colour starts as opaque white, which stands when there is no owner or the owner gives no
    // colour.
    client_pass p{g, layer_filter, layer, {1, 1, 1, 1}, {}};
    if (g->owner)
        vxl_attr_getfloat_array(g->owner, fsyms().color, 4, p.color);
    g->cameras_drawn = 0;
    // No camera stays current after the pass, even one that what it threw
    // ended: the camera may be freed before the next.
    struct current_camera {
        vxl_gl_scenegraph *g;
        ~current_camera() { g->current_camera = nullptr; }
    } during_pass{g};
    g->current_camera = nullptr;
    // The layer filter plays no part in this choice. If the only enabled camera is in layer 0 and
    // the pass is filtered to layer 2, the camera variant runs and skips that camera, and the
    // graph is not drawn without cameras instead.
    if (any_enabled_camera(g))
        camera_variant(g, &p, capture);
    else
        cameraless_variant(g, &p, capture);
}

// Here the layer filter holds back only node_capture itself. Every node with a record first gets
// its pending dest_changed, its size and its render_ptr, also those outside the layer, unlike in
// ordinary_client.
void node_capture_step(void *n, const client_pass *p)
{
    vxl_gl_scenegraph *g = p->graph;
    t_ob3d *x = record(n);
    if (!x)
        return;
    clear_dirty(n, x);
    x->dest_dim[0] = g->dest_dim[0];
    x->dest_dim[1] = g->dest_dim[1];
    x->render_ptr = g->owner;
    // The node's own capture of its graph (the node class answers it).
    if (x->automatic && x->enable && (!p->layer_filter || x->layer == p->layer))
        vxl_object_method(n, fsyms().node_capture);
}

// ---- steps of "setup" and "draw" ----

void video_step(vxl_gl_scenegraph *g)
{
    if (!has_clients(g))
        return;
    struct step {
        static void run(void *v, void *data)
        {
            const auto &s = fsyms();
            auto *graph = static_cast<vxl_gl_scenegraph *>(data);
            // An object with automatic on goes straight to outputmatrix. With it off, only one
            // flagged automatic_implicit is driven, and only under an owner of kind 2 with
            // vxl_world set. Under another owner the flag is cleared, so later frames leave the
            // object alone until it is set again.
            if (!vxl_attr_getlong(v, s.automatic)) {
                if (!vxl_attr_getlong(v, s.automatic_implicit))
                    return;
                if (graph->owner_kind != 2 || !vxl_attr_getlong(graph->owner, s.vxl_world)) {
                    vxl_attr_setlong(v, s.automatic_implicit, 0);
                    return;
                }
                vxl_object_method(v, s.implicit_automatic, as_arg(1));
            }
            if (void *host = vxl_object_method(v, s.get_qor_ob))
                object_method(host, _vxl_sym_outputmatrix);
        }
    };
    iterate(g, g->client_list->video_parents, step::run, g);
}

// Tells the ordinary clients marked dirty that their destination changed, with render_ptr set
// first so they can reach the owner while answering. It ignores layers and runs ahead of the
// passes, so clients a filtered pass would skip are served too.
void material_clients(vxl_gl_scenegraph *g)
{
    if (!has_clients(g))
        return;
    struct step {
        static void run(void *o, void *data)
        {
            auto *graph = static_cast<vxl_gl_scenegraph *>(data);
            if (t_ob3d *x = record(o); x && x->dirty) {
                x->render_ptr = graph->owner;
                vxl_object_method(o, fsyms().dest_changed);
                x->dirty = 0;
            }
        }
    };
    iterate(g, g->client_list->ordinary, step::run, g);
}

void update_cameras(vxl_gl_scenegraph *g)
{
    for (void *k : snapshot(g->cameras))
        if (t_ob3d *x = record(k)) {
            x->dest_dim[0] = g->dest_dim[0];
            x->dest_dim[1] = g->dest_dim[1];
        }
    linklist_sort(g->cameras, by_layer);
    // The root camera is held apart from the list and is sized on its own.
    if (t_ob3d *x = g->root_camera ? record(g->root_camera) : nullptr) {
        x->dest_dim[0] = g->dest_dim[0];
        x->dest_dim[1] = g->dest_dim[1];
    }
}

// Builds a camera that stands for the owner's own view: lens, clipping and projection come from
// its attributes, and the position from its camera attribute. Vectors are copied only when all
// three values can be read. m_setup calls this once for a renderer; m_close frees the result.
void make_root_camera(vxl_gl_scenegraph *g, void *o)
{
    const auto &s = fsyms();
    void *cam = vxl_object_new(s.vxl_gl_camera, _vxl_sym_nothing);
    if (!cam)
        return;
    g->root_camera = cam;
    for (qor_symbol *a : {s.rootcam, s.locklook, s.tripod})
        vxl_attr_setlong(cam, a, 1);
    for (qor_symbol *a : {s.lens_angle, s.near_clip, s.far_clip})
        vxl_attr_setfloat(cam, a, vxl_attr_getfloat(o, a));
    vxl_attr_setlong(cam, s.ortho, vxl_attr_getlong(o, s.ortho));
    float v[3];
    if (vxl_attr_getfloat_array(o, syms().camera, 3, v) == 3)
        vxl_attr_setfloat_array(cam, _vxl_sym_position, 3, v);
    if (vxl_attr_getfloat_array(o, _vxl_sym_lookat, 3, v) == 3)
        vxl_attr_setfloat_array(cam, _vxl_sym_lookat, 3, v);
    // The up vector goes to the camera's animation node, which is then updated so that the camera
    // starts with the copied values in effect.
    if (void *node = anim_node(record(cam))) {
        if (vxl_attr_getfloat_array(o, s.up, 3, v) == 3)
            vxl_attr_setfloat_array(node, s.up, 3, v);
        vxl_object_method(node, ps_update);
    }
}

// Goes depth first through g's cameras, the graphs named by its nodes, and last the root camera.
// met stops loops: if a node of one graph names a second graph whose node names the first, the
// first is found in met and the walk turns back.
void camera_nodes_once(vxl_gl_scenegraph *g, std::vector<vxl_gl_scenegraph *> &met)
{
    if (!g || std::find(met.begin(), met.end(), g) != met.end())
        return;
    met.push_back(g);
    for (void *k : snapshot(g->cameras))
        if (t_ob3d *x = record(k))
            ob3d_update_from_anim_node(x, g, x->pending_anim == _vxl_sym_nothing || !x->pending_anim);
    if (g->client_list)
        for (void *n : snapshot(g->client_list->nodes))
            if (t_ob3d *x = record(n))
                camera_nodes_once(vxl::sg::graph_named(x->name), met);
    if (t_ob3d *x = g->root_camera ? record(g->root_camera) : nullptr)
        ob3d_update_from_anim_node(x, g, x->pending_anim == _vxl_sym_nothing || !x->pending_anim);
}

// Only graphs with an owner are visited, since the owner is what the passes are updated with; met
// ends loops as in camera_nodes_once. Sorting comes after the updates, so layers changed by them
// are taken into account.
void passes_once(vxl_gl_scenegraph *g, std::vector<vxl_gl_scenegraph *> &met)
{
    if (!g || !g->owner || std::find(met.begin(), met.end(), g) != met.end())
        return;
    met.push_back(g);
    for (void *pass : snapshot(g->passes))
        if (live(g->passes, pass))
            vxl_object_method(pass, ps_update, g->owner);
    if (g->client_list)
        for (void *n : snapshot(g->client_list->nodes))
            if (t_ob3d *x = record(n))
                passes_once(vxl_gl_scenegraph_getscenegraph(x->name), met);
    linklist_sort(g->passes, by_layer);
}

// Every animator gets the same message, and arg tells it which round this is: m_setup sends 1
// first, and 2 after the owner's own node has been updated.
void send_animators(vxl_gl_scenegraph *g, long arg)
{
    for (void *a : snapshot(g->animators))
        if (live(g->animators, a))
            vxl_object_method(a, ps_update, as_arg(arg));
}

void shadow_maps(vxl_gl_scenegraph *g)
{
    // Which lights cast shadows is settled before the first map is captured, so a capture cannot
    // change the list being read.
    std::vector<void *> casting;
    for (void *light : snapshot(g->lights))
        if (vxl_attr_getlong(light, fsyms().shadows))
            casting.push_back(light);
    for (void *light : casting)
        vxl_object_method(light, fsyms().capture_shadowmap, g);
}

// Sends msg (with args) to every client of ordinary, then of capturing.
void tell_clients(vxl_gl_scenegraph *g, void (*fn)(void *, void *), void *data)
{
    if (!g->client_list)
        return;
    // These are two separate walks, each with its own memory of what it visited. A client that
    // moves from ordinary to capturing during the first is therefore visited again by the second.
    iterate(g, g->client_list->ordinary, fn, data);
    iterate(g, g->client_list->capturing, fn, data);
}

void send_render_ptr(void *o, void *owner)
{
    vxl_object_method(o, ps_render_ptr, owner);
}

void send_release_implicit(void *o, void *)
{
    vxl_object_method(o, fsyms().release_implicit);
}

} // namespace

// ---- messages ----

namespace vxl::sg {

void *m_prepare(vxl_gl_scenegraph *g, void *owner, qor_symbol *name)
{
    // A null owner only clears the owner; the kind and the context name stay as they were.
    g->owner = owner;
    if (owner) {
        g->owner_kind = vxl_gl_scenegraph_get_owner_flag(g, owner);
        vxl_gl_scenegraph_setctxname(g, name);
    }
    return nullptr;
}

// Gets the graph ready for drawing without drawing its clients. The order matters: passes and
// materials, then the active camera, then the animation, then shadow maps, so that the maps and
// the lighting matrix see this frame's positions. An owner without a record ends it with an error
// before anything changes.
void *m_setup(vxl_gl_scenegraph *g, void *owner, long *dest_dim, long subcall)
{
    t_ob3d *r = owner ? record(owner) : nullptr;
    if (!r)
        return as_arg(VXL_ERR_GENERIC);
    if (dest_dim) {
        r->dest_dim[0] = dest_dim[0];
        r->dest_dim[1] = dest_dim[1];
    }
    r->render_ptr = owner;
    g->owner_kind = vxl_gl_scenegraph_get_owner_flag(g, owner);
    long bound = 0;
    if (g->owner_kind == 1) {
        vxl_anim_animator_freelist_check();
        bound = vxl_gl_ob3d_freelist_check();
        if (!g->root_camera)
            make_root_camera(g, owner);
    }
    // This call does not set g->owner, so a full setup relies on an earlier message, such as
    // prepare, having done it. A subcall leaves out the passes, the animation and the shadow maps.
    const bool full = !subcall && g->owner;
    if (full)
        vxl_gl_scenegraph_update_passes(g);
    // bound is nonzero only for a renderer whose freelist check reported something; otherwise the
    // flag stays set and the draw handles the materials.
    if (bound && g->materials_dirty) {
        material_clients(g);
        g->materials_dirty = 0;
    }
    void *c = vxl_gl_scenegraph_first_active_camera(g);
    if (t_ob3d *cx = c ? record(c) : nullptr) {
        cx->dest_dim[0] = r->dest_dim[0];
        cx->dest_dim[1] = r->dest_dim[1];
        vxl_object_method(c, fsyms().calc_viewport);
        g->current_camera = c;
    } else {
        g->current_camera = nullptr;
    }
    if (full) {
        vxl_gl_scenegraph_update_camera_nodes(g);
        send_animators(g, 1);
        ob3d_update_from_anim_node(r, nullptr, 1);
        if (g->late_animators)
            send_animators(g, 2);
        shadow_maps(g);
    }
    // The transformation is built only to derive the lighting matrix from it. Both matrix stacks
    // are pushed before and popped after, so the drawing later starts from the matrices that were
    // there. The matrix mode is left at modelview.
    r->apply_transform = 0;
    vxl_gl_state *S = g->state;
    vxl_gl_state_matrix_mode(S, fsyms().projection);
    vxl_gl_state_push_matrix(S);
    vxl_gl_state_matrix_mode(S, fsyms().modelview);
    vxl_gl_state_push_matrix(S);
    ob3d_setup_tranformation(r, class_flags(owner), S, c);
    vxl_gl_state_set_lighting_matrix(S);
    vxl_gl_state_matrix_mode(S, fsyms().projection);
    vxl_gl_state_pop_matrix(S);
    vxl_gl_state_matrix_mode(S, fsyms().modelview);
    vxl_gl_state_pop_matrix(S);
    ob3d_draw_preamble(r);
    r->apply_transform = 1;
    g->current_camera = nullptr;
    return nullptr;
}

void *m_update_cameras(vxl_gl_scenegraph *g)
{
    update_cameras(g);
    return nullptr;
}

void *m_draw(vxl_gl_scenegraph *g, void *owner, qor_symbol *name, long *dest_dim, long layer_filter, long layer)
{
    // Stored before the test, so a call with a null owner also makes the graph forget its old one.
    g->owner = owner;
    if (!owner)
        return as_arg(VXL_ERR_GENERIC);
    g->owner_kind = vxl_gl_scenegraph_get_owner_flag(g, owner);
    if (g->owner_kind == 1)
        vxl_gl_ob3d_freelist_check();
    vxl_gl_scenegraph_setctxname(g, name);
    if (dest_dim) {
        g->dest_dim[0] = dest_dim[0];
        g->dest_dim[1] = dest_dim[1];
    }
    video_step(g);
    update_cameras(g);
    if (g->materials_dirty)
        material_clients(g);
    // Captures run first, so that ordinary clients drawn in the second pass can use what was
    // captured in the same frame.
    run_pass(g, layer_filter, layer, true);
    run_pass(g, layer_filter, layer, false);
    g->materials_dirty = 0;
    if (g->owner_kind == 1)
        if (t_ob3d *r = record(owner))
            ob3d_preamble_set_transformation(r, g->state);
    return nullptr;
}

void *m_update(vxl_gl_scenegraph *g, void *owner)
{
    g->owner = owner;
    if (!owner || !g->client_list)
        return nullptr;
    struct step {
        static void dims(void *o, void *data)
        {
            auto *graph = static_cast<vxl_gl_scenegraph *>(data);
            const long dim[2] = {long(graph->dest_dim[0]), long(graph->dest_dim[1])};
            vxl_attr_setlong_array(o, fsyms().dest_dim, 2, dim);
        }
        static void render(void *o, void *data) { send_render_ptr(o, static_cast<vxl_gl_scenegraph *>(data)->owner); }
    };
    // The sizes go to all clients before the first render_ptr does, so a client answering
    // render_ptr already knows its size.
    tell_clients(g, step::dims, g);
    tell_clients(g, step::render, g);
    return nullptr;
}

void *m_close(vxl_gl_scenegraph *g)
{
    vxl_gl_context *previous = vxl_gl_get_context();
    vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root(g);
    if (!root || !root->owner)
        return as_arg(VXL_ERR_GENERIC);
    // The root's owner is set up before the clients release anything. A nonzero answer is returned
    // as the error, and at that point no client has been told of the closing.
    if (auto err = reinterpret_cast<intptr_t>(vxl_object_method(root->owner, ps_setup)))
        return as_arg(err);
    struct step {
        static void closing(void *o, void *) { vxl_object_method(o, ps_dest_closing); }
        static void none(void *o, void *) { send_render_ptr(o, nullptr); }
        static void dirty(void *o, void *)
        {
            if (t_ob3d *x = record(o))
                x->dirty = 1;
        }
    };
    // Two rounds: every client hears dest_closing while the render pointers still stand, and only
    // then are they withdrawn.
    tell_clients(g, step::closing, nullptr);
    tell_clients(g, step::none, nullptr);
    // Marks the ordinary clients, and the graph with them, so that the next draw sends
    // dest_changed again for the new destination.
    if (g->client_list)
        iterate(g, g->client_list->ordinary, step::dirty, nullptr);
    g->materials_dirty = 1;
    // While closing is set, vxl_gl_scenegraph_free_if_empty leaves the graph alone, so animators
    // and the camera can go without taking g with them.
    g->closing = 1;
    vxl_gl_scenegraph_release_animators(g);
    void *cam = g->root_camera;
    // Cleared before the camera is freed, so nothing reached by the free finds the old pointer in
    // the graph.
    g->root_camera = nullptr;
    vxl_object_free(cam);
    vxl_gl_set_context(previous);
    g->closing = 0;
    g->owner_kind = 0;
    g->owner = nullptr;
    // Must come last, after closing and the owner are cleared, because either of them would keep
    // the graph. g may be freed here and must not be used afterwards.
    vxl::sg::release_if_empty(g);
    return nullptr;
}

void *m_release_implicit(vxl_gl_scenegraph *g)
{
    // Keeps the graph in place while its clients leave; otherwise the last one leaving could free
    // it during the walk. The release at the end may then free g, so callers must not use it after
    // this returns.
    g->closing = 1;
    tell_clients(g, send_release_implicit, nullptr);
    g->closing = 0;
    g->owner = nullptr;
    vxl::sg::release_if_empty(g);
    return nullptr;
}

} // namespace vxl::sg

extern "C" {

VXL_API vxl_err vxl_gl_scenegraph_update_passes(vxl_gl_scenegraph *g)
{
    return vxl::guarded_err([&] {
        std::vector<vxl_gl_scenegraph *> met;
        passes_once(g, met);
        return VXL_ERR_NONE;
    });
}

VXL_API vxl_err vxl_gl_scenegraph_update_camera_nodes(vxl_gl_scenegraph *g)
{
    return vxl::guarded_err([&] {
        std::vector<vxl_gl_scenegraph *> met;
        camera_nodes_once(g, met);
        return VXL_ERR_NONE;
    });
}

namespace {

// What a node's draw and capture entry points both take first: the owner, the
// context name and the destination size. False without a graph or an owner.
bool take_node_entry(vxl_gl_scenegraph *g, void *owner, qor_symbol *name, const long *dims)
{
    if (!g)
        return false;
    // The old owner is dropped even when the new one is null and the call is refused.
    g->owner = owner;
    if (!owner)
        return false;
    vxl_gl_scenegraph_setctxname(g, name);
    if (dims) {
        g->dest_dim[0] = dims[0];
        g->dest_dim[1] = dims[1];
    }
    return true;
}

} // namespace

VXL_API vxl_err vxl_gl_scenegraph_draw_clients(vxl_gl_scenegraph *g, void *owner, qor_symbol *name, long *dims)
{
    return vxl::guarded_err([&] {
        if (!take_node_entry(g, owner, name, dims))
            return VXL_ERR_GENERIC;
        // The kind is worked out only when it is still 0, which is also what m_close sets it back
        // to.
        if (g->owner_kind == 0)
            g->owner_kind = vxl_gl_scenegraph_get_owner_flag(g, owner);
        video_step(g);
        update_cameras(g);
        if (g->materials_dirty)
            material_clients(g);
        // No layer filter, and the draw pass alone; a node's capture pass has its own entry point,
        // vxl_gl_scenegraph_capture_clients.
        run_pass(g, 0, 0, false);
        g->materials_dirty = 0;
        return VXL_ERR_NONE;
    });
}

VXL_API vxl_err vxl_gl_scenegraph_capture_clients(vxl_gl_scenegraph *g, void *owner, qor_symbol *name, long *dims)
{
    return vxl::guarded_err([&] {
        if (!take_node_entry(g, owner, name, dims))
            return VXL_ERR_GENERIC;
        if (g->materials_dirty)
            material_clients(g);
        // The cameras are not updated beforehand here: for a graph whose owner is not a renderer,
        // camera_variant does that itself.
        run_pass(g, 0, 0, true);
        g->materials_dirty = 0;
        return VXL_ERR_NONE;
    });
}

VXL_API void vxl_gl_scenegraph_node_release(vxl_gl_scenegraph *g)
{
    if (!g)
        return;
    // closing covers only the release of the animators. Clients then lose their render_ptr before
    // they are sent release_implicit, and that step comes last because it may free g.
    g->closing = 1;
    vxl_gl_scenegraph_release_animators(g);
    g->closing = 0;
    if (g->client_list)
        tell_clients(g, send_render_ptr, nullptr);
    g->owner = nullptr;
    vxl::sg::m_release_implicit(g);
}

} // extern "C"

namespace {

// Each node of g draws (or captures) its own graph with g's lighting, only
// through the cameras of that graph.
vxl_err node_graphs_through_cameras(vxl_gl_scenegraph *g, bool capture)
{
    if (!g || !g->client_list)
        return VXL_ERR_GENERIC;
    // The mutex is held only while the nodes are copied, so the passes below run without this
    // function holding g's list.
    const std::vector<void *> nodes = [g] {
        vxl::sg::list_lock lock(g->client_list);
        return snapshot(g->client_list->nodes);
    }();
    for (void *n : nodes) {
        t_ob3d *x = record(n);
        vxl_gl_scenegraph *h = x ? vxl::sg::graph_named(x->name) : nullptr;
        // A node whose name is g's own context would lead back into g, so it is passed over, as
        // are nodes without a graph or a state.
        if (!h || h == g || !h->state)
            continue;
        h->owner = n;
        h->owner_kind = vxl_gl_scenegraph_get_owner_flag(h, n);
        // Stores the resolved graph and not g itself, so with graphs nested several deep the
        // innermost still points straight at the one whose lighting is in force.
        h->state->lighting_graph = lighting_graph(g);
        run_pass(h, 0, 0, capture, true);
    }
    return VXL_ERR_NONE;
}

} // namespace

VXL_API vxl_err vxl_gl_scenegraph_draw_node_graphs(vxl_gl_scenegraph *g)
{
    return vxl::guarded_err([g] { return node_graphs_through_cameras(g, false); });
}

VXL_API vxl_err vxl_gl_scenegraph_capture_node_graphs(vxl_gl_scenegraph *g)
{
    return vxl::guarded_err([g] { return node_graphs_through_cameras(g, true); });
}

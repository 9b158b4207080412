// The node: a 3D object that is also a drawing context. Objects drawing to its
// name become clients of its own scene graph; it draws them in place with its
// transformation, or captures them into up to 32 textures for render passes.
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/camera.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_drawinfo.h"
#include "vexil/gl_state.h"
#include "vexil/gl_texture.h"
#include "vexil/object.h"
#include "vexil/ob3d.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace {

// Draws the clients of the scene graph that bears the node's name, on behalf of the graph the node
// itself draws to. With capture 0 m_draw renders them in place; with a higher count m_node_capture
// renders them into textures and then runs the passes bound to the graph. Both enter the own graph
// by pushing its state beneath the parent's and pop it when finished, and the capturing mark in
// that state tells nested nodes what is under way. The textures and the names in the 3D record
// have to agree, which update_capture_textures sees to for slots 1 and up. The class must be set
// up before a node is made.
constexpr long max_textures = 32;

// The object header comes first because the code casts freely between object pointers and this
// struct. The offset of ob3d is handed to vxl_ob3d_setup, which is how the shared 3D code finds
// the record.
struct vxl_gl_node {
    qor_object ob;
    t_ob3d *ob3d;
    // 0 draws in place; 1 to 32 is the number of textures captured into.
    int64_t capture;
    // Slot 0 is filled by node_new and kept until node_free. Higher slots are filled up to the
    // capture count, and one may be null below it if its texture could not be made.
    void *textures[max_textures];
    // Nonzero makes the textures follow the root graph's size times scalefactor.
    int64_t adapt;
    int64_t concat;
    // 1 while a size change waits in the queue, so that no second one is queued; apply_dim clears
    // it.
    int64_t resize_pending;
    int64_t fsaa;
    // Ratio taken from the context view in m_dest_changed; 1 until then.
    float scalefactor;
    uint8_t vxl_world;
};

qor_class *node_class = nullptr;

// drawto is the shared GL symbol's word, here because the class set-up needs
// it before the shared symbols are made.
#define NODE_SYMBOLS(S, T)                                                                         \
    S(flip) S(drawto) S(erase_color) S(close) S(getcontext) S(is_valid) S(out_name) S(layer)       \
    S(cleardrawflag) S(drawpass) S(scalefactor) S(vxl_gl_camera) S(dest_dim) S(width) S(height)
VXL_SYMBOLS(syms, NODE_SYMBOLS);

vxl_gl_node *as_node(void *o)
{
    return static_cast<vxl_gl_node *>(o);
}

// The graph whose clients are the objects drawing to this node. Null without a record, so a caller
// holding a graph from here may use x->ob3d.
vxl_gl_scenegraph *own_graph(vxl_gl_node *x)
{
    return x->ob3d ? vxl::sg::graph_named(x->ob3d->name) : nullptr;
}

vxl_gl_scenegraph *parent_graph(vxl_gl_node *x)
{
    return x->ob3d ? vxl::sg::graph_named(x->ob3d->drawto) : nullptr;
}

// Starts from the parent, not from the own graph, so a node without a destination has no root.
vxl_gl_scenegraph *root_graph(vxl_gl_node *x)
{
    vxl_gl_scenegraph *p = parent_graph(x);
    return p ? vxl_gl_scenegraph_get_root(p) : nullptr;
}

bool list_empty(qor_linklist *l)
{
    return !l || linklist_getsize(l) == 0;
}

// The other capture textures (1 to capture - 1) follow texture 0's setting.
void set_on_textures(vxl_gl_node *x, qor_symbol *attr, long argc, qor_atom *argv)
{
    // The lower limit of 1 lets texture 0 take a setting even at capture 0.
    for (long i = 0; i < std::max<long>(long(x->capture), 1) && i < max_textures; ++i)
        if (x->textures[i])
            object_attr_setvalueof(x->textures[i], attr, argc, argv);
}

// The one place where names enter the record. A null name is stored as the empty symbol, and an
// index out of range is ignored.
void set_capture_name(vxl_gl_node *x, long i, qor_symbol *n)
{
    if (x->ob3d && i >= 0 && i < VXL_OB3D_MAX_TEXTURES)
        x->ob3d->capture[i] = n ? n : _vxl_sym_nothing;
}

// Starts at slot 1: texture 0 is never made or freed here, and its name is published by node_new
// and set_out_name. Going from 4 to 2 frees slots 2 and 3, clears their names and keeps slot 1.
void update_capture_textures(vxl_gl_node *x)
{
    for (long i = 1; i < max_textures; ++i) {
        if (x->textures[i] && i >= x->capture) {
            vxl_object_free(x->textures[i]);
            x->textures[i] = nullptr;
        } else if (!x->textures[i] && i < x->capture) {
            x->textures[i] = vxl_object_new(ps_vxl_gl_texture, x->ob3d ? x->ob3d->drawto : _vxl_sym_nothing);
            if (x->textures[i]) {
                // A new target starts with texture 0's type, as set_on_textures would have given
                // it had it existed earlier.
                vxl_attr_setsym(x->textures[i], _vxl_sym_type, vxl_attr_getsym(x->textures[0], _vxl_sym_type));
                vxl_attr_setlong(x->textures[i], syms().flip, 0);
            }
        }
        // Runs for kept and empty slots too, so each name from slot 1 up matches its texture after
        // the loop.
        void *t = i < x->capture ? x->textures[i] : nullptr;
        set_capture_name(x, i, t ? vxl_attr_getsym(t, _vxl_sym_name) : _vxl_sym_nothing);
    }
    void *t0 = x->textures[0];
    const long d[2] = {vxl_gl_texture_get_width(t0), vxl_gl_texture_get_height(t0)};
    // With adapt on, sizes are left to m_node_capture, whose queued apply_dim sets the size
    // through the node's dim attribute and so reaches all textures in use.
    if (x->capture >= 2 && t0 && x->adapt) {
        // The next capture sees a size change and sizes all targets alike.
        vxl_attr_setlong(t0, syms().width, -1);
        vxl_attr_setlong(t0, syms().height, -1);
    } else if (x->capture >= 2 && d[0] > 0 && d[1] > 0) {
        // Without adapt nothing would size the new targets later, so they take texture 0's size at
        // once, provided it has one.
        for (long i = 1; i < x->capture; ++i)
            if (x->textures[i])
                vxl_attr_setlong_array(x->textures[i], _vxl_sym_dim, 2, d);
    }
    if (vxl_gl_scenegraph *r = root_graph(x))
        vxl_gl_scenegraph_update_materials(r);
}

vxl_err set_capture(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_node *x = as_node(o);
    vxl_gl_scenegraph *g = own_graph(x);
    // Bound passes freeze the count, so the test comes before the arguments are even looked at.
    if (g && !list_empty(g->passes)) {
        vxl_object_error(o, "vxl.gl.node: capture cannot be changed when bound to vxl.gl.pass");
        return VXL_ERR_NONE;
    }
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Textures and capture names have 32 places; a negative count captures nothing.
    const long n = std::clamp<long>(long(atom_getlong(argv)), 0, max_textures);
    // Compared after clamping: with materials present 3 is accepted, while 4 or more leaves the
    // node unchanged.
    if (g && !list_empty(g->materials) && n >= 4) {
        vxl_object_error(o, "vxl.gl.node: when node contains material objects, max capture count is %ld", 3L);
        return VXL_ERR_NONE;
    }
    if (n != x->capture) {
        // Has to precede the update, which reads the wanted count from the field. An unchanged
        // count skips both.
        x->capture = n;
        update_capture_textures(x);
    }
    return VXL_ERR_NONE;
}

// ---- texture-0 attributes ----

qor_symbol *name_of(void *attr)
{
    // Lets one getter and one setter serve several attributes, since the attribute object itself
    // tells which name to forward.
    return static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
}

vxl_err get_texture0_attr(vxl_gl_node *x, qor_symbol *name, long *argc, qor_atom **argv)
{
    if (!x->textures[0])
        return VXL_ERR_NONE;
    return vxl_err(object_attr_getvalueof(x->textures[0], name, argc, argv));
}

// A node attribute stands for the textures' attribute of its name, read from texture 0.
vxl_err get_from_texture0(void *o, void *attr, long *argc, qor_atom **argv)
{
    return get_texture0_attr(as_node(o), name_of(attr), argc, argv);
}

// Width and height: the texture's third size is no capture size.
vxl_err get_dim(void *o, void *, long *argc, qor_atom **argv)
{
    const vxl_err e = get_texture0_attr(as_node(o), _vxl_sym_dim, argc, argv);
    // Only the count is cut: an answer of 640 480 1 is reported as two values, and a shorter one
    // is left alone.
    if (e == VXL_ERR_NONE && argc)
        *argc = std::min(*argc, 2L);
    return e;
}

vxl_err set_on_all(void *o, void *attr, long argc, qor_atom *argv)
{
    set_on_textures(as_node(o), name_of(attr), argc, argv);
    return VXL_ERR_NONE;
}

// "out_name" is texture 0's "name".
vxl_err get_out_name(void *o, void *, long *argc, qor_atom **argv)
{
    return get_texture0_attr(as_node(o), _vxl_sym_name, argc, argv);
}

vxl_err set_out_name(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_node *x = as_node(o);
    if (!x->textures[0])
        return VXL_ERR_NONE;
    object_attr_setvalueof(x->textures[0], _vxl_sym_name, argc, argv);
    // Read back from the texture instead of taken from argv, so the record holds the name the
    // texture really has.
    set_capture_name(x, 0, vxl_attr_getsym(x->textures[0], _vxl_sym_name));
    return VXL_ERR_NONE;
}

vxl_err get_ctxname(void *o, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = vxl::give_atoms(1, argc, argv, &dst))
        return e;
    vxl_gl_node *x = as_node(o);
    if (*argc > 0)
        atom_setsym(dst, x->ob3d ? x->ob3d->name : _vxl_sym_nothing);
    return VXL_ERR_NONE;
}

// ---- drawing ----

// Gives dirty clients the values the node imposes; cameras keep their own.
void impose(void *node, vxl_gl_scenegraph *g)
{
    qor_symbol *names[32];
    // Limits the loop below to the 32 places of the array.
    const long n = std::min<long>(vxl_gl_attr_names_from_override(node, names), 32);
    // Held for the whole walk, because the count and the indices would not survive a change to the
    // list.
    systhread_mutex_lock(g->client_list->mutex);
    qor_linklist *l = g->client_list->ordinary;
    const long count = l ? long(linklist_getsize(l)) : 0;
    for (long k = 0; k < count; ++k) {
        void *o = linklist_getindex(l, k);
        t_ob3d *r = o ? vxl_ob3d_get(o) : nullptr;
        if (!r || !r->dirty || object_classname(o) == syms().vxl_gl_camera)
            continue;
        for (long i = 0; i < n; ++i) {
            long ac = 0;
            qor_atom *av = nullptr;
            // The client is asked first, so a value is fetched from the node only for an attribute
            // the client has. The fetched array is owned here and freed after it has been applied.
            if (!object_attr_get(o, names[i]) || object_attr_getvalueof(node, names[i], &ac, &av) || !av)
                continue;
            object_attr_setvalueof(o, names[i], ac, av);
            object_attr_touch(o, names[i]);
            sysmem_freeptr(av);
        }
    }
    systhread_mutex_unlock(g->client_list->mutex);
}

// Parent and own graph of a node, when both exist.
struct graphs {
    vxl_gl_scenegraph *parent, *own;
};

// A node drawing into its own name has no graph to draw into but its own.
graphs graphs_of(vxl_gl_node *x)
{
    graphs gr{parent_graph(x), own_graph(x)};
    // The test of gr.own keeps two missing graphs from counting as equal. A node named a that
    // draws to a gets the same graph twice, which would mean drawing the graph from within itself;
    // the pair of nulls makes both callers skip the drawing.
    if (gr.own && gr.parent == gr.own) {
        vxl_gl_object_error(x, "vxl.gl.node: context %s is already being drawn, not entered again",
                            x->ob3d->name->s_name);
        return {nullptr, nullptr};
    }
    return gr;
}

// Imposes on dirty clients, reads the node's size into d and pushes the own
// graph's state under the parent's; answers the own state.
vxl_gl_state *enter_own(void *o, graphs gr, long *d)
{
    vxl_gl_state *own = vxl_gl_scenegraph_get_state(gr.own);
    if (gr.own->client_list && gr.own->client_list->changed)
        impose(o, gr.own);
    vxl_attr_getlong_array(o, syms().dest_dim, 2, d);
    // Each caller must pop this state when it has finished. Imposed values are applied before the
    // push, and d then carries the node's dest_dim into the client walk.
    vxl_gl_state_push(own);
    vxl_gl_state_parent(own, vxl_gl_scenegraph_get_state(gr.parent));
    return own;
}

void *m_draw(void *o)
{
    vxl_gl_node *x = as_node(o);
    vxl_gl_drawinfo info;
    if (vxl_gl_drawinfo_setup(o, &info) != VXL_ERR_NONE)
        return vxl::as_arg(VXL_ERR_GENERIC);
    if (x->capture != 0)
        return nullptr; // drawn by the capture
    graphs gr = graphs_of(x);
    if (gr.parent && gr.own) {
        // The own state takes over the parent's mark for the length of the draw, so clients inside
        // know when an outer node is capturing. It is reset to 0 after the pop.
        vxl_gl_state *own = vxl_gl_scenegraph_get_state(gr.own), *par = vxl_gl_scenegraph_get_state(gr.parent);
        if (own && par)
            own->capturing = par->capturing;
        long d[2] = {0, 0};
        enter_own(o, gr, d);
        vxl_gl_scenegraph_draw_clients(gr.own, o, x->ob3d->name, d);
        vxl_gl_state_pop(own);
        if (own)
            own->capturing = 0;
    }
    // Sent even when a graph was missing and nothing was drawn, but not when the node captures.
    vxl_object_notify(o, ps_draw, nullptr);
    return nullptr;
}

void apply_dim(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    // Runs from the queue some time after it was requested, so the object is checked before it is
    // touched.
    if (!node_class || !object_islive(o))
        return;
    // Goes through the node's own attribute, whose setter passes the size to every texture in use.
    object_attr_setvalueof(o, _vxl_sym_dim, argc, argv);
    object_attr_touch(o, _vxl_sym_dim);
    // Cleared after the new size is in place, so that m_node_capture compares sizes again.
    as_node(o)->resize_pending = 0;
}

void run_passes(void *o, vxl_gl_scenegraph *g)
{
    qor_linklist *l = g->passes;
    const long n = l ? long(linklist_getsize(l)) : 0;
    // All passes are reset before the first one draws; doing both in one loop would let a pass
    // draw while later ones still carried their old flags.
    for (long i = 0; i < n; ++i)
        vxl_object_method(linklist_getindex(l, i), syms().cleardrawflag);
    for (long i = 0; i < n; ++i) {
        void *p = linklist_getindex(l, i);
        // Stops at the first pass with another layer, so only the leading run of layer 0 is drawn:
        // with layers 0, 0, 1, 0 the first two run.
        if (vxl_attr_getlong(p, syms().layer) != 0)
            break;
        vxl_object_method(p, syms().drawpass, o);
    }
}

void *m_node_capture(void *o)
{
    vxl_gl_node *x = as_node(o);
    if (!x->textures[0] || !x->ob3d)
        return nullptr;
    qor_symbol *name0 = vxl_attr_getsym(x->textures[0], _vxl_sym_name);
    const long c = long(x->capture);
    vxl_gl_drawinfo info;
    if (vxl_gl_drawinfo_setup(o, &info) != VXL_ERR_NONE)
        return vxl::as_arg(VXL_ERR_GENERIC);
    vxl_gl_scenegraph *root = root_graph(x);
    // A root of 1280 by 720 with scalefactor 0.5 asks for 640 by 360. If texture 0 differs, the
    // change is queued and this capture is given up. While a change is pending the comparison is
    // skipped and capturing goes on at the old size.
    if (x->adapt && !x->resize_pending && root) {
        const float w = float(root->dest_dim[0]) * x->scalefactor, h = float(root->dest_dim[1]) * x->scalefactor;
        if (w != float(vxl_gl_texture_get_width(x->textures[0])) ||
            h != float(vxl_gl_texture_get_height(x->textures[0]))) {
            x->resize_pending = 1;
            qor_atom av[2];
            atom_setlong(av, long(w));
            atom_setlong(av + 1, long(h));
            // Owned by the node: the queue drops it when the node is freed first.
            defer_low(o, reinterpret_cast<qor_deferfn>(apply_dim), _vxl_sym_dim, 2, av);
            return nullptr;
        }
    }
    graphs gr = graphs_of(x);
    if (!gr.parent || !gr.own)
        return nullptr;
    vxl_gl_state *par = vxl_gl_scenegraph_get_state(gr.parent);
    // The node renders its own textures only if it has targets and no outer node is capturing.
    // Captures of its clients are carried out in either case.
    const bool done = c != 0 && !(par && par->capturing);
    long d[2] = {0, 0};
    vxl_gl_state *own = enter_own(o, gr, d);
    // The captures of nested clients may alter the matrices; the pair around them restores the
    // state before the node's own rendering.
    vxl_gl_state_push_matrices(own);
    vxl_gl_scenegraph_capture_clients(gr.own, o, x->ob3d->name, d);
    vxl_gl_state_pop_matrices(own);
    if (done) {
        for (long i = 0; i < c && i < max_textures; ++i)
            vxl_gl_texture_set_fsaa(x->textures[i], long(x->fsaa));
        // Replaces the size of the destination by that of the textures. A scalefactor above 1 is
        // divided out again: 2560 by 1440 at 2 gives 1280 by 720.
        vxl_attr_getlong_array(x->textures[0], _vxl_sym_dim, 2, d);
        if (x->scalefactor > 1)
            for (long &v : d)
                v = long(float(v) / x->scalefactor);
        // A single target is captured by name. For several the name is null and only the count is
        // given; begincapture and endcapture must receive the same pair.
        qor_symbol *cn = c == 1 ? name0 : nullptr;
        vxl_gl_begincapture(&info, cn, c);
        // Set only around the draw: nested nodes read it as their parent's mark and hold back
        // their own captures, and m_is_valid reads it too.
        if (own)
            own->capturing = c;
        vxl_gl_scenegraph_draw_clients(gr.own, o, x->ob3d->name, d);
        if (own)
            own->capturing = 0;
        vxl_gl_endcapture(&info, cn, c);
        // The table entry is tested first, because calling through an empty one would crash.
        // Binding 0 returns rendering to the default framebuffer.
        if (_vxl_gl_get_proctable()[vxl::gl::slot_BindFramebufferEXT])
            vxl::gl::call<vxl::gl::slot_BindFramebufferEXT>(GLenum(GL_FRAMEBUFFER), GLuint(0));
        vxl_object_notify(o, ps_capture, nullptr);
        // Passes run after endcapture, so the textures are finished, and before the pop, so the
        // own state is still in force.
        if (!list_empty(gr.own->passes))
            run_passes(o, gr.own);
    }
    // Matches the push in enter_own, whether or not the node rendered anything itself.
    vxl_gl_state_pop(own);
    return nullptr;
}

// ---- messages ----

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

// Without a context view the last scalefactor is kept.
void *m_dest_changed(void *o)
{
    if (void *v = vxl_ob3d_get_contextview(o))
        as_node(o)->scalefactor = float(vxl_attr_getfloat(v, syms().scalefactor));
    return nullptr;
}

// The closing of the destination is passed down to the node's own graph.
void *m_dest_closing(void *o)
{
    if (vxl_gl_scenegraph *g = own_graph(as_node(o)))
        vxl_object_method(g, syms().close);
    return nullptr;
}

// Texture 0 hears only its public messages from outside.
void *m_sendoutput(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_gl_node *x = as_node(o);
    if (argc < 1 || !argv || argv->a_type != QOR_A_SYM || !x->textures[0])
        return nullptr;
    qor_atom rv;
    // The first atom names the message and the rest are its arguments: sendoutput dim 64 64 sends
    // dim with 64 64. With nothing left over, argv is passed as null.
    vxl_object_method_typed(x->textures[0], atom_getsym(argv), argc - 1, argc > 1 ? argv + 1 : nullptr, &rv);
    return nullptr;
}

void *m_setup(void *o)
{
    vxl_gl_scenegraph *r = root_graph(as_node(o));
    if (!r || !r->owner)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    return vxl_object_method(r->owner, ps_setup);
}

// Makes the context current before anything else, then brings the animation node up to date so
// that the draw uses its present transformation. As it ends in m_draw, a capturing node still
// draws nothing.
void *m_force_draw(void *o)
{
    if (vxl_err e = vxl_ob3d_set_context(o))
        return vxl::as_arg(e);
    if (void *n = vxl::ob3d::anim_node(as_node(o)->ob3d))
        vxl_object_method(n, ps_update, vxl::as_arg(1));
    return m_draw(o);
}

// Looks up the object registered under the root graph's context name, so a nested node answers
// with the outermost context. Null at any step gives null.
void *m_getcontext(void *o)
{
    vxl_gl_scenegraph *r = root_graph(as_node(o));
    void *c = r && r->ctxname ? vxl_object_findregistered(r->ctxname) : nullptr;
    return c ? vxl_object_method(c, syms().getcontext) : nullptr;
}

// Private, as the renderer's: the atom holds a chunk pointer.
void *m_glchunk(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    t_ob3d *r = as_node(o)->ob3d;
    // msg appears twice: the first selects the method, the second is the message argument its
    // handler receives.
    return r && r->render_ptr ? vxl_object_method(r->render_ptr, msg, msg, vxl::as_arg(argc), argv) : nullptr;
}

// Stops at the first gap: with capture 4 and slot 2 empty the answer is 2, and the texture in slot
// 3 is not counted.
long target_count(vxl_gl_node *x)
{
    long n = 0;
    while (n < x->capture && n < max_textures && x->textures[n])
        ++n;
    return n;
}

vxl_err m_gettargetnames(void *o, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    vxl_gl_node *x = as_node(o);
    const long n = target_count(x);
    if (n == 0 || !rv)
        return VXL_ERR_NONE;
    qor_atom names[max_textures];
    for (long i = 0; i < n; ++i)
        atom_setsym(names + i, x->ob3d->capture[i]);
    if (qor_atomarray *arr = atomarray_new(n, names))
        atom_setobj(rv, arr);
    return VXL_ERR_NONE;
}

void *m_enablemrt(void *o, long n)
{
    vxl_gl_node *x = as_node(o);
    // Only ever raises the count, and to 3 at most, the limit that materials allow: 5 on a node
    // with capture 1 gives 3, and a node already at 3 or above is left alone.
    const long want = std::min<long>(n, 3);
    if (n < 1 || want <= x->capture)
        return nullptr;
    x->capture = want;
    update_capture_textures(x);
    // The field was written directly, not through the attribute, so its observers have to be told
    // here.
    object_attr_touch(o, ps_capture);
    return nullptr;
}

void *m_gettarget(void *o, long i)
{
    vxl_gl_node *x = as_node(o);
    // Targets are counted from 1, so 1 answers capture[0]. An index outside 1 to the limit gives
    // the empty symbol.
    if (i < 1 || i > VXL_OB3D_MAX_TEXTURES || !x->ob3d)
        return static_cast<void *>(_vxl_sym_nothing);
    return static_cast<void *>(x->ob3d->capture[i - 1]);
}

void *m_getfinalpassoutname(void *o)
{
    vxl_gl_scenegraph *g = own_graph(as_node(o));
    qor_linklist *l = g ? g->passes : nullptr;
    const long n = l ? long(linklist_getsize(l)) : 0;
    // The last pass in the list gives the name; without passes the answer is the empty symbol.
    return static_cast<void *>(n ? vxl_attr_getsym(linklist_getindex(l, n - 1), syms().out_name) : _vxl_sym_nothing);
}

void *m_is_valid(void *o)
{
    vxl_gl_node *x = as_node(o);
    void *d = x->ob3d && x->ob3d->drawto ? vxl_object_findregistered(x->ob3d->drawto) : nullptr;
    // A valid destination settles it. Otherwise the node counts as valid only while its own state
    // is marked as capturing, that is, during the draw of a capture.
    if (d && vxl_object_method(d, syms().is_valid))
        return vxl::as_arg(1);
    vxl_gl_scenegraph *g = own_graph(x);
    vxl_gl_state *st = g ? vxl_gl_scenegraph_get_state(g) : nullptr;
    return vxl::as_arg(st && st->capturing ? 1 : 0);
}

void *m_notify_capture(void *o)
{
    vxl_object_notify(o, ps_begin_capture, nullptr);
    return nullptr;
}

// ---- filters ----

vxl_err filter_drawto(void *o, void *, long argc, qor_atom *argv)
{
    // Keeps the textures in the same context as the node when its destination changes.
    set_on_textures(as_node(o), syms().drawto, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err filter_name(void *, void *, long, qor_atom *)
{
    // The own graph is found by the node's name, so a rename alters which graph the node draws.
    vxl_gl_context_dirty();
    return VXL_ERR_NONE;
}

// ---- life ----

void *node_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_node *>(vxl_object_alloc(node_class));
    if (!x)
        return nullptr;
    qor_symbol *a = context ? context : _vxl_sym_nothing;
    x->textures[0] = vxl_object_new(ps_vxl_gl_texture, a);
    // Either failure releases the half-built node; node_free copes with this because it skips
    // empty texture slots.
    if (!x->textures[0] || !vxl_ob3d_new(x, a)) {
        vxl_object_free(x);
        return nullptr;
    }
    vxl_attr_setlong(x->textures[0], syms().flip, 0);
    // A generated name gives each new node a graph of its own until the user picks another.
    vxl_attr_setsym(x, _vxl_sym_name, symbol_unique());
    x->adapt = 1;
    x->scalefactor = 1;
    // Needs the record made above, as set_capture_name does nothing without one.
    set_capture_name(x, 0, vxl_attr_getsym(x->textures[0], _vxl_sym_name));
    vxl_gl_context_dirty();
    return x;
}

void node_free(void *o)
{
    vxl_gl_node *x = as_node(o);
    for (void *&t : x->textures) {
        if (t)
            vxl_object_free(t);
        t = nullptr;
    }
    vxl_ob3d_free(x);
}

// The draw and ob3d_draw messages share one handler. The name gettargetnames has two rows, the
// second marked as a typed wrapper.
const vxl::method_row methods[] = {
    {"register", QOR_METHOD(m_register)},
    {"ob3d_draw", QOR_METHOD(m_draw)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
    {"sendoutput", QOR_METHOD(m_sendoutput), QOR_A_DEFER_LOW},
    {"setup", QOR_METHOD(m_setup)},
    {"draw", QOR_METHOD(m_draw), QOR_A_DEFER_LOW},
    {"force_draw", QOR_METHOD(m_force_draw)},
    {"getcontext", QOR_METHOD(m_getcontext)},
    {"vxl_glchunk", QOR_METHOD(m_glchunk)},
    {"gettargetnames", QOR_METHOD(m_gettargetnames), QOR_A_GIMMEBACK},
    {"enablemrt", QOR_METHOD(m_enablemrt)},
    {"gettarget", QOR_METHOD(m_gettarget)},
    {"getfinalpassoutname", QOR_METHOD(m_getfinalpassoutname)},
    {"is_valid", QOR_METHOD(m_is_valid)},
    {"notify_capture", QOR_METHOD(m_notify_capture)},
    {"node_capture", QOR_METHOD(m_node_capture)},
    {"gettargetnames", QOR_METHOD(m_gettargetnames), QOR_A_GIMMEBACK, vxl::method_typed_wrapper},
};

// A row takes the place of the record's attribute of its name.
using vxl::attr_deferred;
using vxl::attr_user_hidden;
// Rows with an offset are fields of the node. The dim, type, erase_color and out_name rows have
// none, as their values live in the textures, and ctxname is read from the 3D record.
const vxl::attr_row attrs[] = {
    {.name = "capture", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_node, capture),
     .set = QOR_METHOD(set_capture), .ui = {.label = "Capture", .basic = true}},
    {.name = "adapt", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_node, adapt),
     .ui = {.label = "Adapt", .style = "onoff"}},
    {.name = "fsaa", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_node, fsaa),
     .ui = {.label = "FSAA", .style = "onoff", .introduced = "7.0.0"}},
    {.name = "dim", .type = &_vxl_sym_long, .flags = attr_deferred, .size = 2, .get = QOR_METHOD(get_dim),
     .set = QOR_METHOD(set_on_all), .ui = {.label = "Dim", .basic = true}},
    {.name = "type", .type = &_vxl_sym_symbol, .flags = attr_deferred, .get = QOR_METHOD(get_from_texture0),
     .set = QOR_METHOD(set_on_all),
     .ui = {.label = "Type", .style = "enum", .enumvals = "auto char long half float float16 float32", .basic = true}},
    {.name = "erase_color", .type = &_vxl_sym_float32, .flags = attr_deferred, .size = 4,
     .get = QOR_METHOD(get_from_texture0), .set = QOR_METHOD(set_on_all),
     .ui = {.label = "Erase Color", .style = "rgba", .basic = true}},
    {.name = "out_name", .type = &_vxl_sym_symbol, .flags = attr_deferred, .get = QOR_METHOD(get_out_name),
     .set = QOR_METHOD(set_out_name), .ui = {.label = "Out Name"}},
    {.name = "ctxname", .type = &_vxl_sym_symbol, .flags = attr_user_hidden | vxl::attr_read_only,
     .get = QOR_METHOD(get_ctxname)},
    {"concat", &_vxl_sym_long, attr_user_hidden, offsetof(vxl_gl_node, concat)},
    {"vxl_world", &_vxl_sym_char, attr_user_hidden, offsetof(vxl_gl_node, vxl_world)},
};

} // namespace

extern "C" VXL_API long vxl_gl_node_init(void)
{
    if (node_class)
        return 0;
    // The scene graph support comes first; if it fails, its error is returned and no class is
    // made, so a later call can try again.
    if (long e = vxl_gl_scenegraph_init())
        return e;
    node_class = vxl_class_new("vxl_gl_node", QOR_METHOD(node_new), QOR_METHOD(node_free), sizeof(vxl_gl_node),
                               QOR_A_CANT, 0);
    if (!node_class)
        return 0;
    // Adds the record's shared attributes, so it must run before add_attrs, which replaces some of
    // them by name, and before the filters below, which look up drawto and name on the class.
    vxl_ob3d_setup(node_class, offsetof(vxl_gl_node, ob3d), VXL_OB3D_NODE | VXL_OB3D_NO_BOUNDS | VXL_OB3D_NO_TEXTURE);
    vxl::add_methods(node_class, methods);
    vxl::add_attrs(node_class, attrs, 0, vxl::on_clash::replace);
    vxl_ob3d_attr_propagate_init(node_class, vxl_gl_propagate_setattr_ob3d, vxl_gl_propagate_setattr_array_ob3d);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(node_class, syms().drawto), filter_drawto);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(node_class, _vxl_sym_name), filter_name);
    // Comes last, when the methods, attributes and filters are complete.
    vxl_class_register(node_class);
    return 0;
}

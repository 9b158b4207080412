// The node: a 3D object that is also a drawing context. Objects drawing to its
// name become clients of its own scene graph; it draws them in place with its
// transformation, or captures them into up to 32 textures for render passes.
#include "core/attr.hpp"
#include "gl/context/camera/camera_internal.hpp"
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

constexpr long max_textures = 32;

struct vxl_gl_node {
    qor_object ob;
    t_ob3d *ob3d;
    int64_t capture;
    void *textures[max_textures];
    int64_t adapt;
    int64_t concat;
    int64_t resize_pending;
    int64_t fsaa;
    float scalefactor;
    uint8_t vxl_world;
};

qor_class *node_class = nullptr;

struct syms_t {
    qor_symbol *vxl_gl_texture, *name, *flip, *type, *dim, *drawto, *erase_color, *capture, *setup, *close,
        *getcontext, *is_valid, *out_name, *layer, *cleardrawflag, *drawpass, *begin_capture, *draw, *scalefactor,
        *update, *empty, *vxl_gl_camera, *ob3d_draw;
} s{};

vxl_gl_node *as_node(void *o)
{
    return static_cast<vxl_gl_node *>(o);
}

void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

vxl_gl_scenegraph *own_graph(vxl_gl_node *x)
{
    return x->ob3d ? vxl::sg::graph_named(x->ob3d->name) : nullptr;
}

vxl_gl_scenegraph *parent_graph(vxl_gl_node *x)
{
    return x->ob3d ? vxl::sg::graph_named(x->ob3d->drawto) : nullptr;
}

vxl_gl_scenegraph *root_graph(vxl_gl_node *x)
{
    vxl_gl_scenegraph *p = parent_graph(x);
    return p ? vxl_gl_scenegraph_get_root(p) : nullptr;
}

// The texture's recorded size and capture flag, read and written in place.
vxl_gl_texture_head *head_of(void *t)
{
    return t && object_classname(t) == s.vxl_gl_texture ? static_cast<vxl_gl_texture_head *>(t) : nullptr;
}

bool list_empty(qor_linklist *l)
{
    return !l || linklist_getsize(l) == 0;
}

// The other capture textures (1 to capture - 1) follow texture 0's setting.
void set_on_textures(vxl_gl_node *x, qor_symbol *attr, long argc, qor_atom *argv)
{
    for (long i = 0; i < std::max<long>(long(x->capture), 1) && i < max_textures; ++i)
        if (x->textures[i])
            object_attr_setvalueof(x->textures[i], attr, argc, argv);
}

void set_capture_name(vxl_gl_node *x, long i, qor_symbol *n)
{
    if (x->ob3d && i >= 0 && i < VXL_OB3D_MAX_TEXTURES)
        x->ob3d->capture[i] = n ? n : s.empty;
}

void update_capture_textures(vxl_gl_node *x)
{
    for (long i = 1; i < max_textures; ++i) {
        if (x->textures[i] && i >= x->capture) {
            vxl_object_free(x->textures[i]);
            x->textures[i] = nullptr;
        } else if (!x->textures[i] && i < x->capture) {
            x->textures[i] = vxl_object_new(s.vxl_gl_texture, x->ob3d ? x->ob3d->drawto : s.empty);
            if (x->textures[i]) {
                vxl_attr_setsym(x->textures[i], s.type, vxl_attr_getsym(x->textures[0], s.type));
                vxl_attr_setlong(x->textures[i], s.flip, 0);
            }
        }
        set_capture_name(x, i, i < x->capture && x->textures[i] ? vxl_attr_getsym(x->textures[i], s.name) : s.empty);
    }
    vxl_gl_texture_head *t0 = head_of(x->textures[0]);
    if (x->capture >= 2 && t0 && x->adapt) {
        // The next capture sees a size change and sizes all targets alike.
        t0->width = t0->height = -1;
    } else if (x->capture >= 2 && t0 && t0->width > 0 && t0->height > 0) {
        long d[2] = {long(t0->width), long(t0->height)};
        for (long i = 1; i < x->capture; ++i)
            if (x->textures[i])
                vxl_attr_setlong_array(x->textures[i], s.dim, 2, d);
    }
    if (vxl_gl_scenegraph *r = root_graph(x))
        vxl_gl_scenegraph_update_materials(r);
}

vxl_err set_capture(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_node *x = as_node(o);
    vxl_gl_scenegraph *g = own_graph(x);
    if (g && !list_empty(g->passes)) {
        vxl_object_error(o, "vxl.gl.node: capture cannot be changed when bound to vxl.gl.pass");
        return VXL_ERR_NONE;
    }
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Textures and capture names have 32 places; a negative count captures nothing.
    const long n = std::clamp<long>(long(atom_getlong(argv)), 0, max_textures);
    if (g && !list_empty(g->materials) && n >= 4) {
        vxl_object_error(o, "vxl.gl.node: when node contains material objects, max capture count is %ld", 3L);
        return VXL_ERR_NONE;
    }
    if (n != x->capture) {
        x->capture = n;
        update_capture_textures(x);
    }
    return VXL_ERR_NONE;
}

// ---- texture-0 attributes ----

// The texture attribute a node attribute stands for.
template <qor_symbol *syms_t::*Attr> vxl_err get_from_texture0(void *o, void *, long *argc, qor_atom **argv)
{
    vxl_gl_node *x = as_node(o);
    if (!x->textures[0])
        return VXL_ERR_NONE;
    return vxl_err(object_attr_getvalueof(x->textures[0], s.*Attr, argc, argv));
}

template <qor_symbol *syms_t::*Attr> vxl_err set_on_all(void *o, void *, long argc, qor_atom *argv)
{
    set_on_textures(as_node(o), s.*Attr, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_out_name(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_node *x = as_node(o);
    if (!x->textures[0])
        return VXL_ERR_NONE;
    object_attr_setvalueof(x->textures[0], s.name, argc, argv);
    set_capture_name(x, 0, vxl_attr_getsym(x->textures[0], s.name));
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
        atom_setsym(dst, x->ob3d ? x->ob3d->name : s.empty);
    return VXL_ERR_NONE;
}

// ---- drawing ----

// Gives dirty clients the values the node imposes; cameras keep their own.
void impose(void *node, vxl_gl_scenegraph *g)
{
    qor_symbol *names[32];
    const long n = std::min<long>(vxl_gl_attr_names_from_override(node, names), 32);
    systhread_mutex_lock(g->client_list->mutex);
    qor_linklist *l = g->client_list->ordinary;
    const long count = l ? long(linklist_getsize(l)) : 0;
    for (long k = 0; k < count; ++k) {
        void *o = linklist_getindex(l, k);
        t_ob3d *r = o ? vxl_ob3d_get(o) : nullptr;
        if (!r || !r->dirty || object_classname(o) == s.vxl_gl_camera)
            continue;
        for (long i = 0; i < n; ++i) {
            long ac = 0;
            qor_atom *av = nullptr;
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
    vxl_attr_getlong_array(o, gensym("dest_dim"), 2, d);
    vxl_gl_state_push(own);
    vxl_gl_state_parent(own, vxl_gl_scenegraph_get_state(gr.parent));
    return own;
}

void *m_draw(void *o)
{
    vxl_gl_node *x = as_node(o);
    vxl_gl_drawinfo info;
    if (vxl_gl_drawinfo_setup(o, &info) != VXL_ERR_NONE)
        return as_arg(VXL_ERR_GENERIC);
    if (x->capture != 0)
        return nullptr; // drawn by the capture
    graphs gr = graphs_of(x);
    if (gr.parent && gr.own) {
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
    vxl_object_notify(o, s.draw, nullptr);
    return nullptr;
}

void apply_dim(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    if (!node_class || !object_islive(o))
        return;
    object_attr_setvalueof(o, s.dim, argc, argv);
    object_attr_touch(o, s.dim);
    as_node(o)->resize_pending = 0;
}

void run_passes(void *o, vxl_gl_scenegraph *g)
{
    qor_linklist *l = g->passes;
    const long n = l ? long(linklist_getsize(l)) : 0;
    for (long i = 0; i < n; ++i)
        vxl_object_method(linklist_getindex(l, i), s.cleardrawflag);
    for (long i = 0; i < n; ++i) {
        void *p = linklist_getindex(l, i);
        if (vxl_attr_getlong(p, s.layer) != 0)
            break;
        vxl_object_method(p, s.drawpass, o);
    }
}

void *m_node_capture(void *o)
{
    vxl_gl_node *x = as_node(o);
    if (!x->textures[0] || !x->ob3d)
        return nullptr;
    qor_symbol *name0 = vxl_attr_getsym(x->textures[0], s.name);
    const long c = long(x->capture);
    vxl_gl_drawinfo info;
    if (vxl_gl_drawinfo_setup(o, &info) != VXL_ERR_NONE)
        return as_arg(VXL_ERR_GENERIC);
    vxl_gl_scenegraph *root = root_graph(x);
    vxl_gl_texture_head *t0 = head_of(x->textures[0]);
    if (x->adapt && !x->resize_pending && root && t0) {
        const float w = float(root->dest_dim[0]) * x->scalefactor, h = float(root->dest_dim[1]) * x->scalefactor;
        if (w != float(t0->width) || h != float(t0->height)) {
            x->resize_pending = 1;
            qor_atom av[2];
            atom_setlong(av, long(w));
            atom_setlong(av + 1, long(h));
            // Owned by the node: the queue drops it when the node is freed first.
            defer_low(o, reinterpret_cast<qor_deferfn>(apply_dim), s.dim, 2, av);
            return nullptr;
        }
    }
    graphs gr = graphs_of(x);
    if (!gr.parent || !gr.own)
        return nullptr;
    vxl_gl_state *par = vxl_gl_scenegraph_get_state(gr.parent);
    const bool done = c != 0 && !(par && par->capturing);
    long d[2] = {0, 0};
    vxl_gl_state *own = enter_own(o, gr, d);
    vxl_gl_state_push_matrices(own);
    vxl_gl_scenegraph_capture_clients(gr.own, o, x->ob3d->name, d);
    vxl_gl_state_pop_matrices(own);
    if (done) {
        for (long i = 0; i < c && i < max_textures; ++i)
            if (vxl_gl_texture_head *t = head_of(x->textures[i]))
                t->fsaa_capture = x->fsaa;
        vxl_attr_getlong_array(x->textures[0], s.dim, 2, d);
        if (x->scalefactor > 1)
            for (long &v : d)
                v = long(float(v) / x->scalefactor);
        qor_symbol *cn = c == 1 ? name0 : nullptr;
        vxl_gl_begincapture(&info, cn, c);
        if (own)
            own->capturing = c;
        vxl_gl_scenegraph_draw_clients(gr.own, o, x->ob3d->name, d);
        if (own)
            own->capturing = 0;
        vxl_gl_endcapture(&info, cn, c);
        if (_vxl_gl_get_proctable()[vxl::gl::slot_BindFramebufferEXT])
            vxl::gl::call<vxl::gl::slot_BindFramebufferEXT>(GLenum(GL_FRAMEBUFFER), GLuint(0));
        vxl_object_notify(o, s.capture, nullptr);
        if (!list_empty(gr.own->passes))
            run_passes(o, gr.own);
    }
    vxl_gl_state_pop(own);
    return nullptr;
}

// ---- messages ----

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

void *m_dest_changed(void *o)
{
    if (void *v = vxl_ob3d_get_contextview(o))
        as_node(o)->scalefactor = float(vxl_attr_getfloat(v, s.scalefactor));
    return nullptr;
}

void *m_dest_closing(void *o)
{
    if (vxl_gl_scenegraph *g = own_graph(as_node(o)))
        vxl_object_method(g, s.close);
    return nullptr;
}

// Texture 0 hears only its public messages from outside.
void *m_sendoutput(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_gl_node *x = as_node(o);
    if (argc < 1 || !argv || argv->a_type != QOR_A_SYM || !x->textures[0])
        return nullptr;
    qor_atom rv;
    vxl_object_method_typed(x->textures[0], atom_getsym(argv), argc - 1, argc > 1 ? argv + 1 : nullptr, &rv);
    return nullptr;
}

void *m_setup(void *o)
{
    vxl_gl_scenegraph *r = root_graph(as_node(o));
    if (!r || !r->owner)
        return as_arg(VXL_ERR_INVALID_PTR);
    return vxl_object_method(r->owner, s.setup);
}

void *m_force_draw(void *o)
{
    if (vxl_err e = vxl_ob3d_set_context(o))
        return as_arg(e);
    if (void *n = vxl::ob3d::anim_node(as_node(o)->ob3d))
        vxl_object_method(n, s.update, as_arg(1));
    return m_draw(o);
}

void *m_getcontext(void *o)
{
    vxl_gl_scenegraph *r = root_graph(as_node(o));
    void *c = r && r->ctxname ? vxl_object_findregistered(r->ctxname) : nullptr;
    return c ? vxl_object_method(c, s.getcontext) : nullptr;
}

// Private, as the renderer's: the atom holds a chunk pointer.
void *m_glchunk(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    t_ob3d *r = as_node(o)->ob3d;
    return r && r->render_ptr ? vxl_object_method(r->render_ptr, msg, msg, as_arg(argc), argv) : nullptr;
}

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
    const long want = std::min<long>(n, 3);
    if (n < 1 || want <= x->capture)
        return nullptr;
    x->capture = want;
    update_capture_textures(x);
    object_attr_touch(o, s.capture);
    return nullptr;
}

void *m_gettarget(void *o, long i)
{
    vxl_gl_node *x = as_node(o);
    if (i < 1 || i > VXL_OB3D_MAX_TEXTURES || !x->ob3d)
        return static_cast<void *>(s.empty);
    return static_cast<void *>(x->ob3d->capture[i - 1]);
}

void *m_getfinalpassoutname(void *o)
{
    vxl_gl_scenegraph *g = own_graph(as_node(o));
    qor_linklist *l = g ? g->passes : nullptr;
    const long n = l ? long(linklist_getsize(l)) : 0;
    return static_cast<void *>(n ? vxl_attr_getsym(linklist_getindex(l, n - 1), s.out_name) : s.empty);
}

void *m_is_valid(void *o)
{
    vxl_gl_node *x = as_node(o);
    void *d = x->ob3d && x->ob3d->drawto ? vxl_object_findregistered(x->ob3d->drawto) : nullptr;
    if (d && vxl_object_method(d, s.is_valid))
        return as_arg(1);
    vxl_gl_scenegraph *g = own_graph(x);
    vxl_gl_state *st = g ? vxl_gl_scenegraph_get_state(g) : nullptr;
    return as_arg(st && st->capturing ? 1 : 0);
}

void *m_notify_capture(void *o)
{
    vxl_object_notify(o, s.begin_capture, nullptr);
    return nullptr;
}

// ---- filters ----

vxl_err filter_drawto(void *o, void *, long argc, qor_atom *argv)
{
    set_on_textures(as_node(o), s.drawto, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err filter_name(void *, void *, long, qor_atom *)
{
    vxl_gl_context_dirty();
    return VXL_ERR_NONE;
}

// ---- life ----

void *node_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_node *>(vxl_object_alloc(node_class));
    if (!x)
        return nullptr;
    qor_symbol *a = context ? context : s.empty;
    x->textures[0] = vxl_object_new(s.vxl_gl_texture, a);
    if (!x->textures[0] || !vxl_ob3d_new(x, a)) {
        vxl_object_free(x);
        return nullptr;
    }
    vxl_attr_setlong(x->textures[0], s.flip, 0);
    vxl_attr_setsym(x, s.name, symbol_unique());
    x->adapt = 1;
    x->scalefactor = 1;
    set_capture_name(x, 0, vxl_attr_getsym(x->textures[0], s.name));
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

using vxl::camera::add_class_attrs;
using vxl::camera::class_attr_row;
constexpr long plain = vxl::camera::attr_plain;
constexpr long hidden = vxl::camera::attr_hidden;
constexpr long hidden_ro = vxl::camera::attr_hidden_ro;

#define AT(f) offsetof(vxl_gl_node, f)
const class_attr_row attr_table[] = {
    {"capture", &_vxl_sym_long, 0, plain, AT(capture), nullptr, set_capture, "Capture", nullptr, nullptr, true, nullptr},
    {"adapt", &_vxl_sym_long, 0, plain, AT(adapt), nullptr, nullptr, "Adapt", "onoff", nullptr, false, nullptr},
    {"fsaa", &_vxl_sym_long, 0, plain, AT(fsaa), nullptr, nullptr, "FSAA", "onoff", nullptr, false, "7.0.0"},
    {"dim", &_vxl_sym_long, 2, plain, 0, get_from_texture0<&syms_t::dim>, set_on_all<&syms_t::dim>, "Dim", nullptr, nullptr, true, nullptr},
    {"type", &_vxl_sym_symbol, 0, plain, 0, get_from_texture0<&syms_t::type>, set_on_all<&syms_t::type>, "Type", "enum",
     "auto char long half float float16 float32", true, nullptr},
    {"erase_color", &_vxl_sym_float32, 4, plain, 0, get_from_texture0<&syms_t::erase_color>, set_on_all<&syms_t::erase_color>, "Erase Color", "rgba", nullptr, true, nullptr},
    {"out_name", &_vxl_sym_symbol, 0, plain, 0, get_from_texture0<&syms_t::name>, set_out_name, "Out Name", nullptr, nullptr, false, nullptr},
    {"ctxname", &_vxl_sym_symbol, 0, hidden_ro, 0, get_ctxname, nullptr, nullptr, nullptr, nullptr, false, nullptr},
    {"concat", &_vxl_sym_long, 0, hidden, AT(concat), nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr},
    {"vxl_world", &_vxl_sym_char, 0, hidden, AT(vxl_world), nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr},
};
#undef AT

struct message_row {
    const char *name;
    qor_method fn;
    long type;
};

#define FN(f) QOR_METHOD(f)
const message_row message_table[] = {
    {"register", FN(m_register), QOR_A_CANT},
    {"ob3d_draw", FN(m_draw), QOR_A_CANT},
    {"dest_changed", FN(m_dest_changed), QOR_A_CANT},
    {"dest_closing", FN(m_dest_closing), QOR_A_CANT},
    {"sendoutput", FN(m_sendoutput), QOR_A_DEFER_LOW},
    {"setup", FN(m_setup), QOR_A_CANT},
    {"draw", FN(m_draw), QOR_A_DEFER_LOW},
    {"force_draw", FN(m_force_draw), QOR_A_CANT},
    {"getcontext", FN(m_getcontext), QOR_A_CANT},
    {"vxl_glchunk", FN(m_glchunk), QOR_A_CANT},
    {"gettargetnames", FN(m_gettargetnames), QOR_A_GIMMEBACK},
    {"enablemrt", FN(m_enablemrt), QOR_A_CANT},
    {"gettarget", FN(m_gettarget), QOR_A_CANT},
    {"getfinalpassoutname", FN(m_getfinalpassoutname), QOR_A_CANT},
    {"is_valid", FN(m_is_valid), QOR_A_CANT},
    {"notify_capture", FN(m_notify_capture), QOR_A_CANT},
    {"node_capture", FN(m_node_capture), QOR_A_CANT},
};
#undef FN

} // namespace

extern "C" VXL_API long vxl_gl_node_init(void)
{
    if (node_class)
        return 0;
    if (long e = vxl_gl_scenegraph_init())
        return e;
    auto g = gensym;
    s = {g("vxl_gl_texture"), g("name"),       g("flip"),        g("type"),     g("dim"),           g("drawto"),
         g("erase_color"),    g("capture"),    g("setup"),       g("close"),    g("getcontext"),    g("is_valid"),
         g("out_name"),       g("layer"),      g("cleardrawflag"), g("drawpass"), g("begin_capture"), g("draw"),
         g("scalefactor"),    g("update"),     g(""),            g("vxl_gl_camera"), g("ob3d_draw")};
    node_class = vxl_class_new("vxl_gl_node", QOR_METHOD(node_new), QOR_METHOD(node_free), sizeof(vxl_gl_node),
                               QOR_A_CANT, 0);
    if (!node_class)
        return 0;
    vxl_ob3d_setup(node_class, offsetof(vxl_gl_node, ob3d), 0xa0008);
    for (const message_row &m : message_table)
        vxl_class_addmethod(node_class, m.fn, m.name, m.type, 0);
    vxl_class_addtypedwrapper(node_class, QOR_METHOD(m_gettargetnames), "gettargetnames", QOR_A_GIMMEBACK, 0);
    add_class_attrs(node_class, attr_table);
    vxl_ob3d_attr_propagate_init(node_class, vxl_gl_propagate_setattr_ob3d, vxl_gl_propagate_setattr_array_ob3d);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(node_class, s.drawto), filter_drawto);
    vxl_attr_addfilterset_proc(vxl_class_attr_get(node_class, s.name), filter_name);
    vxl_class_register(node_class);
    return 0;
}

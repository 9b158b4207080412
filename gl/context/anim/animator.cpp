// The animator class: waiting for and joining a scene graph, leaving it, the
// per-frame update timed by the host clock, the mouse focus, key forwarding
// and the setters that move the animator between graphs.
#include "vexil/animator.h"
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// Besides these, the shared GL "drawto" and the library's "anim".
#define ANIMATOR_SYMBOLS(S, T)                                                                     \
    S(add_animator) S(remove_animator) S(grab_uifocus) S(release_uifocus) S(dirty_ui)              \
    S(update_anim) S(anim_mouse) S(ui_key) S(ui_keyup) S(set_name) S(get_key_info) S(keydown)      \
    S(keyup) S(target) S(model_name) S(camdistance) S(firstclick)
VXL_SYMBOLS(syms, ANIMATOR_SYMBOLS);

qor_class *animator_class = nullptr;
// Animators waiting for a scene graph; made on first use.
qor_linklist *freelist = nullptr;

using animator = vxl_anim_animator;

bool named(const qor_symbol *n)
{
    return n && n != _vxl_sym_nothing;
}

// The target when it is still there: the animator never sends to a target
// that was freed before it.
void *target_of(const animator *x)
{
    return x->target && object_islive(x->target) ? x->target : nullptr;
}

void wait_for_graph(animator *x)
{
    if (!freelist)
        freelist = linklist_new();
    if (freelist && linklist_objptr2index(freelist, x) < 0)
        linklist_append(freelist, x);
}

void stop_waiting(animator *x)
{
    if (const long i = freelist ? linklist_objptr2index(freelist, x) : -1; i >= 0)
        linklist_chuckindex(freelist, i);
}

// A symbol attribute of o when its value names something, else null.
qor_symbol *name_attr(void *o, qor_symbol *attr)
{
    qor_symbol *v = vxl_attr_getsym(o, attr);
    return named(v) ? v : nullptr;
}

// The context of an object: its own "drawto", that of the object its
// "target" (or "model_name") names, or else the same search from its
// animation node up the "anim" chain. A chain that comes back to an object
// it has met has no answer.
qor_symbol *drawto_search(void *o)
{
    std::vector<void *> met;
    while (o && object_islive(o) && std::find(met.begin(), met.end(), o) == met.end()) {
        met.push_back(o);
        if (vxl_object_attr_get(o, ps_drawto)) {
            if (qor_symbol *d = name_attr(o, ps_drawto))
                return d;
        } else if (vxl_object_attr_get(o, syms().target)) {
            qor_symbol *t = name_attr(o, syms().target);
            if (!t)
                t = name_attr(o, syms().model_name);
            if (void *other = t ? vxl_object_findregistered(t) : nullptr)
                if (qor_symbol *d = name_attr(other, ps_drawto))
                    return d;
        }
        qor_symbol *up = vxl_object_attr_get(o, _vxl_sym_anim) ? name_attr(o, _vxl_sym_anim) : nullptr;
        if (!up)
            return nullptr;
        o = up->s_thing;
    }
    return nullptr;
}

void *followed_object(const animator *x)
{
    return named(x->targetname) ? vxl_object_findregistered(x->targetname) : nullptr;
}

// Whether the animator still belongs to the context it joined.
bool target_check(const animator *x)
{
    if (x->drawto_set)
        return true;
    void *o = followed_object(x);
    return o && drawto_search(o) == x->drawto;
}

void touch_drawto(const animator *x)
{
    if (void *t = target_of(x))
        vxl_attr_user_touch(t, ps_drawto);
}

bool join(animator *x)
{
    qor_symbol *ctx = x->drawto;
    if (!named(ctx)) {
        void *o = followed_object(x);
        ctx = o ? drawto_search(o) : nullptr;
        if (!ctx)
            return false;
    }
    vxl_gl_scenegraph *g = vxl::sg::graph_named(ctx);
    if (!g)
        return false;
    qor_symbol *root_ctx = nullptr;
    if (vxl_object_method(g, syms().add_animator, x, &root_ctx))
        return false; // no renderer above the graph yet: keep waiting
    x->drawto = ctx;
    touch_drawto(x);
    if (root_ctx)
        x->context_name = root_ctx;
    if (x->sendkeys && named(x->context_name))
        vxl_object_attach(x->context_name, x);
    // The first update in a graph passes no time, however long it waited.
    x->last_time = 0;
    stop_waiting(x);
    return true;
}

// touch: tell the target's host object when "drawto" is cleared; not while
// the animator is being freed, as its target may be going too.
void leave(animator *x, bool touch)
{
    if (!named(x->drawto))
        return;
    if (vxl_gl_scenegraph *g = vxl::sg::graph_named(x->drawto)) {
        vxl_object_method(g, syms().release_uifocus, x->target);
        vxl_object_method(g, syms().remove_animator, x);
    }
    // Keys stop with the graph, whether or not it is still there.
    if (x->sendkeys && named(x->context_name))
        vxl_object_detach(x->context_name, x);
    if (!x->drawto_set) {
        x->drawto = _vxl_sym_nothing;
        if (touch)
            touch_drawto(x);
    }
}

void leave_and_wait(animator *x)
{
    leave(x, true);
    wait_for_graph(x);
}

// ---- messages ----

void *m_update(animator *x, long which)
{
    const long now = sched_gettime();
    void *t = target_of(x);
    if (!t || !x->automatic)
        return nullptr;
    const bool late = x->priority >= 1000;
    if (!((which == 1 && !late) || (which == 2 && late)))
        return nullptr;
    if (!target_check(x)) {
        leave_and_wait(x);
        return nullptr;
    }
    const float dt = x->last_time ? float(double(now - x->last_time) * 0.001) : 0.0f;
    x->last_time = now;
    qor_atom a;
    atom_setfloat(&a, dt);
    return vxl_object_method(t, syms().update_anim, &a);
}

void *m_scenegraph_closing(animator *x)
{
    leave_and_wait(x);
    return nullptr;
}

void *m_do_ob3d_ui(animator *x, float *ray, qor_atom *atoms)
{
    void *t = target_of(x);
    if (!t || !x->sendmouse)
        return nullptr;
    qor_symbol *focus_ctx = nullptr;
    if (named(x->drawto) && !x->overridefocus)
        if (vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph(x->drawto)) {
            if (vxl_object_method(g, syms().grab_uifocus, t) != t)
                return nullptr; // another object holds the focus
            focus_ctx = x->drawto;
        }
    vxl_object_method(t, syms().anim_mouse, ray, atoms);
    // Looked up again: the target may have moved the animator meanwhile.
    if (focus_ctx && !x->mousedown)
        if (vxl_gl_scenegraph *g = vxl::sg::graph_named(focus_ctx))
            vxl_object_method(g, syms().release_uifocus, t);
    return nullptr;
}

void *m_notify(animator *x, qor_symbol *, qor_symbol *msg, void *sender, void *)
{
    void *t = target_of(x);
    if (!t || !x->sendkeys || (msg != syms().keydown && msg != syms().keyup) || !sender)
        return nullptr;
    qor_atom *info = nullptr;
    vxl_object_method(sender, syms().get_key_info, &info);
    if (!info)
        return nullptr;
    // The key information holds the key code, then the character.
    const char text[2] = {char(atom_getlong(&info[1]) & 0xff), 0};
    qor_atom a;
    atom_setsym(&a, gensym(text));
    vxl_object_method_typed(t, msg == syms().keydown ? syms().ui_key : syms().ui_keyup, 1, &a, nullptr);
    return nullptr;
}

void *m_register(animator *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

void *m_getscenegraph(animator *x)
{
    return vxl::sg::graph_named(x->drawto);
}

// On a first click the object nearer to the camera takes the focus.
void *m_grabifcloser(animator *x, vxl_gl_scenegraph *g)
{
    void *t = target_of(x);
    if (!t || !g)
        return nullptr;
    void *holder = vxl_object_method(g, syms().grab_uifocus, t);
    if (holder == t)
        return vxl::as_arg(1);
    if (!vxl_attr_getlong(holder, syms().firstclick))
        return nullptr;
    if (float(vxl_attr_getfloat(holder, syms().camdistance)) > x->camdistance) {
        vxl_object_method(g, syms().release_uifocus, holder);
        vxl_object_method(g, syms().grab_uifocus, t);
        return vxl::as_arg(1);
    }
    return nullptr;
}

void *m_setqorobj(animator *x, void *qorob)
{
    x->qorob = qorob;
    return nullptr;
}

// ---- setters ----

bool no_value(long argc, const qor_atom *argv)
{
    return argc < 1 || !argv;
}

vxl_err set_name(animator *x, void *, long argc, qor_atom *argv)
{
    if (no_value(argc, argv))
        return VXL_ERR_NONE;
    qor_symbol *n = atom_getsym(argv);
    if (n == x->name)
        return VXL_ERR_NONE;
    if (!named(n))
        return VXL_ERR_GENERIC; // the target is always found by a name
    if (vxl_object_findregistered(n)) {
        vxl_object_error(nullptr, "name %s already in use. multiple bindings not allowed", n->s_name);
        return VXL_ERR_GENERIC;
    }
    if (x->qorob && named(x->name))
        vxl_object_detach(x->name, x->qorob);
    void *t = target_of(x);
    if (t)
        vxl_object_unregister(t);
    if (named(x->name) && x->name->s_thing && x->name->s_thing == x->target)
        x->name->s_thing = nullptr; // the old name no longer leads to the target
    x->target = t ? vxl_object_register(t, n) : nullptr;
    if (!x->target)
        return VXL_ERR_GENERIC;
    x->name = n;
    if (x->qorob) {
        vxl_object_attach(n, x->qorob);
        qor_vxl_obex_vxlob_set(x->qorob, x->target);
    }
    n->s_thing = x->target;
    vxl_object_method(x->target, syms().set_name, n);
    return VXL_ERR_NONE;
}

vxl_err set_targetname(animator *x, void *, long argc, qor_atom *argv)
{
    if (no_value(argc, argv))
        return VXL_ERR_NONE;
    qor_symbol *n = atom_getsym(argv);
    if (n == x->targetname)
        return VXL_ERR_NONE;
    x->targetname = n;
    if (!x->drawto_set)
        leave_and_wait(x);
    return VXL_ERR_NONE;
}

vxl_err set_drawto(animator *x, void *, long argc, qor_atom *argv)
{
    if (no_value(argc, argv)) {
        if (!named(x->drawto))
            return VXL_ERR_NONE;
        leave(x, true);
        x->drawto = _vxl_sym_nothing;
        x->drawto_set = 0;
    } else {
        qor_symbol *n = atom_getsym(argv);
        if (n == x->drawto)
            return VXL_ERR_NONE;
        leave(x, true);
        x->drawto = n;
        x->drawto_set = 1;
    }
    wait_for_graph(x);
    return VXL_ERR_NONE;
}

// The animator is a UI client of the root graph, so that graph's list is
// re-sorted too, not only the one of the graph joined.
vxl_err set_ui_priority(animator *x, void *, long argc, qor_atom *argv)
{
    if (no_value(argc, argv))
        return VXL_ERR_NONE;
    const long v = atom_getlong(argv);
    if (v == x->ui_priority)
        return VXL_ERR_NONE;
    x->ui_priority = v;
    if (vxl_gl_scenegraph *g = vxl::sg::graph_named(x->drawto)) {
        if (void **slot = vxl::sg::graph_slot(g->context_symbol))
            vxl_gl_scenegraph_dirty(slot);
        if (vxl_gl_scenegraph *r = vxl_gl_scenegraph_get_root(g); r && r != g)
            vxl_object_method(r, syms().dirty_ui);
    }
    return VXL_ERR_NONE;
}

vxl_err set_sendkeys(animator *x, void *, long argc, qor_atom *argv)
{
    if (no_value(argc, argv))
        return VXL_ERR_NONE;
    const long v = atom_getlong(argv);
    if ((v != 0) != (x->sendkeys != 0) && named(x->context_name) && vxl_object_findregistered(x->context_name)) {
        if (v)
            vxl_object_attach(x->context_name, x);
        else
            vxl_object_detach(x->context_name, x);
    }
    x->sendkeys = v;
    return VXL_ERR_NONE;
}

// ---- the class ----

void *animator_new(void *target)
{
    auto *x = static_cast<animator *>(vxl_object_alloc(animator_class));
    if (!x)
        return nullptr;
    x->target = target;
    x->name = x->targetname = x->drawto = x->context_name = _vxl_sym_nothing;
    x->automatic = 1;
    qor_atom a;
    atom_setsym(&a, vxl_symbol_unique());
    set_name(x, nullptr, 1, &a);
    wait_for_graph(x);
    return x;
}

void animator_free(animator *x)
{
    if (x->qorob && named(x->name))
        vxl_object_detach(x->name, x->qorob);
    if (x->target) // by pointer only: the target may be on its way out
        vxl_object_unregister(x->target);
    if (named(x->name) && x->name->s_thing && x->name->s_thing == x->target)
        x->name->s_thing = nullptr;
    leave(x, false);
    stop_waiting(x);
}

const vxl::attr_row attrs[] = {
    {.name = "automatic", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(animator, automatic), .ui = {"Automatic", "onoff"}},
    {.name = "name", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred, .offset = offsetof(animator, name),
     .set = QOR_METHOD(set_name), .ui = {"Name"}},
    {.name = "targetname", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred,
     .offset = offsetof(animator, targetname), .set = QOR_METHOD(set_targetname), .ui = {"Target Name"}},
    {.name = "drawto", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred, .offset = offsetof(animator, drawto),
     .set = QOR_METHOD(set_drawto), .ui = {"Drawto"}},
    {.name = "ui_priority", .type = &_vxl_sym_long, .flags = vxl::attr_deferred,
     .offset = offsetof(animator, ui_priority), .set = QOR_METHOD(set_ui_priority), .ui = {"UI Priority"}},
    {.name = "sendkeys", .type = &_vxl_sym_long, .flags = vxl::attr_user_hidden,
     .offset = offsetof(animator, sendkeys), .set = QOR_METHOD(set_sendkeys)},
    {"sendmouse", &_vxl_sym_long, vxl::attr_user_hidden, offsetof(animator, sendmouse)},
    {"priority", &_vxl_sym_long, vxl::attr_user_hidden, offsetof(animator, priority)},
    {"overridefocus", &_vxl_sym_long, vxl::attr_user_hidden, offsetof(animator, overridefocus)},
    {"camdistance", &_vxl_sym_float32, vxl::attr_user_hidden, offsetof(animator, camdistance)},
    {"firstclick", &_vxl_sym_long, vxl::attr_user_hidden, offsetof(animator, firstclick)},
    {"mousedown", &_vxl_sym_long, vxl::attr_user_hidden, offsetof(animator, mousedown)},
};

const vxl::method_row methods[] = {
    {"update", QOR_METHOD(m_update)},
    {"scenegraph_closing", QOR_METHOD(m_scenegraph_closing)},
    {"do_ob3d_ui", QOR_METHOD(m_do_ob3d_ui)},
    {"notify", QOR_METHOD(m_notify)},
    {"register", QOR_METHOD(m_register)},
    {"getscenegraph", QOR_METHOD(m_getscenegraph)},
    {"grabifcloser", QOR_METHOD(m_grabifcloser)},
    {"setqorobj", QOR_METHOD(m_setqorobj)},
};

} // namespace

extern "C" {

VXL_API vxl_err vxl_anim_animator_init(void)
{
    if (animator_class)
        return VXL_ERR_NONE;
    syms(); // made with the class
    animator_class = vxl::register_class({"vxl_anim_animator", QOR_METHOD(animator_new), QOR_METHOD(animator_free),
                                          sizeof(animator), QOR_A_CANT, methods, attrs});
    return VXL_ERR_NONE;
}

VXL_API long vxl_anim_animator_freelist_check(void)
{
    long joined = 0;
    if (!freelist)
        return joined;
    // Out of memory, the round ends with the joins made so far; an animator
    // whose join it stopped is still waiting.
    vxl::guarded([&] {
        // On a copy: joining takes the animator off the list.
        std::vector<void *> waiting(size_t(std::max<long>(linklist_getsize(freelist), 0)));
        waiting.resize(size_t(linklist_makearray(freelist, waiting.data(), long(waiting.size()))));
        for (void *a : waiting)
            if (linklist_objptr2index(freelist, a) >= 0 && join(static_cast<animator *>(a)))
                ++joined;
    });
    return joined;
}

VXL_API long vxl_anim_animator_freelist_contains(void *a)
{
    return a && freelist && linklist_objptr2index(freelist, a) >= 0 ? 1 : 0;
}

} // extern "C"

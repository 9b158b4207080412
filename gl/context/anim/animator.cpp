// The animator class: waiting for and joining a scene graph, leaving it, the
// per-frame update timed by the host clock, the mouse focus, key forwarding
// and the setters that move the animator between graphs.
#include "vexil/animator.h"
#include "core/attr.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

struct syms_t {
    qor_symbol *add_animator, *remove_animator, *grab_uifocus, *release_uifocus, *dirty_ui, *update_anim,
        *anim_mouse, *ui_key, *ui_keyup, *set_name, *get_key_info, *keydown, *keyup, *drawto, *target,
        *model_name, *anim, *camdistance, *firstclick;
};

syms_t s{};
qor_class *animator_class = nullptr;
// Animators waiting for a scene graph; made on first use.
qor_linklist *freelist = nullptr;

using animator = vxl_anim_animator;

void *as_ptr(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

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
        if (vxl_object_attr_get(o, s.drawto)) {
            if (qor_symbol *d = name_attr(o, s.drawto))
                return d;
        } else if (vxl_object_attr_get(o, s.target)) {
            qor_symbol *t = name_attr(o, s.target);
            if (!t)
                t = name_attr(o, s.model_name);
            if (void *other = t ? vxl_object_findregistered(t) : nullptr)
                if (qor_symbol *d = name_attr(other, s.drawto))
                    return d;
        }
        qor_symbol *up = vxl_object_attr_get(o, s.anim) ? name_attr(o, s.anim) : nullptr;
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
        vxl_attr_user_touch(t, s.drawto);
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
    if (vxl_object_method(g, s.add_animator, x, &root_ctx))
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
        vxl_object_method(g, s.release_uifocus, x->target);
        vxl_object_method(g, s.remove_animator, x);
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
    return vxl_object_method(t, s.update_anim, &a);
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
            if (vxl_object_method(g, s.grab_uifocus, t) != t)
                return nullptr; // another object holds the focus
            focus_ctx = x->drawto;
        }
    vxl_object_method(t, s.anim_mouse, ray, atoms);
    // Looked up again: the target may have moved the animator meanwhile.
    if (focus_ctx && !x->mousedown)
        if (vxl_gl_scenegraph *g = vxl::sg::graph_named(focus_ctx))
            vxl_object_method(g, s.release_uifocus, t);
    return nullptr;
}

void *m_notify(animator *x, qor_symbol *, qor_symbol *msg, void *sender, void *)
{
    void *t = target_of(x);
    if (!t || !x->sendkeys || (msg != s.keydown && msg != s.keyup) || !sender)
        return nullptr;
    qor_atom *info = nullptr;
    vxl_object_method(sender, s.get_key_info, &info);
    if (!info)
        return nullptr;
    // The key information holds the key code, then the character.
    const char text[2] = {char(atom_getlong(&info[1]) & 0xff), 0};
    qor_atom a;
    atom_setsym(&a, gensym(text));
    vxl_object_method_typed(t, msg == s.keydown ? s.ui_key : s.ui_keyup, 1, &a, nullptr);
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
    void *holder = vxl_object_method(g, s.grab_uifocus, t);
    if (holder == t)
        return as_ptr(1);
    if (!vxl_attr_getlong(holder, s.firstclick))
        return nullptr;
    if (float(vxl_attr_getfloat(holder, s.camdistance)) > x->camdistance) {
        vxl_object_method(g, s.release_uifocus, holder);
        vxl_object_method(g, s.grab_uifocus, t);
        return as_ptr(1);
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
    vxl_object_method(x->target, s.set_name, n);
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
        vxl_gl_scenegraph_dirty(&vxl_gl_scenegraph_getscenegraph_sym(x->drawto)->s_thing);
        if (vxl_gl_scenegraph *r = vxl_gl_scenegraph_get_root(g); r && r != g)
            vxl_object_method(r, s.dirty_ui);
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

constexpr long shown = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW;
constexpr long hidden = QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER;

struct attr_row {
    const char *name;
    qor_symbol *const *type;
    long flags;
    size_t offset;
    qor_method set;
    const char *label, *style;
};

#define AT(field) offsetof(animator, field)
#define FN(f) QOR_METHOD(f)

const attr_row attr_table[] = {
    {"automatic", &_vxl_sym_long, shown, AT(automatic), nullptr, "Automatic", "onoff"},
    {"name", &_vxl_sym_symbol, shown, AT(name), FN(set_name), "Name", nullptr},
    {"targetname", &_vxl_sym_symbol, shown, AT(targetname), FN(set_targetname), "Target Name", nullptr},
    {"drawto", &_vxl_sym_symbol, shown, AT(drawto), FN(set_drawto), "Drawto", nullptr},
    {"ui_priority", &_vxl_sym_long, shown, AT(ui_priority), FN(set_ui_priority), "UI Priority", nullptr},
    {"sendkeys", &_vxl_sym_long, hidden, AT(sendkeys), FN(set_sendkeys), nullptr, nullptr},
    {"sendmouse", &_vxl_sym_long, hidden, AT(sendmouse), nullptr, nullptr, nullptr},
    {"priority", &_vxl_sym_long, hidden, AT(priority), nullptr, nullptr, nullptr},
    {"overridefocus", &_vxl_sym_long, hidden, AT(overridefocus), nullptr, nullptr, nullptr},
    {"camdistance", &_vxl_sym_float32, hidden, AT(camdistance), nullptr, nullptr, nullptr},
    {"firstclick", &_vxl_sym_long, hidden, AT(firstclick), nullptr, nullptr, nullptr},
    {"mousedown", &_vxl_sym_long, hidden, AT(mousedown), nullptr, nullptr, nullptr},
};

struct method_row {
    const char *name;
    qor_method fn;
};

const method_row method_table[] = {
    {"update", FN(m_update)},
    {"scenegraph_closing", FN(m_scenegraph_closing)},
    {"do_ob3d_ui", FN(m_do_ob3d_ui)},
    {"notify", FN(m_notify)},
    {"register", FN(m_register)},
    {"getscenegraph", FN(m_getscenegraph)},
    {"grabifcloser", FN(m_grabifcloser)},
    {"setqorobj", FN(m_setqorobj)},
};

#undef FN
#undef AT

void syms_init()
{
    auto g = gensym;
    s = {g("add_animator"), g("remove_animator"), g("grab_uifocus"), g("release_uifocus"), g("dirty_ui"),
         g("update_anim"),  g("anim_mouse"),      g("ui_key"),       g("ui_keyup"),        g("set_name"),
         g("get_key_info"), g("keydown"),         g("keyup"),        g("drawto"),          g("target"),
         g("model_name"),   g("anim"),            g("camdistance"),  g("firstclick")};
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_anim_animator_init(void)
{
    if (animator_class)
        return VXL_ERR_NONE;
    syms_init();
    animator_class = vxl_class_new("vxl_anim_animator", QOR_METHOD(animator_new), QOR_METHOD(animator_free),
                                   sizeof(animator), QOR_A_CANT, 0);
    if (!animator_class)
        return VXL_ERR_NONE;
    for (const method_row &m : method_table)
        vxl_class_addmethod(animator_class, m.fn, m.name, QOR_A_CANT, 0);
    for (const attr_row &r : attr_table) {
        void *a = vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(r.name), *r.type, as_ptr(r.flags),
                                 nullptr, reinterpret_cast<void *>(r.set), as_ptr(intptr_t(r.offset)));
        if (!a)
            continue;
        if (r.label)
            vxl::add_inspector(a, r.label, r.style);
        vxl_class_addattr(animator_class, a);
    }
    vxl_class_register(animator_class);
    return VXL_ERR_NONE;
}

VXL_API long vxl_anim_animator_freelist_check(void)
{
    if (!freelist)
        return 0;
    // On a copy: joining takes the animator off the list.
    std::vector<void *> waiting(size_t(std::max<long>(linklist_getsize(freelist), 0)));
    waiting.resize(size_t(linklist_makearray(freelist, waiting.data(), long(waiting.size()))));
    long joined = 0;
    for (void *a : waiting)
        if (linklist_objptr2index(freelist, a) >= 0 && join(static_cast<animator *>(a)))
            ++joined;
    return joined;
}

VXL_API long vxl_anim_animator_freelist_contains(void *a)
{
    return a && freelist && linklist_objptr2index(freelist, a) >= 0 ? 1 : 0;
}

} // extern "C"

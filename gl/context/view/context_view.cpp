// Context views: the record, its switches and attributes, the global list
// and the root shared context, creation with its ladder of fallbacks,
// making current, swapping, reshaping and the sharing test.
#include "gl/context/view/context_view.hpp"
#include "core/class_spec.hpp"
#include "gl/context/context.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <cstddef>
#include <iterator>

namespace vxl::cv {
// context_view_events.cpp
void add_event_methods(qor_class *c);
} // namespace vxl::cv

namespace {

// Set once by init and compared by pointer in view_of, so before init no object passes as a view.
qor_class *view_class = nullptr;
// Holds live views: new appends to it and free takes the view out again.
qor_linklist *views = nullptr; // g_vxl_gl_context_views
// Made on the first request for sharing. Its context is the one that sharing views share with, and
// its shared_names table holds the names of those views.
vxl_gl_context_view *root = nullptr; // g_root_shared_context

#define VIEW_SYMBOLS(S, T)                                                                         \
    S(vxl_pwindow) S(vxl_gl_window) S(disable_shared_context) S(reshape) S(update_frame)           \
    S(get_frame) S(getvisible) S(visible) S(glvisible) S(vpoffset) S(recreate) S(sync) S(shared)   \
    T(hash_p, "#P")
VXL_SYMBOLS(view_syms, VIEW_SYMBOLS);

// Checked cast for objects that arrive as plain pointers, from a name lookup or a deferred call.
// An object of another class gives null instead of a wrong view.
vxl_gl_context_view *view_of(void *o)
{
    return o && view_class && vxl_object_class(o) == view_class ? static_cast<vxl_gl_context_view *>(o) : nullptr;
}

// Also tests the target pointer, so callers may send messages to x->target straight after a true
// result.
bool is_pwindow(const vxl_gl_context_view *x)
{
    return x->target && x->target_kind == VXL_GL_TARGET_PWINDOW;
}

// Delivers to the clients attached to the view's name.
void notify(vxl_gl_context_view *x, qor_symbol *msg, void *data = nullptr)
{
    vxl_object_notify(x, msg, data);
}

// The table works as a set: the name is the key and the value stays null. Until the root exists
// the call does nothing.
void shared_names_put(qor_symbol *name)
{
    // The empty name is kept out, since unnamed views would otherwise pass for sharing with one
    // another.
    if (root && root->shared_names && name && name != _vxl_sym_nothing)
        hashtab_store(root->shared_names, name, nullptr);
}

void shared_names_drop(qor_symbol *name)
{
    if (root && root->shared_names && name)
        hashtab_chuckkey(root->shared_names, name);
}

// Stored values are null, so membership is read from the lookup's error code and not from v.
bool shared_names_has(qor_symbol *name)
{
    void *v = nullptr;
    return root && root->shared_names && name && hashtab_lookup(root->shared_names, name, &v) == QOR_ERR_NONE;
}

// The context record the ladder tries, with one request of flags; why
// tells a failure of the request from a target that no request can draw into.
vxl_gl_context *try_create(vxl_gl_context_view *x, int64_t flags, vxl_gl_context *share, vxl_err &why)
{
    vxl_gl_context_info info{};
    info.flags = flags;
    info.target_kind = x->target_kind;
    info.share = share;
    // No context is current while the new one is made; the caller makes the result current when it
    // needs it.
    vxl_gl_set_context(nullptr);
    vxl_gl_context *c = vxl::gl::create_context(x->target, &info, why);
    // Runs after success and failure alike, so a pixel format left in info doesn't outlive the
    // attempt.
    vxl_gl_pixelformat_free(info.pixelformat);
    return c;
}

// Steps the request down only while the system refuses it: a target that no
// request can draw into, or memory that ran out, stays so with fewer switches.
vxl_gl_context *create_with_fallbacks(vxl_gl_context_view *x, int64_t flags, vxl_gl_context *share, vxl_err &why)
{
    // The full request goes first. The attempts share why, so on return it describes the last one
    // made.
    if (vxl_gl_context *c = try_create(x, flags, share, why))
        return c;
    struct rung {
        int64_t drops;  // the switch bit this step drops
        int64_t keep;   // the flags the step keeps of the request
        const char *warning;
    };
    // The keep masks apply to the original request and grow stricter, so a dropped switch stays
    // dropped. A request with all four switches is tried in full, then without stereo, then also
    // without multisample, then as double buffer plus accelerated, and last as accelerated alone.
    const rung ladder[] = {
        {VXL_GL_CONTEXT_STEREO, ~int64_t(VXL_GL_CONTEXT_STEREO), "warning: couldn't create context, trying without stereo"},
        {VXL_GL_CONTEXT_MULTISAMPLE, ~int64_t(VXL_GL_CONTEXT_STEREO | VXL_GL_CONTEXT_MULTISAMPLE),
         "warning: couldn't create context, trying without fsaa"},
        {VXL_GL_CONTEXT_DEPTHBUFFER, VXL_GL_CONTEXT_DOUBLEBUFFER | VXL_GL_CONTEXT_ACCELERATED,
         "warning: couldn't create context, trying without depthbuffer"},
        {VXL_GL_CONTEXT_DOUBLEBUFFER, VXL_GL_CONTEXT_ACCELERATED,
         "warning: couldn't create context, trying without double buffering"},
    };
    for (const rung &r : ladder) {
        // Judges the attempt before this rung. An error other than VXL_ERR_GENERIC ends the ladder
        // and stays in why for the caller.
        if (why != VXL_ERR_GENERIC)
            return nullptr;
        // A switch that wasn't asked for is skipped, as dropping it would repeat the request that
        // just failed. With depth and double buffer alone, the first retry is the one without
        // depth.
        if (!(flags & r.drops))
            continue;
        // Posted before the retry, so the warning appears even when this step fails too.
        vxl_object_post(x, "%s", r.warning);
        if (vxl_gl_context *c = try_create(x, flags & r.keep, share, why))
            return c;
    }
    return nullptr;
}

// ---- setters ----

void defer_recreate_now(void *o, qor_symbol *attr, long argc, qor_atom *argv)
{
    // Runs later from the queue with an untyped pointer, hence the class check before the view is
    // used.
    if (vxl_gl_context_view *x = view_of(o))
        vxl_gl_context_defer_recreate(x, attr, argc, argv);
}

// One setter for several switches: the attribute object tells which field it stands for. The value
// is stored at once, while the context is recreated in a later call.
vxl_err set_flag(vxl_gl_context_view *x, void *attr, long argc, qor_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    auto offset = reinterpret_cast<intptr_t>(vxl_object_method(attr, gensym("getoffset")));
    // Writes through a byte offset, so an attribute that uses this setter must name an int64_t
    // field of the view.
    auto *field = reinterpret_cast<int64_t *>(reinterpret_cast<char *>(x) + offset);
    const int64_t v = atom_getlong(argv);
    // Setting the same value again ends here and costs no recreation of the context.
    if (v == *field)
        return VXL_ERR_NONE;
    *field = v;
    // The view owns the deferred call: the host drops it when the view goes first.
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, gensym("getname")));
    defer_low(x, defer_recreate_now, name, argc, argv);
    return VXL_ERR_NONE;
}

// Moves the view's registration from the old name to the new one. A call without arguments leaves
// the view unnamed.
vxl_err set_name(vxl_gl_context_view *x, void *, long argc, qor_atom *argv)
{
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    if (!x || name == x->name)
        return VXL_ERR_NONE;
    // Tested before anything changes, so a refused name leaves the old name and its registration
    // in place.
    if (name != _vxl_sym_nothing && vxl_object_findregistered(name)) {
        vxl_object_error(x, "object already registered under name: %s", name->s_name);
        return VXL_ERR_GENERIC;
    }
    // The old registration goes first, while x->name still holds the name it was made under.
    if (x->name != _vxl_sym_nothing)
        vxl_object_unregister(x);
    x->name = name;
    if (name != _vxl_sym_nothing)
        vxl_object_register(x, name);
    vxl_gl_context_dirty();
    // The target hears of the new name through ps_update, with the changed attribute's name as its
    // one atom.
    if (x->target) {
        qor_atom a;
        atom_setsym(&a, _vxl_sym_name);
        vxl_object_method(x->target, ps_update, _vxl_sym_name, vxl::as_arg(1), &a);
    }
    return VXL_ERR_NONE;
}

// Moves the view's attachment from the old name to the new one. Being attached is what brings the
// other view's closing notice to m_notify.
vxl_err set_shared_context(vxl_gl_context_view *x, void *, long argc, qor_atom *argv)
{
    qor_symbol *name = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    if (!x || name == x->shared_context)
        return VXL_ERR_NONE;
    if (x->shared_context != _vxl_sym_nothing)
        vxl_object_detach(x->shared_context, x);
    x->shared_context = name;
    if (name != _vxl_sym_nothing)
        vxl_object_attach(name, x);
    // A context's share partner is fixed when it is created, so the present one is dropped. The
    // next make_current or swap creates a new one.
    vxl_gl_context_view_destroy(x);
    return VXL_ERR_NONE;
}

// allow_hi_res is read at the moment the factor is set, so it has to be on first: with it off, a
// factor of 2 is stored as 1.
vxl_err set_scalefactor(vxl_gl_context_view *x, void *, long argc, qor_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    x->scalefactor = x->allow_hi_res ? float(atom_getfloat(argv)) : 1.0f;
    return VXL_ERR_NONE;
}

// ---- messages ----

void *m_update(vxl_gl_context_view *)
{
    // This platform records no switches in its context records: nothing differs.
    return nullptr;
}

// Declared early because m_set_frame applies a new frame through it.
void *m_reshape(vxl_gl_context_view *x);

// Takes four longs: left, top, width and height. The reshape carries the new size to the native
// context and the viewport.
void *m_set_frame(vxl_gl_context_view *x, const long *frame)
{
    if (!x || !frame)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    std::copy(frame, frame + 4, x->frame);
    m_reshape(x);
    return nullptr;
}

// The caller provides room for four longs, in the same order as m_set_frame takes them.
void *m_get_frame(vxl_gl_context_view *x, long *frame)
{
    if (!x || !frame)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    std::copy(x->frame, x->frame + 4, frame);
    return nullptr;
}

// The view keeps ownership. The pointer goes stale once the view destroys or rebuilds its context.
void *m_getcontext(vxl_gl_context_view *x)
{
    return x ? x->context : nullptr;
}

void *m_gettarget(vxl_gl_context_view *x)
{
    return x ? x->target : nullptr;
}

// The target answers, under a different attribute for windows and pwindows. Other kinds read as 0,
// so vxl_gl_context_view_is_valid tests for a matrix before it asks here.
long is_visible(vxl_gl_context_view *x)
{
    if (!x->target)
        return 0;
    if (x->target_kind == VXL_GL_TARGET_WINDOW)
        return vxl_attr_getlong(x->target, view_syms().visible);
    if (x->target_kind == VXL_GL_TARGET_PWINDOW)
        return vxl_attr_getlong(x->target, view_syms().glvisible);
    return 0;
}

void *m_is_visible(vxl_gl_context_view *x)
{
    return vxl::as_arg(x ? is_visible(x) : 0);
}

// This wrapper and the ones below turn the public function's code into the pointer-sized result
// that a message returns.
void *m_is_valid(vxl_gl_context_view *x)
{
    return vxl::as_arg(vxl_gl_context_view_is_valid(x));
}

void *m_make_current(vxl_gl_context_view *x)
{
    return vxl::as_arg(vxl_gl_context_view_make_current(x));
}

void *m_swap(vxl_gl_context_view *x)
{
    return vxl::as_arg(vxl_gl_context_view_swap(x));
}

void *m_rebuild(vxl_gl_context_view *x)
{
    return vxl::as_arg(vxl_gl_context_view_rebuild(x));
}

void *m_destroy(vxl_gl_context_view *x)
{
    return vxl::as_arg(vxl_gl_context_view_destroy(x));
}

void *m_attach(vxl_gl_context_view *x, void *target)
{
    return vxl::as_arg(vxl_gl_context_view_attach(x, target));
}

// Fixes the order of the cache slots for both copy directions: slot 0 is doublebuffer, slot 5
// shared, slot 8 allow_hi_res. A new switch has to go into this list and into the cache size
// together. The index isn't checked, so it must lie below that size.
int64_t *cache_field(vxl_gl_context_view *x, int i)
{
    int64_t *fields[VXL_GL_CONTEXT_VIEW_CACHE_SIZE] = {&x->doublebuffer, &x->fsaa,      &x->depthbuffer,
                                                       &x->stereo,       &x->sync,      &x->shared,
                                                       &x->idlemouse,    &x->mousewheel, &x->allow_hi_res};
    return fields[i];
}

// The caller's array must hold VXL_GL_CONTEXT_VIEW_CACHE_SIZE longs.
void *m_copytocache(vxl_gl_context_view *x, long *cache)
{
    if (!x || !cache)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    for (int i = 0; i < VXL_GL_CONTEXT_VIEW_CACHE_SIZE; ++i)
        cache[i] = long(*cache_field(x, i));
    return nullptr;
}

// Writes the fields directly, past set_flag, so no recreation is scheduled. The switches that
// shape a context take effect at the next rebuild.
void *m_copyfromcache(vxl_gl_context_view *x, const long *cache)
{
    if (!x || !cache)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    for (int i = 0; i < VXL_GL_CONTEXT_VIEW_CACHE_SIZE; ++i)
        *cache_field(x, i) = cache[i];
    return nullptr;
}

// Hears from the view named in shared_context. When that view closes its context, this one gives
// up the link and its own context.
void *m_notify(vxl_gl_context_view *x, qor_symbol *sender_name, qor_symbol *msg)
{
    if (!x || msg != ps_dest_closing || !sender_name || sender_name != x->shared_context)
        return nullptr;
    // Detaches while the field still holds the name, then clears it, and tells clients last, so
    // they see the view already unlinked.
    if (x->shared_context != _vxl_sym_nothing) {
        vxl_object_detach(x->shared_context, x);
        x->shared_context = _vxl_sym_nothing;
        notify(x, view_syms().disable_shared_context);
    }
    // The context was made for the old share group, so it goes as well; the next use of the view
    // creates another.
    vxl_gl_context_view_destroy(x);
    return nullptr;
}

void *m_register(vxl_gl_context_view *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

// Brings the native surface, the viewport and viewport_ready in line with the frame, then tells
// the clients.
void *m_reshape(vxl_gl_context_view *x)
{
    // Clients told below may send reshape again; the flag makes such a nested call return at once
    // instead of recursing.
    if (!x || x->reshaping)
        return nullptr;
    x->reshaping = 1;
    // With ownerreshape set, the surface and the viewport are left to the owner, though clients of
    // a window still get the message.
    if (x->context && !x->ownerreshape) {
        vxl_gl_update_context(x->context);
        // The framebuffer test and glViewport below act on the current context, so this view's
        // must be current first.
        vxl_gl_set_context(x->context);
        const int32_t rect[4] = {int32_t(x->frame[0]), int32_t(x->frame[1]), int32_t(x->frame[2]),
                                 int32_t(x->frame[3])};
        nsglSetRect(x->context->native, rect);
        bool complete = true;
        // A pwindow is drawn through a framebuffer object, which may not be complete yet. Until it
        // is, viewport_ready stays 0 and make_current answers 1.
        if (is_pwindow(x)) {
            complete = vxl::gl::call<vxl::gl::slot_CheckFramebufferStatusEXT>(GLenum(GL_FRAMEBUFFER_EXT)) ==
                       GL_FRAMEBUFFER_COMPLETE_EXT;
            x->viewport_ready = complete;
        } else {
            x->viewport_ready = 1;
        }
        // The viewport starts at 0, 0, as the frame's origin places the view and not the drawing
        // inside it.
        if (complete)
            vxl_gl_context_view_set_viewport(x, 0, 0, long(x->frame[2]), long(x->frame[3]));
    }
    // A pwindow's clients get no reshape message from here.
    if (x->context && !is_pwindow(x))
        notify(x, view_syms().reshape);
    x->reshaping = 0;
    return nullptr;
}

// ---- class ----

using view_t = vxl_gl_context_view;

// Each row ties an attribute to a field by offset. The field's type must match the row's type,
// since values are stored through that offset.
void add_attributes()
{
    constexpr long deferred = vxl::attr_deferred, hidden = vxl::attr_deferred | vxl::attr_user_hidden;
    qor_symbol *const *l = &_vxl_sym_long;
    // Goes to the switches whose change may need a new context. The rows for idlemouse and
    // mousewheel do without it, as rebuild doesn't read those fields.
    const qor_method flag = QOR_METHOD(set_flag);
    // The long switches show as "onoff" under their label.
    const vxl::attr_row rows[] = {
        {"canrebuild", l, hidden, offsetof(view_t, canrebuild)},
        {"doublebuffer", l, deferred, offsetof(view_t, doublebuffer), 0, 0, nullptr, flag, {"Double Buffer", "onoff"}},
        {"fsaa", l, deferred, offsetof(view_t, fsaa), 0, 0, nullptr, flag, {"FSAA", "onoff", nullptr, true}},
        {"depthbuffer", l, deferred, offsetof(view_t, depthbuffer), 0, 0, nullptr, flag, {"Depth Buffer", "onoff"}},
        {"stereo", l, deferred, offsetof(view_t, stereo), 0, 0, nullptr, flag, {"Stereo", "onoff"}},
        {"sync", l, deferred, offsetof(view_t, sync), 0, 0, nullptr, flag, {"Sync", "onoff", nullptr, true}},
        {"shared", l, deferred, offsetof(view_t, shared), 0, 0, nullptr, flag, {"Shared", "onoff"}},
        {"idlemouse", l, deferred, offsetof(view_t, idlemouse), 0, 0, nullptr, nullptr, {"Idlemouse", "onoff"}},
        {"mousewheel", l, deferred, offsetof(view_t, mousewheel), 0, 0, nullptr, nullptr, {"Mousewheel", "onoff"}},
        {"name", &_vxl_sym_symbol, deferred, offsetof(view_t, name), 0, 0, nullptr, QOR_METHOD(set_name),
         {"Name", nullptr, nullptr, true}},
        {"ownerreshape", l, hidden, offsetof(view_t, ownerreshape)},
        {"freeing", l, hidden, offsetof(view_t, freeing)},
        {"shared_context", &_vxl_sym_symbol, hidden, offsetof(view_t, shared_context), 0, 0, nullptr,
         QOR_METHOD(set_shared_context)},
        {"scalefactor", &_vxl_sym_float32, hidden, offsetof(view_t, scalefactor), 0, 0, nullptr,
         QOR_METHOD(set_scalefactor)},
        {"allow_hi_res", l, hidden, offsetof(view_t, allow_hi_res), 0, 0, nullptr, flag},
    };
    vxl::add_attrs(view_class, rows);
}

// Handed to make_class, so these methods are in place before init adds the event methods and
// rest_methods.
const vxl::method_row first_methods[] = {
    {"rebuild", QOR_METHOD(m_rebuild)},     {"destroy", QOR_METHOD(m_destroy)},
    {"update", QOR_METHOD(m_update)},       {"reshape", QOR_METHOD(m_reshape)},
    {"attach", QOR_METHOD(m_attach)},       {"set_frame", QOR_METHOD(m_set_frame)},
    {"get_frame", QOR_METHOD(m_get_frame)},
};

const vxl::method_row rest_methods[] = {
    {"getcontext", QOR_METHOD(m_getcontext)},
    {"gettarget", QOR_METHOD(m_gettarget)},
    {"make_current", QOR_METHOD(m_make_current)},
    {"swap", QOR_METHOD(m_swap)},
    {"is_visible", QOR_METHOD(m_is_visible)},
    {"is_valid", QOR_METHOD(m_is_valid)},
    {"describe", QOR_METHOD(vxl_gl_context_view_describe)},
    {"calcpickray", QOR_METHOD(vxl_gl_context_view_calcpickray)},
    {"copytocache", QOR_METHOD(m_copytocache)},
    {"copyfromcache", QOR_METHOD(m_copyfromcache)},
    {"notify", QOR_METHOD(m_notify)},
    {"register", QOR_METHOD(m_register)},
};

} // namespace

extern "C" {

// Returns 0 in every case, so the result doesn't tell whether the class was made.
VXL_API long vxl_gl_context_view_init(void)
{
    // A repeated call changes nothing. After a failed make_class the pointer is still null, so a
    // later call tries again.
    if (view_class)
        return 0;
    view_class = vxl::make_class({"vxl_gl_context_view", QOR_METHOD(vxl_gl_context_view_new),
                                  QOR_METHOD(vxl_gl_context_view_free), sizeof(vxl_gl_context_view), QOR_A_CANT,
                                  first_methods});
    if (!view_class)
        return 0;
    // The list must exist before the first view is made, or new would leave that view out of it.
    views = linklist_new();
    vxl::cv::add_event_methods(view_class); // handle_key to get_mousewheel_info
    vxl::add_methods(view_class, rest_methods);
    add_attributes();
    // Registered last, when methods and attributes are complete.
    vxl_class_register(view_class);
    return 0;
}

// Gives a view with defaults but no target and no context. Attach supplies the target, and the
// first make_current or swap creates the context.
VXL_API vxl_gl_context_view *vxl_gl_context_view_new(void)
{
    auto *x = static_cast<vxl_gl_context_view *>(vxl_object_alloc(view_class));
    if (!x)
        return nullptr;
    x->rebuild = 1;
    // Unset names hold the empty symbol, not null, because the setters and free compare with that
    // symbol.
    x->shared_context = _vxl_sym_nothing;
    // The counts match what the event handlers fill in: 8 is three values and five modifiers, and
    // the wheel's 10 adds two deltas.
    x->mouse.count = 8;
    x->wheel.count = 10;
    x->key.count = 8;
    x->mouse.event = x->wheel.event = x->key.event = _vxl_sym_nothing;
    for (qor_atom &a : x->mouse.atoms)
        atom_setlong(&a, 0);
    for (qor_atom &a : x->wheel.atoms)
        atom_setlong(&a, 0);
    for (qor_atom &a : x->key.atoms)
        atom_setlong(&a, 0);
    x->canrebuild = 1;
    x->doublebuffer = 1;
    x->depthbuffer = 1;
    // Left 100, top 100, width 320, height 240, until a target or a message gives another frame.
    x->frame[0] = 100, x->frame[1] = 100, x->frame[2] = 320, x->frame[3] = 240;
    x->sync = 1;
    // Differs from VXL_GL_TARGET_NONE, which the root uses and with which create accepts a view
    // that has no target.
    x->target_kind = VXL_GL_CONTEXT_VIEW_NO_TARGET;
    x->name = _vxl_sym_nothing;
    x->scalefactor = 1.0f;
    if (views)
        linklist_append(views, x);
    return x;
}

VXL_API void vxl_gl_context_view_free(vxl_gl_context_view *x)
{
    if (!x)
        return;
    // Readable as an attribute, so clients notified by the destroy below can tell a dying view
    // from a rebuild.
    x->freeing = 1;
    // Comes before the name is unregistered, because the closing notice travels by that name, and
    // before shared_names is freed, because destroy drops the name from the root's table.
    vxl_gl_context_view_destroy(x);
    if (x->shared_context != _vxl_sym_nothing)
        vxl_object_detach(x->shared_context, x);
    if (x->name != _vxl_sym_nothing)
        vxl_object_unregister(x);
    if (x->shared_names)
        object_free(x->shared_names);
    x->shared_names = nullptr;
    if (views)
        linklist_chuckindex(views, linklist_objptr2index(views, x));
    // Without this the sharing helpers would use a freed view. With null they do nothing, and the
    // next request for sharing makes a new root.
    if (root == x)
        root = nullptr;
}

// Records the target and its kind but creates no context; that waits for the first make_current or
// swap.
VXL_API vxl_err vxl_gl_context_view_attach(vxl_gl_context_view *x, void *target)
{
    if (!x || !target)
        return VXL_ERR_INVALID_PTR;
    // The symbol is bound at certain times only. When it isn't, the patcher noted earlier is kept.
    if (void *loading = view_syms().hash_p->s_thing)
        x->patcher = loading;
    x->rebuild = 1;
    x->target = target;
    qor_symbol *c = vxl_object_classname(target);
    if (c == view_syms().vxl_pwindow)
        x->target_kind = VXL_GL_TARGET_PWINDOW;
    else if (c == view_syms().vxl_gl_window)
        x->target_kind = VXL_GL_TARGET_WINDOW;
    else if (c == _vxl_sym_vxl_matrix)
        x->target_kind = VXL_GL_TARGET_MATRIX;
    else {
        // An unknown class is still attached and treated as a window, so an error here doesn't
        // mean that the old target remains.
        x->target_kind = VXL_GL_TARGET_WINDOW;
        return VXL_ERR_INVALID_OBJECT;
    }
    return VXL_ERR_NONE;
}

// Forgets the target but leaves the context alone; the caller destroys that separately if it
// should go.
VXL_API void vxl_gl_context_view_detach(vxl_gl_context_view *x)
{
    if (!x)
        return;
    x->target = nullptr;
    x->target_kind = VXL_GL_CONTEXT_VIEW_NO_TARGET;
}

VXL_API vxl_err vxl_gl_context_view_create_root_shared_context(void)
{
    if (!root) {
        // The root is an ordinary view, so it is in the list too and funall visits it.
        root = vxl_gl_context_view_new();
        if (!root)
            return VXL_ERR_OUT_OF_MEM;
        // Marks a view that draws nowhere: create accepts it without a target, and rebuild stops
        // before clearing.
        root->target_kind = VXL_GL_TARGET_NONE;
        root->shared_names = hashtab_new(4);
    }
    // The root outlives its context, so a later request can find a root without one and builds it
    // again.
    if (!root->context)
        return vxl_gl_context_view_rebuild(root);
    return VXL_ERR_NONE;
}

// Replaces the context with one made from the present switches. It returns no error when
// canrebuild is off, so callers must look at x->context and not just at the result.
VXL_API vxl_err vxl_gl_context_view_rebuild(vxl_gl_context_view *x)
{
    if (!x || !x->canrebuild)
        return VXL_ERR_NONE;
    vxl_gl_context_view_destroy(x);
    // The root's context must exist before it can serve as share partner. Leaving the root itself
    // out ends the recursion, since creating the root comes back to this function.
    if (x->shared && x != root)
        vxl_gl_context_view_create_root_shared_context();
    int64_t flags = VXL_GL_CONTEXT_ACCELERATED;
    flags |= x->stereo ? VXL_GL_CONTEXT_STEREO : 0;
    flags |= x->depthbuffer ? VXL_GL_CONTEXT_DEPTHBUFFER : 0;
    flags |= x->doublebuffer ? VXL_GL_CONTEXT_DOUBLEBUFFER : 0;
    flags |= x->fsaa ? VXL_GL_CONTEXT_MULTISAMPLE : 0;
    // Naming another view turns sharing on for both. The two don't share directly: each shares
    // with the root, which links them.
    if (x->shared_context != _vxl_sym_nothing) {
        if (vxl_gl_context_view *other = view_of(vxl_object_findregistered(x->shared_context))) {
            x->shared = 1;
            // Set through the attribute, so that the other view's setter can schedule a new
            // context that joins the group.
            vxl_attr_setlong(other, view_syms().shared, 1);
            vxl_gl_context_view_create_root_shared_context();
        }
    }
    vxl_gl_context *share = nullptr;
    if (x->shared && root && x != root) {
        share = root->context;
        // Reported but not fatal: the context is then created without a share partner.
        if (!share)
            vxl_object_error(x, "ERROR CREATING SHARED CONTEXT");
    }
    vxl_gl_set_context(nullptr);
    vxl_err why = VXL_ERR_NONE;
    x->context = create_with_fallbacks(x, flags, share, why);
    // The context stays null and the rebuild mark isn't cleared, so a later use can try again.
    if (!x->context)
        return why;
    x->rebuild = 0;
    // Records the name so that the sharing test finds this view; destroy takes it out again.
    if (x->shared && root && x != root)
        shared_names_put(x->name);
    if (x->target_kind == VXL_GL_TARGET_NONE)
        return VXL_ERR_NONE;
    // Sent before the clear, because the clear reshapes and the reshape tests the pwindow's
    // framebuffer.
    if (is_pwindow(x))
        vxl_object_method(x->target, view_syms().update_frame);
    vxl_gl_context_view_clear(x);
    vxl_gl_set_context(x->context);
    return VXL_ERR_NONE;
}

// Safe to repeat: without a context it returns at once and sends no notice.
VXL_API vxl_err vxl_gl_context_view_destroy(vxl_gl_context_view *x)
{
    if (!x || !x->context)
        return VXL_ERR_NONE;
    // Current while clients hear of the closing, so they can release their GL objects in the
    // context that owns them.
    vxl_gl_set_context(x->context);
    notify(x, ps_dest_closing);
    // Cleared before the context goes, so that a destroyed one isn't left current.
    vxl_gl_set_context(nullptr);
    vxl_gl_destroy_context(x->context);
    shared_names_drop(x->name);
    x->context = nullptr;
    x->viewport_ready = 0;
    vxl_gl_context_dirty();
    return VXL_ERR_NONE;
}

// Returns 0 when done, 1 when a pwindow can't be drawn into yet and a later try may work, and 2
// when there is no target or the rebuild failed.
VXL_API long vxl_gl_context_view_create(vxl_gl_context_view *x)
{
    if (!x || (!x->target && x->target_kind != VXL_GL_TARGET_NONE))
        return 2;
    // Rebuilding sends messages that can lead back here. The nested call returns 0 although the
    // context may still be missing, which is why make_current and swap check x->context again.
    if (x->creating)
        return 0;
    if (is_pwindow(x) && (!vxl_object_method(x->target, view_syms().getvisible) ||
                          !vxl_gl_context_platform_valid_window(x->target)))
        return 1;
    x->creating = 1;
    const vxl_err err = vxl_gl_context_view_rebuild(x);
    x->creating = 0;
    if (err)
        return 2;
    // The rebuild reshaped with the frame stored before. The pwindow's actual frame is fetched
    // now, so the reshape has to run once more.
    if (is_pwindow(x)) {
        long frame[4] = {0, 0, 0, 0};
        vxl_object_method(x->target, view_syms().get_frame, frame);
        std::copy(frame, frame + 4, x->frame);
        m_reshape(x);
    }
    return 0;
}

// Creates the context on first use. Returns 0 when it is current, 1 when the target isn't ready
// for drawing, 2 without a target or a context.
VXL_API long vxl_gl_context_view_make_current(vxl_gl_context_view *x)
{
    if (!x || !x->target)
        return 2;
    if (is_pwindow(x))
        vxl_object_method(x->target, view_syms().update_frame);
    if (!x->context)
        if (long r = vxl_gl_context_view_create(x))
            return r;
    // Create can return 0 without a context, when canrebuild is off or a creation is already under
    // way.
    if (!x->context)
        return 2;
    if (!x->viewport_ready)
        return 1;
    if (vxl_gl_get_context() == x->context)
        return 0;
    vxl_gl_set_context(x->context);
    return 0;
}

// Shows what was drawn, creating the context first if needed. The codes are those of create, with
// 2 also for a failed swap.
VXL_API long vxl_gl_context_view_swap(vxl_gl_context_view *x)
{
    if (!x || !x->target)
        return 2;
    if (!x->context)
        if (long r = vxl_gl_context_view_create(x))
            return r;
    if (!x->context)
        return 2;
    // Set at each swap, so a change of sync takes effect without a new context. Nonzero values
    // count as an interval of 1.
    vxl_gl_set_swap_interval(x->context, int32_t(x->sync != 0));
    long result = 0;
    if (x->doublebuffer) {
        if (!vxl_gl_context_swap_buffers(x->context))
            result = 2;
    } else {
        glFlush();
    }
    // Sent after a failed swap as well, so clients mustn't take it as proof of success.
    notify(x, _vxl_sym_swap);
    return result;
}

// Tells whether drawing has somewhere to go: a matrix, a visible and ready target, or a scene
// graph that is capturing although its view can't be seen.
VXL_API long vxl_gl_context_view_is_valid(vxl_gl_context_view *x)
{
    if (!x || !x->target)
        return 0;
    if (x->target_kind == VXL_GL_TARGET_MATRIX)
        return 1;
    if (is_visible(x) && x->viewport_ready)
        return 1;
    if (!x->name || x->name == _vxl_sym_nothing)
        return 0; // a view without a name has no scene graph to capture for
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph(x->name);
    vxl_gl_state *state = g ? vxl_gl_scenegraph_get_state(g) : nullptr;
    return state ? long(state->capturing) : 0;
}

VXL_API vxl_err vxl_gl_context_view_clear(vxl_gl_context_view *x)
{
    if (!x || !x->context)
        return VXL_ERR_INVALID_OBJECT;
    // Runs first because it sets viewport_ready, which the validity test below reads.
    m_reshape(x);
    vxl_gl_set_context(x->context);
    glClearColor(0, 0, 0, 1);
    if (vxl_gl_context_view_is_valid(x))
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    vxl_gl_context_swap_buffers(x->context);
    // Hands back a pending GL error as the result, so a failure in the calls above reaches the
    // caller.
    return vxl_err(vxl_gl_report_error("clearing context view"));
}

VXL_API void vxl_gl_context_defer_recreate(vxl_gl_context_view *x, qor_symbol *attr, long, qor_atom *)
{
    // Sync needs no new context, as swap applies it each time.
    if (!x || attr == view_syms().sync)
        return;
    if (vxl_gl_cocoa_running_yosemite()) {
        // Every switch change reaches a target that can rebuild itself; others
        // rebuild their context in place below.
        qor_symbol *recreate = view_syms().recreate;
        // The lookup on a null object shows what a missing method looks like. A different answer
        // means that the target has its own recreate and does the work itself.
        if (x->target && vxl_object_getmethod(x->target, recreate) != vxl_object_getmethod(nullptr, recreate)) {
            vxl_object_method(x->target, recreate);
            return;
        }
    }
    if (!x->target || x->target_kind == VXL_GL_CONTEXT_VIEW_NO_TARGET)
        return;
    x->rebuild = 1;
    // Replaces an existing context only. A view without one keeps the rebuild mark and is created
    // on first use.
    if (x->context)
        vxl_gl_context_view_rebuild(x);
}

// Decides whether two named graphs can use each other's GL objects.
VXL_API long vxl_gl_context_view_are_shared(qor_symbol *a, qor_symbol *b)
{
    if (a == b)
        return 1;
    vxl_gl_scenegraph *ga = vxl::sg::graph_named(a);
    vxl_gl_scenegraph *gb = vxl::sg::graph_named(b);
    if (!ga || !gb)
        return 0;
    // Graphs below the same root draw in one context, so comparing the roots settles that case
    // without the table.
    vxl_gl_scenegraph *ra = vxl_gl_scenegraph_get_root(ga), *rb = vxl_gl_scenegraph_get_root(gb);
    if (ra == rb)
        return 1;
    if (!root || !ra || !rb)
        return 0;
    // Different roots share when both context names are in the root view's table. One name alone
    // isn't enough: its partner would be outside the group.
    return shared_names_has(ra->ctxname) && shared_names_has(rb->ctxname) ? 1 : 0;
}

VXL_API void vxl_gl_context_view_funall(qor_funfn fn, void *arg)
{
    if (fn && views)
        linklist_funall(views, fn, arg);
}

// Acts on the current context, so the view's own must be current. A null view gets the values as
// given.
VXL_API vxl_err vxl_gl_context_view_set_viewport(vxl_gl_context_view *x, long left, long top, long width,
                                                 long height)
{
    if (x && is_pwindow(x)) {
        long offset[2] = {0, 0};
        vxl_attr_getlong_array(x->target, view_syms().vpoffset, 2, offset);
        left += offset[0];
        top += offset[1];
    }
    // Scaling follows the offset, so the offset is scaled too: left 0 with offset 10, width 320
    // and factor 2 gives left 20 and width 640. Factors up to 1 change nothing.
    if (x && x->scalefactor > 1.0f) {
        const double f = x->scalefactor;
        left = long(double(left) * f), top = long(double(top) * f);
        width = long(double(width) * f), height = long(double(height) * f);
    }
    // glViewport rejects negative sizes with an error, so they become 0.
    glViewport(GLint(left), GLint(top), GLsizei(std::max(width, 0L)), GLsizei(std::max(height, 0L)));
    return VXL_ERR_NONE;
}

// Enters a name in the sharing table without a rebuild. It has no effect until the root exists.
VXL_API void vxl_gl_context_view_share_context(qor_symbol *name)
{
    shared_names_put(name);
}

VXL_API void vxl_gl_context_view_unshare_context(qor_symbol *name)
{
    shared_names_drop(name);
}

VXL_API long vxl_gl_context_view_register_jpatcher(void)
{
    return 0;
}

// Asks the textures in the view's scene graph to rebuild themselves. A view without a graph or
// client list is passed over.
VXL_API void vxl_gl_context_view_notify_textures_rebuild(vxl_gl_context_view *x)
{
    vxl_gl_scenegraph *g = x ? vxl::sg::graph_named(x->name) : nullptr;
    ob3d_client_list *l = g ? g->client_list : nullptr;
    if (!l)
        return;
    qor_symbol *texture = gensym("vxl_gl_texture"), *set_rebuild = gensym("set_rebuild");
    // Held for the whole walk, so the count and the indices stay valid. The set_rebuild handlers
    // therefore run inside the lock.
    systhread_mutex_lock(l->mutex);
    const long n = linklist_getsize(l->ordinary);
    for (long i = 0; i < n; ++i) {
        void *o = linklist_getindex(l->ordinary, i);
        if (o && vxl_object_classname(o) == texture)
            vxl_object_method(o, set_rebuild);
    }
    systhread_mutex_unlock(l->mutex);
}

} // extern "C"

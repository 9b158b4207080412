// GL windows: the window attributes and their setters, the switches
// forwarded to the context view, events, size following and recreation.
#include "vexil/gl_window.h"
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "desktop/desktop.h"
#include "gl-native/glnative.h"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

// Set by vxl_gl_window_init and used by vxl_gl_window_new for its allocation, so the init has to
// run first.
qor_class *window_class = nullptr;

qor_symbol *sym(const char *s)
{
    return gensym(s);
}

// Quietly does nothing without a view, so the setters can send "block" and "unblock" without
// checking.
void notify_view(vxl_gl_window *x, const char *msg, void *data = nullptr)
{
    if (x->view)
        vxl_object_notify(x->view, sym(msg), data);
}

// Takes down the context but keeps the view object: x->view stays set, and finish_rebuild uses it
// again. Only vxl_gl_window_destroy frees the view itself.
void destroy_context(vxl_gl_window *x)
{
    if (x->view)
        vxl_gl_context_view_destroy(x->view);
}

// Null while there is no impl or its patcher is missing, so callers test the result before sending
// it anything.
void *patcher_of(vxl_gl_window *x)
{
    return x->impl ? x->impl->patcher : nullptr;
}

// Two messages in a fixed order: first "window flags" with the word, then "window exec". The first
// atom is reused, and the second message passes only that one.
void window_flag(void *patcher, const char *word)
{
    qor_atom a[2];
    atom_setsym(&a[0], sym("flags"));
    atom_setsym(&a[1], sym(word));
    object_method_typed(patcher, sym("window"), 2, a, nullptr);
    atom_setsym(&a[0], sym("exec"));
    object_method_typed(patcher, sym("window"), 1, a, nullptr);
}

// The patcher's rectangle (x, y, width, height); 0, 0, 1, 1 without one.
void patcher_rect(vxl_gl_window *x, int64_t *r)
{
    double d[4] = {0, 0, 1, 1};
    if (void *p = patcher_of(x))
        object_attr_getdouble_array(p, sym("rect"), 4, d);
    // The cast drops the fraction toward zero: 319.9 becomes 319 and -0.5 becomes 0.
    for (int i = 0; i < 4; ++i)
        r[i] = int64_t(d[i]);
}

// The bar is hidden in one case only, fullscreen on with fsmenubar off. The other three
// combinations show it, so the rule can be run again after either value changes.
void menubar_rule(vxl_gl_window *x)
{
    if (x->fullscreen && !x->fsmenubar)
        vxl_desktop_menubar_hide();
    else
        vxl_desktop_menubar_show();
}

// An explicit title wins; otherwise the window shows the name of its view. That is why m_update
// calls this for a changed name too.
void show_title(vxl_gl_window *x)
{
    void *p = patcher_of(x);
    if (!p)
        return;
    qor_symbol *t = x->title_set ? x->title : vxl_attr_getsym(x->view, sym("name"));
    object_attr_setsym(p, sym("title"), t ? t : _vxl_sym_nothing);
}

// Bit 2 of flags stands for a changed size, and the callers here pass 2 (size) or 3 (position and
// size). The frame starts at 0, 0 because the view fills the window, so only width and height are
// taken from the patcher.
void update_frame(vxl_gl_window *x, int flags)
{
    if (x->noaccel || !(flags & 2) || !x->view)
        return;
    int64_t r[4];
    patcher_rect(x, r);
    long frame[4] = {0, 0, long(r[2]), long(r[3])};
    vxl_object_method(x->view, sym("set_frame"), frame);
}

// The closing half of a rebuild: the caller has sent "block" and destroyed the context. The view
// is attached before its context is built, sized before it is cleared, and unblocked last. With
// noaccel set it is only attached and unblocked.
void finish_rebuild(vxl_gl_window *x)
{
    if (!x->view)
        return;
    vxl_gl_context_view_attach(x->view, x);
    if (!x->noaccel)
        vxl_gl_context_view_rebuild(x->view);
    update_frame(x, 3);
    if (!x->noaccel)
        vxl_gl_context_view_clear(x->view);
    notify_view(x, "unblock");
}

// The rebuild behind the "update" message. Unlike finish_rebuild it also runs the impl's create
// step and the menu bar rule again, and it sends neither "block" nor "unblock".
void attribute_rebuild(vxl_gl_window *x)
{
    destroy_context(x);
    vxl_gl_window_impl_create(x);
    if (x->view)
        vxl_gl_context_view_attach(x->view, x);
    if (!x->noaccel && x->view)
        vxl_gl_context_view_rebuild(x->view);
    menubar_rule(x);
    update_frame(x, 3);
    if (!x->noaccel && x->view)
        vxl_gl_context_view_clear(x->view);
}

// Takes x, y, width and height. The patcher is changed first because update_frame reads the size
// back from it, not from x->rect.
void set_rect(vxl_gl_window *x, const int64_t *r)
{
    // Compared before x->rect is overwritten below. Going from 100, 100, 320, 240 to 100, 100,
    // 640, 480 gives 2; going to 120, 100, 320, 240 gives 3.
    const int flags = r[0] != x->rect[0] || r[1] != x->rect[1] ? 3 : 2;
    if (void *p = patcher_of(x)) {
        qor_atom a[4];
        for (int i = 0; i < 4; ++i)
            atom_setfloat(&a[i], double(r[i]));
        object_attr_setvalueof(p, sym("rect"), 4, a);
    }
    std::copy(r, r + 4, x->rect);
    update_frame(x, flags);
}

// ---- setters ----

int64_t *long_field(vxl_gl_window *x, void *attr)
{
    // The attribute is asked for its name, so one setter can serve several fields. The result
    // points into the window itself; a name not listed gives null, and store_changed then refuses
    // the value.
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, sym("getname")));
    const std::string_view n = name ? name->s_name : "";
    return n == "border"       ? &x->border
           : n == "grow"       ? &x->grow
           : n == "floating"   ? &x->floating
           : n == "fsmenubar"  ? &x->fsmenubar
           : n == "fullscreen" ? &x->fullscreen
           : n == "visible"    ? &x->visible
           : n == "noaccel"    ? &x->noaccel
                               : nullptr;
}

// Stores a changed long; false for missing arguments or the same value.
bool store_changed(vxl_gl_window *x, void *attr, long argc, qor_atom *argv)
{
    int64_t *field = long_field(x, attr);
    // Equal values stop here, which spares the setters a needless rebuild. The raw numbers are
    // compared, so going from 1 to 2 counts as a change though both mean on.
    if (!field || argc < 1 || !argv || atom_getlong(argv) == *field)
        return false;
    *field = atom_getlong(argv);
    return true;
}

// Shared by border, grow and floating. The view is blocked and its context destroyed before the
// window's flags change, and finish_rebuild then builds the context again.
vxl_err set_window_flag(vxl_gl_window *x, void *attr, long argc, qor_atom *argv)
{
    if (!store_changed(x, attr, argc, argv))
        return VXL_ERR_NONE;
    notify_view(x, "block");
    destroy_context(x);
    if (void *p = patcher_of(x)) {
        const int64_t *f = long_field(x, attr);
        // The field's address tells which attribute was set, and its new value picks the word:
        // border 0 sends "notitle", grow 1 sends "grow". What is neither border nor grow is taken
        // as floating.
        const char *word = f == &x->border ? (x->border ? "title" : "notitle")
                           : f == &x->grow ? (x->grow ? "grow" : "nogrow")
                                           : (x->floating ? "float" : "nofloat");
        window_flag(p, word);
    }
    finish_rebuild(x);
    return VXL_ERR_NONE;
}

// Only the menu bar depends on this value, so the context is left alone.
vxl_err set_menubar(vxl_gl_window *x, void *attr, long argc, qor_atom *argv)
{
    if (store_changed(x, attr, argc, argv))
        menubar_rule(x);
    return VXL_ERR_NONE;
}

// The context goes before the patcher switches mode and is rebuilt after the menu bar is settled,
// so finish_rebuild reads the patcher's rectangle in its new state.
vxl_err set_fullscreen(vxl_gl_window *x, void *attr, long argc, qor_atom *argv)
{
    if (!store_changed(x, attr, argc, argv))
        return VXL_ERR_NONE;
    notify_view(x, "block");
    destroy_context(x);
    if (void *p = patcher_of(x))
        object_method(p, sym("fullscreen"), vxl::as_arg(long(x->fullscreen)));
    menubar_rule(x);
    finish_rebuild(x);
    return VXL_ERR_NONE;
}

// Registers the window twice on the view: through the impl's own listen call and as a mouse
// listener, which receives the mouse messages in the method table.
void listen_to_first_view(vxl_gl_window *x)
{
    void *view = vxl_gl_window_impl_firstview(x);
    if (!view)
        return;
    vxl_gl_window_impl_listen(x, view);
    object_method(view, sym("addmouselistener"), x);
}

// Hiding sends "invis" and leaves the context in place. Showing opens the patcher, listens to its
// view and then rebuilds the context.
vxl_err set_visible(vxl_gl_window *x, void *attr, long argc, qor_atom *argv)
{
    if (!store_changed(x, attr, argc, argv))
        return VXL_ERR_NONE;
    if (x->visible) {
        if (void *p = patcher_of(x))
            object_method(p, sym("vis"));
        // Runs after "vis", so that a view which appears with the window is found.
        listen_to_first_view(x);
    } else if (void *view = vxl_gl_window_impl_firstview(x)) {
        object_method(view, sym("invis"));
    }
    if (!x->visible)
        return VXL_ERR_NONE;
    // On this branch vxl_gl_window_do_recreate does its own blocking and rebuilding, so the steps
    // below must not run as well.
    if (vxl_gl_cocoa_running_yosemite())
        return vxl_gl_window_do_recreate(x);
    notify_view(x, "block");
    destroy_context(x);
    finish_rebuild(x);
    return VXL_ERR_NONE;
}

// Turning noaccel on ends with the context destroyed and the impl told; turning it off goes on to
// finish_rebuild. The impl reads the value already stored by store_changed.
vxl_err set_noaccel(vxl_gl_window *x, void *attr, long argc, qor_atom *argv)
{
    if (!store_changed(x, attr, argc, argv))
        return VXL_ERR_NONE;
    notify_view(x, "block");
    destroy_context(x);
    vxl_gl_window_impl_noaccel(x);
    if (!x->noaccel)
        finish_rebuild(x);
    return VXL_ERR_NONE;
}

vxl_err set_title(vxl_gl_window *x, void *, long argc, qor_atom *argv)
{
    // Setting no value, or _vxl_sym_nothing, clears title_set, and show_title falls back to the
    // view's name.
    x->title = argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
    x->title_set = x->title != _vxl_sym_nothing;
    show_title(x);
    return VXL_ERR_NONE;
}

qor_symbol *attr_name(void *attr)
{
    return static_cast<qor_symbol *>(vxl_object_method(attr, sym("getname")));
}

// The attribute's own name is sent to the view as the message, so one setter serves the seven
// forwarded rows. Nothing is stored in the window, and without a view the value is dropped.
vxl_err set_forwarded(vxl_gl_window *x, void *attr, long argc, qor_atom *argv)
{
    if (!x->view || argc < 1 || !argv)
        return VXL_ERR_NONE;
    vxl_object_method(x->view, attr_name(attr), vxl::as_arg(argc), argv);
    if (vxl_gl_cocoa_running_yosemite())
        vxl_gl_window_do_recreate(x);
    return VXL_ERR_NONE;
}

// Reads the attribute of the same name from the view; without a view the answer is 0.
vxl_err get_forwarded(vxl_gl_window *x, void *attr, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (vxl_err err = vxl::give_atoms(1, argc, argv, &dst); err || !dst)
        return err;
    atom_setlong(dst, x->view ? vxl_attr_getlong(x->view, attr_name(attr)) : 0);
    return VXL_ERR_NONE;
}

// Copies as many values as give_atoms reports in *argc, so v must hold at least that many.
vxl_err give_longs(long n, const int64_t *v, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    if (vxl_err err = vxl::give_atoms(n, argc, argv, &dst); err || !dst)
        return err;
    for (long i = 0; i < *argc; ++i)
        atom_setlong(&dst[i], v[i]);
    return VXL_ERR_NONE;
}

// This and the next two getters read the patcher's rectangle as it is now, not the stored x->rect.
// Without a patcher the position is 0, 0 and the size 1, 1.
vxl_err get_pos(vxl_gl_window *x, void *, long *argc, qor_atom **argv)
{
    int64_t r[4];
    patcher_rect(x, r);
    return give_longs(2, r, argc, argv);
}

vxl_err get_size(vxl_gl_window *x, void *, long *argc, qor_atom **argv)
{
    int64_t r[4];
    patcher_rect(x, r);
    return give_longs(2, r + 2, argc, argv);
}

vxl_err get_rect(vxl_gl_window *x, void *, long *argc, qor_atom **argv)
{
    int64_t r[4];
    patcher_rect(x, r);
    // The attribute speaks of left, top, right and bottom, while the patcher keeps width and
    // height: 100, 100, 320, 240 is reported as 100, 100, 420, 340.
    const int64_t ltrb[4] = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
    return give_longs(4, ltrb, argc, argv);
}

// Width and height come from the stored rectangle. Fewer than two values change nothing.
vxl_err set_pos(vxl_gl_window *x, void *, long argc, qor_atom *argv)
{
    if (argc < 2 || !argv)
        return VXL_ERR_NONE;
    int64_t r[4] = {atom_getlong(&argv[0]), atom_getlong(&argv[1]), x->rect[2], x->rect[3]};
    set_rect(x, r);
    return VXL_ERR_NONE;
}

vxl_err set_size(vxl_gl_window *x, void *, long argc, qor_atom *argv)
{
    if (argc < 2 || !argv)
        return VXL_ERR_NONE;
    int64_t r[4];
    patcher_rect(x, r);
    // A side is held to at least 1, so a size of 0 or -5 becomes 1.
    r[2] = std::max<int64_t>(atom_getlong(&argv[0]), 1);
    r[3] = std::max<int64_t>(atom_getlong(&argv[1]), 1);
    set_rect(x, r);
    return VXL_ERR_NONE;
}

vxl_err set_rect_attr(vxl_gl_window *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    int64_t r[4];
    patcher_rect(x, r);
    // Starts from the present edges so that a short list replaces only the leading ones. Values
    // after the fourth are ignored.
    int64_t ltrb[4] = {r[0], r[1], r[0] + r[2], r[1] + r[3]};
    for (long i = 0; i < std::min(argc, 4L); ++i)
        ltrb[i] = atom_getlong(&argv[i]);
    // Right and bottom are taken as given; the size follows from them.
    const int64_t next[4] = {ltrb[0], ltrb[1], std::max<int64_t>(ltrb[2] - ltrb[0], 1),
                             argc >= 4 ? std::max<int64_t>(ltrb[3] - ltrb[1], 1) : r[3]};
    set_rect(x, next);
    return VXL_ERR_NONE;
}

// ---- messages ----

void *m_update(vxl_gl_window *x, qor_symbol *name)
{
    // A changed name touches only the title; another changed attribute needs the whole rebuild.
    // Symbols are interned, so comparing pointers is enough.
    if (name != sym("name"))
        attribute_rebuild(x);
    show_title(x);
    return nullptr;
}

// Follows the patcher when its rectangle is changed from outside, for example by dragging.
// Messages other than "attr_modified" are ignored, and each "attr_modified" is passed on to the
// view whether or not it concerned the rectangle.
void *m_notify(vxl_gl_window *x, qor_symbol *, qor_symbol *msg, void *sender, void *data)
{
    if (msg != sym("attr_modified"))
        return nullptr;
    void *first = vxl_gl_window_impl_firstview(x);
    // Only the first view's own "rect" counts: data is the changed attribute, and it is
    // null-checked before it is asked for its name.
    if (first && sender == first && data && attr_name(data) == sym("rect")) {
        int64_t r[4];
        patcher_rect(x, r);
        // Without acceleration the box in the patcher is stretched to the new size; otherwise the
        // view's frame is set, with its origin at 0, 0.
        if (x->noaccel) {
            if (x->impl && x->impl->box) {
                qor_atom size[2];
                atom_setlong(&size[0], r[2]);
                atom_setlong(&size[1], r[3]);
                object_attr_setvalueof(x->impl->box, sym("size"), 2, size);
            }
            std::copy(r, r + 4, x->rect);
        } else if (x->view) {
            long frame[4] = {0, 0, long(r[2]), long(r[3])};
            vxl_object_method(x->view, sym("set_frame"), frame);
        }
    }
    notify_view(x, "attr_modified", data);
    return nullptr;
}

// Serves both getnative_drawable and getnative_window. Besides filling out it hands the device's
// scale factor to the view, so a call also refreshes the view's scaling.
void *m_getnative(vxl_gl_window *x, void **out)
{
    if (!x || !out)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    if (!patcher_of(x))
        return vxl::as_arg(VXL_ERR_INVALID_OBJECT);
    void *view = vxl_gl_window_impl_firstview(x);
    if (!view)
        return vxl::as_arg(VXL_ERR_GENERIC);
    object_method(view, sym("nativewindow"), out);
    // Stays 1.0 if the view leaves it unwritten.
    double scale = 1.0;
    object_method(view, sym("getdevicescalefactor"), &scale);
    if (x->view)
        vxl_attr_setfloat(x->view, sym("scalefactor"), scale);
    return nullptr;
}

// Writes x, y, width and height from the stored rectangle. This differs from the "rect" attribute,
// which gives right and bottom edges. The caller provides room for four longs.
void *m_getrect(vxl_gl_window *x, long *out)
{
    if (!x || !out)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    std::copy(x->rect, x->rect + 4, out);
    return nullptr;
}

void *m_getfsrect(vxl_gl_window *x, long *out)
{
    if (!x || !out)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    double d[4] = {0, 0, 0, 0};
    // The window's stored top left corner picks the display. The zeros set above are the answer if
    // the call writes nothing.
    qor_display_rect_at_point(double(x->rect[0]), double(x->rect[1]), d);
    for (int i = 0; i < 4; ++i)
        out[i] = long(d[i]);
    return nullptr;
}

// Used only with noaccel set, when the matrix is shown by the box in the patcher. Otherwise the
// message is ignored.
void *m_vxl_matrix(vxl_gl_window *x, qor_symbol *name)
{
    if (!x->noaccel || !x->impl || !x->impl->box || !name)
        return nullptr;
    qor_atom a;
    atom_setsym(&a, name);
    object_method_typed(x->impl->box, sym("vxl_matrix"), 1, &a, nullptr);
    return nullptr;
}

void *m_front(vxl_gl_window *x, qor_symbol *, long, qor_atom *)
{
    if (void *p = patcher_of(x))
        object_method(p, sym("front"));
    return nullptr;
}

// The argument order changes here: the messages bring code, modifiers, character, while the view
// takes code, character, modifiers. key passes 1 for down and keyup passes 0.
void key_event(vxl_gl_window *x, long down, long code, long modifiers, long character)
{
    if (x->view)
        vxl_gl_context_view_handle_key(x->view, nullptr, down, code, character,
                                       vxl_gl_window_modifiers_to_vxl_modifiers(modifiers));
}

void *m_key(vxl_gl_window *x, void *, long code, long modifiers, long character)
{
    key_event(x, 1, code, modifiers, character);
    return nullptr;
}

void *m_keyup(vxl_gl_window *x, void *, long code, long modifiers, long character)
{
    key_event(x, 0, code, modifiers, character);
    return nullptr;
}

// One body for the six mouse messages that differ only in the event sent on and the button state.
// Both are fixed at compile time, so each row of the method table names its own instance.
template <const char *event, long button> void *m_mouse(vxl_gl_window *x, void *, const double *pt, long modifiers)
{
    // The coordinates lose their fraction: 12.9 becomes 12. Without a view or a point the event is
    // dropped.
    if (x->view && pt)
        vxl_gl_context_view_handle_mouse(x->view, sym(event), button, long(pt[0]), long(pt[1]),
                                         vxl_gl_window_modifiers_to_vxl_modifiers(modifiers));
    return nullptr;
}

void *m_mousewheel(vxl_gl_window *x, void *, const double *pt, long modifiers, const double *deltas)
{
    if (x->view && pt)
        vxl_gl_context_view_handle_mousewheel(x->view, sym("mousewheel"), 0, long(pt[0]), long(pt[1]),
                                              vxl_gl_window_modifiers_to_vxl_modifiers(modifiers), deltas);
    return nullptr;
}

void *m_recreate(vxl_gl_window *x)
{
    return vxl::as_arg(vxl_gl_window_do_recreate(x));
}

// A string literal cannot be a template argument, so the event names are arrays with static
// storage whose addresses can be.
constexpr char ev_idle[] = "mouseidle", ev_idleout[] = "mouseidleout", ev_mouse[] = "mouse";

void *window_new(long argc, qor_atom *argv)
{
    return vxl_gl_window_new(argc, argv);
}

// The extra parentheses around the m_mouse instances keep the comma between the template arguments
// from splitting the macro's argument.
const vxl::method_row window_methods[] = {
    {"update", QOR_METHOD(m_update)},
    {"notify", QOR_METHOD(m_notify)},
    {"getnative_drawable", QOR_METHOD(m_getnative)},
    {"getnative_window", QOR_METHOD(m_getnative)},
    {"getrect", QOR_METHOD(m_getrect)},
    {"getfsrect", QOR_METHOD(m_getfsrect)},
    {"vxl_matrix", QOR_METHOD(m_vxl_matrix)},
    {"front", QOR_METHOD(m_front), QOR_A_GIMME},
    {"key", QOR_METHOD(m_key)},
    {"keyup", QOR_METHOD(m_keyup)},
    {"mousemove", QOR_METHOD((m_mouse<ev_idle, 0>))},
    {"mouseenter", QOR_METHOD((m_mouse<ev_idleout, 0>))},
    {"mousedown", QOR_METHOD((m_mouse<ev_mouse, 1>))},
    {"mouseleave", QOR_METHOD((m_mouse<ev_idleout, 0>))},
    {"mousedrag", QOR_METHOD((m_mouse<ev_mouse, 1>))},
    {"mouseup", QOR_METHOD((m_mouse<ev_mouse, 0>))},
    {"mousewheel", QOR_METHOD(m_mousewheel)},
    {"recreate", QOR_METHOD(m_recreate)},
};

} // namespace

extern "C" {

VXL_API long vxl_gl_window_modifiers_to_vxl_modifiers(long m)
{
    // Bits 1, 2 and 8 keep their place, 256 moves to 4 and 4 moves to 16; other bits are dropped.
    // For example 261 (256 + 4 + 1) becomes 4 + 16 + 1 = 21.
    return (m & (1 | 2 | 8)) | ((m & 256) ? 4 : 0) | ((m & 4) ? 16 : 0);
}

// Makes the class, adds the view's interface and only then registers it. Later calls return at
// once, but a failed make_class leaves window_class null, so the next call tries again.
VXL_API long vxl_gl_window_init(void)
{
    if (window_class)
        return 0;
    using window_t = vxl_gl_window;
    constexpr long deferred = vxl::attr_deferred;
    qor_symbol *const *l = &_vxl_sym_long;
    // flag is shared by three switches. fwd and fwd_get serve the forwarded rows, whose offset of
    // 0 names no field of the window because the view holds the value.
    const qor_method flag = QOR_METHOD(set_window_flag), fwd = QOR_METHOD(set_forwarded),
                     fwd_get = QOR_METHOD(get_forwarded);
    // The switches show as "onoff" under their label; the forwarded ones are
    // the context view's.
    const vxl::attr_row attrs[] = {
        {"border", l, deferred, offsetof(window_t, border), 0, 0, nullptr, flag, {"Border", "onoff", nullptr, true}},
        {"grow", l, deferred, offsetof(window_t, grow), 0, 0, nullptr, flag, {"Grow", "onoff"}},
        {"fsmenubar", l, deferred, offsetof(window_t, fsmenubar), 0, 0, nullptr, QOR_METHOD(set_menubar),
         {"Fullscreen Menubar", "onoff", nullptr, true}},
        {"fullscreen", l, deferred, offsetof(window_t, fullscreen), 0, 0, nullptr, QOR_METHOD(set_fullscreen),
         {"Fullscreen", "onoff", nullptr, true}},
        {"visible", l, deferred, offsetof(window_t, visible), 0, 0, nullptr, QOR_METHOD(set_visible),
         {"Visible", "onoff"}},
        {"floating", l, deferred, offsetof(window_t, floating), 0, 0, nullptr, flag,
         {"Floating", "onoff", nullptr, true}},
        {"noaccel", l, deferred, offsetof(window_t, noaccel), 0, 0, nullptr, QOR_METHOD(set_noaccel),
         {"Noaccel", "onoff"}},
        {"title", &_vxl_sym_symbol, deferred, offsetof(window_t, title), 0, 0, nullptr, QOR_METHOD(set_title),
         {"Title", nullptr, nullptr, true}},
        {"pickray", l, deferred, offsetof(window_t, pickray), 0, 0, nullptr, nullptr, {"Pickray", "onoff"}},
        {"pos", l, deferred, offsetof(window_t, rect), 2, 0, QOR_METHOD(get_pos), QOR_METHOD(set_pos),
         {"Pos", nullptr, nullptr, true}},
        {"size", l, deferred, offsetof(window_t, rect), 2, 0, QOR_METHOD(get_size), QOR_METHOD(set_size),
         {"Size", nullptr, nullptr, true}},
        {"rect", l, deferred, offsetof(window_t, rect), 4, 0, QOR_METHOD(get_rect), QOR_METHOD(set_rect_attr),
         {"Rect"}},
        {"doublebuffer", l, deferred, 0, 0, 0, fwd_get, fwd, {"Double Buffer", "onoff"}},
        {"fsaa", l, deferred, 0, 0, 0, fwd_get, fwd, {"FSAA", "onoff"}},
        {"depthbuffer", l, deferred, 0, 0, 0, fwd_get, fwd, {"Depth Buffer", "onoff"}},
        {"stereo", l, deferred, 0, 0, 0, fwd_get, fwd, {"Stereo", "onoff"}},
        {"sync", l, deferred, 0, 0, 0, fwd_get, fwd, {"Sync", "onoff", nullptr, true}},
        {"shared", l, deferred, 0, 0, 0, fwd_get, fwd, {"Shared", "onoff"}},
        {"allow_hi_res", l, deferred | vxl::attr_user_hidden, 0, 0, 0, fwd_get, fwd},
    };
    window_class = vxl::make_class({"vxl_gl_window", QOR_METHOD(window_new), QOR_METHOD(vxl_gl_window_free),
                                    sizeof(vxl_gl_window), QOR_A_CANT, window_methods, attrs});
    if (!window_class)
        return 0;
    // The context view's class is looked up by name at this moment, so it has to be registered
    // earlier. The offset tells where each window keeps its view pointer.
    vxl_class_addinterface(window_class, vxl_class_findbyname(sym("vxl_gl_context_view")),
                           long(offsetof(vxl_gl_window, view)), 0);
    vxl_class_register(window_class);
    return 0;
}

// The first argument is the owner and the second the visibility. A window made with arguments
// starts bordered at 100, 100 with size 320 by 240; one made without starts borderless, 1 by 1 at
// the origin.
VXL_API vxl_gl_window *vxl_gl_window_new(long argc, qor_atom *argv)
{
    auto *x = static_cast<vxl_gl_window *>(vxl_object_alloc(window_class));
    if (!x)
        return nullptr;
    const int64_t rect[4] = {100, 100, 320, 240}, tiny[4] = {0, 0, 1, 1};
    std::copy_n(argc > 0 ? rect : tiny, 4, x->rect);
    x->title = _vxl_sym_nothing;
    x->border = argc > 0 ? 1 : 0;
    x->grow = 1;
    x->fsmenubar = 1;
    x->visible = 1;
    if (argc > 0 && argv)
        x->owner = atom_getobj(&argv[0]);
    // Reduced to 0 or 1, so a visibility of 5 is stored as 1.
    if (argc > 1 && argv)
        x->visible = atom_getlong(&argv[1]) != 0;
    // The fields are set before this call because the create step works from them. x is not null
    // here, so out of memory is the only error it can return.
    if (vxl_gl_window_create(x) == VXL_ERR_OUT_OF_MEM) {
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

VXL_API void vxl_gl_window_free(vxl_gl_window *x)
{
    if (!x)
        return;
    // The destroy step still uses the impl, so the impl object is freed only afterwards.
    vxl_gl_window_destroy(x);
    vxl_object_free(x->impl);
    x->impl = nullptr;
    if (x->fullscreen && !x->fsmenubar)
        vxl_desktop_menubar_show(); // a hidden menu bar comes back with the window gone
}

// Also the second half of a recreation. It puts a new view in x->view without looking at the old
// pointer, so an existing view must go through vxl_gl_window_destroy first.
VXL_API vxl_err vxl_gl_window_create(vxl_gl_window *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    x->view = vxl_gl_context_view_new();
    if (!x->view)
        return VXL_ERR_OUT_OF_MEM;
    // Values saved from the last view are copied into the new one before it is attached. Clearing
    // the mark makes each saved set serve once.
    if (x->cache_valid) {
        long cache[VXL_GL_CONTEXT_VIEW_CACHE_SIZE];
        std::copy_n(x->cache, VXL_GL_CONTEXT_VIEW_CACHE_SIZE, cache);
        vxl_object_method(x->view, sym("copyfromcache"), cache);
        x->cache_valid = 0;
    }
    // The impl object outlives vxl_gl_window_destroy, so a recreation finds the old one and only
    // runs its create step again.
    if (!x->impl)
        x->impl = vxl_gl_window_impl_new();
    if (x->impl)
        vxl_gl_window_impl_create(x);
    vxl_gl_context_view_attach(x->view, x);
    return VXL_ERR_NONE;
}

// Leaves the window object itself alive, with the view's values in the cache for the next
// vxl_gl_window_create.
VXL_API vxl_err vxl_gl_window_destroy(vxl_gl_window *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (x->view) {
        x->cache_valid = 1;
        long cache[VXL_GL_CONTEXT_VIEW_CACHE_SIZE];
        // Must run before the view is destroyed and freed, as the values come from it.
        vxl_object_method(x->view, sym("copytocache"), cache);
        std::copy_n(cache, VXL_GL_CONTEXT_VIEW_CACHE_SIZE, x->cache);
        vxl_gl_context_view_destroy(x->view);
        vxl_object_free(x->view);
        x->view = nullptr;
    }
    if (x->impl)
        vxl_gl_window_impl_free(x->impl);
    return VXL_ERR_NONE;
}

// In fullscreen the view and the patcher are kept and the mode is switched off and on again.
// Otherwise view and window are torn down and made anew, with rectangle and name carried across.
// Both ways end in finish_rebuild.
VXL_API vxl_err vxl_gl_window_do_recreate(vxl_gl_window *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Read now because the windowed branch frees this view; the symbol itself lives on.
    qor_symbol *name = x->view ? x->view->name : _vxl_sym_nothing;
    if (x->fullscreen) {
        notify_view(x, "block");
        destroy_context(x);
        if (void *p = patcher_of(x)) {
            object_method(p, sym("fullscreen"), vxl::as_arg(0));
            object_method(p, sym("fullscreen"), vxl::as_arg(1));
        }
        menubar_rule(x);
    } else {
        // Stores the live rectangle while the old patcher is still there to be asked, so a move or
        // resize by the user is not lost.
        patcher_rect(x, x->rect);
        vxl_gl_window_destroy(x);
        vxl_gl_window_create(x);
        // The owner hands the name on; without one the view takes it back itself.
        if (x->owner && object_attr_get(x->owner, sym("name"))) {
            // The name is emptied first, so that setting it again is a real change for the owner
            // even if it already had that name.
            object_attr_setsym(x->owner, sym("name"), _vxl_sym_nothing);
            object_attr_setsym(x->owner, sym("name"), name);
        } else if (x->view) {
            vxl_attr_setsym(x->view, sym("name"), name);
        }
        // The new view has not seen a "block" yet. It gets one here, and any context it has
        // already made is dropped so that finish_rebuild builds the one that stays.
        notify_view(x, "block");
        destroy_context(x);
    }
    finish_rebuild(x);
    return VXL_ERR_NONE;
}

} // extern "C"

// Patcher windows and their views, headless: what a window would show is
// kept as state, and tests drive the events and resizes a user would make.
#include "internal.hpp"

#include "gl-native/glnative.h"

#include <algorithm>
#include <cstddef>
#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

// The view of one patcher, which creates it with view_new and frees it in jpatcher_destroy. It
// holds plain data only, so object_alloc's storage is used without running a constructor.
struct qor_patcherview {
    qor_object ob;
    qor_jpatcher *patcher;
    // Handed out by address through "nativewindow" and patcherview_nativeview, so those pointers
    // last no longer than the view.
    glnat_view native;
    qor_jsurface *shown; // the last frame shown
    int64_t frames;
    double scale;
    // Origin held at 0, 0 with the window's size; the position on the display goes to native.x and
    // native.y instead.
    double rect[4];
    // The listener and the key delegate are not owned: view_destroy leaves them alone, and the
    // event functions check that they are live before sending.
    void *listener;
    void *keydelegate;
    void *owner;
    long visible;
};

// The window's record. Its vectors need real construction and destruction, so it is made with
// qor::make_object and jpatcher_destroy runs the destructor by hand.
struct qor_jpatcher {
    qor_object ob;
    qor_jpatcher_state state;
    std::vector<std::string> pending; // flag words since the last "exec"
    // One line for each "window" message, its words joined by spaces; jpatcher_windowlog hands out
    // pointers into these strings.
    std::vector<std::string> log;
    double windowed[4]; // the rectangle before full screen
    qor_patcherview *view;
    void *boxes; // a patcher holding the boxes made from dictionaries
};

namespace {

qor_class *jpatcher_class = nullptr;
qor_class *view_class = nullptr;

// Guards display_rects, which is replaced and searched through the exported functions.
std::mutex displays_lock;
// Each entry is x, y, width, height.
std::vector<std::array<double, 4>> display_rects{{0, 0, 1920, 1080}};
std::atomic<long> commands_enabled{0};

// Equal names give the same symbol pointer, which is why names in this code are compared with ==
// and not as strings.
qor_symbol *sym(const char *s)
{
    return gensym(s);
}

qor_jpatcher *as_jpatcher(void *p);

// ---- attribute accessors: arrays of four doubles and longs by name ----

double *array_field(qor_jpatcher *p, qor_symbol *name)
{
    if (name == sym("rect"))
        return p->state.rect;
    if (name == sym("bgcolor"))
        return p->state.bgcolor;
    if (name == sym("editing_bgcolor"))
        return p->state.editing_bgcolor;
    return nullptr;
}

qor_symbol *attr_name(void *attr)
{
    return static_cast<qor_symbol *>(object_method(attr, sym("getname")));
}

// Readies the atoms of a getter's answer, with n values on offer. A caller that brings storage
// gets at most its own count: room for 2 of 4 leaves *count at 2. Otherwise n cleared atoms are
// allocated for the caller. A nonzero return means failure, with *count set to 0.
long give(long n, long *count, qor_atom **atoms)
{
    if (*count > 0 && *atoms) {
        *count = std::min(*count, n);
        return QOR_ERR_NONE;
    }
    *atoms = static_cast<qor_atom *>(sysmem_newptrclear(long(sizeof(qor_atom)) * n));
    *count = *atoms ? n : 0;
    return *atoms ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

void view_follow(qor_patcherview *v, const double *rect);

long get_array(qor_jpatcher *p, void *attr, long *count, qor_atom **atoms)
{
    double *f = array_field(p, attr_name(attr));
    if (!f || !count || !atoms || give(4, count, atoms))
        return QOR_ERR_GENERIC;
    // Loops to *count and not to 4, because give may have cut it to the caller's room.
    for (long i = 0; i < *count; ++i)
        atom_setfloat(&(*atoms)[i], f[i]);
    return QOR_ERR_NONE;
}

// Takes one to four values and leaves the rest as they were: two atoms sent to "rect" move the
// window and keep its size. Atoms past the fourth are ignored.
long set_array(qor_jpatcher *p, void *attr, long count, qor_atom *atoms)
{
    qor_symbol *name = attr_name(attr);
    double *f = array_field(p, name);
    if (!f || count < 1 || !atoms)
        return QOR_ERR_GENERIC;
    for (long i = 0; i < std::min(count, 4L); ++i)
        f[i] = atom_getfloat(&atoms[i]);
    // A window is at least 1 by 1, and the view has to hear of the new rectangle, so a write to
    // the field that bypasses this setter would leave the two out of step.
    if (name == sym("rect")) {
        f[2] = std::max(f[2], 1.0), f[3] = std::max(f[3], 1.0);
        view_follow(p->view, f);
    }
    return QOR_ERR_NONE;
}

// ---- the view ----

void view_destroy(qor_patcherview *v)
{
    jgraphics_surface_destroy(v->shown);
    v->shown = nullptr;
}

// Release callback for the surface made in view_show; it matches the sysmem_newptr that allocated
// the pixels.
void free_pixels(void *p)
{
    sysmem_freeptr(p);
}

// Each frame the context shows lands in the view's image surface.
void view_show(void *o, int32_t width, int32_t height, int32_t rowbytes, const unsigned char *bytes)
{
    auto *v = static_cast<qor_patcherview *>(o);
    // The surface is reused while the size holds, so a steady stream of frames allocates nothing.
    // A change of width or height replaces it, and pointers to the old one become stale.
    if (!v->shown || jgraphics_image_surface_get_width(v->shown) != width ||
        jgraphics_image_surface_get_height(v->shown) != height) {
        jgraphics_surface_destroy(v->shown);
        // Four bytes a pixel and no padding between rows: 640 by 480 takes 2560 bytes a row,
        // 1228800 in all.
        auto *pixels = static_cast<unsigned char *>(sysmem_newptr(long(width) * 4 * height));
        v->shown = pixels ? jgraphics_image_surface_create_for_data(pixels, QOR_JGRAPHICS_FORMAT_ARGB32, width,
                                                                     height, long(width) * 4, free_pixels, pixels)
                          : nullptr;
        // No surface took over the pixels, so they are released here; the frame is dropped without
        // being counted.
        if (!v->shown) {
            sysmem_freeptr(pixels);
            return;
        }
    }
    const unsigned char *dst = nullptr;
    long dst_row = 0, bpp = 0;
    jgraphics_image_surface_lockpixels_readonly(v->shown, 0, 0, width, height, &dst, &dst_row, &bpp);
    if (dst) {
        // Copied row by row, because the source's rowbytes and the surface's row length can
        // differ; only the width * 4 bytes of real pixels move.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(const_cast<unsigned char *>(dst) + size_t(y) * size_t(dst_row),
                        bytes + size_t(y) * size_t(rowbytes), size_t(width) * 4);
        jgraphics_image_surface_unlockpixels_readonly(v->shown, dst);
    }
    ++v->frames;
}

// The view fills the window's content: a new size is notified as a change
// of its "rect" to whoever is attached.
void view_follow(qor_patcherview *v, const double *rect)
{
    if (!v)
        return;
    // Compared before the old size is overwritten. A move alone does not count as a resize: from
    // 100, 100, 640, 480 to 200, 100, 640, 480 nothing is notified.
    const bool resized = v->rect[2] != rect[2] || v->rect[3] != rect[3];
    v->rect[0] = 0, v->rect[1] = 0, v->rect[2] = rect[2], v->rect[3] = rect[3];
    v->native.x = int32_t(rect[0]), v->native.y = int32_t(rect[1]);
    // The native size is whole pixels from 1 to 16384, while v->rect keeps the size as given: a
    // width of 20000 stays 20000 there and becomes 16384 here.
    v->native.width = int32_t(std::clamp(rect[2], 1.0, 16384.0));
    v->native.height = int32_t(std::clamp(rect[3], 1.0, 16384.0));
    // Comes last, so that a client reading the view in answer to the notice finds the new size in
    // both places.
    if (resized)
        object_attr_touch(v, sym("rect"));
}

long view_get_rect(qor_patcherview *v, void *, long *count, qor_atom **atoms)
{
    if (!count || !atoms || give(4, count, atoms))
        return QOR_ERR_GENERIC;
    for (long i = 0; i < *count; ++i)
        atom_setfloat(&(*atoms)[i], v->rect[i]);
    return QOR_ERR_NONE;
}

// There is one slot: a second listener replaces the first.
void *view_addmouselistener(qor_patcherview *v, void *listener)
{
    v->listener = listener;
    return nullptr;
}

void *view_nativewindow(qor_patcherview *v, void **out)
{
    if (out)
        *out = &v->native;
    return &v->native;
}

// The factor is a double, so it travels through out; the returned pointer carries nothing.
void *view_getdevicescalefactor(qor_patcherview *v, double *out)
{
    if (out)
        *out = v->scale;
    return nullptr;
}

// The view's own flag, separate from the window's state.visible that the patcher's "vis" sets.
void *view_vis(qor_patcherview *v)
{
    v->visible = 1;
    return nullptr;
}

void *view_invis(qor_patcherview *v)
{
    v->visible = 0;
    return nullptr;
}

qor_patcherview *view_new(qor_jpatcher *p)
{
    auto *v = static_cast<qor_patcherview *>(object_alloc(view_class));
    if (!v)
        return nullptr;
    v->patcher = p;
    v->scale = 1.0;
    v->native.window_number = 1;
    // Joins the native view to view_show, with the view itself as the context that comes back as
    // its first argument.
    v->native.sink = view_show;
    v->native.sink_context = v;
    v->visible = 1;
    // Takes size and position from the patcher, whose rectangle must therefore be final before
    // this function is called.
    view_follow(v, p->state.rect);
    return v;
}

// ---- the patcher window ----

void apply_flags(qor_jpatcher *p)
{
    qor_jpatcher_state &s = p->state;
    for (const std::string &w : p->pending) {
        std::string_view what = w;
        // A leading "no" is cut off and turns the flag off: "nogrow" becomes "grow" with the value
        // 0. A word that matches no flag after this is skipped.
        const bool no = what.starts_with("no");
        if (no)
            what.remove_prefix(2);
        long *flag = what == "float"   ? &s.floating
                     : what == "grow"  ? &s.grow
                     : what == "title" ? &s.titlebar
                     : what == "menu"  ? &s.menu
                     : what == "close" ? &s.closebox
                                       : nullptr;
        if (flag)
            *flag = no ? 0 : 1;
    }
    p->pending.clear();
}

// Logs the words of each message, then acts on two of them. "flags" only queues its words, and
// "exec" applies them: after "flags nogrow close" the state is unchanged until "exec" sets grow to
// 0 and closebox to 1.
void *m_window(qor_jpatcher *p, qor_symbol *, long argc, qor_atom *argv)
{
    std::string text;
    for (long i = 0; i < argc; ++i) {
        qor_symbol *w = atom_getsym(&argv[i]);
        if (i)
            text += ' ';
        text += w ? w->s_name : "";
    }
    p->log.push_back(text);
    // Needs at least one word after "flags"; atoms without a symbol are passed over.
    if (argc >= 2 && atom_getsym(&argv[0]) == sym("flags"))
        for (long i = 1; i < argc; ++i)
            if (qor_symbol *w = atom_getsym(&argv[i]))
                p->pending.push_back(w->s_name);
    if (argc >= 1 && atom_getsym(&argv[0]) == sym("exec")) {
        apply_flags(p);
        ++p->state.execs;
    }
    return nullptr;
}

void *m_vis(qor_jpatcher *p)
{
    p->state.visible = 1;
    return nullptr;
}

void *m_invis(qor_jpatcher *p)
{
    p->state.visible = 0;
    return nullptr;
}

void *m_front(qor_jpatcher *p)
{
    ++p->state.fronts;
    return nullptr;
}

// Full screen covers the display under the window; leaving it gives the
// window its rectangle back.
void *m_fullscreen(qor_jpatcher *p, long on)
{
    qor_jpatcher_state &s = p->state;
    // Asking for the state already held does nothing. Without this, a second "on" would save the
    // display's rectangle over the windowed one.
    if ((on != 0) == (s.fullscreen != 0))
        return nullptr;
    double display[4];
    // The display is found by the window's top left corner. The window's rectangle is saved before
    // it is overwritten: with the default display, 100, 100, 640, 480 goes to windowed and rect
    // becomes 0, 0, 1920, 1080.
    if (on && qor_display_rect_at_point(s.rect[0], s.rect[1], display) == QOR_ERR_NONE) {
        std::copy(s.rect, s.rect + 4, p->windowed);
        std::copy(display, display + 4, s.rect);
    } else if (!on) {
        std::copy(p->windowed, p->windowed + 4, s.rect);
    }
    s.fullscreen = on != 0;
    view_follow(p->view, s.rect);
    return nullptr;
}

void *m_getfirstview(qor_jpatcher *p)
{
    return p->view;
}

// Fills out from the front with at most n numbers. A missing key leaves out untouched and a short
// list leaves its tail, so the caller's defaults stand.
void read_numbers(const qor_dictionary *d, const char *key, double *out, long n)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    if (dictionary_getatoms(d, sym(key), &count, &atoms) == QOR_ERR_NONE)
        for (long i = 0; i < std::min(count, n); ++i)
            out[i] = atom_getfloat(&atoms[i]);
}

void read_long(const qor_dictionary *d, const char *key, long *out)
{
    qor_atom_long v = 0;
    if (dictionary_getlong(d, sym(key), &v) == QOR_ERR_NONE)
        *out = long(v);
}

// Runs as the class's new method. Defaults come first and the dictionary's entries replace them,
// so a null or partial dictionary still gives a complete state.
void *jpatcher_make(qor_dictionary *d)
{
    auto *p = qor::make_object<qor_jpatcher>(jpatcher_class);
    if (!p)
        return nullptr;
    qor_jpatcher_state &s = p->state;
    // Zeroes the fields that get no default below, such as fullscreen and the counters.
    s = {};
    s.rect[0] = 100, s.rect[1] = 100, s.rect[2] = 640, s.rect[3] = 480;
    s.floating = 0, s.grow = 1, s.titlebar = 1, s.menu = 1, s.closebox = 1;
    s.toolbarvisible = s.statusbarvisible = 1;
    s.cansave = 1;
    s.title = s.toolbarid = sym("");
    if (d) {
        read_numbers(d, "defrect", s.rect, 4);
        read_numbers(d, "bgcolor", s.bgcolor, 4);
        dictionary_getsym(d, sym("title"), &s.title);
        dictionary_getsym(d, sym("toolbarid"), &s.toolbarid);
        read_long(d, "toolbarvisible", &s.toolbarvisible);
        read_long(d, "statusbarvisible", &s.statusbarvisible);
        read_long(d, "presentation", &s.presentation);
    }
    // The dictionary may give a zero or negative size. This precedes view_new, which copies the
    // rectangle.
    s.rect[2] = std::max(s.rect[2], 1.0), s.rect[3] = std::max(s.rect[3], 1.0);
    p->view = view_new(p);
    p->boxes = patcher_new();
    return p;
}

// Frees the boxes and the view, which the patcher owns, while the record is still whole. The
// explicit destructor then releases the vectors and strings but not the record's own storage.
void jpatcher_destroy(qor_jpatcher *p)
{
    if (p->boxes)
        object_free(p->boxes);
    if (p->view)
        object_free(p->view);
    p->~qor_jpatcher();
}


void make_classes()
{
    // Both classes are built once, and a thread that arrives meanwhile waits until they are ready.
    static std::once_flag once;
    std::call_once(once, [] {
        // Must come first: make_class_record and register_class leave out the start-up check
        // themselves.
        qor::ensure_started();
        jpatcher_class = qor::make_class_record("jpatcher", QOR_METHOD(jpatcher_make),
                                                QOR_METHOD(jpatcher_destroy), sizeof(qor_jpatcher), "");
        class_addmethod(jpatcher_class, QOR_METHOD(m_window), "window", QOR_A_GIMME, 0);
        const std::pair<const char *, qor_method> plain[] = {
            {"vis", QOR_METHOD(m_vis)}, {"invis", QOR_METHOD(m_invis)}, {"front", QOR_METHOD(m_front)}};
        for (const auto &[name, fn] : plain)
            class_addmethod(jpatcher_class, fn, name, 0);
        class_addmethod(jpatcher_class, QOR_METHOD(m_fullscreen), "fullscreen", QOR_A_LONG, 0);
        class_addmethod(jpatcher_class, QOR_METHOD(m_getfirstview), "getfirstview", QOR_A_CANT, 0);
        // The offset is 0 because the accessors find the field by name.
        for (const char *name : {"rect", "bgcolor", "editing_bgcolor"})
            class_addattr(jpatcher_class, attr_offset_new(name, sym("float64"), 0, QOR_METHOD(get_array),
                                                          QOR_METHOD(set_array), 0));
        class_addattr(jpatcher_class, attr_offset_new("title", sym("symbol"), 0, nullptr, nullptr,
                                                      long(offsetof(qor_jpatcher, state.title))));
        // These need no accessors: the offset leads straight to the long inside the state.
        const std::pair<const char *, size_t> longs[] = {
            {"cansave", offsetof(qor_jpatcher, state.cansave)},
            {"locked", offsetof(qor_jpatcher, state.locked)},
            {"noedit", offsetof(qor_jpatcher, state.noedit)},
            {"enablehscroll", offsetof(qor_jpatcher, state.enablehscroll)},
            {"enablevscroll", offsetof(qor_jpatcher, state.enablevscroll)},
        };
        for (const auto &[name, offset] : longs)
            class_addattr(jpatcher_class, attr_offset_new(name, sym("long"), 0, nullptr, nullptr, long(offset)));
        // Registered once its messages and attributes are in place; jpatcher_new looks it up under
        // this same name space.
        qor::register_class(sym("nobox"), jpatcher_class);

        // No new method: views come from view_new, which needs their patcher.
        view_class = qor::make_class_record("patcherview", nullptr, QOR_METHOD(view_destroy),
                                            sizeof(qor_patcherview), "");
        const std::pair<const char *, qor_method> view_messages[] = {
            {"addmouselistener", QOR_METHOD(view_addmouselistener)},
            {"nativewindow", QOR_METHOD(view_nativewindow)},
            {"getdevicescalefactor", QOR_METHOD(view_getdevicescalefactor)},
        };
        for (const auto &[name, fn] : view_messages)
            class_addmethod(view_class, fn, name, QOR_A_CANT, 0);
        class_addmethod(view_class, QOR_METHOD(view_vis), "vis", 0);
        class_addmethod(view_class, QOR_METHOD(view_invis), "invis", 0);
        // Has a getter but no setter, since the size follows the window; qor_patcherview_resize
        // goes through the patcher's rectangle.
        class_addattr(view_class, attr_offset_new("rect", sym("float64"), QOR_ATTR_SET_OPAQUE_USER,
                                                  QOR_METHOD(view_get_rect), nullptr, 0));
        class_addattr(view_class, attr_offset_new("keydelegate", sym("object"), 0, nullptr, nullptr,
                                                  long(offsetof(qor_patcherview, keydelegate))));
        class_addattr(view_class, attr_offset_new("owner", sym("object"), 0, nullptr, nullptr,
                                                  long(offsetof(qor_patcherview, owner))));
        class_addattr(view_class, attr_offset_new("visible", sym("long"), QOR_ATTR_SET_OPAQUE_USER, nullptr,
                                                  nullptr, long(offsetof(qor_patcherview, visible))));
        qor::register_class(sym("nobox"), view_class);
    });
}

// Turns a pointer from outside into a patcher, or null. The classes are made first so that
// jpatcher_class is set, and liveness is tested before object_class looks at the object.
qor_jpatcher *as_jpatcher(void *p)
{
    make_classes();
    return object_islive(p) && object_class(p) == jpatcher_class ? static_cast<qor_jpatcher *>(p) : nullptr;
}

qor_patcherview *as_view(void *v)
{
    make_classes();
    return object_islive(v) && object_class(v) == view_class ? static_cast<qor_patcherview *>(v) : nullptr;
}

// Puts a number into a pointer argument of object_method. There is no memory behind it: the
// receiver has to read it as an integer.
void *as_ptr(long v)
{
    return reinterpret_cast<void *>(v);
}

} // namespace

extern "C" {

QOR_API void *jpatcher_new(qor_dictionary *d)
{
    make_classes();
    return object_new(sym("nobox"), sym("jpatcher"), d);
}

// Copies the whole state, so later changes to the window do not show in the caller's record.
QOR_API qor_err jpatcher_getstate(void *patcher, qor_jpatcher_state *state)
{
    qor_jpatcher *p = as_jpatcher(patcher);
    if (!p || !state)
        return QOR_ERR_INVALID_PTR;
    *state = p->state;
    return QOR_ERR_NONE;
}

QOR_API long jpatcher_windowlog_count(void *patcher)
{
    qor_jpatcher *p = as_jpatcher(patcher);
    return p ? long(p->log.size()) : 0;
}

// The text belongs to the log. A further "window" message can move the strings, so copy it before
// sending one. An index outside the log gives null.
QOR_API const char *jpatcher_windowlog(void *patcher, long index)
{
    qor_jpatcher *p = as_jpatcher(patcher);
    return p && index >= 0 && size_t(index) < p->log.size() ? p->log[size_t(index)].c_str() : nullptr;
}

QOR_API qor_patcherview *jpatcher_get_firstview(void *patcher)
{
    qor_jpatcher *p = as_jpatcher(patcher);
    return p ? p->view : nullptr;
}

// Makes a box of the class named by "qorclass" and sets the other keys as attributes on its
// object. Returns that object, not the box; jpatcher_deleteobject takes the same pointer.
QOR_API void *jpatcher_newobject_fromdictionary(void *patcher, qor_dictionary *d)
{
    qor_jpatcher *p = as_jpatcher(patcher);
    qor_symbol *classname = nullptr;
    if (!p || dictionary_getsym(d, sym("qorclass"), &classname) != QOR_ERR_NONE)
        return nullptr;
    void *box = patcher_newbox(p->boxes, classname, 0, nullptr);
    void *o = box_getobject(box);
    if (!o)
        return nullptr;
    long n = 0;
    qor_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    for (long i = 0; i < n; ++i) {
        long count = 0;
        qor_atom *atoms = nullptr;
        // The key that names the class is not an attribute, nor is a key spelled like the class
        // itself.
        if (keys[i] != classname && keys[i] != sym("qorclass") &&
            dictionary_getatoms(d, keys[i], &count, &atoms) == QOR_ERR_NONE)
            object_attr_setvalueof(o, keys[i], count, atoms);
    }
    // The key array is the caller's to free, here after its last use.
    sysmem_freeptr(keys);
    return o;
}

// Finds the box through the object's "#B" entry and frees the box. An object without a box, or in
// another patcher's boxes, is refused and left as it is.
QOR_API qor_err jpatcher_deleteobject(void *patcher, void *o)
{
    qor_jpatcher *p = as_jpatcher(patcher);
    void *box = nullptr;
    if (!p || !object_islive(o) || object_obex_lookup(o, sym("#B"), &box) != QOR_ERR_NONE ||
        box_getpatcher(box) != p->boxes)
        return QOR_ERR_INVALID_PTR;
    return object_free(box);
}

QOR_API long jpatcher_boxcount(void *patcher)
{
    qor_jpatcher *p = as_jpatcher(patcher);
    return p ? patcher_boxcount(p->boxes) : 0;
}

QOR_API void *patcherview_nativeview(qor_patcherview *view)
{
    qor_patcherview *v = as_view(view);
    return v ? &v->native : nullptr;
}

// The surface remains the view's: a frame of another size destroys it, as does freeing the view.
// frames counts the frames shown since the view was made, and is 0 for an invalid view.
QOR_API qor_jsurface *qor_patcherview_shown(qor_patcherview *view, int64_t *frames)
{
    qor_patcherview *v = as_view(view);
    if (frames)
        *frames = v ? v->frames : 0;
    return v ? v->shown : nullptr;
}

// Changes only what "getdevicescalefactor" answers from now on; no notice is sent.
QOR_API void qor_patcherview_set_scale(qor_patcherview *view, double scale)
{
    if (qor_patcherview *v = as_view(view))
        v->scale = scale;
}

QOR_API void qor_patcherview_set_windownumber(qor_patcherview *view, long number)
{
    if (qor_patcherview *v = as_view(view))
        v->native.window_number = number;
}

// The event string is itself the message name sent to the listener.
QOR_API void qor_patcherview_mouse(qor_patcherview *view, const char *event, double x, double y, long modifiers)
{
    qor_patcherview *v = as_view(view);
    if (!v || !event || !object_islive(v->listener))
        return;
    // The point lives on this stack frame, so a listener must copy it to keep it.
    double point[2] = {x, y};
    object_method(v->listener, sym(event), v, point, as_ptr(modifiers));
}

// Like a mouse event, with the two deltas as one more array after the modifiers.
QOR_API void qor_patcherview_wheel(qor_patcherview *view, double x, double y, long modifiers, double dx, double dy)
{
    qor_patcherview *v = as_view(view);
    if (!v || !object_islive(v->listener))
        return;
    double point[2] = {x, y}, deltas[2] = {dx, dy};
    object_method(v->listener, sym("mousewheel"), v, point, as_ptr(modifiers), deltas);
}

// Goes to the key delegate and not to the mouse listener; a nonzero down sends "key", zero sends
// "keyup".
QOR_API void qor_patcherview_key(qor_patcherview *view, int down, long keycode, long modifiers, long character)
{
    qor_patcherview *v = as_view(view);
    if (!v || !object_islive(v->keydelegate))
        return;
    object_method(v->keydelegate, sym(down ? "key" : "keyup"), v, as_ptr(keycode), as_ptr(modifiers),
                  as_ptr(character));
}

// Writes the size into the patcher's rectangle and lets the view follow, so both agree. The
// position stays, and a size under 1 becomes 1.
QOR_API void qor_patcherview_resize(qor_patcherview *view, double width, double height)
{
    qor_patcherview *v = as_view(view);
    if (!v || !v->patcher)
        return;
    v->patcher->state.rect[2] = std::max(width, 1.0);
    v->patcher->state.rect[3] = std::max(height, 1.0);
    view_follow(v, v->patcher->state.rect);
}

// Attaching works by name, so the object must be registered: its name space and name are looked up
// from the pointer first, and an unregistered object gives an error.
QOR_API qor_err object_attach_byptr(void *client, void *o)
{
    qor_symbol *space = nullptr, *name = nullptr;
    if (!client || object_findregisteredbyptr(&space, &name, o) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    return object_attach(space, name, client) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

QOR_API qor_err object_detach_byptr(void *client, void *o)
{
    qor_symbol *space = nullptr, *name = nullptr;
    if (!client || object_findregisteredbyptr(&space, &name, o) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    return object_detach(space, name, client);
}

QOR_API qor_err qor_display_rect_at_point(double x, double y, double *rect)
{
    std::lock_guard<std::mutex> guard(displays_lock);
    // Left and top edges belong to a display, right and bottom edges do not: of two 1920-wide
    // displays side by side, x = 1920 matches only the second. Where displays overlap, the first
    // in the list wins.
    for (const auto &d : display_rects)
        if (x >= d[0] && y >= d[1] && x < d[0] + d[2] && y < d[1] + d[3]) {
            if (rect)
                std::copy(d.begin(), d.end(), rect);
            return QOR_ERR_NONE;
        }
    return QOR_ERR_GENERIC;
}

// Reads four doubles for each display, so the second starts at rects[4]. A null array or a count
// of 0 brings back the single default display, so the list does not stay empty.
QOR_API void qor_set_displays(const double *rects, long count)
{
    std::lock_guard<std::mutex> guard(displays_lock);
    display_rects.clear();
    for (long i = 0; rects && i < count; ++i)
        display_rects.push_back({rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]});
    if (display_rects.empty())
        display_rects.push_back({0, 0, 1920, 1080});
}

// Answers 1 for any command symbol and counts the question; a null command gives 0 and is not
// counted.
QOR_API long object_commandenabled(void *, qor_symbol *command)
{
    if (!command)
        return 0;
    ++commands_enabled;
    return 1;
}

// Counts questions answered with 1, so asking twice about one command adds two.
QOR_API long qor_commands_enabled(void)
{
    return commands_enabled.load();
}

} // extern "C"

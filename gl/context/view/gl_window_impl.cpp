// The platform half of GL windows: the host patcher window, its first view
// as event source, and the patcher-view box shown without acceleration.
#include "vexil/gl_window.h"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <initializer_list>
#include <utility>

namespace {

// Keeps one patcher per GL window and drives it through host messages and attributes.
// vxl_gl_window_impl_create refreshes the fullscreen rectangle, has
// vxl_gl_window_impl_create_window build or reuse the patcher, lets vxl_gl_window_impl_noaccel
// add, resize or remove the box, and then sends the window flags followed by exec. The impl holds
// the patcher and its box, while the vxl_gl_window holds the impl and the settings read on each
// pass. Construction and the hookup of the view run just for a newly made patcher.
qor_class *impl_class = nullptr;

qor_symbol *sym(const char *s)
{
    return gensym(s);
}

// Sends the patcher "window" with the words of one text, as the host's
// window message takes them.
void window_message(void *patcher, std::initializer_list<const char *> words)
{
    // Room for four words; further ones are dropped instead of being written past the array.
    qor_atom atoms[4];
    long n = 0;
    for (const char *w : words)
        if (n < 4)
            atom_setsym(&atoms[n++], sym(w));
    object_method_typed(patcher, sym("window"), n, atoms, nullptr);
}

// The length of the list becomes the value count, so {0, 0, 0, 1} sets four floats. Values past
// the fourth are ignored.
void set_doubles(void *o, const char *name, std::initializer_list<double> values)
{
    qor_atom atoms[4];
    long n = 0;
    for (double v : values)
        if (n < 4)
            atom_setfloat(&atoms[n++], v);
    object_attr_setvalueof(o, sym(name), n, atoms);
}

// Returns the rectangle in force without copying it. In fullscreen fsrect must already be filled,
// which vxl_gl_window_impl_create does as its first step.
const int64_t *shown_rect(const vxl_gl_window *x)
{
    return x->fullscreen ? x->fsrect : x->rect;
}

void *impl_updatecommand(vxl_gl_window_impl *x, vxl_gl_window_command *c)
{
    if (!c)
        return nullptr;
    c->enabled = 1;
    return vxl::as_arg(object_commandenabled(x, c->name));
}

const vxl::method_row impl_methods[] = {
    {"updatecommand", QOR_METHOD(impl_updatecommand)},
};

} // namespace

extern "C" {

VXL_API vxl_gl_window_impl *vxl_gl_window_impl_new(void)
{
    // Registration happens on first use. If it fails, impl_class stays null, so this call returns
    // null and the next one tries again.
    if (!impl_class)
        impl_class = vxl::register_class({"vxl_gl_window_impl", QOR_METHOD(vxl_gl_window_impl_new),
                                          QOR_METHOD(vxl_gl_window_impl_free), sizeof(vxl_gl_window_impl),
                                          QOR_A_NOTHING, impl_methods});
    if (!impl_class)
        return nullptr;
    return static_cast<vxl_gl_window_impl *>(vxl_object_alloc(impl_class));
}

VXL_API void vxl_gl_window_impl_free(vxl_gl_window_impl *x)
{
    if (!x)
        return;
    // The box is deleted through its patcher, so this has to happen before the patcher is freed.
    if (x->box && x->patcher)
        jpatcher_deleteobject(x->patcher, x->box);
    x->box = nullptr;
    if (x->patcher)
        object_free(x->patcher);
    x->patcher = nullptr;
}

// The guard itself tries the attachment by pointer, so the steps after it run only when that has
// failed.
VXL_API void vxl_gl_window_impl_listen(vxl_gl_window *x, void *o)
{
    // An object that cannot be attached to by pointer is registered under a
    // unique name first.
    if (!x || !o || object_attach_byptr(x, o) == QOR_ERR_NONE)
        return;
    object_register(sym("nobox"), symbol_unique(), o);
    object_attach_byptr(x, o);
}

// Gives null when the window, its impl or the patcher is absent, so it can be asked before the
// window has been created.
VXL_API void *vxl_gl_window_impl_firstview(vxl_gl_window *x)
{
    return x && x->impl && x->impl->patcher ? jpatcher_get_firstview(x->impl->patcher) : nullptr;
}

VXL_API vxl_err vxl_gl_window_impl_create_window(vxl_gl_window *x)
{
    vxl_gl_window_impl *impl = x ? x->impl : nullptr;
    if (!impl)
        return VXL_ERR_INVALID_PTR;
    // Recorded before the patcher is assigned: tested later, the condition would be false and the
    // new view would never be hooked up.
    const bool made = !impl->patcher;
    if (made) {
        // Built as a dictionary: the name stays one symbol whatever it holds.
        qor_dictionary *d = dictionary_new();
        if (!d)
            return VXL_ERR_OUT_OF_MEM;
        qor_symbol *name = vxl_attr_getsym(x->view, sym("name"));
        const int64_t *r = shown_rect(x);
        qor_atom rect[4], black[4];
        // One pass fills both lists: rect gets four longs, black gets 0, 0, 0 and, at i == 3, an
        // alpha of 1.
        for (int i = 0; i < 4; ++i) {
            atom_setlong(&rect[i], r[i]);
            atom_setfloat(&black[i], i == 3 ? 1.0 : 0.0);
        }
        dictionary_appendlong(d, sym("toolbarvisible"), 0);
        dictionary_appendlong(d, sym("statusbarvisible"), 0);
        dictionary_appendatoms(d, sym("defrect"), 4, rect);
        dictionary_appendsym(d, sym("title"), name);
        dictionary_appendatoms(d, sym("bgcolor"), 4, black);
        dictionary_appendlong(d, sym("presentation"), 0);
        dictionary_appendsym(d, sym("toolbarid"), name);
        impl->patcher = jpatcher_new(d);
        // Freed before the result is tested, so a failed jpatcher_new does not leak the
        // dictionary.
        object_free(d);
        if (!impl->patcher)
            return VXL_ERR_GENERIC;
        void *p = impl->patcher;
        set_doubles(p, "bgcolor", {0, 0, 0, 1});
        set_doubles(p, "editing_bgcolor", {0, 0, 0, 1});
        const std::pair<const char *, long> settings[] = {
            {"cansave", 0}, {"locked", 1}, {"noedit", 1}, {"enablehscroll", 0}, {"enablevscroll", 0}};
        // Inside this loop name is the setting's text and hides the outer name, the window's
        // symbol.
        for (const auto &[name, v] : settings)
            object_attr_setlong(p, sym(name), v);
        vxl_gl_window_impl_listen(x, p);
        window_message(p, {"flags", "noclose"});
        window_message(p, {"flags", "nomenu"});
        window_message(p, {"exec"});
    }
    void *p = impl->patcher;
    set_doubles(p, "rect", {double(x->rect[0]), double(x->rect[1]), double(x->rect[2]), double(x->rect[3])});
    object_method(p, sym(x->visible ? "vis" : "invis"));
    // A reused patcher had its view hooked up when it was made. The view gets x as mouse listener
    // and key delegate, but the impl as its owner.
    if (made) {
        void *view = jpatcher_get_firstview(p);
        vxl_gl_window_impl_listen(x, view);
        object_method(view, sym("addmouselistener"), x);
        qor_atom a;
        atom_setobj(&a, x);
        object_attr_setvalueof(view, sym("keydelegate"), 1, &a);
        atom_setobj(&a, impl);
        object_attr_setvalueof(view, sym("owner"), 1, &a);
    }
    return VXL_ERR_NONE;
}

// Brings the box in line with x->noaccel. It needs a patcher, so vxl_gl_window_impl_create_window
// must have succeeded first.
VXL_API vxl_err vxl_gl_window_impl_noaccel(vxl_gl_window *x)
{
    vxl_gl_window_impl *impl = x ? x->impl : nullptr;
    if (!impl || !impl->patcher)
        return VXL_ERR_INVALID_PTR;
    if (!x->noaccel) {
        if (impl->box)
            jpatcher_deleteobject(impl->patcher, impl->box);
        // Cleared so that switching noaccel on again builds a new box, and vxl_gl_window_impl_free
        // does not delete the old one a second time.
        impl->box = nullptr;
        return VXL_ERR_NONE;
    }
    const int64_t *r = shown_rect(x);
    qor_atom size[2];
    // The box takes only the last two elements: a rectangle of 100, 50, 640, 480 gives a size of
    // 640 by 480.
    atom_setlong(&size[0], r[2]);
    atom_setlong(&size[1], r[3]);
    if (impl->box) {
        object_attr_setvalueof(impl->box, sym("size"), 2, size);
        return VXL_ERR_NONE;
    }
    qor_dictionary *d = dictionary_new();
    if (!d)
        return VXL_ERR_OUT_OF_MEM;
    dictionary_appendsym(d, sym("qorclass"), sym("vxl.pwindow"));
    dictionary_appendatoms(d, sym("size"), 2, size);
    impl->box = jpatcher_newobject_fromdictionary(impl->patcher, d);
    object_free(d);
    return impl->box ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

VXL_API vxl_err vxl_gl_window_impl_create(vxl_gl_window *x)
{
    if (!x || !x->impl)
        return VXL_ERR_INVALID_PTR;
    // fsrect must be current before the patcher is built, because shown_rect supplies both the
    // patcher's defrect and the box size. The point rect[0], rect[1] selects the display, and a
    // failed lookup keeps the earlier fsrect.
    if (x->fullscreen) {
        double display[4];
        if (qor_display_rect_at_point(double(x->rect[0]), double(x->rect[1]), display) == QOR_ERR_NONE)
            for (int i = 0; i < 4; ++i)
                x->fsrect[i] = int64_t(display[i]);
    }
    if (vxl_err err = vxl_gl_window_impl_create_window(x))
        return err;
    vxl_gl_window_impl_noaccel(x);
    void *p = x->impl->patcher;
    // Each setting sends either its word or the opposite, so a reused patcher also loses a flag
    // that an earlier pass had set.
    window_message(p, {"flags", x->floating ? "float" : "nofloat"});
    // Fullscreen overrides the border and grow settings, which are not read in this branch.
    if (x->fullscreen) {
        window_message(p, {"flags", "nogrow"});
        window_message(p, {"flags", "notitle"});
    } else {
        window_message(p, {"flags", x->border ? "title" : "notitle"});
        window_message(p, {"flags", x->grow ? "grow" : "nogrow"});
    }
    window_message(p, {"flags", "nomenu"});
    window_message(p, {"exec"});
    return VXL_ERR_NONE;
}

} // extern "C"

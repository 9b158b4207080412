// Implicit contexts: finding a context-giving box in an object's patcher or
// the patchers above it, the node's pull of the GL boxes of its patcher, and
// the small helpers that reach an object's renderer box and context view.
#include "gl/context/object/ob3d.hpp"
#include "gl/context/gl_headers.hpp"
#include "vexil/gl.h"
#include "vexil/gl_context_view.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/symbols.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace vxl::ob3d;

namespace {

// The context box classes, and what the walk reads of a patcher and a box.
#define IMPLICIT_SYMBOLS(S, T)                                                                     \
    T(world, "vxl.world") T(window, "vxl_window") T(pwindow, "vxl.pwindow") T(node, "vxl_gl_node") \
    T(context_view, "vxl_gl_context_view") S(parentpatcher)
VXL_SYMBOLS(isyms, IMPLICIT_SYMBOLS);

// The library object a box wraps, when it is still alive.
void *wrapped(void *box)
{
    void *host = box_getobject(box);
    void *o = host ? qor_vxl_obex_vxlob_get(host) : nullptr;
    return o && object_islive(o) ? o : nullptr;
}

// A box is of a class when its host object is, or the library object it wraps is.
bool box_is(void *box, qor_symbol *cls)
{
    void *host = box_getobject(box);
    if (!host)
        return false;
    if (object_classname(host) == cls)
        return true;
    void *o = wrapped(box);
    return o && vxl_object_classname(o) == cls;
}

void *first_box_of(void *patcher, qor_symbol *cls)
{
    const long n = patcher_boxcount(patcher);
    for (long i = 0; i < n; ++i)
        if (void *b = patcher_getbox(patcher, i); b && box_is(b, cls))
            return b;
    return nullptr;
}

void *parent_of(void *patcher)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    void *parent = nullptr;
    if (object_attr_getvalueof(patcher, isyms().parentpatcher, &count, &atoms) == QOR_ERR_NONE && count > 0)
        parent = atom_getobj(atoms);
    if (atoms)
        sysmem_freeptr(atoms);
    return object_islive(parent) ? parent : nullptr;
}

qor_symbol *context_name_of(void *box)
{
    qor_symbol *s = object_attr_getsym(box_getobject(box), _vxl_sym_name);
    return s ? s : _vxl_sym_nothing;
}

// The patchers an upward walk meets are a chain the host built, so it ends;
// the bound guards against a host that links a patcher under itself.
constexpr int max_patcher_depth = 4096;

// The context name of the first box of the first class that the walk from
// patcher upwards meets, or the empty symbol.
template <typename Skip>
qor_symbol *search_up(void *patcher, std::initializer_list<qor_symbol *> classes, Skip skip)
{
    for (int depth = 0; patcher && depth < max_patcher_depth; ++depth, patcher = parent_of(patcher))
        for (qor_symbol *cls : classes)
            if (!skip(patcher, cls))
                if (void *b = first_box_of(patcher, cls))
                    return context_name_of(b);
    return _vxl_sym_nothing;
}

bool has_context(void *patcher, void *node, int depth);

void grab(void *patcher, void *node, qor_symbol *name, int depth)
{
    if (!patcher || depth >= max_patcher_depth || has_context(patcher, node, depth))
        return;
    const long n = patcher_boxcount(patcher);
    for (long i = 0; i < n; ++i) {
        void *b = patcher_getbox(patcher, i);
        if (void *sub = box_getsubpatcher(b)) {
            grab(sub, node, name, depth + 1);
            continue;
        }
        void *host = box_getobject(b);
        void *o = wrapped(b);
        if (host && o && o != node && std::strncmp(object_classname(host)->s_name, "vxl.gl.", 7) == 0)
            set_sym(o, syms().drawto, name);
    }
}

bool has_context(void *patcher, void *node, int)
{
    const isyms_t &s = isyms();
    const long n = patcher_boxcount(patcher);
    for (long i = 0; i < n; ++i) {
        void *b = patcher_getbox(patcher, i);
        void *o = wrapped(b);
        if (o && o != node && (vxl_object_classname(o) == s.node || vxl_object_classname(o) == s.window))
            return true;
        void *host = box_getobject(b);
        if (host && (object_classname(host) == s.pwindow || object_classname(host) == s.world))
            return true;
    }
    return false;
}

void context_view_viewport(void *view, long x, long y, long width, long height)
{
    vxl_gl_context_view_set_viewport(static_cast<vxl_gl_context_view *>(view), x, y, width, height);
}

} // namespace

extern "C" {

VXL_API qor_symbol *vxl_ob3d_find_context(void *patcher, qor_symbol *class_name, void **parent)
{
    void *b = patcher && class_name ? first_box_of(patcher, class_name) : nullptr;
    if (parent)
        *parent = b || !patcher ? nullptr : parent_of(patcher);
    return b ? context_name_of(b) : _vxl_sym_nothing;
}

VXL_API void *vxl_ob3d_find_render_in_patcher(void *patcher, qor_symbol *host_class, void **parent)
{
    void *found = nullptr;
    const long n = patcher && host_class ? patcher_boxcount(patcher) : 0;
    for (long i = 0; i < n && !found; ++i) {
        void *b = patcher_getbox(patcher, i);
        if (void *host = box_getobject(b); host && object_classname(host) == host_class)
            found = wrapped(b);
    }
    if (parent)
        *parent = found || !patcher ? nullptr : parent_of(patcher);
    return found;
}

VXL_API void vxl_gl_ob3d_find_context_name(void *o, long *found)
{
    t_ob3d *x = record(o);
    if (!x)
        return;
    const isyms_t &s = isyms();
    const bool is_node = vxl_object_classname(o) == s.node;
    void *own = x->patcher;
    qor_symbol *name = search_up(own, {s.world, s.window, s.pwindow, s.node}, [&](void *p, qor_symbol *cls) {
        return is_node && p == own && cls == s.node;
    });
    if (name == _vxl_sym_nothing)
        return;
    if (found)
        *found = 1;
    set_sym(o, syms().drawto, name);
    if (is_node)
        vxl_ob3d_patcher_grab(x->patcher, o, x->name);
}

VXL_API long vxl_ob3d_patcher_has_context(void *patcher, void *node)
{
    return patcher && has_context(patcher, node, 0) ? 1 : 0;
}

VXL_API void vxl_ob3d_patcher_grab(void *patcher, void *node, qor_symbol *name)
{
    if (name)
        grab(patcher, node, name, 0);
}

VXL_API void vxl_ob3d_grab_implicit(void *node)
{
    if (t_ob3d *x = record(node))
        vxl_ob3d_patcher_grab(x->patcher, node, x->name);
}

VXL_API qor_symbol *vxl_ob3d_init_jpatcher_render(void *o)
{
    t_ob3d *x = record(o);
    if (!x)
        return _vxl_sym_nothing;
    const isyms_t &s = isyms();
    qor_symbol *name = search_up(x->patcher, {s.window, s.pwindow}, [](void *, qor_symbol *) { return false; });
    x->implicit_context = 1;
    return name;
}

VXL_API void *vxl_ob3d_get_contextview(void *o)
{
    t_ob3d *x = record(o);
    if (!x || !x->drawto || x->drawto == _vxl_sym_nothing)
        return nullptr;
    const isyms_t &s = isyms();
    void *dest = vxl_object_findregistered(x->drawto);
    if (!dest)
        return nullptr;
    if (vxl_object_classname(dest) == s.node) {
        vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root_fromptr(dest);
        dest = root && root->ctxname ? vxl_object_findregistered(root->ctxname) : nullptr;
    }
    // Only a context view: callers send it the view's own messages.
    return dest && vxl_object_classname(dest) == s.context_view ? dest : nullptr;
}

VXL_API void vxl_ob3d_set_viewport(void *o, long x, long y, long width, long height)
{
    if (void *view = vxl_ob3d_get_contextview(o))
        context_view_viewport(view, x, y, width, height);
}

VXL_API void vxl_ob3d_init_jpatcher(t_ob3d *x)
{
    if (x)
        x->patcher = syms().hash_p->s_thing;
}

VXL_API vxl_err vxl_ob3d_lens_angle_set(void *o, void *, long argc, qor_atom *argv)
{
    t_ob3d *x = record(o);
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    const float v = float(atom_getfloat(argv));
    x->lens_angle = std::fabs(v) < 0.01f ? std::copysign(0.01f, v == 0 ? 1.0f : v) : v;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_ob3d_freelist_post_entry(void *o)
{
    if (o)
        post("\t%p %s", o, vxl_object_classname(o) ? vxl_object_classname(o)->s_name : "");
}

} // extern "C"

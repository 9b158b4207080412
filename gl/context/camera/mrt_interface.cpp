// The multiple-render-target interface: up to 32 capture textures of one
// owner (a camera), whose names become the owner's capture names.
#include "core/attr.hpp"
#include "gl/context/camera/camera_internal.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/camera.h"
#include "vexil/scenegraph_lights.h"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace {

qor_class *mrt_class = nullptr;

struct syms_t {
    qor_symbol *texture_class, *flip, *dim, *type, *erase_color, *name, *drawto, *atomarray, *nobox;
} s{};

vxl_gl_mrt_interface *as_mrt(void *o)
{
    return static_cast<vxl_gl_mrt_interface *>(o);
}

void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

void *make_texture(qor_symbol *context)
{
    void *t = vxl_object_new(s.texture_class, context ? context : _vxl_sym_nothing);
    if (t)
        vxl_attr_setlong(t, s.flip, 0);
    return t;
}

qor_symbol *owner_drawto(vxl_gl_mrt_interface *x)
{
    qor_symbol *d = x->owner ? vxl_attr_getsym(x->owner, s.drawto) : nullptr;
    return d ? d : _vxl_sym_nothing;
}

// Textures 1 to capture - 1 that exist, for the setters that reach them all.
template <class F> void each_in_use(vxl_gl_mrt_interface *x, F f)
{
    if (x->textures[0])
        f(x->textures[0]);
    for (long i = 1; i < std::min<int64_t>(x->capture, VXL_GL_MRT_MAX); ++i)
        if (x->textures[i])
            f(x->textures[i]);
}

void update_textures(vxl_gl_mrt_interface *x)
{
    qor_symbol *context = owner_drawto(x);
    qor_symbol *type = x->textures[0] ? vxl_attr_getsym(x->textures[0], s.type) : nullptr;
    t_ob3d *r = vxl_ob3d_get_ob3d(x->owner);
    for (long i = 0; i < VXL_GL_MRT_MAX; ++i) {
        if (!x->textures[i] && i < x->capture) {
            x->textures[i] = make_texture(context);
            if (x->textures[i] && type)
                vxl_attr_setsym(x->textures[i], s.type, type);
        } else if (i > 0 && x->textures[i] && i >= x->capture) {
            vxl_object_free(x->textures[i]);
            x->textures[i] = nullptr;
        }
        if (r) {
            qor_symbol *n = i < x->capture && x->textures[i] ? vxl_attr_getsym(x->textures[i], s.name) : nullptr;
            r->capture[i] = n ? n : _vxl_sym_nothing;
        }
    }
    if (r) {
        r->capture_count = x->capture;
        // Filed again among capturing or ordinary clients, as a capture change does.
        if (r->drawto != _vxl_sym_nothing && r->context_symbol && r->context_symbol != _vxl_sym_nothing)
            vxl_gl_scenegraph_enter(r, &r->context_symbol->s_thing);
    }
    vxl_gl_scenegraph_update_materials(vxl_gl_scenegraph_get_root(vxl::sg::graph_named(context)));
}

// ---- attributes ----

vxl_err set_capture(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mrt_interface *x = as_mrt(o);
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // The capture names have 32 entries.
    const long n = std::clamp<long>(atom_getlong(argv), 0, VXL_GL_MRT_MAX);
    vxl_gl_scenegraph *g = vxl::sg::graph_named(owner_drawto(x));
    if (g && g->materials && linklist_getsize(g->materials) > 0 && n >= 4) {
        vxl_object_post(x->owner, "when context contains material objects, max capture count is %ld", 3L);
        return VXL_ERR_NONE;
    }
    if (n == x->capture)
        return VXL_ERR_NONE;
    x->capture = n;
    update_textures(x);
    return VXL_ERR_NONE;
}

// A texture 0 attribute read through; nothing without texture 0.
vxl_err forward_get(void *texture, qor_symbol *name, long *argc, qor_atom **argv)
{
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    long n = 0;
    qor_atom *vals = nullptr;
    if (!texture || object_attr_getvalueof(texture, name, &n, &vals) || n < 0)
        n = 0;
    qor_atom *dst = nullptr;
    const vxl_err e = vxl::give_atoms(n, argc, argv, &dst);
    if (e == VXL_ERR_NONE)
        std::copy_n(vals, *argc, dst);
    sysmem_freeptr(vals);
    return e;
}

vxl_err get_dim(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], s.dim, argc, argv);
}

vxl_err set_dim(void *o, void *, long argc, qor_atom *argv)
{
    qor_atom dim[2];
    atom_setlong(&dim[0], 320);
    atom_setlong(&dim[1], 240);
    for (long i = 0; argv && i < std::min(argc, 2L); ++i)
        atom_setlong(&dim[i], atom_getlong(&argv[i]));
    each_in_use(as_mrt(o), [&](void *t) { object_attr_setvalueof(t, s.dim, 2, dim); });
    return VXL_ERR_NONE;
}

vxl_err get_type(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], s.type, argc, argv);
}

vxl_err set_type(void *o, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    each_in_use(as_mrt(o), [&](void *t) { object_attr_setvalueof(t, s.type, 1, argv); });
    return VXL_ERR_NONE;
}

vxl_err get_erase_color(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], s.erase_color, argc, argv);
}

vxl_err set_erase_color(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mrt_interface *x = as_mrt(o);
    if (argc < 1 || !argv || !x->textures[0])
        return VXL_ERR_NONE;
    float c[4] = {0, 0, 0, 1};
    for (long i = 0; i < std::min(argc, 4L); ++i)
        c[i] = float(atom_getfloat(&argv[i]));
    vxl_attr_setfloat_array(x->textures[0], s.erase_color, 4, c);
    return VXL_ERR_NONE;
}

vxl_err get_out_name(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], s.name, argc, argv);
}

vxl_err set_out_name(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mrt_interface *x = as_mrt(o);
    if (x->textures[0] && argc > 0 && argv)
        object_attr_setvalueof(x->textures[0], s.name, 1, argv);
    return VXL_ERR_NONE;
}

vxl_err get_drawto(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], s.drawto, argc, argv);
}

vxl_err set_drawto(void *o, void *, long argc, qor_atom *argv)
{
    qor_atom v;
    atom_setsym(&v, argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing);
    each_in_use(as_mrt(o), [&](void *t) { object_attr_setvalueof(t, s.drawto, 1, &v); });
    return VXL_ERR_NONE;
}

// ---- the message and the class ----

vxl_err m_gettargetnames(void *o, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    vxl_gl_mrt_interface *x = as_mrt(o);
    t_ob3d *r = vxl_ob3d_get_ob3d(x->owner);
    qor_atom names[VXL_GL_MRT_MAX];
    long n = 0;
    while (r && n < std::min<int64_t>(x->capture, VXL_GL_MRT_MAX) && x->textures[n]) {
        atom_setsym(&names[n], r->capture[n]);
        ++n;
    }
    if (n == 0 || !rv)
        return VXL_ERR_NONE;
    if (void *array = object_new(s.nobox, s.atomarray, as_arg(n), names))
        atom_setobj(rv, array);
    return VXL_ERR_NONE;
}

void *mrt_new(void *owner, qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_mrt_interface *>(vxl_object_alloc(mrt_class));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->capture = 0;
    x->adapt = 1;
    x->textures[0] = make_texture(context);
    return x;
}

void mrt_free(vxl_gl_mrt_interface *x)
{
    for (void *&t : x->textures) {
        vxl_object_free(t);
        t = nullptr;
    }
}

struct attr_row {
    const char *name;
    qor_symbol *const *type;
    long size;
    size_t offset;
    vxl_attr_getter get;
    vxl_attr_setter set;
    const char *label, *style, *enumvals;
    bool basic;
};

constexpr long deferred = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW;

const attr_row attr_table[] = {
    {"capture", &_vxl_sym_long, 0, offsetof(vxl_gl_mrt_interface, capture), nullptr, set_capture, "Capture", nullptr,
     nullptr, true},
    {"adapt", &_vxl_sym_long, 0, offsetof(vxl_gl_mrt_interface, adapt), nullptr, nullptr, "Adapt", "onoff", nullptr,
     false},
    {"dim", &_vxl_sym_long, 2, 0, get_dim, set_dim, "Dim", nullptr, nullptr, true},
    {"type", &_vxl_sym_symbol, 0, 0, get_type, set_type, "Type", "enum", "auto char long half float float16 float32",
     true},
    {"erase_color", &_vxl_sym_float32, 4, 0, get_erase_color, set_erase_color, "Erase Color", "rgba", nullptr,
     true},
    {"out_name", &_vxl_sym_symbol, 0, 0, get_out_name, set_out_name, "Out Name", nullptr, nullptr, false},
    {"drawto", &_vxl_sym_symbol, 0, 0, get_drawto, set_drawto, nullptr, nullptr, nullptr, false},
};

} // namespace

extern "C" VXL_API long vxl_gl_mrt_interface_init(void)
{
    if (mrt_class)
        return 0;
    s = {gensym("vxl_gl_texture"), gensym("flip"), gensym("dim"), gensym("type"), gensym("erase_color"),
         gensym("name"), gensym("drawto"), gensym("atomarray"), gensym("nobox")};
    mrt_class = vxl_class_new("vxl_gl_mrt_interface", QOR_METHOD(mrt_new), QOR_METHOD(mrt_free),
                              sizeof(vxl_gl_mrt_interface), QOR_A_CANT, 0);
    if (!mrt_class)
        return 0;
    vxl_class_addmethod(mrt_class, QOR_METHOD(m_gettargetnames), "gettargetnames", QOR_A_GIMMEBACK, 0);
    for (const attr_row &r : attr_table) {
        void *a = vxl::camera::make_attr(r.name, *r.type, r.size, deferred, r.get, r.set, r.offset);
        if (!a)
            continue;
        if (r.label)
            vxl::camera::add_metadata(a, r.label, r.style, r.enumvals, r.basic, nullptr);
        vxl_class_addattr(mrt_class, a);
    }
    vxl_class_register(mrt_class);
    return 0;
}

// The 3D-object attributes: the generic accessors that find the record
// first, the setters that keep companion fields in step or forward values,
// the exported record accessors, and the table that vxl_ob3d_setup adds.
#include "gl/context/object/ob3d_attr.hpp"
#include "gl/context/object/ob3d.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/anim_node.h"
#include "vexil/gl.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>

using namespace vxl::ob3d;

namespace {

// ---- element types: one codec per stored type ----

template <class T> struct codec;
template <> struct codec<unsigned char> {
    static void to(const void *p, qor_atom *a) { atom_setlong(a, *static_cast<const unsigned char *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<unsigned char *>(p) = (unsigned char)atom_getlong(a); }
};
template <> struct codec<int64_t> {
    static void to(const void *p, qor_atom *a) { atom_setlong(a, *static_cast<const int64_t *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<int64_t *>(p) = atom_getlong(a); }
};
template <> struct codec<float> {
    static void to(const void *p, qor_atom *a) { atom_setfloat(a, *static_cast<const float *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<float *>(p) = float(atom_getfloat(a)); }
};
template <> struct codec<double> {
    static void to(const void *p, qor_atom *a) { atom_setfloat(a, *static_cast<const double *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<double *>(p) = atom_getfloat(a); }
};
template <> struct codec<qor_symbol *> {
    static void to(const void *p, qor_atom *a) { atom_setsym(a, *static_cast<qor_symbol *const *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<qor_symbol **>(p) = atom_getsym(a); }
};
template <> struct codec<void *> {
    static void to(const void *p, qor_atom *a) { atom_setobj(a, *static_cast<void *const *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<void **>(p) = atom_getobj(a); }
};
template <> struct codec<qor_atom> {
    static void to(const void *p, qor_atom *a) { *a = *static_cast<const qor_atom *>(p); }
    static void from(const qor_atom *a, void *p) { *static_cast<qor_atom *>(p) = *a; }
};

struct elem_type {
    qor_symbol *const *name;
    size_t size;
    void (*to)(const void *, qor_atom *);
    void (*from)(const qor_atom *, void *);
};
template <class T> constexpr elem_type elem(qor_symbol *const *name)
{
    return {name, sizeof(T), codec<T>::to, codec<T>::from};
}
const elem_type elem_types[] = {
    elem<unsigned char>(&_vxl_sym_char), elem<int64_t>(&_vxl_sym_long),   elem<float>(&_vxl_sym_float32),
    elem<double>(&_vxl_sym_float64),     elem<qor_symbol *>(&_vxl_sym_symbol), elem<void *>(&_vxl_sym_object),
    elem<void *>(&_vxl_sym_pointer),     elem<qor_atom>(&_vxl_sym_atom),
};

const elem_type *find_type(qor_symbol *type)
{
    for (const elem_type &e : elem_types)
        if (*e.name == type)
            return &e;
    return nullptr;
}

// Where an attribute's values lie in the record, checked against its size.
struct place {
    char *base = nullptr;      // first element, null when out of the record
    const elem_type *type = nullptr; // null for an unknown type
    long size = 1;             // elements the attribute may hold
    int64_t *count = nullptr;  // count field, when it has one
};

long attr_long(void *attr, qor_symbol *msg)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(attr, msg)));
}

bool fits(long offset, size_t bytes)
{
    return offset >= 0 && size_t(offset) <= sizeof(t_ob3d) && bytes <= sizeof(t_ob3d) - size_t(offset);
}

place locate(t_ob3d *x, void *attr)
{
    place p;
    p.type = find_type(static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_gettype)));
    p.size = std::max(attr_long(attr, _vxl_sym_getsize), 1L);
    const long off = attr_long(attr, syms().getoffset);
    const size_t width = p.type ? p.type->size : 1;
    if (p.size <= long(sizeof(t_ob3d)) && fits(off, width * size_t(p.size)))
        p.base = reinterpret_cast<char *>(x) + off;
    const long coff = attr_long(attr, syms().getoffsetcount);
    if (coff && fits(coff, sizeof(int64_t)))
        p.count = reinterpret_cast<int64_t *>(reinterpret_cast<char *>(x) + coff);
    return p;
}

vxl_err find(void *o, void *attr, t_ob3d **x)
{
    if (!o || !attr)
        return VXL_ERR_INVALID_PTR;
    *x = record(o);
    return *x ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

// Gives the caller room for n atoms: its own when it passed some (at most
// its count), else new ones. The number to write, or -1 when out of memory.
long room(long *argc, qor_atom **argv, long n)
{
    if (*argc && *argv)
        return std::min(*argc, n);
    *argv = n > 0 ? static_cast<qor_atom *>(vxl_getbytes(long(sizeof(qor_atom)) * n)) : nullptr;
    if (n > 0 && !*argv) {
        *argc = 0;
        return -1;
    }
    return n;
}

void put(const place &p, long i, qor_atom *a)
{
    if (p.type && p.base)
        p.type->to(p.base + size_t(i) * p.type->size, a);
    else
        atom_setlong(a, 0);
}

void store(const place &p, long i, const qor_atom *a)
{
    if (p.type && p.base)
        p.type->from(a, p.base + size_t(i) * p.type->size);
}

// Stores the first n values without touching the count or the rest.
vxl_err store_some(void *o, void *attr, long argc, qor_atom *argv, long at_most)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const place p = locate(x, attr);
    const long n = argv ? std::min({argc, p.size, at_most}) : 0;
    for (long i = 0; i < n; ++i)
        store(p, i, &argv[i]);
    return VXL_ERR_NONE;
}

qor_symbol *first_sym(long argc, qor_atom *argv)
{
    return argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
}

void touch(void *o, qor_symbol *name)
{
    vxl_attr_user_touch(o, name);
}

// ---- special setters and getters ----

vxl_err set_layer(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const int64_t v = atom_getlong(argv);
    if (v != x->layer && x->context_symbol && x->context_symbol != _vxl_sym_nothing)
        vxl_gl_scenegraph_dirty(&x->context_symbol->s_thing);
    x->layer = v;
    return VXL_ERR_NONE;
}

vxl_err set_anim(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const syms_t &s = syms();
    qor_symbol *n = first_sym(argc, argv);
    if (n != _vxl_sym_nothing) {
        x->pending_anim = n; // attached at the next draw
        return VXL_ERR_NONE;
    }
    auto *own = static_cast<vxl_anim_node *>(x->anim_node);
    if (x->pending_anim != _vxl_sym_nothing && x->pending_anim == x->anim) {
        if (void *user = anim_node(x)) {
            set_sym(user, s.target, _vxl_sym_nothing);
            vxl_object_method(user, s.clone, own);
        }
        if (own) {
            x->anim = own->name;
            set_sym(own, s.target, x->name);
        }
    }
    x->pending_anim = _vxl_sym_nothing;
    return VXL_ERR_NONE;
}

vxl_err set_filterclass(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *n = first_sym(argc, argv);
    x->filterclass = n == _vxl_sym_nothing ? syms().dflt : n;
    return VXL_ERR_NONE;
}

// The camera attributes go to the camera of the object's scene graph, then
// into the record.
vxl_err set_camera_attr(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const syms_t &s = syms();
    qor_symbol *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    if (void *cam = vxl_gl_scenegraph_first_active_camera(vxl_gl_scenegraph_getscenegraph_fromptr(o))) {
        if (name == s.up) {
            qor_symbol *node_name = vxl_attr_getsym(cam, _vxl_sym_anim);
            if (void *node = node_name ? vxl_object_findregistered(node_name) : nullptr)
                object_attr_setvalueof(node, s.up, argc, argv);
        } else {
            object_attr_setvalueof(cam, name == s.camera ? _vxl_sym_position : name, argc, argv);
        }
    }
    return vxl_ob3d_attr_offset_array_set(o, attr, argc, argv);
}

// The transform attributes live in the animation node.
vxl_err get_node_attr(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    long n = 0;
    qor_atom *vals = nullptr;
    void *node = anim_node(x);
    if (!node || object_attr_getvalueof(node, name, &n, &vals) || n < 0) {
        n = 0;
    }
    const long want = room(argc, argv, n);
    if (want < 0) {
        sysmem_freeptr(vals);
        return VXL_ERR_OUT_OF_MEM;
    }
    for (long i = 0; i < want; ++i) {
        if (vals[i].a_type == QOR_A_SYM)
            (*argv)[i] = vals[i];
        else
            atom_setfloat(&(*argv)[i], float(atom_getfloat(&vals[i])));
    }
    *argc = want;
    sysmem_freeptr(vals);
    return VXL_ERR_NONE;
}

vxl_err set_node_attr(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (void *node = anim_node(x))
        object_attr_setvalueof(node, static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname)), argc,
                               argv);
    return VXL_ERR_NONE;
}

vxl_err set_rotatexyz(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    void *node = anim_node(x);
    if (x->render_ptr) {
        if (qor_symbol *order = root_rotate_order(o); order && node)
            set_sym(node, syms().rotate_order, order);
    } else {
        x->rotatexyz_pending = 1;
    }
    if (node)
        object_attr_setvalueof(node, _vxl_sym_rotatexyz, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_gl_color(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    return object_attr_setvalueof(o, syms().color, argc, argv) ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

vxl_err set_color(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    for (long i = 0; i < 4; ++i)
        x->color[i] = i < argc ? float(atom_getfloat(&argv[i])) : 0.0f;
    std::copy_n(x->color, 4, x->mat_diffuse);
    const syms_t &s = syms();
    for (qor_symbol *n : {s.mat_diffuse, s.color, s.gl_color})
        touch(o, n);
    return VXL_ERR_NONE;
}

struct blend_pair {
    qor_symbol *const *name;
    int64_t src, dst;
};
const blend_pair blend_pairs[] = {
    {&ps_add, 1, 1},        {&ps_multiply, 2, 0}, {&ps_colorblend, 3, 4}, {&ps_coloradd, 3, 1},
    {&ps_exclusion, 4, 5},  {&ps_screen, 4, 1},   {&ps_alphablend, 6, 7}, {&ps_alphaadd, 6, 1},
};

qor_symbol *blend_name(int64_t src, int64_t dst)
{
    for (const blend_pair &b : blend_pairs)
        if (b.src == src && b.dst == dst && *b.name)
            return *b.name;
    return _vxl_sym_nothing;
}

vxl_err set_blend_mode(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    x->blend_mode[0] = atom_getlong(&argv[0]);
    if (argc > 1)
        x->blend_mode[1] = atom_getlong(&argv[1]);
    if (qor_symbol *n = blend_name(x->blend_mode[0], x->blend_mode[1]); n != x->blend)
        set_sym(o, syms().blend, n);
    return VXL_ERR_NONE;
}

vxl_err set_blend(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *n = first_sym(argc, argv);
    const blend_pair *found = nullptr;
    for (const blend_pair &b : blend_pairs)
        if (*b.name == n && n != _vxl_sym_nothing)
            found = &b;
    x->blend = found ? n : _vxl_sym_nothing;
    if (found && (found->src != x->blend_mode[0] || found->dst != x->blend_mode[1])) {
        const qor_atom_long pair[2] = {found->src, found->dst};
        object_attr_setlong_array(o, syms().blend_mode, 2, pair);
    }
    return VXL_ERR_NONE;
}

vxl_err set_fog_part(void *o, void *attr, long argc, qor_atom *argv)
{
    return store_some(o, attr, argc, argv, argc);
}

vxl_err set_matfile(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    x->matfile = first_sym(argc, argv);
    if (x->matfile != _vxl_sym_nothing)
        vxl_object_method_typed(o, syms().import_material, argc, argv, nullptr);
    return VXL_ERR_NONE;
}

bool texture_list_empty(const t_ob3d *x)
{
    const qor_symbol *first = x->texture[0];
    return x->texture_count <= 0 || !first || first == _vxl_sym_nothing || first == syms().none;
}

vxl_err set_texture(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const bool was_empty = texture_list_empty(x);
    const int64_t was_count = x->texture_count;
    vxl_ob3d_attr_offset_array_set(o, attr, argc, argv);
    if (was_empty != texture_list_empty(x) || was_count != x->texture_count)
        vxl_object_method(o, syms().rebuild_geometry);
    x->texturecount = x->texture_count;
    return VXL_ERR_NONE;
}

vxl_err set_capture(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    vxl_ob3d_attr_offset_array_set(o, attr, argc, argv);
    // Entering again files the object among capturing or ordinary clients.
    if (x->drawto != _vxl_sym_nothing && x->context_symbol && x->context_symbol != _vxl_sym_nothing)
        vxl_gl_scenegraph_enter(x, &x->context_symbol->s_thing);
    return VXL_ERR_NONE;
}

void texture_planes(t_ob3d *x)
{
    const double r = x->texrotate, zx = x->texzoom[0], zy = x->texzoom[1];
    x->tex_plane_s[0] = float(std::cos(r) / (2 * zx));
    x->tex_plane_s[1] = float(-std::sin(r) / (2 * zx));
    x->tex_plane_s[3] = x->texanchor[0];
    x->tex_plane_t[0] = float(std::sin(r) / (2 * zy));
    x->tex_plane_t[1] = float(std::cos(r) / (2 * zy));
    x->tex_plane_t[3] = x->texanchor[1];
}

vxl_err set_tex_generation(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    store_some(o, attr, argc, argv, 2);
    texture_planes(x);
    return VXL_ERR_NONE;
}

vxl_err set_shader(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    x->shader = first_sym(argc, argv);
    if (x->shader != _vxl_sym_nothing)
        x->bind_flags = (x->bind_flags | VXL_OB3D_BIND_SHADER) & ~int64_t(VXL_OB3D_BIND_INTERNAL);
    else
        x->bind_flags &= ~int64_t(VXL_OB3D_BIND_SHADER);
    return VXL_ERR_NONE;
}

vxl_err set_material(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    x->material = first_sym(argc, argv);
    if (x->material == _vxl_sym_nothing) {
        x->bind_flags &= ~int64_t(VXL_OB3D_BIND_MATERIAL);
        return VXL_ERR_NONE;
    }
    x->bind_flags = (x->bind_flags | VXL_OB3D_BIND_MATERIAL) & ~int64_t(VXL_OB3D_BIND_INTERNAL);
    const syms_t &s = syms();
    set_long(o, s.lighting_enable, 1);
    set_long(o, s.auto_material, 0);
    set_long(o, s.fog, 1);
    return VXL_ERR_NONE;
}

vxl_err set_name(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *n = first_sym(argc, argv);
    if (n == x->name)
        return VXL_ERR_NONE;
    if (n == _vxl_sym_nothing)
        return VXL_ERR_GENERIC; // an object always keeps a registered name
    if (vxl_object_findregistered(n)) {
        vxl_object_error(o, "name %s already in use. ob3d does not allow multiple bindings", n->s_name);
        return VXL_ERR_GENERIC;
    }
    const bool had_name = x->name && x->name != _vxl_sym_nothing;
    if (had_name && x->qorob)
        vxl_object_detach(x->name, x->qorob);
    if (had_name)
        vxl_object_unregister(o);
    void *registered = vxl_object_register(o, n);
    if (!registered)
        return VXL_ERR_GENERIC;
    x->name = n;
    if (x->qorob) {
        vxl_object_attach(n, x->qorob);
        qor_vxl_obex_vxlob_set(x->qorob, registered);
    }
    if (void *node = anim_node(x)) {
        set_sym(node, syms().target, _vxl_sym_nothing);
        set_sym(node, syms().target, n);
    }
    return VXL_ERR_NONE;
}

vxl_err set_boundcalc(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    x->boundcalc = atom_getlong(argv) < 1 ? 0 : 1;
    if (x->boundcalc)
        if (void *cache = vxl_object_method(o, syms().get_cache, syms().vertex))
            vxl_object_method(o, syms().calcbounds, nullptr, cache);
    return VXL_ERR_NONE;
}

vxl_err set_bounds(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    for (long i = 0; i < 6; ++i)
        x->bounds[i] = argv && i < argc ? float(atom_getfloat(&argv[i])) : 0.0f;
    x->bounds_dirty = 1;
    return VXL_ERR_NONE;
}

vxl_err get_color4(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const long n = room(argc, argv, 4);
    if (n < 0)
        return VXL_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; ++i)
        atom_setfloat(&(*argv)[i], x->color[i]);
    *argc = n;
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

// ---- generic accessors ----

VXL_API vxl_err vxl_ob3d_attr_offset_get(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (room(argc, argv, 1) < 0)
        return VXL_ERR_OUT_OF_MEM;
    *argc = 1;
    put(locate(x, attr), 0, *argv);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_attr_offset_set(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc > 0 && argv)
        store(locate(x, attr), 0, argv);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_attr_offset_array_get(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const place p = locate(x, attr);
    const long count = p.count ? long(std::clamp<int64_t>(*p.count, 0, p.size)) : p.size;
    const long n = room(argc, argv, count);
    if (n < 0)
        return VXL_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; ++i)
        put(p, i, &(*argv)[i]);
    *argc = n;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_attr_offset_array_set(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const place p = locate(x, attr);
    const long n = argv ? std::clamp(argc, 0L, p.size) : 0;
    for (long i = 0; i < n; ++i)
        store(p, i, &argv[i]);
    if (p.count)
        *p.count = n;
    else if (p.base && p.type)
        std::memset(p.base + size_t(n) * p.type->size, 0, size_t(p.size - n) * p.type->size);
    return VXL_ERR_NONE;
}

// ---- the record's accessors ----

VXL_API void *ob3d_vxlob_get(t_ob3d *x) { return x ? x->vxlob : nullptr; }
VXL_API void *ob3d_patcher_get(t_ob3d *x) { return x ? x->patcher : nullptr; }
VXL_API long ob3d_auto_get(t_ob3d *x) { return x ? long(x->automatic) : 0; }
VXL_API long ob3d_enable_get(t_ob3d *x) { return x ? long(x->enable) : 0; }
VXL_API long ob3d_ui_get(t_ob3d *x) { return x ? long(x->has_ui) : 0; }
VXL_API void *ob3d_outlet_get(t_ob3d *x) { return x ? x->outlet : nullptr; }
VXL_API long ob3d_dirty_get(t_ob3d *x) { return x ? long(x->dirty) : 0; }
VXL_API void *ob3d_render_ptr_get(t_ob3d *x) { return x ? x->render_ptr : nullptr; }

VXL_API void ob3d_dirty_set(t_ob3d *x, long v)
{
    if (x)
        x->dirty = v;
}

VXL_API void ob3d_dest_dim_set(t_ob3d *x, long width, long height)
{
    if (x) {
        x->dest_dim[0] = width;
        x->dest_dim[1] = height;
    }
}

VXL_API void ob3d_dest_dim_get(t_ob3d *x, long *width, long *height)
{
    if (!x)
        return;
    if (width)
        *width = long(x->dest_dim[0]);
    if (height)
        *height = long(x->dest_dim[1]);
}

VXL_API void ob3d_render_ptr_set(t_ob3d *x, void *render)
{
    if (x)
        x->render_ptr = render;
}

VXL_API long ob3d_is_capturing(t_ob3d *x)
{
    return x && x->capture_count > 0 && x->capture[0] && x->capture[0] != _vxl_sym_nothing ? 1 : 0;
}

VXL_API void ob3d_set_color(t_ob3d *x, const float *rgba)
{
    if (!x || !rgba)
        return;
    std::copy_n(rgba, 4, x->color);
    std::copy_n(rgba, 4, x->mat_diffuse);
    touch(x->vxlob, syms().mat_diffuse);
}

VXL_API long ob3d_get_color(t_ob3d *x, float *rgba)
{
    if (!x || !rgba)
        return 0;
    std::copy_n(x->color, 4, rgba);
    return 4;
}

VXL_API long ob3d_texture_count(t_ob3d *x)
{
    return long(x->texture_count);
}

} // extern "C"

// ---- the table of vxl_ob3d_setup ----

namespace vxl::ob3d {
namespace {

constexpr long deferred = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW; // 0x8040000
constexpr long user_hidden = QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER; // 0x300
constexpr long hidden = deferred | user_hidden;                                 // 0x8040300

constexpr long NOT_RENDER_CLASS = 1L << 62; // not on the class named "vxl_gl_render"

#define F(f) offsetof(t_ob3d, f)
#define G(fn) reinterpret_cast<vxl_attr_getter>(fn)
#define SETF(fn) reinterpret_cast<vxl_attr_setter>(fn)

constexpr vxl_attr_getter g_scalar = vxl_ob3d_attr_offset_get;
constexpr vxl_attr_getter g_array = vxl_ob3d_attr_offset_array_get;
constexpr vxl_attr_setter s_scalar = vxl_ob3d_attr_offset_set;
constexpr vxl_attr_setter s_array = vxl_ob3d_attr_offset_array_set;

// need: bits that must all be set; skip: bits of which none may be set.
#define ROW(name, type, size, off, coff, need, skip, flags, get, set, cat, label, style, enumvals, basic)       \
    attr_row { name, &_vxl_sym_##type, size, off, coff, need, skip, flags, get, set, {cat, label, style, enumvals, basic} }
#define LONG(name, need, skip, flags, cat, label, style, basic)                                                \
    ROW(#name, long, 0, F(name), 0, need, skip, flags, g_scalar, s_scalar, cat, label, style, nullptr, basic)
#define FLOATS(name, n, need, skip, cat, label, style, basic)                                                 \
    ROW(#name, float32, n, F(name), 0, need, skip, deferred, g_array, s_array, cat, label, style, nullptr, basic)

const char *const ortho_items = "Off (Perspective)|Orthographic (Lens Angle)|Orthographic (No Lens Angle)";
const char *const reset_items = "Off|Orthographic (Aspect Preserve)|Orthographic (Normalize Both Axes)|"
                                "Perspective (Aspect Preserve)|Perspective (Normalize Both Axes)";

const attr_row table[] = {
    ROW("texturecount", long, 0, F(texturecount), 0, 0, 0x8, user_hidden, g_scalar, s_scalar, false, nullptr, nullptr, nullptr, false),
    ROW("drawto", symbol, 0, F(drawto), 0, 0, 0x2000, deferred, g_scalar, vxl_ob3d_dest_name_set, true, "Drawto", nullptr, nullptr, true),
    ROW("layer", long, 0, F(layer), 0, 0, 0x2000, deferred, g_scalar, set_layer, true, "Layer", nullptr, nullptr, true),
    ROW("animmode", symbol, 0, F(animmode), 0, 0, 0x2000, deferred, g_scalar, s_scalar, true, "Anim Mode", "enum", "local parent world", false),
    ROW("anim", symbol, 0, F(anim), 0, 0, 0x2000, deferred, g_scalar, set_anim, true, "Anim", nullptr, nullptr, false),
    ROW("filterclass", symbol, 0, F(filterclass), 0, 0, 0x2000, deferred, g_scalar, set_filterclass, true, "Filterclass", nullptr, nullptr, false),
    ROW("rotate_order", symbol, 0, F(rotate_order), 0, 0x2000, 0, deferred, g_scalar, s_scalar, false, "Rotate Order", "enum", "auto xyz xzy yxz yzx zxy zyx", false),
    ROW("anim", symbol, 0, F(anim), 0, 0x2000, 0, hidden, g_scalar, set_anim, false, nullptr, nullptr, nullptr, false),
    ROW("camera", float32, 3, F(camera), 0, 0x1000, 0, deferred, g_array, set_camera_attr, false, "Camera", nullptr, nullptr, true),
    ROW("lookat", float32, 3, F(lookat), 0, 0x1000, 0, deferred, g_array, set_camera_attr, false, "Lookat", nullptr, nullptr, false),
    ROW("up", float32, 3, F(up), 0, 0x1000, 0, deferred, g_array, set_camera_attr, false, "Up", nullptr, nullptr, false),
    ROW("lens_angle", float32, 0, F(lens_angle), 0, 0x1000, 0, deferred, g_scalar, set_camera_attr, false, "Lens Angle", nullptr, nullptr, false),
    ROW("near_clip", float32, 0, F(near_clip), 0, 0x1000, 0, deferred, g_scalar, set_camera_attr, false, "Near Clip", nullptr, nullptr, false),
    ROW("far_clip", float32, 0, F(far_clip), 0, 0x1000, 0, deferred, g_scalar, set_camera_attr, false, "Far Clip", nullptr, nullptr, false),
    ROW("ortho", long, 0, F(ortho), 0, 0x1000, 0, deferred, g_scalar, set_camera_attr, true, "Ortho", "enumindex", ortho_items, false),
    ROW("apply_transform", long, 0, F(apply_transform), 0, 0, 0, hidden, g_scalar, s_scalar, false, "Apply Transform", nullptr, nullptr, false),
    LONG(enable, 0, 0, deferred, true, "Enable", "onoff", true),
    ROW("dest_dim", long, 2, F(dest_dim), 0, 0, 0, deferred, g_array, s_array, true, "Dest Dim", nullptr, nullptr, false),
    ROW("position", float32, 3, 0, 0, 0, 0, deferred, get_node_attr, set_node_attr, true, "Position", nullptr, nullptr, true),
    ROW("anchor", float32, 3, 0, 0, 0, 0, deferred, get_node_attr, set_node_attr, true, "Anchor", nullptr, nullptr, false),
    ROW("quat", float32, 4, 0, 0, 0, 0x1, deferred, get_node_attr, set_node_attr, true, "Quat", nullptr, nullptr, false),
    ROW("rotate", float32, 4, 0, 0, 0, 0x1, deferred, get_node_attr, set_node_attr, true, "Rotate", nullptr, nullptr, true),
    ROW("rotatexyz", float32, 3, 0, 0, 0, 0x1, deferred, get_node_attr, set_rotatexyz, true, "Rotate XYZ", nullptr, nullptr, false),
    ROW("scale", float32, 3, 0, 0, 0, 0x1, deferred, get_node_attr, set_node_attr, true, "Scale", nullptr, nullptr, true),
    LONG(viewalign, 0, 0x1, deferred, true, "View Align", "onoff", false),
    ROW("transform_reset", long, 0, F(transform_reset), 0, 0, 0x1, deferred, g_scalar, s_scalar, true, "Transform Reset", "enumindex", reset_items, false),
    ROW("gl_color", float32, 4, F(color), 0, 0, 0x4000, deferred, get_color4, set_gl_color, true, "Color", "rgba", nullptr, true),
    ROW("color", float32, 4, F(color), 0, 0, 0x4000, deferred, get_color4, set_color, true, nullptr, "rgba", nullptr, false),
    FLOATS(aux_color, 4, 0, 0x4000, true, "Aux Color", "rgba", false),
    LONG(smooth_shading, 0, 0x4000, deferred, true, "Smooth Shading", "onoff", false),
    ROW("poly_mode", long, 2, F(poly_mode), 0, 0, 0x2, deferred, g_array, s_array, true, "Poly Mode", nullptr, nullptr, false),
    ROW("cull_face", long, 0, F(cull_face), 0, 0, 0x2, deferred, g_scalar, s_scalar, true, "Cull Face", "enumindex", "Off Back Front", false),
    ROW("point_size", float32, 0, F(point_size), 0, 0, 0x2, deferred, g_scalar, s_scalar, true, "Point Size", nullptr, nullptr, false),
    ROW("line_width", float32, 0, F(line_width), 0, 0, 0x2, deferred, g_scalar, s_scalar, true, "Line Width", nullptr, nullptr, false),
    LONG(depth_enable, 0, 0x80, deferred, true, "Depth Enable", "onoff", true),
    LONG(depth_write, 0, 0x80, deferred, true, "Depth Write", "onoff", false),
    LONG(depth_clear, NOT_RENDER_CLASS, 0x80, deferred, true, "Depth Clear", "onoff", false),
    ROW("blend_mode", long, 2, F(blend_mode), 0, 0, 0x4, deferred, g_array, set_blend_mode, true, "Blend Mode", nullptr, nullptr, false),
    LONG(blend_enable, 0, 0x4, deferred, true, "Blend Enable", "onoff", true),
    ROW("blend", symbol, 0, F(blend), 0, 0, 0x4, deferred, g_scalar, set_blend, true, "Blend", "enum",
        "add multiply screen exclusion colorblend alphablend coloradd alphaadd", true),
    LONG(antialias, 0, 0x100, deferred, true, "Antialias", "onoff", false),
    LONG(fog, 0, 0x200, deferred, true, "Fog", "onoff", false),
    FLOATS(fog_params, 7, 0, 0x200, true, "Fog Params", nullptr, false),
    ROW("fog_color", float32, 4, F(fog_params), 0, 0, 0x200, deferred, g_array, set_fog_part, true, "Fog Color", "rgba", nullptr, false),
    ROW("fog_range", float32, 2, F(fog_params) + 5 * sizeof(float), 0, 0, 0x200, deferred, g_array, set_fog_part, true, "Fog Range", nullptr, nullptr, false),
    ROW("fog_density", float32, 0, F(fog_params) + 4 * sizeof(float), 0, 0, 0x200, deferred, g_scalar, s_scalar, true, "Fog Density", nullptr, nullptr, false),
    FLOATS(light_global_ambient, 4, 0x800, 0, false, "Light Global Ambient", "rgba", false),
    FLOATS(light_ambient, 4, 0x800, 0, false, "Light Ambient", "rgba", false),
    FLOATS(light_diffuse, 4, 0x800, 0, false, "Light Diffuse", "rgba", true),
    FLOATS(light_specular, 4, 0x800, 0, false, "Light Specular", "rgba", true),
    FLOATS(light_position, 4, 0x800, 0, false, "Light Position", nullptr, true),
    LONG(two_sided, 0, 0x400, deferred, true, "Two Sided Lighting", "onoff", false),
    LONG(lighting_enable, 0, 0x400, deferred, true, "Lighting Enable", "onoff", false),
    LONG(shadow_caster, 0, 0x400, deferred, true, "Shadow Caster", "onoff", false),
    LONG(auto_material, 0, 0x400, deferred, true, "Auto Material", "onoff", false),
    ROW("shininess", float32, 0, F(shininess), 0, 0, 0x400, deferred, g_scalar, s_scalar, true, "Shininess", nullptr, nullptr, false),
    FLOATS(mat_ambient, 4, 0, 0x400, true, "Mat Ambient", "rgba", false),
    FLOATS(mat_diffuse, 4, 0, 0x400, true, "Mat Diffuse", "rgba", false),
    FLOATS(mat_specular, 4, 0, 0x400, true, "Mat Specular", "rgba", false),
    FLOATS(mat_emission, 4, 0, 0x400, true, "Mat Emission", "rgba", false),
    ROW("matfile", symbol, 0, F(matfile), 0, 0, 0x400, deferred, g_scalar, set_matfile, true, "Mat File", nullptr, nullptr, false),
    ROW("texture", symbol, VXL_OB3D_MAX_TEXTURES, F(texture), F(texture_count), 0, 0x8, deferred, g_array, set_texture, true, "Texture", nullptr, nullptr, false),
    ROW("capture", symbol, VXL_OB3D_MAX_TEXTURES, F(capture), F(capture_count), 0, 0x8, deferred, g_array, set_capture, true, "Capture", nullptr, nullptr, false),
    ROW("tex_map", long, 0, F(tex_map), 0, 0, 0x8, deferred, g_scalar, s_scalar, true, "Tex Map", "enumindex", "Off|Object Plane|Sphere Map|Eye Plane", false),
    FLOATS(tex_plane_s, 4, 0, 0x8, true, "Tex Plane S", nullptr, false),
    FLOATS(tex_plane_t, 4, 0, 0x8, true, "Tex Plane T", nullptr, false),
    ROW("texrotate", float32, 0, F(texrotate), 0, 0, 0x8, deferred, g_scalar, set_tex_generation, true, "Tex Rotate", nullptr, nullptr, false),
    ROW("texzoom", float32, 2, F(texzoom), 0, 0, 0x8, deferred, g_array, set_tex_generation, true, "Tex Zoom", nullptr, nullptr, false),
    ROW("texanchor", float32, 2, F(texanchor), 0, 0, 0x8, deferred, g_array, set_tex_generation, true, "Tex Anchor", nullptr, nullptr, false),
    LONG(axes, 0, 0, deferred, true, "Axes", "onoff", false),
    ROW("shader", symbol, 0, F(shader), 0, 0, 0x10000, deferred, g_scalar, set_shader, true, "Shader", nullptr, nullptr, false),
    ROW("material", symbol, 0, F(material), 0, 0, 0x10000, deferred, g_scalar, set_material, true, "Material", nullptr, nullptr, false),
    LONG(inherit_poly, 0, 0, deferred, true, "Inherit Poly", "onoff", false),
    LONG(inherit_depth, 0, 0, deferred, true, "Inherit Depth", "onoff", false),
    LONG(inherit_fog, 0, 0, deferred, true, "Inherit Fog", "onoff", false),
    LONG(inherit_color, 0, 0, deferred, true, "Inherit Color", "onoff", false),
    LONG(inherit_texture, 0, 0, deferred, true, "Inherit Texture", "onoff", false),
    LONG(inherit_material, 0, 0, deferred, true, "Inherit Material", "onoff", false),
    LONG(inherit_transform, 0, 0, deferred, true, "Inherit Transform", "onoff", false),
    LONG(inherit_all, 0, 0, deferred, true, "Inherit All", "onoff", false),
    ROW("matrixoutput", long, 0, F(matrixoutput), 0, 0, 0x10, deferred, g_scalar, s_scalar, false, "Matrix Output", "enumindex", "Off|On|On With Transform", false),
    LONG(automatic, 0, 0x20, deferred, true, "Automatic", "onoff", false),
    ROW("name", symbol, 0, F(name), 0, 0, 0, deferred, g_scalar, set_name, true, "Name", nullptr, nullptr, false),
    ROW("boundcalc", long, 0, F(boundcalc), 0, 0, 0x80000, deferred, g_scalar, set_boundcalc, true, "Bound Calc", "onoff", nullptr, false),
    ROW("bounds", float32, 6, F(bounds), 0, 0, 0x80000, deferred, g_array, set_bounds, true, "Bounds", nullptr, nullptr, false),
    ROW("aabb", float32, 6, F(aabb), 0, 0, 0x80000, hidden, g_array, s_array, true, "AABB", nullptr, nullptr, false),
    LONG(drawbounds, 0, 0x80000, deferred, true, "Draw Bounds", "onoff", false),
    ROW("override", long, 0, F(override_mask), 0, 0, 0, hidden, g_scalar, s_scalar, false, nullptr, nullptr, nullptr, false),
    LONG(implicit_context, 0, 0, hidden, false, nullptr, nullptr, false),
};

#undef FLOATS
#undef LONG
#undef ROW
#undef SETF
#undef G
#undef F

} // namespace

void *make_attr(const attr_row &r, long flags)
{
    auto arg = [](intptr_t v) { return reinterpret_cast<void *>(v); };
    auto fn = [](auto f) { return reinterpret_cast<void *>(f); };
    if (r.size > 0)
        return vxl_object_new(_vxl_sym_vxl_attr_offset_array, const_cast<char *>(r.name), *r.type, arg(r.size),
                              arg(flags), fn(r.get), fn(r.set), arg(intptr_t(r.count_offset)), arg(intptr_t(r.offset)));
    return vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>(r.name), *r.type, arg(flags), fn(r.get),
                          fn(r.set), arg(intptr_t(r.offset)));
}

namespace {

bool applies(const attr_row &r, long flags, bool render_class)
{
    const long need = r.need & ~NOT_RENDER_CLASS;
    if ((r.need & NOT_RENDER_CLASS) && render_class)
        return false;
    return (flags & need) == need && !(flags & r.skip);
}

} // namespace

std::span<const attr_row> attr_table()
{
    return table;
}

long add_attributes(qor_class *c, long flags, bool with_finder)
{
    const bool render_class = vxl_class_nameget(c) == syms().vxl_gl_render;
    long added = 0;
    for (const attr_row &r : table) {
        const bool fallback_row = r.name == std::string_view("override") || r.name == std::string_view("implicit_context");
        if (!with_finder && !fallback_row)
            continue;
        if (!applies(r, flags, render_class))
            continue;
        void *a = make_attr(r, with_finder ? r.flags : user_hidden);
        if (!a)
            continue;
        if (r.name == std::string_view("shininess"))
            vxl_attr_addfilterset_clip(a, 0, 255, 1, 1);
        if (vxl_class_addattr(c, a) == VXL_ERR_NONE)
            ++added;
        if (with_finder)
            attach_metadata(c, r);
    }
    return added;
}

// A label or enumeration item of more than one word is quoted once more so
// that the host parses it as one word; items of a list given with '|' are
// joined by blanks.
std::string metadata_text(const char *text, bool items)
{
    auto quoted = [](std::string_view w) {
        std::string q;
        const bool several = w.find(' ') != std::string_view::npos;
        if (several)
            q.push_back('"');
        q.append(w);
        if (several)
            q.push_back('"');
        return q;
    };
    const std::string_view t(text);
    if (!items || t.find('|') == std::string_view::npos)
        return items ? std::string(t) : quoted(t);
    std::string out;
    for (size_t start = 0;;) {
        const size_t bar = t.find('|', start);
        if (!out.empty())
            out += ' ';
        out += quoted(t.substr(start, bar - start));
        if (bar == std::string_view::npos)
            return out;
        start = bar + 1;
    }
}

std::vector<metadata_item> metadata_of(const attr_row &r)
{
    // Labels and item lists are parsed by the host, so quoted items stay one word.
    std::vector<metadata_item> out;
    if (r.meta.category)
        out.push_back({"category", _vxl_sym_symbol, "OB3D"});
    if (r.meta.label)
        out.push_back({"label", _vxl_sym_atom, metadata_text(r.meta.label, false)});
    if (r.meta.style)
        out.push_back({"style", _vxl_sym_symbol, r.meta.style});
    if (r.meta.enumvals)
        out.push_back({"enumvals", _vxl_sym_atom, metadata_text(r.meta.enumvals, true)});
    if (r.meta.basic)
        out.push_back({"basic", _vxl_sym_long, "1"});
    return out;
}

void attach_metadata(qor_class *c, const attr_row &r)
{
    for (const metadata_item &m : metadata_of(r))
        class_attr_addattr_parse(c, r.name, m.name, m.type, 0, m.text.c_str());
}

} // namespace vxl::ob3d

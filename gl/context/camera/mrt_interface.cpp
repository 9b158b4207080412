// The multiple-render-target interface: up to 32 capture textures of one
// owner (a camera), whose names become the owner's capture names.
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/camera.h"
#include "vexil/scenegraph_lights.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace {

// Keeps a set of capture textures in step with a count and publishes their names in the owner's 3D
// record. A new count enters through set_capture, and update_textures then makes or frees
// textures, rewrites the names, enters the record into its scene graph again and refreshes the
// materials. The size, type, colour, name and destination attributes have no storage here: they
// are read from texture 0 and written to the textures themselves. Texture 0 therefore exists from
// construction, even while the count is 0. The class has to be set up by the init function before
// an interface can be allocated.
qor_class *mrt_class = nullptr;

#define MRT_SYMBOLS(S, T) S(flip) S(erase_color) S(atomarray) S(nobox)
VXL_SYMBOLS(syms, MRT_SYMBOLS);

vxl_gl_mrt_interface *as_mrt(void *o)
{
    return static_cast<vxl_gl_mrt_interface *>(o);
}

// A null context becomes the empty destination symbol. Flip is switched off on each new texture.
// The answer is null when creation fails, and callers store that null in the slot, so slots are
// tested before use.
void *make_texture(qor_symbol *context)
{
    void *t = vxl_object_new(ps_vxl_gl_texture, context ? context : _vxl_sym_nothing);
    if (t)
        vxl_attr_setlong(t, syms().flip, 0);
    return t;
}

// Asked of the owner at each call, so a changed destination is picked up without being stored
// here. The fallback spares callers a null test.
qor_symbol *owner_drawto(vxl_gl_mrt_interface *x)
{
    qor_symbol *d = x->owner ? vxl_attr_getsym(x->owner, ps_drawto) : nullptr;
    return d ? d : _vxl_sym_nothing;
}

// Textures 1 to capture - 1 that exist, for the setters that reach them all.
template <class F> void each_in_use(vxl_gl_mrt_interface *x, F f)
{
    // Texture 0 stands outside the loop because it takes settings even at capture 0. With capture
    // 3 the function is called for slots 0, 1 and 2, less the empty ones.
    if (x->textures[0])
        f(x->textures[0]);
    for (long i = 1; i < std::min<int64_t>(x->capture, VXL_GL_MRT_MAX); ++i)
        if (x->textures[i])
            f(x->textures[i]);
}

// Brings all 32 slots in line with the count in one pass. Going from 3 to 1 frees slots 1 and 2;
// texture 0 is kept whatever the count, since the attributes are read from it.
void update_textures(vxl_gl_mrt_interface *x)
{
    qor_symbol *context = owner_drawto(x);
    // Read before the loop so that textures made in it get the type of texture 0.
    qor_symbol *type = x->textures[0] ? vxl_attr_getsym(x->textures[0], _vxl_sym_type) : nullptr;
    t_ob3d *r = vxl_ob3d_get_ob3d(x->owner);
    for (long i = 0; i < VXL_GL_MRT_MAX; ++i) {
        if (!x->textures[i] && i < x->capture) {
            x->textures[i] = make_texture(context);
            if (x->textures[i] && type)
                vxl_attr_setsym(x->textures[i], _vxl_sym_type, type);
        } else if (i > 0 && x->textures[i] && i >= x->capture) {
            vxl_object_free(x->textures[i]);
            x->textures[i] = nullptr;
        }
        // Names are rewritten for every slot, not just the changed ones, so the record keeps no
        // name of a texture freed above. At capture 0 even texture 0's name is withdrawn, though
        // the texture stays.
        if (r) {
            void *t = i < x->capture ? x->textures[i] : nullptr;
            qor_symbol *n = t ? vxl_attr_getsym(t, _vxl_sym_name) : nullptr;
            r->capture[i] = n ? n : _vxl_sym_nothing;
        }
    }
    if (r) {
        r->capture_count = x->capture;
        // Filed again among capturing or ordinary clients, as a capture change does.
        if (void **slot = vxl::sg::graph_slot(r->context_symbol); slot && r->drawto != _vxl_sym_nothing)
            vxl_gl_scenegraph_enter(r, slot);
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
    // Material objects limit the count to 3: asking for 5 posts the message and leaves the old
    // count and textures as they were.
    vxl_gl_scenegraph *g = vxl::sg::graph_named(owner_drawto(x));
    if (g && g->materials && linklist_getsize(g->materials) > 0 && n >= 4) {
        vxl_object_post(x->owner, "when context contains material objects, max capture count is %ld", 3L);
        return VXL_ERR_NONE;
    }
    if (n == x->capture)
        return VXL_ERR_NONE;
    // Stored first, because update_textures takes its target count from the field.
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
    // A missing texture, a failed read or a negative count all end as zero values, not as an
    // error.
    if (!texture || object_attr_getvalueof(texture, name, &n, &vals) || n < 0)
        n = 0;
    qor_atom *dst = nullptr;
    const vxl_err e = vxl::give_atoms(n, argc, argv, &dst);
    // The length is the count that give_atoms left in *argc, so the copy keeps to what was granted
    // in dst. The array read from the texture belongs to this function and is released whether or
    // not the grant worked.
    if (e == VXL_ERR_NONE)
        std::copy_n(vals, *argc, dst);
    sysmem_freeptr(vals);
    return e;
}

// Width and height: the texture's third size is no capture size.
vxl_err get_dim(void *o, void *, long *argc, qor_atom **argv)
{
    const vxl_err e = forward_get(as_mrt(o)->textures[0], _vxl_sym_dim, argc, argv);
    if (e == VXL_ERR_NONE)
        *argc = std::min(*argc, 2L);
    return e;
}

// Missing values fall back to 320 by 240: a single 512 gives 512 by 240, and no arguments give the
// full default. Further values are dropped.
vxl_err set_dim(void *o, void *, long argc, qor_atom *argv)
{
    qor_atom dim[2];
    atom_setlong(&dim[0], 320);
    atom_setlong(&dim[1], 240);
    for (long i = 0; argv && i < std::min(argc, 2L); ++i)
        atom_setlong(&dim[i], atom_getlong(&argv[i]));
    each_in_use(as_mrt(o), [&](void *t) { object_attr_setvalueof(t, _vxl_sym_dim, 2, dim); });
    return VXL_ERR_NONE;
}

vxl_err get_type(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], _vxl_sym_type, argc, argv);
}

vxl_err set_type(void *o, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    each_in_use(as_mrt(o), [&](void *t) { object_attr_setvalueof(t, _vxl_sym_type, 1, argv); });
    return VXL_ERR_NONE;
}

vxl_err get_erase_color(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], syms().erase_color, argc, argv);
}

// Missing components come from opaque black, so 1 0 0 is stored as 1 0 0 1. The colour goes to
// texture 0 alone, unlike the size and type.
vxl_err set_erase_color(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mrt_interface *x = as_mrt(o);
    if (argc < 1 || !argv || !x->textures[0])
        return VXL_ERR_NONE;
    float c[4] = {0, 0, 0, 1};
    for (long i = 0; i < std::min(argc, 4L); ++i)
        c[i] = float(atom_getfloat(&argv[i]));
    vxl_attr_setfloat_array(x->textures[0], syms().erase_color, 4, c);
    return VXL_ERR_NONE;
}

vxl_err get_out_name(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], _vxl_sym_name, argc, argv);
}

vxl_err set_out_name(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mrt_interface *x = as_mrt(o);
    if (x->textures[0] && argc > 0 && argv)
        object_attr_setvalueof(x->textures[0], _vxl_sym_name, 1, argv);
    return VXL_ERR_NONE;
}

vxl_err get_drawto(void *o, void *, long *argc, qor_atom **argv)
{
    return forward_get(as_mrt(o)->textures[0], ps_drawto, argc, argv);
}

// An empty argument list is passed on as the empty symbol, so clearing the attribute also clears
// it on the textures.
vxl_err set_drawto(void *o, void *, long argc, qor_atom *argv)
{
    qor_atom v;
    atom_setsym(&v, argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing);
    each_in_use(as_mrt(o), [&](void *t) { object_attr_setvalueof(t, ps_drawto, 1, &v); });
    return VXL_ERR_NONE;
}

// ---- the message and the class ----

vxl_err m_gettargetnames(void *o, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    // Counts up to the first empty slot, so a texture that could not be made ends the list early.
    // With nothing to report, rv is left untouched.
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
    if (void *array = object_new(syms().nobox, syms().atomarray, vxl::as_arg(n), names))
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
    // If this fails the interface is still returned; its getters then answer zero values.
    x->textures[0] = make_texture(context);
    return x;
}

// The owner is only referred to, so it is not released here.
void mrt_free(vxl_gl_mrt_interface *x)
{
    for (void *&t : x->textures) {
        vxl_object_free(t);
        t = nullptr;
    }
}

const vxl::method_row methods[] = {
    {"gettargetnames", QOR_METHOD(m_gettargetnames), QOR_A_GIMMEBACK},
};

using vxl::attr_deferred;
// The capture and adapt rows have an offset because their values are fields. The other rows need
// both a getter and a setter, since their values live in the textures.
const vxl::attr_row attrs[] = {
    {.name = "capture", .type = &_vxl_sym_long, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_mrt_interface, capture), .set = QOR_METHOD(set_capture),
     .ui = {.label = "Capture", .basic = true}},
    {.name = "adapt", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(vxl_gl_mrt_interface, adapt),
     .ui = {.label = "Adapt", .style = "onoff"}},
    {.name = "dim", .type = &_vxl_sym_long, .flags = attr_deferred, .size = 2, .get = QOR_METHOD(get_dim),
     .set = QOR_METHOD(set_dim), .ui = {.label = "Dim", .basic = true}},
    {.name = "type", .type = &_vxl_sym_symbol, .flags = attr_deferred, .get = QOR_METHOD(get_type),
     .set = QOR_METHOD(set_type),
     .ui = {.label = "Type", .style = "enum", .enumvals = "auto char long half float float16 float32", .basic = true}},
    {.name = "erase_color", .type = &_vxl_sym_float32, .flags = attr_deferred, .size = 4,
     .get = QOR_METHOD(get_erase_color), .set = QOR_METHOD(set_erase_color),
     .ui = {.label = "Erase Color", .style = "rgba", .basic = true}},
    {.name = "out_name", .type = &_vxl_sym_symbol, .flags = attr_deferred, .get = QOR_METHOD(get_out_name),
     .set = QOR_METHOD(set_out_name), .ui = {.label = "Out Name"}},
    {.name = "drawto", .type = &_vxl_sym_symbol, .flags = attr_deferred, .get = QOR_METHOD(get_drawto),
     .set = QOR_METHOD(set_drawto)},
};

} // namespace

extern "C" VXL_API long vxl_gl_mrt_interface_init(void)
{
    // A repeated call leaves the registered class alone.
    if (mrt_class)
        return 0;
    mrt_class = vxl::register_class({"vxl_gl_mrt_interface", QOR_METHOD(mrt_new), QOR_METHOD(mrt_free),
                                     sizeof(vxl_gl_mrt_interface), QOR_A_CANT, methods, attrs});
    return 0;
}

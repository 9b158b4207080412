// The 3D-object record: class set-up with its finder cell and methods, the
// life of a record, and the draw methods.
#include "gl/context/object/ob3d.hpp"
#include "gl/context/gl_core.hpp"
#include "gl/context/object/ob3d_attr.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/anim_node.h"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/glchunk.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/ob3d_draw.h"
#include "vexil/ob3d_io.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>


using namespace vxl::ob3d;

namespace {

// An object that may draw: it has a record with an owner and is enabled.
t_ob3d *drawable(void *o)
{
    t_ob3d *x = record(o);
    return x && x->vxlob && x->enable ? x : nullptr;
}

// set_rotatexyz raises rotatexyz_pending while the record has no render_ptr. The draw methods call
// this first, so the waiting rotation is applied before anything is drawn. While render_ptr is
// still null the flag stays up and a later draw tries again.
void pending_rotation(t_ob3d *x)
{
    if (x->rotatexyz_pending && x->render_ptr)
        do_rotatexyz(x);
}

void set_floats(float *dst, std::initializer_list<float> v)
{
    std::copy(v.begin(), v.end(), dst);
}

// The callers return without ob3d_draw_end, so the active box is reset here. A record without a
// box of its own leaves it as it is.
vxl_err failed_begin(t_ob3d *x)
{
    if (x->qorob)
        vxl::gl::active_box() = nullptr;
    return VXL_ERR_GENERIC;
}

// ---- methods ----

void *m_get_offset(void *o)
{
    // 0 stands for "no 3D class". It cannot be mistaken for a real place, since vxl_ob3d_set
    // refuses offsets of 0 and below.
    const vxl_ob3d_finder *f = finder_of(o);
    return vxl::as_arg(f ? intptr_t(f->offset) : 0);
}

// Ordinary draw, which a renderer class ignores. With matrixoutput set, the class's "ob3d_draw"
// runs without begin and end, with the scene graph told which record is drawing. Otherwise the
// animation node is updated first, then the class draws between ob3d_draw_begin and ob3d_draw_end.
void *m_draw(void *o, qor_symbol *, long, qor_atom *)
{
    t_ob3d *x = drawable(o);
    if (!x || (class_flags(o) & VXL_OB3D_RENDERER))
        return nullptr;
    pending_rotation(x);
    const syms_t &s = syms();
    if (x->matrixoutput) {
        vxl_gl_scenegraph *g = record_scenegraph(x);
        if (!g) {
            vxl_object_error(o, "ob3d has no scenegraph");
            return vxl::as_arg(VXL_ERR_GENERIC);
        }
        // current_ob3d names this record just for the length of the class's draw. It must be
        // cleared afterwards, or the graph would go on pointing at a record that may since have
        // been freed.
        g->current_ob3d = x;
        vxl_object_method(o, s.ob3d_draw);
        g->current_ob3d = nullptr;
        return nullptr;
    }
    if (void *node = anim_node(x))
        vxl_object_method(node, s.update, nullptr);
    // The second argument is 1 here and 0 in draw_immediate. A non-zero result means the draw did
    // not start, so neither "ob3d_draw" nor the end may follow.
    if (ob3d_draw_begin(x, 1))
        return vxl::as_arg(failed_begin(x));
    vxl_object_method(o, s.ob3d_draw);
    ob3d_draw_end(x);
    return nullptr;
}

// Sends "ob3d_draw" without begin or end, so the class draws in whatever state the caller has set
// up. Just the active box is set around the call, and only for a record that has a box.
void *m_drawraw(void *o, qor_symbol *, long, qor_atom *)
{
    t_ob3d *x = drawable(o);
    if (!x)
        return nullptr;
    pending_rotation(x);
    if (x->qorob)
        vxl::gl::active_box() = x->qorob;
    vxl_object_method(o, syms().ob3d_draw);
    if (x->qorob)
        vxl::gl::active_box() = nullptr;
    return nullptr;
}

// The enable and owner test is made here and not in draw_immediate. Code that calls draw_immediate
// in place of the message has to make that test itself.
void *m_drawimmediate(void *o, qor_symbol *, long, qor_atom *)
{
    t_ob3d *x = drawable(o);
    return x ? vxl::ob3d::draw_immediate(o, x) : nullptr;
}

// Goes through the "texture" attribute and not the field, so set_texture keeps the counts in step
// and rebuilds geometry where needed.
void *m_gl_texture(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    object_attr_setvalueof(o, syms().texture, argc, argv);
    return nullptr;
}

void *m_do_ui(void *o, long ux, long uy)
{
    if (t_ob3d *x = record(o)) {
        // Stored before the message below is sent, so the class's "ob3d_ui" can read the position
        // from the record as well as from its arguments.
        x->ui_x = ux;
        x->ui_y = uy;
    }
    return vxl_object_method(o, syms().ob3d_ui, vxl::as_arg(ux), vxl::as_arg(uy));
}

void *m_render_ptr(void *o, void *render)
{
    if (t_ob3d *x = record(o))
        x->render_ptr = render;
    return nullptr;
}

void *m_get_render_ptr(void *o)
{
    t_ob3d *x = record(o);
    return x ? x->render_ptr : nullptr;
}

void *m_get_chunk(void *o, void **out)
{
    t_ob3d *x = record(o);
    if (!x)
        return vxl::as_arg(VXL_ERR_GENERIC);
    if (out)
        *out = x->output_chunk;
    return nullptr;
}

void *m_getpatcher(void *o)
{
    t_ob3d *x = record(o);
    return x ? x->patcher : nullptr;
}

void *m_release_implicit(void *o)
{
    // Just an implicit context is given up. An object that was given its drawto by name keeps it.
    if (t_ob3d *x = record(o); x && x->implicit_context)
        set_sym(o, syms().drawto, _vxl_sym_nothing);
    return nullptr;
}

// The animation messages go to the node with the object's animmode.
void *m_anim(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    t_ob3d *x = record(o);
    void *node = anim_node(x);
    if (!node)
        return nullptr;
    // Written before every forwarded message, so a change of the object's animmode takes effect
    // with the next one.
    set_sym(node, syms().animmode, x->animmode);
    return vxl_object_method(node, msg, vxl::as_arg(argc), argv);
}

void *m_anim_resettointernal(void *o)
{
    t_ob3d *x = record(o);
    if (!x || x->pending_anim == _vxl_sym_nothing)
        return nullptr;
    // Setting "anim" to nothing runs set_anim, which brings back the object's own node and clears
    // pending_anim. The user's name is therefore saved first and put back afterwards.
    qor_symbol *pending = x->pending_anim;
    set_sym(o, _vxl_sym_anim, _vxl_sym_nothing);
    x->pending_anim = pending; // the user's node is attached again once it can be found
    return nullptr;
}

// The box grows from the origin over the geometry given; without any it is
// the unit cube around the origin.
void *m_calcbounds(void *o, vxl_glchunk *chunk, vxl_gl_cache *cache)
{
    t_ob3d *x = record(o);
    if (!x)
        return vxl::as_arg(VXL_ERR_INVALID_PTR);
    // The zeros are the starting box that the geometry extends. Points with x from 2 to 3 thus
    // give an x range of 0 to 3. The chunk wins when both a chunk and a cache are given.
    std::fill_n(x->bounds, 6, 0.0f);
    if (chunk)
        calc_bounds_from_chunk(chunk, x->bounds);
    else if (cache)
        calc_bounds_from_cache(cache, x->bounds);
    else
        set_floats(x->bounds, {-1, -1, -1, 1, 1, 1});
    x->bounds_dirty = 1;
    return nullptr;
}

// The messages every 3D class gets, each with its condition on the class
// flags. The deferred ones refer to the object's group.
constexpr unsigned group = vxl::method_group_reference;
// The handlers in this file with this type take the message symbol, a count and atoms. Those
// without it take plain C arguments, as m_calcbounds does, so a handler's signature and its row's
// type must change together.
constexpr int deferred = QOR_A_DEFER_LOW;
const vxl::method_row method_table[] = {
    {"ob3d_get_offset", QOR_METHOD(m_get_offset)},
    {"draw", QOR_METHOD(m_draw), deferred, group},
    {"drawraw", QOR_METHOD(m_drawraw), deferred, group},
    {"drawimmediate", QOR_METHOD(m_drawimmediate), deferred, group},
    {.name = "import_material", .fn = QOR_METHOD(vxl_ob3d_import_material), .type = deferred, .flags = group,
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "export_material", .fn = QOR_METHOD(vxl_ob3d_export_material), .type = deferred, .flags = group,
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "vxl_gl_texture", .fn = QOR_METHOD(m_gl_texture), .type = deferred, .flags = group,
     .skip = VXL_OB3D_NO_TEXTURE | VXL_OB3D_SLAB},
    {"do_ob3d_ui", QOR_METHOD(m_do_ui)},
    {"render_ptr", QOR_METHOD(m_render_ptr)},
    {"get_render_ptr", QOR_METHOD(m_get_render_ptr)},
    {"get_chunk", QOR_METHOD(m_get_chunk)},
    {"getpatcher", QOR_METHOD(m_getpatcher)},
    {"release_implicit", QOR_METHOD(m_release_implicit)},
    {.name = "calcbounds", .fn = QOR_METHOD(m_calcbounds), .skip = VXL_OB3D_NO_BOUNDS},
    {.name = "anim_move", .fn = QOR_METHOD(m_anim), .type = deferred, .flags = group, .skip = VXL_OB3D_RENDERER},
    {.name = "anim_turn", .fn = QOR_METHOD(m_anim), .type = deferred, .flags = group, .skip = VXL_OB3D_RENDERER},
    {.name = "anim_grow", .fn = QOR_METHOD(m_anim), .type = deferred, .flags = group, .skip = VXL_OB3D_RENDERER},
    {.name = "anim_reset", .fn = QOR_METHOD(m_anim), .type = deferred, .flags = group, .skip = VXL_OB3D_RENDERER},
    {.name = "update_node", .fn = QOR_METHOD(m_anim), .type = deferred, .flags = group, .skip = VXL_OB3D_RENDERER},
    {.name = "anim_resettointernal", .fn = QOR_METHOD(m_anim_resettointernal), .skip = VXL_OB3D_RENDERER},
    // A camera converts with its own matrices.
    {.name = "world_to_screen", .fn = QOR_METHOD(vxl::ob3d::m_world_to_screen), .skip = VXL_OB3D_CAMERA},
    {.name = "screen_to_world", .fn = QOR_METHOD(vxl::ob3d::m_screen_to_world), .skip = VXL_OB3D_CAMERA},
};

void identity(float *m)
{
    std::fill_n(m, 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1;
}

// The record arrives zeroed, so a field not named here starts at 0. Fields are written directly,
// without their setters, so values that depend on each other must be kept in agreement by hand.
void defaults(t_ob3d *x)
{
    x->enable = 1;
    x->dest_dim[0] = x->dest_dim[1] = 1;
    identity(x->matrix);
    identity(x->last_modelview);
    identity(x->last_projection);
    set_floats(x->color, {0.5f, 0.5f, 0.5f, 1});
    set_floats(x->aux_color, {1, 1, 1, 1});
    x->point_size = x->line_width = 1;
    // 6 and 7 are the pair that the blend table in the attribute code gives for "alphablend", the
    // name stored just below. Change one and the other must follow.
    x->blend_mode[0] = 6;
    x->blend_mode[1] = 7;
    x->blend = ps_alphablend ? ps_alphablend : gensym("alphablend");
    x->shadow_caster = x->two_sided = 1;
    // These planes are what texture_planes yields for no rotation, no anchor and the zoom of 0.5
    // set below: cos(0) / (2 * 0.5) = 1.
    set_floats(x->tex_plane_s, {1, 0, 0, 0});
    set_floats(x->tex_plane_t, {0, 1, 0, 0});
    x->texzoom[0] = x->texzoom[1] = 0.5f;
    x->auto_material = 1;
    x->shininess = 10;
    for (float *m : {x->mat_ambient, x->mat_diffuse, x->mat_specular})
        set_floats(m, {0.5f, 0.5f, 0.5f, 1});
    set_floats(x->mat_emission, {0, 0, 0, 1});
    x->depth_enable = x->depth_write = 1;
    // Elements 0 to 3 are the fog colour, 4 the density (1) and 5 and 6 the range (1 to 100), as
    // the offsets of the fog attributes show.
    set_floats(x->fog_params, {0.5f, 0.5f, 0.5f, 0, 1, 1, 100});
    set_floats(x->camera, {0, 0, 2});
    set_floats(x->up, {0, 1, 0});
    x->lens_angle = 45;
    x->near_clip = 0.1f;
    x->far_clip = 100;
    set_floats(x->light_global_ambient, {0, 0, 0, 1});
    set_floats(x->light_ambient, {0, 0, 0, 1});
    set_floats(x->light_diffuse, {1, 1, 1, 1});
    set_floats(x->light_specular, {1, 1, 1, 1});
    set_floats(x->light_position, {1, 1, 1, 0});
    x->automatic = 1;
    x->shader = x->material = x->drawto = x->context_symbol = x->matfile = _vxl_sym_nothing;
    std::fill_n(x->capture, VXL_OB3D_MAX_TEXTURES, _vxl_sym_nothing);
    std::fill_n(x->texture, VXL_OB3D_MAX_TEXTURES, _vxl_sym_nothing);
    set_floats(x->bounds, {-1, -1, -1, 1, 1, 1});
    x->apply_transform = 1;
    x->bind_flags = VXL_OB3D_BIND_SHADER;
    x->patcher = syms().hash_p->s_thing;
}

} // namespace

namespace vxl::ob3d {

void *draw_immediate(void *o, t_ob3d *x)
{
    pending_rotation(x);
    const syms_t &s = syms();
    // Nodes and matrix-output objects draw without the begin and end that the other objects get.
    if (x->matrixoutput || (record_flags(x) & VXL_OB3D_NODE)) {
        vxl_object_method(o, s.ob3d_draw);
        return nullptr;
    }
    if (ob3d_draw_begin(x, 0))
        return vxl::as_arg(failed_begin(x));
    vxl_object_method(o, s.ob3d_draw);
    ob3d_draw_end(x);
    return nullptr;
}

bool draws_immediate_directly(void *o)
{
    return object_getmethod(o, syms().drawimmediate) == QOR_METHOD(m_drawimmediate);
}

} // namespace vxl::ob3d

extern "C" {

// Gives a class its finder cell, its methods and its attributes, the last two filtered by the
// class flags. Returns the cell, or null for a null class or when memory runs out.
VXL_API void *vxl_ob3d_setup(qor_class *c, long ob3d_offset, long flags)
{
    if (!c)
        return nullptr;
    const syms_t &s = syms();
    auto *cell = static_cast<vxl_ob3d_finder *>(sysmem_newptrclear(sizeof(vxl_ob3d_finder)));
    if (!cell) {
        // Without a cell no record can be found for the class's objects, so the methods and the
        // full attribute table are left out.
        vxl::add_attrs(c, fallback_attrs());
        return nullptr;
    }
    // The cell lives as long as the class: classes are never unloaded.
    cell->offset = ob3d_offset;
    cell->flags = flags;
    // The cell's address is filed in the class's method list under the finder symbol. It is data
    // in the shape of a function pointer and must not be called.
    vxl_class_addmethod(c, reinterpret_cast<qor_method>(cell), s.finder->s_name, QOR_A_CANT, 0);
    vxl::add_methods(c, method_table, flags);
    const bool renderer = vxl_class_nameget(c) == s.vxl_gl_render;
    // not_render_class is worked out from the class name, and a caller's own setting of that bit
    // is masked off. The "depth_clear" row needs the bit, so the renderer class does not get that
    // attribute.
    vxl::add_attrs(c, attr_table(), (flags & ~not_render_class) | (renderer ? 0 : not_render_class));
    // Only the set-up's own "shininess" is clipped: the one a node or camera
    // inherits is not.
    vxl_attr_addfilterset_clip(vxl_class_attr_get(c, s.shininess), 0, 255, 1, 1);
    return cell;
}

// Ties object and record together both ways: the object's slot gets the record's address and vxlob
// gets the object. On an error the slot is untouched and the record still belongs to the caller.
VXL_API vxl_err vxl_ob3d_set(void *o, t_ob3d *x)
{
    if (!o || !x)
        return VXL_ERR_GENERIC;
    const vxl_ob3d_finder *f = finder_of(o);
    x->finder_cell = const_cast<vxl_ob3d_finder *>(f);
    if (!f || f->offset <= 0)
        return VXL_ERR_GENERIC;
    // Copies the pointer x itself, as sizeof x is the size of a pointer and not of the record.
    std::memcpy(static_cast<char *>(o) + f->offset, &x, sizeof x);
    x->vxlob = o;
    return VXL_ERR_NONE;
}

// Returns o even when no record could be made, so the result says nothing about success. The
// record must be bound with vxl_ob3d_set before any attribute is set, because the setters find it
// through the object.
VXL_API void *vxl_ob3d_new(void *o, qor_symbol *context_name)
{
    if (!o)
        return o;
    const syms_t &s = syms();
    auto *x = static_cast<t_ob3d *>(sysmem_newptrclear(sizeof(t_ob3d)));
    if (!x)
        return o;
    if (vxl_ob3d_set(o, x)) {
        sysmem_freeptr(x);
        return o;
    }
    x->qorob = nullptr;
    x->name = x->pending_anim = x->anim = _vxl_sym_nothing;
    defaults(x);
    if (auto *node = static_cast<vxl_anim_node *>(vxl_object_new(s.vxl_anim_node))) {
        x->anim_node = node;
        x->anim = node->name;
    }
    qor_class *c = vxl_object_class(o);
    x->has_ui = c && vxl_class_method(c, s.ob3d_ui) ? 1 : 0;
    const bool renderer = class_is(o, s.vxl_gl_render);
    if (!context_name || context_name == _vxl_sym_nothing) {
        if (!renderer)
            vxl_gl_ob3d_freelist_append(o);
        x->implicit_context = renderer ? 0 : 1;
    } else if (renderer) {
        // A renderer has no drawto to set, yet its record names the context
        // it drives, without joining it as a client: its preamble and its
        // camera attributes then find that context's scene graph.
        x->drawto = context_name;
        x->context_symbol = vxl_gl_scenegraph_getscenegraph_sym(context_name);
        x->implicit_context = 0;
    } else {
        set_sym(o, s.drawto, context_name);
        x->implicit_context = 0;
    }
    // Goes through set_name, which registers the object under a fresh unique name. It has to come
    // before the node's target is set below, since that uses x->name.
    set_sym(o, _vxl_sym_name, vxl_symbol_unique());
    x->filterclass = s.dflt;
    x->rotatexyz_pending = 0;
    x->rotate_order = s.auto_order;
    x->shadow_pass = 0;
    x->animmode = s.parent;
    if (x->anim_node) {
        set_sym(x->anim_node, s.target, _vxl_sym_nothing);
        set_sym(x->anim_node, s.target, x->name);
        vxl_object_method(x->anim_node, s.set_type, vxl_object_classname(o));
    }
    if (class_is(o, s.vxl_gl_camera))
        x->animmode = s.local;
    return o;
}

VXL_API void vxl_ob3d_free(void *o)
{
    if (!o)
        return;
    if (t_ob3d *x = record(o)) {
        const syms_t &s = syms();
        // Equal names mean that the user's node is attached. It is not owned by the record, so it
        // is released from this object and not freed.
        if (x->pending_anim != _vxl_sym_nothing && x->anim == x->pending_anim)
            if (void *user = anim_node(x))
                set_sym(user, s.target, _vxl_sym_nothing);
        void *own = x->anim_node;
        // Cleared before the node is freed, so nothing that runs during the freeing can reach it
        // through the record.
        x->anim_node = nullptr;
        vxl_object_free(own);
        vxl_object_free(x->internal_material);
        vxl_glchunk_delete(static_cast<vxl_glchunk *>(x->kept_chunk));
        x->internal_material = x->kept_chunk = x->output_chunk = nullptr;
        if (class_is(o, s.vxl_gl_node))
            vxl_gl_scenegraph_node_release(vxl::sg::graph_named(x->name));
        if (void **slot = vxl::sg::graph_slot(x->context_symbol); slot && *slot)
            vxl_gl_scenegraph_leave(x, slot);
        // Unregisters only if the name still leads to this object, so another object under that
        // name is left alone.
        if (x->name && x->name != _vxl_sym_nothing && vxl_object_findregistered(x->name) == o)
            vxl_object_unregister(o);
        // Empties the object's slot before the record goes, so record(o) finds nothing from here
        // on and a second call skips this block.
        std::memset(static_cast<char *>(o) + finder_of(o)->offset, 0, sizeof x);
        sysmem_freeptr(x);
    }
    // Outside the block, as an object can be on the free list whether or not it still has a
    // record.
    vxl_gl_ob3d_freelist_remove(o);
}

// Asks for the renderer by message, so a class with its own "get_render_ptr" is respected. The
// result of "setup" is passed on as the error code.
VXL_API vxl_err vxl_ob3d_set_context(void *o)
{
    void *render = vxl_object_method(o, syms().get_render_ptr);
    if (!render)
        return VXL_ERR_GENERIC;
    return vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(render, syms().setup)));
}

} // extern "C"

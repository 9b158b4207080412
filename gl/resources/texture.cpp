// The texture object: its life, its messages in registration order, the
// "bind" and "unbind" sequences, and the fields other GL objects read. The
// GL texture is made lazily: "bind" creates it, rebuilds it when a shaping
// setting changed and uploads pending data before the texture is used.
#include "core/boundary.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/gl_procs.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/gl_readback.h"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_state.h"
#include "vexil/half.h"
#include "vexil/kernel.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace vxl::tex {
namespace {

// Registers the texture class, builds and frees its instances, and runs the bind and unbind
// sequences on them. Work is passed along through marks on the instance: messages set
// upload_pending, storage_pending or rebuild_pending, and a later bind acts on them by destroying,
// creating or uploading. Bind then sets up the fixed-function state and records the texture with
// the root scenegraph's render state, which unbind takes back. The class must be registered by
// vxl_gl_texture_init before an instance is made, and GL work needs a current context. The getters
// at the end check an object's class before they read a field.
qor_class *texture_class = nullptr;

// The 3D set-up leaves out rotation and scale, polygon, blend, texture and
// capture, depth, antialias, fog, lighting and material, colour and bounds.
constexpr long class_flags = VXL_OB3D_NO_ROTATION | VXL_OB3D_NO_POLY | VXL_OB3D_NO_BLEND | VXL_OB3D_NO_TEXTURE |
                             VXL_OB3D_NO_DEPTH | VXL_OB3D_NO_ANTIALIAS | VXL_OB3D_NO_FOG | VXL_OB3D_NO_LIGHTING |
                             VXL_OB3D_NO_COLOR | VXL_OB3D_NO_BOUNDS;
// Pins the combined value, so a flag added to the list or given another value in the library's
// headers stops the build here instead of quietly changing what the 3D set-up leaves out.
static_assert(class_flags == 0x8478f);

texture *of_class(void *o)
{
    // The class name is asked for only after the null test. An object of another class gives null,
    // so callers can pass one and get their fallback instead of having its memory read as a
    // texture.
    return o && vxl_object_classname(o) == ps_vxl_gl_texture ? as_texture(o) : nullptr;
}

bool named(const qor_symbol *s)
{
    // Null and the library's empty symbol both count as no name, so callers need one test for a
    // field never set and for one that was cleared.
    return s && s != _vxl_sym_nothing;
}

void *new_staging()
{
    vxl_matrix_info i;
    // The defaults go in first and three fields are then overwritten. The 320 by 240 size agrees
    // with set_defaults, where the source and destination end points are 319 and 239, the last
    // indices of such a matrix.
    vxl_matrix_info_default(&i);
    i.dim[0] = 320;
    i.dim[1] = 240;
    i.flags = VXL_MATRIX_DATA_PACK_TIGHT;
    return vxl_matrix_new(&i);
}

void set_defaults(texture *x)
{
    // Fields not named here, such as cached and readback, keep what the allocation left in them.
    const syms_t &s = syms();
    x->dim[0] = x->dim[1] = 256;
    x->file = x->compress = x->texgen = x->capture_source = _vxl_sym_nothing;
    x->type = x->colormode = s.auto_;
    x->apply = s.modulate;
    x->correction = s.nicest;
    std::fill_n(x->wrap, 3, s.clampedge);
    x->filter = s.linear;
    x->mipmap = s.none;
    std::fill_n(x->function, 2, s.replace);
    // Source and operand are three pairs stored flat: i takes 0, 2 and 4, so entries 0, 2, 4 get
    // texture with operand color, and entries 1, 3, 5 get color with operand alpha.
    for (int i = 0; i < 6; i += 2) {
        x->source[i] = s.texture;
        x->source[i + 1] = s.color;
        x->operand[i] = s.color;
        x->operand[i + 1] = s.alpha;
    }
    x->weight[0] = x->weight[1] = 1;
    x->blendcolor[3] = 1;
    std::fill_n(x->bordercolor, 3, 0.5f);
    x->bordercolor[3] = 1;
    x->target = GL_TEXTURE_2D;
    x->adapt = 1;
    x->width = x->height = 256;
    x->rectangle = 1;
    x->defaultimage = s.checker;
    x->flip = x->autoscale = 1;
    // Together with the name of -1 below, this mark makes the first bind create the GL texture.
    // Name 0 would not do as the empty value, because bind takes a name below zero to mean there
    // is none.
    x->upload_pending = 1;
    x->name = -1;
    x->unpack_alignment = x->unpack_row_length = 1;
    x->capture_depthbits = 16;
    x->capture_buffer = s.color;
    x->compare_mode = s.none;
    x->compare_func = s.lequal;
    x->texture_mode = s.luminance;
    x->cubemap_face = GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    std::fill_n(x->erase_color, 3, 0.2f);
    x->erase_color[3] = 1;
    x->srcdimend[0] = x->dstdimend[0] = 319;
    x->srcdimend[1] = x->dstdimend[1] = 239;
    x->autoclear = 1;
    x->use_context_erase_color = 1;
}

// The capture source's name as it is, set again: the texture attaches anew.
void reattach_capture_source(texture *x)
{
    // Going through the attribute runs its setter, which detaches the old source and attaches the
    // new one even when the name is the same. Writing the field directly would leave the
    // attachment as it was.
    qor_atom a;
    atom_setsym(&a, x->capture_source);
    object_attr_setvalueof(x, syms().capture_source, 1, &a);
}

vxl_gl_state *root_state(texture *x)
{
    // Null when the texture has no scenegraph or the scenegraph has no root. Bind and unbind then
    // skip the bookkeeping and still do their GL work.
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_fromptr(x);
    vxl_gl_scenegraph *root = g ? vxl_gl_scenegraph_get_root(g) : nullptr;
    return root ? vxl_gl_scenegraph_get_state(root) : nullptr;
}

bool has_multitexture(const texture *x)
{
    return x->support && x->support->multitexture;
}

GLint active_unit()
{
    // Starts at the first unit, GL's own default, so there is a usable value if the query writes
    // nothing.
    GLint unit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    return unit;
}

void activate(GLint unit)
{
    gl::call<gl::slot_ActiveTextureARB>(GLenum(unit));
}

// The unit active before a bind or unbind, active again however it ends.
class active_unit_kept {
public:
    // Without multitexture the active unit is neither queried nor set again, since there is only
    // one unit to be on.
    explicit active_unit_kept(bool multitexture) : kept_(multitexture), unit_(kept_ ? active_unit() : GL_TEXTURE0) {}
    ~active_unit_kept()
    {
        if (kept_)
            activate(unit_);
    }
    active_unit_kept(const active_unit_kept &) = delete;
    active_unit_kept &operator=(const active_unit_kept &) = delete;

private:
    // Must stay declared before unit_: members are initialised in declaration order, and unit_
    // reads kept_ to decide whether to query GL.
    bool kept_;
    GLint unit_;
};

// The unit of the first atom, made active when the context has it: below
// the image units for a texture a shader binds, else below the fixed-function
// units. Units come from messages: a negative one is refused too. -1 when
// no unit was selected.
long select_unit(texture *x, long argc, qor_atom *argv, bool check_refused)
{
    // support_valid must come before the multitexture test, as it refreshes the capability
    // reference that the test reads through. Both callers treat -1 as "stay on the current unit"
    // and carry on.
    if (argc < 1 || !argv || !support_valid(x) || !x->support->multitexture)
        return -1;
    const long unit = long(atom_getlong(argv));
    // With 16 image units and 8 fixed-function units, unit 12 is accepted for a shader-bound
    // texture and refused for another, while unit 5 is accepted for both.
    const bool accepted = unit >= 0 && ((x->shader_bound && unit < x->support->texture_image_units) ||
                                        unit < x->support->texture_units);
    if (accepted)
        activate(GLint(GL_TEXTURE0 + unit));
    // Bind passes true and so has GL errors reported even after a refused unit. Unbind passes
    // false and reports here only when it has switched units.
    if (accepted || check_refused)
        vxl_gl_report_error("vxl.gl.texture: setting active texture target.");
    return accepted ? unit : -1;
}

// Deletes the GL texture when the texture's context can be made current.
vxl_err destroy(texture *x)
{
    vxl_err e = VXL_ERR_NONE;
    // GL names belong to a context, so nothing is deleted unless the texture's own context could
    // be made current. Names start at 1 in GL, which is why 0 is left out along with -1.
    if (x->name > 0 && vxl_ob3d_set_context(x) == VXL_ERR_NONE) {
        destroy_data(x);
        destroy_readback(x);
        e = vxl_err(vxl_gl_report_error("vxl.gl.texture: destroying texture"));
    }
    x->rebuild_pending = 0;
    return e;
}

// The render states that may still hold the texture on a unit.
void leave_render_states(texture *x)
{
    qor_linklist *graphs = vxl_gl_scenegraph_list();
    // A missing list counts as empty, and the loop skips entries that are null.
    const long n = graphs ? linklist_getsize(graphs) : 0;
    for (long i = 0; i < n; ++i)
        if (auto *g = static_cast<vxl_gl_scenegraph *>(linklist_getindex(graphs, i)))
            vxl_gl_state_forget_texture(vxl_gl_scenegraph_get_state(g), x);
}

void free_owned(void *&o)
{
    // Taking the pointer by reference lets the field itself become null, so a second call on the
    // same field does nothing.
    if (o)
        vxl_object_free(o);
    o = nullptr;
}

// ---- messages ----

void *m_register(texture *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

void *m_draw(texture *x)
{
    // Drawing as a 3D object is a debugging aid: without the debug attribute the message does
    // nothing. With it, a quad from -1 to 1 on both axes is drawn on the current unit, as no unit
    // atom is passed.
    if (!x->debug)
        return nullptr;
    vxl_gl_texture_bind(x, nullptr, 0, nullptr);
    vxl_gl_texture_draw_quad(-1, -1, 1, 1);
    vxl_gl_texture_unbind(x, nullptr, 0, nullptr);
    return nullptr;
}

void *m_dest_changed(texture *x)
{
    // The capability reference is taken again because the new destination may have another
    // context. An existing texture is marked for upload, and the capture source is attached anew
    // whether or not it was attached before.
    x->support = vxl_gl_get_support();
    if (x->name >= 0)
        x->upload_pending = 1;
    reattach_capture_source(x);
    return nullptr;
}

void *m_dest_closing(texture *x)
{
    // The upload mark is set before the texture is destroyed, while the name still shows that
    // there was one. A later bind that finds the name negative and this mark set creates the
    // texture again.
    if (x->name >= 0)
        x->upload_pending = 1;
    x->support = vxl_gl_get_support();
    destroy(x);
    return nullptr;
}

void *m_force_create(texture *x)
{
    return as_arg(vxl_gl_texture_force_create(x));
}

void *m_getinfo(texture *x, vxl_gl_texture_info *info)
{
    return as_arg(vxl_gl_texture_getinfo(x, info));
}

void *m_get_gl_context(texture *x, vxl_gl_context **context)
{
    return as_arg(vxl_gl_texture_get_gl_context(x, context));
}

void *m_getmatrix(texture *x)
{
    return vxl_gl_texture_getmatrix(x);
}

void *m_set_rebuild(texture *x)
{
    return as_arg(vxl_gl_texture_set_rebuild(x));
}

void *m_notify(texture *x, qor_symbol *sender_name, qor_symbol *msg, void *sender, void *data)
{
    return as_arg(vxl_gl_texture_notify(x, sender_name, msg, sender, data));
}

void *m_clear(texture *x)
{
    return as_arg(vxl_gl_texture_clear(x));
}

// In the order the class registers them; the capture messages take their
// places between these as they come.
const method_row methods[] = {
    {"register", QOR_METHOD(m_register)},
    {"ob3d_draw", QOR_METHOD(m_draw)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
    {"bind", QOR_METHOD(vxl_gl_texture_bind), QOR_A_DEFER_LOW},
    {"unbind", QOR_METHOD(vxl_gl_texture_unbind), QOR_A_DEFER_LOW},
    {"force_create", QOR_METHOD(m_force_create)},
    {"getinfo", QOR_METHOD(m_getinfo)},
    {"setup_capture", QOR_METHOD(vxl_gl_texture_setup_capture)},
    {"begin_capture", QOR_METHOD(vxl_gl_texture_begin_capture), QOR_A_DEFER_LOW},
    {"end_capture", QOR_METHOD(vxl_gl_texture_end_capture), QOR_A_DEFER_LOW},
    {"get_gl_context", QOR_METHOD(m_get_gl_context)},
    {"vxl_gl_texture", QOR_METHOD(vxl_gl_texture_copy), QOR_A_GIMME},
    {"getmatrix", QOR_METHOD(m_getmatrix)},
    {"vxl_matrix", QOR_METHOD(vxl_gl_texture_vxl_matrix), QOR_A_GIMME},
    {"tomatrix", QOR_METHOD(vxl_gl_texture_tomatrix), QOR_A_GIMME},
    {"subtex_matrix", QOR_METHOD(vxl_gl_texture_subtex_matrix), QOR_A_GIMME},
    {"read", QOR_METHOD(vxl_gl_texture_read), QOR_A_GIMME},
    {"read", QOR_METHOD(vxl_gl_texture_read_typed), QOR_A_GIMMEBACK, vxl::method_typed_wrapper},
    {"screen_grab", QOR_METHOD(vxl_gl_texture_screen_grab)},
    {"depth_grab", QOR_METHOD(vxl_gl_texture_depth_grab)},
    {"set_rebuild", QOR_METHOD(m_set_rebuild)},
    {"notify", QOR_METHOD(m_notify)},
    {"clear", QOR_METHOD(m_clear)},
};

} // namespace
} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

VXL_API long vxl_gl_texture_init(void)
{
    // A second call finds the class and returns at once, so the messages and attributes are not
    // registered twice.
    if (texture_class)
        return 0;
    syms(); // made with the class
    texture_class = vxl_class_new("vxl_gl_texture", QOR_METHOD(vxl_gl_texture_new), QOR_METHOD(vxl_gl_texture_free),
                                  sizeof(texture), QOR_A_CANT, 0);
    if (!texture_class)
        return 0;
    // The 3D set-up is told where the instance keeps its ob3d pointer, so that field may move
    // within the struct without a change here. Messages, attributes and metadata follow, and the
    // class is registered once they are in place.
    vxl_ob3d_setup(texture_class, offsetof(texture, ob3d), class_flags);
    vxl::add_methods(texture_class, methods);
    vxl::add_attrs(texture_class, attribute_rows(), 0, vxl::on_clash::replace);
    add_attribute_metadata(texture_class);
    vxl_class_register(texture_class);
    vxl_half_init();
    return 0;
}

VXL_API void *vxl_gl_texture_new(qor_symbol *context)
{
    auto *x = static_cast<texture *>(vxl_object_alloc(texture_class));
    if (!x)
        return nullptr;
    set_defaults(x);
    x->staging = new_staging();
    // A failure at any of the three steps frees the half-built object and returns null. The free
    // function copes with this: it skips the GL part without an ob3d, and free_owned passes over
    // null fields.
    if (!x->staging || !vxl_ob3d_new(x, context ? context : _vxl_sym_nothing) || !x->ob3d) {
        vxl_object_free(x);
        return nullptr;
    }
    // Drawn only by those who bind it, never as a client of its context.
    vxl_attr_setlong(x, syms().automatic, 0);
    vxl_attr_setlong(x, syms().layer, -999999);
    return x;
}

VXL_API void vxl_gl_texture_free(void *texture)
{
    // The parameter is also called texture and hides the type, so the type has to be written as
    // struct texture here and in the functions below.
    struct texture *x = as_texture(texture);
    if (!x)
        return;
    // The GL texture goes first, because making its context current relies on the ob3d part that
    // vxl_ob3d_free takes away at the end. The render states must also drop their pointers before
    // the instance is gone.
    if (x->ob3d)
        destroy(x);
    leave_render_states(x);
    free_owned(x->cached);
    free_owned(x->readback);
    free_owned(x->staging);
    free_owned(x->fsaa_texture);
    free_owned(x->readback_wrapper);
    vxl_ob3d_free(x);
}

VXL_API vxl_err vxl_gl_texture_bind(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    x->support = vxl_gl_get_support();
    // Covers a source that did not exist when it was named, or that was freed since: each bind
    // tries again until the attachment succeeds.
    if (named(x->capture_source) && !x->capture_source_attached)
        reattach_capture_source(x);
    // Restores the caller's active unit on every return below, including the error returns, so it
    // must be built before select_unit changes the unit.
    const active_unit_kept kept(has_multitexture(x));
    const long unit = select_unit(x, argc, argv, true);
    // A texture with no matrix that is not capturing gets the default one, so there is something
    // to upload. The result of create is not tested here, because the checks further down look at
    // the name and the marks again.
    if (!x->cached && x->capture_state == 0) {
        if (vxl_err e = vxl_gl_texture_create_default_matrix(x))
            return e;
        vxl_gl_texture_rematrix(x);
        if (x->cached)
            create(x);
    }
    // Runs before the creation test, so the old texture is dealt with first and the test below
    // sees the name and marks that this leaves behind.
    if (x->rebuild_pending)
        destroy_existing(x);
    // Creation is due for new data without a name, for a missing target, or for changed storage.
    // With a name of 5, a valid target and only upload_pending set, it is skipped and the data
    // goes into the existing storage further down.
    if ((x->upload_pending && x->name < 0) || x->target < 0 || x->storage_pending) {
        if (vxl_err e = create(x)) {
            vxl_gl_object_error(x, "vxl.gl.texture: unable to create texture!");
            return e;
        }
    }
    // Reached without creation too: a name of -1 with neither upload nor storage pending skips the
    // block above and ends here, since there is nothing to bind.
    if (x->name < 0 || x->target < 0)
        return VXL_ERR_GENERIC;
    // The two labelled reports stand on either side of enable_target, so an error left from
    // earlier is told apart from one it caused.
    vxl_gl_report_error("vxl.gl.texture: pre-enable");
    if (vxl_err e = enable_target(x))
        return e;
    vxl_gl_report_error("vxl.gl.texture: post-enable");
    // The texture must be bound before the upload and the filter step, because GL applies uploads
    // and texture parameters to whatever is bound on the active unit.
    if (vxl_err e = bind_target(x))
        return e;
    if (vxl_err e = enable_transform(x))
        return e;
    // While a capture is active no matrix is sent, as the image comes from rendering. Otherwise a
    // pending sub-image is taken from the staging matrix and a whole image from the cached one.
    if (x->upload_pending && x->capture_state == 0) {
        void *m = x->subimage_pending ? x->staging : x->cached;
        if (!m) {
            vxl_object_error(nullptr, "vxl.gl.texture binding: no matrix for submission");
            return VXL_ERR_GENERIC;
        }
        // Starts as null so that a matrix which supplies no data pointer is caught below, before
        // GL is given an address to read from.
        void *data = nullptr;
        vxl_object_method(m, _vxl_sym_getdata, &data);
        if (!data) {
            vxl_object_error(nullptr, "vxl.gl.texture binding: no data for submission");
            return VXL_ERR_GENERIC;
        }
        vxl_matrix_info layout{};
        vxl_object_method(m, _vxl_sym_getinfo, &layout);
        submit_data(x, data, layout);
    }
    enable_depth_tex_mode(x);
    // The steps run in the order listed and the first error ends the bind, so the render state is
    // not told of a texture whose set-up failed.
    for (vxl_err (*step)(struct texture *) : {enable_texenv, enable_texgen, enable_filter_mode})
        if (vxl_err e = step(x))
            return e;
    // Recorded last, after the GL work has succeeded. When no unit was selected, -1 is recorded as
    // unit 0, and unbind uses the same rule so that both name the same slot.
    if (vxl_gl_state *s = root_state(x))
        vxl_gl_state_bind_texture(s, unit < 0 ? 0 : unit, x);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_texture_unbind(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Nothing was bound, so there is nothing to undo and this counts as success, whereas bind
    // reports an error for the same condition.
    if (x->name < 0 || x->target < 0)
        return VXL_ERR_NONE;
    const active_unit_kept kept(has_multitexture(x));
    const long unit = select_unit(x, argc, argv, false);
    vxl_gl_report_error("vxl.gl.texture: error disabling texture unit");
    if (vxl_gl_state *s = root_state(x))
        vxl_gl_state_unbind_texture(s, unit < 0 ? 0 : unit, x);
    // Bind enabled the target before the transform and texture coordinate generation, and here the
    // target is disabled last. The texture environment and filter set by bind are not undone.
    for (vxl_err (*step)(struct texture *) : {disable_transform, disable_texgen, disable_target})
        if (vxl_err e = step(x))
            return e;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_texture_force_create(void *texture)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    verbose("*** verbose_texture: vxl_gl_texture_force_create");
    // Marks the storage as out of date before creating. As long as the mark stands, a bind goes
    // through creation as well.
    x->storage_pending = 1;
    const vxl_err e = create(x);
    if (e)
        vxl_gl_object_error(x, "vxl.gl.texture: unable to create texture!");
    return e;
}

VXL_API vxl_err vxl_gl_texture_getinfo(void *texture, vxl_gl_texture_info *info)
{
    const struct texture *x = as_texture(texture);
    if (!x || !info)
        return VXL_ERR_INVALID_PTR;
    info->colormode = x->colormode;
    info->type = x->type;
    info->width = int32_t(x->width);
    info->height = int32_t(x->height);
    info->depth = int32_t(x->depth);
    // Targets other than 1D and 3D report two dimensions, which includes cube maps and a texture
    // that has no target yet.
    info->dimcount = x->target == GL_TEXTURE_1D ? 1 : x->target == GL_TEXTURE_3D ? 3 : 2;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_texture_get_gl_context(void *texture, vxl_gl_context **context)
{
    if (!texture || !context)
        return VXL_ERR_INVALID_PTR;
    // Switches to the texture's context so that the current one can be read back, and does not
    // switch back: the caller's current context may differ afterwards.
    vxl_ob3d_set_context(texture);
    *context = vxl_gl_get_context();
    return VXL_ERR_NONE;
}

VXL_API void *vxl_gl_texture_getmatrix(void *texture)
{
    // The matrix stays owned by the texture, so the caller must not free it. It is null until a
    // matrix has been made.
    return texture ? as_texture(texture)->cached : nullptr;
}

VXL_API vxl_err vxl_gl_texture_set_rebuild(void *texture)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // Only marks the texture and touches no GL state, so it needs no current context. The next
    // bind does the rebuilding.
    x->rebuild_pending = x->storage_pending = 1;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_texture_notify(void *texture, qor_symbol *sender_name, qor_symbol *msg, void *sender, void *)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // When the capture source is freed its name is kept and just the attached mark is cleared,
    // which lets bind attach again if an object of that name returns.
    if (named(sender_name) && sender_name == x->capture_source && msg == _vxl_sym_free)
        x->capture_source_attached = 0;
    vxl_gl_texture_capture_notify(x, sender_name, msg, sender);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_texture_clear(void *texture)
{
    return vxl_gl_texture_create_default_matrix(texture);
}

VXL_API vxl_err vxl_gl_texture_get_erase_color(void *texture, float *rgba)
{
    const struct texture *x = as_texture(texture);
    if (!x || !rgba)
        return VXL_ERR_INVALID_PTR;
    // With its own colour the texture copies four floats. Otherwise the colour comes from the
    // root's owner, and without one rgba is left untouched although the result is still success,
    // so callers should fill it beforehand.
    if (!x->use_context_erase_color) {
        std::copy(x->erase_color, x->erase_color + 4, rgba);
        return VXL_ERR_NONE;
    }
    vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root_fromptr(texture);
    if (root && root->owner)
        vxl_attr_getfloat_array(root->owner, syms().erase_color, 4, rgba);
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_texture_draw_quad(float x0, float y0, float x1, float y1)
{
    // A texture coordinate applies to the vertices that follow it, so each is set just before its
    // corner. The corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1), going round the quad.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
}

// Expands to a getter that gives the fallback for null or an object of another class. The name's
// fallback is -1, the same value a texture without a GL name holds, while the other getters fall
// back to 0.
#define VXL_TEXTURE_GETTER(type, name, field, none)                                                \
    VXL_API type vxl_gl_texture_get_##name(void *texture)                                          \
    {                                                                                              \
        const struct texture *x = of_class(texture);                                               \
        return x ? type(x->field) : none;                                                          \
    }
VXL_TEXTURE_GETTER(long, width, width, 0)
VXL_TEXTURE_GETTER(long, height, height, 0)
VXL_TEXTURE_GETTER(long, gltarget, target, 0)
VXL_TEXTURE_GETTER(uint32_t, glinternal, internal, 0)
VXL_TEXTURE_GETTER(uint32_t, gldatatype, datatype, 0)
VXL_TEXTURE_GETTER(long, glname, name, -1)
VXL_TEXTURE_GETTER(long, adapt, adapt, 0)
VXL_TEXTURE_GETTER(long, capture_depthbits, capture_depthbits, 0)
VXL_TEXTURE_GETTER(long, autoclear, autoclear, 0)
VXL_TEXTURE_GETTER(long, fsaa, fsaa, 0)
#undef VXL_TEXTURE_GETTER

VXL_API void vxl_gl_texture_set_fsaa(void *texture, long fsaa)
{
    // Stores the value without marking the texture for a rebuild, and ignores objects of another
    // class.
    if (struct texture *x = of_class(texture))
        x->fsaa = fsaa;
}

} // extern "C"

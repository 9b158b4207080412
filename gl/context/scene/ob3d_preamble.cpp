// The preamble of the draw pipeline: the object's polygon, depth, fog,
// colour, blend, texture, transformation, bounds, lighting and binding
// settings applied to OpenGL, with values a node imposes through its override
// mask or an overriding material supplies; and the animation-node update
// that gives the object its matrix.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/ob3d_draw.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/anim_node.h"
#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/gl_drawinfo.h"
#include "vexil/object.h"
#include "vexil/ob3d_draw.h"
#include "vexil/quat_interface.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

using namespace vxl::ob3d;

namespace {

#define OB3D_PREAMBLE_SYMBOLS(S, T)                                                                \
    S(modelview) S(projection) S(aspect) S(target) S(dirty) S(clone) S(light_position)             \
    S(get_cache) S(vertex) S(vxl_anim_node)
VXL_SYMBOLS(psyms, OB3D_PREAMBLE_SYMBOLS);

// An attribute without a name can be null or the nothing symbol; both count as not set.
bool set(qor_symbol *s)
{
    return s && s != _vxl_sym_nothing;
}

// The record a value comes from: the node's for its bit, else the
// material's when there is one, else the object's own.
const t_ob3d *from(const t_ob3d *node, long mask, long bit, const t_ob3d *x, const t_ob3d *material = nullptr)
{
    // A null node or a clear bit falls through. Steps that pass no material, such as depth and
    // polygon, choose between node and object alone.
    if (node && (mask & bit))
        return node;
    return material ? material : x;
}

// Any value besides 1 and 2 fills, so GL is never handed an unknown mode.
GLenum poly_mode(int64_t m)
{
    return m == 1 ? GL_LINE : m == 2 ? GL_POINT : GL_FILL;
}

void enable(GLenum cap, bool on)
{
    on ? glEnable(cap) : glDisable(cap);
}

void *anim_node_named(qor_symbol *name)
{
    void *n = set(name) ? name->s_thing : nullptr;
    // The order matters: the name's thing must be known to be live before its class is read, and
    // its class before it is used as a node.
    return n && object_islive(n) && vxl_object_classname(n) == psyms().vxl_anim_node ? n : nullptr;
}

vxl_anim_node *as_node(void *n)
{
    return static_cast<vxl_anim_node *>(n);
}

// The node the record's "anim" names. Its own node needs no look-up in the
// live set: the record owns it, and freeing it clears its name's thing, so a
// name whose thing is still that node names it alive.
vxl_anim_node *node_of(const t_ob3d *x)
{
    if (x->anim_node && set(x->anim) && x->anim->s_thing == x->anim_node)
        return as_node(x->anim_node);
    // Covers a node that belongs to someone else, which may have been freed and so needs the full
    // check.
    return as_node(anim_node_named(x->anim));
}

void polygon_step(t_ob3d *x, long flags, const t_ob3d *node, long mask)
{
    if (!(flags & VXL_OB3D_NO_POLY)) {
        // One override bit covers both faces, so front and back modes come from the same record.
        const t_ob3d *p = from(node, mask, OV_POLY, x);
        glPolygonMode(GL_FRONT, poly_mode(p->poly_mode[0]));
        glPolygonMode(GL_BACK, poly_mode(p->poly_mode[1]));
        report_step("ob3d_draw_preamble poly_mode");
        const int64_t cull = from(node, mask, OV_CULL, x)->cull_face;
        enable(GL_CULL_FACE, cull != 0);
        // 1 hides back faces and other non-zero values hide front faces.
        if (cull)
            glCullFace(cull == 1 ? GL_BACK : GL_FRONT);
        report_step("ob3d_draw_preamble cull_face");
        // Sizes at or below a thousandth are raised to it: GL refuses 0.
        glPointSize(std::max(from(node, mask, OV_POINT, x)->point_size, 0.001f));
        glLineWidth(std::max(from(node, mask, OV_LINE, x)->line_width, 0.001f));
        report_step("ob3d_draw_preamble point+line");
    }
    if (!(flags & VXL_OB3D_NO_ANTIALIAS)) {
        // Smooths points and lines; polygons are not affected. The hints matter only while
        // smoothing is on, so they are skipped otherwise.
        const bool on = from(node, mask, OV_ANTIALIAS, x)->antialias != 0;
        if (on) {
            glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
            glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        }
        enable(GL_POINT_SMOOTH, on);
        enable(GL_LINE_SMOOTH, on);
        report_step("ob3d_draw_preamble antialias");
    }
}

void depth_step(t_ob3d *x, const t_ob3d *node, long mask)
{
    enable(GL_DEPTH_TEST, from(node, mask, OV_DEPTH, x)->depth_enable != 0);
    glDepthMask(from(node, mask, OV_DEPTH_WRITE, x)->depth_write != 0 ? GL_TRUE : GL_FALSE);
    report_step("ob3d_draw_preamble depth");
    // glClear obeys the depth mask set just above, so the clear has an effect only when depth
    // writing is on.
    if (from(node, mask, OV_DEPTH_CLEAR, x)->depth_clear) {
        glClear(GL_DEPTH_BUFFER_BIT);
        report_step("ob3d_draw_preamble depth_clear");
    }
}

void fog_step(t_ob3d *x, const t_ob3d *node, long mask, const t_ob3d *material)
{
    // Whether there is fog at all is the object's own choice; node and material supply only its
    // parameters.
    if (!x->fog) {
        glDisable(GL_FOG);
    } else {
        // Elements 0 to 3 are the colour, 4 the density, 5 the start and 6 the end. A node with
        // just the colour bit replaces the colour, while the range stays with the material or the
        // object.
        const float *params = from(node, mask, OV_FOG, x, material)->fog_params;
        const float *color = node && (mask & OV_FOG_COLOR) ? node->fog_params : params;
        const float *range = node && (mask & OV_FOG_DENSITY) ? node->fog_params : params;
        glEnable(GL_FOG);
        glHint(GL_FOG_HINT, GL_NICEST);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, color);
        // GL rejects a negative density, so it is raised to 0. Linear fog is shaped by start and
        // end; the density does not enter its formula.
        glFogf(GL_FOG_DENSITY, std::max(range[4], 0.0f));
        glFogf(GL_FOG_START, range[5]);
        glFogf(GL_FOG_END, range[6]);
    }
    report_step("ob3d_draw_preamble fog");
}

void color_step(t_ob3d *x, long flags, const t_ob3d *node, long mask, const t_ob3d *material)
{
    if (!(flags & VXL_OB3D_NO_COLOR)) {
        glColor4fv(from(node, mask, OV_COLOR, x, material)->color);
        glShadeModel(from(node, mask, OV_SMOOTH, x)->smooth_shading ? GL_SMOOTH : GL_FLAT);
        report_step("ob3d_draw_preamble smooth shading");
    }
    if (!(flags & VXL_OB3D_NO_BLEND)) {
        // The factors and the switch have separate override bits, so a node can impose its blend
        // mode on an object that decides for itself whether to blend.
        const t_ob3d *b = from(node, mask, OV_BLEND_MODE, x);
        if (from(node, mask, OV_BLEND, x)->blend_enable) {
            // The stored numbers are limited before the look-up: 20 becomes 11 for the source and
            // 9 for the destination.
            const GLenum src = vxl_gl_get_blend_mode(int(std::clamp<int64_t>(b->blend_mode[0], -1, 11)));
            const GLenum dst = vxl_gl_get_blend_mode(int(std::clamp<int64_t>(b->blend_mode[1], -1, 9)));
            glEnable(GL_BLEND);
            glBlendFunc(src, dst);
        } else {
            glDisable(GL_BLEND);
        }
        report_step("ob3d_draw_preamble blend");
    }
}

void texture_step(t_ob3d *x)
{
    // The count is held to the size of the texture list; ob3d_draw_end applies the same limits
    // when it unbinds.
    const long n = std::clamp<long>(long(x->texture_count), 0, VXL_OB3D_MAX_TEXTURES);
    for (long i = 0; i < n; ++i) {
        vxl_gl_dobindtexture(x, x->texture[i], i);
        report_step("ob3d_draw_preamble render multitexture");
    }
    // texturecount keeps the last count that was not 0.
    if (x->texture_count)
        x->texturecount = x->texture_count;
    // Other values of tex_map leave texture coordinate generation as it is.
    if (x->tex_map >= 1 && x->tex_map <= 3) {
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        const GLint mode = x->tex_map == 1 ? GL_OBJECT_LINEAR : x->tex_map == 2 ? GL_SPHERE_MAP : GL_EYE_LINEAR;
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
        // Sphere mapping takes no planes. GL transforms an eye plane by the inverse of the
        // modelview current at this call, and the object's matrix is loaded only later, so moving
        // this step would change the picture.
        if (x->tex_map != 2) {
            const GLenum plane = x->tex_map == 1 ? GL_OBJECT_PLANE : GL_EYE_PLANE;
            glTexGenfv(GL_S, plane, x->tex_plane_s);
            glTexGenfv(GL_T, plane, x->tex_plane_t);
        }
    }
    report_step("ob3d_draw_preamble texture mode");
}

void bounds_step(t_ob3d *x)
{
    // Six zeros stand for bounds not yet computed. The object is then asked to compute them from
    // its vertex cache, and the values are read again below.
    if (std::all_of(x->bounds, x->bounds + 6, [](float v) { return v == 0; })) {
        void *cache = vxl_object_method(x->vxlob, psyms().get_cache, psyms().vertex);
        if (!cache)
            return; // only this step ends: lighting and binding still run
        vxl_object_method(x->vxlob, _vxl_sym_calcbounds, nullptr, cache);
    }
    // Moves the centre by the whole matrix and the half sizes by its absolute values, which avoids
    // transforming eight corners. With x from -1 to 1, a scale of 2 and an offset of 5, c is 5 and
    // e is 2, so the box runs from 3 to 7.
    const float *m = x->matrix, *b = x->bounds;
    for (int i = 0; i < 3; ++i) {
        float c = m[12 + i], e = 0;
        for (int j = 0; j < 3; ++j) {
            const float cj = (b[j] + b[j + 3]) / 2, hj = (b[j + 3] - b[j]) / 2;
            c += m[j * 4 + i] * cj;
            // Without the absolute value a mirrored or turned axis would shrink the box. A turn of
            // 45 degrees about z widens ±1 to about ±1.414.
            e += std::fabs(m[j * 4 + i]) * hj;
        }
        x->aabb[i] = c - e;
        x->aabb[i + 3] = c + e;
    }
    x->bounds_dirty = 0;
}

// The registered object of that class under name, or null.
void *registered_of(qor_symbol *name, qor_symbol *cls)
{
    void *o = set(name) ? vxl_object_findregistered(name) : nullptr;
    return o && vxl_object_classname(o) == cls ? o : nullptr;
}

void send_owner(void *target, qor_symbol *msg, void *owner)
{
    // The owner travels as a single atom that lives only for the length of the call, so the
    // receiver must not keep its address.
    qor_atom a;
    atom_setobj(&a, owner);
    vxl_object_method(target, msg, vxl::as_arg(1), &a);
}

} // namespace

namespace vxl::ob3d {

void bind_step(t_ob3d *x, qor_symbol *msg, const char *material_report, const char *shader_report)
{
    // At most one of the three is used, the internal material first. Names are looked up afresh
    // for bind and for unbind, and an object that is gone is passed over.
    if (x->bind_flags & VXL_OB3D_BIND_INTERNAL) {
        if (x->internal_material)
            send_owner(x->internal_material, msg, x->vxlob);
        report_step(material_report);
    } else if (x->bind_flags & VXL_OB3D_BIND_MATERIAL) {
        if (void *m = registered_of(x->material, ps_vxl_gl_material))
            send_owner(m, msg, x->vxlob);
        report_step(material_report);
    } else if (x->bind_flags & VXL_OB3D_BIND_SHADER) {
        if (void *sh = registered_of(x->shader, ps_vxl_gl_shader)) {
            send_owner(sh, msg, x->vxlob);
            report_step(shader_report);
        }
    }
}

t_ob3d *graph_node(vxl_gl_scenegraph *g)
{
    return g && g->owner_kind == 2 && g->owner ? record(g->owner) : nullptr;
}

long node_mask(const t_ob3d *node)
{
    return node ? long(node->override_mask) : 0;
}

t_ob3d *material_override(t_ob3d *x)
{
    void *m = registered_of(x->material, ps_vxl_gl_material);
    t_ob3d *r = m ? record(m) : nullptr;
    // The mask only has to be non-zero. Such a material supplies each value for which it is passed
    // to from, without a test of single bits.
    return r && r->override_mask ? r : nullptr;
}

} // namespace vxl::ob3d

namespace {

// The animation node's walk to the node that owns the scene graph.
bool chain_is_rooted(vxl_anim_node *n, vxl_anim_node *owner_node)
{
    // Most nodes hang right below the owner's node.
    if (owner_node && set(n->anim) && n->anim->s_thing == owner_node &&
        (owner_node->type == VXL_ANODE_RENDERER || owner_node->type == VXL_ANODE_NODE))
        return true;
    // Chains are short: a list of the nodes met costs less than a hash set,
    // and one list per thread is allocated once. Nothing in the walk calls
    // back into it.
    thread_local std::vector<void *> met;
    // assign drops the nodes of the last walk but keeps the vector's memory. The start is included
    // so that a cycle back to it is noticed.
    met.assign(1, n);
    for (qor_symbol *up = n->anim;;) {
        // The chain ended without meeting a renderer, node or model, so it hangs from nothing and
        // has to be attached.
        if (!set(up))
            return false;
        void *p = anim_node_named(up);
        if (!p) {
            vxl_gl_object_error(nullptr, "ob3d_draw_preamble: invalid node pointer");
            return true; // reported; nothing to mend
        }
        if (std::find(met.begin(), met.end(), p) != met.end())
            return false; // a cycle of parents is wrong too
        met.push_back(p);
        const int64_t t = as_node(p)->type;
        // The first renderer or node met decides: being under one that belongs to a different
        // owner counts as not rooted.
        if (t == VXL_ANODE_RENDERER || t == VXL_ANODE_NODE)
            return p == owner_node;
        // A model ends the walk as well; what lies above it is not looked at.
        if (t == VXL_ANODE_MODEL)
            return true;
        up = as_node(p)->anim;
    }
}

// Tells whether the node must be updated: it was dirty, or its chain has just been attached anew.
bool parent_check(vxl_anim_node *n, vxl_gl_scenegraph *g)
{
    if (!n)
        return false;
    // A changed node updates anyway, but its chain is mended first: a new
    // client of a node would otherwise miss the node's transformation in its
    // first frame.
    const bool dirty = n->dirty != 0;
    // Nodes of these types are never reattached here, so only their dirty flag counts.
    if (n->type == VXL_ANODE_RENDERER || n->type == VXL_ANODE_CAMERA || n->type == VXL_ANODE_MODEL)
        return dirty;
    // Without an owner there is nothing to attach the chain to.
    if (!g || !g->owner)
        return dirty;
    t_ob3d *owner = record(g->owner);
    vxl_anim_node *owner_node = owner ? node_of(owner) : nullptr;
    if (chain_is_rooted(n, owner_node))
        return dirty;
    // Reattach the topmost ancestor below a renderer or node (or the topmost one).
    std::unordered_set<void *> met{n};
    vxl_anim_node *last = n;
    // Climbs until the chain ends, a node repeats or a renderer or node is reached. If n hangs
    // under A, and A under an unattached B, then B is moved and the links among the three stay as
    // they were.
    for (void *p = anim_node_named(n->anim); p && met.insert(p).second; p = anim_node_named(as_node(p)->anim)) {
        if (as_node(p)->type == VXL_ANODE_RENDERER || as_node(p)->type == VXL_ANODE_NODE)
            break;
        last = as_node(p);
    }
    // Gives the topmost node the same parent name as the owner's record, which joins the whole
    // chain to the graph.
    if (owner)
        set_sym(last, _vxl_sym_anim, owner->anim);
    // The world transformation depends on the parents, so an update is due even for a node that
    // was not dirty.
    return true;
}

// The user's node named by pending_anim takes over from the record's own.
bool user_node_check(t_ob3d *x)
{
    // Returns true when the object's node changed and has to be updated. The node is accepted only
    // after it has taken this object as its target.
    const auto &s = psyms();
    void *user = vxl_object_findregistered(x->pending_anim);
    // pending_anim is kept, so the name is tried again at the next update and the node may be
    // created later.
    if (!user) {
        vxl_gl_object_error(x->vxlob, "vxl.anim.node %s not found", x->pending_anim->s_name);
        return false;
    }
    // Goes back to the record's own node, or to no node if it has none. Clearing pending_anim
    // stops further tries with the refused name.
    auto fall_back = [&] {
        void *own = x->anim_node;
        x->anim = own ? as_node(own)->name : _vxl_sym_nothing;
        if (own) {
            set_sym(own, s.target, x->name);
            vxl_object_method(own, s.dirty);
        }
        x->pending_anim = _vxl_sym_nothing;
        return true;
    };
    if (vxl_object_classname(user) != s.vxl_anim_node) {
        vxl_gl_object_error(x->vxlob, "%s exists and is not an vxl.anim.node", x->pending_anim->s_name);
        return fall_back();
    }
    // The usual case once a node is attached: the target already matches, so nothing changed and
    // no update is asked for.
    if (as_node(user)->target == x->name) {
        x->anim = x->pending_anim;
        return false;
    }
    qor_atom a;
    atom_setsym(&a, x->name);
    // The setter may report success and still keep the old target, so the target is read back to
    // find out whether the object was accepted.
    if (object_attr_setvalueof(user, s.target, 1, &a) != QOR_ERR_NONE || as_node(user)->target != x->name) {
        vxl_gl_object_error(x->vxlob, "vxl.anim.node does not allow multiple ob3d attachments");
        return fall_back();
    }
    // The node used until now is released only after the new one accepted, so a refusal leaves it
    // attached. Clearing its target frees it for another object.
    if (void *in_use = anim_node_named(x->anim); in_use && in_use != user)
        set_sym(in_use, s.target, _vxl_sym_nothing);
    x->anim = x->pending_anim;
    if (x->anim_node)
        vxl_object_method(x->anim_node, s.clone, user);
    as_node(user)->flags |= VXL_ANODE_PARENT_REATTACH;
    // Marked dirty so that its matrix is computed again for the new target.
    vxl_object_method(user, s.dirty);
    return true;
}

float aspect_of(const t_ob3d *x)
{
    // In floating point; a height of 0 or less gives 1 rather than a trap.
    return x->dest_dim[1] > 0 ? float(double(x->dest_dim[0]) / double(x->dest_dim[1])) : 1.0f;
}

// The inherited transform-reset of the parent state (step 4's fallback).
int64_t parent_reset(vxl_gl_state *state)
{
    auto *g = static_cast<vxl_gl_scenegraph *>(state->owner);
    // A graph without an owner, or with owner kind 1, answers with its own mode. For others the
    // owner's drawto names the parent graph to ask.
    if (!g || !g->owner || g->owner_kind == 1)
        return state->transform_reset_mode;
    qor_symbol *dest = vxl_attr_getsym(g->owner, ps_drawto);
    vxl_gl_scenegraph *pg = vxl::sg::graph_named(dest);
    // Without a parent graph there is nothing to inherit.
    return pg && pg->state ? pg->state->transform_reset_mode : 0;
}

// aspect goes in as the object's and can come out as the camera node's, so that the reset
// projections set later use the node's shape.
void camera_step(t_ob3d *x, vxl_gl_state *state, void *node, float &aspect)
{
    const auto &s = psyms();
    if (!node) {
        vxl_gl_state_matrix_mode(state, s.projection);
        // perspective, ortho and look_at multiply the top, so each stack starts from the identity.
        // Otherwise the camera would be applied on top of the previous one.
        vxl_gl_state_load_identity(state);
        // 0 is a perspective view and 2 an orthographic one of fixed height, -1 to 1. The rest
        // size the orthographic view by the lens angle.
        if (x->ortho == 0)
            vxl_gl_state_perspective(state, x->lens_angle, aspect, x->near_clip, x->far_clip);
        else if (x->ortho == 2)
            vxl_gl_state_ortho(state, -aspect, aspect, -1, 1, x->near_clip, x->far_clip);
        else
            vxl_gl_state_ortho_view(state, x->lens_angle, aspect, x->near_clip, x->far_clip);
        vxl_gl_state_matrix_mode(state, s.modelview);
        vxl_gl_state_load_identity(state);
        vxl_gl_state_look_at(state, x->camera, x->lookat, x->up);
    } else {
        vxl_object_method(node, ps_set_projection, state);
        vxl_object_method(node, ps_set_modelview, state);
        float a = aspect;
        vxl_attr_getfloat_array(node, s.aspect, 1, &a);
        aspect = a;
    }
    // A camera starts a new view, so a reset left by an earlier object must not carry over to what
    // follows.
    state->transform_reset_mode = 0;
    report_step("ob3d_draw_preamble camera");
}

// Lights are placed under the lighting matrix; the object's own modelview,
// loaded by the transformation step, is kept for what it draws.
void place_lights(t_ob3d *x, long flags, vxl_gl_scenegraph *g)
{
    // GL transforms a light position by the modelview current when it is set, so the lighting
    // matrix has to be loaded before any glLightfv below.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    if (g && g->state)
        glLoadMatrixf(g->state->lighting_matrix);
    // The graph's lights come first, then the object's own light, then the light position of the
    // graph's owner, both of these on GL_LIGHT0.
    if (graph_has_rendering_lights(g)) {
        graph_setup_lights(g);
    } else if (flags & VXL_OB3D_HAS_LIGHTS) {
        glLightfv(GL_LIGHT0, GL_AMBIENT, x->light_ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, x->light_diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, x->light_specular);
        glLightfv(GL_LIGHT0, GL_POSITION, x->light_position);
    } else if (g && g->owner) {
        // Used when the owner gives no position. The last element of 0 makes the light
        // directional, shining from +z.
        float p[4] = {0, 0, 1, 0};
        vxl_attr_getfloat_array(g->owner, psyms().light_position, 4, p);
        glLightfv(GL_LIGHT0, GL_POSITION, p);
    }
    glPopMatrix();
    if (flags & VXL_OB3D_HAS_LIGHTS)
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, x->light_global_ambient);
}

void material_state(t_ob3d *x, const t_ob3d *node, long mask, const t_ob3d *material)
{
    float shininess = 0;
    if (from(node, mask, OV_AUTO_MATERIAL, x)->auto_material == 0) {
        // With GL_COLOR_MATERIAL on, each glColor call would replace material colours set here.
        glDisable(GL_COLOR_MATERIAL);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, from(node, mask, OV_AMBIENT, x, material)->mat_ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, from(node, mask, OV_DIFFUSE, x, material)->mat_diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, from(node, mask, OV_SPECULAR, x, material)->mat_specular);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, from(node, mask, OV_EMISSION, x, material)->mat_emission);
        // GL accepts a shininess from 0 to 128 only.
        shininess = std::clamp(from(node, mask, OV_SHININESS, x, material)->shininess, 0.0f, 128.0f);
    } else {
        // In automatic mode the colour serves as both ambient and diffuse. Specular and emission
        // are black and shininess stays 0, so no highlight from an earlier object remains.
        static const float black[4] = {0, 0, 0, 1};
        const float *c = from(node, mask, OV_COLOR, x, material)->color;
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    }
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}

} // namespace

extern "C" {

VXL_API vxl_err ob3d_update_from_anim_node(t_ob3d *x, vxl_gl_scenegraph *g, long force)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The containers used by the parent check can throw, and an exception must not cross the C
    // interface, so the work runs inside guarded_err.
    return vxl::guarded_err([&] {
        // Runs first because it can change x->anim, from which node_of finds the node.
        const bool changed = set(x->pending_anim) && user_node_check(x);
        // The parent check mends the chain above the node but never frees it or
        // names another node for the record. The node's class is known here, so
        // its update and its matrix are taken directly rather than through message
        // and attribute dispatch.
        vxl_anim_node *node = node_of(x);
        // Evaluated on its own line and not inside the test below, where a true changed would skip
        // it and leave the chain unmended.
        const bool parent = force == 0 && parent_check(node, g);
        if (node && (force != 0 || changed || parent))
            vxl_anim_node_update(node, force);
        // The matrix is copied even without an update, since the node may have been updated by
        // someone else. An object without a node keeps its matrix.
        if (node)
            std::copy_n(node->worldtransform.vals, 16, x->matrix);
        return VXL_ERR_NONE;
    });
}

VXL_API vxl_err ob3d_setup_tranformation(t_ob3d *x, long flags, vxl_gl_state *state, void *node)
{
    if (!x || !state)
        return VXL_ERR_INVALID_PTR;
    const auto &s = psyms();
    float aspect = aspect_of(x);
    x->extra_projection = 0;
    // Comes before any placement: it refreshes x->matrix and the node whose local values are read
    // below.
    ob3d_update_from_anim_node(x, static_cast<vxl_gl_scenegraph *>(state->owner), 0);
    if (flags & VXL_OB3D_HAS_CAMERA)
        camera_step(x, state, node, aspect);
    // The object does not place itself but records a reset mode in the state, which later objects
    // with no mode of their own pick up. Its own mode wins over the parent's.
    if (x->apply_transform == 0) {
        state->transform_reset_mode = x->transform_reset ? x->transform_reset : parent_reset(state);
        return VXL_ERR_NONE;
    }
    // The node's local values, read only by the ways that place the object by them.
    float pos[3] = {0, 0, 0}, scale[3] = {1, 1, 1}, rot[4] = {0, 0, 0, 1};
    // Without a node the defaults remain, and they place the object at the origin, unscaled and
    // unturned.
    auto read_local = [&] {
        if (const vxl_anim_node *n = node_of(x)) {
            std::copy_n(&n->position.x, 3, pos);
            std::copy_n(&n->scale.x, 3, scale);
            std::copy_n(static_cast<const vxl_quat_interface *>(n->rotation)->rotate, 4, rot);
        }
    };
    if (x->viewalign) {
        read_local();
        vxl_gl_state_matrix_mode(state, s.modelview);
        const float *m = vxl_gl_state_modelview_matrix(state);
        // The angle comes from elements 8 and 10 of the modelview, so 0.5 and 0.866 give about 30
        // degrees. Without a modelview the angle is 0.
        const float angle = m ? float(std::atan2(m[8], m[10]) * 180.0 / M_PI) : 0.0f;
        vxl_gl_state_translate(state, pos);
        float r[16];
        vxl_gl_build_rotation_matrix(r, angle, 0, 1, 0);
        vxl_gl_state_mult_matrix(state, r);
        vxl_gl_state_scale(state, scale);
        return VXL_ERR_NONE;
    }
    const int64_t reset = x->transform_reset ? x->transform_reset : state->transform_reset_mode;
    if (reset == 0) {
        // 1 multiplies the object's world matrix onto the view already on the stack; 2 goes on to
        // the placement by local values at the end.
        if (x->apply_transform == 1) {
            vxl_gl_state_matrix_mode(state, s.modelview);
            vxl_gl_state_mult_matrix(state, x->matrix);
        }
        if (x->apply_transform != 2)
            return VXL_ERR_NONE;
    } else {
        vxl_gl_state_matrix_mode(state, s.projection);
        if (x->apply_transform == 2) {
            // Keeps the projection in force below the one about to be loaded. The flag tells
            // ob3d_draw_end to pop the projection stack twice.
            vxl_gl_state_push_matrix(state);
            x->extra_projection = 1;
        }
        vxl_gl_state_load_identity(state);
        // 1 and 3 follow the aspect, 2 and 4 ignore it. At 1280 x 720, mode 1 shows x from about
        // -1.78 to 1.78 while mode 2 fits -1 to 1. Other values leave the identity.
        if (reset == 1)
            vxl_gl_state_ortho(state, -aspect, aspect, -1, 1, -100, 100);
        else if (reset == 2)
            vxl_gl_state_ortho(state, -1, 1, -1, 1, -100, 100);
        else if (reset == 3)
            vxl_gl_state_perspective(state, 45, aspect, 0.001f, 100);
        else if (reset == 4)
            vxl_gl_state_perspective(state, 45, 1, 0.001f, 100);
    }
    // Starting from the identity leaves the view out. A vertex is scaled, then turned, then moved:
    // x = 1 with scale 2, 90 degrees about z and position (5, 0, 0) ends at (5, 2, 0).
    read_local();
    vxl_gl_state_matrix_mode(state, s.modelview);
    vxl_gl_state_load_identity(state);
    vxl_gl_state_translate(state, pos);
    vxl_gl_state_rotate(state, rot);
    vxl_gl_state_scale(state, scale);
    return VXL_ERR_NONE;
}

VXL_API vxl_err ob3d_preamble_set_transformation(t_ob3d *x, vxl_gl_state *state)
{
    if (!x || !state)
        return VXL_ERR_INVALID_PTR;
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float *p = vxl_gl_state_projection_matrix(state), *m = vxl_gl_state_modelview_matrix(state);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p ? p : identity);
    glMatrixMode(GL_MODELVIEW);
    // In this case the top holds just the object's local placement, with no view in it, so it is
    // multiplied onto the modelview GL already has. In the others the top is complete and replaces
    // it.
    if (x->apply_transform == 2 && !x->transform_reset && !state->transform_reset_mode)
        glMultMatrixf(m ? m : identity);
    else
        glLoadMatrixf(m ? m : identity);
    return VXL_ERR_NONE;
}

VXL_API vxl_err ob3d_preamble_transformation(t_ob3d *x, long flags, vxl_gl_scenegraph *g, void *node)
{
    if (!x || !g || !g->state)
        return VXL_ERR_INVALID_PTR;
    // An object that inherits its transformation adds nothing to the stacks; their present tops go
    // to GL as they are.
    if (!x->inherit_transform)
        ob3d_setup_tranformation(x, flags, g->state, node);
    ob3d_preamble_set_transformation(x, g->state);
    report_step("ob3d_draw_preamble transform");
    return VXL_ERR_NONE;
}

VXL_API vxl_err ob3d_preamble_lighting(t_ob3d *x, long flags, vxl_gl_scenegraph *g, t_ob3d *node, long mask,
                                       t_ob3d *material)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (flags & VXL_OB3D_NO_LIGHTING) {
        glDisable(GL_LIGHTING);
        // An answer below 1 means the graph has no lights of its own to switch, so the default
        // light is switched instead.
        if (graph_disable_lights(g) < 1)
            glDisable(GL_LIGHT0);
        glDisable(GL_NORMALIZE);
        return VXL_ERR_NONE;
    }
    const bool lighting = from(node, mask, OV_LIGHTING, x)->lighting_enable != 0;
    // Naming a shader or material is enough here, even if nothing is registered under the name.
    const bool binds = (x->bind_flags & VXL_OB3D_BIND_INTERNAL) || set(x->shader) || set(x->material);
    // Lights are placed even when this object is unlit, because later objects in the graph may
    // rely on their positions.
    if ((flags & VXL_OB3D_HAS_LIGHTS) || class_is(x->vxlob, syms().vxl_gl_node))
        place_lights(x, flags, g);
    if (lighting) {
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, from(node, mask, OV_TWO_SIDED, x)->two_sided != 0);
        glEnable(GL_LIGHTING);
        if (graph_enable_lights(g) < 1)
            glEnable(GL_LIGHT0);
        // A scale in the modelview changes the length of normals, which would make lit surfaces
        // too bright or too dark.
        glEnable(GL_NORMALIZE);
    } else {
        glDisable(GL_LIGHTING);
        if (graph_disable_lights(g) < 1)
            glDisable(GL_LIGHT0);
        glDisable(GL_NORMALIZE);
    }
    // Shaders read the material state even with lighting off.
    if (lighting || binds)
        material_state(x, node, mask, material);
    report_step("ob3d_draw_preamble render lights");
    return VXL_ERR_NONE;
}

VXL_API vxl_err ob3d_draw_preamble(t_ob3d *x)
{
    if (!x)
        return VXL_ERR_GENERIC;
    // The object takes over GL's settings untouched; neither the material nor the shader is bound
    // for it here.
    if (x->inherit_all)
        return VXL_ERR_NONE;
    report_step("ob3d_draw_preamble initial");
    // Graph, node, mask and overriding material are found once and handed to the steps, so that
    // they all agree on where values come from.
    const long flags = record_flags(x);
    vxl_gl_scenegraph *g = record_scenegraph(x);
    t_ob3d *node = graph_node(g);
    const long mask = node_mask(node);
    t_ob3d *material = material_override(x);
    if (!x->inherit_poly)
        polygon_step(x, flags, node, mask);
    if (!(flags & VXL_OB3D_NO_DEPTH) && !x->inherit_depth)
        depth_step(x, node, mask);
    if (!(flags & VXL_OB3D_NO_FOG) && !x->inherit_fog)
        fog_step(x, node, mask, material);
    if (!x->inherit_color)
        color_step(x, flags, node, mask, material);
    // A bound material takes the place of the object's own textures. ob3d_draw_end makes the same
    // test of bind_flags.
    if (!x->inherit_texture && !(flags & VXL_OB3D_NO_TEXTURE) &&
        !(x->bind_flags & (VXL_OB3D_BIND_MATERIAL | VXL_OB3D_BIND_INTERNAL)))
        texture_step(x);
    // Must run before the bounds step, which uses the matrix refreshed here, and before lighting,
    // which saves and restores the modelview loaded here.
    if (g && !x->inherit_transform)
        ob3d_preamble_transformation(x, flags, g, node ? node->vxlob : nullptr);
    if (!(flags & VXL_OB3D_NO_BOUNDS) && x->boundcalc)
        bounds_step(x);
    if (!x->inherit_material)
        ob3d_preamble_lighting(x, flags, g, node, mask, material);
    // Binding comes last so that a material or shader acts on top of the settings made above.
    bind_step(x, ps_bind, "ob3d_draw_preamble material", "ob3d_draw_preamble shader");
    return VXL_ERR_NONE;
}

} // extern "C"

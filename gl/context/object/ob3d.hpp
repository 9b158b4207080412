// Internals shared by the 3D-object record, its attributes, the context
// binding and the scene graph.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/ob3d.h"
#include "vexil/scenegraph.h"

namespace vxl::ob3d {

// The symbols of the 3D-object record's files and of the scene graph's, less
// those the library's predefined symbols hold.
#define VXL_OB3D_SYMBOLS(S, T)                                                                     \
    S(texture) S(ob3d_get_offset) S(target) S(worldtransform) T(dflt, "default") S(rotate_order)   \
    S(camera) S(ob3d_draw) S(ob3d_ui) S(drawto) S(update) S(setup) S(get_render_ptr) S(render_ptr) \
    S(dest_closing) S(rebuild_geometry) S(color) S(gl_color) S(mat_diffuse) S(blend) S(blend_mode) \
    S(import_material) S(get_cache) S(vertex) S(calcbounds) S(set_type) S(clone) S(animmode)       \
    S(lighting_enable) S(auto_material) S(fog) S(up) S(none) S(vxl_gl_render) S(vxl_gl_node)       \
    S(vxl_gl_camera) S(vxl_gl_fbo_texture) S(getparentvxlob) S(automatic_implicit)                 \
    S(implicit_automatic) S(concat) S(ui_priority) S(priority) S(enable) S(within_viewport)        \
    S(layer) S(local) S(parent) T(finder, "this_is_the_vxl_class3d") T(auto_order, "auto")         \
    S(scenegraph_closing) S(vxl_anim_node) T(hash_p, "#P") S(getoffset) S(getoffsetcount)          \
    T(override_, "override") S(shininess) S(drawimmediate)
VXL_SYMBOLS(syms, VXL_OB3D_SYMBOLS);

// The bits of a 3D object's override mask ("override"): a node or camera
// whose mask has an attribute's bit imposes its value of that attribute on
// what it draws. The fog's density, start and end follow OV_FOG_DENSITY
// together; OV_FOG_RANGE is only recorded, and OV_AXES is set only by
// writing the mask itself.
enum override_bit : int64_t {
    OV_COLOR = 0x1,             // color
    OV_SMOOTH = 0x2,            // smooth_shading
    OV_POLY = 0x4,              // poly_mode
    OV_CULL = 0x8,              // cull_face
    OV_POINT = 0x10,            // point_size
    OV_LINE = 0x20,             // line_width
    OV_DEPTH = 0x40,            // depth_enable
    OV_DEPTH_CLEAR = 0x80,      // depth_clear
    OV_BLEND_MODE = 0x100,      // blend_mode
    OV_BLEND = 0x200,           // blend_enable
    OV_ANTIALIAS = 0x400,       // antialias
    OV_TWO_SIDED = 0x800,       // two_sided
    OV_LIGHTING = 0x1000,       // lighting_enable
    OV_AUTO_MATERIAL = 0x2000,  // auto_material
    OV_SHININESS = 0x4000,      // shininess
    OV_AMBIENT = 0x8000,        // mat_ambient
    OV_DIFFUSE = 0x10000,       // mat_diffuse
    OV_SPECULAR = 0x20000,      // mat_specular
    OV_EMISSION = 0x40000,      // mat_emission
    OV_AXES = 0x80000,          // axes
    OV_FOG = 0x100000,          // fog_params
    OV_FOG_COLOR = 0x200000,    // fog_color
    OV_FOG_DENSITY = 0x400000,  // fog_density
    OV_FOG_RANGE = 0x800000,    // fog_range
    OV_DEPTH_WRITE = 0x1000000, // depth_write
};

// The finder cell of an object's class; null for an object of no 3D class.
const vxl_ob3d_finder *finder_of(void *o);
// The record of an object through its class's finder cell; null for none.
t_ob3d *record(void *o);
// The record of an object through the finder cell f of its class; null for none.
t_ob3d *record_at(void *o, const vxl_ob3d_finder *f);

// The records of the objects one pass over a client list visits. The cell
// found for the class last met is kept for the pass: a class's messages are
// only ever added, never replaced, and a listed object keeps its class, so
// the cell found stays that class's. A class found without one is asked again.
class pass_records {
public:
    t_ob3d *of(void *o)
    {
        const auto *ob = static_cast<const qor_object *>(o);
        if (!ob || ob->o_magic != QOR_OBJECT_MAGIC)
            return nullptr;
        if (ob->o_class != class_ || !finder_) {
            finder_ = finder_of(o);
            class_ = ob->o_class;
        }
        return record_at(o, finder_);
    }

private:
    const qor_class *class_ = nullptr;
    const vxl_ob3d_finder *finder_ = nullptr;
};

// The class flags of an object's 3D class, 0 for none.
long class_flags(void *o);
// The class flags of a record's object, from the finder cell it keeps.
long record_flags(const t_ob3d *x);
bool class_is(void *o, qor_symbol *name);

// The symbol of the context named name, whose thing is its scene graph:
// "nothing" for null, null when it cannot be made.
qor_symbol *context_symbol(qor_symbol *name);

// The scene graph of the record's drawto, else of the owner's "drawto".
vxl_gl_scenegraph *record_scenegraph(t_ob3d *x);

// The live object the record's "anim" names; null for none. Its class is not
// checked: a caller that reads the node's fields checks it first.
void *anim_node(const t_ob3d *x);

// The root rotate order (renderer's, or the root graph owner's); null for none.
qor_symbol *root_rotate_order(void *o);
// "drawimmediate" of a drawable record of the object o: the draw's begin,
// the class's "ob3d_draw" and the draw's end, without render set-up.
void *draw_immediate(void *o, t_ob3d *x);
// Whether "drawimmediate" to o reaches the library's own method (neither
// its class nor o itself answers it otherwise), so draw_immediate may be
// called in its place.
bool draws_immediate_directly(void *o);

// Re-applies a rotation given before the renderer was known.
void do_rotatexyz(t_ob3d *x);

// "world_to_screen" and "screen_to_world" of 3D classes other than the
// camera: (object, input, output) with the render state's matrices.
void *m_world_to_screen(void *o, const float *in, float *out);
void *m_screen_to_world(void *o, const float *in, float *out);

// Sets an attribute through its setter, with the values as atoms.
void set_sym(void *o, qor_symbol *attr, qor_symbol *v);
void set_long(void *o, qor_symbol *attr, long v);

} // namespace vxl::ob3d

// Finding a 3D object's record and what it names: the record through the
// class's finder cell, the scene graph it draws into, its animation node,
// and the root rotate order.
#include "gl/context/object/ob3d.hpp"
#include "gl/context/gl_core.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstring>

namespace vxl::ob3d {

// The class keeps a pointer to data, not to a function, under the finder symbol, so the looked-up
// method is cast and read and must not be called. A null object or class gives null, which the
// callers take as having no record.
const vxl_ob3d_finder *finder_of(void *o)
{
    if (!o)
        return nullptr;
    // Asked of the host directly: every draw finds a few records.
    qor_class *c = object_class(o);
    return c ? reinterpret_cast<const vxl_ob3d_finder *>(class_method(c, syms().finder)) : nullptr;
}

t_ob3d *record(void *o)
{
    return record_at(o, finder_of(o));
}

t_ob3d *record_at(void *o, const vxl_ob3d_finder *f)
{
    // The object is not tested here: record() passes a null finder for a null object, and a direct
    // caller must pass the finder of that same object.
    if (!f || f->offset <= 0)
        return nullptr;
    t_ob3d *x;
    // The object holds a pointer to its record at this offset, not the record itself.
    std::memcpy(&x, static_cast<char *>(o) + f->offset, sizeof x);
    return x;
}

long class_flags(void *o)
{
    const vxl_ob3d_finder *f = finder_of(o);
    return f ? long(f->flags) : 0;
}

long record_flags(const t_ob3d *x)
{
    // The cell cached in the record saves the class lookup. The record itself must not be null.
    return x->finder_cell ? long(x->finder_cell->flags) : class_flags(x->vxlob);
}

bool class_is(void *o, qor_symbol *name)
{
    // Symbols are unique per name, so comparing pointers is enough; only the exact class name
    // matches.
    return o && vxl_object_classname(o) == name;
}

void set_sym(void *o, qor_symbol *attr, qor_symbol *v)
{
    qor_atom a;
    atom_setsym(&a, v);
    object_attr_setvalueof(o, attr, 1, &a);
}

void set_long(void *o, qor_symbol *attr, long v)
{
    qor_atom a;
    atom_setlong(&a, v);
    object_attr_setvalueof(o, attr, 1, &a);
}

vxl_gl_scenegraph *record_scenegraph(t_ob3d *x)
{
    if (!x)
        return nullptr;
    // The record's own name is tried first; the object's attribute is asked only when no graph is
    // found under it.
    if (vxl_gl_scenegraph *g = vxl::sg::graph_named(x->drawto))
        return g;
    return x->vxlob ? vxl::sg::graph_named(vxl_attr_getsym(x->vxlob, syms().drawto)) : nullptr;
}

qor_symbol *root_rotate_order(void *o)
{
    const syms_t &s = syms();
    // A renderer holds the order itself; other objects reach it through the owner of their root
    // scene graph. Null means no order was found.
    if (class_is(o, s.vxl_gl_render))
        return vxl_attr_getsym(o, s.rotate_order);
    vxl_gl_scenegraph *root = vxl_gl_scenegraph_get_root_fromptr(o);
    return root && root->owner ? vxl_attr_getsym(root->owner, s.rotate_order) : nullptr;
}

void *anim_node(const t_ob3d *x)
{
    // The name is resolved on each call, so a node that was freed or replaced since the last one
    // is noticed.
    void *n = x && x->anim && x->anim != _vxl_sym_nothing ? x->anim->s_thing : nullptr;
    return n && object_islive(n) ? n : nullptr;
}

void do_rotatexyz(t_ob3d *x)
{
    const syms_t &s = syms();
    qor_symbol *order = root_rotate_order(x->vxlob);
    if (void *node = anim_node(x)) {
        // The angles are read before the quaternion and the rotate order are written, so the
        // object receives the node's rotation as it stood on entry.
        float xyz[3] = {0, 0, 0};
        vxl_attr_getfloat_array(node, _vxl_sym_rotatexyz, 3, xyz);
        const float identity[4] = {0, 0, 0, 1};
        vxl_attr_setfloat_array(node, _vxl_sym_quat, 4, identity);
        if (order)
            set_sym(node, s.rotate_order, order);
        vxl_attr_setfloat_array(x->vxlob, _vxl_sym_rotatexyz, 3, xyz);
    }
    // Cleared even without a node, so the request is dropped rather than kept for later.
    x->rotatexyz_pending = 0;
}

} // namespace vxl::ob3d

using namespace vxl::ob3d;

extern "C" {

VXL_API t_ob3d *vxl_ob3d_get(void *o)
{
    // The lookup on a null object yields the answer for a missing method; an object giving that
    // same answer is not sent the message.
    if (!o || vxl_object_getmethod(o, syms().ob3d_get_offset) == vxl_object_getmethod(nullptr, syms().ob3d_get_offset))
        return nullptr;
    const long offset = long(reinterpret_cast<intptr_t>(vxl_object_method(o, syms().ob3d_get_offset)));
    if (offset <= 0)
        return nullptr;
    t_ob3d *x;
    std::memcpy(&x, static_cast<char *>(o) + offset, sizeof x);
    return x;
}

VXL_API t_ob3d *vxl_ob3d_get_ob3d(void *o)
{
    return record(o);
}

VXL_API qor_symbol *vxl_ob3d_getrootrotateorder(void *o)
{
    return o ? root_rotate_order(o) : nullptr;
}

VXL_API void ob3d_do_rotatexyz(t_ob3d *x)
{
    if (x)
        do_rotatexyz(x);
}

VXL_API void *vxl_gl_getactiveqorob(void)
{
    return vxl::gl::active_box();
}

} // extern "C"

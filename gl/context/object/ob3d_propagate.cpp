// The node's inheritable-attribute setters: the value is stored and marked
// in the node's override mask, then handed down to what the node draws, so
// that a client asked for the value afterwards reports the imposed one.
#include "gl/context/object/ob3d.hpp"
#include "core/boundary.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/camera.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <vector>

using namespace vxl::ob3d;

namespace {

struct hand_down {
    void *attr;
    qor_symbol *name;
    long argc;
    qor_atom *argv;
    vxl_attr_setter store;
    std::vector<vxl_gl_scenegraph *> met;
};

void into_graph(vxl_gl_scenegraph *g, hand_down &h);

void to_client(void *c, void *data)
{
    auto &h = *static_cast<hand_down *>(data);
    if (!record(c) || class_is(c, syms().vxl_gl_camera))
        return;
    // The generic store: a client's own setter would act on the value.
    h.store(c, h.attr, h.argc, h.argv);
    if (h.name)
        object_attr_touch(c, h.name);
    if (class_is(c, syms().vxl_gl_node)) {
        vxl_ob3d_set_override_attr(c, h.attr, 1);
        into_graph(vxl::sg::graph_named(record(c)->name), h);
    }
}

void into_graph(vxl_gl_scenegraph *g, hand_down &h)
{
    // Nodes drawing into each other: a graph met before ends the walk.
    if (!g || !g->client_list || std::find(h.met.begin(), h.met.end(), g) != h.met.end())
        return;
    h.met.push_back(g);
    ob3d_client_list *l = g->client_list;
    for (qor_linklist *list : {l->capturing, l->ordinary})
        ob3d_client_list_iterate_safe(l, list, to_client, &h);
}

// mark: the camera's setter of the kind (set and mark); store: the generic one.
vxl_err propagate(void *o, void *attr, long argc, qor_atom *argv, vxl_attr_setter mark, vxl_attr_setter store)
{
    if (vxl_err e = mark(o, attr, argc, argv))
        return e;
    t_ob3d *x = record(o);
    if (argc <= 0 || !argv || !x)
        return VXL_ERR_NONE;
    // The walk remembers the graphs it met: what it cannot remember ends it.
    return vxl::guarded_err([&] {
        hand_down h{attr, static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname)), argc, argv, store,
                    {}};
        into_graph(vxl::sg::graph_named(x->name), h);
        return vxl_err(VXL_ERR_NONE);
    });
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_gl_propagate_setattr_ob3d(void *o, void *attr, long argc, qor_atom *argv)
{
    return propagate(o, attr, argc, argv, vxl_gl_propagate_restore_setattr_ob3d, vxl_ob3d_attr_offset_set);
}

VXL_API vxl_err vxl_gl_propagate_setattr_array_ob3d(void *o, void *attr, long argc, qor_atom *argv)
{
    return propagate(o, attr, argc, argv, vxl_gl_propagate_restore_setattr_array_ob3d,
                     vxl_ob3d_attr_offset_array_set);
}

} // extern "C"

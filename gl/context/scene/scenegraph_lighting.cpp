// A scene graph's lights, materials and render passes: registration, the
// light queries and passes of the draw pipeline, and regenerating the
// materials when lights or generated definitions change.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl_context.h"
#include "vexil/object.h"
#include "vexil/scenegraph.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <vector>

using namespace vxl::ob3d;

namespace {

// Lights, materials and passes sit in three lists per graph, kept free of duplicates, and a change
// to the lights makes the materials rebuild. Light queries read through lighting_lights, which may
// answer with another graph's list, while adding and removing work on the list of the graph passed
// in. Messages to lights run over a copy of the list. A rebuild walks from a graph into the graphs
// its nodes name, carrying one record of those already met.
#define SG_LIGHTING_SYMBOLS(S, T) S(setup_light) S(enable_light) S(disable_light) S(rebuild)
VXL_SYMBOLS(lsyms, SG_LIGHTING_SYMBOLS);

bool contains(qor_linklist *l, void *o)
{
    return l && linklist_objptr2index(l, o) >= 0;
}

// True only when o was listed, which lets the light removal skip a rebuild that nothing calls for.
// A null list or object counts as not listed.
bool remove_from(qor_linklist *l, void *o)
{
    const long i = l && o ? linklist_objptr2index(l, o) : -1;
    if (i < 0)
        return false;
    linklist_chuckindex(l, i);
    return true;
}

using graph_list = qor_linklist *vxl_gl_scenegraph::*;

// Adds o to one of the graph's lists when absent, or removes it when listed.
long change_list(vxl_gl_scenegraph *g, graph_list list, void *o, bool add)
{
    // The member pointer picks the list, so one body serves materials and passes. A null graph
    // gives a null list, on which both branches do nothing.
    qor_linklist *l = g ? g->*list : nullptr;
    if (!add)
        remove_from(l, o);
    else if (l && o && !contains(l, o))
        linklist_append(l, o);
    return 0;
}

// A graph whose state names a lighting graph borrows that graph's lights. Only one step is
// followed: if A names B and B names C, A reads B's own list, not C's.
qor_linklist *lighting_lights(vxl_gl_scenegraph *g)
{
    if (!g)
        return nullptr;
    auto *lg = g->state && g->state->lighting_graph ? static_cast<vxl_gl_scenegraph *>(g->state->lighting_graph) : g;
    return lg->lights;
}

// The lights as a snapshot: a light may leave the list while it handles
// its message.
std::vector<void *> lights_of(vxl_gl_scenegraph *g)
{
    qor_linklist *l = lighting_lights(g);
    std::vector<void *> out(size_t(l ? linklist_getsize(l) : 0));
    // Most graphs have no lights, and every unlit draw asks.
    if (!out.empty())
        out.resize(size_t(linklist_makearray(l, out.data(), long(out.size()))));
    return out;
}

// The index sent is the light's place in the snapshot, so three lights get 0, 1 and 2 even if the
// first leaves the list during its message. The result is the snapshot's size.
long send_indices(vxl_gl_scenegraph *g, qor_symbol *msg)
{
    const std::vector<void *> lights = lights_of(g);
    for (size_t i = 0; i < lights.size(); ++i) {
        qor_atom a;
        atom_setlong(&a, qor_atom_long(i));
        vxl_object_method_typed(lights[i], msg, 1, &a, nullptr);
    }
    return long(lights.size());
}

// Depth first: a graph's own materials are rebuilt before those of nested graphs. Since met is
// shared by the whole recursion, a graph reached by two routes is rebuilt once.
void regenerate(vxl_gl_scenegraph *g, std::vector<vxl_gl_scenegraph *> &met)
{
    // Nodes drawing into each other name each other's graphs: a graph met
    // before ends the walk.
    if (!g || std::find(met.begin(), met.end(), g) != met.end())
        return;
    met.push_back(g);
    std::vector<void *> materials(size_t(g->materials ? linklist_getsize(g->materials) : 0));
    if (g->materials)
        materials.resize(size_t(linklist_makearray(g->materials, materials.data(), long(materials.size()))));
    for (void *m : materials)
        vxl_object_method(m, lsyms().rebuild);
    std::vector<vxl_gl_scenegraph *> nested;
    if (ob3d_client_list *l = g->client_list) {
        // The lock covers only the turning of names into graphs and ends with this block, so the
        // recursion below does not run under it. Names without a graph may add nulls, which the
        // next call drops.
        vxl::sg::list_lock lock(l);
        for (long i = 0; i < linklist_getsize(l->nodes); ++i)
            if (t_ob3d *r = record(linklist_getindex(l->nodes, i)))
                nested.push_back(vxl::sg::graph_named(r->name));
    }
    for (vxl_gl_scenegraph *h : nested)
        regenerate(h, met);
}

bool holds_type(qor_linklist *l, qor_symbol *type)
{
    for (long i = 0; l && i < linklist_getsize(l); ++i)
        if (vxl_attr_getsym(linklist_getindex(l, i), _vxl_sym_type) == type)
            return true;
    return false;
}

// Tests each graph's own list, not borrowed lights. The graphs are copied first because the
// rebuild messages may change the global list. Each match starts its own walk, so a nested graph
// that also matches can be rebuilt again.
void update_definition(qor_symbol *type, graph_list list)
{
    qor_linklist *graphs = vxl_gl_scenegraph_list();
    std::vector<void *> all(size_t(graphs ? linklist_getsize(graphs) : 0));
    if (graphs)
        all.resize(size_t(linklist_makearray(graphs, all.data(), long(all.size()))));
    for (void *o : all)
        if (auto *g = static_cast<vxl_gl_scenegraph *>(o); holds_type(g->*list, type))
            vxl_gl_scenegraph_update_materials(g);
}

} // namespace

extern "C" {

VXL_API long vxl_gl_scenegraph_add_light(vxl_gl_scenegraph *g, void *light)
{
    if (!g || !light || !g->lights || contains(g->lights, light))
        return 0;
    const vxl_gl_support *caps = vxl_gl_get_support();
    if (!caps)
        return 0;
    // The limit is strict: with a light_count of 8, the eighth light joins while the size is 7 and
    // a ninth only posts the error. Materials are rebuilt just when a light was really added.
    if (caps->light_count > linklist_getsize(g->lights)) {
        linklist_append(g->lights, light);
        vxl_gl_scenegraph_update_materials(g);
    } else {
        vxl_object_error(nullptr, "the maximum supported lights is %ld", long(caps->light_count));
    }
    return 0;
}

VXL_API long vxl_gl_scenegraph_remove_light(vxl_gl_scenegraph *g, void *light)
{
    if (g && remove_from(g->lights, light))
        vxl_gl_scenegraph_update_materials(g);
    return 0;
}

// The light is ignored: whichever one changed, all materials of the graph and its nested graphs
// are rebuilt.
VXL_API long vxl_gl_scenegraph_light_changed(vxl_gl_scenegraph *g, void *)
{
    vxl_gl_scenegraph_update_materials(g);
    return 0;
}

VXL_API void *vxl_gl_scenegraph_get_light(vxl_gl_scenegraph *g, long i)
{
    qor_linklist *l = lighting_lights(g);
    return l && i >= 0 && i < linklist_getsize(l) ? linklist_getindex(l, i) : nullptr;
}

VXL_API long vxl_gl_scenegraph_nlights(vxl_gl_scenegraph *g)
{
    qor_linklist *l = lighting_lights(g);
    return l ? linklist_getsize(l) : 0;
}

// Setup, enable and disable number the lights in the same way, so a light gets the same index in
// all three as long as the list stays unchanged between them.
VXL_API long vxl_gl_scenegraph_setup_lights(vxl_gl_scenegraph *g)
{
    return vxl::guarded(0L, [g] { return send_indices(g, lsyms().setup_light); });
}

VXL_API long vxl_gl_scenegraph_enable_lights(vxl_gl_scenegraph *g)
{
    return vxl::guarded(0L, [g] { return send_indices(g, lsyms().enable_light); });
}

VXL_API long vxl_gl_scenegraph_disable_lights(vxl_gl_scenegraph *g)
{
    return vxl::guarded(0L, [g] { return send_indices(g, lsyms().disable_light); });
}

// Stops at the first light whose enable attribute is not zero, unlike
// vxl_gl_scenegraph_has_lights, which counts disabled lights too.
VXL_API long vxl_gl_scenegraph_has_rendering_lights(vxl_gl_scenegraph *g)
{
    return vxl::guarded(0L, [g] {
        for (void *l : lights_of(g))
            if (vxl_attr_getlong(l, syms().enable) != 0)
                return 1L;
        return 0L;
    });
}

VXL_API long vxl_gl_scenegraph_has_lights(vxl_gl_scenegraph *g)
{
    return vxl_gl_scenegraph_nlights(g) > 0 ? 1 : 0;
}

VXL_API void vxl_gl_scenegraph_iterate_lights(vxl_gl_scenegraph *g, void (*fn)(void *, void *), void *data)
{
    if (!fn)
        return;
    vxl::guarded([&] {
        for (void *l : lights_of(g))
            fn(l, data);
    });
}

// Registering a material does not rebuild it, unlike adding a light.
VXL_API long vxl_gl_scenegraph_add_material(vxl_gl_scenegraph *g, void *material)
{
    return change_list(g, &vxl_gl_scenegraph::materials, material, true);
}

VXL_API long vxl_gl_scenegraph_remove_material(vxl_gl_scenegraph *g, void *material)
{
    return change_list(g, &vxl_gl_scenegraph::materials, material, false);
}

// Each call starts with an empty met list, so the guard against cycles lasts for one walk and
// later updates visit every graph afresh.
VXL_API long vxl_gl_scenegraph_update_materials(vxl_gl_scenegraph *g)
{
    return vxl::guarded_err([g] {
        std::vector<vxl_gl_scenegraph *> met;
        regenerate(g, met);
        return VXL_ERR_NONE;
    });
}

VXL_API void vxl_gl_scenegraph_update_light_definition(qor_symbol *type)
{
    vxl::guarded([type] { update_definition(type, &vxl_gl_scenegraph::lights); });
}

VXL_API void vxl_gl_scenegraph_update_material_definition(qor_symbol *type)
{
    vxl::guarded([type] { update_definition(type, &vxl_gl_scenegraph::materials); });
}

VXL_API void vxl_gl_scenegraph_update_volume_definition(qor_symbol *)
{
    // Generated volume shaders are looked up by the objects that use them;
    // no graph keeps one, so nothing here changes.
}

// New passes go to the end, so the list keeps the order of registration, and a pass added twice
// keeps its first place.
VXL_API long vxl_gl_scenegraph_add_pass(vxl_gl_scenegraph *g, void *pass)
{
    return change_list(g, &vxl_gl_scenegraph::passes, pass, true);
}

VXL_API long vxl_gl_scenegraph_remove_pass(vxl_gl_scenegraph *g, void *pass)
{
    return change_list(g, &vxl_gl_scenegraph::passes, pass, false);
}

} // extern "C"

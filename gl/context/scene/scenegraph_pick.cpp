// Picking: a mouse event gives the cameras under the pointer their UI ray and
// reaches the UI clients with the ray of the camera that sees them; the
// closest-hit ray test over the ordinary clients' world boxes. Walks through
// nodes remember the graphs they met, since nodes may draw into each other.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/geometry.h"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/vecmath.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace vxl::ob3d;
using vxl::as_arg;

namespace {

#define SG_PICK_SYMBOLS(S, T) S(get_camera_with_coord) S(set_ui_ray) S(ui_ray) S(do_ob3d_ui) S(aabb)
VXL_SYMBOLS(psyms, SG_PICK_SYMBOLS);

bool met_before(std::vector<vxl_gl_scenegraph *> &met, vxl_gl_scenegraph *g)
{
    if (std::find(met.begin(), met.end(), g) != met.end())
        return true;
    met.push_back(g);
    return false;
}

// The graph a node draws its clients into (named by its name).
vxl_gl_scenegraph *own_graph(void *node)
{
    t_ob3d *r = record(node);
    return r ? vxl::sg::graph_named(r->name) : nullptr;
}

// The nodes' own graphs, read under the mutex: the walks below send
// messages that may change the list.
std::vector<vxl_gl_scenegraph *> node_graphs(vxl_gl_scenegraph *g)
{
    std::vector<vxl_gl_scenegraph *> out;
    ob3d_client_list *l = g ? g->client_list : nullptr;
    if (!l)
        return out;
    vxl::sg::list_lock lock(l);
    for (long i = 0; i < linklist_getsize(l->nodes); ++i)
        if (vxl_gl_scenegraph *h = own_graph(linklist_getindex(l->nodes, i)))
            out.push_back(h);
    return out;
}

struct ui_pass {
    vxl_gl_scenegraph *graph;
    long x, y;
    qor_atom *atoms;
};

void *camera_under(vxl_gl_scenegraph *g, long x, long y)
{
    return vxl_object_method(g, psyms().get_camera_with_coord, as_arg(x), as_arg(y));
}

// The camera seeing a client of graph h: the first enabled one under the
// pointer, else the renderer's root camera, else the search goes on in the
// graph the owning node draws into. Null when the search ends without one.
void *camera_for(vxl_gl_scenegraph *h, const ui_pass &p)
{
    std::vector<vxl_gl_scenegraph *> met;
    while (h && !met_before(met, h)) {
        if (void *cam = camera_under(h, p.x, p.y))
            return cam;
        if (h->owner_kind == 1) {
            if (!h->root_camera)
                return nullptr;
            if (t_ob3d *r = record(h->root_camera))
                r->drawto = h->ctxname;
            return h->root_camera;
        }
        if (!h->owner)
            return nullptr;
        t_ob3d *o = record(h->owner);
        h = vxl::sg::graph_named(o ? o->drawto : vxl_attr_getsym(h->owner, ps_drawto));
    }
    return nullptr;
}

void ui_client_step(void *o, void *data)
{
    const ui_pass &p = *static_cast<ui_pass *>(data);
    t_ob3d *x = record(o);
    qor_symbol *dest = x ? x->drawto : vxl_attr_getsym(o, ps_drawto);
    vxl_gl_scenegraph *h = vxl::sg::graph_named(dest);
    if (!h || !h->owner)
        return;
    void *cam = camera_for(h, p);
    if (!cam)
        return;
    float ray[6] = {};
    p.graph->ui_camera = cam;
    vxl_attr_getfloat_array(cam, psyms().ui_ray, 6, ray);
    vxl_object_method(o, psyms().do_ob3d_ui, ray, p.atoms);
    p.graph->ui_camera = nullptr;
}

void ui_clients(ob3d_client_list *l, ui_pass &p)
{
    if (!l || linklist_getsize(l->ui_clients) == 0)
        return;
    vxl::sg::list_lock lock(l);
    if (linklist_getsize(l->ui_clients) >= 2)
        ob3d_client_list_sort_ui(l);
    ob3d_client_list_iterate_safe(l, l->ui_clients, ui_client_step, &p);
}

void hit_step(void *o, void *data)
{
    auto *pick = static_cast<vxl_gl_pick *>(data);
    t_ob3d *x = record(o);
    if (!x || (class_flags(o) & VXL_OB3D_NO_BOUNDS) || !x->enable || x->transform_reset || x->matrixoutput)
        return;
    float box[6] = {};
    if (vxl_attr_getfloat_array(o, psyms().aabb, 6, box) < 6)
        return;
    vxl_ray ray;
    ray.origin = {pick->origin[0], pick->origin[1], pick->origin[2]};
    ray.direction = {pick->direction[0], pick->direction[1], pick->direction[2]};
    float t = 0;
    if (vxl_ray_intersects_box(&t, &ray, box) && t < pick->closest) {
        pick->closest = t;
        pick->hit = o;
    }
}

void pick_graph(vxl_gl_scenegraph *g, vxl_gl_pick *pick, std::vector<vxl_gl_scenegraph *> &met)
{
    if (!g || met_before(met, g))
        return;
    vxl_gl_scenegraph_pick_ordinary(g, pick);
    for (vxl_gl_scenegraph *h : node_graphs(g))
        pick_graph(h, pick, met);
}

} // namespace

namespace vxl::sg {

void *m_do_ui(vxl_gl_scenegraph *g, qor_atom *atoms, long count)
{
    vxl_gl_scenegraph_do_ui(g, atoms, count);
    return nullptr;
}

void *m_raytest_closest(vxl_gl_scenegraph *g, const float *ray)
{
    return vxl_gl_scenegraph_raytest_closest(g, ray);
}

} // namespace vxl::sg

extern "C" {

VXL_API void vxl_gl_pick_init(vxl_gl_pick *pick, const float *ray)
{
    if (!pick)
        return;
    *pick = vxl_gl_pick{};
    pick->closest = std::numeric_limits<float>::max();
    if (!ray)
        return;
    vxl_vec3 d{ray[3] - ray[0], ray[4] - ray[1], ray[5] - ray[2]};
    vxl_vec3_normalize(&d);
    for (int i = 0; i < 3; ++i)
        pick->origin[i] = ray[i];
    pick->direction[0] = d.x;
    pick->direction[1] = d.y;
    pick->direction[2] = d.z;
}

VXL_API void vxl_gl_scenegraph_pick_ordinary(vxl_gl_scenegraph *g, vxl_gl_pick *pick)
{
    if (g && g->client_list && pick)
        ob3d_client_list_iterate_safe(g->client_list, g->client_list->ordinary, hit_step, pick);
}

VXL_API void *vxl_gl_scenegraph_raytest_closest(vxl_gl_scenegraph *g, const float *ray)
{
    if (!g || !ray)
        return nullptr;
    return vxl::guarded(nullptr, [&] {
        vxl_gl_pick pick;
        vxl_gl_pick_init(&pick, ray);
        std::vector<vxl_gl_scenegraph *> met;
        pick_graph(g, &pick, met);
        return pick.hit;
    });
}

VXL_API long vxl_gl_scenegraph_raytest_none(vxl_gl_scenegraph *, const float *)
{
    return 0;
}

VXL_API long vxl_gl_scenegraph_do_ui(vxl_gl_scenegraph *g, qor_atom *atoms, long count)
{
    if (!g || !atoms || count < 2)
        return 0;
    return vxl::guarded_err([&] {
        ui_pass p{g, long(atom_getlong(&atoms[0])), long(atom_getlong(&atoms[1])), atoms};
        void *cam = camera_under(g, p.x, p.y);
        if (!cam)
            cam = g->root_camera;
        if (cam)
            vxl_object_method(cam, psyms().set_ui_ray, g, as_arg(count), atoms);
        const std::vector<vxl_gl_scenegraph *> nested = node_graphs(g);
        for (vxl_gl_scenegraph *h : nested) {
            if (void *c = camera_under(h, p.x, p.y))
                vxl_object_method(c, psyms().set_ui_ray, h, as_arg(count), atoms);
            for (vxl_gl_scenegraph *inner : node_graphs(h))
                vxl_gl_scenegraph_update_camera_nodes(inner);
        }
        ui_clients(g->client_list, p);
        // A node drawing into its own context would hand its clients the event twice.
        for (vxl_gl_scenegraph *h : nested)
            if (h != g && h->owner && h->client_list && linklist_getsize(h->client_list->ui_clients) > 0)
                ui_clients(h->client_list, p);
        return VXL_ERR_NONE;
    });
}

} // extern "C"

// Picking: the closest-hit ray test over world boxes (nearer entry, skipped
// objects, ties, nodes and node cycles) and mouse events reaching UI clients
// with the ray of the camera that sees them.
#include "camera_fixture.hpp"
#include "vexil/scenegraph_pick.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using test::sym;

// What a UI client heard: the ray it was given, one entry per event.
std::vector<std::vector<float>> &rays_heard()
{
    // A function-local static outlives the single test, so SetUp empties it; otherwise an event
    // heard in one test would count in the next.
    static std::vector<std::vector<float>> r;
    return r;
}

void *hear_ui(void *, float *ray, void *)
{
    // A null ray is stored as an empty vector, so an event without a ray still adds an entry and
    // can't be mistaken for six floats.
    rays_heard().push_back(ray ? std::vector<float>(ray, ray + 6) : std::vector<float>{});
    return nullptr;
}

qor_class *ui_client_class()
{
    // The class stays registered for the whole process, so later tests get the one already there
    // and it is built once.
    if (qor_class *c = vxl_class_findbyname(sym("test_pick_ui")))
        return c;
    // The constructor gets only the context symbol, so it takes the class from
    // test::ob3d_constructing(), which ui_client() sets just before it creates the object.
    qor_class *c = vxl_class_new("test_pick_ui", QOR_METHOD(+[](qor_symbol *context) -> void * {
                                     return test::ob3d_object_new(&test::ob3d_constructing(), context);
                                 }),
                                 QOR_METHOD(vxl_ob3d_free), sizeof(test::ob3d_object), QOR_A_CANT, 0);
    vxl_ob3d_setup(c, offsetof(test::ob3d_object, ob3d), 0);
    vxl_class_addmethod(c, QOR_METHOD(hear_ui), "ob3d_ui", QOR_A_CANT, 0);
    vxl_class_register(c);
    return c;
}

class Picking : public test::camera_test {
protected:
    // Makes pk_top the root graph by writing the renderer into its owner fields by hand, with kind
    // 1. No render pass runs here, so nothing else in the fixture sets them.
    void SetUp() override
    {
        test::camera_test::SetUp();
        rays_heard().clear();
        objects.emplace();
        renderer = objects->make("vxl_gl_render", VXL_OB3D_RENDERER);
        top = vxl_gl_getscenegraph(sym("pk_top"));
        ASSERT_NE(top, nullptr);
        top->owner = renderer;
        top->owner_kind = 1;
    }
    // The order matters: clients go first, then each graph drops its owner pointer while the nodes
    // and the renderer are still held, and only then are the objects released. Reversed, the
    // graphs would be left pointing at released owners.
    void TearDown() override
    {
        for (void *c : clients)
            vxl_object_free(c);
        for (vxl_gl_scenegraph *g : owned)
            g->owner = nullptr;
        top->owner = nullptr;
        objects.reset();
        test::camera_test::TearDown();
    }
    void *box(const char *context, std::array<float, 6> aabb)
    {
        void *o = objects->make("test_pick_box", 0, context);
        // The box is min x, y, z followed by max x, y, z. Writing it straight into the record
        // means a pick needs no draw to compute it first.
        std::copy(aabb.begin(), aabb.end(), vxl_ob3d_get_ob3d(o)->aabb);
        return o;
    }
    // A node in `parent` drawing its clients into the context `name`.
    vxl_gl_scenegraph *node(const char *parent, const char *name)
    {
        void *n = objects->make("vxl_gl_node", 0xa0008, parent);
        vxl_attr_setsym(n, sym("name"), sym(name));
        vxl_gl_scenegraph *h = vxl_gl_getscenegraph(sym(name));
        // This overwrites whatever owner the graph had. When `name` is pk_top, as in the cycle
        // test, the renderer is displaced and the caller has to put it back.
        h->owner = n;
        h->owner_kind = 2;
        owned.push_back(h);
        return h;
    }
    void *pick(vxl_gl_scenegraph *g, std::array<float, 6> ray)
    {
        // The ray is two points, start then end, and the result is the object hit or null.
        return vxl_object_method(g, sym("raytest_closest"), ray.data());
    }
    void *ui_client(const char *context)
    {
        // Has to come before vxl_object_new, because the constructor reads the class from here.
        test::ob3d_constructing() = ui_client_class();
        void *o = vxl_object_new(sym("test_pick_ui"), sym(context));
        EXPECT_NE(o, nullptr);
        clients.push_back(o);
        return o;
    }
    static void event(vxl_gl_scenegraph *g, long x, long y)
    {
        qor_atom a[3];
        atom_setlong(&a[0], x);
        atom_setlong(&a[1], y);
        atom_setsym(&a[2], sym("mouse"));
        // The atom count travels as a pointer-sized message argument, hence the cast of 3.
        vxl_object_method(g, sym("do_ui"), a, reinterpret_cast<void *>(3));
    }
    // A camera over the part of a 64 by 64 destination that the normalised viewport gives.
    vxl_gl_camera *camera_at(const char *context, std::array<float, 4> viewport)
    {
        vxl_gl_camera *c = camera(context);
        look(c, viewport);
        return c;
    }
    static void look(vxl_gl_camera *c, std::array<float, 4> viewport)
    {
        vxl_attr_setfloat_array(c, sym("viewport"), 4, viewport.data());
        dest(c, 64, 64);
    }
    std::optional<test::ob3d_objects> objects;
    void *renderer = nullptr;
    vxl_gl_scenegraph *top = nullptr;
    std::vector<vxl_gl_scenegraph *> owned;
    std::vector<void *> clients;
};

// Starts at z = -10 and ends at z = 0, yet boxes beyond z = 0 are hit too: the end point gives the
// direction and doesn't limit the reach.
constexpr std::array<float, 6> along_z{0, 0, -10, 0, 0, 0};

TEST_F(Picking, TheNearerEntryWinsAndTiesKeepTheFirst)
{
    // Along the first ray this box is entered at z = 2, a distance of 12, and the near one at z =
    // -2, a distance of 8. From z = 10 looking back the distances are 6 for this one and 10 for
    // the other.
    void *far_box = box("pk_top", {-1, -1, 2, 1, 1, 4});
    void *near_box = box("pk_top", {-1, -1, -2, 1, 1, 0});
    EXPECT_EQ(pick(top, along_z), near_box);
    // Seen from the other side the order turns.
    EXPECT_EQ(pick(top, {0, 0, 10, 0, 0, 9}), far_box);
    // A ray passing beside both hits nothing.
    EXPECT_EQ(pick(top, {5, 5, -10, 5, 5, 0}), nullptr);

    // Same box, so the same distance of 8: a later object must be strictly nearer to replace the
    // hit already held.
    void *twin = box("pk_top", {-1, -1, -2, 1, 1, 0});
    EXPECT_EQ(pick(top, along_z), near_box);
    (void)twin;
}

TEST_F(Picking, SkippedObjectsAreNeverPicked)
{
    void *behind = box("pk_top", {-1, -1, 2, 1, 1, 4});
    const char *skips[] = {"enable", "matrixoutput", "transform_reset"};
    for (const char *attr : skips) {
        // At distance 8 this box would beat the one behind at 12, so getting `behind` proves it
        // was skipped. "enable" skips at 0, the other two attributes at 1.
        void *front = box("pk_top", {-1, -1, -2, 1, 1, 0});
        vxl_attr_setlong(front, sym(attr), std::string(attr) == "enable" ? 0 : 1);
        EXPECT_EQ(pick(top, along_z), behind) << attr;
        objects->free(front);
    }
    void *unbounded = objects->make("test_pick_unbounded", VXL_OB3D_NO_BOUNDS, "pk_top");
    const float front_box[6] = {-1, -1, -2, 1, 1, 0};
    // The record holds a box the ray would hit first, so it is the class flag and not an empty box
    // that keeps the object out.
    std::copy_n(front_box, 6, vxl_ob3d_get_ob3d(unbounded)->aabb);
    EXPECT_EQ(pick(top, along_z), behind);
}

TEST_F(Picking, NodesGraphsArePickedAndACycleOfNodesEnds)
{
    vxl_gl_scenegraph *inner = node("pk_top", "pk_inner");
    void *deep = box("pk_inner", {-1, -1, -2, 1, 1, 0});
    box("pk_top", {-1, -1, 2, 1, 1, 4});
    EXPECT_EQ(pick(top, along_z), deep);

    // The inner graph holds a node drawing back into the top context.
    node("pk_inner", "pk_top");
    // node() has just made the new node the owner of pk_top, so the renderer is restored as its
    // root. The two graphs still hold nodes drawing into each other.
    top->owner = renderer;
    top->owner_kind = 1;
    EXPECT_EQ(pick(inner, along_z), deep);
    EXPECT_EQ(vxl_gl_scenegraph_raytest_none(top, along_z.data()), 0);
    EXPECT_EQ(pick(top, along_z), deep);
}

TEST_F(Picking, TheOrdinaryListAloneIsPickedWithTheRecordAsGiven)
{
    vxl_gl_scenegraph *inner = node("pk_top", "pk_inner");
    box("pk_inner", {-1, -1, -2, 1, 1, 0});
    void *mine = box("pk_top", {-1, -1, 2, 1, 1, 4});
    vxl_gl_pick p;
    vxl_gl_pick_init(&p, along_z.data());
    EXPECT_FLOAT_EQ(p.direction[2], 1.0f);
    EXPECT_EQ(p.hit, nullptr);
    // The inner box at distance 8 is nearer but sits behind a node, which this call doesn't
    // follow. The hit is top's own box, from z = -10 to z = 2, so 12.
    vxl_gl_scenegraph_pick_ordinary(top, &p);
    EXPECT_EQ(p.hit, mine);
    EXPECT_FLOAT_EQ(p.closest, 12.0f);
    (void)inner;
}

TEST_F(Picking, AUiClientInANodeWithoutACameraUnderThePointerGetsTheParentsRay)
{
    vxl_gl_camera *parent_cam = camera_at("pk_top", {0, 0, 1, 1});
    vxl_gl_scenegraph *inner = node("pk_top", "pk_inner");
    // On 64 by 64 this viewport is 16 pixels wide from x = 48, so the pointer at x = 20 is outside
    // it.
    vxl_gl_camera *inner_cam = camera_at("pk_inner", {0.75f, 0.75f, 0.25f, 0.25f});
    ui_client("pk_inner");
    // Different fill values make a write to either camera visible: the parent's ray must change
    // from 0 and the inner one must stay at 7.
    std::fill_n(parent_cam->ui_ray, 6, 0.0f);
    std::fill_n(inner_cam->ui_ray, 6, 7.0f);
    event(top, 20, 30);
    ASSERT_EQ(rays_heard().size(), 1u);
    EXPECT_NE(rays_heard()[0], std::vector<float>(6, 0.0f));
    EXPECT_EQ(rays_heard()[0], std::vector<float>(parent_cam->ui_ray, parent_cam->ui_ray + 6));
    EXPECT_EQ(std::vector<float>(inner_cam->ui_ray, inner_cam->ui_ray + 6), std::vector<float>(6, 7.0f));
    EXPECT_EQ(top->ui_camera, nullptr);

    // Under the node's own camera the client gets that camera's ray.
    rays_heard().clear();
    // Widened to the full destination, the inner camera now contains the same pointer position and
    // takes over from the parent's.
    look(inner_cam, {0, 0, 1, 1});
    event(top, 20, 30);
    ASSERT_EQ(rays_heard().size(), 1u);
    EXPECT_EQ(rays_heard()[0], std::vector<float>(inner_cam->ui_ray, inner_cam->ui_ray + 6));
    (void)inner;
}

TEST_F(Picking, WithNoCameraAnywhereOrACycleOfNodesClientsGetNothing)
{
    // pk_a is drawn from pk_b and pk_b from pk_a, so neither chain of parents ends at a camera.
    // The event has to return without looping and without calling the client.
    vxl_gl_scenegraph *a = node("pk_b", "pk_a");
    node("pk_a", "pk_b");
    ui_client("pk_a");
    event(a, 1, 1);
    event(top, 1, 1);
    EXPECT_TRUE(rays_heard().empty());
    // Too few atoms: nothing happens.
    qor_atom one;
    atom_setlong(&one, 1);
    EXPECT_EQ(vxl_gl_scenegraph_do_ui(a, &one, 1), 0);
    EXPECT_TRUE(rays_heard().empty());
}

} // namespace

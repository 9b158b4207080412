// The renderer plug-in: a frame per bang into a named matrix, a geometry
// chunk drawn by the private "vxl_glchunk", the world box, a renderer without
// a drawing target, its own camera, the 3D boxes' animation messages, and
// the console lines of the boxes.
#include "argb_cell.hpp"
#include "gl/context/bad_destinations.hpp"
#include "plugins.h"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using test::argb_of;
using test::atoms_of;

// The console as the runner prints it: each line after the class of the object
// it went through, read as it is posted (a refused box goes at once).
class printed_console {
public:
    // Takes over the console until the destructor gives it back, so nested ones must end in
    // reverse order. Lines are not passed on to the sink that was set before.
    printed_console() { previous_ = qor_console_setsink(sink, this, &previous_context_); }
    ~printed_console() { qor_console_setsink(previous_, previous_context_, nullptr); }
    // A copy would put the earlier sink back a second time, and the console would still write to
    // the first object.
    printed_console(const printed_console &) = delete;
    printed_console &operator=(const printed_console &) = delete;

    // Order is kept within each list, but not between an error and a post.
    std::vector<std::string> errors, posts;

private:
    // The console calls a plain function, so the object to fill comes in through the context
    // pointer. Everything that is not an error, warnings included, lands in posts.
    static void sink(void *context, void *object, int kind, const char *text)
    {
        auto *self = static_cast<printed_console *>(context);
        const std::string line = object ? std::string(object_classname(object)->s_name) + ": " + text : text;
        (kind == QOR_CONSOLE_ERROR ? self->errors : self->posts).push_back(line);
    }
    qor_console_sink previous_ = nullptr;
    void *previous_context_ = nullptr;
};

// The renderer's private message that draws a chunk, as the library sends it.
void draw_chunk(void *renderer, vxl_glchunk *chunk)
{
    // The chunk's address travels as an integer atom, which needs a long as wide as a pointer. The
    // count of 1 is cast because an untyped method call takes pointer-sized arguments.
    qor_atom a;
    atom_setlong(&a, long(intptr_t(chunk)));
    vxl_object_method(renderer, gensym("vxl_glchunk"), gensym("vxl_glchunk"), reinterpret_cast<void *>(1), &a);
}

// Each test gets a patcher, a 64 by 64 matrix "rp_frame" to draw into, and a console capture that
// also sees what TearDown prints, since members are destroyed after it.
class RenderPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        qor_plugins_init();
        patcher = patcher_new();
        target = matrix("rp_frame", 64, 64);
    }
    void TearDown() override
    {
        // Boxes go with the patcher first, while the matrices they draw into still exist.
        object_free(patcher);
        for (void *m : matrices)
            vxl_object_free(m);
    }
    // A registered ARGB char matrix of the size, freed after the patcher.
    void *matrix(const char *name, int64_t width, int64_t height) { return matrix(name, "char", 4, {width, height}); }
    // The sizes are copied into the fixed array of the info without a check, so dims must not hold
    // more entries than that array. The matrix stays registered under its name until TearDown, so
    // names within a test must differ.
    void *matrix(const char *name, const char *type, int64_t planes, const std::vector<int64_t> &dims)
    {
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.type = gensym(type);
        i.planecount = planes;
        i.dimcount = int64_t(dims.size());
        std::copy(dims.begin(), dims.end(), i.dim);
        void *m = vxl_object_register(vxl_matrix_new(&i), gensym(name));
        matrices.push_back(m);
        return m;
    }
    // A box of the words; its host object.
    void *box(const char *cls, std::vector<const char *> words)
    {
        std::vector<qor_atom> a = atoms_of(words);
        void *b = patcher_newbox(patcher, gensym(cls), long(a.size()), a.data());
        // A box that refused to be made gives null, which some tests expect. The result is the
        // host object inside the box; box_of() leads back to the box for connecting.
        return b ? box_getobject(b) : nullptr;
    }
    std::vector<int> argb(int x, int y) const { return argb_of(target, x, y); }
    void *patcher = nullptr;
    void *target = nullptr;
    std::vector<void *> matrices;
    test::console_capture console;
};

TEST_F(RenderPlugin, ABangDrawsAFrameIntoTheMatrixAndAChunkIsDrawnOnRequest)
{
    void *r = box("vxl.gl.render", {"rp_ctx", "@dest", "rp_frame"});
    ASSERT_NE(r, nullptr);
    qor_atom erase[4];
    // Gives 0 0 1 1 in RGBA order, an opaque blue, which reads back from the matrix as 255 0 0 255
    // in ARGB order.
    for (int k = 0; k < 4; ++k)
        atom_setfloat(&erase[k], k == 2 || k == 3 ? 1.0 : 0.0);
    object_attr_setvalueof(qor_vxl_obex_vxlob_get(r), gensym("erase_color"), 4, erase);
    object_method(r, gensym("bang"));
    EXPECT_EQ(argb(0, 0), (std::vector<int>{255, 0, 0, 255}));
    void *lib = qor_vxl_obex_vxlob_get(r);
    // The test draws by itself between this setup and the view's swap below, instead of leaving
    // both to a bang. A null result means no error.
    EXPECT_EQ(vxl_object_method(lib, gensym("setup")), nullptr);
    EXPECT_EQ(vxl_ob3d_get_ob3d(lib)->vxlob, lib);

    // A quad over the whole view in clip coordinates, as one chunk.
    vxl_glchunk *chunk = vxl_glchunk_new(gensym("quads"), 3, 4, 0);
    ASSERT_NE(chunk, nullptr);
    float *v = nullptr;
    // Three planes and four vertices make the 12 floats that are copied in below.
    vxl_object_method(chunk->m_vertex, _vxl_sym_getdata, &v);
    const float quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    std::memcpy(v, quad, sizeof quad);
    // With both matrices at identity, the corners from -1 to 1 are clip coordinates and cover the
    // whole view.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Lighting would replace the current colour, and the depth left by the earlier frame could
    // reject the quad, so both are off.
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0, 1, 0, 1);
    draw_chunk(lib, chunk);
    // The view is registered under the context's name, and its swap brings what was drawn into the
    // matrix; without it the matrix would keep the blue frame.
    auto *view = static_cast<vxl_gl_context_view *>(vxl_object_findregistered(gensym("rp_ctx")));
    vxl_gl_context_view_swap(view);
    EXPECT_EQ(argb(32, 32), (std::vector<int>{255, 0, 255, 0}));
    // Drawing leaves the chunk with its maker, so the test deletes it.
    vxl_glchunk_delete(chunk);

    // Blue vertex colours draw unless the chunk's flags leave colours out.
    chunk = vxl_glchunk_new(gensym("quads"), 12, 4, 0);
    ASSERT_NE(chunk, nullptr);
    vxl_object_method(chunk->m_vertex, _vxl_sym_getdata, &v);
    // A cell of 12 planes holds the position in 0 to 2, the texture coordinate in 3 and 4, the
    // normal in 5 to 7 and the colour in 8 to 11, here 0 0 1 1.
    for (int c = 0; c < 4; ++c) {
        const float cell[12] = {quad[c * 3], quad[c * 3 + 1], 0, 0, 0, 0, 0, 1, 0, 0, 1, 1};
        std::memcpy(v + c * 12, cell, sizeof cell);
    }
    for (const auto &[flags, centre] : {std::pair{int64_t(0), std::vector<int>{255, 0, 0, 255}},
                                        std::pair{int64_t(VXL_GLCHUNK_IGNORE_COLORS), std::vector<int>{255, 0, 255, 0}}}) {
        // Set again in each pass, because drawing with vertex colours may change GL's current
        // colour. The second pass must show this green rather than the blue of the vertices.
        glColor4f(0, 1, 0, 1);
        chunk->m_flags = flags;
        draw_chunk(lib, chunk);
        vxl_gl_context_view_swap(view);
        EXPECT_EQ(argb(32, 32), centre) << flags;
    }
    vxl_glchunk_delete(chunk);
}

TEST_F(RenderPlugin, AWorldIsARendererAndNoTargetDrawsNothing)
{
    void *w = box("vxl.world", {"rp_world"});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vxl_object_classname(qor_vxl_obex_vxlob_get(w)), gensym("vxl_gl_render"));
    // Drops the lines printed while the box was made, so that what follows comes from the bang.
    console.lines.clear();
    object_method(w, gensym("bang"));
    EXPECT_FALSE(console.lines.empty());
    qor_atom none;
    atom_setsym(&none, gensym("nowhere"));
    object_attr_setvalueof(qor_vxl_obex_vxlob_get(w), gensym("dest"), 1, &none);
    // A name that belongs to nothing is not kept: the attribute reads "none" afterwards.
    EXPECT_EQ(vxl_attr_getsym(qor_vxl_obex_vxlob_get(w), gensym("dest")), gensym("none"));
    // A second renderer of one context name is refused.
    EXPECT_EQ(box("vxl.gl.render", {"rp_world"}), nullptr);
}

TEST_F(RenderPlugin, AWindowDestinationDrawsThroughTheWindowsOwnView)
{
    qor_atom args[1];
    // The window is made with a single object argument, which is null here.
    atom_setobj(&args[0], nullptr);
    auto *w = static_cast<vxl_gl_window *>(vxl_object_new(gensym("vxl_gl_window"), reinterpret_cast<void *>(1), args));
    ASSERT_NE(w, nullptr);
    vxl_attr_setsym(w, gensym("name"), gensym("rp_win"));
    // Runs the work the window put on the queue before the renderer looks for it by name.
    qor_queue_pump();
    void *r = box("vxl.gl.render", {"rp_wctx", "@dest", "rp_win"});
    ASSERT_NE(r, nullptr);
    object_method(r, gensym("bang"));
    ASSERT_NE(w->view, nullptr);
    // After the bang the current context must be that of the window's view, not a second one made
    // for the renderer's own name.
    EXPECT_EQ(vxl_gl_get_context(), w->view->context);
    EXPECT_NE(w->view->context, nullptr);
    // Nothing may be printed on this path, and each unexpected line is shown as a failure of its
    // own.
    for (const auto &l : console.lines)
        ADD_FAILURE() << l.text;
    // The renderer goes before the window it draws into, and the last pump runs what the two left
    // on the queue while the test still stands.
    object_free(r);
    vxl_object_free(w);
    qor_queue_pump();
}

} // namespace

TEST_F(RenderPlugin, AShapeWithoutContextTakesThePatcherViewBoxName)
{
    ASSERT_NE(box("vxl.pwindow", {"rp_pw"}), nullptr);
    void *shape = box("vxl.gl.shape", {});
    ASSERT_NE(shape, nullptr);
    void *lib = qor_vxl_obex_vxlob_get(shape);
    // The shape was given no context name, so the patcher it remembers is what leads to the view
    // box beside it.
    EXPECT_EQ(vxl_ob3d_get_ob3d(lib)->patcher, patcher);
    // Marks the contexts as changed and runs the check of waiting shapes at once, so the test does
    // not depend on a queue or a frame.
    vxl_gl_context_dirty();
    vxl_gl_ob3d_freelist_check();
    EXPECT_EQ(vxl_attr_getsym(lib, gensym("drawto")), gensym("rp_pw"));
    // A shape that found its context must have left the list of those still waiting for one.
    EXPECT_EQ(vxl_gl_ob3d_freelist_contains(lib), 0);
}

namespace {

// What reaches a recorder box, one message a line of words.
std::vector<std::vector<std::string>> &recorded()
{
    // One inner list per message lets a test count messages as well as read their words. It is
    // static because the recorder's method gets no other place to write, so tests clear it before
    // each bang.
    static std::vector<std::vector<std::string>> heard;
    return heard;
}

void recorder_anything(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    // The message's name is word 0. Arguments that are not symbols become "?", which keeps their
    // positions and the count right.
    std::vector<std::string> words{s->s_name};
    for (long i = 0; i < argc; ++i)
        words.push_back(argv[i].a_type == QOR_A_SYM ? atom_getsym(argv + i)->s_name : "?");
    recorded().push_back(words);
}

void make_recorder_class()
{
    // A class stays registered after the fixture is gone, so a second call in the same process
    // returns here.
    if (class_findbyname(gensym("box"), gensym("rp.recorder")))
        return;
    // The constructor finds its class by name, since a lambda that captures could not turn into a
    // plain function pointer.
    qor_class *c = class_new("rp.recorder", QOR_METHOD(+[](qor_symbol *, long, qor_atom *) -> void * {
                                 return object_alloc(class_findbyname(gensym("box"), gensym("rp.recorder")));
                             }),
                             nullptr, long(sizeof(qor_object)), nullptr, QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(recorder_anything), "anything", QOR_A_GIMME, 0);
    class_register(gensym("box"), c);
}

void *box_of(void *o)
{
    void *b = nullptr;
    object_obex_lookup(o, gensym("#B"), &b);
    return b;
}

// Takes the host object that box() returns and sets the attribute on the library object behind it.
// All values go as floats, and their number is the attribute's count.
void set_attr(void *box, const char *name, std::vector<double> values)
{
    std::vector<qor_atom> a(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        atom_setfloat(&a[i], values[i]);
    object_attr_setvalueof(qor_vxl_obex_vxlob_get(box), gensym(name), long(a.size()), a.data());
}

// The first cell of a registered vertex matrix.
std::vector<float> first_vertex(void *m)
{
    // Reads 12 floats, so the matrix must be float32 with 12 planes. Without data the result is
    // empty, and callers that index it check the size first.
    float *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return d ? std::vector<float>(d, d + 12) : std::vector<float>{};
}

const std::vector<int> black = {255, 0, 0, 0}, green = {255, 0, 255, 0};

} // namespace

TEST_F(RenderPlugin, AShapeWithoutAContextDrawsThroughTheWorldOfItsPatcherAndItsBangDrawsItWhenEnabled)
{
    // The first word names the context. The shape below starts with an attribute and so has no
    // name to draw by.
    void *world = box("vxl.world", {"rp_implicit", "@dest", "rp_frame", "@erase_color", "0", "0", "0", "1"});
    void *shape = box("vxl.gl.shape", {"@shape", "plane", "@color", "0", "1", "0", "1", "@scale", "0.25", "0.25", "1"});
    ASSERT_NE(world, nullptr);
    ASSERT_NE(shape, nullptr);
    object_method(world, gensym("bang"));
    // The name is filled in by the time the frame is drawn, taken from the only world in the
    // patcher.
    EXPECT_EQ(vxl_attr_getsym(qor_vxl_obex_vxlob_get(shape), gensym("drawto")), gensym("rp_implicit"));
    EXPECT_EQ(argb(32, 32), green);
    // At a quarter of its size the plane covers the centre but not the corner, so both colours can
    // be checked in one frame.
    EXPECT_EQ(argb(0, 0), black);

    // The box's bang draws the shape alone into the renderer's context.
    EXPECT_EQ(class_method(object_class(shape), gensym("bang")), QOR_METHOD(qor_ob3d_bang));
    auto *view = static_cast<vxl_gl_context_view *>(vxl_object_findregistered(gensym("rp_implicit")));
    ASSERT_NE(view, nullptr);
    // The disabled pass comes first: black at the centre proves that the clear removed the green
    // of the earlier frame, and only then does green prove that the bang drew.
    for (const auto &[enable, centre] : {std::pair{0.0, black}, std::pair{1.0, green}}) {
        vxl_object_method(qor_vxl_obex_vxlob_get(world), gensym("setup"));
        glClearColor(0, 0, 0, 1);
        // The depth must be cleared too, or the plane could be rejected against its own depth from
        // the frame before.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_attr(shape, "enable", {enable});
        object_method(shape, gensym("bang"));
        vxl_gl_context_view_swap(view);
        EXPECT_EQ(argb(32, 32), centre) << enable;
    }
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(RenderPlugin, AShapeWithMatrixOutputSendsItsGeometryOutOfItsLeftOutletAndDrawsNothing)
{
    make_recorder_class();
    void *render = box("vxl.gl.render", {"rp_out", "@dest", "rp_frame", "@erase_color", "0", "0", "0", "1"});
    ASSERT_NE(render, nullptr);
    void *recorder = patcher_newbox(patcher, gensym("rp.recorder"), 0, nullptr);
    struct row {
        const char *shape, *prim;
        std::vector<int64_t> dim;
    };
    // The plane has 4 corners and the cube 6 * 4 = 24. The sphere is a grid of 25 by 17 points,
    // which makes 24 by 16 quads.
    const row rows[] = {{"plane", "quads", {4}}, {"cube", "quads", {24}}, {"sphere", "quad_grid", {25, 17}}};
    for (const row &r : rows) {
        void *shape = box("vxl.gl.shape",
                          {"rp_out", "@shape", r.shape, "@matrixoutput", "1", "@color", "0.25", "0.5", "0.75", "1"});
        ASSERT_NE(shape, nullptr) << r.shape;
        ASSERT_EQ(patcher_connect(patcher, box_of(shape), 0, recorder, 0), QOR_ERR_NONE);
        std::vector<std::string> names;
        // Two bangs show that each sends one message and that the matrix is used again under the
        // same name.
        for (int bang = 0; bang < 2; ++bang) {
            recorded().clear();
            object_method(shape, gensym("bang"));
            ASSERT_EQ(recorded().size(), 1u) << r.shape;
            const std::vector<std::string> &m = recorded()[0];
            // The message is "vxl_matrix", then the name of the vertex matrix, then the primitive
            // to draw it with.
            ASSERT_EQ(m.size(), 3u) << r.shape;
            EXPECT_EQ(m[0], "vxl_matrix");
            EXPECT_EQ(m[2], r.prim);
            names.push_back(m[1]);
        }
        EXPECT_EQ(names[0], names[1]) << r.shape; // the same matrices every time
        void *vertices = vxl_object_findregistered(gensym(names[0].c_str()));
        ASSERT_NE(vertices, nullptr) << r.shape;
        vxl_matrix_info info;
        vxl_object_method(vertices, _vxl_sym_getinfo, &info);
        EXPECT_EQ(info.type, _vxl_sym_float32);
        EXPECT_EQ(info.planecount, 12);
        ASSERT_EQ(info.dimcount, int64_t(r.dim.size())) << r.shape;
        for (size_t d = 0; d < r.dim.size(); ++d)
            EXPECT_EQ(info.dim[d], r.dim[d]) << r.shape << " " << d;
        const std::vector<float> v = first_vertex(vertices);
        // Planes 8 to 11 carry the shape's colour in RGBA order. These values are exact in binary,
        // so they can be compared without a tolerance.
        EXPECT_EQ(std::vector<float>(v.begin() + 8, v.end()), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    }
    // A frame draws none of them.
    object_method(render, gensym("bang"));
    // Only the erase colour is left at the centre, although three shapes in this context would
    // cover it.
    EXPECT_EQ(argb(32, 32), black);

    // With the transform, a plane moved by 1 along x sends its corners moved.
    void *moved = box("vxl.gl.shape", {"rp_out", "@shape", "plane", "@matrixoutput", "2", "@position", "1", "0", "0"});
    ASSERT_EQ(patcher_connect(patcher, box_of(moved), 0, recorder, 0), QOR_ERR_NONE);
    recorded().clear();
    object_method(moved, gensym("bang"));
    ASSERT_EQ(recorded().size(), 1u);
    const std::vector<float> v = first_vertex(vxl_object_findregistered(gensym(recorded()[0][1].c_str())));
    ASSERT_EQ(v.size(), 12u);
    // The plane's first corner is at -1 -1, and adding the position 1 0 gives 0 -1. With
    // "matrixoutput" at 1 the corner would not show this move.
    EXPECT_FLOAT_EQ(v[0], 0);
    EXPECT_FLOAT_EQ(v[1], -1);

    // A shape drawn first, then recoloured and sent out, sends its new colour.
    void *drawn = box("vxl.gl.shape", {"rp_out", "@shape", "plane", "@color", "1", "0", "0", "1"});
    ASSERT_EQ(patcher_connect(patcher, box_of(drawn), 0, recorder, 0), QOR_ERR_NONE);
    recorded().clear();
    object_method(drawn, gensym("bang"));
    // While it draws, the shape sends nothing, even though its outlet is connected.
    EXPECT_EQ(recorded().size(), 0u);
    // The colour changes while geometry from the red drawing may still be kept, so blue in the
    // output proves that the vertices were made anew.
    set_attr(drawn, "color", {0, 0, 1, 1});
    set_attr(drawn, "matrixoutput", {1});
    object_method(drawn, gensym("bang"));
    ASSERT_EQ(recorded().size(), 1u);
    const std::vector<float> c = first_vertex(vxl_object_findregistered(gensym(recorded()[0][1].c_str())));
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(std::vector<float>(c.begin() + 8, c.end()), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

namespace {

// The cell is in ARGB order, so index 2 is green and index 1 is red. Wide limits let shaded or
// blended edge pixels count; blue is not looked at.
bool is_green(const std::vector<int> &c)
{
    return c[2] > 128 && c[1] < 64;
}

// The smallest box holding every green pixel: left, top, right, bottom.
std::array<int64_t, 4> green_box(void *m, int64_t width, int64_t height)
{
    // Starts inside out, so the first green pixel sets all four sides. With no green at all it
    // stays {width, height, -1, -1}, which fails the comparisons of the callers. The sides are
    // inclusive, so a width is right - left + 1.
    std::array<int64_t, 4> box = {width, height, -1, -1};
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            if (is_green(argb_of(m, x, y)))
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
}

} // namespace

TEST_F(RenderPlugin, ARendererWithoutACameraBoxDrawsAndPicksThroughItsOwnCamera)
{
    void *image = matrix("rp_view", 320, 240);
    void *render = box("vxl.gl.render", {"rp_own", "@dest", "rp_view", "@lens_angle", "30", "@erase_color", "0", "0",
                                         "0", "1"});
    // "boundcalc" has the bounds worked out that the picks below test against.
    void *plane = box("vxl.gl.shape", {"rp_own", "@shape", "plane", "@color", "0", "1", "0", "1", "@boundcalc", "1"});
    ASSERT_NE(render, nullptr);
    ASSERT_NE(plane, nullptr);
    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("rp_own"));
    auto *view = static_cast<vxl_gl_context_view *>(vxl_object_findregistered(gensym("rp_own")));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(view, nullptr);
    void *lib = qor_vxl_obex_vxlob_get(plane);
    // A 2x2 plane at distance d under 30 degrees covers 1 / (d tan 15) of the
    // half height; the camera moves between frames as well.
    struct row {
        const char *distance;
        std::array<int64_t, 4> silhouette;
    };
    // At distance 6 the plane reaches 1 / (6 * 0.268) = 0.622 of the half height of 120, about 75
    // pixels each way from 160, 120: 85 to 235 across and 45 to 195 down. At distance 4 it is
    // 0.933, or 112 pixels.
    for (const row &r : {row{"6", {85, 45, 235, 195}}, row{"4", {48, 8, 272, 232}}}) {
        std::vector<qor_atom> at = atoms_of({"0", "0", r.distance});
        typedmess(render, gensym("camera"), 3, at.data());
        // The second frame places the world box of the bounds the first one found.
        object_method(render, gensym("bang"));
        object_method(render, gensym("bang"));
        const std::array<int64_t, 4> drawn_box = green_box(image, 320, 240);
        // Two pixels of slack cover the rounding of the edges, far less than the 37 pixels between
        // the two distances.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(double(drawn_box[i]), double(r.silhouette[i]), 2.0) << r.distance << " " << i;
        // A pick through a pixel hits the plane exactly where it was drawn,
        // through the view and through the camera a click would find.
        for (auto [x, y] : {std::pair{160L, 120L}, std::pair{95L, 55L}, std::pair{225L, 185L}, std::pair{75L, 120L},
                            std::pair{160L, 35L}, std::pair{245L, 205L}, std::pair{10L, 230L}}) {
            // The expected hit is read from the picture, so drawing and picking are tested against
            // each other.
            const bool drawn = is_green(argb_of(image, x, y));
            float ray[6] = {};
            ASSERT_EQ(vxl_gl_context_view_calcpickray(view, x, y, ray), VXL_ERR_NONE);
            EXPECT_EQ(vxl_object_method(g, gensym("raytest_closest"), ray), drawn ? lib : nullptr)
                << r.distance << ": " << x << " " << y;
            // There is no camera box, so what is found here must stand for the renderer's own
            // camera.
            void *camera = vxl_ob3d_get_camera_with_coord(g, x, y);
            ASSERT_NE(camera, nullptr);
            // The coordinates go as pointer-sized values in an untyped call, which is why they are
            // longs and cast.
            vxl_object_method(camera, gensym("calcpickray"), reinterpret_cast<void *>(x), reinterpret_cast<void *>(y),
                              ray);
            EXPECT_EQ(vxl_object_method(g, gensym("raytest_closest"), ray), drawn ? lib : nullptr)
                << r.distance << ": " << x << " " << y;
        }
    }
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(RenderPlugin, TheAnimationMessagesOfAShapeMoveTurnAndGrowWhatIsDrawn)
{
    void *render = box("vxl.gl.render", {"rp_anim", "@dest", "rp_frame", "@camera", "0", "0", "4"});
    void *plane = box("vxl.gl.shape", {"rp_anim", "@shape", "plane", "@color", "0", "1", "0", "1"});
    ASSERT_NE(render, nullptr);
    ASSERT_NE(plane, nullptr);
    // At 4 under 45 degrees a unit is 32 / (4 tan 22.5) pixels: 19.3.
    const double unit = 32 / (4 * std::tan(M_PI / 8));
    struct row {
        const char *message;
        std::vector<double> args;
        double dx, half_w, half_h; // the drawn box's centre offset and half sizes, in units
    };
    // Scaled by 0.5, the plane has half sizes of 0.5. Moving by 1 shifts its centre by one unit;
    // growing by 0.5 makes the x scale 0.5 + 0.5 = 1; turning by 45 degrees puts the corners on
    // the axes, at 0.5 * 1.414 = 0.707.
    const row rows[] = {{"anim_move", {1, 0, 0}, 1, 0.5, 0.5},
                        {"anim_grow", {0.5, 0, 0}, 0, 1, 0.5},
                        {"anim_turn", {0, 0, 45}, 0, 0.5 * M_SQRT2, 0.5 * M_SQRT2}};
    for (const row &r : rows) {
        // Each row starts from the same place: the reset takes away what the row before did, and
        // the scale is set after it so that the reset cannot undo it.
        typedmess(plane, gensym("anim_reset"), 0, nullptr);
        set_attr(plane, "scale", {0.5, 0.5, 1});
        std::vector<qor_atom> a(r.args.size());
        for (size_t i = 0; i < a.size(); ++i)
            atom_setfloat(&a[i], r.args[i]);
        typedmess(plane, gensym(r.message), long(a.size()), a.data());
        object_method(render, gensym("bang"));
        const std::array<int64_t, 4> b = green_box(target, 64, 64);
        // Pixel edges count here, not pixel numbers: columns 22 to 41 span 22 to 42, so their
        // centre is (22 + 41 + 1) / 2 = 32, the middle of the image, and the offset is 0.
        EXPECT_NEAR((double(b[0] + b[2]) + 1) / 2 - 32, r.dx * unit, 1.5) << r.message;
        EXPECT_NEAR(double(b[2] - b[0] + 1) / 2, r.half_w * unit, 1.5) << r.message;
        EXPECT_NEAR(double(b[3] - b[1] + 1) / 2, r.half_h * unit, 1.5) << r.message;
    }
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(RenderPlugin, AChunkPointerCannotBeSentFromAPatch)
{
    void *render = box("vxl.gl.render", {"rp_private", "@dest", "rp_frame"});
    void *world = box("vxl.world", {"rp_private_world"});
    ASSERT_NE(render, nullptr);
    ASSERT_NE(world, nullptr);
    // Both boxes stand on the same kind of renderer, so both must refuse the message.
    for (void *b : {render, world}) {
        console.lines.clear();
        qor_atom number;
        atom_setlong(&number, 12345);
        // typedmess is the way a patch's messages come in, while draw_chunk() calls the library
        // object directly. The number is no chunk, so it has to be refused before it is used as an
        // address.
        typedmess(b, gensym("vxl_glchunk"), 1, &number);
        const std::vector<std::string> errors = console.texts(QOR_CONSOLE_ERROR);
        // Exactly one error shows that the message went no further and caused no second complaint.
        ASSERT_EQ(errors.size(), 1u) << object_classname(b)->s_name;
        EXPECT_NE(errors[0].find("\"vxl_glchunk\" is private"), std::string::npos) << errors[0];
    }
}

namespace {

const std::vector<int> red = {255, 255, 0, 0}, blue = {255, 0, 0, 255};

// Sends a box a message of words.
void send(void *box, const char *message, const std::vector<const char *> &words)
{
    // Uses typedmess on the host object, so the message takes the same way as one sent inside a
    // patch.
    std::vector<qor_atom> a = atoms_of(words);
    typedmess(box, gensym(message), long(a.size()), a.data());
}

} // namespace

TEST_F(RenderPlugin, TheRendererFollowsItsDestinationToAnotherMatrixAndToAnotherSize)
{
    // The erase colour is red first and blue later, so the corner of a matrix tells which frame it
    // holds.
    void *render = box("vxl.gl.render", {"rp_follow", "@dest", "rp_frame", "@erase_color", "1", "0", "0", "1"});
    ASSERT_NE(render, nullptr);
    ASSERT_NE(box("vxl.gl.shape", {"rp_follow", "@shape", "plane", "@color", "0", "1", "0", "1", "@scale", "0.5", "0.5",
                                   "1"}),
              nullptr);
    object_method(render, gensym("bang"));
    EXPECT_EQ(argb(0, 0), red);
    EXPECT_EQ(argb(32, 32), green);

    // Another matrix: the frames go there, the first one keeps its image.
    void *other = matrix("rp_other", 32, 16);
    // Only the destination's name is sent; the shape and the context stay as they are and must
    // work at the new size.
    send(render, "dest", {"rp_other"});
    send(render, "erase_color", {"0", "0", "1", "1"});
    object_method(render, gensym("bang"));
    EXPECT_EQ(argb_of(other, 0, 0), blue);
    EXPECT_EQ(argb_of(other, 16, 8), green);
    // The old matrix still shows red, so the blue frame went to the new one alone.
    EXPECT_EQ(argb(0, 0), red);

    // The same matrix made larger.
    vxl_matrix_info info;
    // Reads the whole description first, so that setting it back changes the two sizes and leaves
    // type and planes alone.
    vxl_object_method(other, _vxl_sym_getinfo, &info);
    info.dim[0] = 48;
    info.dim[1] = 24;
    ASSERT_EQ(vxl_object_method(other, _vxl_sym_setinfo, &info), nullptr);
    object_method(render, gensym("bang"));
    // Cell 47,23 is the last one of the larger matrix and lies outside the old 32 by 16, so a
    // frame still drawn at the old size could not have reached it.
    EXPECT_EQ(argb_of(other, 47, 23), blue);
    EXPECT_EQ(argb_of(other, 24, 12), green);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(RenderPlugin, AFreedDestinationLeavesTheRendererUntilAMatrixTakesItsNameAgain)
{
    // Made as a box instead of through matrix(), so the test can free it midway and TearDown does
    // not free it again.
    void *gone = box("vxl.matrix", {"rp_gone", "4", "char", "16", "16"});
    void *render = box("vxl.gl.render", {"rp_follow_gone", "@dest", "rp_gone", "@erase_color", "0", "0", "1", "1"});
    ASSERT_NE(gone, nullptr);
    ASSERT_NE(render, nullptr);
    ASSERT_NE(box("vxl.gl.shape", {"rp_follow_gone", "@shape", "plane", "@color", "0", "1", "0", "1", "@scale", "0.5",
                                   "0.5", "1"}),
              nullptr);
    object_method(render, gensym("bang"));
    EXPECT_EQ(argb_of(vxl_object_findregistered(gensym("rp_gone")), 8, 8), green);
    // Freeing needs the box, not the object inside it that box() returned.
    object_free(box_of(gone));
    {
        // The block ends the capture before the next frame, so the list holds only the lines of
        // this one bang.
        printed_console printed;
        object_method(render, gensym("bang"));
        EXPECT_EQ(printed.errors, std::vector<std::string>{"vxl.gl.render: no drawing target rp_gone"});
    }
    // The new matrix has another size, 8 by 8 instead of 16 by 16, and the renderer is not told
    // about it: the name alone must be enough to find it again.
    void *again = matrix("rp_gone", 8, 8);
    object_method(render, gensym("bang"));
    EXPECT_EQ(argb_of(again, 0, 0), blue);
    EXPECT_EQ(argb_of(again, 4, 4), green);
}

// A destination no context can draw into says why in one line, through no
// fallback of the context and no other line of the renderer.
TEST_F(RenderPlugin, ARefusedDestinationSaysWhyInOneLine)
{
    int n = 0;
    for (const test::bad_destination &c : test::bad_destinations()) {
        // The matrices stay registered until TearDown, so each case needs a name of its own.
        const std::string name = "rp_bad_" + std::to_string(n++);
        matrix(name.c_str(), c.type, c.planes, c.dims);
        void *render = box("vxl.gl.render", {"@dest", name.c_str()});
        ASSERT_NE(render, nullptr) << name;
        // Set up after the box is made, so that only the lines of the bang are compared.
        printed_console printed;
        object_method(render, gensym("bang"));
        // The reason is the whole printed line, class prefix included, and the comparison allows
        // no second error.
        EXPECT_EQ(printed.errors, std::vector<std::string>{c.reason});
        // Other posts may appear, such as the one that names the software renderer; only a warning
        // would mean that the context went on with something else.
        for (const std::string &p : printed.posts)
            EXPECT_FALSE(p.starts_with("warning")) << p;
    }
}

// The lines of the GL boxes carry one prefix: the box's class as the patch
// names it.
TEST_F(RenderPlugin, TheBoxesConsoleLinesNameTheBoxsClassOnce)
{
    // Keeps the name "rp_taken" in use for the two rows that try to take it.
    ASSERT_NE(box("vxl.gl.render", {"rp_taken"}), nullptr);
    void *render = box("vxl.gl.render", {"rp_lines", "@dest", "rp_frame"});
    void *world = box("vxl.world", {"rp_lines_world"});
    void *shape = box("vxl.gl.shape", {"rp_lines"});
    ASSERT_NE(render, nullptr);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(shape, nullptr);
    vxl_glchunk *chars = vxl_glchunk_new(gensym("points"), 3, 1, 0);
    ASSERT_NE(chars, nullptr);
    vxl_matrix_info info;
    vxl_object_method(chars->m_vertex, _vxl_sym_getinfo, &info);
    // Makes a chunk the renderer must refuse: the description is read, only the type is changed to
    // char, and it is set back.
    info.type = _vxl_sym_char;
    vxl_object_method(chars->m_vertex, _vxl_sym_setinfo, &info);
    // The actions hold references to the boxes above, so they must run within this test, and what
    // one row does to a box is still there for the next.
    const struct {
        const char *what;
        std::function<void()> act;
        std::vector<std::string> lines;
    } rows[] = {
        {"a world without a destination draws",
         [&] { object_method(world, gensym("bang")); },
         {"vxl.world: no context to draw in"}},
        {"a renderer is sent a name nothing has",
         [&] { send(render, "dest", {"rp_nowhere"}); },
         {"vxl.gl.render: no drawing target rp_nowhere"}},
        {"a world is sent a name nothing has",
         [&] { send(world, "dest", {"rp_nowhere"}); },
         {"vxl.world: no drawing target rp_nowhere"}},
        {"a renderer takes a taken context",
         [&] { EXPECT_EQ(box("vxl.gl.render", {"rp_taken"}), nullptr); },
         {"vxl.gl.render: context rp_taken is taken"}},
        {"a world takes a taken context",
         [&] { EXPECT_EQ(box("vxl.world", {"rp_taken"}), nullptr); },
         {"vxl.world: context rp_taken is taken"}},
        {"a shape is made with an attribute it lacks",
         [&] { EXPECT_NE(box("vxl.gl.shape", {"rp_lines", "@nosuch", "1"}), nullptr); },
         {"vxl.gl.shape: \"nosuch\" is not a valid attribute argument"}},
        {"a shape is sent a kind it lacks",
         [&] { send(shape, "shape", {"torus"}); },
         {"vxl.gl.shape: shape is plane, cube or sphere"}},
        {"a renderer is given a chunk of char vertices",
         [&] { draw_chunk(qor_vxl_obex_vxlob_get(render), chars); },
         {"vxl.gl.render: a chunk needs float32 vertices of two planes or more"}},
    };
    for (const auto &r : rows) {
        // A new capture for each row keeps its lines apart from the others. Comparing whole lists
        // catches a missing prefix, a doubled one and any extra line.
        printed_console printed;
        r.act();
        EXPECT_EQ(printed.errors, r.lines) << r.what;
    }
    vxl_glchunk_delete(chars);
}

// The renderer is the same for the whole run, so it is named once. Each case
// runs in a process of its own: this renderer's context is the first.
TEST_F(RenderPlugin, TheSoftwareRendererIsAnnouncedOnce)
{
    // Two renderers with different contexts and targets give the announcement a second chance to
    // appear.
    matrix("rp_second", 32, 16);
    void *first = box("vxl.gl.render", {"rp_once", "@dest", "rp_frame"});
    void *second = box("vxl.world", {"rp_once_world", "@dest", "rp_second"});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    printed_console printed;
    // The first renderer is banged again at the end, so a repeat with each frame would show up
    // too.
    for (void *r : {first, second, first})
        object_method(r, gensym("bang"));
    EXPECT_EQ(printed.posts, std::vector<std::string>{"vxl.gl.context: using software renderer."});
    EXPECT_EQ(printed.errors, std::vector<std::string>{});
}

TEST_F(RenderPlugin, ACameraIsFoundAndPicksWhereItsViewportDrew)
{
    void *render = box("vxl.gl.render", {"rp_vp", "@dest", "rp_frame", "@erase_color", "0", "0", "0", "1"});
    // Of the 64 by 64 image the viewport takes columns 0 to 31 and rows 32 to 63, counted from the
    // top, with its centre at 16,48.
    void *camera = box("vxl.gl.camera", {"rp_vp", "@viewport", "0", "0", "0.5", "0.5"});
    void *plane = box("vxl.gl.shape", {"rp_vp", "@shape", "plane", "@color", "0", "1", "0", "1", "@scale", "0.25", "0.25",
                                       "1", "@boundcalc", "1"});
    ASSERT_NE(render, nullptr);
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(plane, nullptr);
    // Two frames, since the bounds found in the first are only placed for picking in the second.
    object_method(render, gensym("bang"));
    object_method(render, gensym("bang"));
    // GL draws the viewport from the bottom: the lower left quarter of the image.
    EXPECT_EQ(argb(16, 48), green);
    // Two points lie in other quarters, and 32,32 is where the plane would be if the camera filled
    // the whole image.
    for (auto [x, y] : {std::pair{16, 16}, std::pair{48, 48}, std::pair{32, 32}})
        EXPECT_EQ(argb(x, y), black) << x << " " << y;

    vxl_gl_scenegraph *g = vxl_gl_scenegraph_getscenegraph_if_exists(gensym("rp_vp"));
    ASSERT_NE(g, nullptr);
    void *cam = qor_vxl_obex_vxlob_get(camera), *lib = qor_vxl_obex_vxlob_get(plane);
    EXPECT_EQ(vxl_ob3d_get_camera_with_coord(g, 16, 48), cam);
    // Outside the viewport no camera is found, although the context has one.
    EXPECT_EQ(vxl_ob3d_get_camera_with_coord(g, 16, 16), nullptr);
    // Gives the object that the camera's ray through a pixel meets first, or null if it meets
    // none.
    auto pick = [&](long x, long y) {
        float ray[6] = {};
        vxl_object_method(cam, gensym("calcpickray"), reinterpret_cast<void *>(x), reinterpret_cast<void *>(y), ray);
        return vxl_object_method(g, gensym("raytest_closest"), ray);
    };
    EXPECT_EQ(pick(16, 48), lib);
    // This pixel lies inside the viewport but beside the plane, so the miss comes from the ray and
    // not from the lookup of the camera.
    EXPECT_EQ(pick(4, 60), nullptr);
    // A click there gives the camera the ray a pick takes, and the plane's
    // centre is there on the screen.
    qor_atom at[2];
    atom_setlong(&at[0], 16);
    atom_setlong(&at[1], 48);
    vxl_gl_scenegraph_do_ui(g, at, 2);
    float ui[6] = {}, ray[6] = {};
    // The attribute must fill all six floats before they are compared.
    ASSERT_EQ(vxl_attr_getfloat_array(cam, gensym("ui_ray"), 6, ui), 6);
    vxl_object_method(cam, gensym("calcpickray"), reinterpret_cast<void *>(16), reinterpret_cast<void *>(48), ray);
    // The first three floats must agree, within a small tolerance.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(ui[i], ray[i], 1e-3) << i;
    const float origin[3] = {0, 0, 0};
    float screen[3] = {};
    ASSERT_EQ(vxl_object_method(cam, gensym("world_to_screen"), origin, screen), nullptr);
    // The plane's centre at the origin must land in the middle of the viewport: 32 / 2 = 16 across
    // and 64 - 16 = 48 down. This is the reverse of the pick above.
    EXPECT_NEAR(screen[0], 16, 1e-3);
    EXPECT_NEAR(screen[1], 48, 1e-3);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

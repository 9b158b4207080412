// The plug-ins a material's thumbnails and clones make by name: a window
// made with visible 0 drawing a grid-shape torus into a texture through a
// renderer in its context, the grid shapes' pixels, the renderer's "erase"
// and "drawswap", and the cube map's faces and panorama.
#include "argb_cell.hpp"
#include "plugins.h"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using test::atoms_of;
using argb = std::vector<int>;
using test::argb_of;

// A matrix with the library's default type and plane count, of which just the two sizes are
// changed. The tests read and write its cells as four unsigned char planes, so they rest on those
// defaults. The caller owns the result.
void *char_matrix(int64_t width, int64_t height)
{
    vxl_matrix_info i;
    // The defaults go in first: filled in after the sizes, they would overwrite them.
    vxl_matrix_info_default(&i);
    i.dim[0] = width;
    i.dim[1] = height;
    return vxl_matrix_new(&i);
}

// Sets an attribute from words and expects it to be taken. ASSERT_EQ returns from this helper
// alone, so after a failure the calling test runs on with the attribute as it was.
void set(void *o, const char *attr, const std::vector<const char *> &words)
{
    std::vector<qor_atom> a = atoms_of(words);
    ASSERT_EQ(object_attr_setvalueof(o, gensym(attr), long(a.size()), a.data()), QOR_ERR_NONE) << attr;
}

// A texture read back into a new matrix, which the caller frees.
void *read_back(void *texture)
{
    // Starts at 1 x 1, while callers read cells such as 80, 60: they depend on "tomatrix" giving
    // the matrix the texture's size.
    void *m = char_matrix(1, 1);
    qor_atom into[2] = {test::O(m), test::L(1)};
    // EXPECT rather than ASSERT, so the matrix still reaches the caller, who has to free it, when
    // the reading fails.
    EXPECT_EQ(vxl_gl_texture_tomatrix(texture, gensym("tomatrix"), 2, into), VXL_ERR_NONE);
    return m;
}

// Alpha comes first, as argb_of returns it: opaque green is 255 0 255 0.
const argb black = {255, 0, 0, 0}, green = {255, 0, 255, 0};

// The capture is a member, so it is in place before SetUp runs and takes in what loading the
// plug-ins prints. Derived fixtures call this SetUp before their own steps.
class MaterialPlugins : public ::testing::Test {
protected:
    void SetUp() override { qor_plugins_init(); }
    test::console_capture console;
};

// What a thumbnail needs, made as it makes it: the host objects first (which
// load the library classes), then a window of visible 0 whose name is the
// context of a renderer, a texture and a torus captured into the texture.
TEST_F(MaterialPlugins, ATorusDrawnInAnInvisibleWindowsContextIsCapturedIntoATexture)
{
    // Named outside the loop because the tuple below holds a bare pointer into it, which must stay
    // valid while the loop runs.
    std::vector<qor_atom> hidden = atoms_of({"@visible", "0"});
    // The cast on nullptr and the long suffixes give the three tuples one type, which a braced
    // list in a range-for needs.
    for (auto [name, argc, argv] : {std::tuple{"vxl.gl.render", 0L, (qor_atom *)nullptr},
                                    std::tuple{"vxl.gl.gridshape", 0L, (qor_atom *)nullptr},
                                    std::tuple{"vxl.window", 2L, hidden.data()}}) {
        void *instance = newinstance(gensym(name), argc, argv);
        ASSERT_NE(instance, nullptr) << name;
        // The window is the one entry with arguments, so this picks it out.
        if (argc > 0) {
            EXPECT_EQ(vxl_attr_getlong(qor_vxl_obex_vxlob_get(instance), gensym("visible")), 0);
        }
        object_free(instance);
    }
    // The instances are already freed, so this also shows that classes outlast them. No cube map
    // was made above, so its class has to be registered by some step other than making one.
    for (const char *lib : {"vxl_gl_render", "vxl_gl_gridshape", "vxl_window", "vxl_gl_cubemap"})
        EXPECT_NE(class_findbyname(gensym("vexil"), gensym(lib)), nullptr) << lib;

    // A unique symbol keeps this context apart from the "mp_ctx" of the other tests.
    qor_symbol *ctx = symbol_unique();
    void *window = vxl_object_new(gensym("vxl_window"), ctx, nullptr);
    ASSERT_NE(window, nullptr);
    // A method's error code comes back cast to a pointer, so nullptr here means 0. With the window
    // made, canrebuild goes to 0 around the three settings after it, so that they take effect
    // together when it returns to 1.
    ASSERT_EQ(vxl_object_method(window, gensym("make")), nullptr);
    set(window, "canrebuild", {"0"});
    set(window, "visible", {"0"});
    set(window, "fsaa", {"1"});
    set(window, "size", {"160", "120"});
    set(window, "canrebuild", {"1"});
    EXPECT_EQ(vxl_attr_getsym(window, gensym("name")), ctx);
    // What is registered under the window's name is its context view, not the window. The cast
    // from void * checks nothing, hence the test of the class name before the view's target is
    // read.
    auto *view = static_cast<vxl_gl_context_view *>(vxl_object_findregistered(ctx));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(vxl_object_classname(view), gensym("vxl_gl_context_view"));
    EXPECT_EQ(vxl_attr_getlong(view->target, gensym("visible")), 0);

    // Given the window's size, 160 x 120, so that the pixel arithmetic further down holds for the
    // texture as well.
    void *texture = vxl_object_new(gensym("vxl_gl_texture"), ctx);
    ASSERT_NE(texture, nullptr);
    set(texture, "dim", {"160", "120"});
    void *render = vxl_object_new(gensym("vxl_gl_render"), ctx);
    ASSERT_NE(render, nullptr);
    vxl_attr_setsym(render, gensym("drawto"), ctx);
    set(render, "camera", {"0", "0", "4"});
    set(render, "erase_color", {"0", "0", "0", "1"});
    void *torus = vxl_object_new(gensym("vxl_gl_gridshape"), ctx);
    ASSERT_NE(torus, nullptr);
    set(torus, "shape", {"torus"});
    set(torus, "dim", {"80", "80"});
    set(torus, "color", {"0", "1", "0", "1"});
    set(torus, "lighting_enable", {"0"});
    // The capture is set by name, not by pointer. The texture was given no name here, so it is
    // asked for the one it has.
    vxl_attr_setsym(torus, gensym("capture"), vxl_attr_getsym(texture, gensym("name")));

    vxl_object_method(render, gensym("erase"));
    vxl_object_method(render, gensym("drawswap"));
    // The window's context is antialiased, as asked.
    GLint samples = 0;
    // GL answers for whichever context is current. Unlike the later queries, this one makes none
    // current itself and relies on the drawing having left the window's context so.
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_GT(samples, 0);
    void *image = read_back(texture);
    // At 4 under 45 degrees a unit is 60 / (4 tan 22.5) = 36 pixels: the ring
    // runs 18 to 54 pixels from the centre, the hole is empty.
    EXPECT_EQ(argb_of(image, 80, 60), black);
    // Points 36 pixels from the centre lie on the ring's centre line, 18 pixels from either edge
    // of the band, so rounding or antialiasing at the edges cannot change them.
    for (auto [x, y] : {std::pair{80 + 36, 60}, std::pair{80 - 36, 60}, std::pair{80, 60 - 36}, std::pair{80, 60 + 36}})
        EXPECT_EQ(argb_of(image, x, y), green) << x << " " << y;
    EXPECT_EQ(argb_of(image, 2, 2), black);

    // Held while canrebuild is 0, a change rebuilds the context once it is 1.
    set(window, "canrebuild", {"0"});
    set(window, "fsaa", {"0"});
    // Runs deferred work while the change is held, so a rebuild queued too early would show in the
    // sample count below.
    qor_queue_pump();
    ASSERT_EQ(vxl_gl_context_view_make_current(view), 0);
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_GT(samples, 0);
    set(window, "canrebuild", {"1"});
    // The queue is not pumped again here: the rebuild has to be done by the time the context is
    // current.
    ASSERT_EQ(vxl_gl_context_view_make_current(view), 0);
    glGetIntegerv(GL_SAMPLES, &samples);
    EXPECT_EQ(samples, 0);

    vxl_object_free(image);
    // The objects living in the context are freed before the window that provides it. The view is
    // not freed here; it has to go with the window, as the lookup after this checks.
    vxl_object_free(render);
    vxl_object_free(torus);
    vxl_object_free(texture);
    vxl_object_free(window);
    EXPECT_EQ(vxl_object_findregistered(ctx), nullptr);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
    // Ordinary posts fail this test too, each with its own text, where the tests below look at
    // errors alone.
    for (const std::string &p : console.texts(QOR_CONSOLE_POST))
        ADD_FAILURE() << p;
}

// A patcher with a renderer drawing into a registered 64 x 64 matrix.
class GridShape : public MaterialPlugins {
protected:
    void SetUp() override
    {
        MaterialPlugins::SetUp();
        patcher = patcher_new();
        // Registered before the renderer is made, because the renderer's @dest names it. The
        // pointer kept is the one the registration returns.
        frame = vxl_object_register(char_matrix(64, 64), gensym("mp_frame"));
        render = box("vxl.gl.render", {"mp_ctx", "@dest", "mp_frame", "@erase_color", "0", "0", "0", "1"});
        ASSERT_NE(render, nullptr);
    }
    void TearDown() override
    {
        // The patcher goes first and takes its boxes with it, so the renderer is gone before the
        // matrix it draws into.
        object_free(patcher);
        vxl_object_free(frame);
    }
    // Returns the object inside the new box, not the box, or nullptr when no box was made. The
    // patcher owns it, so tests don't free it.
    void *box(const char *cls, std::vector<const char *> words)
    {
        std::vector<qor_atom> a = atoms_of(words);
        void *b = patcher_newbox(patcher, gensym(cls), long(a.size()), a.data());
        return b ? box_getobject(b) : nullptr;
    }
    // From a host object to the library object behind it, which is what set() is given for
    // attributes.
    static void *lib(void *box) { return qor_vxl_obex_vxlob_get(box); }
    // The way back from an object to its box, needed because patcher_connect is given boxes.
    static void *box_of(void *o)
    {
        void *b = nullptr;
        object_obex_lookup(o, gensym("#B"), &b);
        return b;
    }
    argb at(int64_t x, int64_t y) const { return argb_of(frame, x, y); }
    void *patcher = nullptr, *frame = nullptr, *render = nullptr;
};

TEST_F(GridShape, EachShapeCoversWhatItsGeometrySays)
{
    void *shape = box("vxl.gl.gridshape", {"mp_ctx", "@color", "0", "1", "0", "1", "@lighting_enable", "0"});
    ASSERT_NE(shape, nullptr);
    // At 4 under 45 degrees a unit is 32 / (4 tan 22.5) = 19.3 pixels: the
    // plane and the sphere reach 19 pixels from the centre, the torus's ring
    // runs from 10 to 29 around its hole.
    struct row {
        const char *shape;
        std::vector<std::pair<int, int>> covered, empty;
    };
    // The points are chosen to tell shapes apart. 17, 17 is 15 pixels from the centre on both
    // axes, inside the plane, but 21 pixels away diagonally, outside the sphere. For the torus,
    // 32, 13 is 19 pixels out, on the ring, and 32, 1 is 31 out, past it.
    const row rows[] = {
        {"plane", {{32, 32}, {15, 15}, {48, 48}}, {{10, 10}, {32, 10}}},
        {"sphere", {{32, 32}, {32, 15}, {15, 32}}, {{17, 17}, {32, 10}}},
        {"torus", {{32, 13}, {51, 32}, {32, 52}}, {{32, 32}, {32, 1}}},
    };
    set(lib(render), "camera", {"0", "0", "4"});
    for (const row &r : rows) {
        set(lib(shape), "shape", {r.shape});
        // The same frame is reused, so this also shows that a bang erases: the sphere's empty 17,
        // 17 was green under the plane, and the torus's hole was green under the sphere.
        object_method(render, gensym("bang"));
        for (auto [x, y] : r.covered)
            EXPECT_EQ(at(x, y), green) << r.shape << " " << x << " " << y;
        for (auto [x, y] : r.empty)
            EXPECT_EQ(at(x, y), black) << r.shape << " " << x << " " << y;
    }
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(GridShape, TextureCoordinatesSpanTheGridAndNormalsFaceOut)
{
    // A 2 x 2 texture on the plane: each quarter of the plane shows one cell,
    // upright (the matrix's row 0 at the top).
    void *texture = vxl_object_new(gensym("vxl_gl_texture"), gensym("mp_ctx"));
    ASSERT_NE(texture, nullptr);
    set(texture, "filter", {"nearest"});
    void *cells = char_matrix(2, 2);
    // Indexed by row, then column: red and blue above green and yellow. With four different
    // colours a flip or a swap of the axes shows.
    const argb colours[2][2] = {{{255, 255, 0, 0}, {255, 0, 0, 255}}, {{255, 0, 255, 0}, {255, 255, 255, 0}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // The message is x, y, the word "val" and four planes, seven atoms in all: the upper
            // right cell is sent as 1 0 val 255 0 0 255.
            qor_atom a[7] = {test::L(x), test::L(y), test::S("val")};
            for (int p = 0; p < 4; ++p)
                a[3 + p] = test::L(colours[y][x][p]);
            vxl_object_method(cells, gensym("setcell"), reinterpret_cast<void *>(7), a);
        }
    qor_atom m = test::O(cells);
    ASSERT_EQ(vxl_object_method(texture, gensym("vxl_matrix"), reinterpret_cast<void *>(1), &m), nullptr);
    // White and unlit, so that the texture's colours reach the frame unchanged.
    void *plane = box("vxl.gl.gridshape",
                      {"mp_ctx", "@shape", "plane", "@color", "1", "1", "1", "1", "@lighting_enable", "0"});
    ASSERT_NE(plane, nullptr);
    set(lib(plane), "texture", {vxl_attr_getsym(texture, gensym("name"))->s_name});
    set(lib(render), "camera", {"0", "0", "2"});
    object_method(render, gensym("bang"));
    // At 2 under 45 degrees a unit is 32 / (2 tan 22.5) = 38.6 pixels, so the plane overfills the
    // frame. Pixel 16 lies 16 / 38.6 = 0.41 left of the centre, which is s = 0.29, well inside the
    // first cell; pixel 48 gives 0.71, inside the second.
    EXPECT_EQ(at(16, 16), colours[0][0]);
    EXPECT_EQ(at(48, 16), colours[0][1]);
    EXPECT_EQ(at(16, 48), colours[1][0]);
    EXPECT_EQ(at(48, 48), colours[1][1]);
    vxl_object_free(texture);
    vxl_object_free(cells);

    // Sent out as matrices, every vertex's normal is of unit length and
    // leaves the surface: along the radius of a sphere, away from the ring of
    // a torus, along +z from a plane; s and t run 0 to 1 across the grid.
    struct row {
        const char *shape;
        float (*outward)(const float *v); // the normal's part along the outward direction
    };
    // In a vertex's planes 0 to 2 are the position, 3 and 4 are s and t, and 5 to 7 the normal.
    // The sphere has radius 1, so its position is itself the outward direction and the dot product
    // is 1 when the normal agrees.
    const row rows[] = {
        {"sphere", [](const float *v) { return v[0] * v[5] + v[1] * v[6] + v[2] * v[7]; }},
        {"torus",
         [](const float *v) {
             // The ring has radius 1 and its tube 0.5. Dividing x and y by r gives the nearest
             // point of the centre line: for a vertex at 1.5, 0, 0 that is 1, 0, 0, leaving d =
             // 0.5, 0, 0, and a normal of 1, 0, 0 gives 0.5 / 0.5 = 1.
             const float r = std::hypot(v[0], v[1]);
             const float d[3] = {v[0] - v[0] / r, v[1] - v[1] / r, v[2]}; // from the ring's centre line
             return (d[0] * v[5] + d[1] * v[6] + d[2] * v[7]) / 0.5f;
         }},
        {"plane", [](const float *v) { return v[7]; }},
    };
    void *geometry = box("vxl.matrix", {"mp_geometry"});
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(patcher_connect(patcher, box_of(plane), 0, box_of(geometry), 0), QOR_ERR_NONE);
    for (const row &r : rows) {
        set(lib(plane), "shape", {r.shape});
        set(lib(plane), "dim", {"9", "7"});
        set(lib(plane), "matrixoutput", {"1"});
        // With matrixoutput on, the bang sends the vertices through the patch cord into the matrix
        // box, where they are found by that box's name.
        object_method(plane, gensym("bang"));
        void *vertices = vxl_object_findregistered(gensym("mp_geometry"));
        ASSERT_NE(vertices, nullptr) << r.shape;
        vxl_matrix_info info;
        // A char pointer, because dimstride counts bytes; each cell is turned into floats after
        // the offset is added.
        const char *d = nullptr;
        vxl_object_method(vertices, _vxl_sym_getinfo, &info);
        vxl_object_method(vertices, _vxl_sym_getdata, &d);
        // These are fatal because the loops below read raw memory by these sizes. Unequal sides, 9
        // and 7, also make swapped axes show.
        ASSERT_EQ(info.dim[0], 9);
        ASSERT_EQ(info.dim[1], 7);
        ASSERT_GE(info.planecount, 8);
        for (int64_t y = 0; y < 7; ++y)
            for (int64_t x = 0; x < 9; ++x) {
                const float *v = reinterpret_cast<const float *>(d + y * info.dimstride[1] + x * info.dimstride[0]);
                EXPECT_NEAR(std::hypot(v[5], v[6], v[7]), 1, 1e-4) << r.shape << " " << x << " " << y;
                EXPECT_NEAR(r.outward(v), 1, 1e-4) << r.shape << " " << x << " " << y;
                // Nine points have eight steps between them, so x = 8 gives exactly 1; down the
                // grid, seven points have six.
                EXPECT_FLOAT_EQ(v[3], float(x) / 8) << r.shape;
                EXPECT_FLOAT_EQ(v[4], float(y) / 6) << r.shape;
            }
    }
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(GridShape, AShapeOrSizeItLacksIsRefusedWithOneLine)
{
    void *shape = box("vxl.gl.gridshape", {"mp_ctx", "@shape", "sphere", "@dim", "10", "12"});
    ASSERT_NE(shape, nullptr);
    struct row {
        const char *attr;
        std::vector<const char *> words;
        const char *line;
    };
    // The sizes lie one step outside the range at either end, each beside a side that is allowed.
    const row rows[] = {
        {"shape", {"cube"}, "vxl.gl.gridshape: shape is torus, sphere or plane"},
        {"dim", {"1", "10"}, "vxl.gl.gridshape: dim is 2 to 1024 a side"},
        {"dim", {"10", "1025"}, "vxl.gl.gridshape: dim is 2 to 1024 a side"},
    };
    for (const row &r : rows) {
        // Cleared for each row, so that the count below covers this row's message alone.
        console.lines.clear();
        std::vector<qor_atom> a = atoms_of(r.words);
        typedmess(shape, gensym(r.attr), long(a.size()), a.data());
        ASSERT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u) << r.line;
    }
    // The starting values are still there. 10 and 12 differ, so a refused pair that had been half
    // stored would show.
    EXPECT_EQ(vxl_attr_getsym(lib(shape), gensym("shape")), gensym("sphere"));
    long dim[2] = {};
    ASSERT_EQ(vxl_attr_getlong_array(lib(shape), gensym("dim"), 2, dim), 2);
    EXPECT_EQ(dim[0], 10);
    EXPECT_EQ(dim[1], 12);
}

TEST_F(GridShape, EraseAndDrawswapMakeAFrameInTwoSteps)
{
    // Scaled to a quarter so that the plane covers the centre and leaves the corner to the erase
    // colour.
    ASSERT_NE(box("vxl.gl.gridshape", {"mp_ctx", "@shape", "plane", "@color", "0", "1", "0", "1", "@scale", "0.25",
                                       "0.25", "1", "@lighting_enable", "0"}),
              nullptr);
    std::vector<qor_atom> red = atoms_of({"1", "0", "0", "1"});
    // Red instead of the black the fixture gave the renderer, so the corner shows that "erase"
    // used the colour set last.
    typedmess(render, gensym("erase_color"), 4, red.data());
    typedmess(render, gensym("erase"), 0, nullptr);
    typedmess(render, gensym("drawswap"), 0, nullptr);
    EXPECT_EQ(at(0, 0), (argb{255, 255, 0, 0}));
    EXPECT_EQ(at(32, 32), green);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

// ---- the cube map ----

// Square (sx, sy) of a panorama of edge e gets colour index k as its planes.
void fill_square(void *m, int64_t e, int sx, int sy, const argb &c)
{
    // Needs a matrix of at least four char planes that contains the square, since nothing is
    // checked here. With e = 8, square 2, 1 fills x 16 to 23 and y 8 to 15.
    vxl_matrix_info info;
    unsigned char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    vxl_object_method(m, _vxl_sym_getdata, &d);
    for (int64_t y = sy * e; y < (sy + 1) * e; ++y)
        for (int64_t x = sx * e; x < (sx + 1) * e; ++x)
            for (int p = 0; p < 4; ++p)
                d[y * info.dimstride[1] + x * info.dimstride[0] + p] = static_cast<unsigned char>(c[p]);
}

// The cross's squares in GL's face order (+X, -X, +Y, -Y, +Z, -Z) and their colours.
const int squares[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
// Indexed like the squares above. All six differ, so faces that changed places show, and the last
// has alpha 128, so an alpha forced to 255 shows too.
const argb face_colours[6] = {{255, 255, 0, 0},   {255, 0, 255, 0},   {255, 0, 0, 255},
                              {255, 255, 255, 0}, {255, 0, 255, 255}, {128, 255, 0, 255}};

class CubeMap : public GridShape {
protected:
    void SetUp() override
    {
        GridShape::SetUp();
        cube = vxl_object_new(gensym("vxl_gl_cubemap"), gensym("mp_ctx"));
        ASSERT_NE(cube, nullptr);
    }
    void TearDown() override
    {
        // Freed before the renderer whose context it was made for. One test frees the cube map
        // itself and leaves nullptr here, so this call has to accept that.
        vxl_object_free(cube);
        GridShape::TearDown();
    }
    // A panorama of edge e with each face square in its colour.
    static void *panorama(int64_t e)
    {
        void *m = char_matrix(4 * e, 3 * e);
        // The cross fills six of the twelve squares. The other six are cleared because the round
        // trip below compares every cell, those included.
        vxl_object_method(m, _vxl_sym_clear);
        for (int f = 0; f < 6; ++f)
            fill_square(m, e, squares[f][0], squares[f][1], face_colours[f]);
        return m;
    }
    // Binds the cube map on unit 0 in the renderer's context.
    void bind()
    {
        // The renderer's "setup" comes first to make its context current; the GL queries that
        // follow a bind depend on it.
        ASSERT_EQ(vxl_object_method(lib(render), gensym("setup")), nullptr);
        qor_atom unit = test::L(0);
        ASSERT_EQ(vxl_object_method(cube, gensym("bind"), reinterpret_cast<void *>(1), &unit), nullptr);
    }
    void unbind()
    {
        qor_atom unit = test::L(0);
        vxl_object_method(cube, gensym("unbind"), reinterpret_cast<void *>(1), &unit);
    }
    void *cube = nullptr;
};

TEST_F(CubeMap, APanoramaComesBackAndFillsTheSixFaces)
{
    // Registered under its name, as the textures a 3D object names are.
    set(cube, "name", {"mp_cube"});
    EXPECT_EQ(vxl_object_findregistered(gensym("mp_cube")), cube);
    set(cube, "edge_length", {"8"});
    void *given = panorama(8);
    ASSERT_EQ(vxl_object_method(cube, gensym("panorama_matrix"), given), nullptr);
    void *back = char_matrix(1, 1);
    ASSERT_EQ(vxl_object_method(cube, gensym("to_panorama_matrix"), back), nullptr);
    vxl_matrix_info info;
    vxl_object_method(back, _vxl_sym_getinfo, &info);
    EXPECT_EQ(info.dim[0], 32);
    EXPECT_EQ(info.dim[1], 24);
    // ASSERT stops at the first differing cell instead of reporting up to 768 of them.
    for (int64_t y = 0; y < 24; ++y)
        for (int64_t x = 0; x < 32; ++x)
            ASSERT_EQ(argb_of(back, x, y), argb_of(given, x, y)) << x << " " << y;

    // Each face holds its square, read back from GL as alpha, red, green, blue.
    bind();
    for (int f = 0; f < 6; ++f) {
        std::vector<unsigned char> face(8 * 8 * 4);
        // GL numbers the six face targets consecutively, so f can be added to the first. The
        // packed format puts blue in the highest byte of each word, which a little-endian machine
        // stores last: the bytes lie as alpha, red, green, blue.
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(f), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, face.data());
        EXPECT_EQ((argb{face[0], face[1], face[2], face[3]}), face_colours[f]) << f;
        // Bytes 252 to 255 are the last of the 64 texels, the corner opposite the first.
        EXPECT_EQ((argb{face[252], face[253], face[254], face[255]}), face_colours[f]) << f;
    }
    unbind();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Another edge length resamples the faces; a panorama of another size is
    // resampled onto the cross.
    set(cube, "edge_length", {"4"});
    ASSERT_EQ(vxl_object_method(cube, gensym("to_panorama_matrix"), back), nullptr);
    vxl_object_method(back, _vxl_sym_getinfo, &info);
    EXPECT_EQ(info.dim[0], 16);
    EXPECT_EQ(info.dim[1], 12);
    // Samples a cell inside each square, now 4 wide: for face 0 that is 2 * 4 + 2 = 10 across and
    // 1 * 4 + 1 = 5 down.
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(argb_of(back, squares[f][0] * 4 + 2, squares[f][1] * 4 + 1), face_colours[f]) << f;
    // 64 x 48, four times the cross of edge 4 each way. The edge length is not set again, and the
    // samples below count on it still being 4.
    void *large = panorama(16);
    ASSERT_EQ(vxl_object_method(cube, gensym("panorama_matrix"), large), nullptr);
    ASSERT_EQ(vxl_object_method(cube, gensym("to_panorama_matrix"), back), nullptr);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(argb_of(back, squares[f][0] * 4 + 1, squares[f][1] * 4 + 2), face_colours[f]) << f;
    for (void *m : {given, back, large})
        vxl_object_free(m);
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(CubeMap, SettingsReachTheGLTextureAtTheNextBind)
{
    set(cube, "wrap", {"repeat", "clampborder"});
    set(cube, "filter", {"nearest"});
    set(cube, "mipmap", {"trilinear"});
    set(cube, "bordercolor", {"0.5", "0", "1", "1"});
    bind();
    GLint v = 0;
    // Two wrap words serve three axes: the first is for S, the second for both T and R. The
    // magnifying filter follows "filter", while "trilinear" decides the minifying one, even with
    // "nearest" set.
    const struct {
        GLenum name;
        GLint value;
    } expected[] = {{GL_TEXTURE_WRAP_S, GL_REPEAT},
                    {GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER},
                    {GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER},
                    {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                    {GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR}};
    for (const auto &e : expected) {
        glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, e.name, &v);
        EXPECT_EQ(v, e.value) << e.name;
    }
    float border[4] = {};
    glGetTexParameterfv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 0.5f);
    EXPECT_FLOAT_EQ(border[2], 1.0f);
    // Kept so that the texture can be asked about after its owner is freed.
    GLint id = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &id);
    EXPECT_NE(id, 0);
    unbind();

    // Freed, it takes its GL texture with it from its context, which a frame
    // has shown it.
    object_method(render, gensym("bang"));
    vxl_object_free(cube);
    // Keeps TearDown from freeing the cube map a second time.
    cube = nullptr;
    // glIsTexture asks the current context, so the renderer's is made current again first.
    ASSERT_EQ(vxl_object_method(lib(render), gensym("setup")), nullptr);
    EXPECT_FALSE(glIsTexture(GLuint(id)));
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
}

TEST_F(CubeMap, WordsAndSizesItLacksAndObjectsThatAreNoMatricesAreRefused)
{
    struct row {
        const char *attr;
        std::vector<const char *> words;
        const char *line;
    };
    // In the wrap row the first word is good and the second is not, which tests that the list is
    // refused as a whole. The edge lengths lie just outside 1 to 4096.
    const row rows[] = {{"wrap", {"repeat", "sideways"}, "vxl.gl.cubemap: wrap: no such word sideways"},
                        {"filter", {"bilinear"}, "vxl.gl.cubemap: filter: no such word bilinear"},
                        {"mipmap", {"best"}, "vxl.gl.cubemap: mipmap: no such word best"},
                        {"edge_length", {"0"}, "vxl.gl.cubemap: edge_length is 1 to 4096"},
                        {"edge_length", {"4097"}, "vxl.gl.cubemap: edge_length is 1 to 4096"}};
    for (const row &r : rows) {
        console.lines.clear();
        std::vector<qor_atom> a = atoms_of(r.words);
        // Set on the library object directly, yet the expected lines carry the host class's name.
        object_attr_setvalueof(cube, gensym(r.attr), long(a.size()), a.data());
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{r.line}) << r.attr;
    }
    // Nothing was set on this cube map before the refused values, so these are its starting
    // values, unchanged.
    EXPECT_EQ(vxl_attr_getsym(cube, gensym("filter")), gensym("linear"));
    EXPECT_EQ(vxl_attr_getsym(cube, gensym("mipmap")), gensym("none"));
    EXPECT_EQ(vxl_attr_getlong(cube, gensym("edge_length")), 64);
    qor_symbol *wrap[3] = {};
    ASSERT_EQ(vxl_attr_getsym_array(cube, gensym("wrap"), 3, wrap), 3);
    for (qor_symbol *w : wrap)
        EXPECT_EQ(w, gensym("clampedge"));
    // A live library object of another class, so the refusal has to come from its not being a
    // matrix rather than from a bad pointer.
    void *list = vxl_object_new(gensym("vxl_linklist"));
    EXPECT_EQ(vxl_object_method(cube, gensym("panorama_matrix"), list), reinterpret_cast<void *>(VXL_ERR_GENERIC));
    EXPECT_EQ(vxl_object_method(cube, gensym("to_panorama_matrix"), list),
              reinterpret_cast<void *>(VXL_ERR_GENERIC));
    vxl_object_free(list);
}

} // namespace

// The mesh's caches from its input matrices: layouts, conforming, the
// geometry matrix, its messages and attributes, and the matrices it refuses.
#include "mesh_fixture.hpp"
#include "support/inspector.hpp"

#include <functional>

namespace {

using test::floats;
using test::matrix_ptr;
using test::O;
using test::S;

// Feeds small matrices to a mesh through its messages and checks the caches built from them. A
// test sets attributes such as draw_mode, sends a matrix to one of the mesh's inputs, asks for a
// rebuild where the layout matters, and looks the cache up by name to compare its counts, types
// and values. The mesh lives through a whole test, so inputs and attributes left by one table row
// are still there for the next. Refusals are checked by error code and by the text posted to the
// console.
class Mesh : public test::mesh_test {};

TEST_F(Mesh, LayoutsOfTheVertexCache)
{
    // The field rebuilt is the answer expected from the rebuild message, not from sending the
    // matrix, which succeeds in each row here.
    struct row {
        const char *what;
        const char *draw_mode;
        std::vector<int64_t> dims;
        vxl_err rebuilt;
        int64_t batches, batchsize, count;
    };
    // Count is batches times batchsize. For tri_grid on 20x10, 10 rows make 9 neighbouring pairs
    // of 2 * 20 = 40 vertices, so 360. A 5x1 quad_grid still has a batchsize of 2 * 5 = 10, but a
    // single row has no neighbour, so it ends with no batches and a count of 0 without an error.
    const std::vector<row> rows = {
        {"20x10 tri_grid: strips of row pairs", "tri_grid", {20, 10}, VXL_ERR_NONE, 9, 40, 360},
        {"20x10 triangles: one batch a row", "triangles", {20, 10}, VXL_ERR_NONE, 10, 20, 200},
        {"1x50 without grid: one batch down the column", "points", {1, 50}, VXL_ERR_NONE, 1, 50, 50},
        {"1x1 grid is refused", "tri_grid", {1, 1}, VXL_ERR_GENERIC, 0, 0, 0},
        {"5x1 grid has no strip", "quad_grid", {5, 1}, VXL_ERR_NONE, 0, 10, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        set("draw_mode", r.draw_mode);
        std::vector<float> v(size_t(r.dims[0] * r.dims[1] * 3));
        // Each float holds its own index, so an expected value names its place: vertex n is 3n, 3n
        // + 1, 3n + 2.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(i);
        matrix_ptr m = floats(3, r.dims, v);
        ASSERT_EQ(send("vertex_matrix", m.get()), VXL_ERR_NONE);
        // Even the 1x1 grid gets this far: the send leaves the flag at 1, and the refusal comes
        // from the rebuild message.
        EXPECT_EQ(mesh->rebuild, 1);
        EXPECT_EQ(message("rebuild"), r.rebuilt);
        const vxl_gl_cache *c = cache("vertex");
        EXPECT_EQ(c->batches, r.batches);
        EXPECT_EQ(c->batchsize, r.batchsize);
        EXPECT_EQ(c->count, r.count);
        // A count of 50 picks out the 1x50 row alone.
        if (r.count == 50) { // read down the column
            EXPECT_EQ(values<float>(c, 6), (std::vector<float>{0, 1, 2, 3, 4, 5}));
        }
        // Row 1 starts at cell 20, so its first float is 20 * 3 = 60. The strip therefore runs 0
        // (row 0), 60 (row 1), then 3, the second vertex of row 0.
        if (r.batches == 9) { // a strip alternates between rows r and r + 1
            EXPECT_EQ(values<float>(c, 9), (std::vector<float>{0, 1, 2, 60, 61, 62, 3, 4, 5}));
        }
    }
    set("draw_mode", "tri_grid");
    EXPECT_EQ(draw(), VXL_ERR_NONE); // the last, a 5x1 grid, draws nothing
}

// The planes are handed out in a fixed order: 0 to 2 vertex, 3 and 4 texcoord, 5 to 7 normal, 8 to
// 11 color, 12 edgeflag. A group is filled when all its planes are there: 4 planes leave texcoord
// one short, and 11 planes leave color one short. The 17-plane matrix is accepted without an
// error, yet fills none of the five caches.
TEST_F(Mesh, AGeometryMatrixFillsTheCachesOfItsPlanes)
{
    set("draw_mode", "points");
    struct row {
        long planes;
        std::vector<int64_t> vertex, texcoord, normal, color, edgeflag; // planes, empty: not filled
    };
    const std::vector<row> rows = {
        {4, {3}, {}, {}, {}, {}}, {7, {3}, {2}, {}, {}, {}},       {11, {3}, {2}, {3}, {}, {}},
        {12, {3}, {2}, {3}, {4}, {}}, {13, {3}, {2}, {3}, {4}, {1}}, {17, {}, {}, {}, {}, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.planes);
        // Without the reset, caches filled by the 13-plane row would still be valid when the
        // 17-plane row expects none.
        for (const char *n : {"vertex", "texcoord", "normal", "color", "edgeflag"})
            message_reset(n);
        std::vector<float> v(size_t(r.planes * 2));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = float(i % size_t(r.planes)) - 11.5f; // plane 12 above 0, the others below
        matrix_ptr m = floats(r.planes, {2}, v);
        ASSERT_EQ(send("vxl_matrix", m.get()), VXL_ERR_NONE);
        ASSERT_EQ(message("rebuild"), VXL_ERR_NONE);
        // The pairs point into the current row, so they must not outlive this pass of the loop.
        const std::pair<const char *, const std::vector<int64_t> *> caches[] = {
            {"vertex", &r.vertex}, {"texcoord", &r.texcoord}, {"normal", &r.normal}, {"color", &r.color},
            {"edgeflag", &r.edgeflag}};
        for (auto [name, planes] : caches) {
            const vxl_gl_cache *c = cache(name);
            EXPECT_EQ(c->valid, planes->empty() ? 0 : 1) << name;
            if (!planes->empty()) {
                EXPECT_EQ(c->planes, (*planes)[0]) << name;
                EXPECT_EQ(c->count, 2) << name;
            }
        }
        if (r.planes == 13) {
            // Color starts at plane 8, and 8 - 11.5 = -3.5.
            EXPECT_EQ(values<float>(cache("color"), 4), (std::vector<float>{-3.5f, -2.5f, -1.5f, -0.5f}));
            // Plane 12 holds 12 - 11.5 = 0.5. A plain cast to an integer would give 0, so a flag
            // of 1 shows that the value is tested against zero rather than truncated.
            EXPECT_EQ(static_cast<const char *>(cache("edgeflag")->data)[0], 1);
            EXPECT_EQ(cache("edgeflag")->datatype, VXL_GL_CACHE_EDGEFLAG);
        }
    }
}

// An input keeps its own copy of the matrix, converted to a type and plane count that it can use.
// The test checks the cache's description and that copy against each other, since the two must
// agree.
TEST_F(Mesh, EachInputConformsItsMatrix)
{
    // The field planes is what is sent and cache_planes what is kept; datatype is the cache's GL
    // type and copy_type the matrix type name of the copy.
    struct row {
        const char *what, *message, *cache, *type;
        long planes;
        long datatype, cache_planes;
        const char *copy_type;
    };
    // Plane counts are held to a range that depends on the input: a color of 1 plane becomes 3 and
    // one of 5 becomes 4, a vertex of 1 becomes 2, while vertex attributes keep all 7.
    const std::vector<row> rows = {
        {"char vertices are copied as long", "vertex_matrix", "vertex", "char", 3, GL_INT, 3, "long"},
        {"char colours stay bytes", "color_matrix", "color", "char", 4, GL_UNSIGNED_BYTE, 4, "char"},
        {"five colour planes keep four", "color_matrix", "color", "float32", 5, GL_FLOAT, 4, "float32"},
        {"one colour plane widens to three", "color_matrix", "color", "float32", 1, GL_FLOAT, 3, "float32"},
        {"one vertex plane widens to two", "vertex_matrix", "vertex", "float64", 1, GL_DOUBLE, 2, "float64"},
        {"char tangents become float32", "tangent_matrix", "tangent", "char", 3, GL_FLOAT, 3, "float32"},
        {"long edge flags", "edgeflag_matrix", "edgeflag", "long", 2, VXL_GL_CACHE_EDGEFLAG, 1, "long"},
        {"float32 texcoords of 6 planes keep 4", "texcoord_matrix", "texcoord", "float32", 6, GL_FLOAT, 4, "float32"},
        {"vertex attributes keep every plane", "vertex_attr_matrix", "VERTEX_ATTR", "float32", 7, GL_FLOAT, 7,
         "float32"},
    };
    set("draw_mode", "points");
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        matrix_ptr m = test::make(r.type, r.planes, {3});
        ASSERT_EQ(send(r.message, m.get()), VXL_ERR_NONE);
        ASSERT_EQ(message("rebuild"), VXL_ERR_NONE);
        const vxl_gl_cache *c = cache(r.cache);
        EXPECT_EQ(c->datatype, r.datatype);
        EXPECT_EQ(c->planes, r.cache_planes);
        EXPECT_EQ(c->count, 3);
        const int input = int(c->input);
        // This has to stop the test, because a negative input would index before the start of the
        // matrices array.
        ASSERT_GE(input, 0);
        const vxl_matrix_info copy = test::info_of(mesh->matrices[input]);
        EXPECT_EQ(copy.planecount, r.cache_planes);
        EXPECT_STREQ(copy.type->s_name, r.copy_type);
    }
}

// A typed message such as color_matrix also selects the input that later vxl_matrix messages fill.
// The rest of the test goes through the ways to name a matrix and the answers to what cannot be
// used.
TEST_F(Mesh, MatrixMessagesChooseTheInputAndRefuseWhatIsNoMatrix)
{
    matrix_ptr colors = floats(3, {2}, {1, 0, 0, 0, 1, 0});
    ASSERT_EQ(send("color_matrix", colors.get()), VXL_ERR_NONE);
    EXPECT_EQ(mesh->input_type, VXL_GL_MESH_COLOR);
    ASSERT_EQ(send("vxl_matrix", colors.get()), VXL_ERR_NONE); // fills the colour input again
    EXPECT_EQ(mesh->input_type, VXL_GL_MESH_COLOR);
    // Still null, so the plain vxl_matrix message did not fall back to the vertex input.
    EXPECT_EQ(mesh->matrices[VXL_GL_MESH_VERTEX], nullptr);
    EXPECT_EQ(cache("color")->valid, 1);

    // By registered name, also after the word vxl_matrix.
    vxl_object_register(colors.get(), gensym("mesh_colors"));
    EXPECT_EQ(send_atoms("normal_matrix", {S("vxl_matrix"), S("mesh_colors")}), VXL_ERR_NONE);
    EXPECT_EQ(cache("normal")->valid, 1);
    vxl_object_unregister(colors.get());

    // The field posts counts the one console message looked for, so a row can demand silence as
    // well as a report.
    struct row {
        const char *what;
        std::vector<qor_atom> atoms;
        vxl_err expected;
        long posts;
    };
    // Held by a raw pointer, unlike the matrices, so it is freed by hand after the loop.
    void *not_a_matrix = vxl_object_new(gensym("vxl_gl_vbo"));
    matrix_ptr symbols = test::make("symbol", 1, {2});
    const std::vector<row> rows = {
        {"a name nothing is registered under", {S("mesh_nothing")}, VXL_ERR_GENERIC, 1},
        {"the empty symbol", {S("")}, VXL_ERR_GENERIC, 1},
        {"no atom", {}, VXL_ERR_GENERIC, 1},
        {"an object that is no matrix", {O(not_a_matrix)}, VXL_ERR_GENERIC, 1},
        {"a matrix of symbols", {O(symbols.get())}, VXL_ERR_GENERIC, 1},
        {"a null object", {O(nullptr)}, VXL_ERR_NONE, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        console.lines.clear();
        EXPECT_EQ(send_atoms("texcoord_matrix", r.atoms), r.expected);
        EXPECT_EQ(posts_with("vxl.gl.mesh: couldn't get matrix object!"), r.posts);
        EXPECT_EQ(cache("texcoord")->valid, 0);
    }
    vxl_object_free(not_a_matrix);

    console.lines.clear();
    EXPECT_EQ(send("specular_matrix", colors.get()), VXL_ERR_GENERIC);
    EXPECT_EQ(posts_with("vxl.gl.mesh: specular matrix currently unsupported"), 1);

    // The attribute accepts the number as it is; the failure shows up with the next matrix, and
    // with a different code than a bad matrix gives.
    set_long("input_type", 10);
    EXPECT_EQ(send("vxl_matrix", colors.get()), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(posts_with("vxl.gl.mesh: no cache associated with given input type!"), 1);
}

TEST_F(Mesh, CachesByNameAndAttributes)
{
    matrix_ptr index = test::filled<int32_t>("long", 1, {3}, {0, 1, 2});
    ASSERT_EQ(send("index_matrix", index.get()), VXL_ERR_NONE);
    EXPECT_EQ(mesh->caches[VXL_GL_MESH_INDEX]->valid, 1);
    // An input of -1 means that the lookup must return null. Both cases of a name are listed, and
    // position is a second name for the vertex cache.
    const std::vector<std::pair<const char *, int>> names = {
        {"vertex", VXL_GL_MESH_VERTEX},       {"position", VXL_GL_MESH_VERTEX},  {"POSITION", VXL_GL_MESH_VERTEX},
        {"TEXCOORD", VXL_GL_MESH_TEXCOORD},   {"NORMAL", VXL_GL_MESH_NORMAL},    {"color", VXL_GL_MESH_COLOR},
        {"TANGENT", VXL_GL_MESH_TANGENT},     {"bitangent", VXL_GL_MESH_BITANGENT},
        {"edgeflag", VXL_GL_MESH_EDGEFLAG},   {"VERTEX_ATTR", VXL_GL_MESH_VERTEX_ATTR},
        {"index", -1},                        {"specular", -1},                  {"diffuse", -1},
    };
    for (auto [name, input] : names)
        EXPECT_EQ(cache(name), input < 0 ? nullptr : mesh->caches[input]) << name;
    message_reset("index"); // not a cache name: nothing
    EXPECT_EQ(mesh->caches[VXL_GL_MESH_INDEX]->valid, 1);
    message_reset("color");
    EXPECT_EQ(mesh->caches[VXL_GL_MESH_COLOR]->datatype, -1);

    console.lines.clear();
    set("color_mode", "diffuse");
    EXPECT_EQ(posts_with("vxl.gl.mesh: invalid color mode: 'diffuse'"), 1);
    // After the refused word the mode reads position, so a bad name does not leave it at the word
    // that was given.
    EXPECT_STREQ(mesh->color_mode->s_name, "position");
    set("color_mode", "normal");
    EXPECT_STREQ(mesh->color_mode->s_name, "normal");

    // The cache-mode words.
    const std::vector<std::pair<const char *, long>> modes = {
        {"vertexbuffer", VXL_GL_MESH_MODE_VERTEXBUFFER}, {"none", VXL_GL_MESH_MODE_VERTEXARRAY},
        {"dl", VXL_GL_MESH_MODE_DISPLAYLIST},            {"auto", VXL_GL_MESH_MODE_CHOOSE},
        {"vbo", VXL_GL_MESH_MODE_VERTEXBUFFER},          {"whatever", VXL_GL_MESH_MODE_CHOOSE},
    };
    EXPECT_EQ(mesh->mode, VXL_GL_MESH_MODE_NONE); // a new mesh draws with vertex arrays
    // The word none selects vertex arrays, which is a different value from the one a new mesh
    // holds, and an unknown word selects the same mode as auto.
    for (auto [word, mode] : modes) {
        set("cache_mode", word);
        EXPECT_EQ(mesh->mode, mode) << word;
    }
    set("draw_mode", "polygon");
    EXPECT_EQ(mesh->primitive, GLenum(GL_POLYGON));
    EXPECT_EQ(mesh->grid, 0);
    set("draw_mode", "quad_grid");
    EXPECT_EQ(mesh->primitive, GLenum(GL_QUAD_STRIP));
    EXPECT_EQ(mesh->grid, 1);
    set("draw_mode", "sideways");
    // An unknown draw mode ends at lines, not at the quad strip set just before.
    EXPECT_EQ(mesh->primitive, GLenum(GL_LINES));
}

TEST_F(Mesh, TheClassShowsItsAttributesToTheInspectorAndHidesItsPrivateOnes)
{
    struct row {
        const char *attr, *meta, *expected;
    };
    const std::vector<row> rows = {
        {"cache_mode", "style", "enum"},
        {"cache_mode", "enumvals", "auto vertexarray vertexbuffer displaylist none"},
        {"cache_mode", "label", "Cache Mode"},
        {"draw_mode", "label", "Draw Mode"},
        {"auto_normals", "style", "onoff"},
        {"auto_bitangents", "label", "Auto Bitangents"},
        {"color_mode", "enumvals", "vertex position texcoord normal tangent bitangent edgeflag"},
    };
    for (const row &r : rows)
        EXPECT_EQ(test::inspector_meta("vxl_gl_mesh", r.attr, r.meta), r.expected) << r.attr << " " << r.meta;

    qor_class *c = vxl_class_findbyname(gensym("vxl_gl_mesh"));
    ASSERT_NE(c, nullptr);
    for (const char *m : {"ob3d_draw", "dest_closing", "dest_changed", "register", "get_cache", "rebuild",
                          "reset_cache", "bind", "unbind", "reset", "draw"})
        EXPECT_NE(vxl_class_method(c, gensym(m)), nullptr) << m;
    // The private ones: users may neither read nor write them.
    for (const char *a : {"input_type", "texunits", "use_color"}) {
        // The attribute must exist first; otherwise a zero from the two access checks would prove
        // nothing about its being private.
        EXPECT_NE(vxl_class_attr_get(c, gensym(a)), nullptr) << a;
        EXPECT_EQ(vxl_object_attr_usercanset(mesh, gensym(a)), 0) << a;
        EXPECT_EQ(vxl_object_attr_usercanget(mesh, gensym(a)), 0) << a;
    }
    // A public attribute as the counterpart: it shows that the check can answer non-zero.
    EXPECT_NE(vxl_object_attr_usercanset(mesh, gensym("cache_mode")), 0);
}

} // namespace

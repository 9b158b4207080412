// The mesh's generated normals, colours, tangents and bitangents, against
// the values worked out by hand.
#include "mesh_fixture.hpp"
#include "support/failing_allocation.hpp"

#include <cmath>

namespace {

using test::floats;
using test::matrix_ptr;

using vec = std::array<double, 3>;

class MeshGenerate : public test::mesh_test {
protected:
    void SetUp() override
    {
        // Has to come first, as it creates the mesh that the attribute below is set on.
        test::mesh_test::SetUp();
        set("draw_mode", "triangles");
    }
    // Sends the matrix and takes it over. It then stays in kept until the fixture is destroyed,
    // which is after TearDown has freed the mesh.
    void input(const char *msg, matrix_ptr m)
    {
        ASSERT_EQ(send(msg, m.get()), VXL_ERR_NONE);
        kept.push_back(std::move(m));
    }
    void indices(std::vector<int32_t> v)
    {
        input("index_matrix", test::filled<int32_t>("long", 1, {int64_t(v.size())}, v));
    }
    // Reads element k as three values, so the named cache must have 3 planes and hold floats or
    // doubles. Past the count it fails the test and returns NaN, which no comparison accepts, so
    // nothing outside the held elements is read.
    vec element(const char *name, int64_t k)
    {
        const vxl_gl_cache *c = cache(name);
        EXPECT_GT(c->count, k) << name;
        if (c->count <= k)
            return {NAN, NAN, NAN};
        vec out{};
        for (int p = 0; p < 3; ++p)
            out[p] = c->datatype == GL_DOUBLE ? static_cast<const double *>(c->data)[k * 3 + p]
                                              : static_cast<const float *>(c->data)[k * 3 + p];
        return out;
    }
    void expect(const char *name, int64_t k, vec want)
    {
        const vec got = element(name, k);
        for (int p = 0; p < 3; ++p)
            EXPECT_NEAR(got[p], want[p], 1e-6) << name << " " << k << " plane " << p;
    }
    // What a generated vector reads when no triangle contributed to its vertex: small, but not
    // zero.
    static constexpr vec tiny = {1e-5, 1e-5, 1e-5};
    std::vector<matrix_ptr> kept;
};

// The unit square, and a fifth vertex no triangle uses.
matrix_ptr unit_square(int extra = 0)
{
    // The corners run counter-clockwise from the origin, so the triples 0, 1, 2 and 0, 2, 3 cover
    // the square with both normals along +z.
    std::vector<float> v = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (int i = 0; i < extra; ++i)
        v.insert(v.end(), {2, 2, 2});
    return floats(3, {int64_t(v.size() / 3)}, v);
}

TEST_F(MeshGenerate, NormalsPerTriangleAndPerIndexedTriangle)
{
    // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), which all three vertices
    // of the triangle get.
    input("vertex_matrix", floats(3, {4}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}));
    set_long("auto_normals", 1);
    for (int k = 0; k < 3; ++k)
        expect("normal", k, {0, 0, 1});
    expect("normal", 3, {0, 0, 0}); // past the last whole triangle

    input("vertex_matrix", unit_square(1));
    // Read in threes: two good triangles, then 0, 9, 1, where 9 is past the five vertices, then a
    // lone 4. Neither remainder may add a normal, and the bad group must not disturb vertices 0
    // and 1.
    indices({0, 1, 2, 0, 2, 3, 0, 9, 1, 4}); // a group past the vertices, then a partial group
    ASSERT_EQ(message("rebuild"), VXL_ERR_NONE);
    for (int k = 0; k < 4; ++k)
        expect("normal", k, {0, 0, 1});
    expect("normal", 4, tiny); // used by no whole group
    EXPECT_EQ(cache("normal")->count, 5);
}

TEST_F(MeshGenerate, GridNormalsAreSmoothAndInStripOrder)
{
    set("draw_mode", "tri_grid");
    for (long planes : {3L, 2L}) { // two planes: z is 0
        SCOPED_TRACE(planes);
        std::vector<float> v;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                v.insert(v.end(), {float(c), float(r)});
                if (planes == 3)
                    v.push_back(0);
            }
        input("vertex_matrix", floats(planes, {3, 3}, v));
        // On the second pass the attribute is still 1 from the first, so it is turned off before
        // it is turned on for the new vertices.
        set_long("auto_normals", 0);
        set_long("auto_normals", 1);
        const vxl_gl_cache *n = cache("normal");
        // Three rows give two strips, and each takes the 3 columns of two rows, 2 * 3 = 6. The
        // normals are repeated per strip vertex, so there are 12 for 9 grid points.
        ASSERT_EQ(n->count, 12); // 2 strips of 6
        // The sign depends on the direction in which the grid is wound. The test accepts either,
        // as long as all twelve normals share it.
        const double z = element("normal", 0)[2];
        EXPECT_NEAR(std::fabs(z), 1, 1e-6);
        for (int k = 0; k < 12; ++k)
            expect("normal", k, {0, 0, z});
    }
}

TEST_F(MeshGenerate, GridNormalsWithoutMemoryPostItAndKeepTheZeroedNormals)
{
    set("draw_mode", "tri_grid");
    input("vertex_matrix", floats(3, {2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    set_long("auto_normals", 1);
    console.lines.clear();
    // Running out of memory is posted to the console, and the rebuild itself still answers no
    // error.
    EXPECT_EQ(test::first_allocation_failing([&] { return message("rebuild"); }), VXL_ERR_NONE);
    EXPECT_EQ(posts_with("vxl.gl.mesh: unable to generate grid facet normals: out of memory!"), 1);
    EXPECT_EQ(posts_with("vxl.gl.mesh: failed to auto generate normals!"), 1);
    for (int k = 0; k < 4; ++k)
        expect("normal", k, {0, 0, 0});
}

TEST_F(MeshGenerate, PositionsOfLongAreNotComputed)
{
    // As floats these points would give the normal (0, 0, 1), so it is the integer type that stops
    // the normals.
    input("vertex_matrix", test::filled<int32_t>("long", 3, {3}, {0, 0, 0, 1, 0, 0, 0, 1, 0}));
    console.lines.clear();
    set_long("auto_normals", 1);
    EXPECT_EQ(posts_with("vxl.gl.mesh: failed to auto generate normals!"), 1);
    set_long("auto_tangents", 1);
    EXPECT_GE(posts_with("vxl.gl.mesh: failed to auto generate tangents!"), 1);
}

TEST_F(MeshGenerate, ColoursFromTheCacheTheModeNames)
{
    input("vertex_matrix", floats(3, {2}, {0, 0, 0, 1, 1, 1}));
    input("normal_matrix", floats(3, {2}, {0, 0, 1, 0, 0, 1}));
    input("texcoord_matrix", floats(1, {2}, {1, 0}));
    indices({1, 0}); // colours still come from element k
    set("color_mode", "normal");
    set_long("auto_colors", 1);
    // Each value v becomes v * 0.5 + 0.5, which takes -1 to 1 into 0 to 1: the normal (0, 0, 1)
    // gives (0.5, 0.5, 1).
    expect("color", 0, {0.5, 0.5, 1});
    EXPECT_EQ(cache("color")->count, 2);
    set("color_mode", "texcoord");
    // The coordinates have one plane, and the missing two count as 0: (1) gives (1, 0.5, 0.5).
    expect("color", 0, {1, 0.5, 0.5});
    expect("color", 1, {0.5, 0.5, 0.5});
    set("color_mode", "position");
    expect("color", 1, {1, 1, 1});

    console.lines.clear();
    set("color_mode", "edgeflag");
    EXPECT_EQ(posts_with("vxl.gl.mesh: source data does not exist: edgeflag"), 1);
    set("color_mode", "tangent"); // valid, but no tangents
    EXPECT_EQ(posts_with("vxl.gl.mesh: source data does not exist: tangent"), 1);
    EXPECT_EQ(posts_with("vxl.gl.mesh: failed to auto generate colors!"), 2);

    // Positions copied as long have no colours.
    input("vertex_matrix", test::filled<uint8_t>("char", 3, {1}, {0, 255, 100}));
    set("color_mode", "vertex");
    set("draw_mode", "points");
    const vxl_gl_cache *vertex = cache("vertex");
    ASSERT_EQ(vertex->datatype, GL_INT); // char positions are copied as long
    EXPECT_GE(posts_with("vxl.gl.mesh: invalid datatype for color data!"), 1);
    // The colours made earlier are not left standing when their source cannot be used.
    EXPECT_EQ(cache("color")->count, 0);
}

TEST_F(MeshGenerate, TangentsAndBitangents)
{
    // The tangent points where u grows and the bitangent where v grows. Mirroring u therefore
    // turns the tangent to -x and leaves the bitangent alone; with equal coordinates everywhere
    // neither has a direction.
    struct row {
        const char *what;
        std::vector<float> uv;
        std::vector<int32_t> index;
        vec tangent, bitangent;
    };
    const std::vector<row> rows = {
        {"the square", {0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 0, 2, 3}, {1, 0, 0}, {0, 1, 0}},
        {"u mirrored", {1, 0, 0, 0, 0, 1, 1, 1}, {0, 1, 2, 0, 2, 3}, {-1, 0, 0}, {0, 1, 0}},
        {"det 0 everywhere", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 2, 0, 2, 3}, tiny, tiny},
        {"a triple naming vertex 7 of 5 is skipped", {0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, {0, 1, 2, 0, 7, 3, 0, 2, 3},
         {1, 0, 0}, {0, 1, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // One vertex per coordinate pair: the last row's 10 numbers make 5 pairs, so one vertex is
        // added to the square's four.
        const int extra = int(r.uv.size() / 2) - 4;
        input("vertex_matrix", unit_square(extra));
        input("texcoord_matrix", floats(2, {int64_t(r.uv.size() / 2)}, r.uv));
        indices(r.index);
        set_long("auto_tangents", 1);
        set_long("auto_bitangents", 1);
        ASSERT_EQ(message("rebuild"), VXL_ERR_NONE);
        for (int k = 0; k < 4; ++k) {
            expect("tangent", k, r.tangent);
            expect("bitangent", k, r.bitangent);
        }
        // Every vertex gets a tangent, including the added one that no triangle uses.
        EXPECT_EQ(cache("tangent")->count, 4 + extra);
    }

}

TEST_F(MeshGenerate, WithoutIndexDataEveryWindowOfThreeIsATriangle)
{
    input("vertex_matrix", floats(3, {4}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 2, 0}));
    input("texcoord_matrix", floats(2, {4}, {0, 0, 1, 0, 1, 1, 0, 1}));
    set_long("auto_tangents", 1);
    // (1, 2, 3) alone reaches vertex 3: e1 (0, 1), e2 (-1, 2), uv steps (0, 1)
    // and (-1, 1), det 1, so T = e1 - e2.
    expect("tangent", 3, {std::sqrt(0.5), -std::sqrt(0.5), 0});
    // Vertex 0 is in the window (0, 1, 2) alone: e1 (1, 0), e2 (1, 1), with the same uv steps, so
    // T = e1.
    expect("tangent", 0, {1, 0, 0});
    EXPECT_EQ(cache("bitangent")->valid, 0); // not asked for
}

TEST_F(MeshGenerate, OnlyBitangentsLeaveTheTangentCacheAsItWas)
{
    input("vertex_matrix", unit_square());
    input("texcoord_matrix", floats(2, {4}, {0, 0, 1, 0, 1, 1, 0, 1}));
    indices({0, 1, 2, 0, 2, 3});
    set_long("auto_tangents", 1);
    set_long("auto_tangents", 0);
    set_long("auto_bitangents", 1);
    // With u mirrored, a freshly computed tangent would be (-1, 0, 0). Finding (1, 0, 0) below
    // shows that making the bitangents did not write to the tangent cache.
    input("texcoord_matrix", floats(2, {4}, {1, 0, 0, 0, 0, 1, 1, 1}));
    ASSERT_EQ(message("rebuild"), VXL_ERR_NONE);
    expect("tangent", 0, {1, 0, 0}); // from the first coordinates
    expect("bitangent", 0, {0, 1, 0});
}

} // namespace

// The mesh's drawing paths on the 64x64 target: a square of per-vertex
// colours in each cache mode, index draws, texture-coordinate units, the
// display list's lifetime, colour material, and the draws refused or held in
// bounds.
#include "mesh_fixture.hpp"

namespace {

using test::corner_colors;
using test::corners;
using test::floats;
using test::matrix_ptr;
using test::near;
using test::S;

class MeshDraw : public test::mesh_test {
protected:
    // The ASSERTs in this helper and the next end just the helper when they fail; the test that
    // called it goes on.
    void square()
    {
        vertices = test::square_vertices();
        colors = test::square_colors();
        ASSERT_EQ(send("vertex_matrix", vertices.get()), VXL_ERR_NONE);
        ASSERT_EQ(send("color_matrix", colors.get()), VXL_ERR_NONE);
    }
    // The triangles of a "long" index matrix over the four vertices as one row.
    void indexed_square(std::vector<int32_t> indices)
    {
        set("draw_mode", "triangles");
        // The same corners as square(), but as one row, so that index k names vertex k: 0 bottom
        // left, 1 bottom right, 2 top left, 3 top right.
        vertices = floats(3, {4}, {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0});
        colors = floats(3, {4}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1});
        index = test::filled<int32_t>("long", 1, {int64_t(indices.size())}, indices);
        ASSERT_EQ(send("vertex_matrix", vertices.get()), VXL_ERR_NONE);
        ASSERT_EQ(send("color_matrix", colors.get()), VXL_ERR_NONE);
        ASSERT_EQ(send("index_matrix", index.get()), VXL_ERR_NONE);
    }
    void expect_corners(const char *what)
    {
        for (size_t i = 0; i < corners.size(); ++i)
            EXPECT_TRUE(near(pixel(corners[i][0], corners[i][1]), corner_colors[i]))
                << what << ": corner " << i << " is " << pixel(corners[i][0], corners[i][1])[0] << " "
                << pixel(corners[i][0], corners[i][1])[1] << " " << pixel(corners[i][0], corners[i][1])[2];
    }
    // Members, so that the matrices outlive the helper that fills them and a test can send the
    // same one again.
    matrix_ptr vertices, colors, index;
};

TEST_F(MeshDraw, EveryCacheModeDrawsTheCornerColours)
{
    square();
    for (const char *mode : {"displaylist", "vertexarray", "vertexbuffer", "auto"}) {
        SCOPED_TRACE(mode);
        set("cache_mode", mode);
        // draw() clears the target first, so each mode has to produce the colours itself and
        // cannot pass on the pixels of the mode before.
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        expect_corners(mode);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // "auto" chose vertex buffers: the context has them.
    EXPECT_EQ(mesh->mode, VXL_GL_MESH_MODE_VERTEXBUFFER);
    EXPECT_NE(mesh->buffers[VXL_GL_MESH_VERTEX]->id, 0u);

    // Closing the context releases the list and the buffers; the caches stay.
    set("cache_mode", "displaylist");
    // The loop ended on vertex buffers, so a draw in this mode is needed to compile a list that
    // the closing can then release.
    draw();
    // The name is read before the context closes, as it is needed afterwards to ask GL about the
    // list.
    const int64_t list = cache("vertex")->list;
    ASSERT_GT(list, 0);
    EXPECT_EQ(message("dest_closing"), VXL_ERR_NONE);
    EXPECT_FALSE(glIsList(GLuint(list)));
    EXPECT_EQ(mesh->buffers[VXL_GL_MESH_VERTEX]->id, 0u);
    // No matrix is sent again: the caches still hold the values, and this draw makes its GL
    // objects anew from them.
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    expect_corners("after the context closed");
}

TEST_F(MeshDraw, ANewMeshDrawsWithVertexArraysUntilItsModeIsChosen)
{
    square();
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    // The square was drawn although no mode has been chosen, and the buffer has no GL name, so the
    // values came straight from the caches.
    EXPECT_EQ(mesh->mode, VXL_GL_MESH_MODE_NONE);
    EXPECT_EQ(mesh->buffers[VXL_GL_MESH_VERTEX]->id, 0u);
    set("cache_mode", "vertexbuffer");
    set("cache_mode", "auto");
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    // mesh->mode holds the mode that "auto" was resolved to, not the word that was set.
    EXPECT_EQ(mesh->mode, VXL_GL_MESH_MODE_VERTEXBUFFER);
    expect_corners("auto");
}

TEST_F(MeshDraw, AnIndexDrawIsOneDrawOfTheIndices)
{
    for (const char *mode : {"vertexarray", "vertexbuffer"}) {
        SCOPED_TRACE(mode);
        set("cache_mode", mode);
        // The indices 0, 1, 2 cover the lower left half and 1, 3, 2 the upper right half, so all
        // four corners are coloured just when both triangles are drawn.
        indexed_square({0, 1, 2, 1, 3, 2});
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        EXPECT_EQ(cache("vertex")->batches, 1);
        // The matrix holds signed longs, but the cache names them GL_UNSIGNED_INT, since
        // glDrawElements takes unsigned index types alone. Negative values therefore have to be
        // caught before the draw, as the next test checks.
        EXPECT_EQ(mesh->caches[VXL_GL_MESH_INDEX]->datatype, GL_UNSIGNED_INT);
        expect_corners(mode);

        // The upper triangle alone: the vertex batch, which would draw the
        // lower one, is not drawn.
        indexed_square({1, 3, 2});
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        EXPECT_EQ(pixel(1, 1), (std::array<int, 3>{0, 0, 0}));
        EXPECT_TRUE(near(pixel(62, 62), corner_colors[3]));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(MeshDraw, AnIndexPastTheVerticesRefusesTheIndexDraw)
{
    struct row {
        const char *what;
        std::vector<int32_t> indices;
    };
    const std::vector<row> rows = {
        {"index -1", {0, 1, -1}},
        {"an index equal to the vertex count", {0, 4, 2}},
    };
    for (const char *mode : {"vertexarray", "vertexbuffer", "displaylist"})
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(mode) + ": " + r.what);
            set("cache_mode", mode);
            // Emptied for each row, so that the count of messages below belongs to this row and
            // mode.
            console.lines.clear();
            indexed_square(r.indices);
            // The refusal is remembered: the second draw has nothing to rebuild and still answers
            // the error, without posting it again.
            EXPECT_EQ(draw(), VXL_ERR_GENERIC);
            EXPECT_EQ(draw(), VXL_ERR_GENERIC);
            EXPECT_EQ(posts_with("index draw refused"), 1); // once, at the rebuild
            // This pixel lies in the triangle of vertices 0, 1 and 2, which a plain vertex draw
            // would colour. Black shows that a refused index draw does not fall back to one.
            EXPECT_EQ(pixel(32, 10), (std::array<int, 3>{0, 0, 0}));
        }
    // Still in "displaylist" mode from the last pass. Index 3 is the largest allowed with four
    // vertices, and good indices lift the refusal.
    indexed_square({0, 1, 3});
    EXPECT_EQ(draw(), VXL_ERR_NONE);
}

TEST_F(MeshDraw, EveryBoundArrayHoldsAsManyElementsAsTheVertices)
{
    // Two-plane vertices beside a one-cell three-plane normal matrix.
    set("draw_mode", "tri_strip");
    // GL reads one element per drawn vertex from every enabled array. The normal and texcoord
    // matrices have a single cell, so their caches must be extended or the draw would read past
    // their ends.
    vertices = floats(2, {4}, {-1, -1, 1, -1, -1, 1, 1, 1});
    matrix_ptr normal = floats(3, {1}, {0, 0, 1});
    matrix_ptr texcoord = floats(4, {1}, {0.5f, 0.5f, 0, 1});
    ASSERT_EQ(send("vertex_matrix", vertices.get()), VXL_ERR_NONE);
    ASSERT_EQ(send("normal_matrix", normal.get()), VXL_ERR_NONE);
    ASSERT_EQ(send("texcoord_matrix", texcoord.get()), VXL_ERR_NONE);
    for (const char *mode : {"vertexarray", "vertexbuffer"}) {
        SCOPED_TRACE(mode);
        set("cache_mode", mode);
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        const int64_t drawn = cache("vertex")->count;
        for (const char *name : {"normal", "texcoord"}) {
            const vxl_gl_cache *c = cache(name);
            // For four drawn vertices this asks for 4 * 3 * 4 = 48 bytes of normals and 4 * 4 * 4
            // = 64 bytes of texture coordinates.
            EXPECT_GE(c->bytesize, drawn * c->planes * c->datasize) << name;
            // Past its own element the array is zero.
            const auto v = values<float>(c, drawn * c->planes);
            EXPECT_TRUE(std::all_of(v.begin() + 2 * c->planes, v.end(), [](float f) { return f == 0; })) << name;
        }
        // No colours were sent, so the strip takes GL's current colour, which starts as white.
        EXPECT_EQ(pixel(32, 32), (std::array<int, 3>{255, 255, 255}));
    }
}

TEST_F(MeshDraw, TextureCoordinatesGoToEachUnitUpToTheContextsSets)
{
    square();
    matrix_ptr texcoord = floats(2, {2, 2}, {0, 0, 1, 0, 0, 1, 1, 1});
    ASSERT_EQ(send("texcoord_matrix", texcoord.get()), VXL_ERR_NONE);
    set("cache_mode", "vertexarray");

    set_long("texunits", 3);
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    GLint active = 0;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &active);
    // The draw sets the coordinates unit by unit and leaves the last one selected: 3 units end on
    // GL_TEXTURE2.
    EXPECT_EQ(active, GL_TEXTURE2);
    EXPECT_EQ(mesh->units, 3);
    // Another object drawing the bound geometry finds the coordinates on units 0 to 2.
    ASSERT_EQ(message("bind"), VXL_ERR_NONE);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);
    // Whether the coordinate array is enabled is kept per client unit, so each unit is selected
    // before it is asked. The loop goes one past the three in use to see that unit 3 stays off.
    for (int u = 0; u < 4; ++u) {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + u));
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_COORD_ARRAY), u < 3) << u;
    }
    ASSERT_EQ(message("unbind"), VXL_ERR_NONE);

    // Twenty texture names: the context has 8 coordinate sets.
    GLint sets = 0;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &sets);
    std::vector<qor_atom> names;
    for (int i = 0; i < 20; ++i)
        names.push_back(S(("mesh_tex" + std::to_string(i)).c_str()));
    object_attr_setvalueof(mesh, gensym("texture"), long(names.size()), names.data());
    console.lines.clear();
    for (const char *mode : {"vertexarray", "vertexbuffer"}) {
        SCOPED_TRACE(mode);
        set("cache_mode", mode);
        ASSERT_EQ(draw(), VXL_ERR_NONE);
        EXPECT_EQ(mesh->units, sets);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        expect_corners(mode);
    }
    // Posted once, although the mesh was drawn in two modes since the console was cleared.
    EXPECT_EQ(posts_with("vxl.gl.mesh: 20 texture units, held to the context's " + std::to_string(sets) +
                         " coordinate sets"),
              1);
    // The selected client unit belongs to the context and not to the mesh, so it is put back to
    // unit 0 by hand.
    glClientActiveTexture(GL_TEXTURE0);
}

TEST_F(MeshDraw, ADisplayListKeepsItsColoursUntilTheVertexCacheIsReset)
{
    square();
    set("cache_mode", "displaylist");
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    expect_corners("compiled");
    matrix_ptr green = floats(3, {2, 2}, {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0});
    ASSERT_EQ(send("color_matrix", green.get()), VXL_ERR_NONE);
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    // The colour cache is already green, but the list compiled with the old colours is replayed as
    // it is.
    expect_corners("the old list");
    // The same vertices with the same values are enough: it is the sending that makes the next
    // draw compile a new list, which then picks up the green.
    ASSERT_EQ(send("vertex_matrix", vertices.get()), VXL_ERR_NONE); // resets the vertex cache
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    EXPECT_EQ(pixel(1, 1), (std::array<int, 3>{0, 255, 0}));
}

TEST_F(MeshDraw, VertexColoursFeedTheLitMaterialOnlyWithLighting)
{
    square();
    set("cache_mode", "vertexarray");
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // A position with w 0 is a direction, here along +z. With the normal (0, 0, 1) the diffuse
    // factor is 1 and all ambient light is 0, so a lit pixel shows the material's diffuse colour
    // itself: 0.5 * 255, about 128.
    const float white[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1}, front[4] = {0, 0, 1, 0};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_POSITION, front);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, grey);
    // The mesh has no normals of its own, so lighting uses this current normal.
    glNormal3f(0, 0, 1);

    // GL lighting stays on throughout; this flag decides whether the vertex colours replace the
    // material. At 0 the grey set above shows at every vertex.
    mesh->ob3d->lighting_enable = 0;
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    EXPECT_TRUE(near(pixel(1, 1), {128, 128, 128}));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));

    mesh->ob3d->lighting_enable = 1;
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    EXPECT_TRUE(near(pixel(1, 1), corner_colors[0]));
    // The draw turned colour material on for itself and has to turn it off again, or later objects
    // would have their materials overwritten by their colours.
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    // Undone by hand, since mesh_test::SetUp disables GL_LIGHTING but not GL_LIGHT0.
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
}

TEST_F(MeshDraw, ARebuildWithBoundCalculationBoundsTheVertices)
{
    set_long("boundcalc", 1);
    vertices = floats(3, {2, 2}, {-1, -2, 0, 3, -1, 0, -1, 1, 0.5f, 1, 1, 0});
    ASSERT_EQ(send("vertex_matrix", vertices.get()), VXL_ERR_NONE);
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    const float *b = mesh->ob3d->bounds;
    // The three minima come first, then the three maxima: x from -1 to 3, y from -2 to 1, z from 0
    // to 0.5. No one vertex holds all the minima or all the maxima, so each plane has to be
    // searched separately.
    EXPECT_EQ(std::vector<float>(b, b + 6), (std::vector<float>{-1, -2, 0, 3, 1, 0.5f}));
}

TEST_F(MeshDraw, NothingIsDrawnIntoAnInvalidDestinationOrAMatrixOutput)
{
    square();
    // This is the value the context's is_valid method returns. The draw is then skipped without an
    // error, and the cleared black remains where the square would be red.
    view->valid = 0;
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    EXPECT_EQ(pixel(1, 1), (std::array<int, 3>{0, 0, 0}));
    view->valid = 1;
    mesh->ob3d->matrixoutput = 1;
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    EXPECT_EQ(pixel(1, 1), (std::array<int, 3>{0, 0, 0}));
    mesh->ob3d->matrixoutput = 0;
    // The same mesh draws again with nothing sent anew, so neither skipped draw lost its data.
    ASSERT_EQ(draw(), VXL_ERR_NONE);
    expect_corners("drawn again");
}

} // namespace

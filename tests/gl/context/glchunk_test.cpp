// Geometry chunks: their matrices, chains, deep copies, and the bounding box
// an object computes over chunks or a geometry cache.
#include "ob3d_classes.hpp"
#include "support/console_capture.hpp"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Tests geometry chunks, which carry a vertex matrix, an optional index matrix and a link to the
// next chunk, and the bounding box an object computes from them. Small helpers read a matrix's
// info and data pointer, and one of them fills a chunk with vertices through the matrix's stride.
// Deleting or copying the head of a chain covers the whole chain, so the tests free heads and not
// the chunks behind them. The bounds test hands an object a chunk chain or a cache and reads the
// box back from its t_ob3d.
qor_symbol *S(const char *s)
{
    return gensym(s);
}

vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

float *cells(void *m)
{
    char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return reinterpret_cast<float *>(d);
}

// A one-dimensional chunk of 3-plane vertices.
vxl_glchunk *points(std::initializer_list<std::array<float, 3>> ps)
{
    vxl_glchunk *c = vxl_glchunk_new(S("points"), 3, long(ps.size()), 0);
    float *d = cells(c->m_vertex);
    // dimstride is in bytes, so it is divided by the float size before it steps a float pointer;
    // the vertices need not lie packed at three floats each.
    const long stride = long(info_of(c->m_vertex).dimstride[0] / sizeof(float));
    long i = 0;
    for (const auto &p : ps)
        std::copy(p.begin(), p.end(), d + stride * i++);
    return c;
}

class GlChunk : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
    test::console_capture console;
};

TEST_F(GlChunk, MatricesFollowTheCountsAndNegativeCountsAreRefused)
{
    vxl_glchunk *c = vxl_glchunk_new(S("tri_strip"), 12, 5, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->prim, S("tri_strip"));
    // An index count of 0 makes no index matrix; the chunk further down with a count of 6 gets
    // one.
    EXPECT_EQ(c->m_index, nullptr);
    EXPECT_EQ(c->m_vertex_name, _vxl_sym_nothing);
    vxl_matrix_info i = info_of(c->m_vertex);
    EXPECT_EQ(i.type, _vxl_sym_float32);
    EXPECT_EQ(i.planecount, 12);
    EXPECT_EQ(i.dimcount, 1);
    EXPECT_EQ(i.dim[0], 5);
    vxl_glchunk_delete(c);

    c = vxl_glchunk_new(S("triangles"), 3, 4, 6);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->m_index, nullptr);
    i = info_of(c->m_index);
    EXPECT_EQ(i.type, _vxl_sym_long);
    EXPECT_EQ(i.planecount, 1);
    EXPECT_EQ(i.dim[0], 6);
    vxl_glchunk_delete(c);

    c = vxl_glchunk_grid_new(S("quad_grid"), 3, 7, 2);
    ASSERT_NE(c, nullptr);
    i = info_of(c->m_vertex);
    EXPECT_EQ(i.dimcount, 2);
    EXPECT_EQ(i.dim[0], 7);
    EXPECT_EQ(i.dim[1], 2);
    EXPECT_EQ(c->m_index, nullptr);
    vxl_glchunk_delete(c);

    EXPECT_EQ(vxl_glchunk_new(S("points"), -1, 4, 0), nullptr);
    EXPECT_EQ(vxl_glchunk_new(S("points"), 3, -4, 0), nullptr);
    EXPECT_EQ(vxl_glchunk_new(S("points"), 3, 4, -1), nullptr);
    EXPECT_EQ(vxl_glchunk_grid_new(S("points"), 3, -2, 2), nullptr);
    EXPECT_EQ(vxl_glchunk_grid_new(S("points"), 3, 2, -2), nullptr);
    vxl_glchunk_delete(nullptr);
}

TEST_F(GlChunk, DeletingAChainFreesEveryChunkEvenAVeryLongOne)
{
    vxl_glchunk *c = vxl_glchunk_new(S("a"), 3, 2, 2);
    c->next_chunk = vxl_glchunk_new(S("b"), 3, 2, 0);
    c->next_chunk->next_chunk = vxl_glchunk_new(S("c"), 3, 2, 0);
    vxl_glchunk_delete(c); // the leak checker sees all three and their matrices go

    // Far longer than a recursive delete's stack could take.
    vxl_glchunk *head = nullptr;
    // Links a million zeroed chunks by putting each new one in front. They have no matrices, so
    // the delete also has to cope with null matrix pointers.
    for (int i = 0; i < 1000000; ++i) {
        auto *n = static_cast<vxl_glchunk *>(sysmem_newptrclear(sizeof(vxl_glchunk)));
        ASSERT_NE(n, nullptr);
        n->next_chunk = head;
        head = n;
    }
    vxl_glchunk_delete(head);
}

TEST_F(GlChunk, CopiesAreDeepAndKeepWhatTheSourceLacks)
{
    vxl_glchunk *src = points({{1, 2, 3}, {4, 5, 6}});
    src->m_flags = VXL_GLCHUNK_IGNORE_NORMALS | VXL_GLCHUNK_IGNORE_EDGES;
    src->m_vertex_name = S("chunk_named");
    src->next_chunk = vxl_glchunk_new(S("lines"), 3, 1, 2);
    // Starts as a junk pointer to show that the copy writes its result without reading or freeing
    // what was there.
    vxl_glchunk *copy = reinterpret_cast<vxl_glchunk *>(1);
    ASSERT_EQ(vxl_glchunk_copy(&copy, src), VXL_ERR_NONE);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->prim, S("points"));
    EXPECT_EQ(copy->m_flags, src->m_flags);
    // The name is not carried over with the flags and the primitive: the copy holds a matrix of
    // its own.
    EXPECT_EQ(copy->m_vertex_name, _vxl_sym_nothing);
    ASSERT_NE(copy->m_vertex, nullptr);
    EXPECT_NE(copy->m_vertex, src->m_vertex);
    const float *d = cells(copy->m_vertex);
    const long stride = long(info_of(copy->m_vertex).dimstride[0] / sizeof(float));
    // One stride along is the second vertex, and plus 1 is its y: the 5 of (4, 5, 6).
    EXPECT_EQ(d[stride + 1], 5.0f);
    ASSERT_NE(copy->next_chunk, nullptr);
    EXPECT_EQ(copy->next_chunk->prim, S("lines"));
    ASSERT_NE(copy->next_chunk->m_index, nullptr);
    EXPECT_NE(copy->next_chunk->m_index, src->next_chunk->m_index);
    vxl_glchunk_delete(copy);

    // A source without a vertex matrix gives a copy without one.
    vxl_object_free(src->m_vertex);
    // Cleared by hand after the free, or deleting src at the end would free the matrix a second
    // time.
    src->m_vertex = nullptr;
    ASSERT_EQ(vxl_glchunk_copy(&copy, src), VXL_ERR_NONE);
    EXPECT_EQ(copy->m_vertex, nullptr);
    vxl_glchunk_delete(copy);
    vxl_glchunk_delete(src);
    ASSERT_EQ(vxl_glchunk_copy(&copy, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(copy, nullptr);
}

TEST_F(GlChunk, CalcboundsGrowsFromTheOriginOverChunksOrACache)
{
    test::ob3d_objects objects;
    void *o = objects.make("test_ob3d_plain", 0);
    t_ob3d *x = vxl_ob3d_get_ob3d(o);
    auto bounds = [&] { return std::vector<float>(x->bounds, x->bounds + 6); };

    vxl_glchunk *c = points({{2, 1, -1}, {3, 4, -2}});
    c->next_chunk = points({{2.5f, -3, 0.5f}});
    x->bounds_dirty = 0;
    EXPECT_EQ(vxl_object_method(o, S("calcbounds"), c, nullptr), nullptr);
    // The box starts as the point 0, 0, 0 and grows over both chunks: y takes 1, 4 and -3, giving
    // -3 to 4, and z takes -1, -2 and 0.5, giving -2 to 0.5.
    EXPECT_EQ(bounds(), (std::vector<float>{0, -3, -2, 3, 4, 0.5f})); // x from 2 to 3 gives 0 to 3
    EXPECT_EQ(x->bounds_dirty, 1);
    vxl_glchunk_delete(c);

    // A cache of two components per vertex: z counts as 0.
    std::vector<float> xy = {-5, 2, 1, 7};
    vxl_gl_cache cache{};
    cache.data = xy.data();
    cache.bytesize = long(xy.size() * sizeof(float));
    cache.datatype = GL_FLOAT;
    cache.count = cache.planes = 2;
    vxl_object_method(o, S("calcbounds"), nullptr, &cache);
    EXPECT_EQ(bounds(), (std::vector<float>{-5, 0, 0, 1, 7, 0}));
    cache.datatype = GL_DOUBLE; // only float data is read
    vxl_object_method(o, S("calcbounds"), nullptr, &cache);
    // With no vertex read, the box stays at its starting point, the origin.
    EXPECT_EQ(bounds(), (std::vector<float>{0, 0, 0, 0, 0, 0}));
    vxl_object_method(o, S("calcbounds"), nullptr, nullptr);
    // With neither chunks nor a cache the box is a default cube from -1 to 1, unlike the flat box
    // of a cache that was given but not read.
    EXPECT_EQ(bounds(), (std::vector<float>{-1, -1, -1, 1, 1, 1}));

    // A class without bounds has no "calcbounds".
    void *nb = objects.make("test_ob3d_nobounds", VXL_OB3D_NO_BOUNDS);
    // The lookup on a null object serves as the answer for a method that is not found.
    EXPECT_EQ(vxl_object_getmethod(nb, S("calcbounds")), vxl_object_getmethod(nullptr, S("calcbounds")));
}

} // namespace

// Geometry output: chunks drawn through the renderer or sent to listeners as
// registered matrices, transformed in place, and the bounds they give.
#include "ob3d_classes.hpp"
#include "support/console_capture.hpp"
#include "support/matrix.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

qor_symbol *S(const char *s)
{
    return gensym(s);
}

// The matrix writes its data address into d. The memory stays the matrix's own, so the pointer is
// good only while the matrix lives.
float *data_of(void *m)
{
    char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return reinterpret_cast<float *>(d);
}

// The matrix gives its stride in bytes, while points and point step through float pointers, so it
// is divided by the size of a float: 12 bytes become 3.
long stride_of(void *m)
{
    return long(test::info_of(m).dimstride[0] / sizeof(float));
}

// Writes each triple at the start of its own cell. With a stride of 3 the second point fills
// floats 3 to 5. Index values are not set here; only their count is passed on. The caller deletes
// the chunk.
vxl_glchunk *points(std::initializer_list<std::array<float, 3>> ps, long indices = 0)
{
    vxl_glchunk *c = vxl_glchunk_new(S("points"), 3, long(ps.size()), indices);
    float *d = data_of(c->m_vertex);
    long i = 0;
    for (const auto &p : ps)
        std::copy(p.begin(), p.end(), d + stride_of(c->m_vertex) * i++);
    return c;
}

std::array<float, 3> point(void *m, long i)
{
    const float *d = data_of(m) + stride_of(m) * i;
    return {d[0], d[1], d[2]};
}

// Hears what a name's listeners are told: the message, and the atoms of a
// "typedmess" array.
struct listener {
    qor_object ob;
    std::vector<std::string> *heard;

    static qor_class *cls()
    {
        static qor_class *c = [] {
            qor_class *k = vxl_class_new("test_output_listener", QOR_METHOD(+[]() -> void * { return nullptr; }),
                                         nullptr, sizeof(listener), 0);
            vxl_class_addmethod(k, QOR_METHOD(notify), "notify", QOR_A_CANT, 0);
            vxl_class_register(k);
            return k;
        }();
        return c;
    }
    // A plain notice gives just its name. For typedmess the atoms follow, read as symbols without
    // a type check, so this fits messages made of symbols only: the atoms matrixoutput, a and
    // points give "typedmess matrixoutput a points".
    static void *notify(listener *x, qor_symbol *, qor_symbol *msg, void *, void *data)
    {
        std::string line = msg->s_name;
        long n = 0;
        qor_atom *a = nullptr;
        if (msg == S("typedmess") && data && atomarray_getatoms(static_cast<qor_atomarray *>(data), &n, &a) == 0)
            for (long i = 0; i < n; ++i)
                line += std::string(" ") + atom_getsym(a + i)->s_name;
        x->heard->push_back(line);
        return nullptr;
    }
};

// Keeps one listener attached to a name for as long as it lives. The destructor detaches before it
// frees, so the name is not left with a pointer to a freed client.
class hearing {
public:
    explicit hearing(qor_symbol *name) : name_(name)
    {
        l_ = static_cast<listener *>(vxl_object_alloc(listener::cls()));
        l_->heard = &heard;
        vxl_object_attach(name_, l_);
    }
    ~hearing()
    {
        vxl_object_detach(name_, l_);
        vxl_object_free(l_);
    }
    std::vector<std::string> heard;

private:
    qor_symbol *name_;
    listener *l_;
};

// A renderer stand-in that keeps the chunk pointers it is handed.
struct chunk_renderer {
    qor_object ob;
    // Shared by all objects of the class and kept between tests, so SetUp has to clear it.
    static std::vector<intptr_t> &drawn()
    {
        static std::vector<intptr_t> d;
        return d;
    }
    static qor_class *cls()
    {
        static qor_class *c = [] {
            qor_class *k = vxl_class_new("test_chunk_renderer",
                                         QOR_METHOD(+[]() -> void * { return vxl_object_alloc(cls()); }), nullptr,
                                         sizeof(chunk_renderer), 0);
            // The chunk pointer travels as an integer in a single atom. It is stored as a number
            // and never followed, so it can be compared with the chunk's address without touching
            // the chunk.
            vxl_class_addmethod(k, QOR_METHOD(+[](void *, qor_symbol *, long argc, qor_atom *argv) -> void * {
                                    if (argc == 1)
                                        drawn().push_back(intptr_t(atom_getlong(argv)));
                                    return nullptr;
                                }),
                                "vxl_glchunk", QOR_A_CANT, 0);
            vxl_class_register(k);
            return k;
        }();
        return c;
    }
};

class Ob3dOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        chunk_renderer::drawn().clear();
        o = objects.make("test_ob3d_output", 0);
        x = vxl_ob3d_get_ob3d(o);
        renderer = vxl_object_alloc(chunk_renderer::cls());
        // Set straight in the record, so these tests need no scene graph to find a renderer.
        x->render_ptr = renderer;
    }
    void TearDown() override { vxl_object_free(renderer); }
    void set_long(const char *attr, long v)
    {
        qor_atom a;
        atom_setlong(&a, v);
        object_attr_setvalueof(o, S(attr), 1, &a);
    }
    test::console_capture console;
    test::ob3d_objects objects;
    void *o = nullptr, *renderer = nullptr;
    t_ob3d *x = nullptr;
};

TEST_F(Ob3dOutput, DrawingHandsTheChunkToTheRendererAndWidensBoundsFromTheOrigin)
{
    EXPECT_EQ(vxl_ob3d_draw_chunk(nullptr, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_ob3d_draw_chunk(x, nullptr), VXL_ERR_INVALID_PTR);
    vxl_glchunk *c = points({{2, 1, 1}, {3, 2, 1}});
    x->boundcalc = 1;
    ASSERT_EQ(vxl_ob3d_draw_chunk(x, c), VXL_ERR_NONE);
    EXPECT_EQ(chunk_renderer::drawn(), std::vector<intptr_t>{intptr_t(c)});
    // The smallest x given is 2, yet the lower bound is 0: the calculation starts from the origin
    // and not from the first point or the default box. The upper corner is the largest value on
    // each axis, 3, 2 and 1.
    EXPECT_EQ(std::vector<float>(x->bounds, x->bounds + 6), (std::vector<float>{0, 0, 0, 3, 2, 1}));
    vxl_glchunk_delete(c);
}

TEST_F(Ob3dOutput, MatrixOutputOneSendsTheChunksOwnMatricesAndDrawsNothing)
{
    set_long("matrixoutput", 1);
    hearing h(x->name);
    vxl_glchunk *c = points({{1, 2, 3}});
    void *own = c->m_vertex;
    ASSERT_EQ(vxl_ob3d_draw_chunk(x, c), VXL_ERR_NONE);
    EXPECT_TRUE(chunk_renderer::drawn().empty());
    ASSERT_NE(c->m_vertex_name, _vxl_sym_nothing);
    // The registered name leads back to the very matrix the chunk owns, so this mode makes no
    // copy.
    EXPECT_EQ(vxl_object_findregistered(c->m_vertex_name), own);
    EXPECT_EQ(h.heard, (std::vector<std::string>{"draw_chunk", std::string("typedmess matrixoutput ") +
                                                                     c->m_vertex_name->s_name + " points"}));
    EXPECT_EQ(point(own, 0), (std::array<float, 3>{1, 2, 3}));
    // The class frees its chunk after drawing: the record does not keep it.
    void *out = reinterpret_cast<void *>(1);
    vxl_object_method(o, S("get_chunk"), &out);
    EXPECT_EQ(out, nullptr);
    vxl_glchunk_delete(c);
}

// Draws two frames, each from a new source chunk, to show that the kept copy is registered under
// the same names both times, so a client that knows a name can go on using it. Moved by (1, 0, 0),
// the point (1, 2, 3) becomes (2, 2, 3) in the copy only.
TEST_F(Ob3dOutput, MatrixOutputTwoSendsATransformedCopyUnderStableNames)
{
    set_long("matrixoutput", 2);
    const float moved[3] = {1, 0, 0};
    vxl_attr_setfloat_array(o, S("position"), 3, moved);
    hearing h(x->name);
    std::vector<std::string> names;
    for (int frame = 0; frame < 2; ++frame) {
        vxl_glchunk *c = points({{1, 2, 3}, {0, 0, 0}}, 2);
        ASSERT_EQ(vxl_ob3d_draw_chunk(x, c), VXL_ERR_NONE);
        // This copy belongs to the record; the test deletes only the source chunk.
        auto *kept = static_cast<vxl_glchunk *>(x->kept_chunk);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(x->output_chunk, kept);
        names.push_back(kept->m_vertex_name->s_name);
        names.push_back(kept->m_index_name->s_name);
        EXPECT_EQ(point(kept->m_vertex, 0), (std::array<float, 3>{2, 2, 3}));
        EXPECT_EQ(point(kept->m_vertex, 1), (std::array<float, 3>{1, 0, 0}));
        EXPECT_EQ(point(c->m_vertex, 0), (std::array<float, 3>{1, 2, 3})); // the source is left alone
        EXPECT_EQ(vxl_object_findregistered(kept->m_vertex_name), kept->m_vertex);
        vxl_glchunk_delete(c);
    }
    // Each frame added its vertex name and then its index name, so entries 0 and 2 are the two
    // vertex names and 1 and 3 the two index names.
    EXPECT_EQ(names[0], names[2]);
    EXPECT_EQ(names[1], names[3]);
    // Two notices a frame, draw_chunk and then the typedmess line; entries 1 and 3 are the
    // typedmess lines, equal because the names are.
    EXPECT_EQ(h.heard.size(), 4u);
    EXPECT_EQ(h.heard[1], h.heard[3]);
    EXPECT_TRUE(chunk_renderer::drawn().empty());
}

TEST_F(Ob3dOutput, OutputAtomsNameTheMatricesThePrimitiveAndTheIgnoredData)
{
    vxl_glchunk *c = points({{0, 0, 0}}, 3);
    c->m_flags = VXL_GLCHUNK_IGNORE_TEXTURES | VXL_GLCHUNK_IGNORE_COLORS;
    qor_atom atoms[7];
    // Two matrix names, the primitive and two ignore words make five; the return value is the
    // count of atoms filled in.
    ASSERT_EQ(prepare_chunk_for_output(c, atoms), 5);
    std::vector<qor_symbol *> got;
    for (const qor_atom &a : atoms)
        got.push_back(a.a_type == QOR_A_SYM ? atom_getsym(&a) : nullptr);
    got.resize(5);
    EXPECT_EQ(got, (std::vector<qor_symbol *>{c->m_vertex_name, c->m_index_name, S("points"), S("ignore_textures"),
                                              S("ignore_colors")}));
    EXPECT_NE(c->m_vertex_name, c->m_index_name);
    // Sets all four ignore bits, which gives 2 + 1 + 4 = 7 atoms and fills the array, with
    // ignore_edges last.
    c->m_flags = 15;
    EXPECT_EQ(prepare_chunk_for_output(c, atoms), 7);
    EXPECT_EQ(atom_getsym(atoms + 6), S("ignore_edges"));
    vxl_object_free(c->m_vertex);
    c->m_vertex = nullptr; // nothing to send without vertices
    EXPECT_EQ(prepare_chunk_for_output(c, atoms), 0);
    vxl_glchunk_delete(c);
}

// A matrix of 4 by 2 has 8 cells. With the object moved by 5 along z, plane 2 of each cell must
// read 5 where the type is float32 and there are at least three planes; in the other rows no value
// may change.
TEST_F(Ob3dOutput, TransformingTouchesOnlyFloatVerticesOfThreePlanesOrMore)
{
    const float moved[3] = {0, 0, 5};
    vxl_attr_setfloat_array(o, S("position"), 3, moved);
    struct row {
        const char *type;
        long planes;
        bool moves;
    };
    for (const row r : {row{"float32", 3, true}, row{"float32", 4, true}, row{"float32", 2, false},
                        row{"long", 3, false}, row{"char", 3, false}}) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.planes));
        auto m = test::make(r.type, r.planes, {4, 2});
        const std::vector<double> before = test::cells(m.get());
        // This chunk lives on the stack and borrows the matrix from m, so it must not be given to
        // vxl_glchunk_delete.
        vxl_glchunk c{S("points"), m.get(), _vxl_sym_nothing, nullptr, _vxl_sym_nothing, 0, nullptr};
        EXPECT_EQ(vxl_ob3d_transform_chunk(x, &c), VXL_ERR_NONE);
        const std::vector<double> after = test::cells(m.get());
        if (r.moves) {
            ASSERT_EQ(after.size(), size_t(8 * r.planes));
            for (size_t cell = 0; cell < 8; ++cell)
                EXPECT_EQ(after[cell * size_t(r.planes) + 2], 5.0);
        } else {
            EXPECT_EQ(after, before);
        }
    }
    // Null arguments count as nothing to do here, while vxl_ob3d_draw_chunk reports them as an
    // invalid pointer.
    EXPECT_EQ(vxl_ob3d_transform_chunk(nullptr, nullptr), VXL_ERR_NONE);
}

} // namespace

// The "vxl.gl.pix" box in a patch with a world: its patcher named by an
// attribute word, and a matrix into its first inlet, which draws the
// generated shader and sends its output texture's name.
#include "plugins.h"
#include "support/console_capture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sends a matrix through a "vxl.gl.pix" box and checks a cell of the texture that comes out. The
// fixture builds a patcher, puts a temporary folder on the search path so that the box can find
// its patcher file, and registers a recorder class that stores what it receives in heard(). The
// test bangs the world first, then sends the matrix, takes the texture's name from heard(), and
// copies that texture into a second matrix to read it.
qor_symbol *S(const char *s) { return gensym(s); }

// The recorder's method is a plain function without a place for results, so they go into one
// static list shared by all recorders and cleared in SetUp.
std::vector<std::string> &heard()
{
    static std::vector<std::string> words;
    return words;
}

void recorder_anything(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    heard().push_back(s->s_name);
    for (long i = 0; i < argc; ++i)
        heard().push_back(argv[i].a_type == QOR_A_SYM ? atom_getsym(argv + i)->s_name : "?");
}

// patcher_connect takes boxes while box() returns the object inside one; the "#B" entry leads
// back. The result is null if there is no such entry.
void *box_of(void *o)
{
    void *b = nullptr;
    object_obex_lookup(o, S("#B"), &b);
    return b;
}

class PixBox : public ::testing::Test {
protected:
    test::temp_folder folder;
    test::console_capture console;
    void *patcher = nullptr;
    std::vector<void *> matrices;

    void SetUp() override
    {
        qor_plugins_init();
        ASSERT_LT(qor_searchpath_add(folder.path().c_str()), 0);
        patcher = patcher_new();
        // Classes outlast the fixture, so a later test in the same process must not register this
        // one again.
        if (!class_findbyname(S("box"), S("pb.recorder"))) {
            qor_class *c = class_new("pb.recorder", QOR_METHOD(+[](qor_symbol *, long, qor_atom *) -> void * {
                                         return object_alloc(class_findbyname(gensym("box"), gensym("pb.recorder")));
                                     }),
                                     nullptr, long(sizeof(qor_object)), nullptr, QOR_A_GIMME, 0);
            class_addmethod(c, QOR_METHOD(recorder_anything), "anything", QOR_A_GIMME, 0);
            class_register(S("box"), c);
        }
        heard().clear();
    }
    void TearDown() override
    {
        // The boxes go before the matrices they name, and the search path entry goes before the
        // folder itself is removed.
        object_free(patcher);
        for (void *m : matrices)
            vxl_object_free(m);
        qor_searchpath_remove(folder.path().c_str());
    }
    void *matrix(const char *name)
    {
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.dimcount = 2;
        i.dim[0] = i.dim[1] = 64;
        void *m = vxl_object_register(vxl_matrix_new(&i), S(name));
        matrices.push_back(m);
        return m;
    }
    void *box(const char *cls, std::vector<qor_atom> a)
    {
        void *b = patcher_newbox(patcher, S(cls), long(a.size()), a.data());
        return b ? box_getobject(b) : nullptr;
    }
    static qor_atom word(const char *w)
    {
        qor_atom a;
        atom_setsym(&a, gensym(w));
        return a;
    }
};

TEST_F(PixBox, AMatrixDrawsThePatcherAndSendsTheOutputTexture)
{
    folder.write("half.zegpat", "zegpat 1\nin a\nout o = a * 0.5\n");
    void *in = matrix("pb_in");
    unsigned char *d = nullptr;
    vxl_object_method(in, _vxl_sym_getdata, &d);
    // A row is 64 * 4 = 256 bytes and the fill runs straight through all rows, alpha included.
    std::fill(d, d + 64 * 64 * 4, 200);
    void *out = matrix("pb_out");

    matrix("pb_frame");
    void *world = box("vxl.world", {word("pb_ctx"), word("@dest"), word("pb_frame")});
    void *pix = box("vxl.gl.pix", {word("pb_ctx"), word("@zeg"), word("half")});
    ASSERT_NE(world, nullptr);
    ASSERT_NE(pix, nullptr);
    void *recorder = patcher_newbox(patcher, S("pb.recorder"), 0, nullptr);
    ASSERT_EQ(patcher_connect(patcher, box_of(pix), 0, recorder, 0), QOR_ERR_NONE);
    void *lib = qor_vxl_obex_vxlob_get(pix);
    EXPECT_EQ(vxl_object_classname(lib), S("vxl_gl_pix"));
    EXPECT_EQ(vxl_attr_getsym(lib, S("zeg")), S("half"));

    object_method(world, S("bang"));
    qor_atom name = word("pb_in");
    typedmess(pix, S("vxl_matrix"), 1, &name);
    ASSERT_EQ(heard().size(), 2u);
    EXPECT_EQ(heard()[0], "vxl_gl_texture");
    void *texture = vxl_object_findregistered(S(heard()[1].c_str()));
    ASSERT_NE(texture, nullptr);
    qor_atom a[2];
    atom_setobj(&a[0], out);
    atom_setlong(&a[1], 0);
    ASSERT_EQ(vxl_gl_texture_tomatrix(texture, S("tomatrix"), 2, a), VXL_ERR_NONE);
    unsigned char *cells = nullptr;
    vxl_object_method(out, _vxl_sym_getdata, &cells);
    // The cell at column 32, row 32 starts at byte 4 * (64 * 32 + 32) = 8320, and 1 more is red in
    // ARGB order. The patcher halves 200 to 100, give or take 1 for rounding.
    EXPECT_LE(std::abs(int(cells[4 * (64 * 32 + 32) + 1]) - 100), 1);
}

} // namespace

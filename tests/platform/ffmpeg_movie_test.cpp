// The engine's movie object: a movie read through its interface, its frames
// drawn into matrices.
#include "platform/ffmpeg_movie_maker.hpp"
#include "support/atoms.hpp"
#include "support/host_fixture.hpp"
#include "support/matrix.hpp"
#include "support/temp_folder.hpp"

#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace ff = test::ffmpeg;
using test::P;
using test::S;

class FfmpegMovie : public test::host_fixture {
protected:
    test::temp_folder folder;
    void *movie = nullptr;

    // Movies are found on the search path, as a patch's are.
    void SetUp() override
    {
        qor_searchpath_add(folder.path().c_str());
        movie = vxl_object_new(gensym("vxl_movie_ffmpeg_imp"), P(0), P(0));
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override
    {
        vxl_object_free(movie);
        qor_searchpath_remove(folder.path().c_str());
    }

    // "read" of one file: the answer's name and flag.
    std::pair<std::string, long> read(const std::string &name)
    {
        qor_atom file = S(name.c_str()), rv{};
        object_method_typed(movie, gensym("read"), 1, &file, &rv);
        // -1 is neither of the flag's values, so a missing or misshapen answer cannot pass for a
        // read that answered 0.
        std::pair<std::string, long> answer{"", -1};
        // The array is the caller's to free. got comes from it, so the name and flag are copied
        // out before object_free.
        if (auto *array = static_cast<qor_atomarray *>(atom_getobj(&rv))) {
            long n = 0;
            qor_atom *got = nullptr;
            atomarray_getatoms(array, &n, &got);
            if (n == 2)
                answer = {atom_getsym(got)->s_name, long(atom_getlong(got + 1))};
            object_free(array);
        }
        return answer;
    }
};

TEST_F(FfmpegMovie, ALosslessMovieDrawsItsColourIntoAnAdaptingMatrix)
{
    const ff::rgb colour{200, 40, 10};
    const std::string path = folder.file("solid.mkv");
    ASSERT_EQ(ff::make_movie(path, {"ffv1", 16, 8, 10, {colour, colour}, "bgr0"}), "");
    EXPECT_EQ(read("solid.mkv"), (std::pair<std::string, long>{"solid.mkv", 1}));
    // The matrix starts at 2 by 2, unlike the movie's 16 by 8, so the dimensions checked below
    // must come from the drawn frame.
    test::matrix_ptr m = test::make("char", 4, {2, 2});
    ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
    const vxl_matrix_info i = test::info_of(m.get());
    ASSERT_EQ(i.dim[0], 16);
    ASSERT_EQ(i.dim[1], 8);
    void *d = nullptr;
    vxl_object_method(m.get(), _vxl_sym_getdata, &d);
    // The strides are in bytes, hence the char pointer. Column 8 of row 4 is tested, in the middle
    // of the frame; with four one-byte planes side by side the column lies 8 * 4 = 32 bytes into
    // its row.
    const auto *cell = static_cast<const unsigned char *>(d) + 8 * i.dimstride[0] + 4 * i.dimstride[1];
    // Plane 0 is alpha, and red, green and blue follow. bgr0 carries no alpha, so the 255 has to
    // be filled in when the frame is drawn.
    EXPECT_EQ(cell[0], 255);
    EXPECT_LE(std::abs(cell[1] - colour.r), 2);
    EXPECT_LE(std::abs(cell[2] - colour.g), 2);
    EXPECT_LE(std::abs(cell[3] - colour.b), 2);
}

} // namespace

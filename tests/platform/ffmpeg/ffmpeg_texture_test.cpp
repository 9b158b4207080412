// The engine's movie object drawing to its video texture: the frame texture's
// output, read back, shows the movie's colour for 4:2:0 frames by either
// colour matrix and for frames of other formats.
#include "video/frame_texture_fixture.hpp"

#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"
#include "support/temp_folder.hpp"
#include "vexil/gl_video_texture.h"

namespace {

namespace ff = test::ffmpeg;
using test::S;

class FfmpegTexture : public test::frame_test {
protected:
    test::temp_folder folder;
    void *movie = nullptr;
    // Reached through the movie and not freed by the fixture; TearDown frees only the movie.
    vxl_gl_video_texture *texture = nullptr;

    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so it is there for as long as the
        // movie and its texture are.
        frame_test::SetUp();
        qor_searchpath_add(folder.path().c_str());
        movie = vxl_object_new(gensym("vxl_movie_ffmpeg_imp"), test::P(0), test::P(0));
        ASSERT_NE(movie, nullptr);
        object_attr_setlong(movie, gensym("output_texture"), 1);
        // The interface mixes the video texture in.
        void *base = vxl_object_method(movie, gensym("decorator"), gensym("draw"));
        texture = static_cast<vxl_gl_video_texture *>(vxl_object_method(base, gensym("decorator"), gensym("submit_bitmap")));
        ASSERT_NE(texture, nullptr);
        vxl_object_method(texture->frame, gensym("ob3d_draw"));
    }
    void TearDown() override
    {
        vxl_object_free(movie);
        qor_searchpath_remove(folder.path().c_str());
        frame_test::TearDown();
    }
};

TEST_F(FfmpegTexture, TheTextureShowsTheMoviesColourForEachFrameFormat)
{
    const ff::rgb colour{200, 60, 30};
    // The two yuv420p rows differ only in bt709, so hd going from 0 to 1 comes from the movie's
    // colour matrix alone. The tolerance is tightest for bgr0, which ffv1 keeps without loss or a
    // YUV conversion, and widest for mjpeg, which is lossy.
    const struct {
        const char *file, *codec, *pixel_format;
        bool bt709;
        int hd; // planes drawn by the BT.709 table
        int tolerance;
    } cases[] = {
        {"planes601.mkv", "ffv1", "yuv420p", false, 0, 6},
        {"planes709.mkv", "ffv1", "yuv420p", true, 1, 6},
        {"rgb.mkv", "ffv1", "bgr0", false, 0, 2},
        {"full_range.avi", "mjpeg", "", false, 0, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Both frames have the same colour, so the result does not depend on which one is drawn.
        ASSERT_EQ(ff::make_movie(folder.file(c.file), {c.codec, 32, 16, 10, {colour, colour}, c.pixel_format, c.bt709}),
                  "");
        // read answers with an object in rv that the caller has to free. One movie object serves
        // all the rows, so each read also replaces the movie before it.
        qor_atom file = S(c.file), rv{};
        object_method_typed(movie, gensym("read"), 1, &file, &rv);
        object_free(atom_getobj(&rv));
        test::matrix_ptr m = test::make("char", 4, {4, 4});
        ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
        EXPECT_EQ(texture->frame->use_hd_cspace, c.hd);
        EXPECT_EQ(test::info_of(m.get()).dim[0], 32) << "the output takes the texture's size";
        // first_miss answers an empty string when nothing misses. The lambda ignores the position
        // because the frame is one solid colour.
        EXPECT_EQ(first_miss(output(texture->frame), 32, 16, c.tolerance,
                             [&](long, long) { return std::array<int, 3>{colour.r, colour.g, colour.b}; }),
                  "");
    }
}

} // namespace

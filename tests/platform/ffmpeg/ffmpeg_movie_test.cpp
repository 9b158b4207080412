// The engine's movie object: a movie read through its interface, its frames
// drawn into matrices.
#include "platform/ffmpeg/ffmpeg_checks.hpp"
#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/host_fixture.hpp"
#include "support/matrix.hpp"
#include "support/temp_folder.hpp"

#include "qor/clock.h"
#include "qor/image.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace ff = test::ffmpeg;
using ff::answer_of;
using ff::named_matrix;
using ff::near;
using ff::rgb_at;
using test::L;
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
        return answer_of(movie, "read", {S(name.c_str())});
    }
};

// The host wraps the class as an operator of no input and one output of
// four-plane char frames.
TEST_F(FfmpegMovie, TheClassIsAnOperatorOfOneFrameOutput)
{
    auto *mop = static_cast<vxl_mop *>(
        vxl_class_adornment_get(vxl_class_findbyname(gensym("vxl_movie_ffmpeg_imp")), gensym("vxl_mop")));
    ASSERT_NE(mop, nullptr);
    EXPECT_EQ(mop->inputcount, 0);
    ASSERT_EQ(mop->outputcount, 1);
    void *out = vxl_object_method(mop, gensym("getoutput"), P(1));
    ASSERT_NE(out, nullptr);
    vxl_matrix_info i{};
    i.type = _vxl_sym_float32;
    i.planecount = 3;
    EXPECT_NE(intptr_t(vxl_object_method(out, gensym("restrict_type"), &i)), 0);
    EXPECT_EQ(i.type, _vxl_sym_char);
    vxl_object_method(out, gensym("restrict_planecount"), &i);
    EXPECT_EQ(i.planecount, 4);
}

// The movie stored as RGB: each colour mode's cells within 2 of the colour.
TEST_F(FfmpegMovie, ALosslessMovieDrawsItsColourIntoAnAdaptingMatrixInEachColourMode)
{
    const std::string path = folder.file("solid.mkv");
    ASSERT_EQ(ff::make_movie(path, {"ffv1", 16, 8, 10, {{200, 40, 10}, {200, 40, 10}}, "bgr0"}), "");
    // UYVY by BT.601 in limited range: U Y V Y.
    const struct {
        const char *mode;
        int64_t width;
        int cell[4];
    } modes[] = {{"argb", 16, {255, 200, 40, 10}}, {"uyvy", 8, {91, 88, 200, 88}}};
    for (const auto &c : modes) {
        SCOPED_TRACE(c.mode);
        object_attr_setsym(movie, gensym("colormode"), gensym(c.mode));
        EXPECT_EQ(read("solid.mkv"), (std::pair<std::string, long>{"solid.mkv", 1}));
        test::matrix_ptr m = test::make("char", 4, {2, 2});
        ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
        const vxl_matrix_info i = test::info_of(m.get());
        ASSERT_EQ(i.dim[0], c.width);
        ASSERT_EQ(i.dim[1], 8);
        void *d = nullptr;
        vxl_object_method(m.get(), _vxl_sym_getdata, &d);
        const auto *cell = static_cast<const unsigned char *>(d) + c.width / 2 * i.dimstride[0] + 4 * i.dimstride[1];
        for (int k = 0; k < 4; ++k)
            EXPECT_LE(std::abs(cell[k] - c.cell[k]), 2) << "byte " << k << ": " << int(cell[k]);
    }
}

// Each container and encoder the engine reads gives the colour back, exactly
// for the lossless one and within its loss for the others.
TEST_F(FfmpegMovie, EachEncoderAndContainerReadsBackItsColour)
{
    const ff::rgb colour{60, 170, 90};
    const struct {
        const char *file, *codec, *pixel_format;
        int tolerance;
    } cases[] = {{"lossless.mkv", "ffv1", "bgr0", 2}, {"mpeg4.mov", "mpeg4", "", 8}, {"mjpeg.avi", "mjpeg", "", 8}};
    test::matrix_ptr m = test::make("char", 4, {32, 16});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(ff::make_movie(folder.file(c.file), {c.codec, 32, 16, 10, {colour, colour, colour}, c.pixel_format}),
                  "");
        ASSERT_EQ(read(c.file), (std::pair<std::string, long>{c.file, 1}));
        ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
        const vxl_matrix_info i = test::info_of(m.get());
        void *d = nullptr;
        vxl_object_method(m.get(), _vxl_sym_getdata, &d);
        const auto *cell = static_cast<const unsigned char *>(d) + 16 * i.dimstride[0] + 8 * i.dimstride[1];
        EXPECT_LE(std::abs(cell[1] - colour.r), c.tolerance) << int(cell[1]);
        EXPECT_LE(std::abs(cell[2] - colour.g), c.tolerance) << int(cell[2]);
        EXPECT_LE(std::abs(cell[3] - colour.b), c.tolerance) << int(cell[3]);
    }
}

// Rows of the interface's bitmap rounded up to 32 bytes when it aligns
// them: each row of a 7-cell frame still starts at its first pixel.
TEST_F(FfmpegMovie, AnAlignedBitmapKeepsEachRowInPlace)
{
    const std::vector<ff::rgb> colours = {{220, 30, 30}};
    ASSERT_EQ(ff::make_movie(folder.file("seven.mkv"), {"ffv1", 7, 3, 10, colours, "bgr0"}), "");
    object_attr_setlong(movie, gensym("force_align_bitmap"), 1);
    ASSERT_EQ(read("seven.mkv"), (std::pair<std::string, long>{"seven.mkv", 1}));
    test::matrix_ptr m = test::make("char", 4, {7, 3});
    ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
    for (int64_t y = 0; y < 3; ++y)
        for (int64_t x = 0; x < 7; ++x)
            EXPECT_TRUE(near(rgb_at(m.get(), x, y), colours[0], 2)) << x << "," << y;
}

// A destination rectangle takes the frame; the cells outside it keep theirs.
TEST_F(FfmpegMovie, ADestinationRectangleTakesTheFrameAndTheCellsOutsideItStay)
{
    ASSERT_EQ(ff::make_movie(folder.file("solid.mkv"), {"ffv1", 16, 8, 10, {{200, 40, 10}}, "bgr0"}), "");
    ASSERT_EQ(read("solid.mkv"), (std::pair<std::string, long>{"solid.mkv", 1}));
    object_attr_setlong(movie, gensym("usedstrect"), 1);
    qor_atom rect[4] = {L(0), L(0), L(4), L(2)};
    object_attr_setvalueof(movie, gensym("dstrect"), 4, rect);
    test::matrix_ptr m = test::make("char", 4, {16, 8});
    ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
    void *d = nullptr;
    vxl_object_method(m.get(), _vxl_sym_getdata, &d);
    const vxl_matrix_info i = test::info_of(m.get());
    auto cell = [&](int64_t x, int64_t y) {
        return static_cast<const unsigned char *>(d) + x * i.dimstride[0] + y * i.dimstride[1];
    };
    EXPECT_LE(std::abs(cell(1, 1)[1] - 200), 2);
    EXPECT_EQ(cell(10, 6)[1], 0);
}

// The movie's time in seconds picks the frame drawn, forward and back.
TEST_F(FfmpegMovie, TheTimeInSecondsPicksTheFrameDrawn)
{
    const std::vector<ff::rgb> colours = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220}, {220, 220, 30}};
    ASSERT_EQ(ff::make_movie(folder.file("four.mkv"), {"ffv1", 16, 8, 10, colours, "bgr0"}), "");
    ASSERT_EQ(read("four.mkv"), (std::pair<std::string, long>{"four.mkv", 1}));
    EXPECT_NEAR(object_attr_getfloat(movie, gensym("seconds")), 0.4, 0.11);
    test::matrix_ptr m = test::make("char", 4, {16, 8});
    const struct {
        double seconds;
        size_t frame;
    } steps[] = {{0.0, 0}, {0.25, 2}, {0.35, 3}, {0.1, 1}, {9.0, 3}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.seconds);
        object_attr_setfloat(movie, gensym("time_secs"), s.seconds);
        ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
        EXPECT_TRUE(near(rgb_at(m.get(), 0, 0), colours[s.frame], 2));
    }
}

// With a rate, each output moves the time on by the scheduler time since the
// last one times the rate; the first output and rate 0 leave it. Rates far
// out of range stop at the ends; one that is no number leaves the time.
TEST_F(FfmpegMovie, ARateMovesTheTimeOnByTheSchedulerTimeBetweenOutputs)
{
    const std::vector<ff::rgb> colours = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220}, {220, 220, 30}};
    ASSERT_EQ(ff::make_movie(folder.file("four.mkv"), {"ffv1", 16, 8, 10, colours, "bgr0"}), "");
    ASSERT_EQ(read("four.mkv"), (std::pair<std::string, long>{"four.mkv", 1}));
    test::matrix_ptr m = test::make("char", 4, {16, 8});
    const struct {
        double rate;
        long wait_ms;
        size_t frame;
    } steps[] = {{1, 0, 0},       {1, 150, 1},    {0, 500, 1},       {2, 50, 2},
                 {-1, 100, 1},    {1, 200, 3},    {1e300, 100, 3},   {std::nan(""), 100, 3},
                 {-1e300, 100, 0}, {HUGE_VAL, 100, 3}};
    for (const auto &s : steps) {
        SCOPED_TRACE(testing::Message() << "rate " << s.rate << ", " << s.wait_ms << " ms");
        object_attr_setfloat(movie, gensym("rate"), s.rate);
        ASSERT_EQ(qor_sched_advance(s.wait_ms), QOR_ERR_NONE);
        ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
        EXPECT_TRUE(near(rgb_at(m.get(), 0, 0), colours[s.frame], 2));
    }
}

// A named matrix imports the frame at a time (in the stream's timescale, 1/1000
// s in Matroska), at its own size or at the movie's.
TEST_F(FfmpegMovie, ANamedMatrixImportsTheFrameAtATime)
{
    const std::vector<ff::rgb> colours = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220}};
    ASSERT_EQ(ff::make_movie(folder.file("three.mkv"), {"ffv1", 16, 8, 10, colours, "bgr0"}), "");
    named_matrix named({S("ffmpeg_import"), L(4), S("char"), L(4), L(2)});
    void *w = named.wrapper;
    const struct {
        long adapt, time;
        int64_t width, height;
        size_t frame;
    } cases[] = {{0, 0, 4, 2, 0}, {0, 150, 4, 2, 1}, {1, 200, 16, 8, 2}, {1, 0, 16, 8, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "adapt " << c.adapt << ", time " << c.time);
        object_attr_setlong(w, gensym("adapt"), c.adapt);
        EXPECT_EQ(answer_of(w, "importmovie", {S("three.mkv"), L(c.time)}),
                  (std::pair<std::string, long>{"three.mkv", 1}));
        const vxl_matrix_info i = test::info_of(named.matrix());
        EXPECT_EQ(i.dim[0], c.width);
        EXPECT_EQ(i.dim[1], c.height);
        EXPECT_TRUE(near(rgb_at(named.matrix(), 0, 1), colours[c.frame], 2));
    }
}

// A named matrix written as an image by the engine's movie object, read back.
TEST_F(FfmpegMovie, ANamedMatrixExportsItsCellsAsAnImage)
{
    named_matrix named({S("ffmpeg_export"), L(4), S("char"), L(6), L(4)});
    void *d = nullptr;
    vxl_object_method(named.matrix(), _vxl_sym_getdata, &d);
    const vxl_matrix_info i = test::info_of(named.matrix());
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 6; ++x) {
            auto *cell = static_cast<unsigned char *>(d) + x * i.dimstride[0] + y * i.dimstride[1];
            cell[0] = 255, cell[1] = uint8_t(40 * x), cell[2] = uint8_t(60 * y), cell[3] = 90;
        }
    const std::string file = folder.file("frame.png");
    EXPECT_EQ(answer_of(named.wrapper, "exportimage", {S(file.c_str())}),
              (std::pair<std::string, long>{"frame.png", 1}));
    named_matrix back({S("ffmpeg_export_back")});
    EXPECT_EQ(answer_of(back.wrapper, "importmovie", {S("frame.png")}), (std::pair<std::string, long>{"frame.png", 1}));
    ASSERT_EQ(test::info_of(back.matrix()).dim[0], 6);
    ASSERT_EQ(test::info_of(back.matrix()).dim[1], 4);
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 6; ++x)
            EXPECT_TRUE(near(rgb_at(back.matrix(), x, y), {uint8_t(40 * x), uint8_t(60 * y), 90}, 0)) << x << "," << y;
}

// A frame as an image surface, at a position of the movie (the movie lasts
// 0.3 or 0.4 s by the container's count) and the size asked, else the
// movie's: the interface has the engine load that one frame; a file that is
// no movie gives none.
TEST_F(FfmpegMovie, AFrameAsAnImageSurfaceComesFromThePositionAsked)
{
    const std::vector<ff::rgb> colours = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220}, {220, 220, 30}};
    ASSERT_EQ(ff::make_movie(folder.file("four.mkv"), {"ffv1", 16, 8, 10, colours, "bgr0"}), "");
    folder.write("notes.mkv", "not a movie at all\n");
    const struct {
        const char *file;
        double position;
        long width, height; // asked
        vxl_err err;
        long surface_width, surface_height;
        size_t frame;
    } cases[] = {{"four.mkv", 0.0, 4, 2, VXL_ERR_NONE, 4, 2, 0},  {"four.mkv", 0.7, 4, 2, VXL_ERR_NONE, 4, 2, 2},
                 {"four.mkv", 0.45, 0, 0, VXL_ERR_NONE, 16, 8, 1}, {"notes.mkv", 0.5, 4, 2, VXL_ERR_GENERIC, 0, 0, 0},
                 {"missing.mkv", 0.5, 4, 2, VXL_ERR_GENERIC, 0, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at " << c.position);
        test::console_capture quiet;
        qor_atom request[4] = {S(c.file), test::F(c.position), L(c.width), L(c.height)}, rv{};
        EXPECT_EQ(vxl_err(intptr_t(vxl_object_method(movie, gensym("frameasjsurface"), P(4), request, &rv))), c.err);
        auto *s = static_cast<qor_jsurface *>(c.err ? nullptr : atom_getobj(&rv));
        EXPECT_EQ(jgraphics_image_surface_get_width(s), c.surface_width);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), c.surface_height);
        if (!s)
            continue;
        const unsigned char *p = nullptr;
        long row_bytes = 0, bytes = 0;
        jgraphics_image_surface_lockpixels_readonly(s, 1, 1, 1, 1, &p, &row_bytes, &bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(near({p[2], p[1], p[0]}, colours[c.frame], 2)); // B G R A in memory
        jgraphics_image_surface_unlockpixels_readonly(s, p);
        jgraphics_surface_destroy(s);
    }
}

// An asynchronous read, by the interface's message or by setting "moviefile",
// loads the movie as "read" does.
TEST_F(FfmpegMovie, AnAsynchronousReadLoadsTheMovie)
{
    ASSERT_EQ(ff::make_movie(folder.file("solid.mkv"), {"ffv1", 16, 8, 10, {{200, 40, 10}}, "bgr0"}), "");
    const std::function<void()> reads[] = {
        [&] {
            qor_atom file = S("solid.mkv"), rv{};
            void *base = vxl_object_method(movie, gensym("decorator"), gensym("asyncread"));
            ASSERT_NE(base, nullptr);
            EXPECT_EQ(intptr_t(vxl_object_method(base, gensym("asyncread"), P(1), &file, &rv)), 0);
            object_free(atom_getobj(&rv));
        },
        [&] { object_attr_setsym(movie, gensym("moviefile"), gensym("solid.mkv")); },
    };
    for (const auto &read_async : reads) {
        vxl_object_method(movie, gensym("unload"));
        read_async();
        EXPECT_EQ(object_attr_getsym(movie, gensym("moviefile")), gensym("solid.mkv"));
        long dim[2] = {0, 0};
        vxl_attr_getlong_array(movie, gensym("moviedim"), 2, dim);
        EXPECT_EQ(dim[0], 16);
        EXPECT_EQ(dim[1], 8);
        test::matrix_ptr m = test::make("char", 4, {16, 8});
        ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
        void *d = nullptr;
        vxl_object_method(m.get(), _vxl_sym_getdata, &d);
        EXPECT_LE(std::abs(static_cast<const unsigned char *>(d)[1] - 200), 2);
    }
}

// A still image is the interface's to read; the movie object lets the movie
// it played go, and nothing is said.
TEST_F(FfmpegMovie, AStillImageReadReplacesTheMovie)
{
    ASSERT_EQ(ff::make_movie(folder.file("solid.mkv"), {"ffv1", 16, 8, 10, {{200, 40, 10}}, ""}), "");
    ASSERT_EQ(ff::make_movie(folder.file("still.png"), {"png", 6, 4, 10, {{10, 200, 40}}, ""}), "");
    ASSERT_EQ(read("solid.mkv"), (std::pair<std::string, long>{"solid.mkv", 1}));
    test::console_capture console;
    EXPECT_EQ(read("still.png"), (std::pair<std::string, long>{"still.png", 1}));
    for (const auto &l : console.lines)
        ADD_FAILURE() << l.text;
    long dim[2] = {-1, -1};
    vxl_attr_getlong_array(movie, gensym("moviedim"), 2, dim);
    EXPECT_EQ(dim[0], 0);
    EXPECT_EQ(dim[1], 0);
}

// What is no movie of its own answers [name, 0] with the reason; a playlist
// naming a good movie beside it opens nothing.
TEST_F(FfmpegMovie, FilesThatAreNoMovieAnswerTheirNameAndZero)
{
    ASSERT_EQ(ff::make_movie(folder.file("solid.mkv"), {"ffv1", 16, 8, 10, {{200, 40, 10}}, ""}), "");
    const std::string whole = folder.read("solid.mkv");
    folder.write("notes.mkv", "not a movie at all\n");
    folder.write("empty.mkv", "");
    folder.write("truncated.mkv", whole.substr(0, whole.size() / 3));
    folder.write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsolid.mkv\n#EXT-X-ENDLIST\n");
    const struct {
        const char *name, *message;
    } cases[] = {{"missing.mkv", "can't find file missing.mkv"},     {"notes.mkv", "error loading file notes.mkv"},
                 {"empty.mkv", "error loading file empty.mkv"},      {"truncated.mkv", "error loading file truncated.mkv"},
                 {"list.m3u8", "error loading file list.m3u8"},      {"file:solid.mkv", "can't find file file:solid.mkv"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::console_capture console;
        EXPECT_EQ(read(c.name), (std::pair<std::string, long>{c.name, 0}));
        bool said = false;
        for (const auto &l : console.lines)
            said = said || l.text.find(c.message) != std::string::npos;
        EXPECT_TRUE(said);
        EXPECT_EQ(object_attr_getsym(movie, gensym("moviename")), gensym(""));
    }
}

} // namespace

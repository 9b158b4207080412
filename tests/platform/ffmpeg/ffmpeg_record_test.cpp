// The engine's recorder: movies written from matrices, named, chosen in the
// save dialog or refused, read back through the engine's movies.
#include "platform/ffmpeg/ffmpeg_checks.hpp"
#include "support/host_fixture.hpp"
#include "support/temp_folder.hpp"

#include "qor/dialog.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <filesystem>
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

using answer = std::pair<std::string, long>;

// Relative names are written in the test's folder, where reads find them.
class FfmpegRecord : public test::host_fixture {
protected:
    test::temp_folder folder;
    short kept_default = 0;
    void *recorder = nullptr;

    void SetUp() override
    {
        qor_searchpath_add(folder.path().c_str());
        kept_default = path_getdefault();
        short here = 0;
        char file[QOR_MAX_FILENAME_CHARS];
        ASSERT_EQ(path_frompotentialpathname(folder.file("x").c_str(), &here, file), 0);
        path_setdefault(here);
        recorder = vxl_object_new(gensym("vxl_record_ffmpeg_imp"), P(0), P(0));
        ASSERT_NE(recorder, nullptr);
    }
    void TearDown() override
    {
        vxl_object_free(recorder);
        qor_dialog_reset();
        path_setdefault(kept_default);
        qor_searchpath_remove(folder.path().c_str());
    }

    // "write" with the atoms, the frames given one by one, then "stop".
    answer record(std::vector<qor_atom> write, const std::vector<ff::rgb> &frames, int64_t width = 16,
                  int64_t height = 8)
    {
        vxl_object_method(recorder, gensym("write"), P(long(write.size())), write.data());
        test::matrix_ptr m = test::make("char", 4, {width, height});
        for (const ff::rgb &c : frames) {
            ff::fill(m.get(), c);
            vxl_object_method(recorder, gensym("matrix_calc"), m.get(), nullptr);
        }
        return answer_of(recorder, "stop", {});
    }

    bool said(const std::string &text) const
    {
        for (const auto &l : console.lines)
            if (l.text.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// A named matrix exported as a one-frame movie and imported again: each
// container's codec, or the one a codec word names, gives the colour back.
TEST_F(FfmpegRecord, AnExportedMovieImportsBackItsColour)
{
    const ff::rgb colour{70, 180, 40};
    const struct {
        const char *file, *codec;
        int tolerance;
    } cases[] = {{"lossless.mkv", nullptr, 2}, {"mpeg4.mov", nullptr, 8}, {"mpeg4.mp4", nullptr, 8},
                 {"mjpeg.avi", nullptr, 8},    {"png.mov", "png", 2},     {"mpeg4.mkv", "mpeg4", 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        named_matrix out({S("ffmpeg_record_out"), L(4), S("char"), L(12), L(6)});
        ff::fill(out.matrix(), colour);
        std::vector<qor_atom> args{S(c.file)};
        if (c.codec)
            args.push_back(S(c.codec));
        EXPECT_EQ(answer_of(out.wrapper, "exportmovie", args), (answer{c.file, 1}));
        named_matrix back({S("ffmpeg_record_back")});
        EXPECT_EQ(answer_of(back.wrapper, "importmovie", {S(c.file)}), (answer{c.file, 1}));
        ASSERT_EQ(test::info_of(back.matrix()).dim[0], 12);
        ASSERT_EQ(test::info_of(back.matrix()).dim[1], 6);
        EXPECT_TRUE(near(rgb_at(back.matrix(), 6, 3), colour, c.tolerance));
    }
}

// Each frame recorded is one frame time of the movie; frames of another size
// are scaled to the first one's.
TEST_F(FfmpegRecord, FramesFollowOneAnotherAtTheFirstFramesSize)
{
    const std::vector<ff::rgb> colours = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220}};
    EXPECT_EQ(record({S("three.mkv")}, colours), (answer{"three.mkv", 1}));
    vxl_object_method(recorder, gensym("write"), P(1), std::vector<qor_atom>{S("sizes.mkv")}.data());
    for (int64_t width : {16, 32}) {
        test::matrix_ptr m = test::make("char", 4, {width, 8});
        ff::fill(m.get(), colours[0]);
        EXPECT_EQ(intptr_t(vxl_object_method(recorder, gensym("matrix_calc"), m.get(), nullptr)), 0);
    }
    EXPECT_EQ(answer_of(recorder, "stop", {}), (answer{"sizes.mkv", 1}));

    void *movie = vxl_object_new(gensym("vxl_movie_ffmpeg_imp"), P(0), P(0));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(answer_of(movie, "read", {S("three.mkv")}), (answer{"three.mkv", 1}));
    test::matrix_ptr m = test::make("char", 4, {1, 1});
    for (size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        object_attr_setfloat(movie, gensym("time_secs"), (double(i) + 0.5) / 30);
        ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
        EXPECT_TRUE(near(rgb_at(m.get(), 8, 4), colours[i], 2));
    }
    EXPECT_EQ(answer_of(movie, "read", {S("sizes.mkv")}), (answer{"sizes.mkv", 1}));
    long dim[2] = {};
    vxl_attr_getlong_array(movie, gensym("moviedim"), 2, dim);
    EXPECT_EQ(dim[0], 16);
    EXPECT_EQ(dim[1], 8);
    vxl_object_free(movie);
}

// Without a name the save dialog chooses the file; cancelled, nothing is
// recorded.
TEST_F(FfmpegRecord, TheSaveDialogChoosesTheFile)
{
    qor_dialog_answer(folder.file("chosen.mkv").c_str());
    EXPECT_EQ(record({}, {{10, 20, 30}}), (answer{"chosen.mkv", 1}));
    EXPECT_TRUE(std::filesystem::file_size(folder.file("chosen.mkv")) > 0);
    qor_dialog_answer(nullptr);
    EXPECT_EQ(record({}, {{10, 20, 30}}), (answer{"<none>", 0}));
}

// A name is a file's name, whatever FFmpeg would make of it; what cannot be
// recorded answers 0 and says why.
TEST_F(FfmpegRecord, WhatCannotBeRecordedAnswersZero)
{
    const struct {
        std::vector<qor_atom> write;
        std::vector<ff::rgb> frames;
        answer stopped;
        const char *said, *written; // the file left behind, or null
    } cases[] = {
        {{S("notes.txt")}, {{1, 2, 3}}, {"<none>", 0}, "no movie container for notes.txt", nullptr},
        {{S("lossless.mp4"), S("ffv1")}, {{1, 2, 3}}, {"<none>", 0}, "lossless.mp4 does not hold ffv1", nullptr},
        {{S("/no/such/folder/out.mov")}, {{1, 2, 3}}, {"<none>", 0}, "could not create file /no/such/folder/out.mov",
         nullptr},
        {{S("empty.mov")}, {}, {"empty.mov", 0}, nullptr, "empty.mov"},
        {{S("concat:out.mov")}, {{1, 2, 3}}, {"concat:out.mov", 1}, nullptr, "concat:out.mov"},
        {{S("file:out.mkv")}, {{1, 2, 3}}, {"file:out.mkv", 1}, nullptr, "file:out.mkv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stopped.first);
        console.lines.clear();
        EXPECT_EQ(record(c.write, c.frames), c.stopped);
        if (c.said) {
            EXPECT_TRUE(said(c.said));
        }
        if (c.written) {
            EXPECT_TRUE(std::filesystem::exists(folder.file(c.written)));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.mov")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.mkv")));
}

// While the host confines written files to a folder, a movie is written
// there and nowhere else.
TEST_F(FfmpegRecord, TheHostsConfinementOfWrittenFilesHolds)
{
    std::filesystem::create_directory(folder.file("inside"));
    ASSERT_EQ(qor_files_confine(folder.file("inside").c_str(), nullptr, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(record({S("../outside.mkv")}, {{1, 2, 3}}), (answer{"<none>", 0}));
    EXPECT_EQ(record({S("kept.mkv")}, {{1, 2, 3}}), (answer{"kept.mkv", 1}));
    qor_files_confine(nullptr, nullptr, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.file("outside.mkv")));
    EXPECT_TRUE(std::filesystem::exists(folder.file("inside/kept.mkv")));
}

// Frames that are not four-plane char matrices are refused; the movie
// recorded so far stays good.
TEST_F(FfmpegRecord, MatricesOfOtherShapesAreRefused)
{
    vxl_object_method(recorder, gensym("write"), P(1), std::vector<qor_atom>{S("shapes.mkv")}.data());
    for (auto &m : {test::make("float32", 4, {8, 8}), test::make("char", 3, {8, 8}), test::make("char", 4, {8})})
        EXPECT_NE(intptr_t(vxl_object_method(recorder, gensym("matrix_calc"), m.get(), nullptr)), 0);
    EXPECT_EQ(answer_of(recorder, "stop", {}), (answer{"shapes.mkv", 0}));
    EXPECT_EQ(answer_of(recorder, "stop", {}), (answer{"<none>", 0}));
}

// A recorder freed while recording finishes its movie.
TEST_F(FfmpegRecord, ARecorderFreedWhileRecordingFinishesItsMovie)
{
    vxl_object_method(recorder, gensym("write"), P(1), std::vector<qor_atom>{S("left.mkv")}.data());
    test::matrix_ptr m = test::make("char", 4, {8, 8});
    ff::fill(m.get(), {90, 90, 200});
    ASSERT_EQ(intptr_t(vxl_object_method(recorder, gensym("matrix_calc"), m.get(), nullptr)), 0);
    vxl_object_free(recorder);
    recorder = vxl_object_new(gensym("vxl_record_ffmpeg_imp"), P(0), P(0));
    void *movie = vxl_object_new(gensym("vxl_movie_ffmpeg_imp"), P(0), P(0));
    EXPECT_EQ(answer_of(movie, "read", {S("left.mkv")}), (answer{"left.mkv", 1}));
    ASSERT_EQ(intptr_t(vxl_object_method(movie, gensym("matrix_calc"), nullptr, m.get())), 0);
    EXPECT_TRUE(near(rgb_at(m.get(), 4, 4), {90, 90, 200}, 2));
    vxl_object_free(movie);
}

} // namespace

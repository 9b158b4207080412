// The engine opens only the file a user names: its engine object, and the
// opening of movies made here against names and files that must not open.
#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"
#include "support/console_capture.hpp"
#include "support/host_fixture.hpp"
#include "support/temp_folder.hpp"

#include "ffmpeg_engine.h"
#include "open.hpp"
#include "vexil/vexil.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ff = test::ffmpeg;

// The engine is installed and listed before the library starts, as the
// runner does, so that start-up tells it "init".
struct installed_engine : ::testing::Environment {
    void SetUp() override
    {
        ASSERT_EQ(qor_preferences_declare(gensym("videoengine"), "enumvals", "ffmpeg"), QOR_ERR_NONE);
        vxl_ffmpeg_install();
        test::console_capture quiet;
        initialize();
    }
};
// GoogleTest takes ownership of the environment, so it is not deleted here. The initializer runs
// at program start, which registers the environment before the first test.
[[maybe_unused]] auto *const installed = ::testing::AddGlobalTestEnvironment(new installed_engine);

class FfmpegOpen : public test::host_fixture {
protected:
    test::temp_folder folder;
    std::string movie;

    void SetUp() override
    {
        movie = folder.file("solid.mkv");
        // make_movie answers an empty string when it succeeds. A fatal failure in SetUp makes
        // GoogleTest skip the test body, so no test runs without its movie.
        ASSERT_EQ(ff::make_movie(movie, {"ffv1", 16, 8, 10, {{200, 40, 10}, {10, 200, 40}}, ""}), "");
    }
};

TEST_F(FfmpegOpen, TheEngineObjectAnswersStartAndStop)
{
    // Start-up told the engine: FFmpeg's own log is silenced.
    EXPECT_EQ(av_log_get_level(), AV_LOG_QUIET);
    void *engine = newinstance(gensym("vxl.ffmpeg.engine"), 0, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(object_getmethod(engine, gensym("init")), nullptr);
    EXPECT_NE(object_getmethod(engine, gensym("terminate")), nullptr);
    object_free(engine);
}

TEST_F(FfmpegOpen, AMovieMadeHereOpensWithItsVideoStream)
{
    vxl_ffmpeg::input in = vxl_ffmpeg::open_file(movie);
    ASSERT_NE(in, nullptr);
    // open_file puts file: before the path it was given, so FFmpeg takes the rest as a file's name
    // even if it holds a colon.
    EXPECT_STREQ(in->url, ("file:" + movie).c_str());
    // The two -1 values ask for no particular stream and no related one. A negative result is an
    // error code, so it must be ruled out before best indexes streams.
    int best = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(best, 0);
    EXPECT_EQ(in->streams[best]->codecpar->width, 16);
    EXPECT_EQ(in->streams[best]->codecpar->height, 8);
}

TEST_F(FfmpegOpen, NamesAndFilesThatAreNotOneMovieDoNotOpen)
{
    std::string whole = folder.read("solid.mkv");
    folder.write("notes.txt", "not a movie at all\n");
    folder.write("empty.mkv", "");
    // The first third of the bytes still begins like a real movie, so this file is refused for its
    // missing rest and not for its start.
    folder.write("truncated.mkv", whole.substr(0, whole.size() / 3));
    // A playlist, a concatenation list and an image sequence would each open
    // the movie beside them.
    folder.write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsolid.mkv\n#EXT-X-ENDLIST\n");
    folder.write("list.ffconcat", "ffconcat version 1.0\nfile solid.mkv\n");
    // An image sequence reader would expand frame%d.png to frame1.png, so that file has to exist
    // for the pattern's refusal to mean anything.
    ASSERT_EQ(ff::make_movie(folder.file("frame1.png"), {"png", 16, 8, 10, {{200, 40, 10}}, ""}), "");
    const struct {
        const char *what;
        std::string name;
    } cases[] = {
        {"missing", folder.file("missing.mkv")},
        {"text", folder.file("notes.txt")},
        {"empty", folder.file("empty.mkv")},
        {"truncated", folder.file("truncated.mkv")},
        {"relative", "solid.mkv"},
        {"protocol prefix", "file:" + movie},
        {"concat protocol", "concat:" + movie + "|" + movie},
        {"playlist", folder.file("list.m3u8")},
        {"concatenation list", folder.file("list.ffconcat")},
        {"image sequence pattern", folder.file("frame%d.png")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vxl_ffmpeg::open_file(c.name), nullptr) << c.what;
}

TEST_F(FfmpegOpen, AFileUrlOpensItsFileInAnyCaseAndOtherNamesAreNoUrls)
{
    folder.write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsolid.mkv\n#EXT-X-ENDLIST\n");
    // The file: row names the same movie without the two slashes and is refused, though FFmpeg
    // itself would take it. The list.m3u8 row has a good scheme and fails on what the file holds.
    const struct {
        std::string url;
        bool opens;
    } cases[] = {
        {"file://" + movie, true},
        {"FiLe://" + movie, true},
        {"file:" + movie, false},
        {"file://" + folder.file("list.m3u8"), false},
        {"concat:" + movie + "|" + movie, false},
        {"htp://" + movie, false},
        {movie, false},
    };
    for (const auto &c : cases) {
        vxl_ffmpeg::input in = vxl_ffmpeg::open_url(c.url);
        EXPECT_EQ(in != nullptr, c.opens) << c.url;
        if (in) {
            EXPECT_STREQ(in->url, ("file://" + movie).c_str()) << c.url;
        }
    }
}

} // namespace

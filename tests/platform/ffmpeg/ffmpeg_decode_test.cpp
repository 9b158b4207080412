// The frame a movie shows at a time, forward, back and past its end.
#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"
#include "support/temp_folder.hpp"

#include "decode.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace ff = test::ffmpeg;

// The frame's centre pixel, converted back to RGB.
ff::rgb centre_of(const AVFrame *f)
{
    SwsContext *s = sws_getContext(f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                   AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgb(size_t(3) * f->width * f->height);
    uint8_t *out[1] = {rgb.data()};
    const int stride[1] = {3 * f->width};
    sws_scale(s, f->data, f->linesize, 0, f->height, out, stride);
    sws_freeContext(s);
    size_t at = 3 * (size_t(f->height / 2) * f->width + f->width / 2);
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

bool near(ff::rgb a, ff::rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

TEST(FfmpegDecode, EachTimeShowsTheFrameThatStartsAtOrBeforeIt)
{
    test::temp_folder folder;
    const std::vector<ff::rgb> colours = {{220, 30, 30}, {30, 220, 30}, {30, 30, 220}, {220, 220, 30},
                                          {30, 220, 220}, {220, 30, 220}};
    std::string path = folder.file("colours.mkv");
    // Stored as RGB, ffv1 gives back each colour as it was written.
    ASSERT_EQ(ff::make_movie(path, {"ffv1", 16, 16, 10, colours, "bgr0"}), "");
    std::unique_ptr<vxl_ffmpeg::decoder> d = vxl_ffmpeg::decoder::open(vxl_ffmpeg::open_file(path));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->width(), 16);
    EXPECT_EQ(d->height(), 16);
    // At 10 frames a second, frame i starts at i / 10 s.
    const AVRational tb = d->time_base();
    auto at = [&](double seconds) { return int64_t(seconds * tb.den / tb.num + 0.5); };
    EXPECT_GE(d->duration(), at(0.5));
    // Forward, then back across a key frame (one every four), then past the end.
    const struct {
        double seconds;
        size_t frame;
    } steps[] = {{0, 0}, {0.05, 0}, {0.25, 2}, {0.3, 3}, {0.45, 4}, {0.1, 1}, {0.0, 0}, {0.5, 5}, {9, 5}, {0.2, 2}};
    for (const auto &s : steps) {
        const AVFrame *f = d->frame_at(at(s.seconds));
        ASSERT_NE(f, nullptr) << s.seconds;
        ff::rgb c = centre_of(f);
        EXPECT_TRUE(near(c, colours[s.frame], 2))
            << s.seconds << " s: " << int(c.r) << " " << int(c.g) << " " << int(c.b) << ", frame " << s.frame;
    }
}

TEST(FfmpegDecode, AFrameSizeOutOfBoundsHasNoDecoder)
{
    test::temp_folder folder;
    const struct {
        int width, height;
        bool decodes;
    } sizes[] = {{vxl_ffmpeg::max_frame_side, 2, true}, {vxl_ffmpeg::max_frame_side + 1, 2, false},
                 {2, vxl_ffmpeg::max_frame_side + 2, false}};
    for (const auto &s : sizes) {
        std::string path = folder.file(std::to_string(s.width) + "x" + std::to_string(s.height) + ".mkv");
        ASSERT_EQ(ff::make_movie(path, {"ffv1", s.width, s.height, 10, {{10, 20, 30}}, ""}), "");
        EXPECT_EQ(vxl_ffmpeg::decoder::open(vxl_ffmpeg::open_file(path)) != nullptr, s.decodes)
            << s.width << " x " << s.height;
    }
}

} // namespace

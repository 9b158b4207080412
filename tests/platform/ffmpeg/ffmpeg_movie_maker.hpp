// Movies made by FFmpeg's encoders for the engine's tests, so that no binary
// fixture is kept: each frame one solid colour.
#pragma once

#include <string>
#include <vector>

namespace test::ffmpeg {

struct rgb {
    unsigned char r, g, b;
};

struct movie_recipe {
    std::string codec;              // an encoder's name: "ffv1", "mpeg4", ...
    int width = 16, height = 16;
    int frames_per_second = 10;
    std::vector<rgb> frames;        // one solid colour a frame
    std::string pixel_format;       // FFmpeg's name ("bgr0", "yuv420p"); empty: the encoder's first
    bool bt709 = false;             // Y'CbCr by BT.709's matrix, the stream tagged so; else BT.601's
};

// Writes the movie to path, its container chosen by the extension; an
// empty text on success, else what failed.
std::string make_movie(const std::string &path, const movie_recipe &recipe);

} // namespace test::ffmpeg

// The movie example's movie and its check, so that they agree on the colours:
//   movie_check make MOVIE.mkv       writes eight frames of 32x32 at 10 fps,
//                                    each one colour of the table below;
//   movie_check centre FILE.png N    checks the PNG's centre cell against
//                                    frame N's colour, within the loss of its
//                                    4:2:0 frames drawn through a texture.
#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"

#include "png_cells.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<test::ffmpeg::rgb> colours = {{220, 40, 40},  {40, 220, 40},  {40, 40, 220},  {220, 220, 40},
                                                {40, 220, 220}, {220, 40, 220}, {120, 60, 200}, {200, 120, 60}};
constexpr int tolerance = 8;

int make(const char *file)
{
    const std::string failed = test::ffmpeg::make_movie(file, {"ffv1", 32, 32, 10, colours, "", false});
    if (failed.empty())
        return 0;
    std::fprintf(stderr, "%s: %s\n", file, failed.c_str());
    return 1;
}

int centre(const char *file, long frame)
{
    if (frame < 0 || frame >= long(colours.size())) {
        std::fprintf(stderr, "no frame %ld\n", frame);
        return 2;
    }
    png_uint_32 width = 0, height = 0;
    unsigned char *cells = png_cells(file, PNG_FORMAT_RGB, &width, &height);
    if (!cells)
        return 1;
    const unsigned char *c = &cells[(size_t(height / 2) * width + width / 2) * 3];
    const test::ffmpeg::rgb &want = colours[size_t(frame)];
    int status = 0;
    if (std::abs(c[0] - want.r) > tolerance || std::abs(c[1] - want.g) > tolerance ||
        std::abs(c[2] - want.b) > tolerance) {
        std::fprintf(stderr, "%s: centre %d %d %d, not frame %ld's %d %d %d\n", file, c[0], c[1], c[2], frame, want.r,
                     want.g, want.b);
        status = 1;
    }
    std::free(cells);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "make")
        return make(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "centre")
        return centre(argv[2], std::atol(argv[3]));
    std::fprintf(stderr, "usage: movie_check make MOVIE | movie_check centre FILE.png FRAME\n");
    return 2;
}

// Writes the seed movies of the FFmpeg engine's fuzz target into the folder
// named: one movie of each container the engine opens, made by FFmpeg's
// encoders, so that no binary seed is kept.
#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"

#include <cstdio>
#include <filesystem>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    std::filesystem::create_directories(argv[1]);
    namespace ff = test::ffmpeg;
    const struct {
        const char *file;
        ff::movie_recipe recipe;
    } seeds[] = {
        {"ffv1.mkv", {"ffv1", 16, 8, 10, {{200, 40, 10}, {10, 200, 40}}, "", false}},
        {"mpeg4.mov", {"mpeg4", 16, 16, 10, {{60, 170, 90}, {90, 60, 170}}, "", false}},
        {"mjpeg.avi", {"mjpeg", 8, 8, 10, {{255, 255, 255}}, "", false}},
    };
    for (const auto &s : seeds) {
        const std::string failed = ff::make_movie(std::string(argv[1]) + "/" + s.file, s.recipe);
        if (!failed.empty()) {
            std::fprintf(stderr, "%s: %s\n", s.file, failed.c_str());
            return 1;
        }
    }
    return 0;
}

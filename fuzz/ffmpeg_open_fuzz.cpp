// Arbitrary bytes as a movie file for the FFmpeg engine: opened through its
// safe opening (file protocol, the demuxers of its containers), the best video
// stream's decoder made, the first frame decoded and written as ARGB.
#include "convert.hpp"
#include "decode.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One scratch file of this process, rewritten for each input.
struct scratch {
    std::string name;

    scratch()
    {
        char pattern[] = "/tmp/ffmpeg_open_fuzz_XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        name = pattern;
    }
    ~scratch() { std::remove(name.c_str()); }

    void put(const uint8_t *data, size_t size)
    {
        FILE *f = std::fopen(name.c_str(), "wb");
        if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    static scratch file;
    if (size > 1 << 20)
        return 0;
    file.put(data, size);
    std::unique_ptr<vxl_ffmpeg::decoder> movie = vxl_ffmpeg::decoder::open(vxl_ffmpeg::open_file(file.name));
    if (!movie)
        return 0;
    if (movie->width() < 1 || movie->height() < 1 || movie->width() > vxl_ffmpeg::max_frame_side ||
        movie->height() > vxl_ffmpeg::max_frame_side)
        std::abort();
    if (const AVFrame *frame = movie->frame_at(0)) {
        vxl_ffmpeg::converter convert;
        std::vector<uint8_t> cells(8 * 4 * 4);
        convert.write(frame, AV_PIX_FMT_ARGB, cells.data(), 8, 4, 8 * 4);
    }
    return 0;
}

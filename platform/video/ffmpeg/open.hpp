// Opening a movie file so that FFmpeg reads that file and nothing else.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vxl_ffmpeg {

struct input_closer {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using input = std::unique_ptr<AVFormatContext, input_closer>;

// The demuxers of the containers movies come in; playlist, concat and
// image-sequence demuxers, which open further files or URLs, are not among them.
extern const char *const container_whitelist;

// Opens the file at an absolute path as "file:" + path, through the file
// protocol alone and the whitelisted demuxers, with its stream information
// read. Null for a relative path, a file that is missing or not a movie of
// those containers.
input open_file(const std::string &absolute_path);

} // namespace vxl_ffmpeg

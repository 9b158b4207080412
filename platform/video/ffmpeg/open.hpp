// Opening a movie so that FFmpeg reads what the user named and nothing else.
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

// Opens the file at an absolute path as "file:" + path, through the file
// protocol alone and the demuxers of the containers movies come in (no
// playlist, concat or image-sequence demuxer, which open further files or
// URLs), with its stream information read. Null for a relative path, a file
// that is missing or not a movie of those containers.
input open_file(const std::string &absolute_path);

// Opens a URL of the schemes http, https, ftp, rtsp (letters in any case,
// then "://") or file (then ":///") through the protocols of its scheme alone
// and the same demuxers. Null for any other name, as for open_file.
input open_url(const std::string &url);

} // namespace vxl_ffmpeg

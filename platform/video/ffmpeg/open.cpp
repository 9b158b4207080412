// FFmpeg takes "proto:" prefixes in names and some demuxers open files a
// movie names; a movie is opened with both kept to what the user named.
#include "open.hpp"

extern "C" {
#include <libavutil/dict.h>
}

namespace vxl_ffmpeg {

const char *const container_whitelist = "mov,matroska,avi";

namespace {

struct dictionary {
    AVDictionary *d = nullptr;
    ~dictionary() { av_dict_free(&d); }
};

} // namespace

input open_file(const std::string &absolute_path)
{
    if (absolute_path.empty() || absolute_path[0] != '/')
        return nullptr;
    dictionary options;
    // The whitelists also bind every nested open a demuxer makes.
    if (av_dict_set(&options.d, "protocol_whitelist", "file", 0) < 0 ||
        av_dict_set(&options.d, "format_whitelist", container_whitelist, 0) < 0)
        return nullptr;
    AVFormatContext *c = nullptr;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&c, ("file:" + absolute_path).c_str(), nullptr, &options.d) < 0)
        return nullptr;
    input opened(c);
    if (avformat_find_stream_info(c, nullptr) < 0)
        return nullptr;
    return opened;
}

} // namespace vxl_ffmpeg

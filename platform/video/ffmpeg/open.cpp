// FFmpeg takes "proto:" prefixes in names and some demuxers open files or
// URLs a movie names; a movie is opened with both kept to what the user named.
#include "open.hpp"

extern "C" {
#include <libavutil/dict.h>
}

#include <cctype>
#include <string_view>

namespace vxl_ffmpeg {

namespace {

#define VXL_FFMPEG_CONTAINERS "mov,matroska,avi"

struct scheme {
    std::string_view name;      // lower case, as FFmpeg's protocols are named
    std::string_view separator; // what follows the colon
    const char *protocols;
    const char *demuxers;
};

// The whitelists also bind every nested open a protocol or demuxer makes.
constexpr scheme file_scheme{"file", "///", "file", VXL_FFMPEG_CONTAINERS};
constexpr scheme url_schemes[] = {
    file_scheme,
    {"http", "//", "http,tcp", VXL_FFMPEG_CONTAINERS},
    {"https", "//", "https,tls,tcp", VXL_FFMPEG_CONTAINERS},
    {"ftp", "//", "ftp,tcp", VXL_FFMPEG_CONTAINERS},
    // A stream's session describes its packets over RTP.
    {"rtsp", "//", "rtsp,rtp,srtp,udp,tcp", "rtsp," VXL_FFMPEG_CONTAINERS},
};

struct dictionary {
    AVDictionary *d = nullptr;
    ~dictionary() { av_dict_free(&d); }
};

input open_with(const std::string &url, const scheme &s)
{
    dictionary options;
    if (av_dict_set(&options.d, "protocol_whitelist", s.protocols, 0) < 0 ||
        av_dict_set(&options.d, "format_whitelist", s.demuxers, 0) < 0)
        return nullptr;
    AVFormatContext *c = nullptr;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&c, url.c_str(), nullptr, &options.d) < 0)
        return nullptr;
    input opened(c);
    if (avformat_find_stream_info(c, nullptr) < 0)
        return nullptr;
    return opened;
}

// The scheme's name in any case, then a colon and its separator exactly.
bool starts_with_scheme(std::string_view url, const scheme &s)
{
    if (url.size() < s.name.size() + 1 + s.separator.size())
        return false;
    for (size_t i = 0; i < s.name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != s.name[i])
            return false;
    return url[s.name.size()] == ':' && url.substr(s.name.size() + 1, s.separator.size()) == s.separator;
}

} // namespace

input open_file(const std::string &absolute_path)
{
    if (absolute_path.empty() || absolute_path[0] != '/')
        return nullptr;
    return open_with("file:" + absolute_path, file_scheme);
}

input open_url(const std::string &url)
{
    for (const scheme &s : url_schemes)
        if (starts_with_scheme(url, s))
            return open_with(std::string(s.name) + url.substr(s.name.size()), s);
    return nullptr;
}

} // namespace vxl_ffmpeg

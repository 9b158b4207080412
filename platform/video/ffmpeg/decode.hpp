// The best video stream of an opened movie, decoded to the frame shown at a
// time.
#pragma once

#include "open.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vxl_ffmpeg {

struct codec_closer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct frame_closer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct packet_closer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using frame_ptr = std::unique_ptr<AVFrame, frame_closer>;

// Frame sizes beyond this are refused before they size any memory.
constexpr int max_frame_side = 16384;

class decoder {
public:
    // Null when the movie has no video stream FFmpeg decodes or its frame size
    // is out of bounds.
    static std::unique_ptr<decoder> open(input movie);

    int width() const { return codec_->width; }
    int height() const { return codec_->height; }
    AVRational time_base() const { return stream_->time_base; }
    // In units of the time base; 0 when the movie does not say.
    int64_t duration() const;

    // The frame shown at time t (time base units): the last one that starts
    // at or before t, the first for a time before it. Going back seeks to the
    // key frame before t; going forward decodes on. Null when nothing decodes.
    const AVFrame *frame_at(int64_t t);

private:
    decoder() = default;
    bool restart_at(int64_t t);
    // Reads the next frame into ahead_; false at the end or on an error.
    bool decode_next();

    input movie_;
    AVStream *stream_ = nullptr;
    std::unique_ptr<AVCodecContext, codec_closer> codec_;
    std::unique_ptr<AVPacket, packet_closer> packet_;
    frame_ptr shown_, ahead_;
    bool have_shown_ = false, have_ahead_ = false, ended_ = false;
};

} // namespace vxl_ffmpeg

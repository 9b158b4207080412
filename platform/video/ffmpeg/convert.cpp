// One scaling context, remade by libswscale only when sizes or formats change.
#include "convert.hpp"

#include "decode.hpp"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <climits>

namespace vxl_ffmpeg {

converter::~converter()
{
    sws_freeContext(context_);
}

bool converter::write(const AVFrame *frame, AVPixelFormat format, uint8_t *data, int width, int height,
                      long row_bytes)
{
    const AVPixFmtDescriptor *out = av_pix_fmt_desc_get(format);
    if (!frame || !data || !out || width < 1 || height < 1 || width > max_frame_side || height > max_frame_side ||
        frame->width < 1 || frame->height < 1 || row_bytes > INT_MAX)
        return false;
    // Packed formats write whole groups of pixels sharing their chroma: UYVY
    // writes 4 bytes for every two pixels, the last one too.
    long group = 1L << out->log2_chroma_w;
    long needed = ((width + group - 1) / group * group * av_get_bits_per_pixel(out) + 7) / 8;
    if (row_bytes < needed)
        return false;
    context_ = sws_getCachedContext(context_, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                    height, format, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!context_)
        return false;
    uint8_t *planes[4] = {data, nullptr, nullptr, nullptr};
    const int strides[4] = {int(row_bytes), 0, 0, 0};
    return sws_scale(context_, frame->data, frame->linesize, 0, frame->height, planes, strides) == height;
}

} // namespace vxl_ffmpeg

// Decoded frames written into the engine's bitmaps by libswscale.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace vxl_ffmpeg {

class converter {
public:
    converter() = default;
    ~converter();
    converter(const converter &) = delete;
    converter &operator=(const converter &) = delete;

    // Writes the frame scaled to width x height into rows of row_bytes at
    // data, as AV_PIX_FMT_ARGB or AV_PIX_FMT_UYVY422. False, with nothing
    // written, when a size is out of bounds, the rows are too short for the
    // width or the conversion cannot be made.
    bool write(const AVFrame *frame, AVPixelFormat format, uint8_t *data, int width, int height, long row_bytes);

private:
    SwsContext *context_ = nullptr;
};

} // namespace vxl_ffmpeg

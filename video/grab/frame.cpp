// A frame of the grabber's own, in which a conversion leaves the requested
// format: its size, row bytes and a buffer allocated with it.
#include "video/grab/grab.hpp"

#include <new>

BMMutableVideoFrame *BMMutableVideoFrame::create(long width, long height, uint32_t pixel_format)
{
    // Rows take 2 or 4 bytes a pixel: a 1920 by 1080 "2vuy" frame has rows of 3840 bytes and a
    // buffer of 4147200. Another format counts as 0 bytes, which gives a frame without a buffer.
    const long per_pixel = pixel_format == cap::format_2vuy ? 2 : pixel_format == cap::format_argb ? 4 : 0;
    long row_bytes = 0, size = 0;
    // Negative sizes and products that overflow a long end here, before anything is allocated.
    if (width < 0 || height < 0 || __builtin_mul_overflow(width, per_pixel, &row_bytes) ||
        __builtin_mul_overflow(row_bytes, height, &size))
        return nullptr;
    uint8_t *buffer = nullptr;
    if (size > 0 && !(buffer = new (std::nothrow) uint8_t[size_t(size)]))
        return nullptr;
    // The frame owns the buffer once it is made; if it cannot be had, no destructor will run, so
    // the buffer is freed here.
    auto *frame = new (std::nothrow) BMMutableVideoFrame(width, height, row_bytes, pixel_format, buffer);
    if (!frame)
        delete[] buffer;
    return frame;
}

BMMutableVideoFrame::BMMutableVideoFrame(long width, long height, long row_bytes, uint32_t pixel_format,
                                         uint8_t *buffer)
    : width_(width), height_(height), row_bytes_(row_bytes), pixel_format_(pixel_format), buffer_(buffer)
{
}

BMMutableVideoFrame::~BMMutableVideoFrame() { delete[] buffer_; }

cap::result BMMutableVideoFrame::QueryInterface(const cap::interface_id &, void **out)
{
    *out = nullptr;
    return cap::no_interface;
}

// The buffer is lent until the frame's last Release, and is null for an empty frame.
cap::result BMMutableVideoFrame::GetBytes(void **bytes)
{
    *bytes = buffer_;
    return cap::ok;
}

cap::result BMMutableVideoFrame::GetTimecode(uint32_t, cap::Unknown **timecode)
{
    *timecode = nullptr;
    return cap::no_interface;
}

cap::result BMMutableVideoFrame::GetAncillaryData(cap::Unknown **ancillary)
{
    *ancillary = nullptr;
    return cap::no_interface;
}

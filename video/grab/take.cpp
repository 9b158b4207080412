// Taking a card's latest frame: the display-mode search, conversion to the
// requested format, and the bitmap it goes into, copied for the caller or
// handed to a video texture.
#include "core/class_spec.hpp"
#include "video/grab/grab.hpp"

#include <cstring>

namespace {

#define TAKE_SYMBOLS(S, T) S(format_changed) S(close) S(submit_bitmap)
VXL_SYMBOLS(syms, TAKE_SYMBOLS);

enum : long { reused = 0, nothing_new = 1, remade = 2, failed = 4, out_of_memory = 5 };
// search_step: no search stands in the way of the take.
constexpr long go_on = -1;

constexpr int8_t packed_422 = 3, bgra = 4;

// A bitmap with the frame's size: kept when it has it (and, as a copy
// target, owns its memory), else made anew, with memory unless it borrows.
long prepare(_vxl_bitmap **bitmap, long width, long height, long rowbytes, bool borrows)
{
    _vxl_bitmap *b = *bitmap;
    if (b && b->width == width && b->height == height && b->rowbytes == rowbytes && (borrows || b->ownsdata))
        return reused;
    vxl_bitmap_free(b);
    *bitmap = nullptr;
    b = vxl_bitmap_new(width, height, rowbytes, 0);
    if (!b)
        return out_of_memory;
    if (!borrows && !vxl_bitmap_allocate(b)) {
        vxl_bitmap_free(b);
        return out_of_memory;
    }
    *bitmap = b;
    return remade;
}

// A R G B rows to B G R A rows.
void swap_to_bgra(const uint8_t *in, long in_rowbytes, char *out, long out_rowbytes, long width, long height)
{
    for (long y = 0; y < height; ++y) {
        const uint8_t *s = in + y * in_rowbytes;
        auto *d = reinterpret_cast<uint8_t *>(out + y * out_rowbytes);
        for (long x = 0; x < width; ++x, s += 4, d += 4)
            d[0] = s[3], d[1] = s[2], d[2] = s[1], d[3] = s[0];
    }
}

} // namespace

long DLCard::search_step()
{
    enum { found, waiting, next_mode, none_left } step;
    int32_t index;
    {
        vxl::grab::mutex_guard guard(mutex_);
        if (!searching_)
            return go_on;
        index = search_index_;
        // A card without modes has nothing to try: it ends as after its last.
        if (mode_count_ == 0 || no_input_mark_) {
            step = index + 1 < mode_count_ ? next_mode : none_left;
            if (step == next_mode) {
                search_index_ = ++index;
                no_input_mark_ = frame_while_searching_mark_ = false;
            } else {
                searching_ = false;
            }
        } else if (!frame_while_searching_mark_) {
            step = waiting;
        } else {
            searching_ = false;
            step = found;
        }
    }
    // The owner hears of it with the mutex let go, so it may call back in.
    switch (step) {
    case next_mode:
        select_mode(index);
        close();
        start();
        return failed;
    case none_left:
        object_error(owner_, "Blackmagic device unable to find valid video input format - closing stream");
        if (mode_count_ > 0)
            select_mode(0);
        object_method(owner_, syms().close);
        return failed;
    case waiting:
        return failed;
    case found:
        object_method(owner_, syms().format_changed, reinterpret_cast<void *>(intptr_t(index)));
        return go_on;
    }
    return failed;
}

long DLCard::take(_vxl_bitmap **bitmap, void *texture, bool only_new)
{
    // The search goes first: frames without input are never new, so a take
    // of new frames only would otherwise never move it on.
    const long searched = search_step();
    if (searched != go_on)
        return searched;
    {
        vxl::grab::mutex_guard guard(mutex_);
        if (only_new && !new_frame_mark_)
            return nothing_new;
        if (!current_frame_)
            return failed;
    }
    return take_frame(bitmap, texture);
}

long DLCard::take_frame(_vxl_bitmap **bitmap, void *texture)
{
    cap::VideoConversion *conversion = nullptr;
    if (!texture && conversion_mark_) {
        conversion = cap::create_video_conversion();
        if (!conversion)
            return failed;
    }
    long result = failed;
    BMMutableVideoFrame *converted = nullptr;
    {
        vxl::grab::mutex_guard guard(mutex_);
        if (cap::InputFrame *frame = current_frame_) {
            new_frame_mark_ = false;
            // The frame's own format decides: a restart may have changed the
            // capture format since the conversion mark was read.
            if (texture || frame->GetPixelFormat() == requested_pixel_format_) {
                result = deliver(frame, bitmap, texture);
            } else if (conversion) {
                converted = BMMutableVideoFrame::create(frame->GetWidth(), frame->GetHeight(), requested_pixel_format_);
                if (!converted) {
                    result = out_of_memory;
                } else if (conversion->ConvertFrame(frame, converted) != cap::ok) {
                    converted->Release();
                    converted = nullptr;
                }
            }
        }
    }
    // The converted frame is the grabber's own: it is copied without the mutex.
    if (converted) {
        result = deliver(converted, bitmap, nullptr);
        converted->Release();
    }
    if (conversion)
        conversion->Release();
    return result;
}

// "2vuy" frames go to a texture in the frame's own memory, which the bitmap
// borrows for the upload only; 32-bit frames go as B G R A copies in memory
// of the bitmap's; takes without a texture copy the frame as it is.
long DLCard::deliver(cap::VideoFrame *frame, _vxl_bitmap **bitmap, void *texture)
{
    const long width = frame->GetWidth(), height = frame->GetHeight();
    const bool borrows = texture && frame->GetPixelFormat() == cap::format_2vuy;
    const bool to_bgra = texture && !borrows;
    const long rowbytes = to_bgra ? width * 4 : frame->GetRowBytes();
    void *bytes = nullptr;
    if (frame->GetBytes(&bytes) != cap::ok || !bytes)
        return failed;
    const long made = prepare(bitmap, width, height, rowbytes, borrows);
    if (made != reused && made != remade)
        return made;
    _vxl_bitmap *b = *bitmap;
    if (borrows) {
        vxl_bitmap_setdata(b, static_cast<char *>(bytes));
        b->format = packed_422;
        object_method(texture, syms().submit_bitmap, b);
        vxl_bitmap_setdata(b, nullptr);
        return made;
    }
    if (b->locked)
        return failed;
    char *data = vxl_bitmap_lock(b);
    if (data && to_bgra)
        swap_to_bgra(static_cast<const uint8_t *>(bytes), frame->GetRowBytes(), data, rowbytes, width, height);
    else if (data)
        std::memcpy(data, bytes, size_t(height) * size_t(rowbytes));
    vxl_bitmap_release(b);
    if (!data)
        return failed;
    if (to_bgra) {
        b->format = bgra;
        object_method(texture, syms().submit_bitmap, b);
    }
    return made;
}

// Frames of the simulated card: the pattern they carry, the pool their
// buffers come from, and the conversion between "2vuy" and ARGB.
#include "capture/sim.hpp"

#include <algorithm>
#include <cstring>

namespace capture::sim {

namespace {

// Fills pooled buffers with a picture of coloured blocks computed from the frame number, and wraps
// them as input frames that hand their buffer back when destroyed. A new frame runs from
// make_frame through frame_pool::take to fill, where block_colour picks a studio-range colour and
// decode turns it into ARGB if the format needs it. Since the picture depends only on format,
// number and size, intact can compute it again and compare it with the pool's buffers.
// ConvertFrame applies the same colour arithmetic to caller frames; it and GetBytes first ask seam
// for a result to return.
constexpr long block = 8;

struct yuv {
    uint8_t y, u, v;
};

uint8_t clamp_byte(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// BT.601, studio swing, in integers.
void decode(yuv c, uint8_t *argb)
{
    // Coefficients are scaled by 256 and the added 128 rounds before the shift. With y 235 and
    // both chroma bytes 128, 298 * 219 + 128 = 65390, and 65390 >> 8 = 255, so studio white
    // becomes full white.
    const int y = 298 * (c.y - 16), u = c.u - 128, v = c.v - 128;
    argb[0] = 255;
    argb[1] = clamp_byte((y + 409 * v + 128) >> 8);
    argb[2] = clamp_byte((y - 100 * u - 208 * v + 128) >> 8);
    argb[3] = clamp_byte((y + 516 * u + 128) >> 8);
}

// No clamp is needed: the weights sum to 220, so white gives (56100 + 128 >> 8) + 16 = 235 and
// black gives 16.
uint8_t luma(const uint8_t *argb) { return uint8_t(((66 * argb[1] + 129 * argb[2] + 25 * argb[3] + 128) >> 8) + 16); }

// The chroma of a pair of ARGB pixels, averaged.
void chroma(const uint8_t *a, const uint8_t *b, uint8_t *u, uint8_t *v)
{
    // These are sums of two pixels, not means, which is why the shift below is 9 and the rounding
    // term 256. The weights in each row sum to 0, so any grey pair gives 128 for both.
    const int r = a[1] + b[1], g = a[2] + b[2], bl = a[3] + b[3];
    *u = clamp_byte(((-38 * r - 74 * g + 112 * bl + 256) >> 9) + 128);
    *v = clamp_byte(((112 * r - 94 * g - 18 * bl + 256) >> 9) + 128);
}

// A colour inside the RGB cube, so that it survives a round trip.
yuv block_colour(int64_t n, long bx, long by)
{
    // Unsigned arithmetic wraps for large or negative frame numbers where signed products could
    // overflow. The modulo keeps each channel within 32 to 223; frame 1 at block 0, 0 gives red
    // 43, green 39, blue 35.
    const uint64_t k = uint64_t(n);
    const uint8_t argb[4] = {255, uint8_t(32 + (uint64_t(bx) * 37 + k * 11) % 192),
                             uint8_t(32 + (uint64_t(by) * 23 + k * 7) % 192),
                             uint8_t(32 + (uint64_t(bx + by) * 53 + k * 3) % 192)};
    yuv c;
    c.y = luma(argb);
    chroma(argb, argb, &c.u, &c.v);
    return c;
}

void fill(buffer &b)
{
    for (long y = 0; y < b.height; ++y) {
        uint8_t *row = b.bytes.data() + y * b.rowbytes;
        // Pixels go in pairs because "2vuy" shares one u and one v between two. The block width is
        // even, so both pixels of a pair lie in the same block and can share one colour.
        for (long x = 0; x < b.width; x += 2) {
            const yuv c = block_colour(b.number, x / block, y / block);
            if (b.format == format_2vuy) {
                uint8_t *p = row + x * 2;
                p[0] = c.u, p[1] = c.y, p[2] = c.v, p[3] = c.y;
            } else {
                decode(c, row + x * 4);
                // With an odd width the last pixel has no partner: at width 5 the second write
                // would start at byte 20, just past the row.
                if (x + 1 < b.width)
                    decode(c, row + x * 4 + 4);
            }
        }
    }
}

// The frame shares ownership of the pool, so the pool is still there when the last Release runs
// the destructor, even if the input has dropped it.
class frame final : public counted<InputFrame> {
public:
    frame(std::shared_ptr<frame_pool> pool, std::shared_ptr<buffer> b, bool has_source)
        : pool_(std::move(pool)), buffer_(std::move(b)), flags_(has_source ? 0 : frame_no_input_source)
    {
    }
    ~frame() override { pool_->give_back(std::move(buffer_)); }

    result QueryInterface(const interface_id &, void **out) override
    {
        *out = nullptr;
        return no_interface;
    }
    long GetWidth() override { return buffer_->width; }
    long GetHeight() override { return buffer_->height; }
    long GetRowBytes() override { return buffer_->rowbytes; }
    uint32_t GetPixelFormat() override { return buffer_->format; }
    uint32_t GetFlags() override { return flags_; }
    result GetBytes(void **bytes) override
    {
        // A failure chosen through seam also nulls the pointer, so a caller never sees an old
        // address next to an error.
        const result r = seam(call::get_bytes);
        *bytes = r == ok ? buffer_->bytes.data() : nullptr;
        return r;
    }
    result GetTimecode(uint32_t, Unknown **timecode) override
    {
        *timecode = nullptr;
        return no_interface;
    }
    result GetAncillaryData(Unknown **ancillary) override
    {
        *ancillary = nullptr;
        return no_interface;
    }

private:
    std::shared_ptr<frame_pool> pool_;
    std::shared_ptr<buffer> buffer_;
    uint32_t flags_;
};

class conversion final : public counted<VideoConversion> {
public:
    result QueryInterface(const interface_id &id, void **out) override
    {
        *out = nullptr;
        return id == base_interface ? (AddRef(), *out = this, ok) : no_interface;
    }
    result ConvertFrame(VideoFrame *source, VideoFrame *destination) override
    {
        if (const result r = seam(call::convert_frame))
            return r;
        if (!source || !destination)
            return fail;
        const long width = source->GetWidth(), height = source->GetHeight();
        const uint32_t from = source->GetPixelFormat(), to = destination->GetPixelFormat();
        const bool known = (from == format_2vuy && to == format_argb) || (from == format_argb && to == format_2vuy);
        void *in = nullptr, *out = nullptr;
        // Geometry and pitch are checked before either GetBytes call, and nothing is written until
        // all checks pass. The pitches may exceed the packed row size, because each row is located
        // through GetRowBytes.
        if (!known || width < 1 || height < 1 || destination->GetWidth() != width ||
            destination->GetHeight() != height || source->GetRowBytes() < row_bytes(from, width) ||
            destination->GetRowBytes() < row_bytes(to, width) || source->GetBytes(&in) != ok ||
            destination->GetBytes(&out) != ok || !in || !out)
            return fail;
        for (long y = 0; y < height; ++y) {
            const uint8_t *s = static_cast<const uint8_t *>(in) + y * source->GetRowBytes();
            uint8_t *d = static_cast<uint8_t *>(out) + y * destination->GetRowBytes();
            // One step covers two pixels: 4 bytes on the "2vuy" side and 8 on the ARGB side.
            for (long x = 0; x + 1 < width; x += 2, s += from == format_2vuy ? 4 : 8, d += to == format_2vuy ? 4 : 8) {
                if (from == format_2vuy) {
                    decode({s[1], s[0], s[2]}, d);
                    decode({s[3], s[0], s[2]}, d + 4);
                } else {
                    // Chroma is averaged over the pair, while each pixel keeps its own luma in
                    // bytes 1 and 3.
                    chroma(s, s + 4, &d[0], &d[2]);
                    d[1] = luma(s);
                    d[3] = luma(s + 4);
                }
            }
        }
        return ok;
    }
};

} // namespace

long row_bytes(uint32_t format, long width)
{
    return format == format_2vuy ? width * 2 : format == format_argb ? width * 4 : 0;
}

void pattern(uint32_t format, int64_t n, long width, long height, long rowbytes, uint8_t *out)
{
    buffer b;
    b.format = format, b.number = n, b.width = width, b.height = height, b.rowbytes = rowbytes;
    // The new bytes are zero, as in take, so bytes that fill doesn't reach compare equal in
    // intact. The caller's memory must hold rowbytes * height bytes.
    b.bytes.resize(size_t(rowbytes * height));
    fill(b);
    std::memcpy(out, b.bytes.data(), b.bytes.size());
}

std::shared_ptr<buffer> frame_pool::take(uint32_t format, int64_t number, long width, long height)
{
    std::shared_ptr<buffer> b;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (free_.empty()) {
            b = std::make_shared<buffer>();
            all_.push_back(b);
        } else {
            b = std::move(free_.back());
            free_.pop_back();
        }
    }
    b->format = format, b->number = number, b->width = width, b->height = height;
    b->rowbytes = row_bytes(format, width);
    // A reused buffer may have had another size or picture; assign resizes it and clears what was
    // there.
    b->bytes.assign(size_t(b->rowbytes * height), 0);
    fill(*b);
    return b;
}

void frame_pool::give_back(std::shared_ptr<buffer> b)
{
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(std::move(b));
}

bool frame_pool::intact()
{
    std::lock_guard<std::mutex> guard(lock_);
    // all_ also lists buffers that frames still hold, so a stray write into a frame's bytes shows
    // up here as a mismatch.
    for (const auto &b : all_) {
        std::vector<uint8_t> want(b->bytes.size());
        pattern(b->format, b->number, b->width, b->height, b->rowbytes, want.data());
        if (want != b->bytes)
            return false;
    }
    return true;
}

InputFrame *make_frame(std::shared_ptr<frame_pool> pool, uint32_t format, int64_t number, long width, long height,
                       bool has_source)
{
    // The pool is used before it is moved into the frame; the reverse order would call take on an
    // empty pointer.
    std::shared_ptr<buffer> b = pool->take(format, number, width, height);
    return new frame(std::move(pool), std::move(b), has_source);
}

VideoConversion *make_conversion() { return new conversion; }

} // namespace capture::sim

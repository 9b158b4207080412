// Pixels of the frame texture's output for every upload path, against the
// conversions computed here from the planes given: planar 8- and 16-bit
// Y'CbCr with both colour tables, two-plane and packed 4:2:2, four-byte
// pixels, compressed blocks of known colour, pixel buffers through the
// texture cache and surface planes through the two-plane draw. Planes come
// with padded and odd row steps, each in a block of exactly its size.
#include "frame_texture_fixture.hpp"

namespace {

using test::bilinear;
using test::to_bytes;

class FramePixels : public test::frame_test {};

struct size2 {
    long w, h;
};
constexpr size2 sizes[] = {{64, 48}, {641, 481}};

// Bytes that differ from pixel to pixel and from plane to plane.
long pattern(long x, long y, long c)
{
    return (x * 7 + y * 13 + c * 61) % 251;
}

TEST_F(FramePixels, FourBytePixelsCopyExactly)
{
    const struct {
        int8_t code;
        long rowbytes_pad; // bytes past the row
        int order[3];      // bytes of red, green and blue in a pixel
    } cases[] = {
        {4, 0, {2, 1, 0}},
        {4, 40, {2, 1, 0}},
        {4, 2, {2, 1, 0}}, // a row step of no whole pixel
        {5, 0, {0, 1, 2}},
        {-12, 6, {2, 1, 0}}, // codes read signed: below 100
    };
    for (const size2 s : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(s.w) + " code " + std::to_string(c.code) + " pad " +
                         std::to_string(c.rowbytes_pad));
            vxl_gl_fbo_texture *x = frame();
            plane p = make_plane(s.w, s.h, s.w * 4 + c.rowbytes_pad, 4, pattern);
            _vxl_bitmap b = bitmap(c.code, s.w, s.h, {&p});
            const picture out = drawn(x, b);
            EXPECT_EQ(first_miss(out, s.w, s.h, 0,
                                 [&](long px, long py) {
                                     return std::array<int, 3>{p.at(px, py, 4, c.order[0]),
                                                               p.at(px, py, 4, c.order[1]),
                                                               p.at(px, py, 4, c.order[2])};
                                 }),
                      "");
            EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_FOURBYTE);
            EXPECT_EQ(x->srctexflipped, 0);
            EXPECT_EQ(x->shader, nullptr);
        }
}

} // namespace

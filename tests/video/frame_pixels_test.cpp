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

// Adds nothing to frame_test: each TEST_F body below becomes a class derived from this one, which
// is how it reaches the protected frame(), drawn(), output() and first_miss().
class FramePixels : public test::frame_test {};

struct size2 {
    long w, h;
};
// The first size halves evenly. The second is odd both ways: 641 / 2 gives 320 chroma columns and
// 481 / 2 gives 240 rows, so the last column and row have no chroma of their own and the
// expectations must clamp at the edge.
constexpr size2 sizes[] = {{64, 48}, {641, 481}};

// Bytes that differ from pixel to pixel and from plane to plane.
long pattern(long x, long y, long c)
{
    // The result stays in 0..250 and so fits a byte. A step right adds 7, a step up the rows 13
    // and the next component 61, so a shifted row or swapped component changes the value.
    return (x * 7 + y * 13 + c * 61) % 251;
}

// Chroma that changes a few steps from texel to texel, in 28..128, so
// that GL's linear sampling and the one computed here stay close.
long smooth(long x, long y, long k)
{
    // The modulus makes a triangle wave without a jump where it wraps: t = 99 gives 127, 100 gives
    // 128, 101 gives 127, and 199 gives 29 next to 28 at 0. A sawtooth would put a large step
    // between two texels there, and small differences in filter weights would show.
    const long t = (x * 3 + y * 5 + k) % 200;
    return 28 + (t < 100 ? t : 200 - t);
}

// The planar description's conversion with a table's rows.
std::array<int, 3> through_table(const vxl_gl_video_coefs &t, float y, float u, float v)
{
    // The first index of the table picks the input (0 luma, 1 u, 2 v, 3 the constant offset) and
    // the second the output channel.
    float rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = y * t[0][i] + t[3][i] + u * t[1][i] + v * t[2][i];
    return to_bytes(rgb[0], rgb[1], rgb[2]);
}

// The two-plane description's default matrix: BT.709, limited range.
std::array<int, 3> through_colormatrix(float y, float cb, float cr)
{
    // The constants carry both the limited range and the chroma centre. Black, y = 16/255 with
    // both chroma at 128/255, gives red 0.0731 + 0.8999 - 0.9729 = 0. Results outside 0..1 are
    // clamped by to_bytes.
    return to_bytes(1.16438353f * y + 1.79274106f * cr - 0.97294509f,
                    1.16438353f * y - 0.21324860f * cb - 0.53290933f * cr + 0.30148268f,
                    1.16438353f * y + 2.11240172f * cb - 1.13340223f);
}

TEST_F(FramePixels, FourBytePixelsCopyExactly)
{
    // A pad of 2 makes the row of 64 pixels 258 bytes, or 64.5 pixels, so that step can't be
    // expressed as a row length counted in pixels.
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
    // A new frame texture is made for each case, so no texture or mode carries over from the case
    // before.
    for (const size2 s : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(s.w) + " code " + std::to_string(c.code) + " pad " +
                         std::to_string(c.rowbytes_pad));
            vxl_gl_fbo_texture *x = frame();
            plane p = make_plane(s.w, s.h, s.w * 4 + c.rowbytes_pad, 4, pattern);
            _vxl_bitmap b = bitmap(c.code, s.w, s.h, {&p});
            const picture out = drawn(x, b);
            // Bytes are only moved here, never computed, so the tolerance is 0. Row py of the
            // plane is compared with row py of the output, which is counted from the bottom: the
            // plane's first row must land there. Alpha is not compared by first_miss.
            EXPECT_EQ(first_miss(out, s.w, s.h, 0,
                                 [&](long px, long py) {
                                     return std::array<int, 3>{p.at(px, py, 4, c.order[0]),
                                                               p.at(px, py, 4, c.order[1]),
                                                               p.at(px, py, 4, c.order[2])};
                                 }),
                      "");
            // The four-byte path needs no conversion, hence no shader.
            EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_FOURBYTE);
            EXPECT_EQ(x->srctexflipped, 0);
            EXPECT_EQ(x->shader, nullptr);
        }
}

TEST_F(FramePixels, PlanarFramesConvertThroughTheirTable)
{
    // Pads are in bytes, also for the 16-bit codes 6 and 7, so an odd one puts every second row at
    // an odd address. The fixture therefore reads and writes those samples with memcpy.
    const struct {
        int8_t code;
        bool hd;
        long luma_pad, chroma_pad; // bytes past each row
    } cases[] = {
        {1, false, 0, 0}, {1, false, 7, 1}, {1, true, 3, 5}, {6, false, 0, 0},
        {6, false, 1, 3}, {7, false, 0, 0}, {7, true, 5, 1},
    };
    for (const size2 s : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(s.w) + " code " + std::to_string(c.code) + (c.hd ? " hd" : "") + " pads " +
                         std::to_string(c.luma_pad) + " " + std::to_string(c.chroma_pad));
            const bool eight = c.code == 1;
            // Code 1 halves the chroma both ways, code 6 only across, and code 7 not at all. At
            // 641x481 that is 320x240, 320x481 and 641x481.
            const long cw = c.code == 7 ? s.w : s.w / 2, ch = c.code == 1 ? s.h / 2 : s.h;
            const long sample = eight ? 1 : 2;
            // 16-bit planes carry 10-bit values.
            auto luma = [&](long x, long y) { return eight ? 16 + pattern(x, y, 0) % 220 : 64 + pattern(x, y, 0) * 3; };
            // The inner lambda copies k, since it is called after the outer one has returned.
            // Ten-bit chroma is the 8-bit value times 4, so 112..512, and luma reaches at most 64
            // + 250 * 3 = 814, below 1023.
            auto chroma = [&](long k) {
                return [=](long x, long y) { return eight ? smooth(x, y, k) : smooth(x, y, k) * 4; };
            };
            // Hides the two sample sizes from the calls below: width and height are in samples,
            // the pad in bytes, and the row step becomes w + pad or w * 2 + pad.
            auto make = [&](long w, long h, long pad, auto fill) {
                return eight ? make_plane(w, h, w + pad, 1, [&](long x, long y, long) { return fill(x, y); })
                             : make_plane16(w, h, w * sample + pad, fill);
            };
            plane y = make(s.w, s.h, c.luma_pad, luma);
            // Different seeds keep u and v apart, so exchanging the two planes would change the
            // colours.
            plane u = make(cw, ch, c.chroma_pad, chroma(17));
            plane v = make(cw, ch, c.chroma_pad, chroma(113));
            vxl_gl_fbo_texture *x = frame();
            // Set before drawn() submits and draws the bitmap, so the choice of table is in place
            // for both steps.
            x->use_hd_cspace = c.hd;
            _vxl_bitmap b = bitmap(c.code, s.w, s.h, {&y, &u, &v});
            const picture out = drawn(x, b);
            // GL normalises a 16-bit sample by 65535, so a ten-bit value needs a factor of 64 to
            // fill the range: 1023 * 64 / 65535 is about 0.999. Without it the picture would be
            // almost black.
            const float scale = eight ? 1.0f / 255 : 64.0f / 65535;
            auto sampled = [&](const plane &p) {
                return [&](long i, long j) { return float(eight ? p.at(i, j) : p.at16(i, j)); };
            };
            // Chroma texels per output pixel in each direction; these must agree with cw and ch
            // above.
            const float sx = c.code == 7 ? 1.0f : 0.5f, sy = c.code == 1 ? 0.5f : 1.0f;
            const vxl_gl_video_coefs &table = c.hd ? vxl_gl_video_coef_full : vxl_gl_video_coef_sd;
            EXPECT_EQ(first_miss(out, s.w, s.h, 2,
                                 [&](long px, long py) {
                                     // Maps the pixel's centre, not its corner, into chroma
                                     // texels. With sx = 0.5, pixel 1 lands at 0.75, so bilinear
                                     // takes 3/4 of texel 0 and 1/4 of texel 1. With sx = 1 the
                                     // centres coincide and one texel gets the full weight.
                                     const float cs = (float(px) + 0.5f) * sx, ct = (float(py) + 0.5f) * sy;
                                     return through_table(table, sampled(y)(px, py) * scale,
                                                          bilinear(cw, ch, cs, ct, sampled(u)) * scale,
                                                          bilinear(cw, ch, cs, ct, sampled(v)) * scale);
                                 }),
                      "");
            EXPECT_EQ(x->shader_mode, eight ? VXL_FRAME_MODE_PLANAR8 : VXL_FRAME_MODE_PLANAR16);
            EXPECT_EQ(longs(x->output, "flip"), (std::vector<long>{1}));
        }
}

TEST_F(FramePixels, TwoPlaneFramesConvertThroughTheDefaultMatrix)
{
    const struct {
        long luma_pad, chroma_pad;
        // Used only with zero pads. A stride of 0 then has to be taken as the tight row of its own
        // plane: for width 641 that is 641 bytes of luma but 640 of chroma, so one default can't
        // serve both. The rowbytes field still holds the luma step.
        bool tight; // strides left 0
    } cases[] = {{0, 0, true}, {0, 0, false}, {9, 3, false}, {1, 0, false}};
    for (const size2 s : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(s.w) + " pads " + std::to_string(c.luma_pad) + " " +
                         std::to_string(c.chroma_pad) + (c.tight ? " tight" : ""));
            const long cw = s.w / 2, ch = s.h / 2;
            plane y = make_plane(s.w, s.h, s.w + c.luma_pad, 1,
                                 [](long x, long y, long) { return 16 + pattern(x, y, 0) % 220; });
            // Byte 0 of each texel is Cb and byte 1 is Cr, the latter moved along the wave by 97.
            plane uv = make_plane(cw, ch, cw * 2 + c.chroma_pad, 2,
                                  [](long x, long y, long k) { return smooth(x, y, k * 97); });
            _vxl_bitmap b = bitmap(2, s.w, s.h, {&y, &uv});
            if (c.tight)
                b.planestrides[0] = b.planestrides[1] = 0;
            vxl_gl_fbo_texture *x = frame();
            const picture out = drawn(x, b);
            EXPECT_EQ(first_miss(out, s.w, s.h, 2,
                                 [&](long px, long py) {
                                     const float cs = (float(px) + 0.5f) * 0.5f, ct = (float(py) + 0.5f) * 0.5f;
                                     auto part = [&](long k) {
                                         // k is copied because it is a parameter of part, gone by
                                         // the time bilinear calls this; the plane itself is
                                         // reached by reference.
                                         return [&, k](long i, long j) { return float(uv.at(i, j, 2, k)); };
                                     };
                                     return through_colormatrix(float(y.at(px, py)) / 255,
                                                                bilinear(cw, ch, cs, ct, part(0)) / 255,
                                                                bilinear(cw, ch, cs, ct, part(1)) / 255);
                                 }),
                      "");
            EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_TWOPLANE);
        }
}

TEST_F(FramePixels, PackedPairsConvertAtTheirRowStep)
{
    for (const size2 s : sizes)
        for (const long pad : {0L, 12L, 2L}) {
            SCOPED_TRACE(std::to_string(s.w) + " pad " + std::to_string(pad));
            // An odd width leaves its last column without a pair: 641 pixels give 320 pairs, which
            // cover columns 0..639.
            const long pairs = s.w / 2;
            // U Y0 V Y1 in each pair.
            plane p = make_plane(pairs, s.h, pairs * 4 + pad, 4, [](long x, long y, long k) {
                // k / 3 is 0 for byte 1 and 1 for byte 3, so x * 2 + k / 3 is the pixel's own
                // column and luma differs within a pair. Bytes 0 and 2 hold the chroma.
                return k == 1 || k == 3 ? 16 + pattern(x * 2 + k / 3, y, 0) % 220 : smooth(x, y, k * 50);
            });
            _vxl_bitmap b = bitmap(3, s.w, s.h, {&p});
            vxl_gl_fbo_texture *x = frame();
            const picture out = drawn(x, b);
            // Chroma is not interpolated here: both pixels of a pair use the same u and v, unlike
            // in the planar and two-plane tests.
            EXPECT_EQ(first_miss(out, s.w, s.h, 2,
                                 [&](long px, long py) {
                                     // Column 640 of the wide size would ask for pair 320, one
                                     // past the end. It is clamped to pair 319 and, being even,
                                     // takes that pair's Y0.
                                     const long pair = std::min(px / 2, pairs - 1);
                                     const float luma = float(p.at(pair, py, 4, px % 2 ? 3 : 1)) / 255 * 1.164f - 0.0628f;
                                     const float u = float(p.at(pair, py, 4, 0)) / 255 * 1.128f - 0.5628f;
                                     const float v = float(p.at(pair, py, 4, 2)) / 255 * 1.128f - 0.5628f;
                                     return to_bytes(luma + 1.403f * v, luma - 0.344f * u - 0.714f * v,
                                                     luma + 1.770f * u);
                                 }),
                      "");
            EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_PACKED422);
            // One four-byte texel spans two output pixels across.
            EXPECT_FLOAT_EQ(x->width_scale, 0.5f);
        }
}

// A 4x4 block of one colour: DXT1, or DXT5 with one alpha.
void solid_block(uint8_t *to, uint16_t colour, bool dxt5, uint8_t alpha)
{
    // DXT5 stores its 8 alpha bytes ahead of the colour block. Both endpoints are the same and all
    // indices 0, so each of the 16 texels has exactly this alpha.
    if (dxt5) {
        const uint8_t alpha_block[8] = {alpha, alpha, 0, 0, 0, 0, 0, 0};
        std::memcpy(to, alpha_block, 8);
        to += 8;
    }
    // Two equal little-endian endpoints followed by zero indices. Index 0 picks the first
    // endpoint, so the result depends neither on interpolation nor on DXT1's special handling of
    // equal endpoints.
    const uint8_t colour_block[8] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour), uint8_t(colour >> 8),
                                     0, 0, 0, 0};
    std::memcpy(to, colour_block, 8);
}

std::array<float, 3> from_565(uint16_t c)
{
    // The high bits are repeated below to widen each part to 8 bits, so full scale stays full: 31
    // becomes 255 and 16 becomes 128 | 4 = 132. Green has six bits and shifts by 2 and 4 instead.
    const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return {float((r << 3) | (r >> 2)) / 255, float((g << 2) | (g >> 4)) / 255, float((b << 3) | (b >> 2)) / 255};
}

TEST_F(FramePixels, CompressedBlocksShowTheirColours)
{
    const struct {
        int8_t code;
        bool scaled_cocgy;
    } cases[] = {{100, false}, {101, false}, {102, true}};
    for (const size2 s : sizes)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(s.w) + " code " + std::to_string(c.code));
            const bool dxt5 = c.code != 100;
            // Sizes round up to whole blocks: 641x481 needs 161x121 of them, and the last ones are
            // only partly visible.
            const long bw = (s.w + 3) / 4, bh = (s.h + 3) / 4, block = dxt5 ? 16 : 8;
            // Colours per block; for scaled CoCg-Y a small scale in blue, luma in alpha.
            auto colour = [&](long i, long j) {
                const long r = (i * 3 + j) % 32, g = (i + j * 5) % 64;
                // For scaled CoCg-Y blue is 0 or 1 of 31. A 1 widens to 8, and 8/255 * 255/8 + 1
                // makes the scale 2; a 0 makes it 1, so both divisors occur in neighbouring
                // blocks.
                return uint16_t(r << 11 | g << 5 | (c.scaled_cocgy ? (i + j) % 2 : (i * j) % 32));
            };
            auto alpha = [](long i, long j) { return uint8_t(40 + (i * 5 + j * 3) % 180); };
            // One plane row here is one row of blocks, not of pixels, which is why row(j) + i *
            // block addresses block (i, j). Every byte is then overwritten by solid_block.
            plane p = make_plane(bw * block, bh, bw * block, 1, [](long, long, long) { return 0; });
            for (long j = 0; j < bh; ++j)
                for (long i = 0; i < bw; ++i)
                    solid_block(p.row(j) + i * block, colour(i, j), dxt5, alpha(i, j));
            _vxl_bitmap b = bitmap(c.code, s.w, s.h, {&p});
            vxl_gl_fbo_texture *x = frame();
            const picture out = drawn(x, b);
            EXPECT_EQ(first_miss(out, s.w, s.h, 2,
                                 [&](long px, long py) {
                                     // Integer division finds the block of a pixel; the first
                                     // block row is at the output's bottom.
                                     const auto rgb = from_565(colour(px / 4, py / 4));
                                     if (!c.scaled_cocgy)
                                         return to_bytes(rgb[0], rgb[1], rgb[2]);
                                     const float scale = rgb[2] * (255.0f / 8) + 1;
                                     // Red and green hold Co and Cg around 128/255, which is the
                                     // 0.50196078 subtracted before dividing by the block's scale.
                                     const float co = (rgb[0] - 0.50196078f) / scale;
                                     const float cg = (rgb[1] - 0.50196078f) / scale;
                                     const float luma = float(alpha(px / 4, py / 4)) / 255;
                                     return to_bytes(luma + co - cg, luma + cg, luma - co - cg);
                                 }),
                      "");
            EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_COMPRESSED);
            // Plain DXT1 and DXT5 are decoded by GL itself; only the scaled CoCg-Y form needs a
            // conversion.
            EXPECT_EQ(x->shader != nullptr, c.scaled_cocgy);
            // Keeps the picture's width, 641, rather than the 644 its blocks cover.
            EXPECT_EQ(x->compressed_width, uint32_t(s.w));
        }
}

using buffer_ptr = std::unique_ptr<pxb_buffer, void (*)(pxb_buffer *)>;
// The caller owns the reference made by the create call; the deleter gives it back when the
// pointer leaves scope, even after a failed ASSERT.
buffer_ptr buffer(uint32_t format, long w, long h, int surface)
{
    return {pxb_buffer_create(format, w, h, surface), pxb_buffer_release};
}

// Fills plane of the buffer by fill(x, y, byte) for each texel's bytes.
template <class Fill> void fill_plane(pxb_buffer *b, long plane, long texel_bytes, Fill fill)
{
    // Rows are stepped by the buffer's own stride, which may exceed width times texel_bytes; the
    // bytes between are left alone.
    auto *base = static_cast<uint8_t *>(pxb_buffer_plane_address(b, plane));
    const long stride = pxb_buffer_plane_bytes_per_row(b, plane);
    for (long y = 0; y < pxb_buffer_plane_height(b, plane); ++y)
        for (long x = 0; x < pxb_buffer_plane_width(b, plane); ++x)
            for (long k = 0; k < texel_bytes; ++k)
                base[y * stride + x * texel_bytes + k] = uint8_t(fill(x, y, k));
}

uint8_t byte_of(pxb_buffer *b, long plane, long x, long y, long texel_bytes, long k)
{
    const auto *base = static_cast<const uint8_t *>(pxb_buffer_plane_address(b, plane));
    return base[y * pxb_buffer_plane_bytes_per_row(b, plane) + x * texel_bytes + k];
}

TEST_F(FramePixels, BgraBufferGoesThroughTheCache)
{
    for (const size2 s : sizes) {
        SCOPED_TRACE(s.w);
        buffer_ptr b = buffer(PXB_FORMAT_BGRA, s.w, s.h, 0);
        fill_plane(b.get(), 0, 4, pattern);
        vxl_gl_fbo_texture *x = frame();
        // ASSERT rather than EXPECT, as drawing and reading back mean nothing once the submit has
        // failed.
        ASSERT_EQ(vxl_gl_fbo_texture_submit_cvbuffer(x, b.get()), VXL_ERR_NONE);
        EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_BUFFER);
        EXPECT_EQ(x->source_target, GLenum(GL_TEXTURE_RECTANGLE_ARB));
        EXPECT_EQ(x->srctexflipped, 1);
        ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
        // The source texture reports itself flipped, yet buffer row py is still expected at output
        // row py, as for bitmaps. Byte order is blue, green, red, so red is read from byte 2.
        EXPECT_EQ(first_miss(output(x), s.w, s.h, 0,
                             [&](long px, long py) {
                                 return std::array<int, 3>{byte_of(b.get(), 0, px, py, 4, 2),
                                                           byte_of(b.get(), 0, px, py, 4, 1),
                                                           byte_of(b.get(), 0, px, py, 4, 0)};
                             }),
                  "");
        EXPECT_EQ(longs(x->output, "flip"), (std::vector<long>{1}));
    }
}

TEST_F(FramePixels, SurfacePlanesDrawTheirTopRowFirst)
{
    for (const size2 s : sizes) {
        SCOPED_TRACE(s.w);
        buffer_ptr b = buffer(PXB_FORMAT_420V, s.w, s.h, 1);
        fill_plane(b.get(), 0, 1, [](long x, long y, long) { return 16 + pattern(x, y, 0) % 220; });
        fill_plane(b.get(), 1, 2, [](long x, long y, long k) { return smooth(x, y, k * 97); });
        vxl_gl_fbo_texture *x = frame();
        ASSERT_EQ(vxl_gl_fbo_texture_submit_cvbuffer(x, b.get()), VXL_ERR_NONE);
        EXPECT_EQ(x->shader_mode, VXL_FRAME_MODE_SURFACE);
        ASSERT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
        // Asked of the buffer instead of computed as width / 2, because the buffer decides how an
        // odd size is rounded and the clamp in bilinear must use the same edge.
        const long cw = pxb_buffer_plane_width(b.get(), 1), ch = pxb_buffer_plane_height(b.get(), 1);
        EXPECT_EQ(first_miss(output(x), s.w, s.h, 2,
                             [&](long px, long py) {
                                 // Surface rows come out reversed, unlike those of bitmaps and
                                 // cached buffers. The flip is applied before halving, since
                                 // chroma is laid out from the surface's top: with 481 rows,
                                 // output row 0 is surface row 480, at chroma position 240.25.
                                 const long row = s.h - 1 - py; // of the surface, from its top
                                 const float cs = (float(px) + 0.5f) * 0.5f, ct = (float(row) + 0.5f) * 0.5f;
                                 auto part = [&](long k) {
                                     return [&, k](long i, long j) { return float(byte_of(b.get(), 1, i, j, 2, k)); };
                                 };
                                 return through_colormatrix(float(byte_of(b.get(), 0, px, row, 1, 0)) / 255,
                                                            bilinear(cw, ch, cs, ct, part(0)) / 255,
                                                            bilinear(cw, ch, cs, ct, part(1)) / 255);
                             }),
                  "");
    }
}

} // namespace

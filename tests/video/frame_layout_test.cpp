// Bitmap layouts of the frame texture: plane sizes per format code, and
// bitmaps too small for their picture refused before any upload reads them.
#include "video/frame/frame_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using vxl::frame::bitmap_layout;
using vxl::frame::layout_of;

// Only its address matters. One byte stands in for whole planes, so layout_of has to decide from
// sizes, strides and null checks without reading a pixel.
char pixels[1];

// A bitmap of the code whose planes and strides are all set as given.
_vxl_bitmap bitmap(int8_t code, int64_t w, int64_t h, int64_t rowbytes, std::array<int64_t, 3> strides)
{
    // Zeroes the fields that are not set below, so a case depends only on its arguments.
    _vxl_bitmap b{};
    b.width = w;
    b.height = h;
    b.rowbytes = rowbytes;
    b.format = code;
    b.data = pixels;
    for (int i = 0; i < 3; ++i) {
        b.planes[i] = pixels;
        b.planestrides[i] = strides[size_t(i)];
    }
    return b;
}

// The odd 641 by 481 size shows the rounding: halved sides go down, to 320 and 240. Code 3 also
// reports half the width, 320, in its single plane. Strides are in bytes and are passed through
// unchanged.
TEST(FrameLayout, PlaneSizesFollowTheCode)
{
    const struct {
        int8_t code;
        std::vector<std::array<long, 3>> planes; // width, height, stride
    } cases[] = {
        {1, {{641, 481, 641}, {320, 240, 641}, {320, 240, 641}}},
        {6, {{641, 481, 1282}, {320, 481, 1282}, {320, 481, 1282}}},
        {7, {{641, 481, 1282}, {641, 481, 1282}, {641, 481, 1282}}},
        {3, {{320, 481, 2564}}},
        {4, {{641, 481, 2564}}},
        {5, {{641, 481, 2564}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.code));
        // Code 1 has one byte per sample, hence 641, while codes 6 and 7 have two, hence 1282. The
        // single-plane codes take their stride from rowbytes, 2564, and not from this value.
        const int64_t stride = c.code == 1 ? 641 : 1282;
        const _vxl_bitmap b = bitmap(c.code, 641, 481, 2564, {stride, stride, stride});
        bitmap_layout l;
        ASSERT_TRUE(layout_of(b, l));
        // Must be an assertion that stops the test, as the loop below indexes the expected planes
        // by this count.
        ASSERT_EQ(l.planes, int(c.planes.size()));
        for (int i = 0; i < l.planes; ++i)
            EXPECT_EQ((std::array<long, 3>{l.plane[i].width, l.plane[i].height, l.plane[i].stride}),
                      c.planes[size_t(i)]);
    }
}

// With strides of 0, the second plane gets 320 pairs of two bytes, 640, and not the 641 of the
// first plane. A stride that is given, such as 704, is kept.
TEST(FrameLayout, TwoPlaneStridesDefaultToTightRows)
{
    bitmap_layout l;
    ASSERT_TRUE(layout_of(bitmap(2, 641, 481, 0, {0, 0, 0}), l));
    EXPECT_EQ((std::array<long, 3>{l.plane[0].width, l.plane[0].height, l.plane[0].stride}),
              (std::array<long, 3>{641, 481, 641}));
    EXPECT_EQ((std::array<long, 3>{l.plane[1].width, l.plane[1].height, l.plane[1].stride}),
              (std::array<long, 3>{320, 240, 640}));
    ASSERT_TRUE(layout_of(bitmap(2, 641, 481, 0, {704, 704, 0}), l));
    EXPECT_EQ(l.plane[1].stride, 704);
}

// Most rows miss a minimum by a little: code 4 at width 4 needs 16 bytes a row and gets 15, code 3
// at width 8 needs 16 and gets 15, and the two-plane chroma needs 8 and gets 7. An unset stride is
// refused for code 1, though code 2 fills it in. The 1 << 40 rows agree with their own strides but
// exceed the accepted range.
TEST(FrameLayout, BitmapsTooSmallForTheirPictureAreRefused)
{
    const struct {
        const char *what;
        _vxl_bitmap b;
    } cases[] = {
        {"no width", bitmap(4, 0, 4, 16, {})},
        {"negative height", bitmap(4, 4, -1, 16, {})},
        {"rowbytes short of a row", bitmap(4, 4, 4, 15, {})},
        {"packed rowbytes short", bitmap(3, 8, 4, 15, {})},
        {"planar stride short", bitmap(1, 8, 4, 0, {8, 3, 4})},
        {"planar stride unset", bitmap(1, 8, 4, 0, {8, 4, 0})},
        {"16-bit stride counts bytes", bitmap(7, 8, 4, 0, {16, 16, 8})},
        {"two-plane chroma stride short", bitmap(2, 8, 4, 0, {8, 7, 0})},
        {"side past any picture", bitmap(4, int64_t(1) << 40, 1, int64_t(1) << 42, {})},
        {"rowbytes past any picture", bitmap(4, 4, 4, int64_t(1) << 40, {})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bitmap_layout l;
        EXPECT_FALSE(layout_of(c.b, l));
    }
    const int missing_plane[] = {0, 1, 2};
    for (int i : missing_plane) {
        SCOPED_TRACE(i);
        // These strides just fit an 8 by 4 picture, so the null plane is the only reason to refuse
        // it.
        _vxl_bitmap b = bitmap(1, 8, 4, 0, {8, 4, 4});
        b.planes[i] = nullptr;
        bitmap_layout l;
        EXPECT_FALSE(layout_of(b, l));
    }
    _vxl_bitmap no_data = bitmap(100, 8, 8, 0, {});
    no_data.data = nullptr;
    bitmap_layout l;
    EXPECT_FALSE(layout_of(no_data, l));
}

// Sides round up to whole 4 by 4 blocks of 8 bytes for DXT1 and 16 otherwise. For 641 by 481 that
// is 161 * 121 = 19481 blocks, so 155848 or 311696 bytes. Even a 1 by 1 picture takes one full
// block.
TEST(FrameLayout, CompressedSizeCountsWholeBlocks)
{
    const struct {
        long w, h;
        bool dxt1;
        int64_t bytes;
    } cases[] = {{64, 48, true, 1536}, {641, 481, true, 155848}, {641, 481, false, 311696}, {1, 1, true, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(vxl::frame::compressed_size(c.w, c.h, c.dxt1), c.bytes) << c.w << "x" << c.h;
}

} // namespace

// Takes into a real video texture: the frame texture's output, read back,
// shows the pattern's colours for "2vuy" and 32-bit frames, and matrix
// takes that follow texture takes leave the card's frame memory unchanged.
#include "video/frame_texture_fixture.hpp"

#include "tests/video/grab_fixture.hpp"
#include "vexil/gl_video_texture.h"

namespace {

using namespace test;

// The colours of a frame at (x, y) as a texture shows them: 32-bit frames
// as they are, "2vuy" frames through the frame texture's packed 4:2:2
// conversion of the pair the pixel belongs to.
std::array<int, 3> shown(const std::vector<uint8_t> &frame, bool packed, long w, long x, long y)
{
    if (!packed) {
        const uint8_t *p = &frame[size_t((y * w + x) * 4)];
        return {p[1], p[2], p[3]};
    }
    const uint8_t *pair = &frame[size_t((y * w + x / 2 * 2) * 2)];
    const float luma = float(pair[x % 2 ? 3 : 1]) / 255 * 1.164f - 0.0628f;
    const float u = float(pair[0]) / 255 * 1.128f - 0.5628f, v = float(pair[2]) / 255 * 1.128f - 0.5628f;
    return to_bytes(luma + 1.403f * v, luma - 0.344f * u - 0.714f * v, luma + 1.770f * u);
}

class GrabTexture : public frame_test, public grab_harness {
protected:
    void SetUp() override
    {
        frame_test::SetUp();
        set_up();
    }
    void TearDown() override
    {
        tear_down();
        frame_test::TearDown();
    }
};

TEST_F(GrabTexture, TexturesShowThePatternsColoursInBothFormats)
{
    constexpr long w = 64, h = 48;
    for (const char *asked : {"uyvy", "argb"}) {
        SCOPED_TRACE(asked);
        cap::Device *one = device("Card One", {{ntsc, "NTSC", w, h, 30.0, true}});
        grab_of(one);
        bm_grab_setPixelFormat(grab, 0, gensym(asked));
        ASSERT_TRUE(bm_grab_open(grab, 0));
        vxl_gl_video_texture *vt = vxl_gl_video_texture_new(owner);
        ASSERT_NE(vt, nullptr);
        vxl_attr_setlong(vt, sym("parentglready"), 1);
        vxl_attr_setlong(vt, sym("output_texture"), 1);
        vxl_object_method(vt->frame, sym("ob3d_draw"));
        _vxl_bitmap *b = nullptr;
        for (int64_t n = 0; n < 2; ++n) {
            ASSERT_TRUE(sim::deliver(one));
            ASSERT_EQ(bm_grab_getCurrentFrame(grab, &b, vt, 0), n == 0 ? 2 : 0);
            ASSERT_EQ(intptr_t(vxl_object_method(vt, sym("draw_texture"))), VXL_ERR_NONE);
            const bool packed = std::string(asked) == "uyvy";
            const std::vector<uint8_t> frame = pattern_of(packed ? cap::format_2vuy : cap::format_argb, n, w, h);
            EXPECT_EQ(first_miss(output(vt->frame), w, h, 2, [&](long x, long y) { return shown(frame, packed, w, x, y); }),
                      "");
        }
        ASSERT_TRUE(sim::deliver(one));
        EXPECT_EQ(bm_grab_getCurrentFrame(grab, &b, nullptr, 0), std::string(asked) == "uyvy" ? 2 : 0);
        EXPECT_TRUE(sim::frames_intact(one)) << "the card's frame memory is unchanged";
        vxl_bitmap_free(b);
        vxl_object_free(vt);
        bm_grab_free(grab);
        grab = nullptr;
    }
}

} // namespace

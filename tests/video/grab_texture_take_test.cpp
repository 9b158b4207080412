// Takes into a video texture, seen by a texture that records what it is
// handed: "2vuy" frames go as packed 4:2:2 in the card's memory, borrowed
// for the upload only; 32-bit frames go as B G R A copies the bitmap owns;
// a matrix take after texture takes never writes into the card's memory.
#include "tests/video/grab_fixture.hpp"

namespace {

using namespace test;

struct submitted {
    int8_t format;
    uint8_t ownsdata;
    long width, height, rowbytes;
    std::vector<uint8_t> bytes;
};

struct recording_texture {
    qor_object header;
    std::vector<submitted> *seen;
};

qor_class *recording_texture_class()
{
    static qor_class *c = [] {
        qor_class *k = class_new("grab_test_texture", nullptr, nullptr, sizeof(recording_texture), nullptr, 0);
        class_addmethod(k, QOR_METHOD(+[](recording_texture *t, _vxl_bitmap *b) -> void * {
                            t->seen->push_back({b->format, b->ownsdata, long(b->width), long(b->height),
                                                long(b->rowbytes), bytes_of(b)});
                            return nullptr;
                        }),
                        "submit_bitmap", QOR_A_CANT, 0);
        return k;
    }();
    return c;
}

class GrabTextureTake : public grab_fixture {
protected:
    void SetUp() override
    {
        grab_fixture::SetUp();
        texture = static_cast<recording_texture *>(object_alloc(recording_texture_class()));
        texture->seen = &seen;
    }
    void TearDown() override
    {
        object_free(texture);
        grab_fixture::TearDown();
    }
    recording_texture *texture = nullptr;
    std::vector<submitted> seen;
};

std::vector<uint8_t> bgra_of(std::vector<uint8_t> argb)
{
    for (size_t i = 0; i + 3 < argb.size(); i += 4)
        std::swap(argb[i], argb[i + 3]), std::swap(argb[i + 1], argb[i + 2]);
    return argb;
}

TEST_F(GrabTextureTake, EachFormatGoesWithItsOwnCode)
{
    struct take {
        const char *asked;
        int8_t format;
        uint8_t ownsdata;
        long rowbytes;
        uint32_t pattern;
    } cases[] = {
        {"uyvy", 3, 0, 32, cap::format_2vuy},
        {"argb", 4, 1, 64, cap::format_argb},
    };
    for (const take &c : cases) {
        SCOPED_TRACE(c.asked);
        cap::Device *one = device("Card One", {{ntsc, "NTSC", 16, 8, 30.0, true}});
        grab_of(one);
        bm_grab_setPixelFormat(grab, 0, gensym(c.asked));
        ASSERT_TRUE(bm_grab_open(grab, 0));
        _vxl_bitmap *b = nullptr;
        for (int64_t n = 0; n < 2; ++n) {
            ASSERT_TRUE(sim::deliver(one));
            EXPECT_EQ(bm_grab_getCurrentFrame(grab, &b, texture, 1), n == 0 ? 2 : 0);
            ASSERT_EQ(seen.size(), size_t(n + 1));
            const submitted &s = seen.back();
            EXPECT_EQ(s.format, c.format);
            EXPECT_EQ(s.ownsdata, c.ownsdata);
            EXPECT_EQ(s.rowbytes, c.rowbytes);
            std::vector<uint8_t> want = pattern_of(c.pattern, n, 16, 8);
            EXPECT_EQ(s.bytes, c.format == 4 ? bgra_of(want) : want);
            EXPECT_EQ(b->data == nullptr, c.ownsdata == 0) << "borrowed memory is dropped after the upload";
        }
        // A matrix take of the same size never copies into borrowed memory.
        ASSERT_TRUE(sim::deliver(one));
        EXPECT_EQ(bm_grab_getCurrentFrame(grab, &b, nullptr, 1), c.ownsdata ? 0 : 2);
        EXPECT_EQ(bytes_of(b), pattern_of(c.pattern, 2, 16, 8));
        EXPECT_TRUE(sim::frames_intact(one));
        EXPECT_EQ(seen.size(), 2u);
        vxl_bitmap_free(b);
        bm_grab_free(grab);
        grab = nullptr;
        seen.clear();
    }
}

// Frames handed to a texture are not converted, whatever was asked for.
TEST_F(GrabTextureTake, TextureTakesAreNotConverted)
{
    cap::Device *one = device("Card One", {{ntsc, "NTSC", 16, 8, 30.0, true}});
    sim::set_support(one, ntsc, cap::format_argb, cap::mode_support::not_supported);
    grab_of(one);
    ASSERT_TRUE(bm_grab_open(grab, 0));
    ASSERT_TRUE(sim::deliver(one));
    _vxl_bitmap *b = nullptr;
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &b, texture, 0), 2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].format, 3);
    EXPECT_EQ(seen[0].bytes, pattern_of(cap::format_2vuy, 0, 16, 8));
    vxl_bitmap_free(b);
}

} // namespace

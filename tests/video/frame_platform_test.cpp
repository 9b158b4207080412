// The frame texture's platform source: buffers the cache takes, surface
// "420v" buffers copied into two plane textures, other formats refused with
// their log line, no cache after closing, and a buffer sent twice.
#include "gl/resources/texture_fixture.hpp"

#include "video/frame/frame_platform.hpp"

#include <memory>
#include <string>
#include <vector>

namespace {

using vxl::frame::platform_source;

// Each test gets its own source and log. The GL context of texture_test must exist before the
// source is initialised and must outlast it, so TearDown undoes SetUp in reverse.
class FramePlatform : public test::texture_test {
protected:
    std::vector<std::string> log;
    platform_source *source = nullptr;

    void SetUp() override
    {
        texture_test::SetUp();
        // The sink is a plain function pointer, so the lambda can't capture and gets the fixture
        // through user. Installed before platform_new, it also catches lines logged while the
        // source is made.
        pxb_log_set_sink([](const char *line, void *user) { static_cast<FramePlatform *>(user)->log.push_back(line); },
                         this);
        source = vxl::frame::platform_new(this);
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(vxl::frame::platform_initgl(source));
    }
    void TearDown() override
    {
        vxl::frame::platform_free(source);
        // The sink holds a pointer to this fixture, which dies after the test, so it must be
        // removed here.
        pxb_log_set_sink(nullptr, nullptr);
        texture_test::TearDown();
    }
    static std::unique_ptr<pxb_buffer, void (*)(pxb_buffer *)> buffer(uint32_t format, long w, long h, int surface)
    {
        return {pxb_buffer_create(format, w, h, surface), pxb_buffer_release};
    }
    static std::vector<unsigned char> read(GLuint name, GLenum format, size_t bytes)
    {
        // bytes must be the full tight size of the texture, because GL writes without knowing the
        // vector's length. With the default pack alignment of 4, rows of 5 bytes would be spaced 8
        // apart and three of them would need 21 bytes instead of 15; hence the alignment of 1.
        std::vector<unsigned char> back(bytes);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, format, GL_UNSIGNED_BYTE, back.data());
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        return back;
    }
};

TEST_F(FramePlatform, BgraBufferBecomesTheSourceTexture)
{
    auto b = buffer(PXB_FORMAT_BGRA, 6, 4, 0);
    long w = 0, h = 0;
    // The answer has three forms in these tests: a positive texture name, 0 for a refusal and -1
    // when the picture went into the plane textures.
    const long name = vxl::frame::platform_srctexfrombuffer(source, b.get(), &w, &h);
    EXPECT_GT(name, 0);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(vxl::frame::platform_getsrctarget(source), GLenum(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_TRUE(vxl::frame::platform_issrcflipped(source));
    EXPECT_TRUE(glIsTexture(GLuint(name)));
    // Flush lets the cache free it.
    vxl::frame::platform_flush(source);
    // The buffer b is still alive here, so the texture's life hangs on the source and its cache,
    // not on the caller's buffer.
    EXPECT_FALSE(glIsTexture(GLuint(name)));
    EXPECT_EQ(vxl::frame::platform_getsrctarget(source), 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(FramePlatform, SurfaceBuffersOfOtherFormatsAreRefused)
{
    const struct {
        uint32_t format;
        int surface;
        long answer;
        const char *line; // null: nothing logged
    } cases[] = {
        {PXB_FORMAT_420V, 1, -1, nullptr},
        {PXB_FORMAT_420V, 0, 0, "Unable to create GL Texture from PixelBuffer\n"},
        {PXB_FORMAT_2VUY, 1, 0, "Unable to create GL Texture from PixelBuffer - incompatible pixel format"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // The log gathers over the whole test, so it is emptied to compare only this case's lines.
        log.clear();
        auto b = buffer(c.format, 5, 3, c.surface);
        long w = 0, h = 0;
        EXPECT_EQ(vxl::frame::platform_srctexfrombuffer(source, b.get(), &w, &h), c.answer);
        EXPECT_EQ(log, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // Being a surface decides this, not being accepted: the refused 2VUY surface is still
        // held, while the 420V buffer without a surface clears the image left by the case before
        // it.
        EXPECT_EQ(source->current_image, c.surface ? b.get() : nullptr);
    }
}

TEST_F(FramePlatform, SurfacePlanesGoIntoTwoRectangleTextures)
{
    auto b = buffer(PXB_FORMAT_420V, 5, 3, 1);
    auto *luma = static_cast<unsigned char *>(pxb_buffer_plane_address(b.get(), 0));
    auto *chroma = static_cast<unsigned char *>(pxb_buffer_plane_address(b.get(), 1));
    const long luma_row = pxb_buffer_plane_bytes_per_row(b.get(), 0);
    const long chroma_row = pxb_buffer_plane_bytes_per_row(b.get(), 1);
    // Counts 0..14 without a gap from row to row, so a copy that ignored the buffer's row step
    // would break the sequence.
    for (long y = 0; y < 3; ++y)
        for (long x = 0; x < 5; ++x)
            luma[y * luma_row + x] = static_cast<unsigned char>(y * 5 + x);
    // Chroma of a 5x3 picture rounds up to 3x2 texels of two bytes, thus 6 bytes a row and values
    // 100..111.
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 6; ++x)
            chroma[y * chroma_row + x] = static_cast<unsigned char>(100 + y * 6 + x);
    long w = 0, h = 0;
    ASSERT_EQ(vxl::frame::platform_srctexfrombuffer(source, b.get(), &w, &h), -1);
    // Filled with the luma texture's name first, then the chroma one's.
    GLuint ids[2];
    vxl::frame::platform_gettexids(source, ids);
    const auto y = read(ids[0], GL_RED, 15);
    const auto c = read(ids[1], GL_RG, 12);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_EQ(y[i], i) << i;
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ(c[i], 100 + i) << i;
    // One reference is b's own, the other the source's.
    EXPECT_EQ(pxb_buffer_retain_count(b.get()), 2) << "held as the current image";
}

TEST_F(FramePlatform, NoCacheAfterClosing)
{
    // TearDown still frees the source afterwards, so closing GL and freeing are separate steps
    // that may follow each other.
    vxl::frame::platform_closegl(source);
    EXPECT_FALSE(vxl::frame::platform_isglinited(source));
    auto b = buffer(PXB_FORMAT_BGRA, 2, 2, 0);
    long w = 0, h = 0;
    EXPECT_EQ(vxl::frame::platform_srctexfrombuffer(source, b.get(), &w, &h), 0);
    EXPECT_EQ(log, std::vector<std::string>{"No video texture cache"});
}

TEST_F(FramePlatform, OneBufferSentTwiceStaysAlive)
{
    // Held by the source alone when it comes again.
    pxb_buffer *b = pxb_buffer_create(PXB_FORMAT_420V, 4, 4, 1);
    long w = 0, h = 0;
    EXPECT_EQ(vxl::frame::platform_srctexfrombuffer(source, b, &w, &h), -1);
    // Now the source has the only reference. Sending b again must retain it before letting the old
    // image go; the other order would drop the count to 0 and destroy the buffer while it is being
    // taken in.
    pxb_buffer_release(b);
    EXPECT_EQ(vxl::frame::platform_srctexfrombuffer(source, b, &w, &h), -1);
    // The new reference replaced the old one, so repeats don't add up.
    EXPECT_EQ(pxb_buffer_retain_count(b), 1);
    // A texture buffer sent twice as well.
    auto t = std::unique_ptr<pxb_buffer, void (*)(pxb_buffer *)>(
        pxb_texture_cache_make_texture(source->cache, buffer(PXB_FORMAT_BGRA, 2, 2, 0).get()), pxb_buffer_release);
    ASSERT_NE(t, nullptr);
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(vxl::frame::platform_srctexfrombuffer(source, t.get(), &w, &h), long(pxb_texture_name(t.get())));
    // One of these references is t's own; the rest are held outside this test's body.
    EXPECT_EQ(pxb_buffer_retain_count(t.get()), 3);
}

} // namespace

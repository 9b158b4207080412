// The decoded-frame buffer stand-in: buffer layouts and references, the
// texture cache's copies of BGRA buffers and what flush frees, surface
// planes copied into a bound texture, and the system log's sink.
#include "gl/resources/texture_fixture.hpp"

#include "platform/video/pixelbuf.h"

#include <string>
#include <vector>

namespace {

// Used by the tests that make GL calls. The layout and log tests need no fixture and have suite
// names of their own, because GoogleTest does not allow TEST and TEST_F to share one suite.
class FramePixelBuffers : public test::texture_test {};

// For 420V the second plane rounds odd sides up, so 641 by 481 gives 321 by 241. A zero or
// negative side, or a format that is not supported, must give a null buffer.
TEST(FramePixelBufferLayout, PlanesFollowTheFormat)
{
    const struct {
        uint32_t format;
        long width, height;
        std::vector<std::array<long, 2>> planes; // width, height; none: refused
    } cases[] = {
        {PXB_FORMAT_BGRA, 3, 2, {{3, 2}}},
        {PXB_FORMAT_420V, 641, 481, {{641, 481}, {321, 241}}},
        {PXB_FORMAT_2VUY, 5, 2, {{5, 2}}},
        {PXB_FORMAT_420V, 0, 4, {}},
        {PXB_FORMAT_BGRA, 4, -1, {}},
        {PXB_FOURCC('y', 'u', 'v', 's'), 4, 4, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        pxb_buffer *b = pxb_buffer_create(c.format, c.width, c.height, 0);
        if (c.planes.empty()) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(pxb_buffer_plane_count(b), long(c.planes.size()));
        // Bytes per pixel in the first plane. A second plane holds two bytes per column, so the
        // 321 columns of 420V need at least 642 bytes. The check is "at least" because rows may be
        // padded.
        const long texel = c.format == PXB_FORMAT_BGRA ? 4 : c.format == PXB_FORMAT_2VUY ? 2 : 1;
        for (long i = 0; i < long(c.planes.size()); ++i) {
            EXPECT_EQ(pxb_buffer_plane_width(b, i), c.planes[size_t(i)][0]);
            EXPECT_EQ(pxb_buffer_plane_height(b, i), c.planes[size_t(i)][1]);
            EXPECT_GE(pxb_buffer_plane_bytes_per_row(b, i), c.planes[size_t(i)][0] * (i ? 2 : texel));
            EXPECT_NE(pxb_buffer_plane_address(b, i), nullptr);
        }
        // No format here has more than two planes, so index 2 is out of range for each buffer.
        EXPECT_EQ(pxb_buffer_plane_address(b, 2), nullptr);
        // The last argument of pxb_buffer_create was 0, which makes a buffer without a surface;
        // the tests that pass 1 expect one.
        EXPECT_EQ(pxb_buffer_surface(b), nullptr);
        pxb_buffer_release(b);
    }
}

TEST(FramePixelBufferLayout, ReferencesKeepTheBufferAlive)
{
    pxb_buffer *b = pxb_buffer_create(PXB_FORMAT_BGRA, 2, 2, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(pxb_buffer_surface(b), nullptr);
    // Retain returns the same pointer and adds one to the count of 1 that creation gives, so two
    // releases are needed. Releasing null must be harmless.
    EXPECT_EQ(pxb_buffer_retain(b), b);
    EXPECT_EQ(pxb_buffer_retain_count(b), 2);
    pxb_buffer_release(b);
    EXPECT_EQ(pxb_buffer_retain_count(b), 1);
    pxb_buffer_release(b);
    pxb_buffer_release(nullptr);
}

TEST_F(FramePixelBuffers, CacheCopiesBgraBuffersIntoRectangleTextures)
{
    pxb_texture_cache *cache = pxb_texture_cache_create();
    ASSERT_NE(cache, nullptr);
    pxb_buffer *b = pxb_buffer_create(PXB_FORMAT_BGRA, 3, 2, 0);
    // Rows may be padded beyond their 12 bytes of pixels, so the fill steps by this value.
    const long row = pxb_buffer_plane_bytes_per_row(b, 0);
    auto *bytes = static_cast<unsigned char *>(pxb_buffer_plane_address(b, 0));
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
            for (long k = 0; k < 4; ++k)
                bytes[y * row + x * 4 + k] = static_cast<unsigned char>(10 * (y * 3 + x) + k);
    // The result is itself a reference-counted buffer, held by the caller until released, with the
    // cache keeping track of it as well.
    pxb_buffer *t = pxb_texture_cache_make_texture(cache, b);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(pxb_buffer_is_texture(t));
    EXPECT_EQ(pxb_texture_target(t), unsigned(GL_TEXTURE_RECTANGLE_ARB));
    EXPECT_TRUE(pxb_texture_flipped(t));
    EXPECT_EQ(pxb_buffer_width(t), 3);
    std::vector<unsigned char> back(3 * 2 * 4);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, pxb_texture_name(t));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_BGRA, GL_UNSIGNED_BYTE, back.data());
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    // Pixel i / 4 and channel i % 4 rebuild the value written above: byte 23 is pixel 5, channel
    // 3, so 53. The copy read back is tightly packed, whatever the buffer's row padding.
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], 10 * (i / 4) + i % 4) << i;

    pxb_buffer *other = pxb_buffer_create(PXB_FORMAT_420V, 4, 4, 1);
    // The cache turns down a buffer that is not BGRA, and also one that is already a texture.
    EXPECT_EQ(pxb_texture_cache_make_texture(cache, other), nullptr);
    EXPECT_EQ(pxb_texture_cache_make_texture(cache, t), nullptr);

    // Flush frees only what nobody holds.
    const GLuint name = pxb_texture_name(t);
    pxb_texture_cache_flush(cache);
    EXPECT_EQ(pxb_texture_cache_texture_count(cache), 1);
    EXPECT_TRUE(glIsTexture(name));
    // Releasing drops the caller's hold; the flush that follows is what must delete the GL texture
    // and bring the count to 0.
    pxb_buffer_release(t);
    pxb_texture_cache_flush(cache);
    EXPECT_EQ(pxb_texture_cache_texture_count(cache), 0);
    EXPECT_FALSE(glIsTexture(name));
    pxb_buffer_release(other);
    pxb_buffer_release(b);
    pxb_texture_cache_release(cache);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A 5 by 3 420V buffer has a 3 by 2 chroma plane of two-byte pairs. Each row therefore has 6
// bytes, filled with 1 to 6 and then 7 to 12.
TEST_F(FramePixelBuffers, SurfacePlaneGoesIntoTheBoundTexture)
{
    pxb_buffer *b = pxb_buffer_create(PXB_FORMAT_420V, 5, 3, 1);
    pxb_surface *s = pxb_buffer_surface(b);
    ASSERT_NE(s, nullptr);
    const long row = pxb_buffer_plane_bytes_per_row(b, 1);
    auto *chroma = static_cast<unsigned char *>(pxb_buffer_plane_address(b, 1));
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 6; ++x)
            chroma[y * row + x] = static_cast<unsigned char>(y * 6 + x + 1);
    GLuint name = 0;
    glGenTextures(1, &name);
    // The upload goes to whichever texture is bound to the target, so this has to come first.
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
    EXPECT_EQ(pxb_surface_teximage(s, GL_TEXTURE_RECTANGLE_ARB, GL_RG, 3, 2, GL_RG, GL_UNSIGNED_BYTE, 1), 0);
    std::vector<unsigned char> back(12);
    // Rows here are 6 bytes long. With GL's default alignment of 4, the second row would start at
    // byte 8 and run past the 12-byte vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RG, GL_UNSIGNED_BYTE, back.data());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], i + 1) << i;
    // The size must equal the plane's 3 by 2 exactly, and the plane index must exist; 2 and -1 lie
    // just outside the range.
    const struct {
        long width, height, plane;
    } refused[] = {{4, 2, 1}, {3, 3, 1}, {3, 2, 2}, {3, 2, -1}};
    for (const auto &r : refused)
        EXPECT_EQ(pxb_surface_teximage(s, GL_TEXTURE_RECTANGLE_ARB, GL_RG, r.width, r.height, GL_RG,
                                       GL_UNSIGNED_BYTE, r.plane),
                  -1);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    glDeleteTextures(1, &name);
    pxb_buffer_release(b);
}

TEST(FramePixelBufferLog, LinesGoToTheSink)
{
    std::vector<std::string> lines;
    // A lambda without captures converts to a plain function pointer, so the vector travels
    // through the user argument instead.
    pxb_log_set_sink([](const char *line, void *user) { static_cast<std::vector<std::string> *>(user)->push_back(line); },
                     &lines);
    pxb_log("Error at %s %d", "plane", 3);
    // Removes the sink before lines goes out of scope; otherwise a later pxb_log would write into
    // a destroyed vector.
    pxb_log_set_sink(nullptr, nullptr);
    EXPECT_EQ(lines, std::vector<std::string>{"Error at plane 3"});
}

} // namespace

// The platform source of the frame texture. Failures go to the system log,
// not the host console, and answer 0; the frame texture turns them into its
// own error.
#include "video/frame/frame_platform.hpp"

#include "gl/context/gl_procs.hpp"

#include <new>

namespace vxl::frame {
namespace {

// Keeps the new texture, then lets go of the old one: the same buffer may
// come twice.
void hold(pxb_buffer *&slot, pxb_buffer *buffer)
{
    pxb_buffer *old = slot;
    slot = pxb_buffer_retain(buffer);
    pxb_buffer_release(old);
}

void release_textures(platform_source *s)
{
    hold(s->source_texture, nullptr);
    hold(s->destination_texture, nullptr);
}

// Luma, then interleaved chroma; internal format and format alike.
constexpr GLenum surface_formats[2] = {GL_RED, GL_RG};

} // namespace

// Answers null when memory runs out, so the caller must test the result.
platform_source *platform_new(void *owner)
{
    auto *s = new (std::nothrow) platform_source;
    if (s)
        s->owner = owner;
    return s;
}

void platform_free(platform_source *s)
{
    if (!s)
        return;
    hold(s->current_image, nullptr);
    // Deletes GL texture names, so the context they were made in must be current here.
    platform_closegl(s);
    delete s;
}

// May be called again: a cache that exists is kept, and one that could not be made is tried anew.
bool platform_initgl(platform_source *s)
{
    if (!s->cache)
        s->cache = pxb_texture_cache_create();
    s->destination_enabled = false;
    s->gl_ready = s->cache != nullptr;
    return s->gl_ready;
}

void platform_closegl(platform_source *s)
{
    // The textures made by the cache are let go before the cache itself.
    release_textures(s);
    pxb_texture_cache_release(s->cache);
    s->cache = nullptr;
    // The two names are made and deleted together, so the first stands for both. Zeroing them
    // makes a second close harmless and lets the next surface generate new ones.
    if (s->plane_textures[0])
        glDeleteTextures(2, s->plane_textures);
    s->plane_textures[0] = s->plane_textures[1] = 0;
    s->gl_ready = false;
}

bool platform_isglinited(const platform_source *s) { return s->gl_ready; }

void platform_flush(platform_source *s)
{
    // Our references go first, so the flush finds none of them held. The current image and the
    // plane textures stay.
    release_textures(s);
    pxb_texture_cache_flush(s->cache);
}

// Tries the buffer as a ready texture, then through the cache, then as a surface. Answers the
// texture's name, 0 on failure, or -1 when the picture lies in the two plane textures, whose names
// platform_gettexids gives.
long platform_srctexfrombuffer(platform_source *s, pxb_buffer *buffer, long *width, long *height)
{
    s->destination_enabled = false;
    pxb_buffer *&slot = s->destination_enabled ? s->destination_texture : s->source_texture;
    if (pxb_buffer_is_texture(buffer)) {
        hold(slot, buffer);
        *width = pxb_buffer_width(buffer);
        *height = pxb_buffer_height(buffer);
        return long(pxb_texture_name(buffer));
    }
    if (!s->cache) {
        pxb_log("No video texture cache");
        return 0;
    }
    if (!buffer)
        return 0;
    *width = pxb_buffer_width(buffer);
    *height = pxb_buffer_height(buffer);
    gl::call<gl::slot_ActiveTextureARB>(GLenum(GL_TEXTURE0));
    if (pxb_buffer *made = pxb_texture_cache_make_texture(s->cache, buffer)) {
        hold(slot, made);
        // hold took its own reference, so the one that came with the new texture is dropped and
        // the slot keeps exactly one.
        pxb_buffer_release(made);
        return long(pxb_texture_name(slot));
    }
    // The plane textures read the surface's own memory, not a copy, so the buffer is retained
    // until another replaces it or the source is freed.
    hold(s->current_image, buffer);
    pxb_surface *surface = pxb_buffer_surface(buffer);
    if (!surface) {
        pxb_log("Unable to create GL Texture from PixelBuffer\n");
        hold(s->current_image, nullptr);
        return 0;
    }
    // The loop below has formats for just two planes, luma and chroma, so other pixel formats are
    // turned away.
    if (pxb_buffer_format(buffer) != PXB_FORMAT_420V) {
        pxb_log("Unable to create GL Texture from PixelBuffer - incompatible pixel format");
        return 0;
    }
    if (!s->plane_textures[0])
        glGenTextures(2, s->plane_textures);
    // For a 1920x1080 buffer, plane 0 is 1920x1080 in GL_RED and plane 1 is 960x540 in GL_RG.
    for (long plane = 0; plane < pxb_buffer_plane_count(buffer); ++plane) {
        const GLenum format = surface_formats[plane];
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, s->plane_textures[plane]);
        const int error = pxb_surface_teximage(surface, GL_TEXTURE_RECTANGLE_ARB, GLint(format),
                                               pxb_buffer_plane_width(buffer, plane),
                                               pxb_buffer_plane_height(buffer, plane), format, GL_UNSIGNED_BYTE, plane);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        if (error) {
            pxb_log("Error at CGLTexImageIOSurface2D %d", error);
            return 0;
        }
    }
    return -1;
}

// These three describe the texture held in source_texture, so they must be asked before
// platform_flush empties it.
GLenum platform_getsrctarget(const platform_source *s) { return pxb_texture_target(s->source_texture); }
bool platform_issrcflipped(const platform_source *s) { return pxb_texture_flipped(s->source_texture); }
unsigned platform_getsrcname(const platform_source *s) { return pxb_texture_name(s->source_texture); }

void platform_gettexids(const platform_source *s, GLuint ids[2])
{
    ids[0] = s->plane_textures[0];
    ids[1] = s->plane_textures[1];
}

} // namespace vxl::frame

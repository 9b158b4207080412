// Pixel buffers, texture buffers, the texture cache and the system log.
#include "pixelbuf.h"

// Keeps reference-counted pixel buffers in ordinary memory, uploads them to GL textures and passes
// log lines to a replaceable sink. A buffer's planes reach GL in two ways: through its surface
// into a texture the caller has bound, or, for BGRA, through a texture cache that makes a new
// rectangle texture. Such a texture is itself a buffer, with a GL name in place of planes, and is
// held by cache and caller alike until a flush or the cache's release drops the cache's hold. The
// cache makes and deletes GL names only while the EGL context it was created in is current.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

// Has no count of its own: it is a member of its buffer and lives just as long, so whoever keeps a
// surface must keep the buffer retained.
struct pxb_surface {
    pxb_buffer *owner;
};

struct pxb_buffer {
    struct plane {
        long width = 0, height = 0, bytes_per_row = 0;
        unsigned char *address = nullptr;
    };
    std::atomic<long> references{1};
    uint32_t format = 0;
    long width = 0, height = 0;
    // One block for all planes. Their addresses point into it, so it must not be resized once they
    // are set.
    std::vector<unsigned char> memory;
    plane planes[2];
    long plane_count = 0;
    bool on_surface = false;
    pxb_surface surface{this};
    // A texture buffer's GL texture.
    bool is_texture = false;
    // Deleting the buffer makes no GL call, so the cache deletes or zeroes this name before it
    // drops its own reference.
    GLuint name = 0;
};

struct pxb_texture_cache {
    EGLContext context;
    std::vector<pxb_buffer *> textures; // each held once by the cache
};

namespace {

// Rows padded to 64 bytes, as decoders hand them over.
long padded_row(long bytes) { return (bytes + 63) / 64 * 64; }

// False for a null cache too, which lets callers test this before they touch the cache.
bool context_current(const pxb_texture_cache *cache)
{
    return cache && cache->context == eglGetCurrentContext();
}

void delete_texture(pxb_buffer *texture)
{
    if (texture->name)
        glDeleteTextures(1, &texture->name);
    texture->name = 0;
}

const pxb_buffer::plane *plane_of(const pxb_buffer *buffer, long plane)
{
    return buffer && plane >= 0 && plane < buffer->plane_count ? &buffer->planes[plane] : nullptr;
}

std::mutex log_lock;
pxb_log_sink log_sink = nullptr;
void *log_user = nullptr;

} // namespace

extern "C" {

pxb_buffer *pxb_buffer_create(uint32_t format, long width, long height, int on_surface)
{
    // Large enough for any picture, small enough that no size below overflows.
    constexpr long side_max = 1L << 15;
    if ((format != PXB_FORMAT_BGRA && format != PXB_FORMAT_420V && format != PXB_FORMAT_2VUY) || width < 1 || height < 1 || width > side_max ||
        height > side_max)
        return nullptr;
    auto *b = new (std::nothrow) pxb_buffer;
    if (!b)
        return nullptr;
    b->format = format;
    b->width = width;
    b->height = height;
    b->on_surface = on_surface != 0;
    if (format != PXB_FORMAT_420V) {
        const long texel = format == PXB_FORMAT_BGRA ? 4 : 2;
        b->planes[0] = {width, height, padded_row(width * texel), nullptr};
        b->plane_count = 1;
    } else {
        b->planes[0] = {width, height, padded_row(width), nullptr};
        // One chroma sample pair covers two by two pixels, with odd sizes rounded up: a 101 by 101
        // picture gets 51 by 51 pairs, 102 bytes a row padded to 128.
        b->planes[1] = {(width + 1) / 2, (height + 1) / 2, padded_row((width + 1) / 2 * 2), nullptr};
        b->plane_count = 2;
    }
    size_t total = 0;
    for (long i = 0; i < b->plane_count; ++i)
        total += size_t(b->planes[i].bytes_per_row) * size_t(b->planes[i].height);
    try {
        b->memory.assign(total, 0);
    } catch (const std::bad_alloc &) {
        delete b;
        return nullptr;
    }
    // Planes follow each other without a gap: in that 101 by 101 picture the chroma starts at 128
    // * 101 = 12928.
    size_t offset = 0;
    for (long i = 0; i < b->plane_count; ++i) {
        b->planes[i].address = b->memory.data() + offset;
        offset += size_t(b->planes[i].bytes_per_row) * size_t(b->planes[i].height);
    }
    return b;
}

pxb_buffer *pxb_buffer_retain(pxb_buffer *buffer)
{
    if (buffer)
        buffer->references.fetch_add(1, std::memory_order_relaxed);
    return buffer;
}

// The count before the subtraction is tested, so the thread that takes it from 1 to 0 deletes.
// Acquire-release ordering makes the other holders' earlier writes visible to it first.
void pxb_buffer_release(pxb_buffer *buffer)
{
    if (buffer && buffer->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete buffer;
}

long pxb_buffer_retain_count(const pxb_buffer *buffer) { return buffer ? buffer->references.load() : 0; }
uint32_t pxb_buffer_format(const pxb_buffer *buffer) { return buffer ? buffer->format : 0; }
long pxb_buffer_width(const pxb_buffer *buffer) { return buffer ? buffer->width : 0; }
long pxb_buffer_height(const pxb_buffer *buffer) { return buffer ? buffer->height : 0; }
long pxb_buffer_plane_count(const pxb_buffer *buffer) { return buffer ? buffer->plane_count : 0; }

long pxb_buffer_plane_width(const pxb_buffer *buffer, long plane)
{
    const auto *p = plane_of(buffer, plane);
    return p ? p->width : 0;
}
long pxb_buffer_plane_height(const pxb_buffer *buffer, long plane)
{
    const auto *p = plane_of(buffer, plane);
    return p ? p->height : 0;
}
long pxb_buffer_plane_bytes_per_row(const pxb_buffer *buffer, long plane)
{
    const auto *p = plane_of(buffer, plane);
    return p ? p->bytes_per_row : 0;
}
void *pxb_buffer_plane_address(pxb_buffer *buffer, long plane)
{
    const auto *p = plane_of(buffer, plane);
    return p ? p->address : nullptr;
}
pxb_surface *pxb_buffer_surface(pxb_buffer *buffer) { return buffer && buffer->on_surface ? &buffer->surface : nullptr; }

int pxb_buffer_is_texture(const pxb_buffer *buffer) { return buffer && buffer->is_texture; }
unsigned pxb_texture_name(const pxb_buffer *buffer) { return buffer && buffer->is_texture ? buffer->name : 0; }
unsigned pxb_texture_target(const pxb_buffer *buffer)
{
    return buffer && buffer->is_texture ? GL_TEXTURE_RECTANGLE_ARB : 0;
}
int pxb_texture_flipped(const pxb_buffer *buffer) { return buffer && buffer->is_texture; }

pxb_texture_cache *pxb_texture_cache_create(void)
{
    const EGLContext context = eglGetCurrentContext();
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    return new (std::nothrow) pxb_texture_cache{context, {}};
}

// Textures a caller still holds outlive the cache as buffers, but their name reads 0 from here on.
void pxb_texture_cache_release(pxb_texture_cache *cache)
{
    if (!cache)
        return;
    const bool current = context_current(cache);
    for (pxb_buffer *t : cache->textures) {
        if (current)
            delete_texture(t);
        t->name = 0;
        pxb_buffer_release(t);
    }
    delete cache;
}

pxb_buffer *pxb_texture_cache_make_texture(pxb_texture_cache *cache, pxb_buffer *buffer)
{
    if (!context_current(cache) || !buffer || buffer->is_texture || buffer->format != PXB_FORMAT_BGRA)
        return nullptr;
    auto *t = new (std::nothrow) pxb_buffer;
    if (!t)
        return nullptr;
    try {
        // Entered in the list before any GL call, so that when the list cannot grow there is no GL
        // name to undo.
        cache->textures.push_back(t);
    } catch (const std::bad_alloc &) {
        delete t;
        return nullptr;
    }
    // No planes are set, so the plane functions answer 0 or null for a texture.
    t->format = buffer->format;
    t->width = buffer->width;
    t->height = buffer->height;
    t->is_texture = true;
    t->references.store(2); // the cache's and the caller's
    const auto &p = buffer->planes[0];
    glGenTextures(1, &t->name);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, t->name);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, not bytes: a BGRA row 100 wide is 400 bytes padded to
    // 448, so 448 / 4 = 112.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(p.bytes_per_row / 4));
    // GL copies the pixels during this call; later changes to the source buffer do not show in the
    // texture.
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, GLsizei(p.width), GLsizei(p.height), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, p.address);
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    return t;
}

void pxb_texture_cache_flush(pxb_texture_cache *cache)
{
    if (!cache)
        return;
    const bool current = context_current(cache);
    std::erase_if(cache->textures, [&](pxb_buffer *t) {
        // A count of 1 means that only the cache still holds the texture, so the release below
        // deletes it; any other stays listed for a later flush.
        if (t->references.load() != 1)
            return false;
        if (current)
            delete_texture(t);
        pxb_buffer_release(t);
        return true;
    });
}

long pxb_texture_cache_texture_count(const pxb_texture_cache *cache)
{
    return cache ? long(cache->textures.size()) : 0;
}

// Fills the texture bound to the target from one plane, whose size must be matched exactly.
// Answers -1 when the arguments are refused before any GL call, otherwise the GL error code, 0 for
// success.
int pxb_surface_teximage(pxb_surface *surface, unsigned target, int internal_format, long width, long height,
                         unsigned format, unsigned type, long plane)
{
    const auto *p = surface ? plane_of(surface->owner, plane) : nullptr;
    if (!p || width != p->width || height != p->height || type != GL_UNSIGNED_BYTE)
        return -1;
    const long components = format == GL_RG ? 2 : format == GL_RED ? 1 : 0;
    if (!components || p->bytes_per_row % components)
        return -1;
    // Clears errors left by earlier calls, so that the code returned belongs to this upload.
    while (glGetError() != GL_NO_ERROR) {
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(p->bytes_per_row / components));
    glTexImage2D(target, 0, internal_format, GLsizei(width), GLsizei(height), 0, format, type, p->address);
    glPopClientAttrib();
    return int(glGetError());
}

// Takes the lock that pxb_log holds while it calls the sink, so once this returns the previous
// sink is no longer running and its user data is out of use here.
void pxb_log_set_sink(pxb_log_sink sink, void *user)
{
    std::lock_guard hold(log_lock);
    log_sink = sink;
    log_user = user;
}

// Lines longer than 1023 characters are cut. The sink runs with the lock held, so lines arrive one
// at a time, and a sink must not call pxb_log or pxb_log_set_sink itself: the mutex is not
// recursive.
void pxb_log(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard hold(log_lock);
    if (log_sink)
        log_sink(line, log_user);
    else
        std::fprintf(stderr, "%s\n", line);
}

} // extern "C"

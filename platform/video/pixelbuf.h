/* Decoded-frame buffers as video engines hand them over: reference-counted
   pixel buffers ("BGRA", the two-plane 4:2:0 "420v" and the packed 4:2:2
   "2vuy", which no texture path takes) with per-plane
   size, bytes per row and address, optionally backed by a surface; buffers
   that are GL textures; a texture cache on the current EGL context that
   makes rectangle textures of BGRA buffers; the upload of one surface plane
   into the bound texture; and the system log. Everything but the log and
   reference counts runs on the drawing thread. */
#ifndef VXLVIDEO_PIXELBUF_H
#define VXLVIDEO_PIXELBUF_H

#include <stddef.h>
#include <stdint.h>

#if defined(VXLVIDEO_BUILDING)
#define PXB_API __attribute__((visibility("default")))
#else
#define PXB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PXB_FOURCC(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))
#define PXB_FORMAT_BGRA PXB_FOURCC('B', 'G', 'R', 'A')
#define PXB_FORMAT_420V PXB_FOURCC('4', '2', '0', 'v')
#define PXB_FORMAT_2VUY PXB_FOURCC('2', 'v', 'u', 'y')

typedef struct pxb_buffer pxb_buffer;
typedef struct pxb_surface pxb_surface;
typedef struct pxb_texture_cache pxb_texture_cache;

/* A buffer of the format, cleared, with one reference; null for another
   format, a size below 1 or too large. With on_surface its planes live on a
   surface. 420v planes: luma full size, interleaved chroma of half width and
   height rounded up. */
PXB_API pxb_buffer *pxb_buffer_create(uint32_t format, long width, long height, int on_surface);
PXB_API pxb_buffer *pxb_buffer_retain(pxb_buffer *buffer); /* null passes */
PXB_API void pxb_buffer_release(pxb_buffer *buffer);       /* null passes */
PXB_API long pxb_buffer_retain_count(const pxb_buffer *buffer);
PXB_API uint32_t pxb_buffer_format(const pxb_buffer *buffer);
PXB_API long pxb_buffer_width(const pxb_buffer *buffer);
PXB_API long pxb_buffer_height(const pxb_buffer *buffer);
PXB_API long pxb_buffer_plane_count(const pxb_buffer *buffer);
PXB_API long pxb_buffer_plane_width(const pxb_buffer *buffer, long plane);  /* 0 past the planes */
PXB_API long pxb_buffer_plane_height(const pxb_buffer *buffer, long plane);
PXB_API long pxb_buffer_plane_bytes_per_row(const pxb_buffer *buffer, long plane);
PXB_API void *pxb_buffer_plane_address(pxb_buffer *buffer, long plane);     /* null past the planes */
PXB_API pxb_surface *pxb_buffer_surface(pxb_buffer *buffer);                /* null without one */

/* A texture buffer: one the cache made. Name, target and flip of its GL
   texture; 0 for another buffer. Its encoded size is the buffer's size. */
PXB_API int pxb_buffer_is_texture(const pxb_buffer *buffer);
PXB_API unsigned pxb_texture_name(const pxb_buffer *buffer);
PXB_API unsigned pxb_texture_target(const pxb_buffer *buffer);
PXB_API int pxb_texture_flipped(const pxb_buffer *buffer);

/* A cache on the current EGL context; null when none is current. */
PXB_API pxb_texture_cache *pxb_texture_cache_create(void);
/* Deletes every texture the cache made, then the cache; null passes. */
PXB_API void pxb_texture_cache_release(pxb_texture_cache *cache);
/* A texture buffer (one reference, for the caller) holding a copy of a BGRA
   buffer in a rectangle texture, rows top first so the texture is flipped;
   null for another format or without the cache's context current. */
PXB_API pxb_buffer *pxb_texture_cache_make_texture(pxb_texture_cache *cache, pxb_buffer *buffer);
/* Deletes the GL textures of the texture buffers nobody else holds. */
PXB_API void pxb_texture_cache_flush(pxb_texture_cache *cache);
PXB_API long pxb_texture_cache_texture_count(const pxb_texture_cache *cache);

/* Copies one plane of the surface into the texture bound on the target:
   0, or the GL error; -1 for a plane the surface does not have or a size
   other than the plane's. */
PXB_API int pxb_surface_teximage(pxb_surface *surface, unsigned target, int internal_format, long width,
                                 long height, unsigned format, unsigned type, long plane);

/* The system log: lines go to the sink, else to stderr. */
typedef void (*pxb_log_sink)(const char *line, void *user);
PXB_API void pxb_log_set_sink(pxb_log_sink sink, void *user);
PXB_API void pxb_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif

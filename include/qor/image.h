/* Image surfaces, image files and the image object "sketch_image". */
#ifndef QOR_IMAGE_H
#define QOR_IMAGE_H

#include "qor/path.h"

QOR_BEGIN_DECLS

/* A surface holds 32-bit pixels, rows of row-bytes bytes. In memory a pixel is
   blue, green, red, alpha (one little-endian ARGB word), colour premultiplied
   by alpha. Its pixels never move while it lives. */
typedef struct qor_jsurface qor_jsurface;

/* Pixel formats of surfaces; only the premultiplied ARGB words above. */
enum { QOR_JGRAPHICS_FORMAT_ARGB32 = 0 };

/* Called once with its argument when a surface that took a buffer is destroyed. */
typedef void (*qor_jsurface_freefun)(void *arg);

/* A surface over the caller's pixels. It takes the buffer: destroying it calls
   freefun(freearg) when freefun is given. Null, the buffer not taken, for a
   null buffer, another format, a width or height below 1 or row bytes below
   4 x width. */
QOR_API qor_jsurface *jgraphics_image_surface_create_for_data(unsigned char *data, long format, long width,
                                                              long height, long rowbytes,
                                                              qor_jsurface_freefun freefun, void *freearg);
QOR_API void jgraphics_surface_destroy(qor_jsurface *s);
/* 0 for a null surface. */
QOR_API long jgraphics_image_surface_get_width(const qor_jsurface *s);
QOR_API long jgraphics_image_surface_get_height(const qor_jsurface *s);

/* The address of pixel (x, y), the row bytes and the bytes per pixel (4) of a
   region; *data null when the region does not lie within the surface. Pair
   each lock with an unlock of the address it gave. */
QOR_API void jgraphics_image_surface_lockpixels_readonly(qor_jsurface *s, long x, long y, long width,
                                                         long height, const unsigned char **data,
                                                         long *rowbytes, long *bytes_per_pixel);
QOR_API void jgraphics_image_surface_unlockpixels_readonly(qor_jsurface *s, const unsigned char *data);

/* Write the surface as a file named in the folder, replacing one that is
   there; a file not wholly written is removed. PNG keeps the alpha (colour
   un-premultiplied) and records the resolution when dpi is above 0; JPEG,
   having no alpha, holds the colour as the surface shows it over black.
   Answer 0 or a host error. */
QOR_API qor_err jgraphics_image_surface_writepng(qor_jsurface *s, const char *filename, short path, long dpi);
QOR_API qor_err jgraphics_image_surface_writejpeg(qor_jsurface *s, const char *filename, short path);

/* TIFF compression schemes of the system's image output. */
enum { QOR_TIFF_COMPRESSION_NONE = 1, QOR_TIFF_COMPRESSION_LZW = 5 };

/* The system's image output: writes pixels laid out as a surface's (row bytes
   at least 4 x width) to the absolute file name as an RGBA TIFF whose alpha is
   associated (premultiplied), with the compression scheme. Answers as the
   surface writers. */
QOR_API qor_err qor_image_write_tiff(const char *fullname, const unsigned char *pixels, long width, long height,
                                     long rowbytes, long compression);

/* The host's image object, class "sketch_image" in the namespace "nobox":
   created with one symbol, the absolute name of a PNG, JPEG or TIFF file (the
   format is told by the file's first bytes); creation answers null when the
   file cannot be read or holds more than 2^30 bytes of pixels. Its private
   message "get_image_surface_no_premultiply" answers its surface, owned and
   freed by the image object. The file's colour is premultiplied by its alpha
   once, on reading, like every surface's, and nothing more is done to it; a
   TIFF with premultiplied alpha is taken as it is.
   The host makes the class at start-up. */

QOR_END_DECLS

#endif

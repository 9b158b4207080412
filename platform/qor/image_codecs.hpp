// The surface record and the file codecs behind the image calls.
#pragma once

#include "qor/image.h"

#include <cstdio>

struct qor_jsurface {
    unsigned char *data;
    long width, height, rowbytes;
    qor_jsurface_freefun freefun;
    void *freearg;
};

namespace qor::image {

// Pixels a reader allocates, at most: a header may claim any size, and no
// surface larger than the largest matrix is of use.
constexpr long max_bytes = 1L << 30;

// A surface of zeroed pixels of its own (row bytes 4 x width); null when the
// extents are below 1, too large or the memory cannot be had.
qor_jsurface *new_surface(long width, long height);

// Straight colour to premultiplied and back, rounded to nearest.
inline unsigned char premultiply(unsigned c, unsigned a)
{
    return static_cast<unsigned char>((c * a + 127) / 255);
}
inline unsigned char unpremultiply(unsigned c, unsigned a)
{
    if (a == 0)
        return 0;
    unsigned v = (c * 255 + a / 2) / a;
    return static_cast<unsigned char>(v > 255 ? 255 : v);
}

// Readers of a file open at its start: a new surface, or null when the file
// is damaged or too large. The TIFF reader opens the file by its name.
qor_jsurface *read_png(std::FILE *f);
qor_jsurface *read_jpeg(std::FILE *f);
qor_jsurface *read_tiff(const char *fullname);

// Writers into a file open for writing; false on failure.
bool write_png(std::FILE *f, const qor_jsurface &s, long dpi);
bool write_jpeg(std::FILE *f, const qor_jsurface &s);

} // namespace qor::image

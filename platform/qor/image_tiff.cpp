// TIFF files: the system's image output, and reading into surfaces.
#include "image_codecs.hpp"
#include "runtime.hpp"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// libtiff prints its errors and warnings unless told otherwise; the callers
// report failure by their answers.
int quiet(TIFF *, void *, const char *, const char *, va_list)
{
    // Nonzero tells libtiff that the message was dealt with, so its global handler is not called
    // as well.
    return 1;
}

TIFF *open_quietly(const char *fullname, const char *mode)
{
    TIFFOpenOptions *o = TIFFOpenOptionsAlloc();
    if (!o)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(o, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(o, quiet, nullptr);
    TIFF *t = TIFFOpenExt(fullname, mode, o);
    // The options are needed just for the open, and are freed whether or not it succeeded.
    TIFFOpenOptionsFree(o);
    return t;
}

bool write_rows(TIFF *t, const unsigned char *pixels, long width, long height, long rowbytes, long compression)
{
    // Marks the fourth sample as alpha already multiplied into the colour, which lets the pixels
    // be written without dividing it out.
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    // The chain stops at the first field refused. The strip size comes last because libtiff works
    // it out from the size, sample layout and compression set before it.
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(compression)) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    // Each row is reordered from blue first to red first in this buffer, so the caller's pixels
    // stay untouched and any padding after them is left out.
    std::vector<unsigned char> row(size_t(width) * 4);
    for (long y = 0; ok && y < height; ++y) {
        const unsigned char *p = pixels + y * rowbytes;
        for (long x = 0; x < width; ++x, p += 4) {
            unsigned char *q = &row[size_t(x) * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
        ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
    }
    // TIFFClose returns nothing, so the flush is what shows whether the last strip and the
    // directory could be written.
    return ok && TIFFFlush(t) == 1;
}

} // namespace

namespace qor::image {

qor_jsurface *read_tiff(const char *fullname)
{
    TIFF *t = open_quietly(fullname, "r");
    if (!t)
        return nullptr;
    uint32_t width = 0, height = 0;
    qor_jsurface *s = nullptr;
    // A file lacking either size field leaves s null, as does a size that new_surface refuses.
    if (TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
        s = new_surface(long(width), long(height));
    // The pixels arrive as words of red in the low byte to alpha in the high
    // byte, premultiplied whatever the file's alpha is; surfaces want blue first.
    if (s && !TIFFReadRGBAImageOriented(t, width, height, reinterpret_cast<uint32_t *>(s->data),
                                        ORIENTATION_TOPLEFT, 0)) {
        // Decoding may have stopped partway, so the partly filled surface is dropped.
        jgraphics_surface_destroy(s);
        s = nullptr;
    }
    TIFFClose(t);
    // One run over all the bytes is enough, as new_surface makes rows without padding. Opaque red
    // goes from 255, 0, 0, 255 to 0, 0, 255, 255.
    if (s)
        for (unsigned char *p = s->data, *end = p + s->rowbytes * s->height; p < end; p += 4)
            std::swap(p[0], p[2]);
    return s;
}

} // namespace qor::image

extern "C" {

QOR_API qor_err qor_image_write_tiff(const char *fullname, const unsigned char *pixels, long width, long height,
                                     long rowbytes, long compression)
{
    if (!fullname || !pixels)
        return QOR_ERR_INVALID_PTR;
    // All of this is tested before the open, because mode "w" empties an existing file. The
    // compression limit keeps the cast to 16 bits from changing the value.
    if (width < 1 || height < 1 || width > rowbytes / 4 || width > long(UINT32_MAX) || height > long(UINT32_MAX) ||
        compression < 1 || compression > 0xFFFF || !TIFFIsCODECConfigured(uint16_t(compression)))
        return QOR_ERR_GENERIC;
    if (!qor::file_allowed(fullname, true))
        return QOR_ERR_GENERIC;
    TIFF *t = open_quietly(fullname, "w");
    if (!t)
        return QOR_ERR_IO;
    bool ok = write_rows(t, pixels, width, height, rowbytes, compression);
    // Closed on both paths, before the file is either removed or reported as written.
    TIFFClose(t);
    if (!ok) {
        std::remove(fullname);
        return QOR_ERR_IO;
    }
    qor::file_written(fullname);
    return QOR_ERR_NONE;
}

} // extern "C"

// PNG files to and from surfaces. libpng reports errors by a long jump back
// to the setjmp of the call: nothing with a destructor is made or changed
// between the two, and what the error path reads is volatile.
#include "image_codecs.hpp"

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Turns PNG files into premultiplied blue, green, red, alpha surfaces, and writes such surfaces
// back as 8-bit RGBA with straight colour. Both directions share the two handlers: on_error jumps
// to the setjmp of the running call, whose block frees what was made so far and answers null or
// false, while warnings are dropped.
[[noreturn]] void on_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

} // namespace

namespace qor::image {

qor_jsurface *read_png(std::FILE *f)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    qor_jsurface *volatile s = nullptr;
    png_bytep *volatile rows = nullptr;
    // Reached when a struct could not be made, or by a jump from any later libpng error. s and
    // rows are null until set, so the cleanup works at every stage.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        jgraphics_surface_destroy(s);
        std::free(rows);
        return nullptr;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // Every kind of PNG becomes 8-bit blue, green, red, alpha.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Images without alpha get 255 as their fourth byte; those that have alpha keep it.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const long width = long(png_get_image_width(png, info));
    const long height = long(png_get_image_height(png, info));
    // The rows are decoded straight into the surface, so a layout other than 4 bytes a pixel would
    // overrun or misplace them.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unusable layout");
    s = new_surface(width, height);
    rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * size_t(height)));
    if (!s || !rows)
        png_error(png, "too large");
    for (long y = 0; y < height; ++y)
        rows[y] = s->data + y * s->rowbytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    // PNG colour is straight, so it is multiplied by alpha here: 200 at alpha 128 becomes (25600 +
    // 127) / 255 = 100.
    for (long y = 0; y < height; ++y)
        for (unsigned char *p = s->data + y * s->rowbytes, *end = p + width * 4; p < end; p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = premultiply(p[c], p[3]);
    return s;
}

bool write_png(std::FILE *f, const qor_jsurface &s, long dpi)
{
    // Made before the setjmp, so that a jump does not skip its destructor.
    std::vector<png_byte> row(size_t(s.width) * 4);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0 && dpi <= 1000000) {
        // PNG stores pixels per metre and an inch is 0.0254 m: 72 dpi gives 2834.6, written as
        // 2835.
        auto per_metre = png_uint_32(std::lround(double(dpi) / 0.0254));
        png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, info);
    for (long y = 0; y < s.height; ++y) {
        const unsigned char *p = s.data + y * s.rowbytes;
        for (long x = 0; x < s.width; ++x, p += 4) {
            png_byte *q = &row[size_t(x) * 4];
            // Blue and red change places, and the division brings back straight colour within
            // rounding: 100 at alpha 128 gives 199.
            q[0] = unpremultiply(p[2], p[3]);
            q[1] = unpremultiply(p[1], p[3]);
            q[2] = unpremultiply(p[0], p[3]);
            q[3] = p[3];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace qor::image

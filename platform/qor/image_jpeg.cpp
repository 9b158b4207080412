// JPEG files to and from surfaces. libjpeg reports errors through error_exit,
// which jumps back to the setjmp of the call; what the error path reads is
// volatile.
#include "image_codecs.hpp"

#include <csetjmp>
#include <jpeglib.h>

namespace {

// The quality of written files, with full colour resolution: an exported
// matrix is looked at closely, often at a few pixels.
constexpr int write_quality = 95;

struct jpeg_failure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<jpeg_failure *>(c->err)->jump, 1);
}

void on_message(j_common_ptr, int) {}

void quiet_errors(jpeg_failure &fail)
{
    jpeg_std_error(&fail.mgr);
    fail.mgr.error_exit = on_error;
    fail.mgr.emit_message = on_message;
}

} // namespace

namespace qor::image {

qor_jsurface *read_jpeg(std::FILE *f)
{
    jpeg_decompress_struct d{};
    jpeg_failure fail;
    quiet_errors(fail);
    d.err = &fail.mgr;
    qor_jsurface *volatile s = nullptr;
    if (setjmp(fail.jump)) {
        jpeg_destroy_decompress(&d);
        jgraphics_surface_destroy(s);
        return nullptr;
    }
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA; // alpha 255
    jpeg_start_decompress(&d);
    s = new_surface(long(d.output_width), long(d.output_height));
    if (!s)
        std::longjmp(fail.jump, 1);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = s->data + long(d.output_scanline) * s->rowbytes;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return s;
}

bool write_jpeg(std::FILE *f, const qor_jsurface &s)
{
    if (s.width > JPEG_MAX_DIMENSION || s.height > JPEG_MAX_DIMENSION)
        return false;
    jpeg_compress_struct c{};
    jpeg_failure fail;
    quiet_errors(fail);
    c.err = &fail.mgr;
    if (setjmp(fail.jump)) {
        jpeg_destroy_compress(&c);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(s.width);
    c.image_height = JDIMENSION(s.height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX; // premultiplied colour is the image over black
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, write_quality, TRUE);
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = s.data + long(c.next_scanline) * s.rowbytes;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return true;
}

} // namespace qor::image

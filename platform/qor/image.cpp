// Image surfaces, writing them to files by folder and name, and the image
// object "sketch_image" that reads a file into a surface.
#include "image_codecs.hpp"
#include "internal.hpp"
#include "runtime.hpp"

#include <cstring>
#include <new>

namespace {

// The full name of a file in a folder, or false.
bool full_name(short path, const char *filename, char (&out)[QOR_MAX_PATH_CHARS])
{
    return filename && *filename && path_topotentialname(path, filename, out, 0) == 0;
}

// The steps shared by the writers: resolve the name, ask leave, open, let write fill the file,
// close. The writer gets an open stream and must leave it open, as the close here is part of the
// result.
template <class Writer> qor_err write_file(qor_jsurface *s, const char *filename, short path, Writer write)
{
    char full[QOR_MAX_PATH_CHARS];
    if (!s || !filename)
        return QOR_ERR_INVALID_PTR;
    if (!full_name(path, filename, full))
        return QOR_ERR_NOT_FOUND;
    if (!qor::file_allowed(full, true))
        return QOR_ERR_GENERIC;
    std::FILE *f = std::fopen(full, "wb");
    if (!f)
        return QOR_ERR_IO;
    bool ok = write(f, *s);
    // fclose stands first so that the file is closed even after a failed write. Its answer counts
    // because buffered bytes may only reach the disk, and fail, at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        // A half-written file is removed, so a failed call leaves no broken image under that name.
        std::remove(full);
        return QOR_ERR_IO;
    }
    qor::file_written(full);
    return QOR_ERR_NONE;
}

// The format is told by the first bytes, whatever the name says.
qor_jsurface *read_image_file(const char *fullname)
{
    if (!qor::file_allowed(fullname, false))
        return nullptr;
    std::FILE *f = std::fopen(fullname, "rb");
    if (!f)
        return nullptr;
    unsigned char head[4] = {};
    size_t got = std::fread(head, 1, sizeof head, f);
    // The decoders expect the file at its start, so the bytes used for the test are given back.
    std::rewind(f);
    qor_jsurface *s = nullptr;
    // The count is tested too, so a file shorter than its signature matches nothing and gives a
    // null surface.
    if (got == 4 && std::memcmp(head, "\x89PNG", 4) == 0)
        s = qor::image::read_png(f);
    else if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        s = qor::image::read_jpeg(f);
    else if (got == 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0))
        s = qor::image::read_tiff(fullname);
    std::fclose(f);
    return s;
}

// The object owns its surface from creation until sketch_image_free.
struct sketch_image {
    qor_object ob;
    qor_jsurface *surface;
};

qor_class *image_class = nullptr;

void *sketch_image_new(qor_symbol *name)
{
    if (!name)
        return nullptr;
    // The file is read before the object is made, so an unreadable one needs no object cleaned up;
    // if the object then fails, the surface has to be destroyed by hand.
    qor_jsurface *s = read_image_file(name->s_name);
    if (!s)
        return nullptr;
    auto *x = static_cast<sketch_image *>(object_alloc(image_class));
    if (!x) {
        jgraphics_surface_destroy(s);
        return nullptr;
    }
    x->surface = s;
    return x;
}

void sketch_image_free(sketch_image *x)
{
    jgraphics_surface_destroy(x->surface);
    x->surface = nullptr;
}

// Hands out the object's own surface, not a copy: the caller must not destroy it or use it after
// the object is freed.
qor_jsurface *sketch_image_surface(sketch_image *x)
{
    return x->surface;
}

} // namespace

namespace qor::image {

qor_jsurface *new_surface(long width, long height)
{
    // Dividing instead of multiplying keeps the test itself from overflowing. max_bytes / 4 is
    // 268435456 pixels, so a height of 16384 allows a width of up to 16384.
    if (width < 1 || height < 1 || width > max_bytes / 4 / height)
        return nullptr;
    auto *data = static_cast<unsigned char *>(sysmem_newptrclear(width * 4 * height));
    if (!data)
        return nullptr;
    qor_jsurface *s = jgraphics_image_surface_create_for_data(data, QOR_JGRAPHICS_FORMAT_ARGB32, width, height,
                                                              width * 4, sysmem_freeptr, data);
    // No surface was made to take over the pixels, so they are still ours to free.
    if (!s)
        sysmem_freeptr(data);
    return s;
}

} // namespace qor::image

extern "C" {

QOR_API qor_jsurface *jgraphics_image_surface_create_for_data(unsigned char *data, long format, long width,
                                                              long height, long rowbytes,
                                                              qor_jsurface_freefun freefun, void *freearg)
{
    // Rows may be padded but not short: a width of 10 needs rowbytes of at least 40.
    if (!data || format != QOR_JGRAPHICS_FORMAT_ARGB32 || width < 1 || height < 1 || width > rowbytes / 4)
        return nullptr;
    // The pixels are used in place, not copied, so they must outlive the surface. If this returns
    // null, freefun has not been called and the caller still holds them.
    return new (std::nothrow) qor_jsurface{data, width, height, rowbytes, freefun, freearg};
}

QOR_API void jgraphics_surface_destroy(qor_jsurface *s)
{
    if (!s)
        return;
    // Without a freefun the pixels stay with whoever supplied them.
    if (s->freefun)
        s->freefun(s->freearg);
    delete s;
}

QOR_API long jgraphics_image_surface_get_width(const qor_jsurface *s)
{
    return s ? s->width : 0;
}

QOR_API long jgraphics_image_surface_get_height(const qor_jsurface *s)
{
    return s ? s->height : 0;
}

QOR_API void jgraphics_image_surface_lockpixels_readonly(qor_jsurface *s, long x, long y, long width,
                                                         long height, const unsigned char **data,
                                                         long *rowbytes, long *bytes_per_pixel)
{
    if (!data)
        return;
    // The extent is subtracted from the surface size because x + width could overflow. On a
    // surface 100 wide, x 90 with width 10 fits and width 11 does not; an empty area is allowed.
    bool inside = s && x >= 0 && y >= 0 && width >= 0 && height >= 0 && x <= s->width - width &&
                  y <= s->height - height;
    *data = inside ? s->data + y * s->rowbytes + x * 4 : nullptr;
    if (rowbytes)
        *rowbytes = inside ? s->rowbytes : 0;
    if (bytes_per_pixel)
        *bytes_per_pixel = inside ? 4 : 0;
}

// The pixels never move, so there is nothing to release.
QOR_API void jgraphics_image_surface_unlockpixels_readonly(qor_jsurface *, const unsigned char *) {}

QOR_API qor_err jgraphics_image_surface_writepng(qor_jsurface *s, const char *filename, short path, long dpi)
{
    return write_file(s, filename, path,
                      [dpi](std::FILE *f, const qor_jsurface &sf) { return qor::image::write_png(f, sf, dpi); });
}

QOR_API qor_err jgraphics_image_surface_writejpeg(qor_jsurface *s, const char *filename, short path)
{
    return write_file(s, filename, path, qor::image::write_jpeg);
}

} // extern "C"

namespace qor {

// Must run before a sketch_image is made, since sketch_image_new allocates from image_class.
void image_setup()
{
    qor_class *k = make_class_record("sketch_image", QOR_METHOD(sketch_image_new), QOR_METHOD(sketch_image_free),
                                     sizeof(sketch_image), "\x03");
    class_addmethod(k, QOR_METHOD(sketch_image_surface), "get_image_surface_no_premultiply", QOR_A_CANT, 0);
    register_class(gensym("nobox"), k);
    image_class = k;
}

} // namespace qor

// The bitmap record: a picture in memory with its size, pitch, planes and
// format code, laid out as the video engines read and write it.
#include "vexil/memory.h"
#include "vexil/video.h"

#include <cstddef>

static_assert(offsetof(_vxl_bitmap, width) == 32 && offsetof(_vxl_bitmap, height) == 40 &&
              offsetof(_vxl_bitmap, rowbytes) == 48 && offsetof(_vxl_bitmap, data) == 56 &&
              offsetof(_vxl_bitmap, planes) == 64 && offsetof(_vxl_bitmap, locked) == 88 &&
              offsetof(_vxl_bitmap, ownsdata) == 89 && offsetof(_vxl_bitmap, format) == 90 &&
              offsetof(_vxl_bitmap, planecount) == 91 && offsetof(_vxl_bitmap, planestrides) == 96 &&
              sizeof(_vxl_bitmap) == 120);

namespace {

constexpr int8_t bgra_format = 4;

void release_owned(_vxl_bitmap *b)
{
    if (b->ownsdata && b->data)
        vxl_disposeptr(b->data);
    b->ownsdata = 0;
}

// The bytes of height rows of rowbytes, or 0 when that is not a positive
// size a block can have.
long picture_bytes(const _vxl_bitmap *b)
{
    long bytes = 0;
    if (b->height < 1 || b->rowbytes < 1 || __builtin_mul_overflow(b->height, b->rowbytes, &bytes))
        return 0;
    return bytes;
}

} // namespace

extern "C" {

VXL_API _vxl_bitmap *vxl_bitmap_new(int64_t width, int64_t height, int64_t rowbytes, uint8_t align)
{
    if (align && __builtin_add_overflow(rowbytes, 31, &rowbytes))
        return nullptr;
    auto *b = static_cast<_vxl_bitmap *>(vxl_getbytes(long(sizeof(_vxl_bitmap))));
    if (!b)
        return nullptr;
    // The reserved header stays as the allocator returns it.
    b->width = width;
    b->height = height;
    b->rowbytes = align ? rowbytes & ~int64_t(31) : rowbytes;
    b->data = nullptr;
    b->planes[0] = b->planes[1] = b->planes[2] = nullptr;
    b->locked = 0;
    b->ownsdata = 0;
    b->format = bgra_format;
    b->planecount = 0;
    b->planestrides[0] = b->planestrides[1] = b->planestrides[2] = 0;
    return b;
}

VXL_API void vxl_bitmap_free(_vxl_bitmap *b)
{
    if (!b)
        return;
    release_owned(b);
    vxl_freebytes(b, long(sizeof(_vxl_bitmap)));
}

// A record that owns data already gives it back first: the new block
// replaces it, and keeping both would leak the old one.
VXL_API long vxl_bitmap_allocate(_vxl_bitmap *b)
{
    if (!b)
        return 0;
    release_owned(b);
    const long bytes = picture_bytes(b);
    b->data = bytes ? static_cast<char *>(vxl_newptr(bytes)) : nullptr;
    b->planes[0] = b->data;
    if (!b->data)
        return 0;
    b->ownsdata = 1;
    b->planecount = 1;
    return 1;
}

VXL_API void vxl_bitmap_setdata(_vxl_bitmap *b, char *data)
{
    if (!b)
        return;
    release_owned(b);
    b->data = b->planes[0] = data;
    b->planecount = 1;
}

VXL_API void vxl_bitmap_setplanes(_vxl_bitmap *b, char *plane0, char *plane1, char *plane2)
{
    if (!b)
        return;
    release_owned(b);
    b->planes[0] = plane0;
    b->planes[1] = plane1;
    b->planes[2] = plane2;
    b->data = plane0;
    b->planecount = !plane1 ? 1 : !plane2 ? 2 : 3;
}

VXL_API void vxl_bitmap_setplanestrides(_vxl_bitmap *b, int64_t stride0, int64_t stride1, int64_t stride2)
{
    if (!b)
        return;
    b->planestrides[0] = stride0;
    b->planestrides[1] = stride1;
    b->planestrides[2] = stride2;
}

VXL_API long vxl_bitmap_lockplanes(_vxl_bitmap *b, char **plane0, char **plane1, char **plane2)
{
    if (!b || b->locked)
        return 0;
    b->locked = 1;
    if (!b->data)
        return 0;
    char **out[3] = {plane0, plane1, plane2};
    for (int k = 0; k < 3; ++k)
        if (out[k])
            *out[k] = b->planes[k];
    return 1;
}

VXL_API char *vxl_bitmap_lock(_vxl_bitmap *b)
{
    if (!b || b->locked)
        return nullptr;
    b->locked = 1;
    return b->data;
}

VXL_API void vxl_bitmap_release(_vxl_bitmap *b)
{
    if (b)
        b->locked = 0;
}

VXL_API int64_t vxl_bitmap_pitch(_vxl_bitmap *b)
{
    return b ? b->rowbytes : 0;
}

} // extern "C"

// What a bitmap's format code makes the frame texture read: the planes, each
// plane's size in samples and the bytes between its rows, checked against
// the bitmap before anything is uploaded.
#pragma once

#include "vexil/video.h"

#include <cstdint>

namespace vxl::frame {

enum class path { planar, two_plane, packed, four_byte, compressed };

struct plane_layout {
    long width = 0, height = 0; // texels
    long stride = 0;            // bytes from one row to the next
    const char *pixels = nullptr;
};

struct bitmap_layout {
    path kind = path::four_byte;
    int planes = 0;
    plane_layout plane[3];
};

path path_of(int8_t code);
// The layout the bitmap's code reads; false when the bitmap is smaller than
// a picture of its size needs (width or height below 1, a plane missing, a
// stride or rowbytes shorter than a row, or past any picture).
bool layout_of(const _vxl_bitmap &bitmap, bitmap_layout &out);
// Bytes of a compressed picture: 8 per 4x4 block for DXT1, 16 for DXT5.
int64_t compressed_size(long width, long height, bool dxt1);

} // namespace vxl::frame

// Bitmap layouts of the frame texture's upload paths.
#include "video/frame/frame_layout.hpp"

namespace vxl::frame {

path path_of(int8_t code)
{
    switch (code) {
    case 1:
    case 6:
    case 7:
        return path::planar;
    case 2:
        return path::two_plane;
    case 3:
        return path::packed;
    default:
        return code < 100 ? path::four_byte : path::compressed;
    }
}

namespace {

// Sides past this are no picture, nor row steps past stride_max; the bounds
// keep every product below, and every size GL is given, in range.
constexpr int64_t side_max = 1 << 16;
constexpr int64_t stride_max = side_max * 16;

// One plane of width x height texels of the given bytes, its rows stride
// apart (a stride of 0 means rows tightly packed when tight is allowed).
bool set_plane(plane_layout &p, const char *pixels, long width, long height, long texel_bytes, int64_t stride,
               bool tight)
{
    if (tight && stride == 0)
        stride = int64_t(width) * texel_bytes;
    p = {width, height, long(stride), pixels};
    return pixels && width >= 1 && height >= 1 && stride >= int64_t(width) * texel_bytes && stride <= stride_max;
}

} // namespace

bool layout_of(const _vxl_bitmap &b, bitmap_layout &out)
{
    if (b.width < 1 || b.height < 1 || b.width > side_max || b.height > side_max)
        return false;
    const long w = long(b.width), h = long(b.height);
    out = {};
    out.kind = path_of(b.format);
    switch (out.kind) {
    case path::planar: {
        const long sample = b.format == 1 ? 1 : 2;
        const long cw = b.format == 7 ? w : w / 2, ch = b.format == 1 ? h / 2 : h;
        out.planes = 3;
        bool sound = set_plane(out.plane[0], b.planes[0], w, h, sample, b.planestrides[0], false);
        for (int i = 1; i < 3; ++i)
            sound = set_plane(out.plane[i], b.planes[i], cw, ch, sample, b.planestrides[i], false) && sound;
        return sound;
    }
    case path::two_plane:
        out.planes = 2;
        return set_plane(out.plane[0], b.planes[0], w, h, 1, b.planestrides[0], true) &&
               set_plane(out.plane[1], b.planes[1], w / 2, h / 2, 2, b.planestrides[1], true);
    case path::packed:
        out.planes = 1;
        return set_plane(out.plane[0], b.data, w / 2, h, 4, b.rowbytes, false);
    case path::four_byte:
        out.planes = 1;
        return set_plane(out.plane[0], b.data, w, h, 4, b.rowbytes, false);
    case path::compressed:
        out.planes = 1;
        out.plane[0] = {w, h, 0, b.data};
        return b.data != nullptr;
    }
    return false;
}

int64_t compressed_size(long width, long height, bool dxt1)
{
    return ((int64_t(width) + 3) / 4) * ((int64_t(height) + 3) / 4) * (dxt1 ? 8 : 16);
}

} // namespace vxl::frame

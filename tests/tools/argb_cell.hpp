// A cell of an ARGB "char" matrix that a frame or a texture was read into.
#pragma once

#include "vexil/vexil.h"

#include <cstdint>
#include <vector>

namespace test {

// The cell at x, y: alpha, red, green, blue.
inline std::vector<int> argb_of(void *m, int64_t x, int64_t y)
{
    vxl_matrix_info info;
    unsigned char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    vxl_object_method(m, _vxl_sym_getdata, &d);
    const unsigned char *c = d + y * info.dimstride[1] + x * info.dimstride[0];
    return {c[0], c[1], c[2], c[3]};
}

} // namespace test

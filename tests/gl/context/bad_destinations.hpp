// Destination matrices that no context can draw into, each with the line
// that refuses it.
#pragma once

#include <cstdint>
#include <vector>

namespace test {

// Supplies a shared table of destination matrices, each row pairing a type, plane count and
// dimension list with the message expected for it. It is built on the first call, and callers get
// the same constant vector afterwards.
struct bad_destination {
    const char *type;
    int64_t planes;
    std::vector<int64_t> dims;
    const char *reason;
};

inline const std::vector<bad_destination> &bad_destinations()
{
    static const std::vector<bad_destination> rows = {
        {"char", 3, {16, 16}, "vxl.gl.render: planecount of destination matrix must be 4."},
        {"float32", 4, {16, 16}, "vxl.gl.render: type of destination matrix must be char."},
        {"char", 4, {16, 16, 2}, "vxl.gl.render: destination must be a 2D matrix."},
        {"char", 4, {20000, 4}, "vxl.gl.render: destination matrix is larger than the largest GL viewport (16384 x 16384)."},
        {"char", 4, {4, 16385}, "vxl.gl.render: destination matrix is larger than the largest GL viewport (16384 x 16384)."},
    };
    return rows;
}

} // namespace test

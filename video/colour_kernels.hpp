// The colour-space row kernels as one family, compiled once per vector unit
// (video/colour_kernels_units.cpp) and chosen at run time by unit().
#pragma once

#include "core/vector_unit.hpp"
#include "vexil/video.h"

#include <cstdint>

namespace vxl::colour {

using row_kernel = void (*)(int64_t n, const uint8_t *in, uint8_t *out);

// The exported kernels, each vxl_NAME_vector_char.
#define VXL_COLOUR_EXPORTED_LIST(K)                                                                \
    K(uyvy2argb) K(uyvy2rgb) K(argb2uyvy) K(rgb2uyvy) K(uyvy2ayuv) K(uyvy2yuv) K(ayuv2uyvy)        \
    K(yuv2uyvy) K(argb2ayuv) K(ayuv2argb) K(uyvy2luma) K(luma2uyvy) K(ayuv2luma) K(luma2ayuv)
// With the byte-order kernel, which only the converters call.
#define VXL_COLOUR_KERNEL_LIST(K) VXL_COLOUR_EXPORTED_LIST(K) K(uyvy2yuy2)

// One vector unit's kernels, a member per entry of VXL_COLOUR_KERNEL_LIST.
struct kernel_set {
#define VXL_COLOUR_MEMBER_(name) row_kernel name;
    VXL_COLOUR_KERNEL_LIST(VXL_COLOUR_MEMBER_)
#undef VXL_COLOUR_MEMBER_
};

VXL_UNIT_COPIES(kernel_set, kernels)

// The set of the widest unit this processor has.
const kernel_set &unit();

} // namespace vxl::colour

// UYVY to YUY2 and back, per cell of 4 bytes: b0 b1 b2 b3 become b1 b0 b3 b2.
void vxl_uyvy2yuy2_vector_char(int64_t n, const uint8_t *in, uint8_t *out);

/* Video: the colour-space row kernels. */
#ifndef VEXIL_VIDEO_H
#define VEXIL_VIDEO_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* ---- row kernels ----
   Each converts n units of one row from in to out; n below 1 does nothing,
   and no kernel reads or writes past its n units. Cell forms, one byte per
   plane: ARGB (alpha, red, green, blue), RGB, AYUV (alpha, Y, Cb, Cr), YUV,
   UYVY (Cb, Y of the left pixel, Cr, Y of the right pixel: a pair of pixels
   sharing its chroma), luma (one full-range byte). Y is studio swing (16 to
   235), chroma centred on 128, RGB weights those of ITU-R BT.601, all in
   integer arithmetic. Decoding UYVY, the left pixel of each pair but the
   first of a call averages the chroma of the pair before with its own. */

/* Per pair of pixels: 4 bytes to two ARGB pixels (alpha 255) or two RGB. */
VXL_API void vxl_uyvy2argb_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
VXL_API void vxl_uyvy2rgb_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
/* Per pair: two ARGB pixels (alpha ignored) or two RGB pixels to 4 bytes. */
VXL_API void vxl_argb2uyvy_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
VXL_API void vxl_rgb2uyvy_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
/* Per pair: 4 bytes to two AYUV pixels (alpha 255) or two YUV. */
VXL_API void vxl_uyvy2ayuv_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
VXL_API void vxl_uyvy2yuv_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
/* Per pair: two AYUV pixels (alpha ignored) or two YUV pixels to 4 bytes. */
VXL_API void vxl_ayuv2uyvy_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
VXL_API void vxl_yuv2uyvy_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
/* Per pixel, alpha copied. */
VXL_API void vxl_argb2ayuv_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
VXL_API void vxl_ayuv2argb_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
/* Per pair: 4 bytes to two luma bytes, and two luma bytes to 4. */
VXL_API void vxl_uyvy2luma_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
VXL_API void vxl_luma2uyvy_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
/* Per pixel: AYUV to one luma byte, and one luma byte to AYUV (alpha 255). */
VXL_API void vxl_ayuv2luma_vector_char(int64_t n, const uint8_t *in, uint8_t *out);
VXL_API void vxl_luma2ayuv_vector_char(int64_t n, const uint8_t *in, uint8_t *out);

VXL_END_DECLS

#endif

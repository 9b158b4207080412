/* Video: the colour-space converter classes and their row kernels.

   Converter classes, registered by vxl_uyvy_init: "vxl_uyvy2argb",
   "vxl_argb2uyvy", "vxl_uyvy2ayuv", "vxl_ayuv2uyvy", "vxl_argb2ayuv",
   "vxl_ayuv2argb", "vxl_uyvy2luma", "vxl_luma2uyvy", "vxl_ayuv2luma",
   "vxl_luma2ayuv", "vxl_uyvy2yuy2" and "vxl_yuy22yuvy". Each has one input
   and one output of type "char" and the private message "matrix_calc"
   (inputs, outputs: each a list of matrices or a single matrix, element 0
   used), which answers 0, "INVP", "EROR", "MSTP" or "MSPL". The two from
   UYVY to four planes have the attribute "noalpha" (long): non-zero gives a
   3-plane output without alpha. */
#ifndef VEXIL_VIDEO_H
#define VEXIL_VIDEO_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Registers the twelve converter classes; step 28 of the object
   initialisation. Returns 0. */
VXL_API long vxl_uyvy_init(void);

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

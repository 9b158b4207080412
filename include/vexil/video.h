/* Video: the colour-space converter classes and their row kernels, and the
   bitmap record that video engines hand frames over in.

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

/* ---- bitmap record ----
   A picture in memory, shared field for field with the video engines, which
   read and write the fields directly (set `format` after new when it is not
   4). `format` is signed: codes 128 to 255 read as negative.
     1    planar Y'CbCr 4:2:0, 8-bit: planes 0 to 2 and their strides
     2    two-plane Y'CbCr 4:2:0, 8-bit: planes 0 and 1
     3    packed Y'CbCr 4:2:2 in the byte order U Y0 V Y1: data
     5    four bytes a pixel, R G B A: data, rowbytes
     6    planar Y'CbCr, 10 bits in 16, chroma half width: planes 0 to 2
     7    planar Y'CbCr, 10 bits in 16, chroma full size: planes 0 to 2
     100  DXT1 blocks; 102 DXT5 blocks of scaled CoCg and Y; 101, 103 to 127
          DXT5 blocks: data
     4 and every other code: four bytes a pixel, B G R A: data, rowbytes
   Every function below but new ignores a null record, answering 0 or null. */
typedef struct _vxl_bitmap {
    int64_t reserved[4]; /* neither set nor read by the library */
    int64_t width;       /* pixels */
    int64_t height;      /* rows */
    int64_t rowbytes;    /* bytes from one row to the next of plane 0 */
    char *data;          /* the picture; plane 0 for planar pictures */
    char *planes[3];     /* null where not in use */
    uint8_t locked;      /* 1 while a reader or writer holds it */
    uint8_t ownsdata;    /* 1: data came from vxl_bitmap_allocate and is freed with the record */
    int8_t format;
    uint8_t planecount; /* 0 on a new record, then 1 to 3 */
    int64_t planestrides[3];
} _vxl_bitmap;

/* A new record without picture memory: no data or planes, strides 0, not
   locked, format 4. With align non-zero rowbytes is rounded up to a multiple
   of 32. Null when memory is short or rowbytes cannot be rounded. */
VXL_API _vxl_bitmap *vxl_bitmap_new(int64_t width, int64_t height, int64_t rowbytes, uint8_t align);
/* Frees owned data, then the record. */
VXL_API void vxl_bitmap_free(_vxl_bitmap *bitmap);
/* Releases owned data, then allocates height x rowbytes bytes (not cleared)
   as owned data and plane 0, plane count 1. 1 when the block was obtained;
   else 0 with data null, also for a size that is not positive or does not
   fit 64 bits. */
VXL_API long vxl_bitmap_allocate(_vxl_bitmap *bitmap);
/* Release owned data and attach the caller's: data and plane 0 become the
   pointer, plane count 1; or the three planes, data plane 0 and the plane
   count 1 to 3 by the first null of planes 1 and 2. */
VXL_API void vxl_bitmap_setdata(_vxl_bitmap *bitmap, char *data);
VXL_API void vxl_bitmap_setplanes(_vxl_bitmap *bitmap, char *plane0, char *plane1, char *plane2);
VXL_API void vxl_bitmap_setplanestrides(_vxl_bitmap *bitmap, int64_t stride0, int64_t stride1,
                                        int64_t stride2);
/* The lock is a plain flag, taken and cleared without waiting: both answer 0
   when the record is locked already. Otherwise they take it, and lock
   answers data (null when there is none, the lock still taken), lockplanes
   0 when data is null, else 1 with the plane pointers written where asked.
   Release clears it, also after a lock that answered null or 0. */
VXL_API long vxl_bitmap_lockplanes(_vxl_bitmap *bitmap, char **plane0, char **plane1, char **plane2);
VXL_API char *vxl_bitmap_lock(_vxl_bitmap *bitmap);
VXL_API void vxl_bitmap_release(_vxl_bitmap *bitmap);
/* rowbytes. */
VXL_API int64_t vxl_bitmap_pitch(_vxl_bitmap *bitmap);

VXL_END_DECLS

#endif

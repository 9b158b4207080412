/* Copying one matrix into another ("frommatrix"): the copy parameter record,
   the byte-copy shortcut, the walk over dimensions and the two-dimensional
   converters, one per destination element type. */
#ifndef VEXIL_FROMMATRIX_H
#define VEXIL_FROMMATRIX_H

#include "vexil/export.h"
#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

/* Flags of the copy parameter record. */
enum {
    VXL_MATRIX_CONVERT_INTERP = 0x2,    /* bilinear in dimensions 0 and 1 */
    VXL_MATRIX_CONVERT_USESRCDIM = 0x4, /* read srcdimstart..srcdimend */
    VXL_MATRIX_CONVERT_USEDSTDIM = 0x8  /* write dstdimstart..dstdimend */
};

/* Every field 64 bits wide. Ranges are inclusive; a source range whose end
   lies below its start is read backwards, a destination range always runs
   from the smaller index to the larger. "frommatrix" clamps the ranges into
   the matrices in the caller's record. */
typedef struct vxl_matrix_frommatrix_info {
    uint64_t flags;
    int64_t planemap[VXL_MATRIX_MAX_PLANECOUNT]; /* source plane per destination plane; < 0 skips */
    int64_t srcdimstart[VXL_MATRIX_MAX_DIMCOUNT];
    int64_t srcdimend[VXL_MATRIX_MAX_DIMCOUNT];
    int64_t dstdimstart[VXL_MATRIX_MAX_DIMCOUNT];
    int64_t dstdimend[VXL_MATRIX_MAX_DIMCOUNT];
} vxl_matrix_frommatrix_info;

/* 1 when copying the bytes gives the result of the copy the record asks for
   (the record may be null), else 0. */
VXL_API long vxl_matrix_canfastcopy(const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info *dinfo,
                                    const vxl_matrix_info *sinfo);
/* Copies the bytes unless the two addresses are equal; answers 0. */
VXL_API vxl_err vxl_matrix_fastcopy(long bytes, void *dst, const void *src);

/* The copy over `dimcount` dimensions: dimensions above two by nearest index,
   each two-dimensional slice by the converter of the destination's type. The
   records must describe the data; ranges are taken clamped into the matrices
   (the caller's record is not changed). "INVP" for null pointers or a record
   outside the matrix data model (dimcount 0 to 32, planecount 1 to 32,
   extents of at least 1); 0 otherwise, also when nothing is written (a
   destination or source of a non-numeric type is left alone). */
VXL_API vxl_err vxl_matrix_frommatrix_calculate_ndim(long dimcount, const vxl_matrix_frommatrix_info *mfi,
                                                     const vxl_matrix_info *dinfo, void *dst,
                                                     const vxl_matrix_info *sinfo, const void *src);

/* One two-dimensional slice each, the data pointers at the slice's first
   cells. A destination of another element type than the member's is left
   untouched. Answers as vxl_matrix_frommatrix_calculate_ndim. */
VXL_API vxl_err vxl_matrix_frommatrix_2d_char(const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info *dinfo,
                                              void *dst, const vxl_matrix_info *sinfo, const void *src);
VXL_API vxl_err vxl_matrix_frommatrix_2d_long(const vxl_matrix_frommatrix_info *mfi, const vxl_matrix_info *dinfo,
                                              void *dst, const vxl_matrix_info *sinfo, const void *src);
VXL_API vxl_err vxl_matrix_frommatrix_2d_float32(const vxl_matrix_frommatrix_info *mfi,
                                                 const vxl_matrix_info *dinfo, void *dst,
                                                 const vxl_matrix_info *sinfo, const void *src);
VXL_API vxl_err vxl_matrix_frommatrix_2d_float64(const vxl_matrix_frommatrix_info *mfi,
                                                 const vxl_matrix_info *dinfo, void *dst,
                                                 const vxl_matrix_info *sinfo, const void *src);

VXL_END_DECLS

#endif

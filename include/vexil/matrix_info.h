/* The matrix information record and the matrix flags. */
#ifndef VEXIL_MATRIX_INFO_H
#define VEXIL_MATRIX_INFO_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

#define VXL_MATRIX_MAX_DIMCOUNT 32
#define VXL_MATRIX_MAX_PLANECOUNT 32

/* Matrix flags. */
enum {
    VXL_MATRIX_DATA_HANDLE = 0x2,
    VXL_MATRIX_DATA_REFERENCE = 0x4,
    VXL_MATRIX_DATA_PACK_TIGHT = 0x8,
    VXL_MATRIX_DATA_FLAGS_USE = 0x8000
};

/* Every field 64 bits wide. Entries of dim from dimcount on hold 1, those of
   dimstride 0. */
typedef struct vxl_matrix_info {
    int64_t size;       /* bytes of data; 0 when there is none */
    qor_symbol *type;   /* element type */
    uint64_t flags;
    int64_t dimcount;
    int64_t dim[VXL_MATRIX_MAX_DIMCOUNT];
    int64_t dimstride[VXL_MATRIX_MAX_DIMCOUNT]; /* bytes between neighbours */
    int64_t planecount;
} vxl_matrix_info;

VXL_END_DECLS

#endif

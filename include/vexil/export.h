/* Export macro and the error code of the library's C interface. */
#ifndef VEXIL_EXPORT_H
#define VEXIL_EXPORT_H

#include "qor/qor.h"

#if defined(VEXIL_BUILDING)
#define VXL_API __attribute__((visibility("default")))
#else
#define VXL_API
#endif

#ifdef __cplusplus
#define VXL_BEGIN_DECLS extern "C" {
#define VXL_END_DECLS }
#else
#define VXL_BEGIN_DECLS
#define VXL_END_DECLS
#endif

/* 0, or a four-character code in the low 32 bits, first character in the most
   significant byte. */
typedef intptr_t vxl_err;

#define VXL_FOURCC(a, b, c, d)                                                                     \
    ((vxl_err)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

enum {
    VXL_ERR_NONE = 0,
    VXL_ERR_GENERIC = 0x45524F52,          /* EROR */
    VXL_ERR_INVALID_OBJECT = 0x494E4F42,   /* INOB */
    VXL_ERR_OBJECT_BUSY = 0x4F425359,      /* OBSY */
    VXL_ERR_OUT_OF_MEM = 0x4F4D454D,       /* OMEM */
    VXL_ERR_INVALID_PTR = 0x494E5650,      /* INVP */
    VXL_ERR_DUPLICATE = 0x4455504C,        /* DUPL */
    VXL_ERR_OUT_OF_BOUNDS = 0x4F424E44,    /* OBND */
    VXL_ERR_INVALID_INPUT = 0x494E5649,    /* INVI */
    VXL_ERR_INVALID_OUTPUT = 0x494E564F,   /* INVO */
    VXL_ERR_MISMATCH_TYPE = 0x4D535450,    /* MSTP */
    VXL_ERR_MISMATCH_PLANE = 0x4D53504C,   /* MSPL */
    VXL_ERR_MISMATCH_DIM = 0x4D53444D,     /* MSDM */
    VXL_ERR_MATRIX_UNKNOWN = 0x4D58554E,   /* MXUN */
    VXL_ERR_DATA_UNAVAILABLE = 0x4455564C, /* DUVL */
    VXL_ERR_HW_UNAVAILABLE = 0x4855564C,   /* HUVL */
    VXL_ERR_SUPPRESS = 0x53505253          /* SPRS */
};

#endif

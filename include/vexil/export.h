/* Export macro and the error code of the library's C interface. */
#ifndef VEXIL_EXPORT_H
#define VEXIL_EXPORT_H

#include "qor/qor.h"

#if defined(VEXIL_BUILDING)
/* Keeps the symbol exported even when the library is compiled with hidden visibility as the
   default. Code that only uses the library gets the empty definition. */
#define VXL_API __attribute__((visibility("default")))
#else
#define VXL_API
#endif

#ifdef __cplusplus
/* Turns off C++ name mangling, so C and C++ code link to the same symbols. The brace stays open
   until VXL_END_DECLS, so the two must be used as a pair. */
#define VXL_BEGIN_DECLS extern "C" {
#define VXL_END_DECLS }
#else
#define VXL_BEGIN_DECLS
#define VXL_END_DECLS
#endif

/* 0, or a four-character code in the low 32 bits, first character in the most
   significant byte. */
typedef intptr_t vxl_err;

/* The casts come before the shifts because a character of 0x80 or more, shifted by 24 as a signed
   int, would overflow. Example: 'E', 'R', 'O', 'R' are 0x45, 0x52, 0x4F, 0x52 and give 0x45524F52. */
#define VXL_FOURCC(a, b, c, d)                                                                     \
    ((vxl_err)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

/* The error codes: name, the four characters, and the text the console shows
   after the object's class name (none for SUPPRESS). */
#define VXL_ERROR_LIST(E)                                                                          \
    E(GENERIC, 'E', 'R', 'O', 'R', "error type unspecified")                                       \
    E(INVALID_OBJECT, 'I', 'N', 'O', 'B', "invalid object")                                        \
    E(OBJECT_BUSY, 'O', 'B', 'S', 'Y', "object busy")                                              \
    E(OUT_OF_MEM, 'O', 'M', 'E', 'M', "out of memory")                                             \
    E(INVALID_PTR, 'I', 'N', 'V', 'P', "invalid pointer")                                          \
    E(DUPLICATE, 'D', 'U', 'P', 'L', "duplicate")                                                  \
    E(OUT_OF_BOUNDS, 'O', 'B', 'N', 'D', "out of bounds")                                          \
    E(INVALID_INPUT, 'I', 'N', 'V', 'I', "invalid input")                                          \
    E(INVALID_OUTPUT, 'I', 'N', 'V', 'O', "invalid output")                                        \
    E(MISMATCH_TYPE, 'M', 'S', 'T', 'P', "mismatch type")                                          \
    E(MISMATCH_PLANE, 'M', 'S', 'P', 'L', "mismatch plane")                                        \
    E(MISMATCH_DIM, 'M', 'S', 'D', 'M', "mismatch dim")                                            \
    E(MATRIX_UNKNOWN, 'M', 'X', 'U', 'N', "matrix unknown")                                        \
    E(DATA_UNAVAILABLE, 'D', 'U', 'V', 'L', "data unavailable for request")                        \
    E(HW_UNAVAILABLE, 'H', 'U', 'V', 'L', "hardware unavailable for request")                      \
    E(SUPPRESS, 'S', 'P', 'R', 'S', NULL)

/* Turns one list row into one enumerator and drops the text, so GENERIC becomes VXL_ERR_GENERIC =
   0x45524F52. The comma at the end separates the rows. */
#define VXL_ERR_ENUM_ROW_(name, a, b, c, d, text) VXL_ERR_##name = VXL_FOURCC(a, b, c, d),
/* Every code starts with an ASCII letter, so it stays below 0x80000000, fits an int enumerator and
   cannot equal 0, the success value. */
enum { VXL_ERR_NONE = 0, VXL_ERROR_LIST(VXL_ERR_ENUM_ROW_) };
#undef VXL_ERR_ENUM_ROW_

#endif

/* The binary matrix file (".vxf"): a big-endian "FORM" of form type "VXL!"
   with an "FVER" chunk and one "MTRX" chunk holding a matrix, and the
   byte-order helpers. A file is written as: header with length 0, matrix
   chunk, the file cut at the position reached, header again with that
   position as the length; it is read as header, then matrix chunk. */
#ifndef VEXIL_BIN_H
#define VEXIL_BIN_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Sizes of the file header and of the fixed part of the matrix chunk. */
#define VXL_BIN_HEADER_SIZE 24
#define VXL_BIN_MATRIX_HEADER_SIZE 24
/* The version the writer stores. */
#define VXL_BIN_VERSION 0x3C93DC80u

/* Results are 0, a library error code, or the host's file error unchanged.
   A read that delivers fewer bytes than asked is an error: the host's when
   it gave one, else "EROR". */

/* Sets both outputs to 0, then reads the 24-byte header at offset 0 and gives
   its file length and version; "EROR" when it is no header. "INVP" for null
   pointers. The position is left at 24. */
VXL_API vxl_err vxl_bin_read_header(qor_filehandle f, uint32_t *version, uint32_t *filelength);
/* The id (first character in the high byte) and size of the chunk at the
   position, which is left where it was. */
VXL_API vxl_err vxl_bin_read_chunk_info(qor_filehandle f, uint32_t *id, uint32_t *size);
/* Writes the header at offset 0 with the file length. */
VXL_API vxl_err vxl_bin_write_header(qor_filehandle f, uint32_t filelength);

/* Reads the matrix chunk at the position into the matrix. Type, plane count
   (1 to 32), dimension count (1 to 32), every extent (at least 1) and the
   bytes the cells need are checked before the matrix is changed: a chunk
   that fails them, or a file too short for its cells, gives "EROR" and leaves
   the matrix as it was. An error of "setinfo" is passed on. */
VXL_API vxl_err vxl_bin_read_matrix(qor_filehandle f, void *matrix);
/* Writes the matrix chunk at the position. "EROR" for a matrix without data,
   of a type other than "char", "long", "float32" and "float64", or whose
   layout the format cannot hold (dimension count outside 1 to 32, an extent
   below 1, a chunk past 32 bits). The matrix is never changed. */
VXL_API vxl_err vxl_bin_write_matrix(qor_filehandle f, void *matrix);

/* Byte order: each reverses the bytes, which turns the file's big-endian
   values into the little-endian values of the processors the library runs
   on and back. */
VXL_API float swapf32(float f);
VXL_API double swapf64(double f);
VXL_API void swap_pointer_16(void *p);
VXL_API void swap_pointer_32(void *p);
VXL_API void swap_pointer_64(void *p);
VXL_API void swap_pointer_16_copy(const void *src, void *dst);
VXL_API void swap_pointer_32_copy(const void *src, void *dst);
VXL_API void swap_pointer_64_copy(const void *src, void *dst);
/* The value whose big-endian bytes start at the pointer. */
VXL_API float swap_pointer_32_to_float32(const void *p);
VXL_API double swap_pointer_64_to_float64(const void *p);

VXL_END_DECLS

#endif

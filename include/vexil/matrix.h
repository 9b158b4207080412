/* The matrix class "vxl_matrix": creation, storage and the typed forms of its
   messages. Everything else is reached by message ("getinfo", "setinfo",
   "getdata", "lock", "setcell", "getcell", ...). */
#ifndef VEXIL_MATRIX_H
#define VEXIL_MATRIX_H

#include "vexil/export.h"
#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

/* A matrix holds at most this many bytes of data. */
#define VXL_MATRIX_MAX_BYTES 0x3FFFFFFF

/* Registers the class; step 7 of the object initialisation. Returns 0. */
VXL_API long vxl_matrix_init(void);

/* A new matrix of the record (the defaults when null), with storage built;
   null when the storage cannot be built. The handle and reference flags of
   the record survive only together with VXL_MATRIX_DATA_FLAGS_USE. */
VXL_API void *vxl_matrix_new(const vxl_matrix_info *info);
/* The destructor: releases what the matrix owns. Answers 0. */
VXL_API vxl_err vxl_matrix_free(void *matrix);

/* What "getinfo" and "getdata" answer, read in place for a matrix of the
   library's own class without messages of its own: its record, and its
   first cell into *data (null without data). Null, and *data untouched, for
   any other object, which is asked by message. The record stays valid until
   the matrix changes or is freed. */
VXL_API const vxl_matrix_info *vxl_matrix_record_in_place(void *matrix, char **data);

/* "char", 4 planes, 2 dimensions of 1, flags 0. "INVP" for a null record. */
VXL_API vxl_err vxl_matrix_info_default(vxl_matrix_info *info);
/* 1 for "char", 8 for "float64", 4 for any other type; 0 for a null record. */
VXL_API long vxl_matrix_info_typesize(const vxl_matrix_info *info);

/* Applies type, plane count and extents of the record (the defaults, flags
   included, when null) and rebuilds storage when they differ. Sends no
   "setinfo" notification. A matrix of referenced data takes only a layout
   that its size (the owner's block) holds; "OBND" for any other, the
   matrix unchanged. */
VXL_API vxl_err vxl_matrix_dosetinfo(void *matrix, const vxl_matrix_info *info);
/* Builds storage for the matrix's record; the contents are zeroed. "OMEM"
   past VXL_MATRIX_MAX_BYTES or when allocation fails (size 0, no data). */
VXL_API vxl_err vxl_matrix_rebuild(void *matrix);

/* Typed forms. Atoms: plane count, type, then the extents. */
VXL_API void *vxl_matrix_new_typed(void *unused, qor_symbol *s, long argc, qor_atom *argv);
/* No atoms: the matrix's own record; a matrix (object or registered name):
   its record; else the atoms as for vxl_matrix_new_typed. Answers 0. */
VXL_API vxl_err vxl_matrix_setinfo_typed(void *matrix, qor_symbol *s, long argc, qor_atom *argv);
/* The atoms are coordinates; *rv receives a host "atomarray" of the cell's
   plane values. "EROR" when there is no such cell or no answer atom. */
VXL_API vxl_err vxl_matrix_getcell_typed(void *matrix, qor_symbol *s, long argc, qor_atom *argv,
                                         qor_atom *rv);

/* The private messages take, after the matrix:
     "getinfo" (vxl_matrix_info *out), "setinfo" and "setinfo_ex" (const vxl_matrix_info *),
     "getdata" (void **out), "data" (void *address), "data16" (void *block, long bytes),
     "lock" (long state) answering the previous state, "getindex" (long index),
     "clear_custom" (uint32_t pattern, most significant byte first in memory),
     "getcell" (qor_symbol *s, long argc, qor_atom *argv, long *count_out, qor_atom **atoms_out),
   the answer atoms of "getcell" allocated with vxl_getbytes for the caller to free. */

VXL_END_DECLS

#endif

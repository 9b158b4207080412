/* Exchange of matrices with host image surfaces and image files. A matrix
   seen as an image is "char", 4 planes of alpha, red, green and blue, dim[0]
   the width and dim[1] the height.

   Private messages of the matrix class, after the matrix:
     "get_image_surface" () answers a new qor_jsurface * (premultiplied), which
       the caller destroys with jgraphics_surface_destroy; null when the matrix
       has no data;
     "from_image_surface" (qor_jsurface *) makes the matrix "char", 4 planes,
       the surface's extents, and fills it un-premultiplied; answers vxl_err;
     "export_image_surface" (long count, qor_atom *atoms) writes a PNG, JPEG or
       TIFF file: [type] through the save dialog, [file name] as PNG, or [file
       name, type]; the extension of the type is added unless the name ends
       with it; atom 0, when given, receives the file name written. Answers 0,
       the dialog's answer when cancelled or the writer's;
     "importmovie_as_surface" (long count, qor_atom *atoms, qor_atom *rv) reads
       the PNG or JPEG file atom 0 names (the open dialog without a name) into
       the matrix, into a 1-plane matrix its blue plane alone; *rv receives the
       full path name, or the empty symbol when the file is not found. Answers
       vxl_err. */
#ifndef VEXIL_MATRIX_IMAGE_H
#define VEXIL_MATRIX_IMAGE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Writes the surface as an LZW-compressed TIFF file in the folder. 0 or "EROR". */
VXL_API vxl_err vxl_matrix_export_tiff(qor_jsurface *surface, const char *filename, short path);

/* Copies the file of the folder *path into the host's temporary folder,
   replacing a file of that name there, and sets *path to that folder; the
   full name of the copy goes into pathname (QOR_MAX_PATH_CHARS bytes) when it
   is given. A file already in the temporary folder is taken as it is.
   Answers 1, or 0 when the file cannot be read or the copy made. */
VXL_API long vxl_matrix_copyfromcollective(const char *filename, char *pathname, short *path);

/* 1 for a name of at least one character before ".png", ".PNG", ".jpg",
   ".JPG", ".jpeg" or ".JPEG"; other spellings give 0. */
VXL_API long test_if_supported_image(const char *filename);

VXL_END_DECLS

#endif

/* The named matrix wrapper "vxl_matrix_wrapper": a host object that holds
   the matrix registered under its name (joining the one already there, or
   registering a new one), reads and writes it as a ".vxf" file, copies into
   it with its own copy parameters, imports and exports images and movie
   frames, forwards the matrix's user attributes and messages and answers
   one shortcut per element-wise operator ("mult 0.5" sends the matrix
   "op mult 0.5").

   Created by name in "vexil" with atoms: [name] [planecount] [type] [dim ...]
   (more than 32 extents are refused). "getmatrix" answers the matrix; the
   file and movie messages answer a host "atomarray" of the file name
   ("<none>" when there is none) and a result (1 done, 0 cancelled or not
   done, -1 failed), owned by the caller. */
#ifndef VEXIL_MATRIX_WRAPPER_H
#define VEXIL_MATRIX_WRAPPER_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Registers the class; step 8 of the object initialisation, after the
   matrix class whose attributes and messages it forwards. Returns 0. */
VXL_API long vxl_matrix_wrapper_init(void);

/* The constructor: the wrapper, or null (with a console line) when no matrix
   can be registered under the name or more than 32 extents are given. */
VXL_API void *vxl_matrix_wrapper_new(qor_symbol *classname, long argc, qor_atom *argv);
/* The destructor: detaches from the name and lets go of the matrix. Joined
   by several wrappers, the matrix stays until the last of them goes. */
VXL_API void vxl_matrix_wrapper_free(void *wrapper);

VXL_END_DECLS

#endif

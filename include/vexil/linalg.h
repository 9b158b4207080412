/* Linear algebra: the level-1 vector kernels and the six operator classes
   "vxl_la_mult", "vxl_la_inverse", "vxl_la_uppertri", "vxl_la_determinant",
   "vxl_la_trace" and "vxl_la_diagproduct".

   A matrix is read as rows along dimension 1 and columns along dimension 0:
   row r, column c is the cell (c, r). One plane is real, two complex (real
   part first). Every matrix of one calculation is "float32" or "float64";
   arithmetic is done in float64 and rounded when stored. */
#ifndef VEXIL_LINALG_H
#define VEXIL_LINALG_H

#include "vexil/op.h"

VXL_BEGIN_DECLS

/* ---- level-1 kernels ----
   The shape of the operator kernels, with aux the scalar operand (ax, axpy:
   one float64, or a float64 pair for the complex forms; null means 1) or the
   result (dotprod: written the same way). Strides count scalars, so a
   contiguous complex vector has stride 2. Descriptors an operation does not
   read may be null; n below 1 does nothing, except that dotprod stores 0.
     ax       y[i] = a x[i]               (in1 x, out y)
     axpy     out[i] = a x[i] + y[i]      (in1 x, in2 y, out)
     dotprod  *aux = sum of x[i] y[i], from element 0 up, no conjugation
     swap     x[i] and y[i] exchange      (in1 x, in2 y)
   ax and axpy work in place (y the same vector as x, out the same as y). */
#define VXL_LA_VECTOR_LIST(F)                                                                      \
    F(ax) F(axpy) F(dotprod) F(swap)
#define VXL_LA_VECTOR_DECLARE_(op)                                                                 \
    VXL_API void vxl_op_vector_##op##_float32(int64_t n, void *aux, vxl_op_vecdata *in1,          \
                                              vxl_op_vecdata *in2, vxl_op_vecdata *out);           \
    VXL_API void vxl_op_vector_##op##_float64(int64_t n, void *aux, vxl_op_vecdata *in1,          \
                                              vxl_op_vecdata *in2, vxl_op_vecdata *out);           \
    VXL_API void vxl_op_vector_##op##_float32_complex(int64_t n, void *aux, vxl_op_vecdata *in1,  \
                                                      vxl_op_vecdata *in2, vxl_op_vecdata *out);   \
    VXL_API void vxl_op_vector_##op##_float64_complex(int64_t n, void *aux, vxl_op_vecdata *in1,  \
                                                      vxl_op_vecdata *in2, vxl_op_vecdata *out);
VXL_LA_VECTOR_LIST(VXL_LA_VECTOR_DECLARE_)
#undef VXL_LA_VECTOR_DECLARE_

/* ---- operator classes ----
   Made by vxl_object_new of the class name. Each answers the private
   message "matrix_calc" (input list, output list; a matrix stands for a
   one-element list) with 0 or an error code and posts nothing itself.
     mult         output = input 1 times input 2; the output is resized to
                  (input 2's columns, input 1's rows) when the factors fit.
     inverse      output = the inverse (Gauss-Jordan); "EROR" and a cleared
                  output when a column has no pivot.
     uppertri     output = the input reduced to upper-triangular form;
                  "swapcount" the row exchanges.
     determinant, trace, diagproduct: no output; the number goes to
                  "result" (one value, or real and imaginary part), which
                  code reads with the message "getresult" (count, atoms).
   A pivot counts when its magnitude (of either part, when complex) is at
   least "thresh" and it is not exactly 0. */
typedef struct vxl_la_mult {
    qor_object ob;
} vxl_la_mult;

typedef struct vxl_la_inverse {
    qor_object ob;
    double thresh;
} vxl_la_inverse;

typedef struct vxl_la_uppertri {
    qor_object ob;
    double thresh;
    int64_t swapcount;
} vxl_la_uppertri;

typedef struct vxl_la_determinant {
    qor_object ob;
    double thresh;
    int64_t resultcount;
    double result[2];
} vxl_la_determinant;

typedef struct vxl_la_trace {
    qor_object ob;
    int64_t resultcount;
    double result[2];
} vxl_la_trace;

typedef struct vxl_la_diagproduct {
    qor_object ob;
    int64_t resultcount;
    double result[2];
} vxl_la_diagproduct;

#define VXL_LA_CLASS_LIST(F)                                                                       \
    F(mult) F(uppertri) F(trace) F(diagproduct) F(determinant) F(inverse)
#define VXL_LA_CLASS_DECLARE_(name)                                                                \
    VXL_API long vxl_la_##name##_init(void);                                                       \
    VXL_API vxl_la_##name *vxl_la_##name##_new(void);                                              \
    VXL_API void vxl_la_##name##_free(vxl_la_##name *x);                                           \
    VXL_API vxl_err vxl_la_##name##_matrix_calc(vxl_la_##name *x, void *inputs, void *outputs);
/* The init functions make and register each class: steps 11 to 16 of the
   object initialisation, in this order. */
VXL_LA_CLASS_LIST(VXL_LA_CLASS_DECLARE_)
#undef VXL_LA_CLASS_DECLARE_

VXL_END_DECLS

#endif

/* Element-wise operator kernels, the operator record and the operator
   object "vxl_op". */
#ifndef VEXIL_OP_H
#define VEXIL_OP_H

#include "vexil/export.h"
#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

/* A strided run of elements: element i lies i * stride elements after p
   (elements of the kernel's type); 1 is contiguous, 0 repeats one element. */
typedef struct vxl_op_vecdata {
    void *p;
    int64_t stride;
} vxl_op_vecdata;

/* A kernel computes out[i] from in1[i] (and in2[i]) for 0 <= i < n; n below 1
   does nothing. One-operand kernels never touch in2, which may be null. The
   output may be an input's storage with the same stride. aux is not read. */
typedef void (*vxl_op_kernel)(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *in2,
                              vxl_op_vecdata *out);

/* Operator record: an instance of the class "vxl_op_fn". */
typedef struct vxl_op_fn {
    qor_object ob;
    qor_symbol *name;
    int64_t operands; /* 1 or 2 */
    vxl_op_kernel char_fn;
    vxl_op_kernel long_fn;
    vxl_op_kernel float32_fn;
    vxl_op_kernel float64_fn;
} vxl_op_fn;

/* The kernels, as lists that expand F(operation, type) for each exported
   vxl_op_vector_<operation>_<type>. */
#define VXL_OP_ALL(F, op) F(op, char) F(op, long) F(op, float32) F(op, float64)
#define VXL_OP_INT(F, op) F(op, char) F(op, long)
#define VXL_OP_FLOAT(F, op) F(op, float32) F(op, float64)
#define VXL_OP_NOCHAR(F, op) F(op, long) F(op, float32) F(op, float64)

/* Kernels with a rule of their own. */
#define VXL_OP_KERNEL_LIST(F)                                                                      \
    VXL_OP_ALL(F, pass) VXL_OP_ALL(F, mult) VXL_OP_ALL(F, div) VXL_OP_ALL(F, mod)                  \
    VXL_OP_ALL(F, add) F(adds, char) VXL_OP_ALL(F, sub) F(subs, char) VXL_OP_ALL(F, min)           \
    VXL_OP_ALL(F, max) VXL_OP_ALL(F, avg) VXL_OP_NOCHAR(F, abs) VXL_OP_ALL(F, absdiff)             \
    VXL_OP_FLOAT(F, fold) VXL_OP_FLOAT(F, wrap)                                                    \
    VXL_OP_INT(F, bitand) VXL_OP_INT(F, bitor) VXL_OP_INT(F, bitxor) VXL_OP_INT(F, bitnot)         \
    VXL_OP_INT(F, rshift) VXL_OP_INT(F, lshift)                                                    \
    VXL_OP_ALL(F, and) VXL_OP_ALL(F, or) VXL_OP_ALL(F, not)                                        \
    VXL_OP_ALL(F, gt) VXL_OP_ALL(F, gte) VXL_OP_ALL(F, lt) VXL_OP_ALL(F, lte)                      \
    VXL_OP_ALL(F, eq) VXL_OP_ALL(F, neq)                                                           \
    VXL_OP_ALL(F, gtp) VXL_OP_ALL(F, gtep) VXL_OP_ALL(F, ltp) VXL_OP_ALL(F, ltep)                  \
    VXL_OP_ALL(F, eqp) VXL_OP_ALL(F, neqp)                                                         \
    VXL_OP_FLOAT(F, sin) VXL_OP_FLOAT(F, cos) VXL_OP_FLOAT(F, tan) VXL_OP_FLOAT(F, asin)           \
    VXL_OP_FLOAT(F, acos) VXL_OP_FLOAT(F, atan) VXL_OP_FLOAT(F, atan2) VXL_OP_FLOAT(F, sinh)       \
    VXL_OP_FLOAT(F, cosh) VXL_OP_FLOAT(F, tanh) VXL_OP_FLOAT(F, asinh) VXL_OP_FLOAT(F, acosh)      \
    VXL_OP_FLOAT(F, atanh) VXL_OP_FLOAT(F, exp) VXL_OP_FLOAT(F, exp2) VXL_OP_FLOAT(F, log)         \
    VXL_OP_FLOAT(F, log2) VXL_OP_FLOAT(F, log10) VXL_OP_FLOAT(F, hypot) VXL_OP_FLOAT(F, pow)       \
    VXL_OP_FLOAT(F, sqrt) VXL_OP_FLOAT(F, ceil) VXL_OP_FLOAT(F, floor) VXL_OP_FLOAT(F, round)      \
    VXL_OP_FLOAT(F, trunc)

/* Kernels that are another kernel with the two inputs exchanged:
   F(operation, kernel it calls, type). */
#define VXL_OP_FLIP(F, op, plain) F(op, plain, char) F(op, plain, long) F(op, plain, float32) F(op, plain, float64)
#define VXL_OP_FLIP_LIST(F)                                                                        \
    VXL_OP_FLIP(F, flippass, pass) VXL_OP_FLIP(F, flipdiv, div) VXL_OP_FLIP(F, flipmod, mod)       \
    F(flipsub, subs, char) F(flipsub, sub, long) F(flipsub, sub, float32) F(flipsub, sub, float64)

/* Vector-unit companions: exported under <kernel>_altivec, they do nothing. */
#define VXL_OP_ALTIVEC_LIST(F)                                                                     \
    F(pass, char) F(mult, char) F(div, char) F(mod, char) F(add, char) F(adds, char) F(sub, char)  \
    F(subs, char) F(min, char) F(max, char) F(avg, char)                                           \
    F(pass, float32) F(mult, float32) F(div, float32) F(add, float32) F(sub, float32)              \
    F(min, float32) F(max, float32) F(abs, float32) F(avg, float32) F(absdiff, float32)            \
    F(pass, long) F(mult, long) F(div, long) F(mod, long) F(add, long) F(sub, long) F(min, long)   \
    F(max, long) F(abs, long) F(avg, long)                                                         \
    F(bitand, char) F(bitor, char) F(bitxor, char) F(bitnot, char) F(rshift, char)                 \
    F(lshift, char) F(and, char) F(or, char) F(not, char) F(gt, char) F(gte, char) F(lt, char)     \
    F(lte, char) F(eq, char) F(neq, char)                                                          \
    F(bitand, long) F(bitor, long) F(bitxor, long) F(bitnot, long) F(rshift, long)                 \
    F(lshift, long)

#define VXL_OP_DECLARE_(op, type)                                                                  \
    VXL_API void vxl_op_vector_##op##_##type(int64_t n, void *aux, vxl_op_vecdata *in1,           \
                                             vxl_op_vecdata *in2, vxl_op_vecdata *out);
#define VXL_OP_DECLARE_FLIP_(op, plain, type) VXL_OP_DECLARE_(op, type)
#define VXL_OP_DECLARE_ALTIVEC_(op, type) VXL_OP_DECLARE_(op, type##_altivec)
VXL_OP_KERNEL_LIST(VXL_OP_DECLARE_)
VXL_OP_FLIP_LIST(VXL_OP_DECLARE_FLIP_)
VXL_OP_ALTIVEC_LIST(VXL_OP_DECLARE_ALTIVEC_)
#undef VXL_OP_DECLARE_ALTIVEC_
#undef VXL_OP_DECLARE_FLIP_
#undef VXL_OP_DECLARE_

/* The kernel that does nothing. */
VXL_API void vxl_op_vector_ignore(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *in2,
                                  vxl_op_vecdata *out);

/* ---- the operator object ----
   An instance of "vxl_op", made by vxl_object_new("vxl_op"): applies its
   operator names to the output's planes, one name per plane, the list
   repeated from its start when it is shorter. Its attribute "op" holds the
   names (at most 32, the count in opcount); a new object holds "pass". */

#define VXL_OP_MAX_NAMES 32

typedef struct vxl_op {
    qor_object ob;
    int64_t opcount; /* names in use */
    qor_symbol *op[VXL_OP_MAX_NAMES];
} vxl_op;

/* Registers "vxl_op" and "vxl_op_fn" and fills the operator registry; step
   19 of the object initialisation. Returns 0. */
VXL_API long vxl_op_init(void);

/* The private message "matrix_calc": inputs and outputs answer "getindex"
   (a list, or a matrix standing for itself). Computes output 0 from inputs
   0 and 1 over the output's extents, limited by every input extent above 1;
   an input of extent 1 in a dimension, or with fewer planes, repeats its
   cell, row, slice or planes. "INVP" when a matrix is missing, "INVI" or
   "INVO" when one has no data or an impossible plane or dimension count,
   "MSTP" when the types differ; else 0. An operator name the registry does
   not hold leaves its planes unchanged. */
VXL_API vxl_err vxl_op_matrix_calc(vxl_op *x, void *inputs, void *outputs);

/* The n-dimensional function of "matrix_calc" (vexil/parallel.h): table
   holds one kernel per output plane and is each kernel's aux. A row's
   planes run as one contiguous call when every plane has the same kernel
   and all three matrices are at least 2 cells wide with equal plane counts;
   else one call per row and plane. */
VXL_API void vxl_op_calculate_ndim(vxl_op_kernel *table, int64_t dimcount, int64_t *dim,
                                   int64_t planecount, vxl_matrix_info *in1, void *data1,
                                   vxl_matrix_info *in2, void *data2, vxl_matrix_info *out,
                                   void *outdata);

VXL_END_DECLS

#endif

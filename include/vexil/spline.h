/* Uniform cubic splines of five named bases ("bezier", "bspline",
   "catmullrom", "hermite", "power") over a run of control values, in 16.16
   fixed point, float32 and float64.

   A basis is a 4x4 matrix stored row by row (row 0 weighs t^3, row 3 the
   constants; column c weighs control value c of a segment) and a step, the
   number of values by which one segment advances. count values give
   (count - 4) / step + 1 segments over t in [0, 1]; t outside it is clamped
   (NaN reads as 0) and t = 1 gives the end of the last segment. Fewer than
   4 values, a step below 1 or null values give 0. */
#ifndef VEXIL_SPLINE_H
#define VEXIL_SPLINE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Makes the five basis names; the fill functions call it first when needed.
   Returns 0. */
VXL_API long vxl_cubicspline_init(void);

/* Copies the named basis and its step: "EROR" for a null pointer or another
   name (the outputs untouched), else 0. Fixed point truncates toward zero. */
VXL_API vxl_err vxl_cubicspline_fillbasis_fixed(qor_symbol *name, int32_t *basis, int32_t *step);
VXL_API vxl_err vxl_cubicspline_fillbasis_float32(qor_symbol *name, float *basis, int32_t *step);
VXL_API vxl_err vxl_cubicspline_fillbasis_float64(qor_symbol *name, double *basis, int32_t *step);

/* The spline at t; values holds count values, basis 16. The fixed-point form
   takes t (16.16) first and works on 8.8 intermediates. */
VXL_API int32_t vxl_cubicspline_general_eval_fixed(int32_t t, int32_t step, int32_t count, const int32_t *values,
                                                   const int32_t *basis);
VXL_API float vxl_cubicspline_general_eval_float32(int32_t step, int32_t count, const float *values,
                                                   const float *basis, float t);
VXL_API double vxl_cubicspline_general_eval_float64(int32_t step, int32_t count, const double *values,
                                                    const double *basis, double t);

VXL_END_DECLS

#endif

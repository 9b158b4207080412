/* Scalar math functions of the library. */
#ifndef VEXIL_MATH_H
#define VEXIL_MATH_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Remainder of x / y with the sign of x and a magnitude below |y|; 0 when y is
   0 of either sign. */
VXL_API double vxl_math_fmod(double x, double y);
/* x reflected back and forth into the range between lo and hi (either order);
   the lower bound when the range is empty. */
VXL_API double vxl_math_fold(double x, double lo, double hi);
/* x wrapped periodically into the range between lo and hi (either order); the
   upper bound maps to itself, the lower bound when the range is empty. */
VXL_API double vxl_math_wrap(double x, double lo, double hi);

/* Thin wrappers over the C mathematics library (float64). */
VXL_API double vxl_math_cos(double x);
VXL_API double vxl_math_sin(double x);
VXL_API double vxl_math_tan(double x);
VXL_API double vxl_math_acos(double x);
VXL_API double vxl_math_asin(double x);
VXL_API double vxl_math_atan(double x);
VXL_API double vxl_math_atan2(double y, double x);
VXL_API double vxl_math_cosh(double x);
VXL_API double vxl_math_sinh(double x);
VXL_API double vxl_math_tanh(double x);
VXL_API double vxl_math_acosh(double x);
VXL_API double vxl_math_asinh(double x);
VXL_API double vxl_math_atanh(double x);
VXL_API double vxl_math_exp(double x);
VXL_API double vxl_math_expm1(double x);
VXL_API double vxl_math_exp2(double x);
VXL_API double vxl_math_log(double x);
VXL_API double vxl_math_log2(double x);
VXL_API double vxl_math_log10(double x);
VXL_API double vxl_math_hypot(double x, double y);
VXL_API double vxl_math_pow(double base, double exponent);
/* The correctly rounded square root. */
VXL_API double vxl_math_sqrt(double x);
VXL_API double vxl_math_ceil(double x);
VXL_API double vxl_math_floor(double x);
/* Halves round away from zero. */
VXL_API double vxl_math_round(double x);
VXL_API double vxl_math_trunc(double x);

/* Bessel function of the first kind of order one; 0 for NaN and infinities. */
VXL_API double vxl_math_j1(double x);
/* Its Chebyshev pieces: the series for |x| <= 8, and the amplitude and phase
   series P and Q of the asymptotic form for x > 8. */
VXL_API double vxl_math_j1_0(double x);
VXL_API double vxl_math_p1(double x);
VXL_API double vxl_math_q1(double x);

/* The smallest power of two not below n, for every n up to 2^63; 0 for 0 and
   for n above 2^63. */
VXL_API uint64_t vxl_math_roundup_poweroftwo(uint64_t n);
/* 1 when n has at most one bit set (0 counts as a power of two). */
VXL_API int vxl_math_is_poweroftwo(uint64_t n);

/* 1 unless x is an infinity (NaN counts as finite). */
VXL_API int vxl_math_is_finite(float x);
VXL_API int vxl_math_is_nan(float x);
/* 1 when x is neither NaN nor infinite. */
VXL_API int vxl_math_is_valid(float x);

/* Trackball height over (x, y) for radius r: the sphere near the centre, a
   hyperbolic sheet further out. */
VXL_API float vxl_math_project_to_sphere(float r, float x, float y);

/* Square root from a table of 65536 roots: exact for arguments whose
   significand has no bits below its top 15, those bits ignored otherwise.
   NaN for negative arguments and NaN, infinity for infinity, a zero for a
   zero. Denormal arguments are outside its range. */
VXL_API float vxl_math_fast_sqrt(float x);
/* Builds the table now; the first vxl_math_fast_sqrt builds it otherwise. */
VXL_API void vxl_math_fast_sqrt_table_init(void);
/* Inverse square root with one Newton step (relative error below 0.2%). */
VXL_API float vxl_math_fast_invsqrt(float x);
/* Short polynomials: sine and cosine for |x| up to pi/2, tangent and arc
   tangent for |x| up to 1, arc sine and arc cosine for x in [0, 1]. */
VXL_API float vxl_math_fast_sin(float x);
VXL_API float vxl_math_fast_cos(float x);
VXL_API float vxl_math_fast_tan(float x);
VXL_API float vxl_math_fast_asin(float x);
VXL_API float vxl_math_fast_acos(float x);
VXL_API float vxl_math_fast_atan(float x);

VXL_END_DECLS

#endif

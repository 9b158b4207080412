/* Half-precision floats: IEEE 754 binary16 (1 sign bit, 5 exponent bits with
   bias 15, 10 significand bits) held in 16 bits. Conversions go through
   tables that are built once, by vxl_half_init or by the first call that
   needs them. */
#ifndef VEXIL_HALF_H
#define VEXIL_HALF_H

#include "vexil/export.h"

#include <stdint.h>

VXL_BEGIN_DECLS

typedef uint16_t vxl_half;

/* Builds the conversion tables; later calls do nothing. */
VXL_API void vxl_half_init(void);

/* Rounds half up in magnitude; too large values become an infinity (raising
   the processor's overflow flag), too small ones and both zeros become +0; a
   NaN stays a NaN. */
VXL_API vxl_half vxl_float_to_half(float f);
/* Exact: every half is a float32. */
VXL_API float vxl_half_to_float(vxl_half h);
/* h rounded to n significand bits (ties up), truncated instead where rounding
   would reach the infinity exponent; infinities and NaNs stay as they are. */
VXL_API vxl_half vxl_half_round(vxl_half h, unsigned int n);

VXL_API vxl_half vxl_half_negate(vxl_half h);
/* Computed in float32 and converted back. */
VXL_API vxl_half vxl_half_add(vxl_half a, vxl_half b);
VXL_API vxl_half vxl_half_sub(vxl_half a, vxl_half b);
VXL_API vxl_half vxl_half_mul(vxl_half a, vxl_half b);
VXL_API vxl_half vxl_half_div(vxl_half a, vxl_half b);
VXL_API vxl_half vxl_half_add_float(vxl_half a, float f);
VXL_API vxl_half vxl_half_sub_float(vxl_half a, float f);
VXL_API vxl_half vxl_half_mul_float(vxl_half a, float f);
VXL_API vxl_half vxl_half_div_float(vxl_half a, float f);

/* Tests of the bit pattern, each 1 or 0. */
VXL_API int vxl_half_is_finite(vxl_half h);
VXL_API int vxl_half_is_normalized(vxl_half h);
VXL_API int vxl_half_is_denormalized(vxl_half h);
VXL_API int vxl_half_is_zero(vxl_half h);
VXL_API int vxl_half_is_negative(vxl_half h);
VXL_API int vxl_half_is_nan(vxl_half h);
VXL_API int vxl_half_is_inf(vxl_half h);

VXL_END_DECLS

#endif

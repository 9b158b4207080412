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

VXL_END_DECLS

#endif

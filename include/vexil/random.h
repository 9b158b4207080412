/* The library's pseudo-random integers: the minimal standard generator with a
   shuffle table, independent of the C library's generator. */
#ifndef VEXIL_RANDOM_H
#define VEXIL_RANDOM_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Restarts both states from the seed on their next draw; 0 takes the host's
   tick count. A seed and its negation give the same sequence. */
VXL_API void vxl_rand_setseed(long seed);
/* The next value, 1 to 2147483646. Not safe from several threads at once. */
VXL_API long vxl_rand(void);

VXL_END_DECLS

#endif

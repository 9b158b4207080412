// Compiling a stretch of a file for one vector unit: VXL_UNIT_BEGIN("avx2,fma")
// ... VXL_UNIT_END. Only functions defined in between get the unit's
// instructions, so headers are included before it.
#pragma once

#define VXL_UNIT_PRAGMA_(x) _Pragma(#x)
#if defined(__clang__)
#define VXL_UNIT_BEGIN(targets) VXL_UNIT_PRAGMA_(clang attribute push(__attribute__((target(targets))), apply_to = function))
#define VXL_UNIT_END _Pragma("clang attribute pop")
#else
#define VXL_UNIT_BEGIN(targets) _Pragma("GCC push_options") VXL_UNIT_PRAGMA_(GCC target(targets))
#define VXL_UNIT_END _Pragma("GCC pop_options")
#endif

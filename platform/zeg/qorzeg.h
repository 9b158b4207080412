/* The host's code-generation engine, in process: patcher files NAME.zegpat
   read into programs, and kernels that evaluate them over matrices. */
#ifndef QORZEG_H
#define QORZEG_H

#include "qor/qor.h"

#if defined(QORZEG_BUILDING)
#define QORZEG_API __attribute__((visibility("default")))
#else
#define QORZEG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the engine's host classes in "nobox", once: "zeg_domain"
   (created with a domain name; "create" (name, count, atoms) makes an object
   of that class in the domain's namespace, which holds "comment"; the
   domain's Lua-state object is registered in namespace "zeg" under its
   name), "zeg.patcher" (created with domain, patcher name and owner),
   "zeg.graph" (a patcher's program) and "clang" (the compiler object).
   Returns 0, or an error when the host's Lua objects are missing. */
QORZEG_API qor_err qor_zeg_init(void);

#ifdef __cplusplus
}
#endif

#endif

/* Export macro and basic scalar types of the host API. */
#ifndef QOR_EXPORT_H
#define QOR_EXPORT_H

#include <stdint.h>
#include <stddef.h>

#if defined(QOR_BUILDING)
#define QOR_API __attribute__((visibility("default")))
#else
#define QOR_API
#endif

#ifdef __cplusplus
#define QOR_BEGIN_DECLS extern "C" {
#define QOR_END_DECLS }
#else
#define QOR_BEGIN_DECLS
#define QOR_END_DECLS
#endif

/* Host error numbers. */
typedef long qor_err;
#define QOR_ERR_NONE 0L
#define QOR_ERR_GENERIC (-1L)
#define QOR_ERR_INVALID_PTR (-2L)
#define QOR_ERR_DUPLICATE (-3L)
#define QOR_ERR_OUT_OF_MEM (-4L)

/* Generic method pointer: every message handler is stored and called through it. */
typedef void *(*qor_method)(void *, ...);

/* Stores any function as a method (through the function type that matches all). */
#define QOR_METHOD(f) ((qor_method)(void (*)(void))(f))

#endif

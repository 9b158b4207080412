/* Open system files. */
#ifndef QOR_FILE_H
#define QOR_FILE_H

#include "qor/memory.h"

QOR_BEGIN_DECLS

/* A four-character file type code, first character in the high byte. */
typedef uint32_t qor_fourcc;
#define QOR_FOURCC(a, b, c, d)                                                                     \
    ((qor_fourcc)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

/* File error numbers beyond the general ones of qor/export.h. */
#define QOR_ERR_EOF (-39L)      /* a read ended at the end of the file */
#define QOR_ERR_NOT_FOUND (-43L) /* no such file or folder */
#define QOR_ERR_IO (-36L)       /* the system refused the operation */

typedef struct qor_sysfile *qor_filehandle;

/* Position modes of sysfile_setpos. */
enum {
    QOR_SYSFILE_ATMARK = 0,    /* the current position (the offset is ignored) */
    QOR_SYSFILE_FROMSTART = 1,
    QOR_SYSFILE_FROMLEOF = 2,  /* from the end of the file */
    QOR_SYSFILE_FROMMARK = 3   /* from the current position */
};

/* Flags of sysfile_readtextfile: the line breaks wanted (any of CR, LF and
   CR LF in the file becomes them), and a terminating zero. */
enum {
    QOR_TEXT_LB_NATIVE = 1, /* LF on this system */
    QOR_TEXT_LB_MAC = 2,    /* CR */
    QOR_TEXT_LB_PC = 4,     /* CR LF */
    QOR_TEXT_LB_UNIX = 8,   /* LF */
    QOR_TEXT_NULL_TERMINATE = 16
};

/* Reads up to *count bytes at the position; *count becomes the bytes read,
   and a read cut short by the end of the file answers QOR_ERR_EOF. */
QOR_API qor_err sysfile_read(qor_filehandle f, int64_t *count, void *buffer);
/* Writes *count bytes at the position; *count becomes the bytes written. */
QOR_API qor_err sysfile_write(qor_filehandle f, int64_t *count, const void *buffer);
/* A position before the start of the file is refused. */
QOR_API qor_err sysfile_setpos(qor_filehandle f, long mode, int64_t offset);
QOR_API qor_err sysfile_getpos(qor_filehandle f, int64_t *position);
/* Cuts or extends the file to the size (a negative size is refused). */
QOR_API qor_err sysfile_seteof(qor_filehandle f, int64_t size);
QOR_API qor_err sysfile_geteof(qor_filehandle f, int64_t *size);
QOR_API qor_err sysfile_close(qor_filehandle f);
/* Reads the file from its start, whole or up to maxlen bytes (0: whole),
   into the handle, resized to the text, converting line breaks by flags. */
QOR_API qor_err sysfile_readtextfile(qor_filehandle f, qor_handle h, int64_t maxlen, long flags);
/* Copies size bytes from the source's position to the destination's. */
QOR_API qor_err sysfile_spoolcopy(qor_filehandle src, qor_filehandle dst, int64_t size);

QOR_END_DECLS

#endif

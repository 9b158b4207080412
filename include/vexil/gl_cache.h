/* The geometry cache: a block of vertex data of one GL data type, element
   after element, with the counts a draw needs and an optional display list
   compiled from it. A mesh keeps one per input; the bounds computation and
   shader back-ends read it. Error results are the library's four-character
   codes, 0 for success. */
#ifndef VEXIL_GL_CACHE_H
#define VEXIL_GL_CACHE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* The mesh's data type of edge flags: one byte, 0 or 1, per value. */
#define VXL_GL_CACHE_EDGEFLAG 0x9999

/* Every field 64 bits wide. */
typedef struct vxl_gl_cache {
    void *data;        /* the values, tightly packed */
    int64_t bytesize;  /* bytes allocated at data */
    int64_t owned;     /* 1 when the cache frees data */
    int64_t input;     /* the mesh input it serves, -1 for none */
    int64_t target;    /* GL buffer target meant for the data, -1 for none */
    int64_t datatype;  /* GL data type of every value, -1 for none */
    int64_t datasize;  /* bytes per value */
    int64_t count;     /* elements held */
    int64_t batches;   /* draw batches the elements form */
    int64_t batchsize; /* elements per batch */
    int64_t total;     /* values the cache is sized for */
    int64_t planes;    /* values per element */
    int64_t stride;    /* bytes between elements as handed to GL: 0 */
    int64_t valid;     /* 1 when it holds data to be drawn */
    int64_t capacity;  /* a value capacity replace compares with */
    int64_t growth;    /* growth factor of append and replace */
    int64_t list;      /* display-list name, -1 for none */
} vxl_gl_cache;

/* A new cache of count elements of planes values, or null. */
VXL_API vxl_gl_cache *vxl_gl_cache_new(long count, long planes, long datatype);
/* Destroy, then every field to its empty value. */
VXL_API vxl_err vxl_gl_cache_reset(vxl_gl_cache *cache);
/* Adds count x planes values of datatype to the bytes held (never shrinks)
   and sets the counts; keep copies the old bytes. */
VXL_API vxl_err vxl_gl_cache_resize(vxl_gl_cache *cache, long count, long planes, long datatype, long keep);
/* Destroy, then the record itself; null is ignored. */
VXL_API void vxl_gl_cache_free(vxl_gl_cache *cache);
/* Deletes the display list (with its context current), then clear. */
VXL_API vxl_err vxl_gl_cache_destroy(vxl_gl_cache *cache);
/* Frees owned data; count and the other counts stay. */
VXL_API vxl_err vxl_gl_cache_clear(vxl_gl_cache *cache);
/* Deletes the display list only. */
VXL_API vxl_err vxl_gl_cache_buffer_destroy(vxl_gl_cache *cache);
/* A new block of bytesize + bytes bytes; keep copies the old bytes. */
VXL_API vxl_err vxl_gl_cache_grow(vxl_gl_cache *cache, long bytes, long keep);
VXL_API long vxl_gl_cache_datasize_from_datatype(long datatype);
/* Writes count elements, each the planes values at values, after the total
   values held; count and total stay. */
VXL_API vxl_err vxl_gl_cache_append(vxl_gl_cache *cache, const void *values, long count, long planes,
                                    long datatype);
/* Writes elements start to start + count - 1, each the planes values at values. */
VXL_API vxl_err vxl_gl_cache_replace(vxl_gl_cache *cache, long start, const void *values, long count, long planes,
                                     long datatype);
/* 1 when elements i and j, both held, match within tolerance (strictly) in every plane. */
VXL_API long vxl_gl_cache_compare(vxl_gl_cache *cache, long i, long j, double tolerance);
/* Of a GL_FLOAT cache, drops each element that matches one kept before it. */
VXL_API vxl_err vxl_gl_cache_weld(vxl_gl_cache *cache, double tolerance);
/* "char" GL_UNSIGNED_BYTE, "long" GL_INT, "float64" GL_DOUBLE, else GL_FLOAT. */
VXL_API long vxl_gl_cache_datatype_from_symbol(qor_symbol *type);

VXL_END_DECLS

#endif

/* Geometry chunks: a primitive name, a float32 vertex matrix (one cell per
   vertex, its planes the vertex data), an optional one-plane long index
   matrix, flags of vertex data to ignore, and a further chunk. A chunk owns
   its matrices and the chain after it. Also the widening of a bounding box
   over chunks or over a geometry cache. */
#ifndef VEXIL_GLCHUNK_H
#define VEXIL_GLCHUNK_H

#include "vexil/export.h"
#include "vexil/gl_cache.h"

VXL_BEGIN_DECLS

enum {
    VXL_GLCHUNK_IGNORE_TEXTURES = 1,
    VXL_GLCHUNK_IGNORE_NORMALS = 2,
    VXL_GLCHUNK_IGNORE_COLORS = 4,
    VXL_GLCHUNK_IGNORE_EDGES = 8
};

typedef struct vxl_glchunk {
    qor_symbol *prim;
    void *m_vertex;
    qor_symbol *m_vertex_name;
    void *m_index; /* or null */
    qor_symbol *m_index_name;
    int64_t m_flags;
    struct vxl_glchunk *next_chunk;
} vxl_glchunk;


/* Null for negative counts or when a matrix cannot be made. An index count
   of 0 makes no index matrix. */
VXL_API vxl_glchunk *vxl_glchunk_new(qor_symbol *prim, long planecount, long vertexcount, long indexcount);
/* A width by height vertex matrix and no index matrix. */
VXL_API vxl_glchunk *vxl_glchunk_grid_new(qor_symbol *prim, long planecount, long width, long height);
/* The chunk, its matrices and its whole chain; null is ignored. */
VXL_API void vxl_glchunk_delete(vxl_glchunk *chunk);
/* A deep copy into *out (null when the chunk cannot be allocated); 'OMEM'
   and null when a matrix cannot be made. */
VXL_API vxl_err vxl_glchunk_copy(vxl_glchunk **out, vxl_glchunk *source);

/* Lower bounds[0..2] and raise bounds[3..5] to the vertices' first three values;
   of a cache, only GL_FLOAT data is read. */
VXL_API void calc_bounds_from_chunk(vxl_glchunk *chunk, float bounds[6]);
VXL_API void calc_bounds_from_cache(vxl_gl_cache *cache, float bounds[6]);

VXL_END_DECLS

#endif

/* The mesh "vxl_gl_mesh" (host name "vxl.gl.mesh"): a 3D object that draws
   geometry handed to it as matrices, one geometry cache, vertex buffer
   object and private matrix copy per input, as display lists, vertex arrays
   or vertex buffers, with generated normals, colours and tangents. */
#ifndef VEXIL_GL_MESH_H
#define VEXIL_GL_MESH_H

#include "vexil/export.h"
#include "vexil/gl_cache.h"
#include "vexil/gl_vbo.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

/* The inputs, by index; a cache's `input` field. */
enum {
    VXL_GL_MESH_VERTEX = 0,
    VXL_GL_MESH_TEXCOORD = 1,
    VXL_GL_MESH_NORMAL = 2,
    VXL_GL_MESH_COLOR = 3,
    VXL_GL_MESH_SPECULAR = 4,
    VXL_GL_MESH_EDGEFLAG = 5,
    VXL_GL_MESH_TANGENT = 6,
    VXL_GL_MESH_BITANGENT = 7,
    VXL_GL_MESH_INDEX = 8,
    VXL_GL_MESH_VERTEX_ATTR = 9,
    VXL_GL_MESH_INPUTS = 10
};

/* Cache modes in force. */
enum {
    VXL_GL_MESH_MODE_NONE = 0,
    VXL_GL_MESH_MODE_CHOOSE = 1,
    VXL_GL_MESH_MODE_DISPLAYLIST = 2,
    VXL_GL_MESH_MODE_VERTEXARRAY = 3,
    VXL_GL_MESH_MODE_VERTEXBUFFER = 4
};

/* The instance of "vxl_gl_mesh" (made with a context name). */
typedef struct vxl_gl_mesh {
    qor_object ob;
    t_ob3d *ob3d;
    vxl_gl_cache *caches[VXL_GL_MESH_INPUTS];
    vxl_gl_vbo *buffers[VXL_GL_MESH_INPUTS];
    void *matrices[VXL_GL_MESH_INPUTS]; /* private copies, made on each input's first matrix */
    int64_t input_type;
    qor_symbol *cache_mode;
    qor_symbol *draw_mode;
    qor_symbol *color_mode;
    int64_t auto_normals;
    int64_t auto_colors;
    int64_t auto_tangents;
    int64_t auto_bitangents;
    int64_t mode;
    uint32_t primitive;
    int64_t grid;
    int64_t rebuild;
    int64_t texunits;
    int64_t units;
    int64_t use_color;
    int64_t index_refused; /* an index lies past an array the draw binds */
    int64_t units_held;    /* the unit count last held to the context's coordinate sets, 0 for none */
} vxl_gl_mesh;

/* Run by vxl_gl_init at its place of its order. */
VXL_API long vxl_gl_mesh_init(void);

VXL_END_DECLS

#endif

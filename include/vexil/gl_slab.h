/* The slab "vxl_gl_slab" (host name "vxl.gl.slab"): a 3D object that runs
   its own shader over a flat rectangle covering its whole output. It reads
   up to 32 input textures (its own, filled from matrices, or textures named
   from outside), draws a quad, a grid of quads or edge lines, and the 3D
   object's draw pipeline captures the drawing into up to 32 output
   textures. A slab is drawn only when its owner asks ("automatic" is 0). */
#ifndef VEXIL_GL_SLAB_H
#define VEXIL_GL_SLAB_H

#include "vexil/export.h"
#include "vexil/gl_shader.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

enum {
    VXL_GL_SLAB_MAX_INPUTS = 32,
    VXL_GL_SLAB_MAX_OUTPUTS = 32,
    /* The 3D object class flags of the slab: no rotation or scale, no poly,
       no matrix output, no fog, no lighting or material values, no bounds. */
    VXL_GL_SLAB_CLASS_FLAGS = 0x88613
};

/* The instance of "vxl_gl_slab" (made with an optional context name). */
typedef struct vxl_gl_slab {
    qor_object ob;
    t_ob3d *ob3d;
    qor_symbol *shape; /* "tri", "quad", "grid" or "edges" */
    qor_symbol *type;  /* given to the outputs unless "auto" */
    int64_t adapt;
    uint32_t primitive; /* of the last built geometry */
    int64_t dim[2];
    int64_t subdiv[2];
    float depth;
    float rect[4];  /* x0 y0 x1 y1 */
    int64_t edges[4]; /* left, right, bottom, top */
    int64_t wrap[4];
    float texrect[4 * VXL_GL_SLAB_MAX_INPUTS]; /* s0 t0 s1 t1 per input */
    int64_t displaylist;
    int64_t list;    /* display list name, -1 for none */
    int64_t rebuild;
    int64_t cells;   /* quads (or lines) in the geometry */
    int64_t vertices; /* vertices the geometry holds */
    float *vertex_array;  /* x y z per vertex */
    int64_t vertex_bytes;
    float **coord_arrays; /* one array of s t pairs per coordinate set */
    int64_t coord_bytes;  /* the byte size of each array */
    int64_t coord_sets;   /* the sets the arrays were built for */
    int64_t sets_held;    /* the set count last held to the context's coordinate units, 0 for none */
    int64_t activeinput;
    int64_t rectangle;
    int64_t inputs;
    int64_t outputs;
    int64_t no_matrix_yet;
    qor_symbol *colormode; /* "argb" or "uyvy" */
    int64_t own[VXL_GL_SLAB_MAX_INPUTS]; /* 1 where input i shows its own texture */
    void *own_textures[VXL_GL_SLAB_MAX_INPUTS];
    qor_symbol *input_names[VXL_GL_SLAB_MAX_INPUTS]; /* referenced textures, not owned */
    void *output_textures[VXL_GL_SLAB_MAX_OUTPUTS];
    vxl_gl_shader *shader;
    double dimscale[2];
    char *pending; /* a description that failed to read, retried at the next draw */
} vxl_gl_slab;

/* Run by vxl_gl_init at its place of its order. */
VXL_API long vxl_gl_slab_init(void);

VXL_API vxl_gl_slab *vxl_gl_slab_new(qor_symbol *context);
VXL_API void vxl_gl_slab_free(vxl_gl_slab *x);

VXL_END_DECLS

#endif

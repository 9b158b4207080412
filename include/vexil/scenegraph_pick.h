/* Picking in a scene graph: mouse events handed to cameras and UI clients
   ("do_ui"), and the closest-hit ray test over the clients' world boxes
   ("raytest_closest"). */
#ifndef VEXIL_SCENEGRAPH_PICK_H
#define VEXIL_SCENEGRAPH_PICK_H
#include "vexil/export.h"
#include "vexil/scenegraph.h"

VXL_BEGIN_DECLS

/* One ray test: the ray, the closest entry distance so far and its object. */
typedef struct vxl_gl_pick {
    float origin[3];
    float direction[3]; /* unit length */
    float closest;      /* the largest finite float32 until something is hit */
    void *hit;
} vxl_gl_pick;

/* ray: a start point and a second point on the ray. */
VXL_API void vxl_gl_pick_init(vxl_gl_pick *pick, const float *ray);
/* The hit step over every object of one graph's ordinary list. */
VXL_API void vxl_gl_scenegraph_pick_ordinary(vxl_gl_scenegraph *g, vxl_gl_pick *pick);
/* The closest object of the graph and its nodes' graphs hit by the ray, or null. */
VXL_API void *vxl_gl_scenegraph_raytest_closest(vxl_gl_scenegraph *g, const float *ray);
/* A ray test that tests nothing: answers 0. */
VXL_API long vxl_gl_scenegraph_raytest_none(vxl_gl_scenegraph *g, const float *ray);
/* atoms: the pointer's x and y (longs), then whatever the clients are to see. */
VXL_API long vxl_gl_scenegraph_do_ui(vxl_gl_scenegraph *g, qor_atom *atoms, long count);

VXL_END_DECLS
#endif

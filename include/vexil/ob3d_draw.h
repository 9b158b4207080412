/* The draw pipeline of a 3D object: the begin (scene graph, renderer,
   capture, saved state, the preamble that applies the object's settings to
   OpenGL), the end that undoes it in reverse order, and the steps the scene
   graph, cameras and nodes also call on their own. */
#ifndef VEXIL_OB3D_DRAW_H
#define VEXIL_OB3D_DRAW_H

#include "vexil/export.h"
#include "vexil/gl_state.h"
#include "vexil/ob3d.h"
#include "vexil/scenegraph.h"

VXL_BEGIN_DECLS

/* 0 or 'EROR'; setup non-zero asks the renderer to set up its context first. */
VXL_API vxl_err ob3d_draw_begin(t_ob3d *ob3d, long setup);
/* 0, or 'EROR' for a null record. */
VXL_API vxl_err ob3d_draw_preamble(t_ob3d *ob3d);
/* 0, or 'EROR' without a current context. */
VXL_API vxl_err ob3d_draw_end(t_ob3d *ob3d);
VXL_API vxl_gl_scenegraph *ob3d_get_scenegraph(t_ob3d *ob3d);
/* Finds and sets up a renderer box up the object's patchers; 0. */
VXL_API vxl_err vxl_gl_ob3d_activate_renderer(void *object);

VXL_API vxl_err ob3d_setup_tranformation(t_ob3d *ob3d, long class_flags, vxl_gl_state *state, void *node);
VXL_API vxl_err ob3d_preamble_set_transformation(t_ob3d *ob3d, vxl_gl_state *state);
VXL_API vxl_err ob3d_preamble_transformation(t_ob3d *ob3d, long class_flags, vxl_gl_scenegraph *graph, void *node);
VXL_API vxl_err ob3d_preamble_lighting(t_ob3d *ob3d, long class_flags, vxl_gl_scenegraph *graph, t_ob3d *node_ob3d,
                                       long override_mask, t_ob3d *material_ob3d);
VXL_API vxl_err ob3d_update_from_anim_node(t_ob3d *ob3d, vxl_gl_scenegraph *graph, long force);
VXL_API void ob3d_draw_axes(void);

/* glRotatef's matrix for the angle about the normalised axis, column-major. */
VXL_API void vxl_gl_build_rotation_matrix(float out[16], float angle_degrees, float x, float y, float z);
VXL_API void orthoView(double fovy_degrees, double aspect, double znear, double zfar);
VXL_API void ob3d_setactiveqorob(t_ob3d *ob3d);
VXL_API void ob3d_clearactiveqorob(t_ob3d *ob3d);

/* Lighting and transformation set-up for a capturing camera; 0 or 'EROR'. */
VXL_API vxl_err vxl_gl_scenegraph_setup_rendering(vxl_gl_scenegraph *graph);

VXL_END_DECLS

#endif

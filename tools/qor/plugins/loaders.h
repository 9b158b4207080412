/* The loaders of the host classes the plug-in files define; plugins.c
   enters them in the host's factory table under their class names. */
#ifndef QOR_TOOL_LOADERS_H
#define QOR_TOOL_LOADERS_H

#include "vexil/vexil.h"

VXL_BEGIN_DECLS

void qor_plugins_load_pwindow(void); /* "vxl.pwindow" (pwindow.c) */
void qor_plugins_load_shape(void);   /* "vxl.gl.shape" (gl3d.c) */
void qor_plugins_load_camera(void);  /* "vxl.gl.camera" (gl3d.c) */
void qor_plugins_load_node(void);    /* "vxl.gl.node" (gl3d.c) */
void qor_plugins_load_light(void);   /* "vxl.gl.light" (gl3d.c) */
void qor_plugins_load_material(void); /* "vxl.gl.material" (material.c) */
void qor_plugins_load_render(void);  /* "vxl.gl.render" (render.c) */
void qor_plugins_load_world(void);   /* "vxl.world" (render.c) */
void qor_plugins_load_slab(void);    /* "vxl.gl.slab" (slab.c) */
void qor_plugins_load_pix(void);     /* "vxl.gl.pix" (slab.c) */
void qor_plugins_load_window(void);    /* "vxl.window" (window.c) */
void qor_plugins_load_gridshape(void); /* "vxl.gl.gridshape" (gridshape.c) */
void qor_plugins_load_cubemap(void);   /* the library class "vxl_gl_cubemap" (cubemap.c) */
void qor_plugins_load_movie(void);     /* "vxl.movie" (movie.c) */
void qor_plugins_load_videoplane(void); /* "vxl.gl.videoplane" (videoplane.c) */
void qor_plugins_load_pass(void);       /* "vxl.gl.pass" (videoplane.c) */

VXL_END_DECLS

#endif

/* Host plug-ins of the library's classes: "vxl.NAME" for each library
   operator class, and "vxl.matrix" over the named matrix wrapper. */
#ifndef QOR_TOOL_PLUGINS_H
#define QOR_TOOL_PLUGINS_H

#include "vexil/vexil.h"

VXL_BEGIN_DECLS

/* Enters a loader for every plug-in class in the host's factory table, so
   that newinstance makes its class on first use. Safe to call again. */
void qor_plugins_init(void);

/* Enters the patcher view "vxl.pwindow" in the factory table (pwindow.c). */
void qor_plugins_pwindow_init(void);

/* Enters "vxl.gl.shape", "vxl.gl.camera" and "vxl.gl.node" (gl3d.c), and the renderer
   "vxl.gl.render" with "vxl.world" (render.c). */
void qor_plugins_gl3d_init(void);
void qor_plugins_render_init(void);

/* What the 3D boxes share: the context word that may lead a box's words,
   the "@name value..." groups set on the library object, and a message
   that sets the attribute it names or else goes to the object. */
qor_symbol *qor_plugins_gl3d_context_arg(long argc, qor_atom *argv);
void qor_plugins_gl3d_attr_args(void *lib, long argc, qor_atom *argv);
void qor_plugins_gl3d_forward(void *lib, qor_symbol *s, long argc, qor_atom *argv);
/* The box class of that name over its library object (made once); bang,
   when given, is its "bang", else the box is a 3D object's: its bang draws
   the object, and it has the 3D boxes' notify, help texts and drops. */
qor_class *qor_plugins_gl3d_box_class(const char *name, qor_method bang);

/* A matrix's info and data, read by message with the message names made
   once (the 3D boxes read their geometry every frame); 0 when the object
   answers no data. */
int qor_plugins_matrix_data(void *matrix, vxl_matrix_info *info, char **data);

/* The host class "vxl.NAME" of the library class "vxl_NAME" (made on first
   call); null when the library class has no operator description. */
qor_class *qor_plugins_operator_class(const char *libname);

VXL_END_DECLS

#endif

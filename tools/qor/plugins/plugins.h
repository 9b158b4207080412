/* Host plug-ins of the library's classes: "vxl.NAME" for each library
   operator class, "vxl.matrix" over the named matrix wrapper, the patcher
   view "vxl.pwindow", the 3D boxes "vxl.gl.shape", "vxl.gl.gridshape",
   "vxl.gl.camera" and "vxl.gl.node", the renderer "vxl.gl.render" with
   "vxl.world", the window "vxl.window", and the cube map "vxl_gl_cubemap",
   a library class with no box. */
#ifndef QOR_TOOL_PLUGINS_H
#define QOR_TOOL_PLUGINS_H

#include "vexil/vexil.h"

VXL_BEGIN_DECLS

/* Enters a loader for every plug-in class in the host's factory table, so
   that newinstance makes its class on first use. Safe to call again. */
void qor_plugins_init(void);

/* The host class "vxl.NAME" of the library class "vxl_NAME" (made on first
   call); null when the library class has no operator description. */
qor_class *qor_plugins_operator_class(const char *libname);

VXL_END_DECLS

#endif

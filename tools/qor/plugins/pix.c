/* "vxl.gl.pix": the box over the code-generated shader object "vxl_gl_pix",
   a texture source (box.c). Its first word names the context; "@zeg NAME"
   loads the patcher NAME.zegpat from the search path. Matrices and textures
   reach the object's inputs, and a bang draws the generated shader into
   its output texture and sends that texture's name. */
#include "box.h"
#include "loaders.h"

void qor_plugins_load_pix(void) { qor_plugins_texture_box_class("vxl.gl.pix"); }

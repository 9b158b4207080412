/* The host box "vxl.gl.material" over the library's material (box.c): the
   3D objects of its context that name it in their "material" attribute are
   drawn with the shader it generates. Its texture inputs take texture names,
   or matrices that it loads into its own textures. */
#include "box.h"
#include "loaders.h"

void qor_plugins_load_material(void) { qor_plugins_box_class("vxl.gl.material", NULL); }

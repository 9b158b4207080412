// Internals of the scene graph shared by its files.
#pragma once

#include "vexil/scenegraph.h"

namespace vxl::sg {

ob3d_client_list *client_list_new();
void client_list_free(ob3d_client_list *l);

} // namespace vxl::sg

// The list-level step of leaving: -1 (with a console error) without a list.
long vxl_ob3d_leave_client_list(ob3d_client_list *l, t_ob3d *x);

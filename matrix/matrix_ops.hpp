// Operations by message of the matrix class.
#pragma once

#include "qor/qor.h"

namespace vxl {

// Adds "op", "exprfill" and "vxl_gl_texture", in that order.
void add_operation_messages(qor_class *c);

} // namespace vxl

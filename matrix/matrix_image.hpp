// Image exchange messages of the matrix class.
#pragma once

#include "qor/qor.h"

namespace vxl {

// Adds "export_image_surface", "get_image_surface", "from_image_surface" and
// "importmovie_as_surface", in that order.
void add_image_messages(qor_class *c);

} // namespace vxl

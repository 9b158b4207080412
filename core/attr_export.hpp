// The "exportattrs" and "importattrs" messages every library class answers.
#pragma once

#include "vexil/export.h"

extern "C" {
VXL_API vxl_err vxl_object_exportattrs(void *o, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err vxl_object_importattrs(void *o, qor_symbol *s, long argc, qor_atom *argv);
}

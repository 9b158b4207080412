// Library-internal state made at start-up.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/export.h"

namespace vxl {

// The namespace of every library class and registered name.
qor_symbol *ns();

// Host-interface symbols that other parts compare against.
#define VXL_HOST_SYMBOLS(S, T) S(color) S(dirty) S(free) S(message) S(mousewheel)
VXL_SYMBOLS(hostsyms, VXL_HOST_SYMBOLS);

// The class "vxl_class", made by vxl_class_init.
qor_class *class_of_classes();

// The host's common symbols table.
qor_common_symbols *common_symbols();

} // namespace vxl

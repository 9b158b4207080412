// Library-internal state made at start-up.
#pragma once

#include "vexil/export.h"

namespace vxl {

// The namespace of every library class and registered name.
qor_symbol *ns();

// Host-interface symbols that other parts compare against.
struct host_syms {
    qor_symbol *color, *dirty, *free, *message, *mousewheel;
};
const host_syms &hostsyms();

// The class "vxl_class", made by vxl_class_init.
qor_class *class_of_classes();

// The host's common symbols table.
qor_common_symbols *common_symbols();

} // namespace vxl

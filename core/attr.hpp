// Internals shared by the attribute and interface code.
#pragma once

#include "vexil/export.h"

namespace vxl {

// A stored method as the function type it was stored from.
template <class F> F method_as(qor_method m)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m));
}

} // namespace vxl

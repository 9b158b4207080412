// Kernels built from a program: the compiled kernel record the library
// runs, evaluating the program a row at a time over its row bands.
#pragma once

#include "program.hpp"
#include "vexil/zeg.h"

#include <memory>

namespace zeg {

enum class precision { automatic, fixed, float32, float64 };

// The precision a word names; false for another word.
bool precision_named(const char *word, precision &p);

// A new kernel record for the compiler object; freed by its destroy entry.
vxl_zeg_compiled_kernel *make_kernel(void *compiler, std::shared_ptr<const program> p, precision prec);

} // namespace zeg

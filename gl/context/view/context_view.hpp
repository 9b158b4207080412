// Context views as the GL parts of the library use them: the record, the
// sharing test and the viewport of a view.
#pragma once

#include "vexil/gl_context_view.h"

// Context records as the context view makes them: a creation that says why
// it failed, so that the view steps its request down only where that helps.
#pragma once

#include "vexil/error.h"
#include "vexil/gl_context.h"

namespace vxl::gl {

// vxl_gl_create_context, with the code of a failure in why: 'INVP', 'INOB'
// or 'HUVL' for a target that no request can draw into ('INOB' for a refused
// destination matrix, whose reason is already on the console), 'OMEM' when
// memory ran out, and 'EROR' when the system gave no context for the request.
vxl_gl_context *create_context(void *target, vxl_gl_context_info *info, vxl_err &why);

// vxl_gl_get_context without the exported entries between: the draw
// pipeline asks at each of its error checks.
vxl_gl_context *current_context();

} // namespace vxl::gl

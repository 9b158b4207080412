/* The material generator's Lua scripts: the modules the generator script
   requires, registered with the host's Lua framework. */
#ifndef VEXIL_GL_SCRIPT_H
#define VEXIL_GL_SCRIPT_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Starts the host's Lua framework and registers the modules "Language",
   "Program2", "Template" and "codetemplate" as host Lua modules, which every
   state of the framework can require. Run once by the library's start-up. */
VXL_API long vxl_gl_script_lua_init(void);

VXL_END_DECLS

#endif

// What the material system's files share: the one lock around its Lua state
// and tables, the lists lent to the scripts for one call, and the Lua set-up.
#pragma once

#include "vexil/gl_material_system.h"

#include <qor/qor.h>

#include <mutex>

struct lua_State;

namespace vxl::material_system {

// Held around every use of the Lua state and of the three tables. Script
// functions run inside a call that holds it already and take it no more:
// a Lua error would leave their frame without unlocking.
std::recursive_mutex &lock();

// The parameter lists the current call handed to the scripts; read and
// changed under lock().
bool is_lent(void *list);

// One call of a global function of the generator script. The atoms go as
// vxl_gl_material_system_call says, then text_arg as a string when given.
struct script_call {
    vxl_gl_material_system *system;
    const char *function;
    long argc = 0;
    const qor_atom *argv = nullptr;
    const char *text_arg = nullptr;
    int results = 1;       // 1, or 2 for a flag and a text
    bool accepted = false; // the first of two results, as a boolean
    char *text = nullptr;  // a copy of the last result when it is a string (sysmem_freeptr)
};

// Runs the call in protected mode under the lock and clears the stack; a
// script error is posted as "prefix: error" and answers false.
bool run_script(script_call &c, const char *error_prefix);

// The instance's Lua state, or null.
lua_State *state(vxl_gl_material_system *x);

// Registers the script functions, runs the generator script in the state and
// sets the Oren-Nayar table flag.
void lua_setup(vxl_gl_material_system *x);

// Text of the host "string" object (never null).
const char *code_text(void *code);

} // namespace vxl::material_system

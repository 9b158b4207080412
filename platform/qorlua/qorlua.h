/* The host's Lua framework over Lua 5.1: states with the standard libraries
   and the "vxl" module preloaded, scripts run in protected mode, and the
   conversions between host atoms and Lua values. */
#ifndef QORLUA_H
#define QORLUA_H

#include "qor/qor.h"

#include <lua.h>

#if defined(QORLUA_BUILDING)
#define QORLUA_API __attribute__((visibility("default")))
#else
#define QORLUA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A new state: the standard libraries, "vxl" preloaded with the library's
   luaopen_vxl when the process has one, and debug.traceback in the registry
   under "DEBUG_STACKTRACE". Null when no state can be made. */
QORLUA_API lua_State *qorlua_newstate(void);
QORLUA_API void qorlua_close(lua_State *L);

/* Run a script file or text in protected mode with a traceback; an error is
   posted on the console (for the object `owner`, which may be null). 0 on
   success, else the Lua error code. Results are dropped. */
QORLUA_API int qorlua_dofile(lua_State *L, void *owner, const char *path);
QORLUA_API int qorlua_dostring(lua_State *L, void *owner, const char *text, const char *chunkname);

/* Registers the host classes of the Lua framework in "nobox", once:
   "lua" (a state of its own: "getstate", "dolisting" (count, lines) runs the
   lines as one chunk, "call" (function name, count, atoms) calls a global in
   protected mode and leaves its results on the stack, "lua_tostring"
   (index), "clearstack"), "lua_module" (created with a name, a count and
   lines: the text `require` finds under that name in every state this
   framework makes, for as long as the object lives) and "string" (a text:
   "setvaluetext", "getvaluetext" (address of a size, address of a text the
   caller frees with sysmem_freeptr), "getptr"). */
QORLUA_API qor_err qor_lua_init(void);

/* lua_pcall with the traceback as handler. An error is posted on the
   console (for `owner`, which may be null) and popped; 0 or the Lua error
   code. */
QORLUA_API int lua_qor_pcall(lua_State *L, void *owner, int nargs, int nresults);

/* long and float: a number; symbol: a string; object: a host value;
   nothing (or anything else): nil. */
QORLUA_API void lua_qor_push_atom(lua_State *L, const qor_atom *a);
/* An integral number within range: long; another number: float; a string: a
   symbol; a boolean: long 1 or 0; a host value: object; anything else:
   nothing. */
QORLUA_API void lua_qor_to_atom(lua_State *L, int index, qor_atom *a);
/* The live object behind a host value, else null. */
QORLUA_API void *lua_to_qor_object(lua_State *L, int index);

#ifdef __cplusplus
}
#endif

#endif

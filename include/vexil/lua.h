/* The Lua module "vxl" and the helpers that hand library objects to Lua 5.1
   states of the host's Lua framework. */
#ifndef VEXIL_LUA_H
#define VEXIL_LUA_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

typedef struct lua_State lua_State;
typedef int (*vxl_lua_cfunction)(lua_State *L);
/* A named function; arrays of them end with a null name. */
typedef struct vxl_lua_reg {
    const char *name;
    vxl_lua_cfunction func;
} vxl_lua_reg;

/* Registers the module table ("new", "matrix", "attr", "findregistered")
   under the name given as first argument ("vxl" when none); returns 1. */
VXL_API int luaopen_vxl(lua_State *L);
/* Pushes the object's userdata; an owned one is freed when collected. An
   object has at most one owning userdata: pushing it owned again pushes
   that one. Returns the userdata's memory. */
VXL_API void *vxl_lua_push(lua_State *L, void *o, long owned);
/* The object held at the index, null when it was freed; raises a Lua error
   when the value is no library object userdata. Any allocation in Lua can run
   finalisers that free an object whose only owner is a garbage userdata: use
   the object before the state allocates again, or retain it (object_retain). */
VXL_API void *vxl_lua_to(lua_State *L, int index);
/* As vxl_lua_to, also raising when the object is gone. */
VXL_API void *vxl_lua_checkto(lua_State *L, int index);
VXL_API void vxl_lua_push_atom(lua_State *L, const qor_atom *a);
VXL_API void vxl_lua_to_atom(lua_State *L, int index, qor_atom *a);
/* The matrix named by a string or held by a userdata (a named matrix gives
   its matrix); raises a Lua error otherwise. */
VXL_API void *vxl_lua_tomatrix(lua_State *L, int index);
/* Extra functions for the userdata of a class pushed afterwards; the array
   is copied and replaces an earlier one. An array of more than 256 functions
   is refused with VXL_ERR_OUT_OF_BOUNDS and a console line, and the earlier
   one stays. */
VXL_API vxl_err vxl_lua_class_register(qor_symbol *classname, const vxl_lua_reg *functions);
/* Calls the global function `name` with the `nargs` arguments on top of the
   stack in protected mode; errors go to the owner's console. The results or
   the error text stay on the stack. Returns the Lua status (0 on success). */
VXL_API int vxl_lua_docall(void *owner, lua_State *L, qor_symbol *name, int nargs);
/* Prints the stack to standard output. */
VXL_API void vxl_lua_dump(lua_State *L, const char *label);

VXL_END_DECLS

#endif

// The texts of the live "lua_module" objects, which `require` finds in
// every state the framework makes.
#pragma once

#include <lua.h>

namespace qorlua {

// A package loader: the chunk of the module named by argument 1, or a
// message saying none is registered under that name.
int module_loader(lua_State *L);

} // namespace qorlua

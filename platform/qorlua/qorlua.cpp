// The host's Lua framework. Lua 5.1 raises errors with longjmp, so the
// functions Lua calls keep no object with a destructor in their frames.
#include "qorlua.h"
#include "modules.hpp"

#include <lauxlib.h>
#include <lualib.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Host values are full userdata of one pointer with this registry metatable.
constexpr const char *host_value_meta = "qor.object";

// The slot of the host value at the index, else null. The debug library can
// give any userdata the host values' metatable, so the size is checked too.
void **host_value_slot(lua_State *L, int index)
{
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(void *) ||
        !lua_getmetatable(L, index))
        return nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, host_value_meta);
    bool ours = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return ours ? static_cast<void **>(lua_touserdata(L, index)) : nullptr;
}

int host_value_tostring(lua_State *L)
{
    void **p = host_value_slot(L, 1);
    qor_symbol *c = p && object_islive(*p) ? object_classname(*p) : nullptr;
    lua_pushfstring(L, "%s: %p", c ? c->s_name : "host value", p ? *p : nullptr);
    return 1;
}

void push_host_value(lua_State *L, void *o)
{
    void **p = static_cast<void **>(lua_newuserdata(L, sizeof(void *)));
    *p = o;
    if (luaL_newmetatable(L, host_value_meta)) {
        lua_pushcfunction(L, host_value_tostring);
        lua_setfield(L, -2, "__tostring");
    }
    lua_setmetatable(L, -2);
}

int open_state(lua_State *L)
{
    luaL_openlibs(L);
    // The library is a plug-in of the host: found in the process, never loaded by name.
    if (auto opener = reinterpret_cast<lua_CFunction>(dlsym(RTLD_DEFAULT, "luaopen_vxl"))) {
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, opener);
        lua_setfield(L, -2, "vxl");
        lua_pop(L, 2);
    }
    // After the preload table, before any file is searched.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    for (int i = int(lua_objlen(L, -1)); i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, qorlua::module_loader);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_setfield(L, LUA_REGISTRYINDEX, "DEBUG_STACKTRACE");
    lua_pop(L, 1);
    return 0;
}

void post_error(lua_State *L, void *owner)
{
    const char *text = lua_tostring(L, -1);
    object_error(owner, "lua: %s", text ? text : "(error object is not a string)");
    lua_pop(L, 1);
}

// Runs the chunk on top of the stack, or posts why it did not load.
int run_chunk(lua_State *L, void *owner, int loaded)
{
    if (loaded == 0)
        return lua_qor_pcall(L, owner, 0, 0);
    post_error(L, owner);
    return loaded;
}

} // namespace

extern "C" {

QORLUA_API lua_State *qorlua_newstate(void)
{
    lua_State *L = luaL_newstate();
    if (!L)
        return nullptr;
    if (lua_cpcall(L, open_state, nullptr) != 0) {
        lua_close(L);
        return nullptr;
    }
    return L;
}

QORLUA_API void qorlua_close(lua_State *L)
{
    if (L)
        lua_close(L);
}

QORLUA_API int qorlua_dofile(lua_State *L, void *owner, const char *path)
{
    if (!L || !path)
        return LUA_ERRFILE;
    return run_chunk(L, owner, luaL_loadfile(L, path));
}

QORLUA_API int qorlua_dostring(lua_State *L, void *owner, const char *text, const char *chunkname)
{
    if (!L || !text)
        return LUA_ERRSYNTAX;
    return run_chunk(L, owner, luaL_loadbuffer(L, text, std::strlen(text),
                                               chunkname ? chunkname : text));
}

QORLUA_API void lua_qor_push_atom(lua_State *L, const qor_atom *a)
{
    switch (a ? int(a->a_type) : int(QOR_A_NOTHING)) {
    case QOR_A_LONG:
        lua_pushnumber(L, lua_Number(atom_getlong(a)));
        break;
    case QOR_A_FLOAT:
        lua_pushnumber(L, atom_getfloat(a));
        break;
    case QOR_A_SYM: {
        qor_symbol *s = atom_getsym(a);
        lua_pushstring(L, s ? s->s_name : "");
        break;
    }
    case QOR_A_OBJ:
        push_host_value(L, atom_getobj(a));
        break;
    default:
        lua_pushnil(L);
    }
}

QORLUA_API void lua_qor_to_atom(lua_State *L, int index, qor_atom *a)
{
    if (!a)
        return;
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
        lua_Number n = lua_tonumber(L, index);
        constexpr double lo = double(std::numeric_limits<qor_atom_long>::min());
        constexpr double hi = -lo; // 2^63: the first value out of range
        if (std::floor(n) == n && n >= lo && n < hi)
            atom_setlong(a, qor_atom_long(n));
        else
            atom_setfloat(a, n);
        break;
    }
    case LUA_TSTRING:
        atom_setsym(a, gensym(lua_tostring(L, index)));
        break;
    case LUA_TBOOLEAN:
        atom_setlong(a, lua_toboolean(L, index) ? 1 : 0);
        break;
    case LUA_TUSERDATA:
        if (void *o = lua_to_qor_object(L, index)) {
            atom_setobj(a, o);
            break;
        }
        [[fallthrough]];
    default:
        a->a_type = QOR_A_NOTHING;
        a->a_w.w_long = 0;
    }
}

QORLUA_API void *lua_to_qor_object(lua_State *L, int index)
{
    void **p = host_value_slot(L, index);
    return p && object_islive(*p) ? *p : nullptr;
}

} // extern "C"

extern "C" QORLUA_API int lua_qor_pcall(lua_State *L, void *owner, int nargs, int nresults)
{
    if (!L || nargs < 0 || lua_gettop(L) < nargs + 1)
        return LUA_ERRRUN;
    int base = lua_gettop(L) - nargs;
    lua_getfield(L, LUA_REGISTRYINDEX, "DEBUG_STACKTRACE");
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    if (status != 0)
        post_error(L, owner);
    return status;
}

// The six functions the generator scripts call as methods of the system's
// userdata, and the Lua set-up that registers them and runs the script.
//
// They are called from Lua, which raises errors with longjmp: no frame here
// holds an object with a destructor, and anything gathered for later Lua
// calls lives in Lua's own memory. They run inside a call that holds the
// system's lock.
#include "gl/materials/scripts/scripts.hpp"
#include "gl/materials/system/system.hpp"
#include "numerics/fixed.hpp"

#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/lua.h"
#include "vexil/scenegraph.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

std::atomic<long> oren_nayer_lut_found{0};

constexpr int context_arg = 2, index_arg = 3;

long truncated(lua_Number n)
{
    return vxl::fixed::saturate<long>(n);
}

vxl_gl_scenegraph *graph_at(lua_State *L)
{
    return vxl_gl_scenegraph_getscenegraph_if_exists(gensym(lua_tostring(L, context_arg)));
}

[[noreturn]] void raise(lua_State *L, const char *function, const char *what)
{
    luaL_error(L, "vxl_gl_material_system.%s: invalid %s", function, what);
    __builtin_unreachable();
}

// The light of the context name and index arguments; raises for arguments of
// the wrong kind and for an index that is not a finite number naming a light.
void *light_at(lua_State *L, const char *function)
{
    if (lua_type(L, context_arg) != LUA_TSTRING || lua_type(L, index_arg) != LUA_TNUMBER)
        raise(L, function, "arguments");
    const lua_Number n = lua_tonumber(L, index_arg);
    vxl_gl_scenegraph *g = graph_at(L);
    void *light = std::isfinite(n) && n > -1 ? vxl_gl_scenegraph_get_light(g, truncated(n)) : nullptr;
    if (!light)
        raise(L, function, "light index");
    return light;
}

int nlights(lua_State *L)
{
    if (lua_type(L, context_arg) != LUA_TSTRING)
        raise(L, "nlights", "arguments");
    lua_pushnumber(L, lua_Number(vxl_gl_scenegraph_nlights(graph_at(L))));
    return 1;
}

qor_symbol *light_type(void *light)
{
    qor_symbol *t = vxl_attr_getsym(light, gensym("type"));
    return t ? t : gensym("");
}

int lightname(lua_State *L)
{
    lua_pushstring(L, light_type(light_at(L, "lightname"))->s_name);
    return 1;
}

int lightcode(lua_State *L)
{
    void *code = vxl_gl_material_system_get_light_code(light_type(light_at(L, "lightcode")));
    if (code)
        lua_pushstring(L, vxl::material_system::code_text(code));
    else
        lua_pushnil(L);
    return 1;
}

int lightshadows(lua_State *L)
{
    lua_pushnumber(L, lua_Number(vxl_attr_getlong(light_at(L, "lightshadows"), gensym("shadows"))));
    return 1;
}

// (list, name, type, alias [, default]): the list must be one the current
// call lent; a default that is no number is left out.
int create_param(lua_State *L)
{
    void *list = lua_touserdata(L, 2);
    if (lua_type(L, 2) != LUA_TLIGHTUSERDATA || !vxl::material_system::is_lent(list) ||
        lua_type(L, 3) != LUA_TSTRING || lua_type(L, 4) != LUA_TSTRING || lua_type(L, 5) != LUA_TSTRING)
        raise(L, "create_param", "arguments");
    const bool has_default = lua_type(L, 6) == LUA_TNUMBER;
    const lua_Number d = has_default ? lua_tonumber(L, 6) : 0;
    vxl_gl_material_param *p =
        vxl_gl_material_param_new(gensym(lua_tostring(L, 3)), gensym(lua_tostring(L, 5)), gensym(lua_tostring(L, 4)));
    if (!p)
        return 0;
    if (has_default) {
        const bool sampler = vxl_gl_material_param_is_sampler(p);
        if (sampler)
            p->unit = truncated(d);
        const float first = sampler ? float(p->unit) : float(d);
        p->values[0] = first;
        p->defaults[0] = first;
    }
    if (vxl_gl_material_param_list_add_alias(static_cast<vxl_gl_material_param_list *>(list), p) != VXL_ERR_NONE)
        vxl_gl_material_param_free(p);
    return 0;
}

void gather(vxl_gl_material_param *p, void *arg)
{
    auto **cursor = static_cast<vxl_gl_material_param ***>(arg);
    *(*cursor)++ = p;
}

// (light definition name, index): "setlight_param"(index, name, type,
// values) for each default of that definition, by name.
int set_lightparams(lua_State *L)
{
    if (lua_type(L, 2) != LUA_TSTRING || lua_type(L, 3) != LUA_TNUMBER)
        raise(L, "set_lightparams", "arguments");
    vxl_gl_material_param_list *defaults = vxl_gl_material_system_get_light_defaults(gensym(lua_tostring(L, 2)));
    const long count = defaults ? hashtab_getsize(defaults) : 0;
    if (count <= 0)
        return 0;
    // Lua's memory: collected should a script error unwind the loop below.
    auto **all = static_cast<vxl_gl_material_param **>(lua_newuserdata(L, size_t(count) * sizeof(void *)));
    std::fill_n(all, count, nullptr);
    vxl_gl_material_param **cursor = all;
    vxl_gl_material_param_list_funall(defaults, gather, &cursor);
    const long n = long(cursor - all);
    std::sort(all, all + n, [](const vxl_gl_material_param *a, const vxl_gl_material_param *b) {
        return std::strcmp(a->name->s_name, b->name->s_name) < 0;
    });
    const lua_Number index = lua_Number(truncated(lua_tonumber(L, 3)));
    for (long i = 0; i < n; ++i) {
        const vxl_gl_material_param *p = all[i];
        lua_getglobal(L, "setlight_param");
        lua_pushnumber(L, index);
        lua_pushstring(L, p->name->s_name);
        lua_pushstring(L, p->type->s_name);
        lua_createtable(L, int(p->count), 0);
        for (int64_t v = 0; v < p->count; ++v) {
            lua_pushnumber(L, p->values[v]);
            lua_rawseti(L, -2, int(v + 1));
        }
        lua_call(L, 4, 0);
    }
    return 0;
}

const vxl_lua_reg functions[] = {
    {"nlights", nlights},
    {"lightname", lightname},
    {"lightcode", lightcode},
    {"lightshadows", lightshadows},
    {"create_param", create_param},
    {"set_lightparams", set_lightparams},
    {nullptr, nullptr},
};

} // namespace

namespace vxl::material_system {

void lua_setup(vxl_gl_material_system *x)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    vxl_lua_class_register(gensym("vxl_gl_material_system"), functions);
    const std::span<const char *const> script = vxl::material_scripts::generator();
    if (!state(x) || object_method(x->lua, gensym("dolisting"), reinterpret_cast<void *>(script.size()),
                                   const_cast<const char **>(script.data())))
        vxl_object_error(x, "vxl.gl.material.system: the generator script did not start");
    char name[] = "oren-nayer.lut.exr";
    short path = 0;
    qor_fourcc type = 0;
    oren_nayer_lut_found = locatefile_extended(name, &path, &type, nullptr, 0) == 0 ? 1 : 0;
}

} // namespace vxl::material_system

extern "C" VXL_API long vxl_gl_material_system_oren_nayer_lut(void)
{
    return oren_nayer_lut_found.load();
}

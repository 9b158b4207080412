// The C side of shader generation: definitions loaded into the generator
// script before it builds a shader description.
#include "gl/materials/system/system.hpp"

#include "core/boundary.hpp"
#include "vexil/gl_material.h"
#include "vexil/object.h"

#include <lauxlib.h>
#include <lua.h>

#include <mutex>

namespace {

void push_default(vxl_gl_material_param *p, void *arg)
{
    auto *L = static_cast<lua_State *>(arg);
    lua_getglobal(L, "setmaterial_param");
    lua_pushstring(L, p->name->s_name);
    lua_pushstring(L, p->type->s_name);
    vxl::material_system::push_values(L, p);
    lua_call(L, 3, 0);
}

// Runs inside lua_cpcall under the system's lock, so the record read here
// stays in its table throughout.
int load_definition(lua_State *L)
{
    auto *type = static_cast<qor_symbol *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    void *code = vxl_gl_material_system_get_material_code(type);
    lua_getglobal(L, "setmaterial");
    lua_pushstring(L, code ? type->s_name : "default");
    if (code) {
        lua_pushstring(L, vxl::material_system::code_text(code));
        lua_call(L, 2, 0);
        vxl_gl_material_param_list_funall(vxl_gl_material_system_get_material_defaults(type), push_default, L);
    } else {
        lua_call(L, 1, 0);
    }
    qor_linklist *textures = vxl_gl_material_system_get_material_textures(type);
    for (long i = 0; textures && i < linklist_getsize(textures); ++i) {
        lua_getglobal(L, "setmaterial_texture");
        lua_pushstring(L, static_cast<qor_symbol *>(linklist_getindex(textures, i))->s_name);
        lua_call(L, 1, 0);
    }
    return 0;
}

} // namespace

extern "C" VXL_API vxl_err vxl_gl_material_system_initialize_material(vxl_gl_material_system *x, qor_symbol *type)
{
    if (!x || !type)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        std::lock_guard<std::recursive_mutex> guard(vxl::material_system::lock());
        lua_State *L = vxl::material_system::state(x);
        if (!L)
            return VXL_ERR_GENERIC;
        const int status = lua_cpcall(L, load_definition, type);
        if (status != 0) {
            const char *e = lua_tostring(L, -1);
            vxl_object_error(x, "error generating material: %s", e ? e : "(error object is not a string)");
        }
        object_method(x->lua, gensym("clearstack"));
        return status == 0 ? VXL_ERR_NONE : VXL_ERR_GENERIC;
    });
}

// The C side of shader generation: definitions written by the generator from
// a material's settings, and definitions loaded into the generator script
// before it builds a shader description.
#include "gl/materials/system/system.hpp"

#include "core/boundary.hpp"
#include "vexil/gl_material.h"
#include "vexil/object.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstring>
#include <mutex>

namespace {

qor_symbol *sym(const char *s)
{
    return gensym(s);
}

// ---- definition generation ----

// What one run of the definition writer gives back, in plain memory: a Lua
// error unwinds the frame that fills it.
struct definition_request {
    vxl_gl_material_system *system;
    vxl_gl_material_generator *settings;
    qor_symbol *name = nullptr; // from "get_name"; null when it gave no string
    char *text = nullptr;       // from "get_material" (sysmem_freeptr)
};

// material(fn, ...) with the arguments pushed by the caller after the
// function name; leaves one result.
void material_begin(lua_State *L, const char *fn)
{
    lua_settop(L, 0);
    lua_getglobal(L, "material");
    lua_pushstring(L, fn);
}

void material_call(lua_State *L, int argc)
{
    lua_call(L, argc + 1, 1);
}

void material_set(lua_State *L, const char *fn, const char *name, long on)
{
    material_begin(L, fn);
    lua_pushstring(L, name);
    lua_pushboolean(L, on != 0);
    material_call(L, 2);
}

void material_model(lua_State *L, const char *component, qor_symbol *model)
{
    material_begin(L, "material_type");
    lua_pushstring(L, component);
    lua_pushstring(L, model->s_name);
    material_call(L, 2);
}

// The string result of material(fn), or null.
const char *material_text(lua_State *L, const char *fn, size_t *n)
{
    material_begin(L, fn);
    material_call(L, 0);
    return lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, n) : nullptr;
}

void warn(vxl_gl_material_system *x, const char *text)
{
    vxl_object_post(x, "%s", text);
}

// The heightmap entry goes last: its mode decides whether it is used and
// how, which needs the other entries seen first.
void write_heightmap(lua_State *L, definition_request &r, const vxl_gl_material_generator_entry *heightmap,
                     bool normals)
{
    vxl_gl_material_generator *s = r.settings;
    if (s->heightmap_mode == sym("parallax") && !normals) {
        warn(r.system, "vxl.gl.material: heightmap_mode parallax requires a normals texture, ignoring heightmap texture.");
        return;
    }
    if (!heightmap || s->heightmap_mode == sym(""))
        return;
    material_set(L, "enable_texture", "heightmap", heightmap->on);
    if (s->heightmap_mode == sym("vtf_normals") && normals) {
        warn(r.system, "vxl.gl.material: heightmap_mode vtf_normals not compatible with normal map, using heightmap_mode vtf.");
        s->heightmap_mode = sym("vtf");
    }
    material_set(L, "set_option", s->heightmap_mode->s_name, 1);
}

// Runs inside lua_cpcall under the system's lock.
int write_definition(lua_State *L)
{
    auto *r = static_cast<definition_request *>(lua_touserdata(L, 1));
    vxl_gl_material_generator *s = r->settings;
    material_begin(L, "reset");
    material_call(L, 0);
    const bool lut = s->diffuse_model == sym("oren_nayer") && vxl_gl_material_system_oren_nayer_lut();
    material_model(L, "diffuse", lut ? sym("oren_nayer_lut") : s->diffuse_model);
    material_model(L, "specular", s->specular_model);
    const vxl_gl_material_generator_entry *heightmap = nullptr;
    bool normals = false;
    for (const vxl_gl_material_generator_entry *e = s->textures; e; e = e->next) {
        normals = normals || e->name == sym("normals");
        if (e->name == sym("heightmap"))
            heightmap = e;
        else
            material_set(L, "enable_texture", e->name->s_name, e->on);
    }
    for (const vxl_gl_material_generator_entry *e = s->options; e; e = e->next)
        material_set(L, "set_option", e->name->s_name, e->on);
    write_heightmap(L, *r, heightmap, normals);
    size_t n = 0;
    if (const char *name = material_text(L, "get_name", &n))
        r->name = gensym(name);
    if (const char *text = material_text(L, "get_material", &n)) {
        r->text = static_cast<char *>(sysmem_newptr(long(n + 1)));
        if (r->text) {
            std::memcpy(r->text, text, n);
            r->text[n] = 0;
        }
    }
    lua_settop(L, 0);
    return 0;
}

// ---- loading a definition into the script ----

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

extern "C" {

VXL_API qor_symbol *vxl_gl_material_system_generate_material(vxl_gl_material_generator *settings)
{
    if (!settings)
        return nullptr;
    return vxl::guarded(static_cast<qor_symbol *>(nullptr), [&]() -> qor_symbol * {
        vxl_gl_material_system *x = vxl_gl_material_system_get();
        definition_request r{x, settings};
        int status = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(vxl::material_system::lock());
            lua_State *L = vxl::material_system::state(x);
            if (!L)
                return nullptr;
            status = lua_cpcall(L, write_definition, &r);
            if (status != 0) {
                const char *e = lua_tostring(L, -1);
                vxl_object_error(x, "error generating material: %s", e ? e : "(error object is not a string)");
            }
            object_method(x->lua, gensym("clearstack"));
        }
        // Read outside the lock: reading tells the scene graphs, whose
        // materials take their own locks.
        if (status == 0 && r.text)
            vxl_gl_material_system_read_source(r.text);
        else if (status == 0)
            vxl_object_error(x, "ERROR GENERATING MATERIAL");
        sysmem_freeptr(r.text);
        if (status != 0)
            return nullptr;
        return r.name ? r.name : gensym("");
    });
}

VXL_API vxl_err vxl_gl_material_system_generate(vxl_gl_material_generator *settings)
{
    if (!settings)
        return VXL_ERR_INVALID_PTR;
    qor_symbol *name = vxl_gl_material_system_generate_material(settings);
    if (!name)
        return VXL_ERR_GENERIC;
    settings->name = name;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_material_system_initialize_material(vxl_gl_material_system *x, qor_symbol *type)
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

} // extern "C"

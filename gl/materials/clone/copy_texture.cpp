// A material's input texture read back into a matrix, and the script
// functions of the material class.
#include "gl/materials/clone/clone.hpp"
#include "gl/materials/material/material.hpp"

#include "core/class_spec.hpp"

#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl_context.h"
#include "vexil/gl_material_clone.h"
#include "vexil/lua.h"
#include "vexil/object.h"
#include "vexil/ob3d.h"

#include <lauxlib.h>
#include <lua.h>

namespace vxl::material {

// Reads an input's texture back into a matrix, and offers this and cloning to Lua.
// vxl_gl_material_copy_texture turns the input's name into an index, finds the registered texture,
// makes the material's context current and sends tomatrix, after which context_restore brings the
// former context back. The two setting tables here decide what clones and descriptions carry.
context_restore::context_restore() : saved_(vxl_gl_get_context()) {}

context_restore::~context_restore()
{
    // Compared first, so no switch is made when the context has not changed.
    if (saved_ != vxl_gl_get_context())
        vxl_gl_set_context(saved_);
}

void *registered_texture(vxl_gl_material *x, long index)
{
    qor_symbol *name = x->texture_names[index];
    return name && name != syms().empty ? vxl_object_findregistered(name) : nullptr;
}

const std::span<const texture_setting> texture_settings()
{
    // Static because the returned span only points at the table. The numbers are the most values
    // taken: four for wrap and bordercolor, one for the rest.
    static const texture_setting settings[] = {
        {"type", 1},   {"colormode", 1}, {"rectangle", 1}, {"correction", 1},  {"filter", 1},
        {"mipmap", 1}, {"texgen", 1},    {"wrap", 4},      {"bordercolor", 4}, {"anisotropy", 1},
    };
    return settings;
}

const std::span<const texture_setting> cubemap_settings()
{
    static const texture_setting settings[] = {
        {"edge_length", 1}, {"wrap", 4}, {"bordercolor", 4}, {"filter", 1}, {"mipmap", 1},
    };
    return settings;
}

namespace {

// The material argument; a Lua error for any other object.
vxl_gl_material *check_material(lua_State *L, int index)
{
    void *o = vxl_lua_checkto(L, index);
    // luaL_argerror does not return, so the cast below is reached only for a material.
    if (vxl_object_classname(o) != gensym("vxl_gl_material"))
        luaL_argerror(L, index, "vxl_gl_material expected");
    return static_cast<vxl_gl_material *>(o);
}

int vxl_gl_material_lua_clone(lua_State *L)
{
    // The first argument is filled from the second, so in Lua's colon form the object called upon
    // is the destination.
    vxl_gl_material *destination = check_material(L, 1);
    vxl_gl_material_do_clone(check_material(L, 2), destination);
    return 0;
}

int vxl_gl_material_lua_copy_texture(lua_State *L)
{
    vxl_gl_material *material = check_material(L, 1);
    qor_symbol *kind = gensym(luaL_checkstring(L, 2));
    void *matrix = vxl_lua_tomatrix(L, 3);
    // A failed copy, for instance for an unknown input name, reaches the script as false and not
    // as a Lua error.
    lua_pushboolean(L, vxl_gl_material_copy_texture(material, kind, matrix) == VXL_ERR_NONE);
    return 1;
}

const vxl_lua_reg script_functions[] = {
    {"clone", vxl_gl_material_lua_clone},
    {"copy_texture", vxl_gl_material_lua_copy_texture},
    {nullptr, nullptr},
};

} // namespace

void register_script_functions()
{
    vxl_lua_class_register(gensym("vxl_gl_material"), script_functions);
}

} // namespace vxl::material

using namespace vxl::material;

extern "C" {

VXL_API vxl_err vxl_gl_material_copy_texture(vxl_gl_material *material, qor_symbol *kind, void *matrix)
{
    const long index = vxl_gl_material_texture_index_for_name(kind);
    if (!material || !matrix || index < 0)
        return VXL_ERR_GENERIC;
    void *texture = registered_texture(material, index);
    qor_symbol *tomatrix = gensym("tomatrix");
    if (!texture || !vxl_object_getmethod(texture, tomatrix))
        return VXL_ERR_GENERIC;
    // Must be constructed before the context is switched, or it would save the material's context
    // in place of the caller's.
    const context_restore restore;
    if (vxl_ob3d_set_context(material) != VXL_ERR_NONE)
        return VXL_ERR_GENERIC;
    qor_atom args[2];
    atom_setobj(args, matrix);
    atom_setlong(args + 1, 1);
    return vxl_err(intptr_t(vxl_object_method(texture, tomatrix, vxl::as_arg(2), args)));
}

} // extern "C"

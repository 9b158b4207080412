// Registration of the generator's Lua modules with the host's Lua framework,
// so that `require` finds them in every state it makes.
#include "gl/materials/scripts/scripts.hpp"

#include "qorlua/qorlua.h"
#include "vexil/gl_script.h"
#include "vexil/error.h"

#include <iterator>

namespace {

#include "material_scripts/Language_lua.inc"
#include "material_scripts/Program2_lua.inc"
#include "material_scripts/Template_lua.inc"
#include "material_scripts/codetemplate_lua.inc"
#include "material_scripts/generator2_lua.inc"

// The arrays end with a null entry, which the count leaves out.
template <size_t N> std::span<const char *const> lines_of(const char *const (&lines)[N])
{
    return {lines, N - 1};
}

struct module_text {
    const char *name;
    std::span<const char *const> lines;
};

} // namespace

namespace vxl::material_scripts {

std::span<const char *const> generator()
{
    return lines_of(generator2_lua);
}

} // namespace vxl::material_scripts

extern "C" VXL_API long vxl_gl_script_lua_init(void)
{
    if (qor_lua_init() != QOR_ERR_NONE) {
        vxl_object_error(nullptr, "vxl.gl.script: the host's Lua framework did not start");
        return 0;
    }
    const module_text modules[] = {
        {"Language", lines_of(Language_lua)},
        {"Program2", lines_of(Program2_lua)},
        {"Template", lines_of(Template_lua)},
        {"codetemplate", lines_of(codetemplate_lua)},
    };
    // The modules live as long as the process: every state may require them.
    for (const module_text &m : modules)
        if (!object_new(gensym("nobox"), gensym("lua_module"), gensym(m.name),
                        reinterpret_cast<void *>(m.lines.size()), const_cast<const char **>(m.lines.data())))
            vxl_object_error(nullptr, "vxl.gl.script: the module %s could not be registered", m.name);
    return 0;
}

// What the material system's tests share: definition files in a search-path
// folder, lights in a scene graph, chunks run in the system's Lua
// state with its userdata as the global "sys", and calls of the generator
// script's globals.
#pragma once

#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/gl.hpp"
#include "support/gl_standins.hpp"
#include "support/temp_folder.hpp"
#include "vexil/gl_material_system.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <string>
#include <vector>

namespace test {

// A definition file's text: a "vexilmaterial" root around the elements.
inline std::string definition(const std::string &inside)
{
    return "<vexilmaterial name=\"file\">" + inside + "</vexilmaterial>";
}

inline std::string element(const char *kind, const char *name, const std::string &code)
{
    return std::string("<") + kind + " name=\"" + name + "\"><![CDATA[" + code + "]]></" + kind + ">";
}

class material_system_test : public gl_test {
protected:
    console_capture console;
    temp_folder folder;
    standins made;
    vxl_gl_material_system *sys = nullptr;
    lua_State *L = nullptr;

    void SetUp() override
    {
        gl_test::SetUp();
        initialize();
        vxl_gl_material_param_init();
        qor_searchpath_add(folder.path().c_str());
        sys = vxl_gl_material_system_get();
        ASSERT_NE(sys, nullptr);
        L = static_cast<lua_State *>(object_method(sys->lua, gensym("getstate")));
        ASSERT_NE(L, nullptr);
        vxl_lua_push(L, sys, 0);
        lua_setglobal(L, "sys");
        // Each test starts from the script's own defaults.
        call("setmaterial", {S("default")});
        call("set_texunits", {L_(0)});
        call("set_targets", {L_(1)});
        call("set_fog_type", {S("none")});
        console.lines.clear();
    }
    void TearDown() override
    {
        // A light leaves its scene graph as it goes.
        for (void *l : lights_)
            vxl_object_free(l);
        lights_.clear();
        qor_searchpath_remove(folder.path().c_str());
        gl_test::TearDown();
    }

    static qor_atom L_(long v) { return test::L(v); }

    // Writes the file into the folder and reads it by name.
    vxl_err read(const char *name, const std::string &xml)
    {
        folder.write(name, xml);
        return vxl_gl_material_system_read(gensym(name));
    }
    // The string the chunk returns, "nil", or "error: " and what it raised.
    std::string lua(const std::string &chunk)
    {
        if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            const char *e = lua_tostring(L, -1);
            lua_settop(L, 0);
            return std::string("error: ") + (e ? e : "?");
        }
        std::string out = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no text)";
        lua_settop(L, 0);
        return out;
    }
    // A global of the generator script, its first string result into `result`.
    vxl_err call(const char *fn, std::vector<qor_atom> args = {}, void *result = nullptr,
                 const char *prefix = "error generating material")
    {
        return vxl_gl_material_system_call(sys, gensym(fn), long(args.size()), args.data(), result, prefix);
    }
    // The shader description "generate" writes for the context.
    std::string generate(const char *context)
    {
        void *text = text_object("");
        EXPECT_EQ(call("generate", {O(sys), S(context)}, text), VXL_ERR_NONE);
        std::string out = static_cast<const char *>(object_method(text, gensym("getptr")));
        object_free(text);
        return out;
    }
    // A host "string" object holding the text; the caller frees it.
    static void *text_object(const char *text)
    {
        return object_new(gensym("nobox"), gensym("string"), const_cast<char *>(text));
    }
    // A light of the type in the context's scene graph, attached as the
    // light attaches itself when enabled.
    void *light(const char *context, const char *type, long shadows = 0)
    {
        if (!vxl_gl_scenegraph_getscenegraph(gensym(context)))
            return nullptr;
        void *l = vxl_object_new(gensym("vxl_gl_light"), gensym(context));
        EXPECT_NE(l, nullptr);
        if (!l)
            return nullptr;
        lights_.push_back(l);
        vxl_attr_setsym(l, gensym("type"), gensym(type));
        vxl_attr_setlong(l, gensym("shadows"), shadows);
        vxl_attr_setlong(l, gensym("enable"), 1);
        return l;
    }
    long errors_with(const std::string &part) const
    {
        long n = 0;
        for (const std::string &t : console.texts(QOR_CONSOLE_ERROR))
            n += t.find(part) != std::string::npos;
        return n;
    }
    static std::string code_of(void *code)
    {
        const char *s = code ? static_cast<const char *>(object_method(code, gensym("getptr"))) : nullptr;
        return s ? s : "(none)";
    }

private:
    std::vector<void *> lights_;
};

} // namespace test

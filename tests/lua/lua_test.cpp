// The Lua bridge driven by Lua scripts run through the host's Lua framework,
// one script per group of cases, plus the helpers C code calls directly.
#include "qorlua.h"
#include "support/host_fixture.hpp"
#include "tests/lua/classes.hpp"
#include "vexil/vexil.h"

#include <lauxlib.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string script(const char *name) { return std::string(VEXIL_LUA_SCRIPTS) + "/" + name; }

// ---- globals the scripts use ----

int g_live_things(lua_State *L)
{
    lua_pushnumber(L, lua_Number(luatest::live_things()));
    return 1;
}

// The object's owner frees it behind Lua's back.
int g_free_object(lua_State *L)
{
    vxl_object_free(vxl_lua_checkto(L, 1));
    return 0;
}

int g_push(lua_State *L)
{
    vxl_lua_push(L, vxl_lua_checkto(L, 1), lua_toboolean(L, 2));
    return 1;
}

int g_new_thing(lua_State *L)
{
    vxl_lua_push(L, vxl_object_new(gensym("vxl_test_thing")), 0);
    return 1;
}

int g_host_value(lua_State *L)
{
    static qor_atomarray *value = atomarray_new(0, nullptr);
    qor_atom a = test::O(value);
    lua_qor_push_atom(L, &a);
    return 1;
}

int g_answer_live(lua_State *L)
{
    lua_pushboolean(L, object_islive(luatest::last_answer()));
    return 1;
}

// A text object whose text is no shader description: a slab keeps it pending.
int g_text_value(lua_State *L)
{
    static void *text = object_new(gensym("nobox"), gensym("string"), const_cast<char *>("not a description"));
    qor_atom a = test::O(text);
    lua_qor_push_atom(L, &a);
    return 1;
}

// The description a slab keeps pending, "" for none.
int g_compiled(lua_State *L)
{
    auto *s = static_cast<vxl_gl_slab *>(vxl_lua_checkto(L, 1));
    lua_pushstring(L, s && s->pending ? s->pending : "");
    return 1;
}

int g_hello(lua_State *L)
{
    lua_pushstring(L, vxl_lua_checkto(L, 1) ? "hello" : "none");
    return 1;
}

int g_register_late(lua_State *)
{
    static const vxl_lua_reg extra[] = {{"extra", g_hello}, {nullptr, nullptr}};
    vxl_lua_class_register(gensym("vxl_test_late"), extra);
    return 0;
}

// Fills a registered handle matrix's row 0 with 10, 20, 30, 40 while locked.
int g_handle_matrix(lua_State *L)
{
    vxl_matrix_info i{};
    vxl_matrix_info_default(&i);
    i.type = _vxl_sym_long;
    i.planecount = 1;
    i.dimcount = 2;
    i.dim[0] = 4;
    i.dim[1] = 2;
    i.flags = VXL_MATRIX_DATA_HANDLE;
    void *m = vxl_matrix_new(&i);
    long previous = long(intptr_t(vxl_object_method(m, _vxl_sym_lock, (void *)1)));
    int32_t *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    for (int k = 0; data && k < 4; ++k)
        data[k] = 10 * (k + 1);
    vxl_object_method(m, _vxl_sym_lock, (void *)(intptr_t)previous);
    vxl_object_register(m, gensym(luaL_checkstring(L, 1)));
    lua_pushlightuserdata(L, m);
    return 1;
}

int g_tomatrix(lua_State *L)
{
    lua_pushlightuserdata(L, vxl_lua_tomatrix(L, 1));
    return 1;
}

int g_free_matrix(lua_State *L)
{
    vxl_object_free(lua_touserdata(L, 1));
    return 0;
}

const luaL_Reg globals[] = {{"live_things", g_live_things},   {"free_object", g_free_object},
                            {"push", g_push},                 {"new_thing", g_new_thing},
                            {"host_value", g_host_value},     {"compiled", g_compiled}, {"text_value", g_text_value},
                            {"register_late", g_register_late}, {"handle_matrix", g_handle_matrix},
                            {"free_matrix", g_free_matrix},   {"tomatrix", g_tomatrix},
                            {"answer_live", g_answer_live},
                            {nullptr, nullptr}};

class Lua : public test::host_fixture {
protected:
    lua_State *L = nullptr;

    void SetUp() override
    {
        luatest::setup();
        static const vxl_lua_reg other[] = {{"hello", g_hello}, {nullptr, nullptr}};
        vxl_lua_class_register(gensym("vxl_test_other"), other);
        // Registrations outlive states: "vxl_test_late" starts with none in each.
        static const vxl_lua_reg none[] = {{nullptr, nullptr}};
        vxl_lua_class_register(gensym("vxl_test_late"), none);
        L = qorlua_newstate();
        ASSERT_TRUE(L);
        for (const luaL_Reg *g = globals; g->name; ++g)
            lua_register(L, g->name, g->func);
        ASSERT_TRUE(run("prelude.lua"));
    }
    void TearDown() override { qorlua_close(L); }

    bool run(const char *name) { return qorlua_dofile(L, nullptr, script(name).c_str()) == 0; }

    // Lua 5.1 collects only where it allocates. With no pause between
    // collections and no limit on a step's work, each of those places runs a
    // whole collection, finalisers included.
    void collect_wherever_lua_allocates()
    {
        lua_gc(L, LUA_GCSETPAUSE, 0);
        lua_gc(L, LUA_GCSETSTEPMUL, 0);
        // The threshold those set is taken at the end of a cycle: end one now.
        lua_gc(L, LUA_GCCOLLECT, 0);
    }

    std::string errors() const
    {
        std::string t;
        for (const std::string &e : console.texts(QOR_CONSOLE_ERROR))
            t += e + "\n";
        return t;
    }
};

// Each script raises on its first failed expectation. They run as Lua runs
// them, and again with a whole collection wherever Lua allocates.
class LuaScripts : public Lua, public testing::WithParamInterface<bool> {};

TEST_P(LuaScripts, Pass)
{
    if (GetParam())
        collect_wherever_lua_allocates();
    for (const char *s : {"new.lua", "members.lua", "ownership.lua", "metatables.lua", "rows.lua",
                          "matrixcalc.lua", "forged.lua", "collecting.lua"}) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(run(s)) << errors();
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(luatest::live_things(), 0);
    // matrixcalc.lua passes a number as a matrix list.
    std::vector<std::string> e = console.texts(QOR_CONSOLE_ERROR);
    EXPECT_NE(std::find(e.begin(), e.end(), "Invalid matrix list argument.  Must be a table, userdata or string"),
              e.end())
        << errors();
}

INSTANTIATE_TEST_SUITE_P(Lua, LuaScripts, testing::Bool(), [](const testing::TestParamInfo<bool> &p) {
    return p.param ? "CollectingWhereverLuaAllocates" : "AsLuaRuns";
});

TEST_F(Lua, ScriptErrorsGoToTheConsoleWithATraceback)
{
    EXPECT_FALSE(qorlua_dostring(L, nullptr, "local t = vxl.new('vxl.test.thing'); error('boom')", "chunk") == 0);
    std::string e = errors();
    EXPECT_NE(e.find("boom"), std::string::npos) << e;
    EXPECT_NE(e.find("stack traceback"), std::string::npos) << e;
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(luatest::live_things(), 0);
}

// A class takes at most 256 registered functions: more are refused whole,
// and the class keeps what it had.
TEST_F(Lua, RegistrationsOfMoreThan256FunctionsAreRefused)
{
    std::vector<std::string> names;
    for (int i = 0; i <= 256; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "f%d", i);
        names.push_back(name);
    }
    std::vector<vxl_lua_reg> functions;
    for (const std::string &n : names)
        functions.push_back({n.c_str(), g_hello});
    functions.push_back({nullptr, nullptr});
    qor_symbol *late = gensym("vxl_test_late");
    EXPECT_EQ(vxl_lua_class_register(late, functions.data() + 1), VXL_ERR_NONE);
    EXPECT_EQ(vxl_lua_class_register(late, functions.data()), VXL_ERR_OUT_OF_BOUNDS);
    EXPECT_EQ(errors(), "vxl_lua_class_register: vxl_test_late has 257 functions, more than 256\n");
    EXPECT_EQ(qorlua_dostring(L, nullptr,
                              "local l = vxl.new('vxl.test.late')\n"
                              "expect_eq(l:f1(), 'hello', 'first')\n"
                              "expect_eq(l:f256(), 'hello', 'last')\n"
                              "expect_error('invalid attribute f0', function() return l.f0 end)\n",
                              "registered"),
              0)
        << errors();
}

// ---- vxl_lua_docall ----

class LuaDocall : public Lua {
protected:
    void *owner = nullptr;
    void SetUp() override
    {
        Lua::SetUp();
        owner = vxl_object_new(gensym("vxl_test_thing"));
        ASSERT_TRUE(qorlua_dostring(L, nullptr,
                                    "function add(a, b) return a + b, a * b end\n"
                                    "function fail(x) error('failed with ' .. x) end\n",
                                    "functions") == 0);
    }
    void TearDown() override
    {
        vxl_object_free(owner);
        Lua::TearDown();
    }

    // The text of the one console line, which the owner must have got.
    std::string owner_line() const
    {
        EXPECT_EQ(console.lines.size(), 1u);
        return console.lines.size() == 1 && console.lines[0].object == owner ? console.lines[0].text : "";
    }
};

TEST_F(LuaDocall, ResultsStayOnTheStack)
{
    lua_pushstring(L, "below");
    lua_pushnumber(L, 3);
    lua_pushnumber(L, 4);
    EXPECT_EQ(vxl_lua_docall(owner, L, gensym("add"), 2), 0);
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_STREQ(lua_tostring(L, 1), "below");
    EXPECT_EQ(lua_tonumber(L, 2), 7);
    EXPECT_EQ(lua_tonumber(L, 3), 12);
    EXPECT_TRUE(console.lines.empty());
}

TEST_F(LuaDocall, MissingGlobalIsReportedOnTheOwner)
{
    lua_pushnumber(L, 1);
    EXPECT_NE(vxl_lua_docall(owner, L, gensym("nosuch"), 1), 0);
    EXPECT_EQ(owner_line(), "lua_call error: nosuch not found");
    // The arguments stay; the handler is gone.
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
}

TEST_F(LuaDocall, RaisingFunctionLeavesItsTracebackOnTheConsole)
{
    lua_pushstring(L, "x");
    EXPECT_NE(vxl_lua_docall(owner, L, gensym("fail"), 1), 0);
    std::string t = owner_line();
    EXPECT_EQ(t.rfind("lua_docall error: ", 0), 0u) << t;
    EXPECT_NE(t.find("failed with x"), std::string::npos) << t;
    EXPECT_NE(t.find("stack traceback"), std::string::npos) << t;
    ASSERT_EQ(lua_gettop(L), 1); // the error text
    EXPECT_NE(std::string(lua_tostring(L, 1)).find("failed with x"), std::string::npos);
}

TEST_F(LuaDocall, WithoutAHandlerCallsPlainly)
{
    lua_pushnil(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "DEBUG_STACKTRACE");
    lua_pushnumber(L, 2);
    lua_pushnumber(L, 5);
    EXPECT_EQ(vxl_lua_docall(owner, L, gensym("add"), 2), 0);
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), 7);
    lua_settop(L, 0);
    lua_pushstring(L, "y");
    EXPECT_NE(vxl_lua_docall(owner, L, gensym("fail"), 1), 0);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].text.find("stack traceback"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 1);
}

// Looking the function up can run a collection: a finaliser raising there is
// reported as the call's error, the arguments left as they were.
TEST_F(LuaDocall, AFinaliserRaisingBeforeTheCallIsReportedOnTheOwner)
{
    collect_wherever_lua_allocates();
    ASSERT_TRUE(qorlua_dostring(L, nullptr,
                                "garbage = newproxy(true)\n"
                                "getmetatable(garbage).__gc = function() error('finaliser fails') end\n",
                                "garbage") == 0);
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "garbage");
    lua_pushnumber(L, 3);
    lua_pushnumber(L, 4);
    EXPECT_NE(vxl_lua_docall(owner, L, gensym("add"), 2), 0);
    std::string t = owner_line();
    EXPECT_EQ(t.rfind("lua_docall error: ", 0), 0u) << t;
    EXPECT_NE(t.find("finaliser fails"), std::string::npos) << t;
    ASSERT_EQ(lua_gettop(L), 3); // the arguments and the error text
    EXPECT_EQ(lua_tonumber(L, 1), 3);
    EXPECT_EQ(lua_tonumber(L, 2), 4);
}

// ---- vxl_lua_dump ----

std::string hex(const void *p)
{
    char b[64];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

TEST_F(Lua, DumpPrintsEachSlot)
{
    int marker = 0;
    void *o = vxl_object_new(gensym("vxl_test_thing"));
    lua_pushnil(L);
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    lua_pushlightuserdata(L, &marker);
    lua_pushnumber(L, 1.5);
    lua_pushstring(L, "text");
    vxl_lua_push(L, o, 0);
    lua_newtable(L);
    const void *table = lua_topointer(L, -1);
    // A userdata whose "__tostring" raises is still printed.
    lua_newuserdata(L, 1);
    luaL_dostring(L, "return {__tostring = function() error('no text') end}");
    lua_setmetatable(L, -2);
    testing::internal::CaptureStdout();
    vxl_lua_dump(L, "here");
    std::string out = testing::internal::GetCapturedStdout();
    std::string want = "DUMP lua_State (" + hex(L) + ") here\n"
                       "1 (-9): nil\n"
                       "2 (-8): boolean (true)\n"
                       "3 (-7): boolean (false)\n"
                       "4 (-6): lightuserdata (" + hex(&marker) + ")\n"
                       "5 (-5): number (1.500000)\n"
                       "6 (-4): string (text)\n"
                       "7 (-3): vxl_test_thing: " + hex(o) + "\n"
                       "8 (-2): table (" + hex(table) + ")\n"
                       "9 (-1): userdata\n";
    EXPECT_EQ(out, want);
    EXPECT_EQ(lua_gettop(L), 9);
    lua_settop(L, 0);
    vxl_object_free(o);
}

} // namespace

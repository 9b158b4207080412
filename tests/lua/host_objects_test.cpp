// The host's Lua objects: "lua" with its own state, "lua_module" texts that
// `require` finds, "string" texts, and the protected call beneath them.
#include "qorlua.h"
#include "support/atoms.hpp"
#include "support/host_fixture.hpp"

#include <lauxlib.h>

#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;

class LuaObjects : public test::host_fixture {
protected:
    void *lua = nullptr;
    // Borrowed from the "lua" object, so it is not closed here and must not be used once TearDown
    // has freed that object.
    lua_State *state = nullptr;

    void SetUp() override
    {
        // Has to come before object_new, which needs the "lua" class to exist.
        ASSERT_EQ(qor_lua_init(), QOR_ERR_NONE);
        lua = object_new(gensym("nobox"), gensym("lua"));
        ASSERT_TRUE(lua);
        state = static_cast<lua_State *>(object_method(lua, gensym("getstate")));
        ASSERT_TRUE(state);
    }
    void TearDown() override { object_free(lua); }

    qor_err listing(std::vector<const char *> lines)
    {
        // object_method takes pointer-sized arguments, so the line count is widened through
        // intptr_t; the vector keeps the line pointers alive for the duration of the call.
        return qor_err(intptr_t(
            object_method(lua, gensym("dolisting"), reinterpret_cast<void *>(intptr_t(lines.size())), lines.data())));
    }
    // The atoms are taken by value so that data() gives the non-const pointer the message is
    // passed.
    qor_err call(const char *fn, std::vector<qor_atom> args)
    {
        return qor_err(intptr_t(object_method(lua, gensym("call"), gensym(fn),
                                              reinterpret_cast<void *>(intptr_t(args.size())), args.data())));
    }
    std::string text_at(long index)
    {
        auto *t = static_cast<const char *>(object_method(lua, gensym("lua_tostring"),
                                                          reinterpret_cast<void *>(intptr_t(index))));
        // A null answer becomes "(null)", because building a std::string from a null pointer is
        // undefined.
        return t ? t : "(null)";
    }
    std::vector<std::string> errors() const { return console.texts(1); }
};

TEST_F(LuaObjects, ListingRunsItsLinesAsOneChunkAndCallLeavesEveryResult)
{
    // A local of the first line is seen by the last: one chunk, not three.
    ASSERT_EQ(listing({"local base = 10", "function add(a, b, c)", "return a + b + base, c .. '!' end"}),
              QOR_ERR_NONE);
    // The results are 1 + 2.5 + 10 = 13.5 and "word" with "!" appended, left on the stack in that
    // order.
    ASSERT_EQ(call("add", {L(1), F(2.5), S("word")}), QOR_ERR_NONE);
    EXPECT_EQ(lua_gettop(state), 2);
    EXPECT_EQ(text_at(1), "13.5");
    EXPECT_EQ(text_at(-1), "word!");
    // With two results on the stack, index 3 is past the top and index 0 is never a slot; both
    // must answer null.
    EXPECT_EQ(text_at(3), "(null)");
    EXPECT_EQ(text_at(0), "(null)");
    object_method(lua, gensym("clearstack"));
    EXPECT_EQ(lua_gettop(state), 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(LuaObjects, ScriptErrorsAreConsoleLinesAndLeaveTheStateUsable)
{
    // The last line makes any ordinary read of a missing global raise, so the case of
    // "nothing_here" passes only if the function is looked up without metamethods.
    ASSERT_EQ(listing({"function boom() error('raised on purpose') end", "function fine() return 7 end",
                       "setmetatable(_G, {__index = function() error('globals read through a script') end})"}),
              QOR_ERR_NONE);
    // A null `fn` selects the listing; otherwise `lines` is ignored.
    struct failing {
        const char *what;
        std::vector<const char *> lines; // a listing, or else a call of `fn`
        const char *fn;
        const char *said;
    };
    const failing cases[] = {
        {"raising function", {}, "boom", "raised on purpose"},
        {"missing global, read raw", {}, "nothing_here", "nothing_here is not a function"},
        {"listing that does not parse", {"function (", "end"}, nullptr, "listing"},
        {"listing that raises", {"error('from a listing')"}, nullptr, "from a listing"},
    };
    for (const failing &c : cases) {
        SCOPED_TRACE(c.what);
        console.lines.clear();
        // Taken before the call so that a failure can be shown to leave neither arguments nor
        // error text on the stack.
        int top = lua_gettop(state);
        qor_err e = c.fn ? call(c.fn, {}) : listing(c.lines);
        EXPECT_NE(e, QOR_ERR_NONE);
        EXPECT_EQ(lua_gettop(state), top);
        ASSERT_EQ(errors().size(), 1u);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(errors()[0].rfind("lua: ", 0), 0u) << errors()[0];
        EXPECT_NE(errors()[0].find(c.said), std::string::npos) << errors()[0];
        // Calling a good function after every failure proves the state still works; clearstack
        // then removes its 7 before the next case.
        ASSERT_EQ(call("fine", {}), QOR_ERR_NONE);
        EXPECT_EQ(text_at(-1), "7");
        object_method(lua, gensym("clearstack"));
    }
    // The count says two lines but the second is null, which has to be refused with an error code
    // and not read as text.
    const char *unreadable[] = {"x = 1", nullptr};
    EXPECT_EQ(object_method(lua, gensym("dolisting"), reinterpret_cast<void *>(2), unreadable),
              reinterpret_cast<void *>(QOR_ERR_INVALID_PTR));
}

TEST_F(LuaObjects, ModulesAreFoundByRequireInEveryStateWhileTheyLive)
{
    const char *lines[] = {"local M = {}", "function M.twice(x) return 2 * x end", "return M"};
    // The count of 3 has to match the number of entries in `lines`, as the array carries no length
    // of its own.
    void *module = object_new(gensym("nobox"), gensym("lua_module"), gensym("hostmod"), reinterpret_cast<void *>(3),
                              lines);
    ASSERT_TRUE(module);
    ASSERT_EQ(listing({"function use() return require('hostmod').twice(21) end"}), QOR_ERR_NONE);
    ASSERT_EQ(call("use", {}), QOR_ERR_NONE);
    EXPECT_EQ(text_at(-1), "42");

    // This state does not belong to the "lua" object, which shows that modules are visible to
    // every state the host creates.
    lua_State *other = qorlua_newstate();
    ASSERT_TRUE(other);
    EXPECT_EQ(qorlua_dostring(other, nullptr, "assert(require('hostmod').twice(2) == 4)", "other"), 0);
    qorlua_close(other);

    object_free(module);
    // `require` caches what it loaded in package.loaded, so without clearing the entry it would
    // return the old table and never notice that the module is gone.
    ASSERT_EQ(listing({"package.loaded.hostmod = nil", "function again() return require('hostmod') end"}),
              QOR_ERR_NONE);
    EXPECT_NE(call("again", {}), QOR_ERR_NONE);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("no host module 'hostmod'"), std::string::npos) << errors()[0];
}

TEST_F(LuaObjects, ProtectedCallPostsForItsOwnerAndKeepsTheStackBalanced)
{
    // luaL_loadstring only compiles: the chunk is left on the stack as a function and has not run
    // yet.
    ASSERT_EQ(luaL_loadstring(state, "local a, b = ... ; if b then error('second given') end return a"), 0);
    // A protected call consumes the function it runs, so the copy is used first and the original
    // remains for the second call.
    lua_pushvalue(state, -1);
    lua_pushnumber(state, 5);
    // With one argument `b` is nil, so the chunk returns 5 instead of raising.
    EXPECT_EQ(lua_qor_pcall(state, lua, 1, 1), 0);
    EXPECT_EQ(lua_tonumber(state, -1), 5);
    lua_pop(state, 1);
    lua_pushnumber(state, 1);
    lua_pushnumber(state, 2);
    EXPECT_EQ(lua_qor_pcall(state, lua, 2, 1), LUA_ERRRUN);
    // The plain lua_pcall would leave the error text here; this one posts it to the console and
    // leaves nothing, so the stack is empty.
    EXPECT_EQ(lua_gettop(state), 0);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].object, lua);
    EXPECT_NE(console.lines[0].text.find("second given"), std::string::npos);
    // Fewer values than the call names: refused, nothing popped.
    lua_pushnumber(state, 1);
    // One argument needs two slots, the function and its value, but only the number is there.
    EXPECT_EQ(lua_qor_pcall(state, lua, 1, 0), LUA_ERRRUN);
    EXPECT_EQ(lua_gettop(state), 1);
}

TEST_F(LuaObjects, StringsKeepTheirOwnCopyOfTheText)
{
    char original[] = "first";
    void *s = object_new(gensym("nobox"), gensym("string"), original);
    ASSERT_TRUE(s);
    // Changing the caller's buffer after construction shows whether the object kept the pointer or
    // the text.
    original[0] = 'X';
    EXPECT_STREQ(static_cast<const char *>(object_method(s, gensym("getptr"))), "first");
    EXPECT_EQ(object_method(s, gensym("setvaluetext"), const_cast<char *>("second text")), nullptr);
    long size = 0;
    char *copy = nullptr;
    // The text comes back in a buffer that the caller owns and has to release with sysmem_freeptr.
    EXPECT_EQ(object_method(s, gensym("getvaluetext"), &size, &copy), nullptr);
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy, "second text");
    // The size includes the terminator: 11 characters plus 1.
    EXPECT_EQ(size, 12);
    sysmem_freeptr(copy);
    // Setting null text empties the string; getptr must still return a readable pointer
    // afterwards.
    object_method(s, gensym("setvaluetext"), nullptr);
    EXPECT_STREQ(static_cast<const char *>(object_method(s, gensym("getptr"))), "");
    object_free(s);
    // Made without a text argument, the object must likewise answer an empty string and not null.
    void *empty = object_new(gensym("nobox"), gensym("string"));
    ASSERT_TRUE(empty);
    EXPECT_STREQ(static_cast<const char *>(object_method(empty, gensym("getptr"))), "");
    object_free(empty);
}

} // namespace

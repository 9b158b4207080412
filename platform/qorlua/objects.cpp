// The host's Lua objects: "lua" (a state of its own), "lua_module" (a text
// that `require` finds) and "string" (a text other objects hand around).
// Every call into Lua that can run script code is protected; the frames Lua
// can unwind hold no object with a destructor.
#include "modules.hpp"
#include "qorlua.h"

#include <lauxlib.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Lines joined by newlines, one chunk; null when the lines are not readable.
bool join_lines(long count, const char *const *lines, std::string &text)
{
    // A null array passes only with a count of 0, which gives an empty text. After a null line
    // further on, the lines before it are already in the text, so a caller drops the text when the
    // answer is false.
    if (count < 0 || (count > 0 && !lines))
        return false;
    for (long i = 0; i < count; ++i) {
        if (!lines[i])
            return false;
        // Each line gets its newline, the last one too: "a = 1" and "b = 2" become "a = 1\nb =
        // 2\n". Lua's line numbers then match the array index plus one, as long as no line holds a
        // newline itself.
        text.append(lines[i]).push_back('\n');
    }
    return true;
}

// ---- "string" ----

struct host_string {
    qor_object ob;
    char *text; // sysmem, never null once made
};

qor_class *string_class;

char *copy_text(const char *text)
{
    size_t size = std::strlen(text) + 1;
    // The size is narrowed to long for sysmem_newptr, so a larger one is refused first.
    if (size > size_t(LONG_MAX))
        return nullptr;
    auto *copy = static_cast<char *>(sysmem_newptr(long(size)));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

qor_err string_setvaluetext(host_string *x, const char *text)
{
    // The copy is made before the old text goes: running out of memory leaves the old text in
    // place, and the new text may point into the old one. Null is stored as an empty text.
    char *copy = copy_text(text ? text : "");
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    sysmem_freeptr(x->text);
    x->text = copy;
    return QOR_ERR_NONE;
}

void *string_new(const char *text)
{
    auto *x = static_cast<host_string *>(object_alloc(string_class));
    if (x && string_setvaluetext(x, text) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void string_free(host_string *x) { sysmem_freeptr(x->text); }

// A copy the caller frees; its size counts the terminating 0.
qor_err string_getvaluetext(host_string *x, long *size, char **text)
{
    // For "abc" the size is 4. When the copy fails, the caller gets a null text and size 0.
    if (!size || !text)
        return QOR_ERR_INVALID_PTR;
    *text = copy_text(x->text);
    *size = *text ? long(std::strlen(x->text) + 1) : 0;
    return *text ? QOR_ERR_NONE : QOR_ERR_OUT_OF_MEM;
}

// The text stays the object's: the pointer holds until the next "setvaluetext" or the object's
// end.
const char *string_getptr(host_string *x) { return x->text; }

// ---- "lua_module" ----

struct lua_module {
    qor_object ob;
    qor_symbol *name;
    // Owned, and held by pointer because object_alloc supplies the memory and no constructor runs
    // for the members.
    std::string *text;
};

qor_class *module_class;

// The lock covers the map and also the texts its entries lead to: a module leaves the map under
// the lock before its text is deleted.
struct module_table {
    std::mutex lock;
    std::map<qor_symbol *, lua_module *> modules; // the newest of each name
};

module_table &modules()
{
    // Never deleted, so a module freed while the process exits still finds the table and its lock.
    static module_table *t = new module_table;
    return *t;
}

void *module_new(qor_symbol *name, long count, const char *const *lines)
{
    std::string text;
    // The lines are joined before the object is allocated, so unreadable ones leave nothing to
    // undo.
    if (!name || !join_lines(count, lines, text))
        return nullptr;
    auto *x = static_cast<lua_module *>(object_alloc(module_class));
    if (!x)
        return nullptr;
    x->name = name;
    x->text = new std::string(std::move(text));
    module_table &t = modules();
    std::lock_guard<std::mutex> guard(t.lock);
    // Entered last, with name and text set, since load_module may follow the entry from another
    // thread once the lock is free. An older module of the same name loses its entry but stays a
    // valid object.
    t.modules[name] = x;
    return x;
}

void module_free(lua_module *x)
{
    module_table &t = modules();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.modules.find(x->name);
        // The entry may belong to a newer module: if A and then B were made under one name,
        // freeing A must leave B's entry alone.
        if (it != t.modules.end() && it->second == x)
            t.modules.erase(it);
    }
    // With the entry gone, load_module can no longer reach this text, so deleting it needs no
    // lock.
    delete x->text;
}

// Loads the module's chunk onto the stack: -1 when none is registered, else
// what luaL_loadbuffer answers (it runs protected, so the lock is let go).
int load_module(lua_State *L, const char *name)
{
    module_table &t = modules();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.modules.find(gensym(name));
    if (it == t.modules.end())
        return -1;
    // Read in place, not copied: the lock keeps module_free from deleting the text until Lua has
    // compiled it.
    const std::string &text = *it->second->text;
    return luaL_loadbuffer(L, text.data(), text.size(), name);
}

// ---- "lua" ----

struct lua_object {
    qor_object ob;
    lua_State *L;
};

qor_class *lua_class;

void *lua_new()
{
    auto *x = static_cast<lua_object *>(object_alloc(lua_class));
    if (!x)
        return nullptr;
    x->L = qorlua_newstate();
    if (!x->L) {
        object_error(x, "lua: no state could be made");
        object_free(x);
        return nullptr;
    }
    return x;
}

// qorlua_close accepts null, so an object without a state can be freed as well.
void lua_free(lua_object *x) { qorlua_close(x->L); }

// The state is lent: lua_free closes it with the object.
lua_State *lua_getstate(lua_object *x) { return x->L; }

qor_err lua_dolisting(lua_object *x, long count, const char *const *lines)
{
    std::string text;
    if (!x->L || !join_lines(count, lines, text))
        return QOR_ERR_INVALID_PTR;
    // Lua quotes the chunk name in its messages, so an error on the second line starts with
    // [string "listing"]:2:.
    int loaded = luaL_loadbuffer(x->L, text.data(), text.size(), "listing");
    text.clear();
    if (loaded != 0) {
        // A chunk that does not compile never reaches lua_qor_pcall, which posts running errors
        // itself, so its message is posted and popped here.
        object_error(x, "lua: %s", lua_tostring(x->L, -1));
        lua_pop(x->L, 1);
        return QOR_ERR_GENERIC;
    }
    return lua_qor_pcall(x->L, x, 0, 0) == 0 ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

// The global is read raw, so a metatable on the globals runs no script here.
qor_err lua_call_global(lua_object *x, qor_symbol *name, long argc, const qor_atom *argv)
{
    lua_State *L = x->L;
    // The two extra slots are for the function and for the traceback handler that lua_qor_pcall
    // adds. The limit of 200 also lets argc be cast to int without loss.
    if (!L || !name || argc < 0 || (argc > 0 && !argv) || argc > 200 || !lua_checkstack(L, int(argc) + 2))
        return QOR_ERR_INVALID_PTR;
    lua_pushstring(L, name->s_name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    // Only a real function passes; a table with a __call metamethod is refused.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        object_error(x, "lua: %s is not a function", name->s_name);
        return QOR_ERR_GENERIC;
    }
    for (long i = 0; i < argc; ++i)
        lua_qor_push_atom(L, &argv[i]);
    // The results land above what earlier calls left. On an empty stack, a function returning 5
    // and "a" leaves them at indices 1 and 2, and they stay until "clearstack". An error leaves
    // nothing.
    return lua_qor_pcall(L, x, int(argc), LUA_MULTRET) == 0 ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

const char *lua_text_at(lua_object *x, long index)
{
    // With two values on the stack, 1, 2, -1 and -2 are accepted, while 3 and -3 are refused. The
    // text returned belongs to Lua and is good only while its value stays on the stack.
    if (!x->L || index == 0 || index > lua_gettop(x->L) || -index > lua_gettop(x->L))
        return nullptr;
    int i = int(index);
    // Only strings and numbers have a text; a number's is made in place.
    return lua_isstring(x->L, i) ? lua_tostring(x->L, i) : nullptr;
}

void lua_clearstack(lua_object *x)
{
    if (x->L)
        lua_settop(x->L, 0);
}

void make_classes()
{
    qor_symbol *nobox = gensym("nobox");
    string_class = class_new("string", QOR_METHOD(string_new), QOR_METHOD(string_free), sizeof(host_string),
                             nullptr, QOR_A_CANT, 0);
    class_addmethod(string_class, QOR_METHOD(string_setvaluetext), "setvaluetext", QOR_A_CANT, 0);
    class_addmethod(string_class, QOR_METHOD(string_getvaluetext), "getvaluetext", QOR_A_CANT, 0);
    class_addmethod(string_class, QOR_METHOD(string_getptr), "getptr", QOR_A_CANT, 0);
    class_register(nobox, string_class);

    module_class = class_new("lua_module", QOR_METHOD(module_new), QOR_METHOD(module_free), sizeof(lua_module),
                             nullptr, QOR_A_CANT, 0);
    class_register(nobox, module_class);

    lua_class = class_new("lua", QOR_METHOD(lua_new), QOR_METHOD(lua_free), sizeof(lua_object), nullptr, 0);
    class_addmethod(lua_class, QOR_METHOD(lua_getstate), "getstate", QOR_A_CANT, 0);
    class_addmethod(lua_class, QOR_METHOD(lua_dolisting), "dolisting", QOR_A_CANT, 0);
    class_addmethod(lua_class, QOR_METHOD(lua_call_global), "call", QOR_A_CANT, 0);
    class_addmethod(lua_class, QOR_METHOD(lua_text_at), "lua_tostring", QOR_A_CANT, 0);
    class_addmethod(lua_class, QOR_METHOD(lua_clearstack), "clearstack", QOR_A_CANT, 0);
    class_register(nobox, lua_class);
}

} // namespace

namespace qorlua {

int module_loader(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    // Whatever the load leaves on top is the answer: the compiled chunk, which `require` then
    // calls, or an error message.
    int status = load_module(L, name);
    if (status == -1) {
        // A returned string tells `require` to try its next loader; it shows the text only if they
        // all fail.
        lua_pushfstring(L, "\n\tno host module '%s'", name);
        return 1;
    }
    // A module that is registered but does not compile stops the `require` here. The raise may
    // jump over this frame because load_module has returned and its lock guard is gone.
    if (status != 0)
        return lua_error(L);
    return 1;
}

} // namespace qorlua

extern "C" QORLUA_API qor_err qor_lua_init(void)
{
    // Threads calling at the same time wait until the classes are made; later calls only repeat
    // the answer.
    static std::once_flag once;
    std::call_once(once, make_classes);
    return string_class && module_class && lua_class ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

// The material system's instance, its three tables of definitions and the
// protected calls into the generator script.
#include "gl/materials/system/system.hpp"

#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "qorlua/qorlua.h"
#include "vexil/error.h"
#include "vexil/lua.h"
#include "vexil/object.h"
#include "vexil/scenegraph.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Keeps one shared system object that owns a Lua object and three hash tables from names to shader
// definitions, for lights, materials and volumes. Accessors and add functions reach the tables
// through system_get, which makes the object and starts the generator script on first use. Calls
// into the script pass from vxl_gl_material_system_call to run_script, which lends the argument
// objects and enters run_call under lua_cpcall; returned text comes back as a plain copy in the
// script_call. One recursive lock guards the tables, the lent list and the Lua state, and
// instance_lock is taken before it, not after.
qor_class *system_class;
// Read without a lock once made: script functions ask for it while they hold
// the Lua lock, which making the instance takes after instance_lock.
std::atomic<vxl_gl_material_system *> instance{nullptr};
std::mutex instance_lock;

qor_symbol *sym(const char *s) { return gensym(s); }

// Used as a stack by lent_objects and guarded by lock(). The vector is never deleted, so it stays
// usable while static objects are destroyed at exit.
std::vector<void *> &lent()
{
    static auto *lists = new std::vector<void *>;
    return *lists;
}

// Set while system_get makes the one instance: made by class name from
// anywhere else (a script's "new"), the class refuses.
thread_local bool making_instance = false;

void *system_new()
{
    if (!making_instance) {
        vxl_object_error(nullptr, "vxl_gl_material_system: the library makes the one instance");
        return nullptr;
    }
    auto *x = static_cast<vxl_gl_material_system *>(vxl_object_alloc(system_class));
    if (!x)
        return nullptr;
    x->lights = hashtab_new(0);
    x->materials = hashtab_new(0);
    x->volumes = hashtab_new(0);
    qor_lua_init();
    x->lua = object_new(sym("nobox"), sym("lua"));
    // A partly made system is reported but still returned, which is why users of the tables and of
    // lua test them for null first.
    if (!x->lights || !x->materials || !x->volumes || !x->lua)
        vxl_object_error(x, "vxl.gl.material.system: could not be made whole");
    return x;
}

// The tables hold plain records, which freeing a table leaves alone.
void system_free(vxl_gl_material_system *x)
{
    for (qor_hashtab *t : {x->lights, x->materials, x->volumes})
        if (t)
            hashtab_chuck(t);
    if (x->lua)
        object_free(x->lua);
}

vxl_gl_material_system *system_get()
{
    if (vxl_gl_material_system *x = instance.load(std::memory_order_acquire))
        return x;
    std::lock_guard<std::mutex> guard(instance_lock);
    // The second load is needed because another thread may have made the instance while this one
    // waited for instance_lock. If making it fails nothing is stored, so a later call tries again.
    if (!instance.load() && vxl_gl_material_system_init() && system_class) {
        making_instance = true;
        auto *x = static_cast<vxl_gl_material_system *>(vxl_object_new(gensym("vxl_gl_material_system")));
        making_instance = false;
        if (x) {
            // Callers that find it wait on the Lua lock until the script runs.
            std::lock_guard<std::recursive_mutex> lua(vxl::material_system::lock());
            // Stored before the script starts, so that code reached from lua_setup which asks for
            // the system takes the early return above. Without that it would try to take
            // instance_lock again on the same thread, and that mutex is not recursive.
            instance.store(x, std::memory_order_release);
            if (x->lua)
                vxl::material_system::lua_setup(x);
        }
    }
    return instance.load();
}

using table_member = qor_hashtab *vxl_gl_material_system::*;

// The member pointer picks the table, so one lookup serves all three. An unknown name leaves r
// null. The record still belongs to the table: adding another one under the same name destroys it.
vxl_gl_vmtl *record_in(table_member table, qor_symbol *name)
{
    vxl_gl_material_system *x = system_get();
    if (!x || !(x->*table) || !name)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(vxl::material_system::lock());
    void *r = nullptr;
    hashtab_lookup(x->*table, name, &r);
    return static_cast<vxl_gl_vmtl *>(r);
}

// A field of the named record, or null.
template <class T> T *field_of(table_member table, qor_symbol *name, T *vxl_gl_vmtl::*field)
{
    vxl_gl_vmtl *r = record_in(table, name);
    return r ? r->*field : nullptr;
}

vxl_err add_record(table_member table, qor_symbol *name, vxl_gl_vmtl *record, void (*tell)(qor_symbol *))
{
    vxl_gl_material_system *x = system_get();
    if (!x || !(x->*table) || !name || !record)
        return VXL_ERR_INVALID_PTR;
    {
        std::lock_guard<std::recursive_mutex> guard(vxl::material_system::lock());
        void *old = nullptr;
        // The old record has to be looked up before the store puts the new one in its place. It is
        // destroyed only after the store succeeded, so on an error neither record is freed and the
        // caller still has its own. Adding the same record again under its name must not free it,
        // hence the comparison with old.
        hashtab_lookup(x->*table, name, &old);
        if (qor_err e = hashtab_store(x->*table, name, record))
            return vxl_err(e);
        if (old != record)
            vxl_gl_vmtl_destroy(static_cast<vxl_gl_vmtl *>(old));
    }
    // Outside the lock: the graphs' materials may build at once.
    tell(name);
    return VXL_ERR_NONE;
}

// ---- protected calls ----

using vxl::material_system::script_call;

// Copies n bytes and adds the ending zero, so "abc" with n = 3 takes 4 bytes. Gives null when
// memory runs out; otherwise the receiver must release the copy with sysmem_freeptr.
char *copy_of(const char *s, size_t n)
{
    auto *copy = static_cast<char *>(sysmem_newptr(long(n + 1)));
    if (copy) {
        std::memcpy(copy, s, n);
        copy[n] = 0;
    }
    return copy;
}

// Runs inside lua_cpcall: a Lua error unwinds only this frame, which holds
// nothing to release; what it keeps goes into plain memory.
int run_call(lua_State *L)
{
    auto *c = static_cast<script_call *>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_getglobal(L, c->function);
    // Lua promises a C function only 20 free slots, while argc may reach 200. The request covers
    // the arguments and the optional text.
    luaL_checkstack(L, int(c->argc) + 2, "too many arguments");
    for (long i = 0; i < c->argc; ++i) {
        // The system itself goes in as its full userdata, so that scripts can call its methods.
        // Other objects become bare pointers, which create_param accepts only while they are on
        // the lent list.
        const qor_atom &a = c->argv[i];
        if (a.a_type == QOR_A_OBJ && atom_getobj(&a) == c->system)
            vxl_lua_push(L, c->system, 0);
        else if (a.a_type == QOR_A_OBJ)
            lua_pushlightuserdata(L, atom_getobj(&a));
        else
            lua_qor_push_atom(L, &a);
    }
    if (c->text_arg)
        lua_pushstring(L, c->text_arg);
    lua_call(L, int(c->argc) + (c->text_arg ? 1 : 0), c->results);
    // With two or more results the first one says whether the script accepted, and the last may be
    // text. For three results, index -3 is the first and -1 the last. With fewer than two the call
    // counts as accepted.
    c->accepted = c->results < 2 || lua_toboolean(L, -c->results);
    // Tests the exact type because lua_isstring would also take numbers. The string is copied
    // since Lua may collect its own once it leaves the stack.
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t n = 0;
        const char *s = lua_tolstring(L, -1, &n);
        c->text = copy_of(s, n);
    }
    return 0;
}

// Objects the call lends to the scripts, for as long as it runs.
class lent_objects {
public:
    // Remembers the length before adding, so that nested calls undo only their own loans: with 1
    // object lent outside and 2 more by an inner call, the inner destructor cuts the list from 3
    // back to 1.
    lent_objects(const script_call &c) : size_(lent().size())
    {
        for (long i = 0; i < c.argc; ++i)
            if (c.argv[i].a_type == QOR_A_OBJ && atom_getobj(&c.argv[i]) != c.system)
                lent().push_back(atom_getobj(&c.argv[i]));
    }
    ~lent_objects() { lent().resize(size_); }
    lent_objects(const lent_objects &) = delete;
    lent_objects &operator=(const lent_objects &) = delete;

private:
    size_t size_;
};

} // namespace

namespace vxl::material_system {

// Recursive because script functions run with the lock held and come back for it on the same
// thread: lightcode, for instance, reaches record_in, which locks again.
std::recursive_mutex &lock()
{
    static auto *m = new std::recursive_mutex;
    return *m;
}

// Takes no lock itself, so the caller must hold lock(), as script functions do during a call. Null
// is never counted as lent.
bool is_lent(void *list)
{
    const std::vector<void *> &l = lent();
    return list && std::find(l.begin(), l.end(), list) != l.end();
}

lua_State *state(vxl_gl_material_system *x)
{
    return x && x->lua ? static_cast<lua_State *>(object_method(x->lua, gensym("getstate"))) : nullptr;
}

bool run_script(script_call &c, const char *error_prefix)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    // A null system also ends here, since state gives null for it; the code below may therefore
    // use c.system freely.
    lua_State *L = state(c.system);
    if (!L)
        return false;
    int status = 0;
    {
        // Lives outside the protected call, so its destructor runs even when a Lua error jumps out
        // of run_call.
        lent_objects lending(c);
        status = lua_cpcall(L, run_call, &c);
    }
    if (status != 0) {
        const char *e = lua_tostring(L, -1);
        vxl_object_error(c.system, "%s: %s", error_prefix, e ? e : "(error object is not a string)");
    }
    // Must follow the error report: e points into Lua's memory and is kept alive by the stack that
    // is cleared here.
    object_method(c.system->lua, gensym("clearstack"));
    return status == 0;
}

// Turns a missing object or missing text into "", so callers can read the first character without
// a null test. The pointer is passed on without copying.
const char *code_text(void *code)
{
    const char *s = code ? static_cast<const char *>(object_method(code, gensym("getptr"))) : nullptr;
    return s ? s : "";
}

} // namespace vxl::material_system

extern "C" {

VXL_API long vxl_gl_material_system_init(void)
{
    static std::once_flag once;
    // Registration is done once however many threads arrive; later calls only report whether it
    // produced a class.
    std::call_once(once, [] {
        system_class = vxl::register_class({"vxl_gl_material_system", QOR_METHOD(system_new), QOR_METHOD(system_free),
                                            sizeof(vxl_gl_material_system), QOR_A_CANT});
    });
    return system_class ? 1 : 0;
}

VXL_API vxl_gl_material_system *vxl_gl_material_system_get(void)
{
    return vxl::guarded(static_cast<vxl_gl_material_system *>(nullptr), system_get);
}

VXL_API vxl_gl_vmtl *vxl_gl_vmtl_create(qor_symbol *name, void *code)
{
    auto *x = static_cast<vxl_gl_vmtl *>(sysmem_newptrclear(sizeof(vxl_gl_vmtl)));
    if (!x)
        return nullptr;
    x->name = name ? name : gensym("");
    x->code = code;
    x->defaults = vxl_gl_material_param_list_new();
    x->textures = linklist_new();
    // The record was allocated zeroed, so destroy can tell which parts exist. It releases the code
    // object as well.
    if (!x->defaults || !x->textures) {
        vxl_gl_vmtl_destroy(x);
        return nullptr;
    }
    return x;
}

// Null is accepted, which add_record relies on when a name had no earlier record. The record owns
// its code and lists, so pointers got from the accessors end with it.
VXL_API void vxl_gl_vmtl_destroy(vxl_gl_vmtl *x)
{
    if (!x)
        return;
    if (x->defaults)
        vxl_gl_material_param_list_free(x->defaults);
    if (x->code)
        object_free(x->code);
    if (x->textures)
        linklist_chuck(x->textures); // symbols, not objects
    sysmem_freeptr(x);
}

// The three accessors of one table; the volume textures' name is spelled so.
#define VXL_MATERIAL_SYSTEM_ACCESSORS(kind, textures_name)                                                  \
    VXL_API void *vxl_gl_material_system_get_##kind##_code(qor_symbol *name)                                 \
    {                                                                                                        \
        return field_of(&vxl_gl_material_system::kind##s, name, &vxl_gl_vmtl::code);                         \
    }                                                                                                        \
    VXL_API vxl_gl_material_param_list *vxl_gl_material_system_get_##kind##_defaults(qor_symbol *name)       \
    {                                                                                                        \
        return field_of(&vxl_gl_material_system::kind##s, name, &vxl_gl_vmtl::defaults);                     \
    }                                                                                                        \
    VXL_API qor_linklist *vxl_gl_material_system_get_##kind##_##textures_name(qor_symbol *name)              \
    {                                                                                                        \
        return field_of(&vxl_gl_material_system::kind##s, name, &vxl_gl_vmtl::textures);                     \
    }

// Each line makes three functions; this one gives vxl_gl_material_system_get_light_code, _defaults
// and _textures, all reading the lights table. They return null for an unknown name.
VXL_MATERIAL_SYSTEM_ACCESSORS(light, textures)
VXL_MATERIAL_SYSTEM_ACCESSORS(material, textures)
VXL_MATERIAL_SYSTEM_ACCESSORS(volume, texturues)

#undef VXL_MATERIAL_SYSTEM_ACCESSORS

VXL_API vxl_err vxl_gl_material_system_add_light_shader(qor_symbol *name, vxl_gl_vmtl *record)
{
    return vxl::guarded_err([&] {
        return add_record(&vxl_gl_material_system::lights, name, record, vxl_gl_scenegraph_update_light_definition);
    });
}

VXL_API vxl_err vxl_gl_material_system_add_material_shader(qor_symbol *name, vxl_gl_vmtl *record)
{
    return vxl::guarded_err([&] {
        return add_record(&vxl_gl_material_system::materials, name, record,
                          vxl_gl_scenegraph_update_material_definition);
    });
}

VXL_API vxl_err vxl_gl_material_system_add_volume_shader(qor_symbol *name, vxl_gl_vmtl *record)
{
    return vxl::guarded_err([&] {
        return add_record(&vxl_gl_material_system::volumes, name, record, vxl_gl_scenegraph_update_volume_definition);
    });
}

// Runs a script function by name and, if it returned text and result is given, writes that text
// into result. Script errors have already been reported by run_script when VXL_ERR_GENERIC comes
// back. The c.accepted flag is not looked at here.
VXL_API vxl_err vxl_gl_material_system_call(vxl_gl_material_system *x, qor_symbol *function, long argc,
                                            const qor_atom *argv, void *result, const char *error_prefix)
{
    if (!x || !function || argc < 0 || argc > 200 || (argc > 0 && !argv) || !error_prefix)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] {
        script_call c{x, function->s_name, argc, argv};
        const bool ran = vxl::material_system::run_script(c, error_prefix);
        if (ran && c.text && result)
            object_method(result, sym("setvaluetext"), c.text);
        sysmem_freeptr(c.text);
        return ran ? VXL_ERR_NONE : VXL_ERR_GENERIC;
    });
}

} // extern "C"

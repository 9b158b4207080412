// The Lua module "vxl": library objects as userdata with one metatable per
// class, their methods, attributes and matrix rows, and the helpers other
// code uses to hand objects to Lua.
//
// Lua 5.1 raises errors with longjmp, and any allocation in Lua can run a
// collection and so finalisers: Lua code that may free an object whose only
// owner is a garbage userdata, change a matrix, or raise. No function here
// keeps an object with a destructor in a frame that raises or that an error
// unwinds: atoms live in plain arrays, and what a call takes from the library
// (the objects it uses, blocks it must free) is held by a guard userdata
// pushed first, which lets go when the call ends or, should an error unwind
// it, when the guard is collected. Matrix data is read and written under the
// matrix's lock with nothing allocated in Lua meanwhile.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "host/expose.hpp"
#include "vexil/attr.h"
#include "vexil/lua.h"
#include "vexil/matrix_info.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_expose.h"
#include "vexil/symbols.h"

#include "qorlua/qorlua.h"

#include <lauxlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <initializer_list>
#include <mutex>
#include <type_traits>

namespace {

constexpr int max_method_args = 32;
constexpr int max_values = 64;
constexpr size_t max_name = 255;
// Functions registered for one class.
constexpr size_t max_registered = 256;

// A class metatable carries its class's name under this key. Scripts reach
// every metatable through the debug library, so nothing read from one is
// trusted as a pointer: the name is checked against the object's own class.
constexpr const char *class_key = "__vxl_class";

// What a library object userdata holds. The owned flag lives here, so a
// userdata that does not own its object never frees it.
struct holder {
    void *obj;
    int owned;
};

#define LUA_BRIDGE_SYMBOLS(S, T) S(vexil) S(atomarray) S(vxl_matrix_wrapper) S(vxl_gl_slab) S(compile) S(visible)
VXL_SYMBOLS(syms, LUA_BRIDGE_SYMBOLS);

int absolute(lua_State *L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// Pushes the field of the table at `t`, read raw (nil when `t` is no table);
// true when the field is a table.
bool push_table_field(lua_State *L, int t, const char *key)
{
    t = absolute(L, t);
    if (!lua_istable(L, t)) {
        lua_pushnil(L);
        return false;
    }
    lua_pushstring(L, key);
    lua_rawget(L, t);
    return lua_istable(L, -1);
}

// Pushes the class name that the metatable at `mt` carries; false (nothing
// pushed) when it carries none.
bool push_class_name(lua_State *L, int mt)
{
    mt = absolute(L, mt);
    if (!lua_istable(L, mt))
        return false;
    lua_pushstring(L, class_key);
    lua_rawget(L, mt);
    if (lua_type(L, -1) == LUA_TSTRING)
        return true;
    lua_pop(L, 1);
    return false;
}

bool is_class_metatable(lua_State *L, int mt, const char *name)
{
    if (!push_class_name(L, mt))
        return false;
    bool same = std::strcmp(lua_tostring(L, -1), name) == 0;
    lua_pop(L, 1);
    return same;
}

struct held_object {
    holder *h; // null when the value is no library object userdata
    void *o;   // the live object; null once it was freed, or when the address
               // went to an object of another class than the metatable names
};

// A library object userdata is a userdata of a holder's size whose metatable
// names a class.
held_object held(lua_State *L, int index)
{
    index = absolute(L, index);
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(holder) ||
        !lua_getmetatable(L, index))
        return {};
    held_object r{};
    if (push_class_name(L, -1)) {
        r.h = static_cast<holder *>(lua_touserdata(L, index));
        qor_symbol *c = object_islive(r.h->obj) ? object_classname(r.h->obj) : nullptr;
        if (c && std::strcmp(c->s_name, lua_tostring(L, -1)) == 0)
            r.o = r.h->obj;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return r;
}

// The live library object held at the index, else null.
void *object_at(lua_State *L, int index)
{
    return held(L, index).o;
}

bool is_vxl_class(void *o)
{
    qor_symbol *n = object_classname(o);
    return n && std::strncmp(n->s_name, "vxl_", 4) == 0;
}

bool is_matrix(void *m)
{
    return object_islive(m) && vxl_object_method(m, _vxl_sym_class_vxl_matrix);
}

// ---- what a call holds ----

void free_bytes(void *block, long bytes)
{
    vxl_freebytes(block, bytes);
}

void free_ptr(void *block, long)
{
    sysmem_freeptr(block);
}

void free_object(void *o, long)
{
    if (object_islive(o))
        object_free(o);
}

// A method's object and its arguments.
constexpr int max_pinned = max_method_args + 1;

// The objects a call uses, each pinned (retained, so that a finaliser freeing
// its owner leaves it live until the call lets go), and one block the library
// handed over. A userdata whose "__gc" lets go of both.
struct guard {
    void *block;
    long bytes;
    void (*release)(void *, long);
    int pinned;
    void *objects[max_pinned];
};

void guard_release(guard *g)
{
    if (void *b = g->block) {
        g->block = nullptr;
        g->release(b, g->bytes);
    }
    while (g->pinned > 0)
        object_free(g->objects[--g->pinned]);
}

int guard_gc(lua_State *L)
{
    guard_release(static_cast<guard *>(lua_touserdata(L, 1)));
    return 0;
}

// Pushed before the call takes anything.
guard *push_guard(lua_State *L, void (*release)(void *, long) = free_object)
{
    auto *g = static_cast<guard *>(lua_newuserdata(L, sizeof(guard)));
    g->block = nullptr;
    g->bytes = 0;
    g->release = release;
    g->pinned = 0;
    if (luaL_newmetatable(L, "vxl.guard")) {
        lua_pushcfunction(L, guard_gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return g;
}

// Lets go now and drops the guard's userdata from the stack.
void pop_guard(lua_State *L, guard *g, int index)
{
    guard_release(g);
    lua_remove(L, index);
}

// The object, pinned until the guard lets go; null when it is not live.
// Nothing may allocate in Lua between the object's check and its pin.
void *pin(guard *g, void *o)
{
    if (!o || g->pinned == max_pinned || object_retain(o) != QOR_ERR_NONE)
        return nullptr;
    g->objects[g->pinned++] = o;
    return o;
}

// ---- attributes ----

// The object's attribute of that name, when users may read it (or set it),
// as the attribute itself answers.
void *user_attribute(lua_State *L, void *o, const char *name, bool setting)
{
    qor_symbol *s = name ? gensym(name) : nullptr;
    void *attr = s ? vxl_object_attr_get(o, s) : nullptr;
    if (!attr)
        luaL_error(L, "invalid attribute %s", name ? name : "?");
    if (!(setting ? vxl_object_attr_usercanset(o, s) : vxl_object_attr_usercanget(o, s)))
        luaL_error(L, setting ? "attribute %s cannot be set" : "attribute %s cannot be read", name);
    return attr;
}

// The attribute reads and writes take an object their caller pinned.
int attr_read(lua_State *L, void *o, const char *name)
{
    void *attr = user_attribute(L, o, name, false);
    guard *g = push_guard(L, free_bytes);
    int gi = lua_gettop(L);
    long count = 0;
    qor_atom *atoms = nullptr;
    object_method(attr, _vxl_sym_get, o, &count, &atoms);
    long n = atoms && count > 0 ? count : 0;
    g->block = atoms;
    g->bytes = n * long(sizeof(qor_atom));
    if (n == 0) {
        lua_pushnil(L);
    } else if (n == 1) {
        lua_qor_push_atom(L, &atoms[0]);
    } else {
        lua_createtable(L, int(std::min<long>(n, std::numeric_limits<int>::max())), 0);
        for (long i = 0; i < n && i < std::numeric_limits<int>::max(); ++i) {
            lua_qor_push_atom(L, &atoms[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
    }
    pop_guard(L, g, gi);
    return 1;
}

int attr_write(lua_State *L, void *o, const char *name, int value)
{
    void *attr = user_attribute(L, o, name, true);
    qor_atom atoms[max_values];
    long count = 0;
    if (lua_istable(L, value)) {
        long n = std::min<long>(long(lua_objlen(L, value)), max_values);
        for (long i = 0; i < n; ++i) {
            lua_rawgeti(L, value, int(i + 1));
            lua_qor_to_atom(L, -1, &atoms[count++]);
            lua_pop(L, 1);
        }
    } else {
        lua_qor_to_atom(L, value, &atoms[count++]);
    }
    object_method(attr, _vxl_sym_set, o, vxl::as_arg(count), atoms);
    return 0;
}

// ---- methods ----

// The entry through which Lua calls the object's method of that name: its
// class's own entry (the metatable is shared, and an object's own messages
// go with it), a private one replaced by the class's typed wrapper; none
// for attribute messages.
qor_messentry *method_entry(void *o, qor_symbol *name)
{
    qor_class *c = object_class(o);
    qor_messentry *e = c ? class_mess(c, name) : nullptr;
    if (!e || qor_vxl_method_is_attr(o, name))
        return nullptr;
    return e->m_type[0] == QOR_A_CANT ? class_typedwrapper_get(c, name) : e;
}

// Converts the value; an object in it stays pinned for the call.
void to_pinned_atom(lua_State *L, guard *g, int index, qor_atom *a)
{
    vxl_lua_to_atom(L, index, a);
    if (a->a_type == QOR_A_OBJ)
        pin(g, a->a_w.w_obj);
}

// A closure of the method's name and the class it was read from: its entry
// is looked up at each call, in the class of the object it is called on.
int method_call(lua_State *L)
{
    int top = std::min(lua_gettop(L), max_method_args + 1);
    // Also frees an atom array answered, even when pushing its atoms raises.
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *o = pin(g, vxl_lua_checkto(L, 1));
    bool named = lua_type(L, lua_upvalueindex(1)) == LUA_TSTRING;
    qor_symbol *name = gensym(named ? lua_tostring(L, lua_upvalueindex(1)) : "?");
    bool same_class = lua_touserdata(L, lua_upvalueindex(2)) == object_class(o);
    qor_messentry *entry = named && same_class ? method_entry(o, name) : nullptr;
    if (!entry) {
        qor_symbol *c = object_classname(o);
        return luaL_error(L, "%s is not a method of %s", name->s_name, c ? c->s_name : "?");
    }
    qor_atom argv[max_method_args];
    long argc = 0;
    if (top >= 2 && lua_istable(L, 2)) {
        long n = std::min<long>(long(lua_objlen(L, 2)), max_method_args);
        for (long i = 0; i < n; ++i) {
            lua_rawgeti(L, 2, int(i + 1));
            to_pinned_atom(L, g, -1, &argv[argc++]);
            lua_pop(L, 1);
        }
    } else {
        for (int i = 2; i <= top; ++i)
            to_pinned_atom(L, g, i, &argv[argc++]);
    }
    qor_atom rv{};
    rv.a_type = QOR_A_NOTHING;
    object_method_typedfun(o, entry, name, argc, argc ? argv : nullptr, &rv);
    int results = 0;
    if (rv.a_type == QOR_A_OBJ && object_islive(rv.a_w.w_obj) && object_classname(rv.a_w.w_obj) == syms().atomarray) {
        g->block = rv.a_w.w_obj;
        long count = 0;
        qor_atom *atoms = nullptr;
        atomarray_getatoms(static_cast<qor_atomarray *>(g->block), &count, &atoms);
        long n = atoms && count > 0 ? count : 0;
        if (n > std::numeric_limits<int>::max() - 64 || !lua_checkstack(L, int(n)))
            return luaL_error(L, "%s: too many results", name->s_name);
        for (long i = 0; i < n; ++i)
            vxl_lua_push_atom(L, &atoms[i]);
        results = int(n);
    } else if (rv.a_type != QOR_A_NOTHING) {
        vxl_lua_push_atom(L, &rv);
        results = 1;
    }
    pop_guard(L, g, gi);
    return results;
}

// ---- object metamethods ----

int object_gc(lua_State *L)
{
    held_object u = held(L, 1);
    if (u.h && u.h->owned) {
        u.h->owned = 0;
        if (u.o)
            vxl_object_free(u.o);
    }
    return 0;
}

int object_tostring(lua_State *L)
{
    held_object u = held(L, 1);
    // The name stays on the stack while the text is made.
    bool named = u.h && lua_getmetatable(L, 1) && push_class_name(L, -1);
    lua_pushfstring(L, "%s: %p", named ? lua_tostring(L, -1) : "?", u.h ? u.h->obj : nullptr);
    return 1;
}

int object_index(lua_State *L)
{
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *o = pin(g, vxl_lua_checkto(L, 1));
    lua_getmetatable(L, 1);
    int mt = lua_gettop(L);
    if (push_table_field(L, mt, "methods")) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_islightuserdata(L, -1)) {
            lua_pushvalue(L, 2);
            lua_pushlightuserdata(L, object_class(o));
            lua_pushcclosure(L, method_call, 2);
            pop_guard(L, g, gi);
            return 1;
        }
    }
    lua_settop(L, mt);
    if (push_table_field(L, mt, "vxl_methods")) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (lua_CFunction f = lua_tocfunction(L, -1)) {
            lua_pushvalue(L, 1);
            lua_pushcclosure(L, f, 1);
            pop_guard(L, g, gi);
            return 1;
        }
    }
    lua_settop(L, gi);
    attr_read(L, o, lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr);
    pop_guard(L, g, gi);
    return 1;
}

int object_newindex(lua_State *L)
{
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *o = pin(g, vxl_lua_checkto(L, 1));
    attr_write(L, o, lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr, 3);
    pop_guard(L, g, gi);
    return 0;
}

// ---- matrix rows ----

// One conversion per element type: reading gives numbers, writing
// truncates toward zero and saturates, NaN storing 0 in the integer types.
template <class T> double load(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return double(v);
}

template <class T> void store(void *p, double x)
{
    T v;
    if constexpr (std::is_integral_v<T>) {
        constexpr double lo = double(std::numeric_limits<T>::min());
        constexpr double hi = double(std::numeric_limits<T>::max());
        v = std::isnan(x) ? T(0) : x <= lo ? std::numeric_limits<T>::min() : x >= hi ? std::numeric_limits<T>::max() : T(x);
    } else {
        v = T(x);
    }
    std::memcpy(p, &v, sizeof v);
}

struct element_type {
    qor_symbol *const *name;
    size_t size;
    double (*read)(const void *);
    void (*write)(void *, double);
};

template <class T> constexpr element_type element(qor_symbol *const *name)
{
    return {name, sizeof(T), load<T>, store<T>};
}

const element_type *element_of(qor_symbol *type)
{
    static const element_type types[] = {element<uint8_t>(&_vxl_sym_char), element<int32_t>(&_vxl_sym_long),
                                         element<float>(&_vxl_sym_float32), element<double>(&_vxl_sym_float64)};
    for (const element_type &t : types)
        if (*t.name == type)
            return &t;
    return nullptr;
}

struct row_view {
    const element_type *type; // null for other element types
    long values;              // dim[0] x planecount
    int64_t offset;           // bytes from the data start
    bool inside;              // a row of the matrix
};

// The row's place in the data by the information record, whose sizes are
// checked against its byte size before use.
row_view row_layout(const vxl_matrix_info &info, lua_Number k)
{
    int64_t rows = info.dimcount >= 2 ? info.dim[1] : 1;
    row_view v{element_of(info.type), 0, 0, info.dimcount >= 1 && k >= 0 && k < lua_Number(rows)};
    if (!v.inside)
        return v;
    v.offset = info.dimcount >= 2 ? int64_t(k) * info.dimstride[1] : 0;
    if (v.type && info.dim[0] > 0 && info.dim[0] <= info.size && info.planecount > 0 &&
        info.planecount <= VXL_MATRIX_MAX_PLANECOUNT && v.offset >= 0) {
        int64_t values = info.dim[0] * info.planecount;
        if (v.offset <= info.size && values <= (info.size - v.offset) / int64_t(v.type->size))
            v.values = long(values);
    }
    return v;
}

enum class row_access { done, again, outside, no_data };

// Runs f(v, row bytes) with the matrix locked and v its row's layout, read
// under the lock; the lock state is given back afterwards. f must allocate
// nothing in Lua (a finaliser could change the matrix meanwhile); it answers
// false for an access to be made again once its caller made room for v.
template <class F> row_access access_row(void *m, lua_Number k, row_view &v, F f)
{
    long previous = long(intptr_t(vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(1))));
    vxl_matrix_info info{};
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    v = row_layout(info, k);
    row_access r = row_access::outside;
    if (v.inside)
        r = !data ? row_access::no_data : f(v, data + v.offset) ? row_access::done : row_access::again;
    vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(previous));
    return r;
}

void raise_unless_done(lua_State *L, row_access r, int key)
{
    if (r == row_access::outside)
        luaL_error(L, "row %s is outside the matrix", lua_tostring(L, key));
    if (r == row_access::no_data)
        luaL_error(L, "matrix has no data");
}

int row_read(lua_State *L)
{
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *m = pin(g, vxl_lua_tomatrix(L, 1));
    lua_Number k = lua_tonumber(L, 2);
    // The values go straight into a table made beforehand with room for them,
    // and made again when the row outgrew it meanwhile.
    long room = -1;
    row_view v{};
    row_access r;
    while ((r = access_row(m, k, v, [&](const row_view &row, const char *bytes) {
                if (row.values > room)
                    return false;
                for (long i = 0; i < row.values; ++i) {
                    lua_pushnumber(L, row.type->read(bytes + i * long(row.type->size)));
                    lua_rawseti(L, -2, int(i + 1));
                }
                return true;
            })) == row_access::again) {
        if (v.values > std::numeric_limits<int>::max())
            return luaL_error(L, "row %s has too many values", lua_tostring(L, 2));
        lua_settop(L, gi);
        room = v.values;
        lua_createtable(L, int(room), 0);
    }
    raise_unless_done(L, r, 2);
    pop_guard(L, g, gi);
    return 1;
}

int row_write(lua_State *L)
{
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *m = pin(g, vxl_lua_tomatrix(L, 1));
    lua_Number k = lua_tonumber(L, 2);
    bool table = lua_istable(L, 3);
    row_view v{};
    // Raw reads of the table allocate nothing.
    row_access r = access_row(m, k, v, [&](const row_view &row, char *bytes) {
        long n = table ? std::min<long>(row.values, long(lua_objlen(L, 3))) : 0;
        for (long i = 0; i < n; ++i) {
            lua_rawgeti(L, 3, int(i + 1));
            row.type->write(bytes + i * long(row.type->size), lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        return true;
    });
    raise_unless_done(L, r, 2);
    pop_guard(L, g, gi);
    return 0;
}

bool is_row_key(lua_State *L, int key)
{
    return lua_type(L, key) == LUA_TNUMBER || (lua_type(L, key) == LUA_TSTRING && lua_isnumber(L, key));
}

int matrix_index(lua_State *L)
{
    return is_row_key(L, 2) ? row_read(L) : object_index(L);
}

int matrix_newindex(lua_State *L)
{
    return is_row_key(L, 2) ? row_write(L) : object_newindex(L);
}

// ---- "vxl_methods" ----

// The matrix at the index without raising: null for anything else.
void *find_matrix(lua_State *L, int index, bool *wrong_type)
{
    void *o = nullptr;
    if (wrong_type)
        *wrong_type = false;
    if (lua_type(L, index) == LUA_TSTRING) {
        o = vxl_object_findregistered(gensym(lua_tostring(L, index)));
    } else if (lua_type(L, index) == LUA_TUSERDATA) {
        o = object_at(L, index);
    } else {
        if (wrong_type)
            *wrong_type = true;
        return nullptr;
    }
    if (o && object_classname(o) == syms().vxl_matrix_wrapper)
        o = vxl_object_method(o, _vxl_sym_getmatrix);
    return is_matrix(o) ? o : nullptr;
}

// Appends the matrix, retained while the list holds it.
void add_matrix(void *list, void *m)
{
    if (m && object_retain(m) == QOR_ERR_NONE && intptr_t(object_method(list, _vxl_sym_append, m)) < 0)
        object_free(m);
}

// Pushes a guard holding a list of the matrices the argument gives; freeing
// the list lets each of them go.
guard *matrix_list(lua_State *L, int index)
{
    guard *g = push_guard(L);
    void *list = g->block = object_new(syms().vexil, _vxl_sym_vxl_linklist);
    if (!list)
        return g;
    int t = lua_type(L, index);
    if (t == LUA_TSTRING || t == LUA_TUSERDATA) {
        add_matrix(list, find_matrix(L, index, nullptr));
    } else if (t == LUA_TTABLE) {
        size_t n = lua_objlen(L, index);
        for (size_t i = 1; i <= n && i <= size_t(std::numeric_limits<int>::max()); ++i) {
            lua_rawgeti(L, index, int(i));
            add_matrix(list, find_matrix(L, -1, nullptr));
            lua_pop(L, 1);
        }
    } else {
        object_error(nullptr, "Invalid matrix list argument.  Must be a table, userdata or string");
    }
    return g;
}

int matrixcalc(lua_State *L)
{
    guard *g = push_guard(L);
    void *o = pin(g, vxl_lua_checkto(L, 1));
    guard *in = matrix_list(L, 2);
    guard *out = matrix_list(L, 3);
    if (in->block && out->block)
        object_method(o, _vxl_sym_matrix_calc, in->block, out->block);
    for (guard *h : {out, in, g})
        guard_release(h);
    return 0;
}

int slab_method(lua_State *L)
{
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *o = pin(g, vxl_lua_checkto(L, 1));
    const char *name = luaL_checkstring(L, 2);
    if (std::strcmp(name, "compile") == 0)
        object_method(o, syms().compile, lua_to_qor_object(L, 3));
    pop_guard(L, g, gi);
    return 0;
}

// ---- class registrations ----

qor_hashtab *registrations()
{
    static std::once_flag once;
    static qor_hashtab *table = nullptr;
    std::call_once(once, [] { table = hashtab_new(0); });
    return table;
}

// Bytes of a registration array, its closing pair included.
size_t registration_size(const vxl_lua_reg *r)
{
    size_t n = 0;
    while (r[n].name)
        ++n;
    return (n + 1) * sizeof(vxl_lua_reg);
}

std::mutex registration_lock;

// ---- class metatables ----

void set_function(lua_State *L, const char *name, lua_CFunction f)
{
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
}

void fill_attributes(lua_State *L, void *o)
{
    lua_newtable(L);
    guard *g = push_guard(L, free_ptr);
    int gi = lua_gettop(L);
    long count = 0;
    qor_symbol **names = nullptr;
    object_attr_getnames(o, &count, &names);
    g->block = names;
    for (long i = 0; names && i < count; ++i) {
        if (!names[i])
            continue;
        lua_pushboolean(L, 1);
        lua_setfield(L, gi - 1, names[i]->s_name);
    }
    pop_guard(L, g, gi);
    lua_setfield(L, -2, "attributes");
}

void fill_methods(lua_State *L, void *o)
{
    lua_newtable(L);
    const qor_messentry *list = object_messlist(o);
    for (long i = 0; list && list[i].m_sym; ++i) {
        qor_messentry *e = method_entry(o, list[i].m_sym);
        if (!e)
            continue;
        lua_pushlightuserdata(L, e);
        lua_setfield(L, -2, list[i].m_sym->s_name);
    }
    lua_setfield(L, -2, "methods");
}

void fill_vxl_methods(lua_State *L, qor_class *c)
{
    lua_newtable(L);
    if (vxl_class_adornment_get(c, _vxl_sym_vxl_mop))
        set_function(L, "matrixcalc", matrixcalc);
    if (class_nameget(c) == syms().vxl_gl_slab)
        set_function(L, "method", slab_method);
    // Copied under the lock, which is let go before Lua can raise; what the
    // lock throws leaves the class without its registered functions.
    vxl_lua_reg copy[max_registered];
    size_t n = 0;
    vxl::guarded([&] {
        std::lock_guard<std::mutex> guard(registration_lock);
        void *value = nullptr;
        hashtab_lookup(registrations(), class_nameget(c), &value);
        for (auto *r = static_cast<const vxl_lua_reg *>(value); r && r->name && n < max_registered; ++r)
            copy[n++] = *r;
    });
    for (size_t i = 0; i < n; ++i)
        if (copy[i].func)
            set_function(L, copy[i].name, copy[i].func);
    lua_setfield(L, -2, "vxl_methods");
}

// Pushes the class's metatable, made and filled on first use from the
// object, which the caller keeps live.
void push_metatable(lua_State *L, void *o)
{
    qor_class *c = object_class(o);
    qor_symbol *name = class_nameget(c);
    lua_getfield(L, LUA_REGISTRYINDEX, name->s_name);
    if (lua_istable(L, -1)) {
        if (is_class_metatable(L, -1, name->s_name))
            return;
        luaL_error(L, "the registry's %s is not the metatable of that class", name->s_name);
    }
    lua_pop(L, 1);
    lua_newtable(L);
    bool matrix = name == syms().vxl_matrix_wrapper;
    set_function(L, "__gc", object_gc);
    set_function(L, "__tostring", object_tostring);
    set_function(L, "__index", matrix ? matrix_index : object_index);
    set_function(L, "__newindex", matrix ? matrix_newindex : object_newindex);
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_pushstring(L, name->s_name);
    lua_setfield(L, -2, class_key);
    // From object to its owning userdata; weak, so it never keeps one alive.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "instance");
    fill_attributes(L, o);
    fill_methods(L, o);
    fill_vxl_methods(L, c);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, name->s_name);
}

// Pushes a userdata for the object, which stays live across the allocations
// here: pinned by the caller, or held by the guard `keeper`, which lets it go
// once the userdata owns it.
holder *push_holder(lua_State *L, void *o, bool owned, guard *keeper)
{
    push_metatable(L, o);
    int mt = lua_gettop(L);
    bool instance = push_table_field(L, mt, "instance");
    if (owned && instance) {
        // An object has at most one owning userdata: that one is pushed again.
        lua_pushlightuserdata(L, o);
        lua_rawget(L, -2);
        held_object u = held(L, -1);
        if (u.o == o && u.h->owned) {
            if (keeper)
                keeper->block = nullptr;
            lua_replace(L, mt);
            lua_settop(L, mt);
            return u.h;
        }
        lua_pop(L, 1);
    }
    auto *h = static_cast<holder *>(lua_newuserdata(L, sizeof(holder)));
    h->obj = o;
    h->owned = 0;
    lua_pushvalue(L, mt);
    lua_setmetatable(L, -2);
    if (owned) {
        h->owned = 1;
        if (keeper)
            keeper->block = nullptr;
        if (instance) {
            lua_pushlightuserdata(L, o);
            lua_pushvalue(L, -2);
            lua_rawset(L, mt + 1);
        }
    }
    lua_replace(L, mt);
    lua_settop(L, mt);
    return h;
}

// ---- module functions ----

// Pushes the new object that the guard holds, owned by Lua from then on.
int push_new(lua_State *L, guard *g, int index, const char *name)
{
    if (!g->block)
        return luaL_error(L, "%s is not a valid Vexil object name", name);
    push_holder(L, g->block, true, g);
    pop_guard(L, g, index);
    return 1;
}

int module_matrix(lua_State *L)
{
    qor_atom argv[max_values];
    int argc = std::min(lua_gettop(L), max_values);
    for (int i = 0; i < argc; ++i)
        lua_qor_to_atom(L, i + 1, &argv[i]);
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    g->block = object_new_typed(syms().vexil, syms().vxl_matrix_wrapper, argc, argc ? argv : nullptr);
    return push_new(L, g, gi, "vxl.matrix");
}

int module_new(lua_State *L)
{
    const char *s = luaL_checkstring(L, 1);
    size_t len = std::strlen(s);
    if (len > max_name)
        return luaL_error(L, "%s is not a valid Vexil object name", s);
    char cname[max_name + 1];
    for (size_t i = 0; i <= len; ++i)
        cname[i] = s[i] == '.' ? '_' : s[i];
    qor_symbol *c = gensym(cname);
    // Making the host object loads the plug-in that defines the class.
    if (!class_findbyname(syms().vexil, c))
        if (void *h = newinstance(gensym(s), 0, nullptr))
            freeobject(h);
    if (std::strcmp(s, "vxl.matrix") == 0) {
        lua_remove(L, 1);
        return module_matrix(L);
    }
    bool window = std::strcmp(s, "vxl.window") == 0;
    qor_atom argv[max_values];
    int argc = window ? std::min(lua_gettop(L), max_values) : 1;
    if (window) {
        for (int i = 0; i < argc; ++i)
            lua_qor_to_atom(L, i + 1, &argv[i]);
    } else {
        atom_setsym(&argv[0], lua_type(L, 2) == LUA_TSTRING ? gensym(lua_tostring(L, 2)) : _vxl_sym_nothing);
    }
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    if (window) {
        g->block = object_new_typed(syms().vexil, c, argc, argv);
        if (g->block)
            vxl_attr_setlong(g->block, syms().visible, 1);
    } else if (std::strcmp(s, "vxl.gl.render") == 0) {
        g->block = vxl_object_new(c, atom_getsym(&argv[0]), vxl::as_arg(1), &argv[0]);
    } else {
        g->block = object_new_typed(syms().vexil, c, 1, argv);
    }
    return push_new(L, g, gi, s);
}

int module_attr(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    const char *attr = luaL_checkstring(L, 2);
    bool reading = lua_gettop(L) < 3;
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *o = pin(g, vxl_object_findregistered(gensym(name)));
    if (!o)
        return luaL_error(L, "vxl.attr: unable to find object %s", name);
    int results = reading ? attr_read(L, o, attr) : attr_write(L, o, attr, 3);
    pop_guard(L, g, gi);
    return results;
}

int module_findregistered(lua_State *L)
{
    const char *name = luaL_checkstring(L, 1);
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    void *o = pin(g, vxl_object_findregistered(gensym(name)));
    if (o)
        push_holder(L, o, false, nullptr);
    pop_guard(L, g, gi);
    return o ? 1 : 0;
}

const luaL_Reg module_functions[] = {{"new", module_new},
                                     {"matrix", module_matrix},
                                     {"attr", module_attr},
                                     {"findregistered", module_findregistered},
                                     {nullptr, nullptr}};

// ---- calls into Lua ----

// The handler and the function of vxl_lua_docall, kept in the registry: they
// are looked up in protected mode, since pushing their names can run a
// collection whose finalisers may raise. The registry and the globals are
// read raw, so no other Lua code runs.
struct docall_lookup {
    const char *name;
    int handler, function; // LUA_NOREF when not a function
};

int look_up_docall(lua_State *L)
{
    auto *found = static_cast<docall_lookup *>(lua_touserdata(L, 1));
    lua_pushstring(L, "DEBUG_STACKTRACE");
    lua_rawget(L, LUA_REGISTRYINDEX);
    found->handler = lua_isfunction(L, -1) ? luaL_ref(L, LUA_REGISTRYINDEX) : LUA_NOREF;
    lua_pushstring(L, found->name);
    lua_rawget(L, LUA_GLOBALSINDEX);
    found->function = lua_isfunction(L, -1) ? luaL_ref(L, LUA_REGISTRYINDEX) : LUA_NOREF;
    return 0;
}

// Reports the error on top of the stack, which stays there; only a string is
// read, as turning another value into text would allocate.
void report_docall_error(void *owner, lua_State *L)
{
    const char *text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    object_error(owner, "lua_docall error: %s", text ? text : "(error object is not a string)");
}

} // namespace

extern "C" {

VXL_API int luaopen_vxl(lua_State *L)
{
    const char *name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "vxl";
    for (const char *s : {"get", "set", "getsize", "gettype", "attribute"})
        gensym(s);
    syms();
    // The library starts itself on its first class request.
    vxl_class_findbyname(syms().vxl_matrix_wrapper);
    luaL_register(L, name, module_functions);
    return 1;
}

VXL_API void *vxl_lua_push(lua_State *L, void *o, long owned)
{
    if (!L)
        return nullptr;
    guard *g = push_guard(L);
    int gi = lua_gettop(L);
    holder *h = pin(g, o) && object_class(o) ? push_holder(L, o, owned != 0, nullptr) : nullptr;
    if (!h)
        lua_pushnil(L);
    pop_guard(L, g, gi);
    return h;
}

VXL_API void *vxl_lua_to(lua_State *L, int index)
{
    index = absolute(L, index);
    held_object u = held(L, index);
    if (!u.h)
        luaL_error(L, "invalid Vexl object at index %d", index);
    return u.o;
}

VXL_API void *vxl_lua_checkto(lua_State *L, int index)
{
    void *o = vxl_lua_to(L, index);
    if (!o)
        luaL_error(L, "invalid Vexil object");
    return o;
}

VXL_API void vxl_lua_push_atom(lua_State *L, const qor_atom *a)
{
    if (a && a->a_type == QOR_A_OBJ && object_islive(a->a_w.w_obj) && is_vxl_class(a->a_w.w_obj))
        vxl_lua_push(L, a->a_w.w_obj, 0);
    else
        lua_qor_push_atom(L, a);
}

VXL_API void vxl_lua_to_atom(lua_State *L, int index, qor_atom *a)
{
    if (!a)
        return;
    void *o = object_at(L, index);
    if (o && is_vxl_class(o))
        atom_setobj(a, o);
    else
        lua_qor_to_atom(L, index, a);
}

VXL_API void *vxl_lua_tomatrix(lua_State *L, int index)
{
    bool wrong_type = false;
    void *m = find_matrix(L, index, &wrong_type);
    if (wrong_type)
        luaL_error(L, "invalid matrix type: must be a string or vexil object");
    if (!m)
        luaL_error(L, "invalid matrix object");
    return m;
}

VXL_API vxl_err vxl_lua_class_register(qor_symbol *classname, const vxl_lua_reg *functions)
{
    if (!classname || !functions)
        return VXL_ERR_INVALID_PTR;
    size_t bytes = registration_size(functions);
    size_t count = bytes / sizeof(vxl_lua_reg) - 1;
    if (count > max_registered) {
        object_error(nullptr, "vxl_lua_class_register: %s has %zu functions, more than %zu", classname->s_name,
                     count, max_registered);
        return VXL_ERR_OUT_OF_BOUNDS;
    }
    auto *copy = static_cast<vxl_lua_reg *>(sysmem_newptr(long(bytes)));
    if (!copy)
        return VXL_ERR_OUT_OF_MEM;
    std::memcpy(copy, functions, bytes);
    vxl_err err = vxl::guarded_err([&] {
        std::lock_guard<std::mutex> guard(registration_lock);
        qor_hashtab *table = registrations();
        void *old = nullptr;
        hashtab_lookup(table, classname, &old);
        hashtab_store(table, classname, copy);
        sysmem_freeptr(old);
        return vxl_err(VXL_ERR_NONE);
    });
    if (err)
        sysmem_freeptr(copy);
    return err;
}

VXL_API int vxl_lua_docall(void *owner, lua_State *L, qor_symbol *name, int nargs)
{
    if (!L || !name || nargs < 0 || nargs > lua_gettop(L))
        return LUA_ERRRUN;
    docall_lookup found{name->s_name, LUA_NOREF, LUA_NOREF};
    int status = lua_cpcall(L, look_up_docall, &found);
    if (status != 0) {
        report_docall_error(owner, L);
    } else {
        // Taken from the registry by number, which allocates nothing.
        int base = lua_gettop(L) - nargs + 1; // the first argument
        int handler = 0;
        if (found.handler != LUA_NOREF) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, found.handler);
            lua_insert(L, base);
            handler = base++;
        }
        if (found.function == LUA_NOREF) {
            object_error(owner, "lua_call error: %s not found", name->s_name);
            status = LUA_ERRRUN;
        } else {
            lua_rawgeti(L, LUA_REGISTRYINDEX, found.function);
            lua_insert(L, base);
            status = lua_pcall(L, nargs, LUA_MULTRET, handler);
            if (status != 0)
                report_docall_error(owner, L);
        }
        if (handler)
            lua_remove(L, handler);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, found.handler);
    luaL_unref(L, LUA_REGISTRYINDEX, found.function);
    return status;
}

VXL_API void vxl_lua_dump(lua_State *L, const char *label)
{
    if (!L)
        return;
    int n = lua_gettop(L);
    std::printf("DUMP lua_State (%p) %s\n", static_cast<void *>(L), label ? label : "");
    for (int i = 1; i <= n; ++i) {
        int neg = n - i + 1;
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            std::printf("%i (-%i): nil\n", i, neg);
            break;
        case LUA_TBOOLEAN:
            std::printf("%i (-%i): boolean (%s)\n", i, neg, lua_toboolean(L, i) ? "true" : "false");
            break;
        case LUA_TLIGHTUSERDATA:
            std::printf("%i (-%i): lightuserdata (%p)\n", i, neg, lua_touserdata(L, i));
            break;
        case LUA_TNUMBER:
            std::printf("%i (-%i): number (%f)\n", i, neg, double(lua_tonumber(L, i)));
            break;
        case LUA_TSTRING:
            std::printf("%i (-%i): string (%s)\n", i, neg, lua_tostring(L, i));
            break;
        case LUA_TUSERDATA: {
            lua_pushstring(L, "tostring");
            lua_rawget(L, LUA_GLOBALSINDEX);
            lua_pushvalue(L, i);
            bool ok = lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1);
            std::printf("%i (-%i): %s\n", i, neg, ok ? lua_tostring(L, -1) : "userdata");
            lua_pop(L, 1);
            break;
        }
        default:
            std::printf("%i (-%i): %s (%p)\n", i, neg, lua_typename(L, lua_type(L, i)), lua_topointer(L, i));
        }
    }
    std::fflush(stdout);
}

} // extern "C"

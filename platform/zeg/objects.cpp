// The engine's host classes: the domain, its patchers and their programs,
// the Lua-state object that runs engine.lua, and the compiler object whose
// create function builds kernels. Nothing here compiles or runs text: a
// "compile" binds a program to a compiler object and the just-in-time step
// checks that what was bound can be evaluated. For the "VXS" back-end the
// compile hands the generated shader description to the compiling object,
// and exports hand generated texts to the patcher's owner.
#include "generate.hpp"
#include "kernel.hpp"
#include "qorlua.h"
#include "qorzeg.h"

#include <lauxlib.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace zeg {

namespace {

// engine.lua, one string a line.
#include "engine_lua.inc"

qor_symbol *sym(const char *s) { return gensym(s); }

// Gives the object back when it is live and of the named class, otherwise null. Liveness is tested
// before the class is asked for, so a stale pointer goes no further. Class names are compared as
// symbol pointers, which relies on gensym giving one symbol for one spelling.
void *live_of_class(void *o, const char *classname)
{
    return o && object_islive(o) && object_classname(o) == sym(classname) ? o : nullptr;
}

// ---- "zeg.graph": a patcher's program, shared by the kernels made from it ----

struct graph {
    qor_object ob;
    // Held through a pointer because the record comes from object_alloc rather than C++ new:
    // graph_new makes it and graph_free deletes it. It points to an empty shared_ptr until a parse
    // succeeds, so users test *prog for null before reading the program.
    std::shared_ptr<const program> *prog;
};

qor_class *graph_class;

graph *graph_new()
{
    auto *g = static_cast<graph *>(object_alloc(graph_class));
    if (g)
        g->prog = new std::shared_ptr<const program>;
    return g;
}

// Drops this graph's share of the program alone. A compiler object that bound the same program
// holds its own shared_ptr and can go on using it.
void graph_free(graph *g) { delete g->prog; }

// What the library announced through "domain_call", and the description
// the last "VXS" export generated, which "export" "vxs" writes.
struct domain_state {
    std::mutex lock;
    // Both stay null until lua_set stores a symbol. They are read and written under the lock, as
    // is the exported text.
    qor_symbol *backend = nullptr, *mode = nullptr;
    std::string exported_vxs;
};

// Made on first use and not destroyed, so the lock and the strings stay valid for threads or
// objects that are still at work while the process shuts down.
domain_state &domain()
{
    static domain_state *d = new domain_state;
    return *d;
}

// Copies the pointer out under the lock, so callers compare it without holding anything. Null
// means that nothing has been announced, and it then matches none of the back-end symbols.
qor_symbol *announced_backend()
{
    domain_state &d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.backend;
}

// ---- "zeg.patcher" ----

struct patcher {
    qor_object ob;
    qor_symbol *name, *title;
    qor_atom_long nocompile, autocompile;
    graph *graph_object;
    qor_dictionary *data;
    // Borrowed: patcher_free leaves it alone, and tell_owner checks that it is still live before
    // sending to it. The graph, the dictionary and both strings belong to the patcher.
    void *owner;
    std::string *text;       // the file as last loaded
    std::string *first_expr; // output 1 as last edited, or empty
};

qor_class *patcher_class;

// Sends "notify" to the owner with the patcher's name, the message symbol, the patcher and the
// data. A missing or dead owner is skipped without an error. The data is lent for the length of
// the call: lua_export frees its string right afterwards.
void tell_owner(patcher *x, const char *msg, void *data)
{
    if (x->owner && object_islive(x->owner))
        object_method(x->owner, sym("notify"), x->name, sym(msg), x, data);
}

// Serves both as the name to search for and as the prefix of console errors, so a message points
// at the file by the name that was looked up.
std::string file_name(const patcher *x) { return std::string(x->name->s_name) + ".zegpat"; }

// Reads the text and the edit into a program; the last good one stays on
// failure, which is said on the console.
bool parse(patcher *x)
{
    // Everything is built in a fresh program that replaces the graph's pointer only as the last
    // step. Holders of the old shared_ptr keep an unchanged program, and each early return leaves
    // the graph as it was.
    auto p = std::make_shared<program>();
    std::string error;
    if (!read_program(*x->text, file_name(x), *p, error)) {
        object_error(x, "%s", error.c_str());
        return false;
    }
    if (!x->first_expr->empty()) {
        // The edit takes output 1's place but keeps its name; index 0 exists because the reader
        // refuses a file without outputs. The text can be source and part of the result at once
        // since compiling writes just the code and depth. New constants go to the end of the
        // table, so indexes in the other outputs' code still hold.
        output edited{p->outputs[0].name, *x->first_expr, {}, 0};
        if (!compile_expression(*p, edited.text, edited, p->constants, error)) {
            object_error(x, "%s: expr: %s", file_name(x).c_str(), error.c_str());
            return false;
        }
        p->outputs[0] = std::move(edited);
    }
    *x->graph_object->prog = std::move(p);
    return true;
}

// The owner hears "parsed" only after the graph holds the new program, so it can ask for
// properties or compile from within the notification. On failure parse has already posted the
// reason and the owner is not told.
void patcher_parse(patcher *x)
{
    if (parse(x))
        tell_owner(x, "parsed", nullptr);
}

// A plain file name on the search path: no folder in it.
bool read_file(patcher *x, std::string &text)
{
    const std::string name = file_name(x);
    // The size limit keeps the copy below inside its buffer: at most 511 bytes plus the closing
    // zero fill the 512.
    if (name.find('/') != std::string::npos || name.size() >= 512) {
        object_error(x, "%s: not a plain file name", name.c_str());
        return false;
    }
    char found[512];
    std::strcpy(found, name.c_str());
    short path = 0;
    qor_fourcc type = 0;
    qor_filehandle f = nullptr;
    // The open is tried only when the search returned 0, and it uses the buffer and folder that
    // the search was given to fill in. Either failure is reported as file not found.
    if (locatefile_extended(found, &path, &type, nullptr, 0) || path_opensysfile(found, path, &f, QOR_READ_PERM)) {
        object_error(x, "%s: file not found", name.c_str());
        return false;
    }
    int64_t size = 0;
    bool ok = sysfile_geteof(f, &size) == 0 && size >= 0;
    // The size is checked before the string is resized, so an oversized file costs no memory. A
    // file of exactly max_file_bytes is still accepted.
    if (ok && size_t(size) > max_file_bytes) {
        object_error(x, "%s:0: file larger than %zu bytes", name.c_str(), max_file_bytes);
        ok = false;
    }
    if (ok) {
        text.resize(size_t(size));
        // count goes in as the bytes wanted and comes back as the bytes read; a short read is
        // treated as an error, so a partial text is not passed on for parsing.
        int64_t count = size;
        ok = sysfile_read(f, &count, text.data()) == 0 && count == size;
        if (!ok)
            object_error(x, "%s: read error", name.c_str());
    }
    // Reached on success and on the size and read failures alike, so the handle is closed on each
    // path after a successful open.
    sysfile_close(f);
    return ok;
}

void patcher_load(patcher *x)
{
    // Reading into a local string means that a missing or unreadable file leaves the old text,
    // edit and program in place.
    std::string text;
    if (!read_file(x, text))
        return;
    *x->text = std::move(text);
    // An edit belongs to the file it was made on. It must go before the parse, which would
    // otherwise put the old expression into the new file's first output.
    x->first_expr->clear();
    patcher_parse(x);
}

// Checks an edit of output 1 against the current program and remembers its text; the program
// itself changes at the next parse. An expression that fails to compile leaves the earlier edit
// standing. Since an empty expression does not compile, an empty first_expr can stand for "no
// edit".
void patcher_expr(patcher *x, qor_symbol *s)
{
    const std::shared_ptr<const program> &p = *x->graph_object->prog;
    if (!p || !s) {
        object_error(x, "expr: no program to edit");
        return;
    }
    output edited;
    // The current program is const and may be shared, so the trial compile appends its constants
    // to a copy. The copy and the compiled code are dropped on return, because parse compiles the
    // text again.
    std::vector<double> constants = p->constants;
    std::string error;
    if (!compile_expression(*p, s->s_name, edited, constants, error)) {
        object_error(x, "%s: expr: %s", file_name(x).c_str(), error.c_str());
        return;
    }
    *x->first_expr = s->s_name;
    // "dirty" tells the owner that the stored edit is not yet in the graph's program; "parsed"
    // follows once a later parse takes it in.
    tell_owner(x, "dirty", nullptr);
}

// Stores the values as an array of float atoms under the key, whatever their number; a single
// value goes the same way.
void add_values(qor_dictionary *d, const char *key, const std::vector<double> &values)
{
    std::vector<qor_atom> atoms(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        atom_setfloat(&atoms[i], values[i]);
    dictionary_appendatoms(d, sym(key), long(atoms.size()), atoms.data());
}

// Fills the caller's dictionary from the last good program and leaves it untouched when there is
// none. "param gain 0.5 min 0 max 1" becomes, under "params", an entry "gain" with value 0.5, min
// 0 and max 1.
void patcher_getproperties(patcher *x, qor_dictionary *d)
{
    const std::shared_ptr<const program> &p = *x->graph_object->prog;
    if (!p || !d)
        return;
    dictionary_appendlong(d, sym("nin"), qor_atom_long(p->inputs.size()));
    dictionary_appendlong(d, sym("nout"), qor_atom_long(p->outputs.size()));
    qor_dictionary *params = dictionary_new();
    for (const param &q : p->params) {
        qor_dictionary *one = dictionary_new();
        add_values(one, "value", q.values);
        // The reader refuses a "min" or "max" without numbers, so an empty list here means that
        // the file gave no such bound, and the key is left out.
        if (!q.minimum.empty())
            add_values(one, "min", q.minimum);
        if (!q.maximum.empty())
            add_values(one, "max", q.maximum);
        // The inner dictionary is handed over to the outer one and not freed here; the same goes
        // for params below.
        dictionary_appenddictionary(params, sym(q.name.c_str()), one);
    }
    dictionary_appenddictionary(d, sym("params"), params);
}

void post_lines(patcher *x, bool whole)
{
    const std::shared_ptr<const program> &p = *x->graph_object->prog;
    if (!p)
        return;
    if (whole)
        for (const std::string &in : p->inputs)
            object_post(x, "in %s", in.c_str());
    // No space follows "=" in the format because the text from a file begins right after its "="
    // sign: "out a = x" holds " x" and prints as it was written. An edited expression prints with
    // whatever spacing it was given.
    for (const output &o : p->outputs)
        object_post(x, "out %s =%s", o.name.c_str(), o.text.c_str());
}

void patcher_fullcode(patcher *x) { post_lines(x, true); }
void patcher_exprcode(patcher *x) { post_lines(x, false); }
void patcher_nothing(patcher *) {}
void *patcher_subpatcher(patcher *) { return nullptr; }
// Answers travel back as pointer-sized values, so the yes is the number 1 cast to a pointer and
// must not be followed as one.
void *patcher_buildenable(patcher *, void *) { return reinterpret_cast<void *>(1); }
void patcher_toggle_autocompile(patcher *x) { x->autocompile = !x->autocompile; }

// The file is not read here: the graph starts with no program, and "load" brings the first one. A
// missing name still gets a symbol, so file_name can read it without a null check.
void *patcher_new(qor_symbol *, qor_symbol *name, void *owner)
{
    auto *x = static_cast<patcher *>(object_alloc(patcher_class));
    if (!x)
        return nullptr;
    x->name = name ? name : sym("");
    x->title = sym("");
    x->owner = owner;
    x->text = new std::string;
    x->first_expr = new std::string;
    x->graph_object = graph_new();
    x->data = dictionary_new();
    return x;
}

void patcher_free(patcher *x)
{
    // Freeing the graph gives up one share of the program; compiler objects bound to it keep
    // theirs.
    object_free(x->graph_object);
    object_free(x->data);
    delete x->text;
    delete x->first_expr;
}

// ---- "clang": the compiler object ----

struct compiler {
    qor_object ob;
    qor_symbol *name, *optimize;
    // cpp is set from outside through the attribute of that name. compiled becomes 1 only through
    // a successful "jit", and create_kernel and "getfunction" both depend on it.
    qor_atom_long cpp, headers, compiled;
    std::shared_ptr<const program> *prog;
    // Set by bind before it stores the program, so a compiler object with a program also has its
    // precision.
    precision prec;
};

qor_class *compiler_class;

void *compiler_new(qor_symbol *name)
{
    auto *x = static_cast<compiler *>(object_alloc(compiler_class));
    if (!x)
        return nullptr;
    x->name = name ? name : sym("");
    x->optimize = sym("");
    x->prog = new std::shared_ptr<const program>;
    return x;
}

void compiler_free(compiler *x) { delete x->prog; }
void compiler_headers(compiler *x) { x->headers = 1; }
void compiler_optimize(compiler *x, qor_symbol *level) { x->optimize = level ? level : sym(""); }

// What was bound must be C++ for a program with outputs at a known precision.
void compiler_jit(compiler *x)
{
    // Cleared first, so a failed check leaves the object unable to make kernels, even if an
    // earlier "jit" had passed.
    x->compiled = 0;
    // Both the object's own flag and the engine-wide announcement have to say C++. An object
    // marked as C++ is still refused while the announced back-end is, say, "VXS".
    if (!x->cpp || announced_backend() != sym("CPP"))
        object_error(x, "%s: not set up for C++", x->name->s_name);
    else if (!*x->prog || (*x->prog)->outputs.empty())
        object_error(x, "%s: nothing to compile", x->name->s_name);
    else
        x->compiled = 1;
}

// Called through the bare pointer that "getfunction" gives out, possibly long after, so the object
// is checked again for life and class. Null comes back for anything but a compiler object whose
// last "jit" passed. The kernel gets a share of the program, not a copy.
vxl_zeg_compiled_kernel *create_kernel(void *c)
{
    auto *x = static_cast<compiler *>(live_of_class(c, "clang"));
    return x && x->compiled ? make_kernel(x, *x->prog, x->prec) : nullptr;
}

// Knows one function name, "create", and gives its address only after a successful "jit". Other
// names, or asking too early, put null in the answer, so the caller must test it before calling.
void compiler_getfunction(compiler *x, qor_symbol *name, qor_atom *answer)
{
    if (!answer)
        return;
    if (x->compiled && name == sym("create"))
        atom_setobj(answer, reinterpret_cast<void *>(&create_kernel));
    else
        atom_setobj(answer, nullptr);
}

// Binds a patcher's program and the matrices' precision; the reason when it
// cannot.
const char *bind(void *c, void *g, void *d)
{
    auto *x = static_cast<compiler *>(live_of_class(c, "clang"));
    // Both pointers come from script values, so each is checked for life and class before its
    // fields are read. The reasons returned are string literals, which nobody frees; null means
    // success.
    auto *gr = static_cast<graph *>(live_of_class(g, "zeg.graph"));
    if (!x)
        return "no compiler object";
    if (!gr || !*gr->prog)
        return "no graph";
    qor_symbol *word = nullptr;
    // The tests run in order and stop at the first that fails, so word is read only after the
    // lookup has filled it. The program is stored after all of them, which means a failed bind
    // leaves the earlier program in place.
    if (!live_of_class(d, "dictionary") ||
        dictionary_getsym(static_cast<qor_dictionary *>(d), sym("precision"), &word) != 0 ||
        !precision_named(word->s_name, x->prec))
        return "no precision in the data";
    *x->prog = *gr->prog;
    return nullptr;
}

// ---- generated texts ----

// The text of the graph's program for the back-end; the reason when there
// is none.
const char *generated(void *g, const char *name, qor_symbol *backend, std::string &text)
{
    auto *gr = static_cast<graph *>(live_of_class(g, "zeg.graph"));
    if (!gr || !*gr->prog)
        return "no graph";
    const program &p = **gr->prog;
    // Symbols are compared by pointer. A null back-end, when nothing was announced, and "CPP" both
    // fall through to the last reason. The WebGL text is the one made without a name.
    if (backend == sym("VXS"))
        text = vxs_text(p, name);
    else if (backend == sym("ISF"))
        text = isf_text(p, name);
    else if (backend == sym("WEBGL"))
        text = webgl_text(p);
    else
        return "the back-end generates no shader";
    return nullptr;
}

// A new host string of the generated text, or null with the reason. An
// exported description is kept for "export" "vxs".
void *generated_string(void *g, const char *name, qor_symbol *backend, bool exported, const char **why)
{
    std::string text;
    // The assignment is intended: generated returns the reason or null, so *why is null whenever
    // the text was made.
    if ((*why = generated(g, name, backend, text)))
        return nullptr;
    // Only a "VXS" export replaces the kept description. Exports for other back-ends, and the
    // texts lua_compile_vxs makes, leave the last one in place for a later write.
    if (exported && backend == sym("VXS")) {
        domain_state &d = domain();
        std::lock_guard<std::mutex> guard(d.lock);
        d.exported_vxs = text;
    }
    // The caller owns the new object and has to free it, as lua_compile_vxs and lua_export do once
    // they have handed it on.
    void *s = object_new(sym("nobox"), sym("string"), const_cast<char *>(text.c_str()));
    if (!s)
        *why = "no string could be made";
    return s;
}

// A base name that stays in its folder: not empty, "." or "..", no "/" and
// no control character, at most 255 bytes.
bool plain_base_name(const char *s)
{
    const size_t n = s ? std::strlen(s) : 0;
    if (n == 0 || n > 255 || !std::strcmp(s, ".") || !std::strcmp(s, ".."))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] == '/' || static_cast<unsigned char>(s[i]) < 0x20 || s[i] == 0x7f)
            return false;
    return true;
}

// The last exported description into BASE.vxs of the folder; a file not
// wholly written is removed. The reason when nothing was written.
const char *write_exported_vxs(const char *base, short path)
{
    std::string text;
    {
        // Copies the text inside a small scope so that the lock is released before any file work;
        // a slow disk then does not hold up other users of the domain state.
        domain_state &d = domain();
        std::lock_guard<std::mutex> guard(d.lock);
        text = d.exported_vxs;
    }
    if (text.empty())
        return "nothing was generated";
    const std::string file = std::string(base) + ".vxs";
    qor_filehandle f = nullptr;
    if (path_createsysfile(file.c_str(), path, QOR_FOURCC('T', 'E', 'X', 'T'), &f))
        return "the file cannot be made";
    int64_t count = int64_t(text.size());
    // count returns as the bytes written, so a write that stops early on a full disk counts as a
    // failure even without an error code.
    const bool written = sysfile_write(f, &count, text.data()) == QOR_ERR_NONE && count == int64_t(text.size());
    sysfile_close(f);
    if (written)
        return nullptr;
    // The handle is already closed when the partial file is removed. If no full path can be formed
    // the removal is skipped, and the reason is returned either way.
    char full[QOR_MAX_PATH_CHARS];
    if (!path_topathname(path, file.c_str(), full))
        std::remove(full);
    return "the file cannot be written";
}

// ---- the Lua side: the functions engine.lua calls ----

int lua_set(lua_State *L)
{
    const char *what = luaL_checkstring(L, 1);
    qor_symbol *value = sym(luaL_checkstring(L, 2));
    domain_state &d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    (!std::strcmp(what, "set_backend") ? d.backend : d.mode) = value;
    return 0;
}

int lua_backend(lua_State *L)
{
    // A null back-end is turned into a string, so the script can compare the answer without
    // testing for nil.
    qor_symbol *b = announced_backend();
    lua_pushstring(L, b ? b->s_name : "");
    return 1;
}

int lua_bind(lua_State *L)
{
    // The script passes the compiler object, the graph and the data dictionary, in that order.
    // bind does the checking, and its reason becomes the text of the Lua error.
    const char *why = bind(lua_to_qor_object(L, 1), lua_to_qor_object(L, 2), lua_to_qor_object(L, 3));
    if (why)
        return luaL_error(L, "compile_multigraph: %s", why);
    return 0;
}

// compiler:method("compile", text)
int call_compile(lua_State *L)
{
    // Runs under lua_pcall from lua_compile_vxs, with the compiling object at 1 and the text at 2.
    // Looking up "method" in here means that an error from the lookup is caught as well as one
    // from the call.
    lua_getfield(L, 1, "method");
    lua_pushvalue(L, 1);
    lua_pushstring(L, "compile");
    lua_pushvalue(L, 2);
    lua_call(L, 3, 0);
    return 0;
}

// The program's description handed to the compiling object in a host
// string, which lives for the call only.
int lua_compile_vxs(lua_State *L)
{
    const char *why = nullptr;
    // The name in argument 3 may be left out. By the time an error is raised below, the C++
    // strings used for generating are gone and only plain pointers remain, so no destructor is
    // skipped.
    void *text = generated_string(lua_to_qor_object(L, 2), luaL_optstring(L, 3, ""), sym("VXS"), false, &why);
    if (!text)
        return luaL_error(L, "compile_multigraph: %s", why);
    lua_pushcfunction(L, call_compile);
    lua_pushvalue(L, 1);
    qor_atom a;
    atom_setobj(&a, text);
    lua_qor_push_atom(L, &a);
    // The protected call makes sure the host string is freed even when compiling fails. On failure
    // the message stays on top of the stack, and lua_error raises it again after the cleanup.
    const int status = lua_pcall(L, 2, 0, 0);
    object_free(text);
    return status ? lua_error(L) : 0;
}

// The program's text for the announced back-end, handed to the patcher's
// owner as a host string.
int lua_export(lua_State *L)
{
    auto *x = static_cast<patcher *>(live_of_class(lua_to_qor_object(L, 1), "zeg.patcher"));
    if (!x)
        return luaL_error(L, "generate_exportcode: no patcher");
    const char *why = nullptr;
    void *text = generated_string(lua_to_qor_object(L, 2), luaL_optstring(L, 3, ""), announced_backend(), true, &why);
    if (!text)
        return luaL_error(L, "generate_exportcode: %s", why);
    // The owner must take what it needs during this call, since the string is freed on the next
    // line. With no live owner the text is dropped and the export still succeeds.
    tell_owner(x, "exportcode", text);
    object_free(text);
    return 0;
}

int lua_write(lua_State *L)
{
    const char *kind = luaL_checkstring(L, 1);
    const char *base = luaL_checkstring(L, 2);
    const lua_Number path = luaL_checknumber(L, 3);
    if (std::strcmp(kind, "vxs"))
        return luaL_error(L, "domain_call: export of %s is not done by this engine", kind);
    if (!plain_base_name(base))
        return luaL_error(L, "domain_call: invalid export name %s", base);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // test has to come before the cast to short: 40000 would otherwise wrap to -25536 and name
    // another folder.
    if (!(path >= -32768 && path <= 32767))
        return luaL_error(L, "domain_call: no folder %f", double(path));
    if (const char *why = write_exported_vxs(base, short(path)))
        return luaL_error(L, "domain_call: %s.vxs: %s", base, why);
    return 0;
}

int open_engine(lua_State *L)
{
    static const luaL_Reg functions[] = {{"set", lua_set},         {"backend", lua_backend},
                                         {"bind", lua_bind},       {"compile_vxs", lua_compile_vxs},
                                         {"export", lua_export},   {"write", lua_write},
                                         {nullptr, nullptr}};
    lua_newtable(L);
    // With a null name luaL_register fills the table on top of the stack instead of making a
    // global library, and the next line gives that table its global name.
    luaL_register(L, nullptr, functions);
    lua_setglobal(L, "zeg_engine");
    return 0;
}

// ---- the Lua-state object ----

struct lua_state_object {
    qor_object ob;
    void *lua;
    // The state serves one caller at a time: interfaces compile on whatever
    // thread asks them to.
    std::recursive_mutex *lock;
};

qor_class *lua_state_class;

void *lua_state_new()
{
    auto *x = static_cast<lua_state_object *>(object_alloc(lua_state_class));
    if (!x)
        return nullptr;
    x->lock = new std::recursive_mutex;
    x->lua = object_new(sym("nobox"), sym("lua"));
    auto *L = x->lua ? static_cast<lua_State *>(object_method(x->lua, sym("getstate"))) : nullptr;
    // The order counts: open_engine sets the global zeg_engine, and only then does the script that
    // uses it run. lua_cpcall turns an error while building the table into a status. Any failure
    // is posted, and the object is still returned, so a caller cannot tell from the pointer that
    // the script is missing.
    if (!L || lua_cpcall(L, open_engine, nullptr) != 0 ||
        object_method(x->lua, sym("dolisting"), reinterpret_cast<void *>(std::size(engine_lua)),
                      const_cast<const char **>(engine_lua)))
        object_error(x, "zeg: the engine script did not start");
    return x;
}

void lua_state_free(lua_state_object *x)
{
    object_free(x->lua);
    delete x->lock;
}

void *lua_state_getstate(lua_state_object *x)
{
    return x->lua ? object_method(x->lua, sym("getstate")) : nullptr;
}

void *lua_state_call(lua_state_object *x, qor_symbol *fn, long argc, qor_atom *argv)
{
    if (!x->lua)
        return reinterpret_cast<void *>(QOR_ERR_GENERIC);
    // The mutex is recursive because a script function can notify a patcher's owner, and that
    // owner may call into the engine again on the same thread; a plain mutex would deadlock there.
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    void *r = object_method(x->lua, sym("call"), fn, reinterpret_cast<void *>(argc), argv);
    // Clears what the call left on the Lua stack, so that repeated calls do not fill it. The
    // result was fetched before and is returned as it came.
    object_method(x->lua, sym("clearstack"));
    return r;
}

// ---- "zeg_domain" ----

struct domain_object {
    qor_object ob;
    qor_symbol *name;
};

qor_class *domain_class, *comment_class;

void *comment_new(qor_symbol *, long, qor_atom *) { return object_alloc(comment_class); }

void *domain_new(qor_symbol *name)
{
    if (!name)
        return nullptr;
    auto *x = static_cast<domain_object *>(object_alloc(domain_class));
    if (!x)
        return nullptr;
    x->name = name;
    // Several domains may share a name, so the "comment" class is registered once for each name
    // and found on later rounds.
    if (!class_findbyname(name, sym("comment"))) {
        qor_class *c = class_new("comment", QOR_METHOD(comment_new), nullptr, sizeof(qor_object), nullptr,
                                 QOR_A_GIMME, 0);
        class_register(name, c);
        comment_class = c;
    }
    // The engine is registered under "zeg" in the domain's own name space, one for each name.
    // Later domains of that name find the same Lua state. If it cannot be made, the domain is
    // returned without one.
    if (!object_findregistered(sym("zeg"), name))
        if (void *engine = lua_state_new())
            object_register(sym("zeg"), name, engine);
    return x;
}

// Makes an object of the class within the domain's name space, passing the arguments on. A missing
// class name gives null.
void *domain_create(domain_object *x, qor_symbol *classname, long argc, qor_atom *argv)
{
    return classname ? object_new_typed(x->name, classname, argc, argv) : nullptr;
}

// ---- registration ----

void make_classes()
{
    qor_symbol *nobox = sym("nobox");

    graph_class = class_new("zeg.graph", QOR_METHOD(graph_new), QOR_METHOD(graph_free), sizeof(graph), nullptr, 0);
    class_register(nobox, graph_class);

    patcher_class = class_new("zeg.patcher", QOR_METHOD(patcher_new), QOR_METHOD(patcher_free), sizeof(patcher),
                              nullptr, QOR_A_CANT, 0);
    struct message {
        const char *name;
        qor_method fn;
    };
    const message patcher_messages[] = {
        {"load", QOR_METHOD(patcher_load)},
        {"parse", QOR_METHOD(patcher_parse)},
        {"getproperties", QOR_METHOD(patcher_getproperties)},
        {"expr", QOR_METHOD(patcher_expr)},
        {"fullcode", QOR_METHOD(patcher_fullcode)},
        {"exprcode", QOR_METHOD(patcher_exprcode)},
        {"fileusage", QOR_METHOD(patcher_nothing)},
        {"patcher", QOR_METHOD(patcher_subpatcher)},
        {"buildenable", QOR_METHOD(patcher_buildenable)},
        {"toggle_autocompile", QOR_METHOD(patcher_toggle_autocompile)},
        {"wclose", QOR_METHOD(patcher_nothing)},
    };
    for (const message &m : patcher_messages)
        class_addmethod(patcher_class, m.fn, m.name, QOR_A_CANT, 0);
    // Marks the graph, the data and the inner Lua object as not settable from outside. They are
    // created with their records and freed with them, so an outside write would break that
    // ownership.
    const long readonly = QOR_ATTR_SET_OPAQUE | QOR_ATTR_SET_OPAQUE_USER;
    // Attributes reach the fields by byte offset and a type word. A field that changes type needs
    // its type word changed here too, since the compiler does not check one against the other.
    class_addattr(patcher_class,
                  attr_offset_new("name", sym("symbol"), 0, nullptr, nullptr, offsetof(patcher, name)));
    class_addattr(patcher_class,
                  attr_offset_new("title", sym("symbol"), 0, nullptr, nullptr, offsetof(patcher, title)));
    class_addattr(patcher_class,
                  attr_offset_new("nocompile", sym("long"), 0, nullptr, nullptr, offsetof(patcher, nocompile)));
    class_addattr(patcher_class, attr_offset_new("graph", sym("object"), readonly, nullptr, nullptr,
                                                 offsetof(patcher, graph_object)));
    class_addattr(patcher_class,
                  attr_offset_new("data", sym("object"), readonly, nullptr, nullptr, offsetof(patcher, data)));
    class_register(nobox, patcher_class);

    compiler_class = class_new("clang", QOR_METHOD(compiler_new), QOR_METHOD(compiler_free), sizeof(compiler),
                               nullptr, QOR_A_CANT, 0);
    class_addmethod(compiler_class, QOR_METHOD(compiler_headers), "include_standard_headers", QOR_A_CANT, 0);
    class_addmethod(compiler_class, QOR_METHOD(compiler_optimize), "optimize", QOR_A_CANT, 0);
    class_addmethod(compiler_class, QOR_METHOD(compiler_jit), "jit", QOR_A_CANT, 0);
    class_addmethod(compiler_class, QOR_METHOD(compiler_getfunction), "getfunction", QOR_A_CANT, 0);
    class_addattr(compiler_class, attr_offset_new("cpp", sym("long"), 0, nullptr, nullptr, offsetof(compiler, cpp)));
    class_register(nobox, compiler_class);

    lua_state_class = class_new("zeg.lua", QOR_METHOD(lua_state_new), QOR_METHOD(lua_state_free),
                                sizeof(lua_state_object), nullptr, 0);
    class_addmethod(lua_state_class, QOR_METHOD(lua_state_call), "call", QOR_A_CANT, 0);
    class_addmethod(lua_state_class, QOR_METHOD(lua_state_getstate), "getstate", QOR_A_CANT, 0);
    class_addattr(lua_state_class, attr_offset_new("lua", sym("object"), readonly, nullptr, nullptr,
                                                   offsetof(lua_state_object, lua)));
    class_register(nobox, lua_state_class);

    // There is no free function because the record owns nothing: its name is a symbol, and the
    // engine stays registered for other domains of the same name.
    domain_class = class_new("zeg_domain", QOR_METHOD(domain_new), nullptr, sizeof(domain_object), nullptr,
                             QOR_A_CANT, 0);
    class_addmethod(domain_class, QOR_METHOD(domain_create), "create", QOR_A_CANT, 0);
    class_register(nobox, domain_class);
}

} // namespace

} // namespace zeg

extern "C" QORZEG_API qor_err qor_zeg_init(void)
{
    // Lua comes first since the engine objects are built on it. A failure returns before the
    // once-flag is touched, so a later call can still register the classes; after a success,
    // further calls register nothing again.
    if (qor_lua_init() != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    static std::once_flag once;
    std::call_once(once, zeg::make_classes);
    return QOR_ERR_NONE;
}

// The code-generation interface: it owns a patcher of the domain "vxl.zeg",
// tells the engine which back-end and mode to generate for, compiles, and
// keeps the kernel and the table of the patcher's parameters.
#include "gl/materials/zeg/interface.hpp"

#include "core/atoms.hpp"
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/lua.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"
#include "qorlua/qorlua.h"
#include "zeg/qorzeg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace {

using vxl::obj_atom;
using vxl::sym_atom;

// S(x) makes a symbol spelled like its identifier. T(id, "text") is for texts that cannot be one:
// "#P" is reached as hash_p, and "auto", a C++ keyword, as automatic. A name must stand in this
// list before syms() can give it.
#define ZEG_INTERFACE_SYMBOLS(S, T)                                                                                \
    S(nobox) T(zeg_patcher, "zeg.patcher") T(domain_name, "vxl.zeg") S(zeg) S(clang) S(call) S(domain_call)      \
    S(set_backend) S(set_mode) S(compile_multigraph) S(CPP) S(VXS) S(WEBGL) S(pixel) T(automatic, "auto")        \
    S(fixed) S(name) S(title) S(graph) S(nocompile) S(wclose) S(load) S(parse) S(getproperties) S(nin) S(nout)   \
    S(params) S(value) S(min) S(max) S(parsed) S(dirty) S(configured) S(reload) S(getfunction) S(create)          \
    S(include_standard_headers) S(cpp) S(optimize) S(O2) S(jit) S(fileusage) S(patcher) S(buildenable)            \
    S(toggle_autocompile) S(expr) S(fullcode) S(exprcode) S(addattr) S(deleteattr) S(domain) S(type)              \
    S(precision) S(planecount) S(dimcount) S(num_matrices) T(hash_p, "#P") S(build_reset) S(compiler)             \
    S(getstate) S(cache_params) S(compare_params) S(define) S(zeg_domain) S(comment) S(isruntime) S(qor)          \
    S(data) S(vxl_zeg_interface) S(exportcode)
VXL_SYMBOLS(syms, ZEG_INTERFACE_SYMBOLS);

// Set by vxl_zeg_interface_init; interface_new allocates from it, so the class must be registered
// before the first interface is made.
qor_class *interface_class = nullptr;
// Kept so that vxl_zeg_domain_init can release the old object when it runs again. The calls to the
// engine do not go through this pointer but look the engine up by its registered name.
void *domain_object = nullptr;

void *P(intptr_t v) { return vxl::as_arg(v); }

// ---- talking to the engine ----

void *engine() { return object_findregistered(syms().zeg, syms().domain_name); }

// Sends fn with the given atoms to the engine as a "call" message and reads the pointer that comes
// back as an error code. Answers VXL_ERR_INVALID_PTR when no engine is registered.
vxl_err call_engine(qor_symbol *fn, std::initializer_list<qor_atom> args)
{
    void *e = engine();
    if (!e)
        return VXL_ERR_INVALID_PTR;
    // Room for eight atoms, and the loop below does not count against it, so a caller may pass no
    // more. The longest list in this file is the five of compile_multigraph.
    qor_atom argv[8];
    long argc = 0;
    for (const qor_atom &a : args)
        argv[argc++] = a;
    return vxl_err(intptr_t(object_method(e, syms().call, fn, P(argc), argv)));
}

// The engine is one object found by name, not one for each interface, so what is announced here
// stays in force for other interfaces too. That is why a compile announces its settings again
// instead of relying on an earlier call. The status is dropped.
void announce(qor_symbol *request, qor_symbol *value)
{
    call_engine(syms().domain_call, {sym_atom(request), sym_atom(value)});
}

// Reads an attribute of the patcher that holds an object; null when there is no patcher, no such
// attribute or an empty value. Only the atom list is freed, not the object, so the caller gets a
// borrowed pointer.
void *patcher_object(vxl_zeg_interface *x, qor_symbol *attr)
{
    long n = 0;
    qor_atom *a = nullptr;
    if (!x->patcher || object_attr_getvalueof(x->patcher, attr, &n, &a) != QOR_ERR_NONE)
        return nullptr;
    void *o = n > 0 ? atom_getobj(a) : nullptr;
    sysmem_freeptr(a);
    return o;
}

// ---- parameters ----

// A list of at most 32 floats from a dictionary entry; false when absent. A
// longer list keeps its first 32, with a console line.
bool value_list(vxl_zeg_interface *x, qor_dictionary *d, qor_symbol *param, qor_symbol *key, float *to, long &n)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    if (!d || dictionary_getatoms(d, key, &count, &atoms) != QOR_ERR_NONE)
        return false;
    // Cut before the copy, because the arrays in param_values hold just this many floats.
    if (count > VXL_ZEG_PARAM_MAX_VALUES) {
        vxl_object_error(x, "parameter %s: %ld %s values, the first %d kept", param->s_name, count, key->s_name,
                         VXL_ZEG_PARAM_MAX_VALUES);
        count = VXL_ZEG_PARAM_MAX_VALUES;
    }
    for (long i = 0; i < count; ++i)
        to[i] = float(atom_getfloat(&atoms[i]));
    // Set only on success, so a missing entry leaves the caller's count at its initial 0.
    n = count;
    return true;
}

// What the patcher says about one parameter, before it becomes a record. The float arrays start
// uninitialised: only the first count, nmin and nmax entries may be read. has_min tells that a
// "min" entry exists, which an empty list also satisfies, with nmin 0.
struct param_values {
    float values[VXL_ZEG_PARAM_MAX_VALUES], minimum[VXL_ZEG_PARAM_MAX_VALUES], maximum[VXL_ZEG_PARAM_MAX_VALUES];
    long count = 0, nmin = 0, nmax = 0;
    bool has_min = false, has_max = false;
};

// A null old, meaning a name without a record, counts as changed. The counts are compared before
// the values, so std::equal stays within the entries that were filled.
bool unchanged(const vxl_zeg_param *old, const param_values &v)
{
    return old && (old->has_minimum != 0) == v.has_min && (old->has_maximum != 0) == v.has_max &&
           old->count == v.count && std::equal(v.values, v.values + v.count, old->values);
}

// Turns the patcher's values into a record of its own allocation, or null when that fails. The
// count is at least 1: three values give 3, while no value gives 1, with values[0] as
// vxl_zeg_param_create left it.
vxl_zeg_param *new_record(const param_values &v)
{
    vxl_zeg_param *p = vxl_zeg_param_create();
    if (!p)
        return nullptr;
    p->count = int32_t(std::max<long>(v.count, 1));
    std::copy(v.values, v.values + v.count, p->values);
    std::copy(v.minimum, v.minimum + v.nmin, p->minimum);
    std::copy(v.maximum, v.maximum + v.nmax, p->maximum);
    p->has_minimum = v.has_min;
    p->has_maximum = v.has_max;
    return p;
}

// Takes a parameter away completely; an unknown name is ignored. The owner was handed the record's
// address with addattr, so its attribute goes first and the memory last. Otherwise the attribute
// would point to freed memory.
void remove_record(vxl_zeg_interface *x, qor_hashtab *table, qor_symbol *name)
{
    void *old = nullptr;
    if (hashtab_lookup(table, name, &old) != QOR_ERR_NONE)
        return;
    if (x->owner)
        vxl_object_method(x->owner, syms().deleteattr, name);
    hashtab_chuckkey(table, name);
    sysmem_freeptr(old);
}

// Frees the records, then the table. Unlike remove_record it sends the owner no deleteattr; it
// serves the end of the interface, not a change of parameters.
void free_records(qor_hashtab *table)
{
    long n = 0;
    qor_symbol **keys = nullptr;
    hashtab_getkeys(table, &n, &keys);
    for (long i = 0; i < n; ++i) {
        void *p = nullptr;
        if (hashtab_lookup(table, keys[i], &p) == QOR_ERR_NONE)
            sysmem_freeptr(p);
    }
    sysmem_freeptr(keys);
    hashtab_chuck(table);
}

// Parameters whose name, bounds and values are as before keep their record
// (and the value set since); the others are made anew from the patcher.
void merge_params(vxl_zeg_interface *x, qor_dictionary *params)
{
    // The new table is filled while x->params is emptied, so what remains there at the end is what
    // the patcher no longer has. With a and b before, and an unchanged b and a new c now, b is
    // moved, c is made and a is removed. Until the swap at the end, a lookup in x->params misses
    // the moved records, so the caller must hold the lock.
    qor_hashtab *table = hashtab_new(59);
    long n = 0;
    qor_symbol **keys = nullptr;
    dictionary_getkeys(params, &n, &keys);
    for (long i = 0; i < n; ++i) {
        qor_dictionary *d = nullptr;
        // An entry that is not a dictionary is passed over. A record it had stays in x->params and
        // is removed with the leftovers.
        if (dictionary_getdictionary(params, keys[i], &d) != QOR_ERR_NONE)
            continue;
        param_values v;
        value_list(x, d, keys[i], syms().value, v.values, v.count);
        v.has_min = value_list(x, d, keys[i], syms().min, v.minimum, v.nmin);
        v.has_max = value_list(x, d, keys[i], syms().max, v.maximum, v.nmax);
        // Stays null when the name is new; unchanged() then answers false and remove_record finds
        // nothing to do.
        void *old = nullptr;
        hashtab_lookup(x->params, keys[i], &old);
        if (unchanged(static_cast<vxl_zeg_param *>(old), v)) {
            // Only the key leaves the old table. The record keeps its address, so the pointer the
            // owner got with addattr remains good.
            hashtab_chuckkey(x->params, keys[i]);
            hashtab_store(table, keys[i], old);
            continue;
        }
        // The old attribute must be gone before addattr brings one of the same name.
        remove_record(x, x->params, keys[i]);
        vxl_zeg_param *p = new_record(v);
        // Without memory for the record the parameter is left out altogether, since its old record
        // is already gone.
        if (!p)
            continue;
        if (x->owner)
            vxl_object_method(x->owner, syms().addattr, keys[i], P(p->count), p);
        hashtab_store(table, keys[i], p);
    }
    sysmem_freeptr(keys);
    long left = 0;
    qor_symbol **rest = nullptr;
    hashtab_getkeys(x->params, &left, &rest);
    for (long i = 0; i < left; ++i)
        remove_record(x, x->params, rest[i]);
    sysmem_freeptr(rest);
    hashtab_chuck(x->params);
    x->params = table;
}

// ---- the kernel ----

void drop_kernel(vxl_zeg_interface *x)
{
    // Guards against a calculate on another thread that is still inside the kernel. Callers that
    // hold the lock already may come here, as it is recursive.
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    if (!x->kernel)
        return;
    // The pointer is cleared before destroy runs, so nothing called from there can find a dying
    // kernel. The compiler is read out first because k cannot be used after destroy. It is
    // released last, because the kernel was made by a function looked up in it. This gives back
    // the reference taken in reload.
    vxl_zeg_compiled_kernel *k = x->kernel;
    x->kernel = nullptr;
    void *compiler = k->compiler;
    k->destroy(k);
    object_free(compiler);
}

// Makes a kernel from the compiled code and puts it in the place of the old one. The new kernel is
// complete before the old one is touched, so each failure above the swap posts a message and
// leaves x->kernel as it was.
void reload(vxl_zeg_interface *x, void *compiler)
{
    if (!compiler) {
        vxl_object_error(x, "just-in-time compile of the patcher %s failed", x->zeg->s_name);
        return;
    }
    qor_atom fn{};
    vxl_object_method(compiler, syms().getfunction, syms().create, &fn);
    auto create = reinterpret_cast<vxl_zeg_create_fn>(atom_getobj(&fn));
    if (!create) {
        vxl_object_error(x->owner ? x->owner : x, "Zeg patcher not compiled");
        return;
    }
    vxl_zeg_compiled_kernel *k = create(compiler);
    if (!k) {
        vxl_object_error(x, "could not construct from patcher");
        return;
    }
    // The kernel's own reference to its compiler. compile_cpp gives up the one from object_new
    // after this call, and drop_kernel releases this one.
    object_retain(compiler);
    {
        // The swap and the hand-over of values share one lock, so calculate cannot run the new
        // kernel before it has the values in the records.
        std::lock_guard<std::recursive_mutex> guard(*x->lock);
        drop_kernel(x);
        x->kernel = k;
        for (int32_t i = 0; i < k->param_count && k->params; ++i) {
            vxl_zeg_param &kp = k->params[i];
            // Kernel parameters are matched to records by name. One without a name or a record
            // keeps the value the kernel was created with.
            vxl_zeg_param *rec = kp.name ? vxl_zeg_interface_get_param_info(x, gensym(kp.name)) : nullptr;
            if (!rec)
                continue;
            // The position can differ in each kernel. do_setparam and getparam address the kernel
            // by this index, so it must be renewed with every swap.
            rec->index = i;
            // Carries values set before the compile into the new kernel: into its parameter table
            // here, and through setparameter where the kernel has one.
            std::copy(rec->values, rec->values + std::clamp(rec->count, 0, VXL_ZEG_PARAM_MAX_VALUES), kp.values);
            if (k->setparameter)
                k->setparameter(k, i, rec->values);
        }
        // Ends the state that set_zeg began: 0 once a kernel is in place.
        x->firstload = 0;
    }
    vxl_object_notify(x, syms().reload, nullptr);
}

// Numbers go into the dictionary as symbols, not as longs: 3 is stored as the text "3".
void append_number(qor_dictionary *d, const std::string &key, int64_t v)
{
    dictionary_appendsym(d, gensym(key.c_str()), gensym(std::to_string(v).c_str()));
}

} // namespace

// Describes the back-end, the precision and the matrices in the patcher's "data" dictionary, which
// the generators receive as an argument. It must therefore run after set_matrices and before the
// generation. Without that dictionary it does nothing.
void vxl_zeg_interface_setup_data(vxl_zeg_interface *x)
{
    auto *d = static_cast<qor_dictionary *>(patcher_object(x, syms().data));
    if (!d)
        return;
    // The first matrix is described under names without a number, even when matrixcount is 0.
    const vxl_matrix_info &first = x->matrices[0];
    dictionary_appendsym(d, syms().domain, x->backend);
    dictionary_appendsym(d, syms().type, first.type ? first.type : _vxl_sym_float32);
    dictionary_appendsym(d, syms().precision, x->precision);
    append_number(d, "planecount", first.planecount);
    append_number(d, "dimcount", first.dimcount);
    append_number(d, "num_matrices", x->matrixcount);
    // Further matrices carry their number, counted from 1. With matrixcount 2 the loop runs once,
    // and matrices[1] becomes "planecount2", "type2" and "dimcount2".
    for (int64_t k = 2; k <= x->matrixcount; ++k) {
        const vxl_matrix_info &m = x->matrices[k - 1];
        append_number(d, "planecount" + std::to_string(k), m.planecount);
        dictionary_appendsym(d, gensym(("type" + std::to_string(k)).c_str()), m.type ? m.type : _vxl_sym_float32);
        append_number(d, "dimcount" + std::to_string(k), m.dimcount);
    }
}

// Pushes the arguments of a generator function and answers how many, which is the count
// vxl_lua_docall needs. The order is patcher, target if given, graph, name, data: the same five
// that compile_cpp sends to the engine. Any change here must keep the returned 5 or 4 in step.
int vxl_zeg_interface_push_patcher(vxl_zeg_interface *x, lua_State *L, void *target)
{
    const qor_atom patcher = obj_atom(x->patcher);
    lua_qor_push_atom(L, &patcher);
    if (target)
        vxl_lua_push(L, target, 0);
    const qor_atom graph = obj_atom(patcher_object(x, syms().graph)), data = obj_atom(patcher_object(x, syms().data));
    lua_qor_push_atom(L, &graph);
    qor_symbol *name = object_attr_getsym(x->patcher, syms().name);
    lua_pushstring(L, name ? name->s_name : "");
    lua_qor_push_atom(L, &data);
    return target ? 5 : 4;
}

// Unlike the "backend" attribute's setter, this takes any symbol, such as the ISF the export uses,
// and tells the engine at once.
void vxl_zeg_interface_set_backend(vxl_zeg_interface *x, qor_symbol *backend)
{
    x->backend = backend;
    announce(syms().set_backend, backend);
}

void *vxl_zeg_interface_engine() { return engine(); }

vxl_err vxl_zeg_interface_call_engine(qor_symbol *fn, std::initializer_list<qor_atom> args)
{
    return call_engine(fn, args);
}

namespace {

// Has the engine write C++ into a fresh compiler object, builds it in memory and lets reload make
// the kernel. It answers VXL_ERR_NONE even when no kernel comes out; reload has posted the reason
// by then.
vxl_err compile_cpp(vxl_zeg_interface *x)
{
    qor_symbol *name = object_attr_getsym(x->patcher, syms().name);
    void *compiler = object_new(syms().nobox, syms().clang, name);
    announce(syms().set_backend, x->backend);
    if (compiler) {
        object_method(compiler, syms().include_standard_headers);
        object_attr_setlong(compiler, syms().cpp, 1);
        vxl_zeg_interface_setup_data(x);
        // setup_data has just filled the data dictionary that goes along as the last argument.
        call_engine(syms().compile_multigraph, {obj_atom(x->patcher), obj_atom(compiler),
                                                obj_atom(patcher_object(x, syms().graph)), sym_atom(name),
                                                obj_atom(patcher_object(x, syms().data))});
        object_method(compiler, syms().optimize, syms().O2);
        object_method(compiler, syms().jit);
    }
    // Called with a null compiler too, since reload posts the message for that case.
    reload(x, compiler);
    if (compiler)
        object_free(compiler);
    // Cleared after a failed build as well, so calculate does not repeat the same compile on each
    // call. A new parse or precision sets it again.
    x->needscompile = 0;
    return VXL_ERR_NONE;
}

// Generates into the compiler object of the owner, so it needs an owner and makes no kernel. The
// early returns leave needscompile set, and a later calculate tries again.
vxl_err compile_vxs(vxl_zeg_interface *x)
{
    void *e = engine();
    announce(syms().set_backend, x->backend);
    if (!e || !x->owner)
        return VXL_ERR_INVALID_PTR;
    vxl_zeg_interface_setup_data(x);
    void *target = vxl_object_method(x->owner, syms().compiler);
    auto *L = static_cast<lua_State *>(object_method(e, syms().getstate));
    if (!target || !L)
        return VXL_ERR_INVALID_PTR;
    // Must come before the generation, as compare_params must come after it: the owner is called
    // on both sides of the change.
    vxl_object_method(x->owner, syms().cache_params);
    vxl_lua_docall(x, L, syms().compile_multigraph, vxl_zeg_interface_push_patcher(x, L, target));
    // The Lua state belongs to the engine and outlives this call, so whatever the call left on its
    // stack is cleared.
    lua_settop(L, 0);
    vxl_object_notify(x, syms().reload, nullptr);
    vxl_object_method(x->owner, syms().compare_params);
    x->needscompile = 0;
    return VXL_ERR_NONE;
}

// Only CPP and VXS can be compiled here. WEBGL and ISF are back-ends of the export alone and
// answer an error, which leaves dirty as it was.
vxl_err docompile(vxl_zeg_interface *x)
{
    const vxl_err e = x->backend == syms().CPP   ? compile_cpp(x)
                      : x->backend == syms().VXS ? compile_vxs(x)
                                                 : vxl_err(VXL_ERR_GENERIC);
    if (e == VXL_ERR_NONE)
        x->dirty = 0;
    return e;
}

// Answers the patcher's "parsed" notice. VXS compiles at once. Otherwise the kernel is dropped,
// ports and parameters are read anew, and the compile waits for the next calculate, which sees
// needscompile.
void configure(vxl_zeg_interface *x)
{
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    if (x->backend == syms().VXS) {
        vxl_zeg_interface_compile_internal(x);
        return;
    }
    // Must precede merge_params: a new record has no valid index until reload assigns one, so no
    // kernel may be left that do_setparam could address with it.
    drop_kernel(x);
    x->needscompile = 1;
    qor_dictionary *d = dictionary_new();
    if (!d)
        return;
    object_method(x->patcher, syms().getproperties, d);
    qor_atom_long nin = 0, nout = 0;
    qor_dictionary *params = nullptr;
    // All three entries are needed; if one is missing, the ports and parameters stay as they are
    // and no "configured" is sent.
    if (dictionary_getlong(d, syms().nin, &nin) == QOR_ERR_NONE &&
        dictionary_getlong(d, syms().nout, &nout) == QOR_ERR_NONE &&
        dictionary_getdictionary(d, syms().params, &params) == QOR_ERR_NONE) {
        // An interface keeps at least one inlet and one outlet, so a nin of 0 becomes 1.
        x->inlets = std::max<qor_atom_long>(nin, 1);
        x->outlets = std::max<qor_atom_long>(nout, 1);
        merge_params(x, params);
        vxl_object_notify(x, syms().configured, nullptr);
    }
    // params was obtained from d, so d is freed only after merge_params has copied the values out.
    object_free(d);
}

// ---- messages ----

void *msg_fileusage(vxl_zeg_interface *x, void *arg)
{
    if (x->patcher)
        object_method(x->patcher, syms().fileusage, arg);
    return nullptr;
}

// The interface has a single subpatcher, at index 0; other indexes answer null.
void *msg_subpatcher(vxl_zeg_interface *x, long index, void *)
{
    return index == 0 && x->patcher ? object_method(x->patcher, syms().patcher) : nullptr;
}

// The way back from the patcher: "parsed" leads to configure, "dirty" sets the flag, and
// "exportcode" brings the generated text in data. Other senders are ignored. So is the patcher
// itself while interface_new is still creating it, since x->patcher is null until then.
void *msg_notify(vxl_zeg_interface *x, qor_symbol *, qor_symbol *msg, void *sender, void *data)
{
    if (!sender || sender != x->patcher)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    if (msg == syms().parsed)
        configure(x);
    else if (msg == syms().dirty)
        x->dirty = 1;
    else if (msg == syms().exportcode)
        vxl_zeg_interface_save_exportcode(x, data);
    return nullptr;
}

void *msg_getowner(vxl_zeg_interface *x) { return x->owner; }

void *msg_build_enable(vxl_zeg_interface *x, void *arg)
{
    return x->patcher ? object_method(x->patcher, syms().buildenable, arg) : P(1);
}

void *msg_reset_param(vxl_zeg_interface *) { return nullptr; }

void *msg_build_autocompile(vxl_zeg_interface *x, qor_symbol *, long, qor_atom *)
{
    object_method(x->patcher, syms().toggle_autocompile);
    return nullptr;
}

// ---- attributes ----

vxl_err set_zeg(vxl_zeg_interface *x, void *, long argc, qor_atom *argv)
{
    // No argument means the empty name. Setting the present name again does nothing, so it causes
    // no new load.
    qor_symbol *s = argc > 0 ? atom_getsym(argv) : _vxl_sym_nothing;
    if (!s || s == x->zeg)
        return VXL_ERR_NONE;
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    x->firstload = 1;
    x->zeg = s;
    // The load message carries no name, so the patcher must have the new one before it.
    object_attr_setsym(x->patcher, syms().name, s);
    vxl_zeg_interface_load(x);
    return VXL_ERR_NONE;
}

// Symbols are unique for each text, so comparing pointers is enough. Null stands for a missing or
// unknown word; the setters below then keep the old value and still answer VXL_ERR_NONE.
template <size_t N>
qor_symbol *one_of(long argc, qor_atom *argv, const std::array<qor_symbol *, N> &words)
{
    qor_symbol *s = argc > 0 ? atom_getsym(argv) : nullptr;
    return s && std::find(words.begin(), words.end(), s) != words.end() ? s : nullptr;
}

vxl_err set_precision(vxl_zeg_interface *x, void *, long argc, qor_atom *argv)
{
    if (qor_symbol *s = one_of<4>(argc, argv, {_vxl_sym_float32, _vxl_sym_float64, syms().fixed, syms().automatic})) {
        std::lock_guard<std::recursive_mutex> guard(*x->lock);
        x->precision = s;
        // Precision is part of the data the generators get, so the present kernel no longer fits.
        // The next calculate compiles again.
        x->needscompile = 1;
    }
    return VXL_ERR_NONE;
}

// Only stores the word; the engine hears of it in update_domain at the next compile. ISF is not
// accepted here.
vxl_err set_backend(vxl_zeg_interface *x, void *, long argc, qor_atom *argv)
{
    if (qor_symbol *s = one_of<3>(argc, argv, {syms().VXS, syms().CPP, syms().WEBGL}))
        x->backend = s;
    return VXL_ERR_NONE;
}

vxl_err set_mode(vxl_zeg_interface *x, void *, long argc, qor_atom *argv)
{
    if (qor_symbol *s = one_of<2>(argc, argv, {_vxl_sym_data, syms().pixel}))
        x->mode = s;
    return VXL_ERR_NONE;
}

void *interface_new()
{
    auto *x = static_cast<vxl_zeg_interface *>(vxl_object_alloc(interface_class));
    if (!x)
        return nullptr;
    // Made before everything else, because interface_free takes a null lock as the sign of an
    // unfinished object and touches nothing more.
    x->lock = new (std::nothrow) std::recursive_mutex;
    if (!x->lock) {
        vxl_object_free(x);
        return nullptr;
    }
    if (void *bound = syms().hash_p->s_thing)
        object_obex_store(x, syms().hash_p, bound);
    x->zeg = _vxl_sym_nothing;
    x->backend = syms().CPP;
    x->matrixcount = 1;
    // A description to compile with before the first calculate brings real ones: one float32
    // matrix of three planes.
    vxl_matrix_info_default(&x->matrices[0]);
    x->matrices[0].type = _vxl_sym_float32;
    x->matrices[0].planecount = 3;
    x->mode = _vxl_sym_data;
    x->precision = syms().automatic;
    x->inlets = x->outlets = 1;
    x->params = hashtab_new(59);
    x->needscompile = 1;
    x->exportfolder = _vxl_sym_nothing;
    x->exportkind = _vxl_sym_nothing;
    // The patcher receives x, so it is made only after the fields and the parameter table have
    // their values.
    x->patcher = object_new(syms().nobox, syms().zeg_patcher, syms().domain_name, x->zeg, x);
    // Registered under a name of its own, so that boxes can follow it.
    vxl_object_register(x, vxl_symbol_unique());
    vxl_zeg_interface_update_domain(x);
    return x;
}

// Frees in order of dependence: the patcher, which can still send notices, then the kernel, the
// records and the registration. The lock goes last because drop_kernel takes it. This function
// must not hold a guard of its own, which would unlock a deleted mutex.
void interface_free(vxl_zeg_interface *x)
{
    if (!x->lock)
        return; // never made whole
    if (x->patcher) {
        object_attr_setlong(x->patcher, syms().nocompile, 1);
        object_method(x->patcher, syms().wclose);
        object_free(x->patcher);
        x->patcher = nullptr;
    }
    drop_kernel(x);
    free_records(x->params);
    vxl_object_unregister(x);
    delete x->lock;
}

} // namespace

// ---- what the owners call ----

vxl_zeg_interface *vxl_zeg_interface_new() { return static_cast<vxl_zeg_interface *>(interface_new()); }

void vxl_zeg_interface_free(vxl_zeg_interface *x) { vxl_object_free(x); }

void vxl_zeg_interface_load(vxl_zeg_interface *x)
{
    if (x->patcher)
        object_method(x->patcher, syms().load);
}

// Forwards the reset to the owner for VXS only. CPP has nothing to reset and answers success;
// other back-ends answer an error.
vxl_err vxl_zeg_interface_build_reset(vxl_zeg_interface *x, qor_symbol *, long, qor_atom *)
{
    if (x->backend == syms().CPP)
        return VXL_ERR_NONE;
    if (x->backend != syms().VXS)
        return VXL_ERR_GENERIC;
    if (x->owner)
        vxl_object_method(x->owner, syms().build_reset);
    return VXL_ERR_NONE;
}

vxl_err vxl_zeg_interface_compile(vxl_zeg_interface *x, qor_symbol *, long, qor_atom *)
{
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    return vxl::guarded_err([&] {
        // Parsed first, so that the compile works on the current patcher. Should the patcher send
        // "parsed" during this call, configure takes the lock a second time on the same thread,
        // which a recursive mutex permits.
        object_method(x->patcher, syms().parse);
        return vxl_zeg_interface_compile_internal(x);
    });
}

// The first atom is the name and the rest are values: gain 0.5 becomes name gain with one value. A
// message without a value or without a symbol in front is silently ignored.
vxl_err vxl_zeg_interface_setparam(vxl_zeg_interface *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (argc < 2 || !atom_getsym(argv))
        return VXL_ERR_NONE;
    return vxl_zeg_interface_do_setparam(x, atom_getsym(argv), argc - 1, argv + 1);
}

// The compile without a parse, shared by the compile message, configure and calculate.
vxl_err vxl_zeg_interface_compile_internal(vxl_zeg_interface *x)
{
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    vxl_zeg_interface_update_domain(x);
    return vxl::guarded_err([&] { return docompile(x); });
}

void vxl_zeg_interface_update_domain(vxl_zeg_interface *x)
{
    announce(syms().set_backend, x->backend);
    announce(syms().set_mode, x->mode);
}

// Drops the kernel, not the interface: needscompile makes the next calculate build a new one.
void vxl_zeg_interface_destroy(vxl_zeg_interface *x)
{
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    drop_kernel(x);
    x->needscompile = 1;
}

// Sets as many values as both sides have: two atoms for a parameter of three change values[0] and
// values[1] and keep values[2]. The record is written even without a kernel, and reload passes it
// on later.
vxl_err vxl_zeg_interface_do_setparam(vxl_zeg_interface *x, qor_symbol *name, long count, qor_atom *atoms)
{
    if (count < 1 || !atoms)
        return VXL_ERR_NONE;
    bool touch = false;
    {
        std::lock_guard<std::recursive_mutex> guard(*x->lock);
        vxl_zeg_param *p = vxl_zeg_interface_get_param_info(x, name);
        if (!p) {
            vxl_object_error(x, "%s is not a valid parameter", name ? name->s_name : "");
            return VXL_ERR_GENERIC;
        }
        const long n = std::min<long>(std::clamp(p->count, 0, VXL_ZEG_PARAM_MAX_VALUES), count);
        for (long i = 0; i < n; ++i)
            p->values[i] = float(atom_getfloat(&atoms[i]));
        if (x->kernel && x->kernel->setparameter) {
            x->kernel->setparameter(x->kernel, p->index, p->values);
            touch = true;
        }
    }
    // The owner is told after the guard above has gone, so this function does not hold the lock
    // during whatever follows from it. Without a kernel there is no notice.
    if (touch && x->owner)
        vxl_attr_user_touch(x->owner, name);
    return VXL_ERR_NONE;
}

// On entry *count is the room in *atoms. With room and a list, that list is filled, cut if needed:
// four values and room for two give two. With no room or a null list, a new one is allocated,
// which the caller must free. An unknown name gives count 0 and no error.
vxl_err vxl_zeg_interface_getparam(vxl_zeg_interface *x, qor_symbol *name, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return VXL_ERR_INVALID_PTR;
    const long room = *count;
    qor_atom *given = *atoms;
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    vxl_zeg_param *p = vxl_zeg_interface_get_param_info(x, name);
    if (!p) {
        *count = 0;
        return VXL_ERR_NONE;
    }
    const long n = std::clamp(p->count, 0, VXL_ZEG_PARAM_MAX_VALUES);
    // The kernel's value wins over the record's and is copied into it, so reading a parameter also
    // refreshes the record.
    if (x->kernel && x->kernel->getparameter) {
        float *now = nullptr;
        x->kernel->getparameter(x->kernel, p->index, &now);
        if (now)
            std::copy(now, now + n, p->values);
    }
    if (n < 1) {
        *count = 0;
        return VXL_ERR_NONE;
    }
    long written = n;
    if (room > 0 && given) {
        written = std::min(room, n);
    } else if (!(*atoms = static_cast<qor_atom *>(sysmem_newptr(long(sizeof(qor_atom)) * n)))) {
        *count = 0;
        return VXL_ERR_OUT_OF_MEM;
    }
    for (long i = 0; i < written; ++i)
        atom_setfloat(&(*atoms)[i], p->values[i]);
    *count = written;
    return VXL_ERR_NONE;
}

// Takes no lock itself. The record stays the table's property and merge_params may free it, so
// callers should hold the lock for as long as they use the pointer.
vxl_zeg_param *vxl_zeg_interface_get_param_info(vxl_zeg_interface *x, qor_symbol *name)
{
    void *p = nullptr;
    return name && hashtab_lookup(x->params, name, &p) == QOR_ERR_NONE ? static_cast<vxl_zeg_param *>(p) : nullptr;
}

bool vxl_zeg_interface_equivalent_matrix_parameters(vxl_zeg_interface *x, long count, const vxl_matrix_info *records)
{
    // Cut to the same maximum as in set_matrices. Otherwise a larger count would never equal the
    // stored one, and each calculate would compile again.
    count = std::min(count, vxl_zeg_max_matrices);
    if (count != x->matrixcount || (count > 0 && !records))
        return false;
    for (long i = 0; i < count; ++i)
        if (vxl_matrix_info_equal_matrix_structure(&records[i], &x->matrices[i]) != VXL_ERR_NONE)
            return false;
    return true;
}

void vxl_zeg_interface_set_matrices(vxl_zeg_interface *x, long count, const vxl_matrix_info *records)
{
    count = std::clamp(count, 0L, vxl_zeg_max_matrices);
    x->matrixcount = count;
    // Without records only the count changes and the old descriptions stay.
    if (records)
        std::copy(records, records + count, x->matrices);
}

void vxl_zeg_interface_set_title(vxl_zeg_interface *x, qor_symbol *s)
{
    object_attr_setsym(x->patcher, syms().title, s ? s : _vxl_sym_nothing);
}

qor_symbol *vxl_zeg_interface_get_title(vxl_zeg_interface *x) { return object_attr_getsym(x->patcher, syms().title); }

void vxl_zeg_interface_expr(vxl_zeg_interface *x, qor_symbol *s)
{
    object_method(x->patcher, syms().expr, s);
    object_method(x->patcher, syms().parse);
}

void vxl_zeg_interface_fullcode(vxl_zeg_interface *x) { object_method(x->patcher, syms().fullcode); }

void vxl_zeg_interface_exprcode(vxl_zeg_interface *x) { object_method(x->patcher, syms().exprcode); }

// Compiles when something has changed, then runs the kernel. The lock is held through perform, so
// another thread cannot drop the kernel meanwhile. Without a kernel, as after a VXS compile or a
// failed first build, it answers 0 and leaves the outputs alone.
vxl_err vxl_zeg_interface_calculate(vxl_zeg_interface *x, bool first, long count, const vxl_matrix_info *records,
                                    void *inputs, void *outputs)
{
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    if (first || x->needscompile || !vxl_zeg_interface_equivalent_matrix_parameters(x, count, records)) {
        // Stored before the compile, because setup_data reads the matrices from x.
        vxl_zeg_interface_set_matrices(x, count, records);
        vxl_zeg_interface_compile_internal(x);
    }
    return vxl::guarded_err([&] { return x->kernel ? x->kernel->perform(x->kernel, inputs, outputs) : vxl_err(0); });
}

// Answers a symbol rather than the kernel's own string, as the next reload may destroy the kernel.
// No kernel, an index out of range or an unnamed port gives the empty symbol.
qor_symbol *vxl_zeg_interface_ioname(vxl_zeg_interface *x, bool output, long index)
{
    std::lock_guard<std::recursive_mutex> guard(*x->lock);
    const vxl_zeg_compiled_kernel *k = x->kernel;
    if (!k)
        return _vxl_sym_nothing;
    const long n = output ? k->output_count : k->input_count;
    const char *const *names = output ? k->output_names : k->input_names;
    return index >= 0 && index < n && names && names[index] ? gensym(names[index]) : _vxl_sym_nothing;
}

extern "C" {

VXL_API void vxl_zeg_domain_init(void)
{
    // The host's engine runs in this process; starting it again does nothing.
    qor_zeg_init();
    (void)syms().define;
    // On a repeated call the old domain object is released only after the new one has been
    // requested.
    void *previous = domain_object;
    domain_object = object_new(syms().nobox, syms().zeg_domain, syms().domain_name);
    if (previous)
        object_free(previous);
    if (domain_object) {
        class_findbyname(syms().domain_name, syms().comment);
        return;
    }
    // A failure is posted unless the host says it is a runtime; without an application object to
    // ask, it is posted too.
    void *app = syms().qor->s_thing;
    if (!app || !object_attr_getlong(app, syms().isruntime))
        vxl_object_error(nullptr, "failed to initialize zeg domain %s", syms().domain_name->s_name);
}

VXL_API long vxl_zeg_interface_init(void)
{
    // Comes first so that the domain is there before an interface can create a patcher of it.
    vxl_zeg_domain_init();
    using vxl::attr_row;
    constexpr long flags = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW;
    constexpr long hidden = flags | vxl::attr_user_hidden;
    const vxl::method_row methods[] = {
        {"fileusage", QOR_METHOD(msg_fileusage)},
        {"subpatcher", QOR_METHOD(msg_subpatcher)},
        {"notify", QOR_METHOD(msg_notify)},
        {"load", QOR_METHOD(vxl_zeg_interface_load)},
        {"getowner", QOR_METHOD(msg_getowner)},
        {"build_enable", QOR_METHOD(msg_build_enable)},
        {"build_reset", QOR_METHOD(vxl_zeg_interface_build_reset), QOR_A_GIMME},
        {"reset_param", QOR_METHOD(msg_reset_param)},
        {"build_autocompile", QOR_METHOD(msg_build_autocompile), QOR_A_GIMME},
        {"compile", QOR_METHOD(vxl_zeg_interface_compile), QOR_A_GIMME},
        {"param", QOR_METHOD(vxl_zeg_interface_setparam), QOR_A_DEFER_LOW},
    };
    // Rows without a setter, such as exportfolder, have no check of their own here. inlets and
    // outlets are read-only because configure takes them from the patcher.
    const attr_row attrs[] = {
        {.name = "zeg",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .offset = offsetof(vxl_zeg_interface, zeg),
         .set = QOR_METHOD(set_zeg)},
        {.name = "precision",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .offset = offsetof(vxl_zeg_interface, precision),
         .set = QOR_METHOD(set_precision),
         .ui = {.style = "enum", .enumvals = "auto fixed float32 float64"}},
        {.name = "exportfolder",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .offset = offsetof(vxl_zeg_interface, exportfolder)},
        {.name = "inlets",
         .type = &_vxl_sym_long,
         .flags = hidden | vxl::attr_read_only,
         .offset = offsetof(vxl_zeg_interface, inlets)},
        {.name = "outlets",
         .type = &_vxl_sym_long,
         .flags = hidden | vxl::attr_read_only,
         .offset = offsetof(vxl_zeg_interface, outlets)},
        {.name = "backend",
         .type = &_vxl_sym_symbol,
         .flags = hidden,
         .offset = offsetof(vxl_zeg_interface, backend),
         .set = QOR_METHOD(set_backend)},
        {.name = "mode",
         .type = &_vxl_sym_symbol,
         .flags = hidden,
         .offset = offsetof(vxl_zeg_interface, mode),
         .set = QOR_METHOD(set_mode)},
        {.name = "firstload",
         .type = &_vxl_sym_long,
         .flags = hidden,
         .offset = offsetof(vxl_zeg_interface, firstload)},
    };
    interface_class = vxl::register_class({"vxl_zeg_interface", QOR_METHOD(interface_new), QOR_METHOD(interface_free),
                                           sizeof(vxl_zeg_interface), QOR_A_NOTHING, methods, attrs});
    return 0;
}

} // extern "C"

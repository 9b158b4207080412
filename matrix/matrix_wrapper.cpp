// The named matrix wrapper: creation by name, the copy parameters, the name
// setter, "frommatrix", the forwarded attributes and messages and the
// operator shortcuts. The file and movie messages are in matrix_wrapper_io.cpp.
#include "matrix/matrix_wrapper.hpp"
#include "core/startup.hpp"
#include "matrix/matrix.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace vxl::mw {

namespace {

qor_class *wrapper_class = nullptr;

// Atoms handed on: a forwarded message takes at most 256, a shortcut the
// operator's name and 254 arguments.
constexpr long forward_max = 256, shortcut_max = 255;

const char *const operator_shortcuts[] = {
    "pass",   "mult",    "div",      "add",     "addmod",  "sub",     "submod", "mod",   "min",    "max",
    "avg",    "absdiff", "flippass", "flipdiv", "flipsub", "flipmod", "bitand", "bitor", "bitxor", "bitnot",
    "rshift", "lshift",  "and",      "or",      "not",     "gt",      "lt",     "gte",   "lte",    "eq",
    "neq",    "gtp",     "ltp",      "gtep",    "ltep",    "eqp",     "neqp",   "sin",   "cos",    "tan",
    "asin",   "acos",    "atan",     "atan2",   "sinh",    "cosh",    "tanh",   "asinh", "acosh",  "atanh",
    "exp",    "exp2",    "ln",       "log",     "log2",    "log10",   "hypot",  "pow",   "sqrt",   "ceil",
    "floor",  "round",   "trunc",    "ignore",
};
static_assert(std::size(operator_shortcuts) == 64);

bool is_matrix(void *o)
{
    return o && object_islive(o) && vxl_object_method(o, _vxl_sym_class_vxl_matrix);
}

// Registers the matrix under the name and answers what holds the name then:
// the matrix itself, or the one already there, which it joins. A name held
// by an object of another kind holds no matrix: that join is let go again.
void *register_as(void *matrix, qor_symbol *name)
{
    void *holder = matrix ? vxl_object_method(matrix, _vxl_sym_register, name) : nullptr;
    if (holder && !is_matrix(holder)) {
        vxl_object_free(holder);
        return nullptr;
    }
    return holder;
}

void attach(wrapper *x)
{
    if (x->name != _vxl_sym_nothing)
        vxl_object_attach(x->name, x);
}

void detach(wrapper *x)
{
    if (x->name && x->name != _vxl_sym_nothing)
        vxl_object_detach(x->name, x);
}

// A copy of the matrix's layout and contents, registered nowhere.
void *copy_of(void *matrix)
{
    void *copy = vxl_object_method(matrix, _vxl_sym_newcopy);
    if (copy)
        vxl_object_method(copy, _vxl_sym_frommatrix, matrix, nullptr);
    return copy;
}

// ---- attributes ----

vxl_err set_name(wrapper *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    qor_symbol *name = argc > 0 && argv ? vxl_atom_getsym(argv) : _vxl_sym_nothing;
    if (name == _vxl_sym_nothing)
        name = vxl_symbol_unique();
    detach(x);
    const bool same = name == x->name;
    x->name = name;
    if (x->matrix && !same) {
        vxl::reported_by reporter(x);
        // Let go of the old name first. When other holders still keep the
        // matrix under it, it stays theirs and this wrapper goes on with a
        // copy, so none of them is left with a matrix freed under it.
        void *m = x->matrix;
        vxl_object_unregister(m);
        if (vxl_object_findregisteredbyptr(m))
            m = copy_of(m);
        x->matrix = register_as(m, name);
        if (!x->matrix)
            vxl_object_post(nullptr, "error could not create vxl.matrix %s", name->s_name);
    }
    attach(x);
    return VXL_ERR_NONE;
}

vxl_err forward_get(wrapper *x, void *attr, long *count, qor_atom **atoms)
{
    if (!x || !x->matrix || !attr)
        return vxl_err(QOR_ERR_GENERIC);
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    return vxl_err(object_attr_getvalueof(x->matrix, name, count, atoms));
}

vxl_err forward_set(wrapper *x, void *attr, long count, qor_atom *atoms)
{
    if (!x || !x->matrix || !attr)
        return vxl_err(QOR_ERR_GENERIC);
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    vxl::reported_by reporter(x);
    return vxl_err(object_attr_setvalueof(x->matrix, name, count, atoms));
}

// A copy parameter: one of its arrays, of a value per dimension, or a switch.
constexpr attr_row param_array(const char *name, size_t field, const char *label)
{
    return {.name = name,
            .type = &_vxl_sym_long,
            .flags = attr_deferred,
            .offset = offsetof(wrapper, params) + field,
            .size = VXL_MATRIX_MAX_DIMCOUNT,
            .ui = {label}};
}

constexpr attr_row param_switch(const char *name, size_t offset, const char *label)
{
    return {.name = name, .type = &_vxl_sym_char, .flags = attr_deferred, .offset = offset, .ui = {label}};
}

const attr_row own_attrs[] = {
    {.name = "name",
     .type = &_vxl_sym_symbol,
     .flags = attr_deferred,
     .offset = offsetof(wrapper, name),
     .set = QOR_METHOD(set_name),
     .ui = {"Title"}},
    param_array("planemap", offsetof(vxl_matrix_frommatrix_info, planemap), "Planemap"),
    param_array("srcdimstart", offsetof(vxl_matrix_frommatrix_info, srcdimstart), "Srcdimstart"),
    param_array("srcdimend", offsetof(vxl_matrix_frommatrix_info, srcdimend), "Srcdimend"),
    param_array("dstdimstart", offsetof(vxl_matrix_frommatrix_info, dstdimstart), "Dstdimstart"),
    param_array("dstdimend", offsetof(vxl_matrix_frommatrix_info, dstdimend), "Dstdimend"),
    param_switch("adapt", offsetof(wrapper, adapt), "Adapt"),
    param_switch("interp", offsetof(wrapper, interp), "Interp"),
    param_switch("usesrcdim", offsetof(wrapper, usesrcdim), "Usesrcdim"),
    param_switch("usedstdim", offsetof(wrapper, usedstdim), "Usedstdim"),
};

// ---- forwarding ----

// Copies at most `max` atoms, each named matrix wrapper replaced by its matrix.
long unwrap(long argc, const qor_atom *argv, qor_atom *out, long max)
{
    const long n = argv ? std::clamp(argc, 0L, max) : 0;
    for (long k = 0; k < n; ++k) {
        out[k] = argv[k];
        if (wrapper *w = as_wrapper(argv[k]))
            vxl_atom_setobj(out + k, w->matrix);
    }
    return n;
}

qor_err methodwrap(wrapper *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    if (!x || !x->matrix)
        return QOR_ERR_GENERIC;
    std::array<qor_atom, forward_max> atoms;
    long n = unwrap(argc, argv, atoms.data(), forward_max);
    vxl::reported_by reporter(x);
    return vxl_object_method_typed(x->matrix, s, n, atoms.data(), rv);
}

qor_err opwrap(wrapper *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    if (!x || !x->matrix)
        return QOR_ERR_NONE;
    std::array<qor_atom, shortcut_max> atoms;
    vxl_atom_setsym(atoms.data(), s);
    long n = 1 + unwrap(argc, argv, atoms.data() + 1, shortcut_max - 1);
    vxl::reported_by reporter(x);
    return vxl_object_method_typed(x->matrix, matrix_syms().op, n, atoms.data(), rv);
}

void forward_attributes(qor_class *c, qor_class *matrix_class)
{
    long count = 0;
    qor_symbol **names = nullptr;
    if (auto *table = static_cast<qor_hashtab *>(class_attr_table(matrix_class)))
        hashtab_getkeys(table, &count, &names);
    for (long k = 0; k < count; ++k) {
        void *attr = class_attr_get(matrix_class, names[k]);
        if (!attr)
            continue;
        long canset = long(intptr_t(vxl_object_method(attr, syms().usercanset)));
        long canget = long(intptr_t(vxl_object_method(attr, syms().usercanget)));
        if (!canset && !canget)
            continue;
        auto *type = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_gettype));
        const attr_row forwarded = {
            .name = names[k]->s_name,
            .type = &type,
            .flags = (canset ? 0 : QOR_ATTR_SET_OPAQUE_USER) | (canget ? 0 : QOR_ATTR_GET_OPAQUE_USER),
            .get = QOR_METHOD(forward_get),
            .set = QOR_METHOD(forward_set),
            .own_value = true,
        };
        add_attrs(c, {&forwarded, 1});
    }
    sysmem_freeptr(names);
}

void forward_messages(qor_class *c, qor_class *matrix_class)
{
    long count = 0;
    qor_messentry **messages = class_messlist(matrix_class, &count);
    for (long k = 0; k < count; ++k) {
        qor_symbol *name = messages[k]->m_sym;
        // A private message is reachable through its typed wrapper only.
        if (messages[k]->m_type[0] == QOR_A_CANT && !class_typedwrapper_get(matrix_class, name))
            continue;
        if (name == syms().assist || name == syms().preset)
            continue;
        class_addmethod(c, QOR_METHOD(methodwrap), name->s_name, QOR_A_GIMMEBACK, 0);
    }
}

void wrapit(qor_class *c)
{
    qor_class *matrix_class = class_findbyname(vxl::ns(), _vxl_sym_vxl_matrix);
    if (!matrix_class) {
        object_error(nullptr, "vxl_matrix_wrapper: could not find vxl_matrix class");
        return;
    }
    forward_attributes(c, matrix_class);
    forward_messages(c, matrix_class);
    for (const char *name : operator_shortcuts)
        class_addmethod(c, QOR_METHOD(opwrap), name, QOR_A_GIMMEBACK, 0);
}

// ---- messages ----

// Atom 0 names the source: a named matrix wrapper, or the registered name
// of a matrix.
vxl_err frommatrix(wrapper *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *)
{
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    void *source = nullptr;
    if (argv[0].a_type == QOR_A_OBJ) {
        if (wrapper *w = as_wrapper(argv[0]))
            source = w->matrix;
    } else if (qor_symbol *name = vxl_atom_getsym(argv); name != _vxl_sym_nothing) {
        void *o = vxl_object_findregistered(name);
        source = is_matrix(o) ? o : nullptr;
    }
    if (!source || !x->matrix)
        return VXL_ERR_NONE;
    vxl::reported_by reporter(x);
    if (x->adapt) {
        vxl_matrix_info info{};
        vxl_object_method(source, _vxl_sym_getinfo, &info);
        vxl_object_method(x->matrix, _vxl_sym_setinfo, &info);
    }
    vxl_matrix_frommatrix_info params = x->params;
    params.flags |= (x->interp ? VXL_MATRIX_CONVERT_INTERP : 0) |
                    (x->usesrcdim ? VXL_MATRIX_CONVERT_USESRCDIM : 0) |
                    (x->usedstdim ? VXL_MATRIX_CONVERT_USEDSTDIM : 0);
    vxl_object_method(x->matrix, _vxl_sym_frommatrix, source, &params);
    return VXL_ERR_NONE;
}

// The registered matrix is being freed by another holder: from now on there
// is no matrix and no name.
void notify(wrapper *x, qor_symbol *name, qor_symbol *message, void *, void *)
{
    if (!x || name != x->name || message != _vxl_sym_free)
        return;
    vxl_object_error(x, "vxl_matrix_wrapper: freeing referenced matrix %s", name->s_name);
    detach(x);
    x->name = _vxl_sym_nothing;
    x->matrix = nullptr;
}

void *getmatrix(wrapper *x)
{
    return x ? x->matrix : nullptr;
}

// The creation layout: [name] [planecount] [type] [dim ...]. False for
// more extents than a matrix has dimensions.
bool read_layout(long argc, qor_atom *argv, wrapper *x, vxl_matrix_info &info)
{
    qor_symbol *name = _vxl_sym_nothing;
    vxl_atom_arg_getsym(&name, 0, argc, argv);
    const long k = name != _vxl_sym_nothing ? 1 : 0;
    x->name = name;
    if (argc <= k)
        return true;
    x->adapt = 0;
    qor_atom_long v = 0;
    if (vxl_atom_arg_getlong(&v, k, argc, argv) == QOR_ERR_NONE)
        info.planecount = v;
    vxl_atom_arg_getsym(&info.type, k + 1, argc, argv);
    const long dims = argc - k - 2;
    if (dims > VXL_MATRIX_MAX_DIMCOUNT)
        return false;
    if (dims > 0) {
        info.dimcount = dims;
        for (long d = 0; d < dims; ++d)
            if (vxl_atom_arg_getlong(&v, k + 2 + d, argc, argv) == QOR_ERR_NONE)
                info.dim[d] = v;
    }
    return true;
}

void defaults(wrapper *x)
{
    x->name = _vxl_sym_nothing;
    x->adapt = 1;
    for (int p = 0; p < VXL_MATRIX_MAX_PLANECOUNT; ++p)
        x->params.planemap[p] = p;
    x->path = path_getdefault();
}

// After the file and movie messages.
const method_row messages[] = {
    {"frommatrix", QOR_METHOD(frommatrix), QOR_A_GIMMEBACK},
    {"notify", QOR_METHOD(notify)},
    {"getmatrix", QOR_METHOD(getmatrix)},
};

} // namespace

wrapper *as_wrapper(const qor_atom &a)
{
    if (a.a_type != QOR_A_OBJ)
        return nullptr;
    void *o = vxl_atom_getobj(&a);
    return o && object_islive(o) && object_class(o) == wrapper_class ? static_cast<wrapper *>(o) : nullptr;
}

} // namespace vxl::mw

using namespace vxl::mw;

extern "C" {

VXL_API void *vxl_matrix_wrapper_new(qor_symbol *, long argc, qor_atom *argv)
{
    auto *x = static_cast<wrapper *>(object_alloc(wrapper_class));
    if (!x)
        return nullptr;
    defaults(x);
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    if (argv && !read_layout(argc, argv, x, info)) {
        vxl_object_error(nullptr, "vxl_matrix_wrapper: more than %d dimensions", VXL_MATRIX_MAX_DIMCOUNT);
        x->name = _vxl_sym_nothing;
        object_free(x);
        return nullptr;
    }
    if (x->name == _vxl_sym_nothing)
        x->name = vxl_symbol_unique();
    vxl::reported_by reporter(x);
    // Joining registers a stand-in that the registration frees at once. Made
    // with the defaults, it reports nothing of the arguments: the matrix
    // joined takes them with "setinfo", and a new one is made with them.
    const bool joins = is_matrix(vxl_object_findregistered(x->name));
    x->matrix = register_as(vxl_object_new(_vxl_sym_vxl_matrix, joins ? nullptr : &info), x->name);
    if (!x->matrix) {
        vxl_object_post(nullptr, "error could not create vxl.matrix %s", x->name->s_name);
        x->name = _vxl_sym_nothing;
        object_free(x);
        return nullptr;
    }
    if (joins && !x->adapt)
        vxl_object_method(x->matrix, _vxl_sym_setinfo, &info);
    attach(x);
    return x;
}

VXL_API void vxl_matrix_wrapper_free(void *wrapper)
{
    auto *x = static_cast<vxl::mw::wrapper *>(wrapper);
    if (!x)
        return;
    detach(x);
    // One reference of a joined matrix: the last holder frees it.
    if (x->matrix)
        vxl_object_free(x->matrix);
    x->matrix = nullptr;
}

VXL_API long vxl_matrix_wrapper_init(void)
{
    qor_class *c = class_new("vxl_matrix_wrapper", QOR_METHOD(vxl_matrix_wrapper_new),
                             QOR_METHOD(vxl_matrix_wrapper_free), sizeof(wrapper), nullptr, QOR_A_GIMME, 0);
    if (!c)
        return 0;
    wrapper_class = c;
    class_obexoffset_set(c, offsetof(wrapper, obex));
    add_io_messages(c);
    vxl::add_methods(c, messages);
    vxl::add_attrs(c, own_attrs);
    wrapit(c);
    vxl::add_inspector(class_attr_get(c, _vxl_sym_type), {.style = "enum", .enumvals = vxl::type_words});
    class_register(vxl::ns(), c);
    return 0;
}

} // extern "C"

// The code-generated matrix operators: "vxl_zeg", whose whole calculation is
// the kernel of its interface, compiled again when the structure of its
// inputs changes, and "vxl_pix", the same in pixel mode around an inner
// "vxl_zeg", with four-plane output. The patcher's parameters are
// attributes of the object that shows them.
#include "core/class_spec.hpp"
#include "gl/materials/zeg/owner.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl_pix.h"
#include "vexil/memory.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Runs matrix calculations through a compiled kernel and shows the kernel's parameters as
// attributes of the outermost object. A vxl_zeg owns an interface; a vxl_pix owns a vxl_zeg, whose
// pix field points back to it. matrix_calc describes the input matrices and passes them with both
// lists to vxl_zeg_interface_calculate. Requests to add, delete or touch a parameter attribute go
// outward to the wrapper when there is one, and attribute access comes back inward through zeg_of.
// The vxl_zeg class has to be registered before vxl_pix, which mixes it in.
#define ZEG_OPERATOR_SYMBOLS(S, T)                                                                                 \
    S(vxl_zeg) S(vxl_pix) S(zeg) S(precision) S(title) S(pixel) S(mode) S(attr_getsize) S(pixaddattr)             \
    S(pixdeleteattr) S(attr_modified) S(getname) S(dynamicattr) T(mop_output, "getoutput")
VXL_SYMBOLS(syms, ZEG_OPERATOR_SYMBOLS);

struct vxl_zeg {
    qor_object ob;
    vxl_zeg_interface *interface;
    // When not 0, the value set at creation, just the first input is described to the interface; 0
    // describes up to 16.
    int64_t uniform;
    // Stays 1 until the first matrix_calc, which passes it on as the request to compile and clears
    // it.
    int64_t firstcalc;
    qor_symbol *name;
    // A back pointer set by pix_new and not owned; it decides which object receives the parameter
    // attributes.
    void *pix;
};

struct vxl_pix {
    qor_object ob;
    // Owned and freed by pix_free. Its offset is also how pix_init mixes the vxl_zeg class into
    // this one.
    vxl_zeg *inner;
};

// Filled in by the two init functions; zeg_of compares an object's class with them to choose its
// cast.
qor_class *zeg_class = nullptr, *pix_class = nullptr;

void *P(intptr_t v) { return vxl::as_arg(v); }

// The object whose attributes show the parameters: the wrapping "vxl_pix"
// when there is one.
void *shown_on(vxl_zeg *x) { return x->pix ? x->pix : x; }

// Attribute methods receive whichever object carries the attribute, so this maps either class to
// the vxl_zeg that has the interface, and gives null for another class.
vxl_zeg *zeg_of(void *o)
{
    if (!o)
        return nullptr;
    if (object_class(o) == pix_class)
        return static_cast<vxl_pix *>(o)->inner;
    return object_class(o) == zeg_class ? static_cast<vxl_zeg *>(o) : nullptr;
}

// ---- "matrix_calc" ----

vxl_err zeg_matrix_calc(vxl_zeg *x, void *inputs, void *outputs)
{
    const long n = inputs && object_islive(inputs) ? long(intptr_t(vxl_object_method(inputs, _vxl_sym_getsize))) : 0;
    // With uniform set, count is 1 even for an empty list; the fetch below then fails, matrices[0]
    // stays null and held ends at 0. With uniform at 0, 20 inputs give a count of 16.
    const long count = std::clamp(x->uniform ? 1L : n, 0L, vxl_zeg_max_matrices);
    // Only the matrices the list holds are described; a kernel that reads
    // more than were given refuses the calculation itself.
    void *matrices[vxl_zeg_max_matrices] = {};
    // The result is ignored because the array itself tells how far the fetch got: if the second of
    // three entries is no matrix, slot 1 is null and held becomes 1.
    vxl_matrix_list_get_matrices(inputs, count, matrices);
    long held = 0;
    while (held < count && matrices[held])
        ++held;
    vxl_matrix_info info[vxl_zeg_max_matrices] = {};
    vxl_matrix_array_get_matrix_info(matrices, held, info);
    // The flag is cleared before the call, so a first calculation that fails does not make the
    // next one force a compile through it.
    const bool first = x->firstcalc != 0;
    x->firstcalc = 0;
    return vxl_zeg_interface_calculate(x->interface, first, held, info, inputs, outputs);
}

// ---- parameter attributes ----

vxl_err param_get(void *owner, void *attr, long *count, qor_atom **atoms)
{
    // The attribute carries the parameter's name, given by add_param_attr, so this one getter
    // serves all parameter attributes.
    vxl_zeg *x = zeg_of(owner);
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, syms().getname));
    if (!x)
        return VXL_ERR_GENERIC;
    return vxl_zeg_interface_getparam(x->interface, name, count, atoms);
}

vxl_err param_set(void *owner, void *attr, long count, qor_atom *atoms)
{
    vxl_zeg *x = zeg_of(owner);
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, syms().getname));
    if (!x)
        return VXL_ERR_GENERIC;
    const vxl_err e = vxl_zeg_interface_do_setparam(x->interface, name, count, atoms);
    // True only when the attribute sits on the vxl_zeg itself. Under a wrapper the owner is the
    // vxl_pix, and no notification is sent from here.
    if (owner == x)
        vxl_object_notify(x, syms().attr_modified, attr);
    return e;
}

// Each value i against bound i of the parameter's record, below its count;
// not a number counts as past the bound.
template <bool Low, bool High> vxl_err bound_values(void *owner, void *attr, long count, qor_atom *atoms)
{
    vxl_zeg *x = zeg_of(owner);
    auto *name = static_cast<qor_symbol *>(vxl_object_method(attr, syms().getname));
    // The record is looked up by name on each call, so the attribute holds no pointer to it.
    // Without a record the values pass through unchanged.
    const vxl_zeg_param *p = x ? vxl_zeg_interface_get_param_info(x->interface, name) : nullptr;
    if (!p || !atoms)
        return VXL_ERR_NONE;
    // Bounds past the record's count are not the parameter's: those values are not kept.
    const long bounded = std::min<long>(count, std::clamp(p->count, 0, VXL_ZEG_PARAM_MAX_VALUES));
    // With 6 values and a record count of 4, values 0 to 3 are bounded in place and 4 and 5 are
    // left alone.
    for (long i = 0; i < bounded; ++i) {
        double v = atom_getfloat(&atoms[i]);
        // The negated comparison is what catches not a number, for which v > minimum is false.
        // With both bounds from 0 to 1, -2 and not a number become 0 and 1.5 becomes 1; with an
        // upper bound alone, not a number becomes the maximum.
        if (Low && !(v > p->minimum[i]))
            v = p->minimum[i];
        else if (High && !(v < p->maximum[i]))
            v = p->maximum[i];
        // Rounds to the precision of the attribute's float32 type, so 0.1 goes on as about
        // 0.10000000149.
        atom_setfloat(&atoms[i], double(float(v)));
    }
    return VXL_ERR_NONE;
}

void add_param_attr(void *o, qor_symbol *name, long count, const vxl_zeg_param *p)
{
    if (!name || !p)
        return;
    // A single value is declared with size 0 and a vector with its count, so a count of 1 gives 0
    // and a count of 4 gives 4.
    vxl::attr_row row{.name = name->s_name,
                      .type = &_vxl_sym_float32,
                      .flags = 0,
                      .size = count > 1 ? count : 0,
                      .get = QOR_METHOD(param_get),
                      .set = QOR_METHOD(param_set)};
    // Which sides are bounded is fixed here, when the attribute is made, while the bound values
    // are read at each set. A parameter with neither flag gets no filter.
    if (p->has_minimum && p->has_maximum)
        row.filter_set = bound_values<true, true>;
    else if (p->has_maximum)
        row.filter_set = bound_values<false, true>;
    else if (p->has_minimum)
        row.filter_set = bound_values<true, false>;
    void *attr = vxl::make_attr(row);
    if (!attr)
        return;
    // The attribute belongs to this function until the object accepts it, so a refusal has to free
    // it here.
    if (vxl_object_addattr(o, attr) != VXL_ERR_NONE) {
        vxl_object_free(attr);
        return;
    }
    object_addattr_parse(attr, "dynamicattr", _vxl_sym_long, 0, "1");
}

// Under a wrapper the request goes on to pix_addattr, and the attribute is added to the vxl_pix
// instead of the inner object.
void *zeg_addattr(vxl_zeg *x, qor_symbol *name, long count, vxl_zeg_param *p)
{
    if (x->pix)
        vxl_object_method(x->pix, syms().pixaddattr, name, P(count), p);
    else
        add_param_attr(x, name, count, p);
    return nullptr;
}

// Has to choose the same object as zeg_addattr, or the deletion would look for the attribute where
// it was not added.
void *zeg_deleteattr(vxl_zeg *x, qor_symbol *name)
{
    if (x->pix)
        vxl_object_method(x->pix, syms().pixdeleteattr, name);
    else
        vxl_object_deleteattr(x, name);
    return nullptr;
}

void *pix_addattr(vxl_pix *x, qor_symbol *name, long count, vxl_zeg_param *p)
{
    add_param_attr(x, name, count, p);
    return nullptr;
}

void *pix_deleteattr(vxl_pix *x, qor_symbol *name)
{
    vxl_object_deleteattr(x, name);
    return nullptr;
}

void *zeg_attr_getsize(vxl_zeg *x, qor_symbol *name)
{
    return P(vxl_gl_dynamic_param_attr_getsize(shown_on(x), name));
}

void *pix_attr_getsize(vxl_pix *x, qor_symbol *name) { return P(vxl_gl_dynamic_param_attr_getsize(x, name)); }

// Registered for both "updateattr" and "touchattr"; it touches the attribute on the object that
// displays it.
void *zeg_touchattr(vxl_zeg *x, qor_symbol *name)
{
    vxl_attr_user_touch(shown_on(x), name);
    return nullptr;
}

// ---- messages ----

vxl_err zeg_build_reset(vxl_zeg *x) { return vxl_zeg_interface_build_reset(x->interface, nullptr, 0, nullptr); }

// The name leaves through `to`, and the return value is null whether or not one was found. An
// index without a name stores the empty symbol.
void *store_name(vxl_zeg *x, bool output, long index, qor_symbol **to)
{
    if (to)
        *to = vxl_zeg_interface_ioname(x->interface, output, index);
    return nullptr;
}

void *zeg_getinname(vxl_zeg *x, long index, qor_symbol **to) { return store_name(x, false, index, to); }
void *zeg_getoutname(vxl_zeg *x, long index, qor_symbol **to) { return store_name(x, true, index, to); }

vxl_err zeg_param(vxl_zeg *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl_zeg_interface_setparam(x->interface, s, argc, argv);
}

void *zeg_destroy(vxl_zeg *x, qor_symbol *, long, qor_atom *)
{
    vxl_zeg_interface_destroy(x->interface);
    return nullptr;
}

// ---- attributes reached through the interface ----

using namespace vxl::zeg_owner;

vxl_err get_precision(vxl_zeg *x, void *, long *c, qor_atom **a)
{
    return answer(c, a, sym_atom(x->interface->precision));
}
vxl_err set_precision(vxl_zeg *x, void *, long argc, qor_atom *argv)
{
    // Goes through the interface's own attribute instead of writing the field that the getter
    // reads. A call without arguments changes nothing and succeeds.
    return argc > 0 ? vxl_err(object_attr_setvalueof(x->interface, syms().precision, 1, argv))
                    : vxl_err(VXL_ERR_NONE);
}

vxl_err get_inlets(vxl_zeg *x, void *, long *c, qor_atom **a)
{
    return answer(c, a, long_atom(x->interface->inlets));
}
vxl_err get_outlets(vxl_zeg *x, void *, long *c, qor_atom **a)
{
    return answer(c, a, long_atom(x->interface->outlets));
}

// ---- life ----

void *zeg_new()
{
    auto *x = static_cast<vxl_zeg *>(vxl_object_alloc(zeg_class));
    if (!x)
        return nullptr;
    x->interface = vxl_zeg_interface_new();
    if (!x->interface) {
        // zeg_free tests the interface for null, which covers this half-built object.
        vxl_object_free(x);
        return nullptr;
    }
    // Set before the mode and domain calls below, so the interface already knows its owner while
    // they run.
    x->interface->owner = x;
    x->uniform = 1;
    x->firstcalc = 1;
    // The unique name is what the object is registered under and what the read-only "name"
    // attribute shows.
    x->name = vxl_symbol_unique();
    vxl_object_register(x, x->name);
    qor_atom mode = sym_atom(_vxl_sym_data);
    object_attr_setvalueof(x->interface, syms().mode, 1, &mode);
    vxl_zeg_interface_update_domain(x->interface);
    return x;
}

void zeg_free(vxl_zeg *x)
{
    // The interface is freed while x, its owner, is still registered and its fields are still
    // readable.
    if (x->interface)
        vxl_zeg_interface_free(x->interface);
    vxl_object_unregister(x);
}

void *pix_new()
{
    auto *x = static_cast<vxl_pix *>(vxl_object_alloc(pix_class));
    if (!x)
        return nullptr;
    // Created by class name, which works because vxl_zeg_init registers vxl_zeg before it calls
    // pix_init.
    x->inner = static_cast<vxl_zeg *>(vxl_object_new(syms().vxl_zeg));
    if (!x->inner) {
        vxl_object_free(x);
        return nullptr;
    }
    // Set before the domain update below, so parameter attributes added from then on land on the
    // wrapper.
    x->inner->pix = x;
    // zeg_new has already chosen "data" mode and updated the domain once; this replaces the mode,
    // and the second update follows it.
    qor_atom mode = sym_atom(syms().pixel);
    object_attr_setvalueof(x->inner->interface, syms().mode, 1, &mode);
    vxl_zeg_interface_update_domain(x->inner->interface);
    return x;
}

void pix_free(vxl_pix *x)
{
    if (x->inner)
        vxl_object_free(x->inner);
}

// An operator description of any number of inputs and one output.
void *make_mop() { return vxl_object_new(_vxl_sym_vxl_mop, P(-1), P(1)); }

// The mixed-in private messages answer only through "decorator"; the two
// that the operator wrapper and the boxes send are the object's own.
vxl_err pix_matrix_calc(vxl_pix *x, void *inputs, void *outputs)
{
    return zeg_matrix_calc(x->inner, inputs, outputs);
}
void *pix_interface(vxl_pix *x) { return x->inner->interface; }

long pix_init()
{
    const vxl::method_row methods[] = {
        {"matrix_calc", QOR_METHOD(pix_matrix_calc)},
        {"zeg_interface", QOR_METHOD(pix_interface)},
        {"attr_getsize", QOR_METHOD(pix_attr_getsize)},
        {"pixaddattr", QOR_METHOD(pix_addattr)},
        {"pixdeleteattr", QOR_METHOD(pix_deleteattr)},
    };
    pix_class = vxl::make_class(
        {"vxl_pix", QOR_METHOD(pix_new), QOR_METHOD(pix_free), sizeof(vxl_pix), QOR_A_NOTHING, methods});
    if (!pix_class)
        return 0;
    if (void *mop = make_mop()) {
        if (auto *out = static_cast<vxl_mop_io *>(vxl_object_method(mop, syms().mop_output, P(1)))) {
            // The output's plane count is unlinked and its minimum and maximum are both 4, so it
            // stays at four planes whatever the input has.
            out->planelink = 0;
            out->minplanecount = out->maxplanecount = 4;
        }
        vxl_class_addadornment(pix_class, mop);
    }
    // Makes the messages and attributes of vxl_zeg reachable on a vxl_pix through the object
    // stored at the offset of inner. zeg_class must exist by now, and the mixing in is done before
    // the class is registered.
    vxl_class_addinterface(pix_class, zeg_class, offsetof(vxl_pix, inner), 0);
    vxl_class_register(pix_class);
    return 0;
}

} // namespace

// Answers 0 in every case, so a class that could not be made does not show in the result. The
// domain is set up first, ahead of both classes.
extern "C" VXL_API long vxl_zeg_init(void)
{
    vxl_zeg_domain_init();
    constexpr long flags = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW;
    constexpr long hidden = flags | vxl::attr_user_hidden;
    constexpr long readonly = flags | vxl::attr_user_hidden | vxl::attr_read_only;
    // The rows marked to defer pass a symbol, a count and atoms, which is why zeg_destroy,
    // fullcode and exprcode accept arguments they ignore. "matrix_calc" has no such mark.
    const vxl::method_row methods[] = {
        {"matrix_calc", QOR_METHOD(zeg_matrix_calc)},
        {"load", QOR_METHOD(load<vxl_zeg>)},
        {"zeg_patcher", QOR_METHOD(patcher<vxl_zeg>)},
        {"zeg_interface", QOR_METHOD(interface<vxl_zeg>)},
        {"build_reset", QOR_METHOD(zeg_build_reset)},
        {"getinname", QOR_METHOD(zeg_getinname)},
        {"getoutname", QOR_METHOD(zeg_getoutname)},
        {"attr_getsize", QOR_METHOD(zeg_attr_getsize)},
        {"addattr", QOR_METHOD(zeg_addattr)},
        {"deleteattr", QOR_METHOD(zeg_deleteattr)},
        {"updateattr", QOR_METHOD(zeg_touchattr)},
        {"touchattr", QOR_METHOD(zeg_touchattr)},
        {"param", QOR_METHOD(zeg_param), QOR_A_DEFER_LOW},
        {"destroy", QOR_METHOD(zeg_destroy), QOR_A_DEFER_LOW},
        {"compile", QOR_METHOD(compile<vxl_zeg>), QOR_A_DEFER_LOW},
        {"expr", QOR_METHOD(expr<vxl_zeg>), QOR_A_DEFER_LOW, vxl::method_undocumented},
        {"full_source_code", QOR_METHOD(fullcode<vxl_zeg>), QOR_A_DEFER_LOW, vxl::method_undocumented},
        {"exprcode", QOR_METHOD(exprcode<vxl_zeg>), QOR_A_DEFER_LOW, vxl::method_undocumented},
    };
    // Rows with an offset read the field in the object itself, while rows with methods go to the
    // interface. "title" and "t" share their getter and setter, so they are two names for one
    // value.
    const vxl::attr_row attrs[] = {
        {.name = "zeg",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_zeg<vxl_zeg>),
         .set = QOR_METHOD(set_zeg<vxl_zeg>),
         .ui = {.label = "Zeg"}},
        {.name = "precision",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_precision),
         .set = QOR_METHOD(set_precision),
         .ui = {.label = "Precision", .style = "enum", .enumvals = "auto fixed float32 float64"}},
        {.name = "uniform", .type = &_vxl_sym_long, .flags = hidden, .offset = offsetof(vxl_zeg, uniform)},
        {.name = "title",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_title<vxl_zeg>),
         .set = QOR_METHOD(set_title<vxl_zeg>),
         .ui = {.label = "Title"}},
        {.name = "t",
         .type = &_vxl_sym_symbol,
         .flags = flags,
         .get = QOR_METHOD(get_title<vxl_zeg>),
         .set = QOR_METHOD(set_title<vxl_zeg>)},
        {.name = "inlets",
         .type = &_vxl_sym_long,
         .flags = readonly,
         .get = QOR_METHOD(get_inlets),
         .ui = {.label = "Inlets"}},
        {.name = "outlets", .type = &_vxl_sym_long, .flags = readonly, .get = QOR_METHOD(get_outlets)},
        {.name = "name", .type = &_vxl_sym_symbol, .flags = readonly, .offset = offsetof(vxl_zeg, name)},
        {.name = "dirty",
         .type = &_vxl_sym_long,
         .flags = flags | vxl::attr_user_read_only | vxl::attr_read_only,
         .get = QOR_METHOD(get_dirty<vxl_zeg>)},
    };
    zeg_class = vxl::make_class(
        {"vxl_zeg", QOR_METHOD(zeg_new), QOR_METHOD(zeg_free), sizeof(vxl_zeg), QOR_A_NOTHING, methods, attrs});
    if (zeg_class) {
        if (void *mop = make_mop())
            vxl_class_addadornment(zeg_class, mop);
        vxl_class_method_addargsafe(zeg_class, "param", "param");
        vxl_class_register(zeg_class);
    }
    // Comes last because pix_init hands zeg_class to the wrapper's class.
    return pix_init();
}

// The functor registry: class set-up (a functor or operator class made from
// its rows, then set up as a functor), categories, lookups by short and
// qualified name, the default entries and the typed messages every functor
// answers, and the start-up step that sets up the built-in classes.
#include "functors/functors.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

extern "C" {
// These four stay null until vxl_functor_init interns them as its last step. The typed messages
// and the default entries below look methods up through them, so they work only after that, while
// class set-up interns the same names itself with gensym.
VXL_API qor_symbol *ps_evalfixed = nullptr;
VXL_API qor_symbol *ps_evalfloat32 = nullptr;
VXL_API qor_symbol *ps_evalfloat64 = nullptr;
VXL_API qor_symbol *ps_subfunctor = nullptr;
}

namespace {

// Size of the stack array in vxl_functor_eval_typed; atoms past it are ignored.
constexpr long max_eval_coords = 256;
constexpr size_t max_qualified = vxl::functor::longest_name + 1; // with the terminating zero

// Null until vxl_functor_init creates it, which also marks the start-up as done. A class is stored
// under two keys, its short name and "category.name".
qor_hashtab *functor_hashtab = nullptr;

// The class extras of a functor class.
#define REGISTRY_SYMBOLS(S, T)                                                                     \
    T(interface_extra, "functor_interface") T(category_extra, "functor_category") T(rows_extra, "functor_rows")
VXL_SYMBOLS(syms, REGISTRY_SYMBOLS);

// The built-in functor classes in set-up order, a class or a family of
// classes a row. The first class to claim a short name keeps it, so the
// order decides who owns "linear": the curve, set up first.
const vxl::init_row functor_inits[] = {
    {"vxl_functor_curve_linear", vxl_functor_curve_linear_init},
    {"vxl_functor_curve_cubicspline", vxl_functor_curve_cubicspline_init},
    {"the filters, bessel to triangle", vxl_functor_filter_init},
    {"vxl_functor_noise_cell", vxl_functor_noise_cell_init},
    {"vxl_functor_noise_checker", vxl_functor_noise_checker_init},
    {"vxl_functor_noise_distorted", vxl_functor_noise_distorted_init},
    {"vxl_functor_noise_gradient", vxl_functor_noise_gradient_init},
    {"vxl_functor_noise_simplex", vxl_functor_noise_simplex_init},
    {"vxl_functor_noise_sparse_convolution", vxl_functor_noise_sparse_convolution_init},
    {"vxl_functor_noise_value_convolution", vxl_functor_noise_value_convolution_init},
    {"vxl_functor_noise_value_cubicspline", vxl_functor_noise_value_cubicspline_init},
    {"vxl_functor_noise_voronoi", vxl_functor_noise_voronoi_init},
    {"the fractals, mono to turbulence", vxl_functor_fractal_init},
    {"the distances, chebychev to superquadratic", vxl_functor_distance_init},
    {"the transfers, bias to solarize", vxl_functor_transfer_init},
};

// The typed messages every registered functor answers.
const vxl::method_row typed_messages[] = {
    {"eval", QOR_METHOD(vxl_functor_eval_typed), QOR_A_GIMMEBACK},
    {"evaluate", QOR_METHOD(vxl_functor_eval_typed), QOR_A_GIMMEBACK},
    {"setattr", QOR_METHOD(vxl_functor_setattr), QOR_A_GIMME},
};

// Exact match only. A missing table, a null name and an unknown name all give null, so callers
// need no checks of their own before asking.
qor_class *stored(qor_symbol *name)
{
    void *c = nullptr;
    if (!functor_hashtab || !name || hashtab_lookup(functor_hashtab, name, &c) != QOR_ERR_NONE)
        return nullptr;
    return static_cast<qor_class *>(c);
}

// Symbols are interned, so comparing pointers compares names. A class without a category list
// carries nothing.
bool carries(qor_class *c, qor_symbol *category)
{
    auto *list = vxl_functor_getcategorylist(c);
    const long n = list ? linklist_getsize(list) : 0;
    for (long i = 0; i < n; ++i)
        if (linklist_getindex(list, i) == category)
            return true;
    return false;
}

// The name, then the text after each point from left to right.
qor_class *lookup_relaxed(qor_symbol *name)
{
    if (!name)
        return nullptr;
    if (qor_class *c = stored(name))
        return c;
    // For "a.b.cell" the whole name has been tried already; the loop then tries "b.cell" and
    // "cell". The first hit wins, so the longest stored ending decides.
    for (const char *p = std::strchr(name->s_name, '.'); p; p = std::strchr(p + 1, '.'))
        if (qor_class *c = stored(gensym(p + 1)))
            return c;
    return nullptr;
}

// The evaluation entries take a count and a raw coordinate pointer instead of atoms, hence
// QOR_A_CANT: they are fetched by name from C and not sent as typed messages.
void add_private(qor_class *c, qor_method m, const char *name)
{
    vxl_class_addmethod(c, m, name, QOR_A_CANT, 0);
}

// The dimension-specific names, bound to the general entry of their
// precision unless the class has its own.
void add_dimension_aliases(qor_class *c)
{
    static const char *const names[3][4] = {
        {"evalfixed", "evalfixed_1d", "evalfixed_2d", "evalfixed_3d"},
        {"evalfloat32", "evalfloat32_1d", "evalfloat32_2d", "evalfloat32_3d"},
        {"evalfloat64", "evalfloat64_1d", "evalfloat64_2d", "evalfloat64_3d"},
    };
    for (const auto &row : names) {
        // Null when the class lacks the general entry, and then the row adds nothing. The fixed
        // and float32 defaults must therefore be in place before this runs; float64 has no
        // default, so a class without it gets no float64 aliases.
        qor_method general = class_method(c, gensym(row[0]));
        for (int k = 1; k < 4; ++k)
            if (general && !class_method(c, gensym(row[k])))
                add_private(c, general, row[k]);
    }
}

// Copies the class's twelve evaluation entries into one table, so that a caller can evaluate
// without a lookup by name. It is a snapshot: a method added to the class afterwards does not
// appear in it, so this must follow the defaults and the aliases. Null when memory runs out.
functor_interface *make_interface(qor_class *c)
{
    auto *fi = new (std::nothrow) functor_interface{};
    if (!fi)
        return nullptr;
    auto get = [c](const char *name) { return class_method(c, gensym(name)); };
    // The target type comes from the slot itself, so each entry is cast to the signature its field
    // declares.
    auto as = [](qor_method m, auto &slot) { slot = vxl::method_as<std::remove_reference_t<decltype(slot)>>(m); };
    as(get("evalfixed"), fi->evalfixed);
    as(get("evalfixed_1d"), fi->evalfixed_1d);
    as(get("evalfixed_2d"), fi->evalfixed_2d);
    as(get("evalfixed_3d"), fi->evalfixed_3d);
    as(get("evalfloat32"), fi->evalfloat32);
    as(get("evalfloat32_1d"), fi->evalfloat32_1d);
    as(get("evalfloat32_2d"), fi->evalfloat32_2d);
    as(get("evalfloat32_3d"), fi->evalfloat32_3d);
    as(get("evalfloat64"), fi->evalfloat64);
    as(get("evalfloat64_1d"), fi->evalfloat64_1d);
    as(get("evalfloat64_2d"), fi->evalfloat64_2d);
    as(get("evalfloat64_3d"), fi->evalfloat64_3d);
    return fi;
}

vxl_functor_float64_fn float64_entry(void *ob)
{
    return vxl::method_as<vxl_functor_float64_fn>(object_getmethod(ob, ps_evalfloat64));
}

// What the host answers for a method no class has: a class without
// "subfunctor" is recognised by it.
qor_method placeholder_method()
{
    // Asked once, on first use, and kept for later comparisons.
    static qor_method m = vxl_object_getmethod(nullptr, nullptr);
    return m;
}

} // namespace

// Names only the three general entries; the dimension-specific names are filled in from them when
// the class is set up as a functor.
std::array<vxl::method_row, 3> vxl::functor::eval_methods(const eval_entries &e)
{
    return {{
        {"evalfixed", QOR_METHOD(e.fixed)},
        {"evalfloat32", QOR_METHOD(e.f32)},
        {"evalfloat64", QOR_METHOD(e.f64)},
    }};
}

qor_class *vxl::functor::register_functor_class(const vxl::class_spec &spec, const char *category, const char *name,
                                                 const row_entries *rows)
{
    qor_class *c = vxl::make_class(spec);
    if (c) {
        // Must come before vxl_class_register, since it still adds methods to the class. Its
        // result is not passed on: a class whose short name is taken is registered all the same.
        vxl_functor_setup_class(c, category, name);
        // Only the pointer is stored, so the rows must live as long as the class. The const is
        // cast away to fit the extra's type and restored in row_entries_of.
        if (rows)
            class_extra_store(c, syms().rows_extra, const_cast<row_entries *>(rows));
        vxl_class_register(c);
    }
    return c;
}

// Unlike a functor class, an operator class gets no category and no entry in the functor table, so
// the functor lookups do not find it. The adornment carrying its input and output counts has to be
// attached before registration.
qor_class *vxl::functor::register_operator_class(const vxl::class_spec &spec, long inputs, long outputs)
{
    qor_class *c = vxl::make_class(spec);
    if (c) {
        vxl_class_addadornment(c, vxl_object_new(_vxl_sym_vxl_mop, as_arg(inputs), as_arg(outputs)));
        vxl_class_register(c);
    }
    return c;
}

// The object must not be null, as its class is read directly. The result is null for a class
// registered without rows.
const vxl::functor::row_entries *vxl::functor::row_entries_of(void *ob)
{
    const qor_class *c = static_cast<qor_object *>(ob)->o_class;
    return static_cast<const row_entries *>(class_extra_lookup(c, syms().rows_extra));
}

bool vxl::functor::registered_name(std::string_view text)
{
    long count = 0;
    qor_symbol **keys = nullptr;
    if (!functor_hashtab || text.size() > longest_name ||
        hashtab_getkeys(functor_hashtab, &count, &keys) != QOR_ERR_NONE)
        return false;
    // Comparing with the text of the keys matches short and qualified names alike, and interns no
    // symbol for a name that turns out to be unknown.
    const bool found = std::any_of(keys, keys + count, [text](qor_symbol *k) { return text == k->s_name; });
    if (keys)
        sysmem_freeptr(keys);
    return found;
}

extern "C" {

// The first category creates the list and later ones are appended, so a class can belong to
// several. Repeats are not filtered out.
VXL_API vxl_err vxl_functor_addcategory(qor_class *c, qor_symbol *category)
{
    if (!c)
        return VXL_ERR_INVALID_PTR;
    auto *list = vxl_functor_getcategorylist(c);
    if (!list) {
        list = linklist_new();
        if (!list)
            return VXL_ERR_GENERIC;
        class_extra_store(c, syms().category_extra, list);
    }
    linklist_append(list, category);
    return VXL_ERR_NONE;
}

// This is the class's own list and not a copy, so callers must not free it.
VXL_API qor_linklist *vxl_functor_getcategorylist(qor_class *c)
{
    return c ? static_cast<qor_linklist *>(class_extra_lookup(c, syms().category_extra)) : nullptr;
}

VXL_API vxl_err vxl_functor_setup_class(qor_class *c, const char *category, const char *name)
{
    if (!c || !category || !name)
        return VXL_ERR_INVALID_PTR;
    // Done before the name check, so a class that loses its short name to an earlier one still
    // carries its category.
    vxl_functor_addcategory(c, gensym(category));
    qor_symbol *shortname = gensym(name);
    // The class stops here without default entries, aliases, typed messages or interface, and
    // without its qualified name in the table.
    if (stored(shortname))
        return VXL_ERR_NONE;
    char qualified[max_qualified];
    const int len = std::snprintf(qualified, sizeof qualified, "%s.%s", category, name);
    // snprintf returns the length the full text needs, so a result equal to the buffer size
    // already means that the last character was cut to make room for the zero.
    if (len < 0 || size_t(len) >= sizeof qualified) {
        vxl_object_error(nullptr, "vxl_functor_setup_class: name '%s.%s' is longer than %zu characters",
                         category, name, max_qualified - 1);
        return VXL_ERR_INVALID_PTR;
    }
    // A class need only supply evalfloat64: the defaults fetch that entry from the object at each
    // call and convert around it. The order from here on matters, as the aliases copy the general
    // entries and the interface then reads both.
    if (!class_method(c, gensym("evalfixed")))
        add_private(c, QOR_METHOD(vxl_functor_eval_fixed), "evalfixed");
    if (!class_method(c, gensym("evalfloat32")))
        add_private(c, QOR_METHOD(vxl_functor_eval_float32), "evalfloat32");
    add_dimension_aliases(c);
    vxl::add_methods(c, typed_messages);
    // If the interface cannot be allocated the class is still stored, and
    // vxl_functor_new_object_with_interface reports an error for it.
    if (functor_interface *fi = make_interface(c))
        class_extra_store(c, syms().interface_extra, fi);
    if (functor_hashtab) {
        hashtab_store(functor_hashtab, shortname, c);
        hashtab_store(functor_hashtab, gensym(qualified), c);
    }
    return VXL_ERR_NONE;
}

// The name must match a key exactly; a null category accepts any class.
VXL_API qor_class *vxl_functor_lookup(qor_symbol *category, qor_symbol *name)
{
    qor_class *c = stored(name);
    if (c && category && !carries(c, category))
        return nullptr;
    return c;
}

VXL_API vxl_err vxl_functor_new_object_with_interface(void **out_object, functor_interface **out_interface,
                                                      void *, qor_symbol *name)
{
    if (!out_object || !out_interface || !name)
        return VXL_ERR_INVALID_PTR;
    // Accepts a name with extra leading parts, unlike vxl_functor_lookup. The interface handed out
    // belongs to the class and is shared by its objects, while the new object is the caller's.
    qor_class *c = lookup_relaxed(name);
    if (!c)
        return VXL_ERR_INVALID_PTR;
    *out_object = vxl_object_new(class_nameget(c));
    if (!*out_object)
        return VXL_ERR_INVALID_PTR;
    *out_interface = static_cast<functor_interface *>(class_extra_lookup(c, syms().interface_extra));
    return *out_interface ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

VXL_API qor_linklist *vxl_functor_classlist_in_category(qor_symbol *category)
{
    if (!functor_hashtab)
        return nullptr;
    long count = 0;
    qor_symbol **keys = nullptr;
    if (hashtab_getkeys(functor_hashtab, &count, &keys) != QOR_ERR_NONE)
        return nullptr;
    qor_linklist *list = nullptr;
    for (long i = 0; i < count; ++i) {
        qor_class *c = vxl_functor_lookup(category, keys[i]);
        if (!c)
            continue;
        // The list is made at the first match, so a category without classes gives null and not an
        // empty list.
        if (!list && !(list = linklist_new()))
            break;
        linklist_append(list, c);
    }
    // Reached after a failed list allocation too, so the key array is released either way; the
    // symbols in it are not freed.
    if (keys)
        sysmem_freeptr(keys);
    return list;
}

VXL_API vxl_err vxl_functor_eval_typed(void *ob, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    auto f = vxl::method_as<vxl_functor_float32_fn>(object_getmethod(ob, ps_evalfloat32));
    // A negative count becomes 0 and 300 atoms are read as 256.
    const long n = argv ? std::clamp(argc, 0L, max_eval_coords) : 0;
    float c[max_eval_coords] = {};
    for (long i = 0; i < n; ++i)
        c[i] = float(atom_getfloat(argv + i));
    // A class without a float32 entry evaluates to 0, and the message still reports success.
    const float v = f ? f(ob, int32_t(n), c) : 0.0f;
    if (rv)
        atom_setfloat(rv, double(v));
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_functor_setattr(void *ob, qor_symbol *msg, long argc, qor_atom *argv)
{
    if (argc <= 0 || !argv)
        return VXL_ERR_GENERIC;
    qor_symbol *name = vxl_atom_getsym(argv);
    if (!name || name == _vxl_sym_nothing)
        return VXL_ERR_GENERIC;
    qor_method sub = vxl_object_getmethod(ob, ps_subfunctor);
    // The host may answer an unknown method with a non-null placeholder, so a null test alone
    // would take any object for one that holds subfunctors.
    if (sub && sub != placeholder_method()) {
        void *held = vxl_object_method(ob, ps_subfunctor, name);
        // With three atoms or more the first names a held functor and the rest go to it under the
        // same message: "distance weight 2" sends "weight 2" to the functor held as distance. With
        // two, as in "distance euclidean", there is no value left for an inner attribute, so the
        // object's own attribute is set.
        if (held && argc >= 3)
            return vxl_err_from_qor_err(object_method_typed(held, msg, argc - 1, argv + 1, nullptr));
    }
    return vxl_err_from_qor_err(object_attr_setvalueof(ob, name, argc - 1, argv + 1));
}

VXL_API int32_t vxl_functor_eval_fixed(void *ob, int32_t n, const int32_t *c)
{
    auto f = float64_entry(ob);
    return f ? vxl_functor_eval_fixed_with_float64(ob, n, c, f) : 0;
}

VXL_API float vxl_functor_eval_float32(void *ob, int32_t n, const float *c)
{
    auto f = float64_entry(ob);
    return f ? vxl_functor_eval_float32_with_float64(ob, n, c, f) : 0.0f;
}

long vxl_functor_init(void)
{
    if (functor_hashtab)
        return 0;
    // The table must exist before the classes are set up: set-up skips storing the names when
    // there is none, and those classes could not be looked up.
    functor_hashtab = hashtab_new(0);
    vxl::run_inits(functor_inits);
    vxl_functor_evaluate_init();
    vxl_functor_sampler_regular_init();
    ps_evalfixed = gensym("evalfixed");
    ps_evalfloat32 = gensym("evalfloat32");
    ps_evalfloat64 = gensym("evalfloat64");
    ps_subfunctor = gensym("subfunctor");
    return 0;
}

} // extern "C"

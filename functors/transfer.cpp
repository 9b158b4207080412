// The transfer functors: one-variable shaping functions, over a coordinate
// vector the product of the function at each coordinate. Every class is a
// row of one table (short name, attributes, defaults, setter rule, function)
// and one object layout; the functions are templates over float32 and
// float64 whose roundings are written out as conversions.
#include "functors/transfer.hpp"
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
#include "vexil/attr.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>

namespace vxl::functor {
namespace {

using transfer = transfer_object;
using namespace transfer_fns;

// The per-cell entry of one class. T selects the overload or instance of Fn::f, and the lambda
// hands it the typed object in place of the untyped pointer.
template <class Fn, class T> T eval(void *ob, int32_t n, const T *c)
{
    auto *o = static_cast<const transfer *>(ob);
    return scalar_product(ob, n, c, [o](void *, T x) { return Fn::f(o, x); });
}

// The shaping functions exist in float32 and float64 only, so the fixed-point entry goes through
// the float64 one.
template <class Fn> constexpr eval_entries entries_of()
{
    return {fixed_via_float64<eval<Fn, double>>, eval<Fn, float>, eval<Fn, double>};
}

// In set-up order.
constinit const transfer_kind kinds[] = {
    {"vxl_functor_transfer_bias", "bias", {"beta"}, {0.5}, 1, setter_rule::derived_k,
     entries_of<bias>(), &transfer_row_set::bias},
    {"vxl_functor_transfer_cubic", "cubic", {"a", "b", "c", "d"}, {0, 0, 3, -2}, 4, setter_rule::coefficient,
     entries_of<cubic>(), &transfer_row_set::cubic},
    {"vxl_functor_transfer_gain", "gain", {"beta"}, {0.5}, 1, setter_rule::derived_k,
     entries_of<gain>(), &transfer_row_set::gain},
    {"vxl_functor_transfer_linear", "linear", {"low", "high"}, {0, 1}, 2, setter_rule::ordered,
     entries_of<linear>(), &transfer_row_set::linear},
    {"vxl_functor_transfer_pulse", "pulse", {"low", "high"}, {0, 1}, 2, setter_rule::ordered,
     entries_of<pulse>(), &transfer_row_set::pulse},
    {"vxl_functor_transfer_quintic", "quintic", {"a", "b", "c", "d", "e", "f"}, {0, 0, 0, 10, -15, 6}, 6,
     setter_rule::coefficient, entries_of<quintic>(), &transfer_row_set::quintic},
    {"vxl_functor_transfer_saw", "saw", {}, {}, 0, setter_rule::plain, entries_of<saw>(), &transfer_row_set::saw},
    {"vxl_functor_transfer_sine", "sine", {}, {}, 0, setter_rule::plain,
     {sine_fixed, sine_float32, sine_float64}, nullptr, &sine_rows, sine_prepare},
    {"vxl_functor_transfer_smoothstep", "smoothstep", {"low", "high"}, {0, 1}, 2, setter_rule::ordered,
     entries_of<smoothstep>(), &transfer_row_set::smoothstep},
    {"vxl_functor_transfer_smoothpulse", "smoothpulse", {"startlow", "starthigh", "endlow", "endhigh"},
     {0, 0.1, 0.9, 1}, 4, setter_rule::ordered, entries_of<smoothpulse>(), &transfer_row_set::smoothpulse},
    {"vxl_functor_transfer_step", "step", {"threshold"}, {1}, 1, setter_rule::plain,
     entries_of<step>(), &transfer_row_set::step},
    {"vxl_functor_transfer_solarize", "solarize", {"threshold", "scale"}, {0.5, 2}, 2, setter_rule::plain,
     entries_of<solarize>(), &transfer_row_set::solarize},
};
// classes and transfer_constructors have this length and are indexed by table row, so a row's
// position ties its kind, class and constructor together.
constexpr size_t kind_count = std::size(kinds);
static_assert(kind_count == 12);

// Filled by vxl_functor_transfer_init; the constructors allocate from their slot, so the init has
// to come first.
qor_class *classes[kind_count] = {};
qor_class *cubic_class = nullptr;

// Writes the three copies of a parameter together, since the entries read whichever suits their
// precision: 0.5 is kept as 0.5, 0.5f and 0x8000. A copy left behind would make the precisions
// disagree.
void store(transfer *o, int i, double v)
{
    o->p[i] = v;
    o->p32[i] = float(v);
    o->pfix[i] = fixed::from_float(v);
}

void swap_params(transfer *o, int a, int b)
{
    std::swap(o->p[a], o->p[b]);
    std::swap(o->p32[a], o->p32[b]);
    std::swap(o->pfix[a], o->pfix[b]);
}

// Beta 0.25 gives k = 4 - 2 = 2, and bias at 0.5 is then 0.5 / (0.5 * 2 + 1) = 0.25. k32 is
// rounded from the float64 k, not worked from p32.
void derive(transfer *o)
{
    if (o->kind->rule != setter_rule::derived_k)
        return;
    o->k = 1 / o->p[0] - 2;
    o->k32 = float(o->k);
}

// The constructor takes no argument that could name its class, so the table row is compiled in and
// each class gets its own instance.
template <size_t I> void *transfer_new()
{
    auto *o = static_cast<transfer *>(vxl_object_alloc(classes[I]));
    if (!o)
        return nullptr;
    o->kind = &kinds[I];
    for (int i = 0; i < kinds[I].count; ++i)
        store(o, i, kinds[I].defaults[i]);
    o->k = 0; // beta 0.5 makes k 0
    o->k32 = 0;
    return o;
}

template <size_t... I> constexpr auto constructors(std::index_sequence<I...>)
{
    return std::array<void *(*)(), sizeof...(I)>{transfer_new<I>...};
}
constexpr auto transfer_constructors = constructors(std::make_index_sequence<kind_count>{});

void transfer_free(transfer *) {}

vxl_err transfer_set(transfer *o, vxl_attr_offset *attr, long argc, qor_atom *argv)
{
    if (!o || !attr || argc < 1 || !argv)
        return VXL_ERR_NONE;
    // One setter serves the parameters of each class: the attribute's offset gives the index. An
    // offset 16 bytes past p is parameter 2, endlow in smoothpulse.
    const int i = int((attr->offset - long(offsetof(transfer, p))) / long(sizeof(double)));
    if (i < 0 || i >= o->kind->count)
        return VXL_ERR_NONE;
    double v = vxl_atom_getfloat(argv);
    // Rounded before the comparison below, so that it is made against a value that went through
    // the same rounding.
    if (o->kind->rule == setter_rule::coefficient)
        v = float(v); // kept as its float32 value in both precisions
    if (same(v, o->p[i]))
        return VXL_ERR_NONE;
    store(o, i, v);
    // Linear with low 0 and high 1, given low 2, ends with low 1 and high 2: the new value moves
    // to the other attribute. Pairs are ordered separately; nothing here orders starthigh against
    // endlow.
    if (o->kind->rule == setter_rule::ordered)
        for (int a = 0; a + 1 < o->kind->count; a += 2)
            if (o->p[a] > o->p[a + 1])
                swap_params(o, a, a + 1);
    // Comes after the store because k is worked from p[0]; bias and gain read k and not beta, so a
    // missed update would leave them on the old curve.
    derive(o);
    return VXL_ERR_NONE;
}

} // namespace

const transfer_object *as_cubic(void *ob)
{
    // Compares class pointers, not names. The test of cubic_class gives null before the class is
    // registered, or if registering it failed.
    const bool is_cubic = ob && cubic_class && static_cast<qor_object *>(ob)->o_class == cubic_class;
    return is_cubic ? static_cast<const transfer_object *>(ob) : nullptr;
}

} // namespace vxl::functor

extern "C" long vxl_functor_transfer_init(void)
{
    using namespace vxl::functor;
    // One set is chosen for the whole table, so the classes with unit_rows take their row entries
    // from the same vector unit.
    const transfer_row_set &unit_rows = VXL_WIDEST_COPY(vxl::functor, transfer_rows);
    for (size_t i = 0; i < kind_count; ++i) {
        const transfer_kind &k = kinds[i];
        vxl::attr_row attrs[max_params] = {};
        for (int a = 0; a < k.count; ++a) // parameter a over element a of p
            attrs[a] = offset_attr(k.attrs[a], &_vxl_sym_float64, QOR_METHOD(transfer_set),
                                   offsetof(transfer, p) + size_t(a) * sizeof(double));
        // The span covers just the k.count attributes filled in above; saw and sine pass an empty
        // one. Sine has no unit_rows and hands over its own rows.
        classes[i] = register_functor_class({k.classname, QOR_METHOD(transfer_constructors[i]),
                                             QOR_METHOD(transfer_free), long(sizeof(transfer)), QOR_A_NOTHING,
                                             eval_methods(k.entries), std::span(attrs, size_t(k.count))},
                                            "transfer", k.name, k.unit_rows ? &(unit_rows.*k.unit_rows) : k.rows);
        // Sine allocates its fixed-point table here; its fixed-point entries give 0 without one. A
        // class that failed to register is passed over and the loop goes on.
        if (classes[i] && k.prepare)
            k.prepare();
        // The row is recognised by its unit_rows member, so as_cubic keeps working if the table is
        // reordered.
        if (k.unit_rows == &transfer_row_set::cubic)
            cubic_class = classes[i];
    }
    return 0;
}

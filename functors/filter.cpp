// The filter functors: reconstruction and smoothing kernels (filter.hpp).
// Every class is a row of one table over one object layout; its row entries
// are those of the widest vector unit present.
#include "functors/filter.hpp"
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
#include "functors/precision.hpp"
#include "numerics/fixed.hpp"
#include "vexil/attr.h"
#include "vexil/math.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>

namespace vxl::functor {
namespace {

using filter = filter_object;
using namespace filter_fns;

// Must run after each change to p. The kernels read these derived fields as they stand, next to p
// itself, so a stale one would mix old and new parameters. All classes share the layout, so each
// field is computed whichever kernel the object uses.
void derive(filter *f)
{
    const double w = f->p[width], bb = f->p[b], cc = f->p[c];
    const double h = w * 0.5;
    f->inv = 1 / w;
    f->w2 = h * h;
    f->half = h;
    f->half_fixed = fixed::from_float(h);
    f->d = 1 / (h * h);
    f->d_fixed = fixed::from_float(f->d);
    // gaussian takes this off exp(-alpha * sum of (2x / width)^2) and clamps at 0. With width 2.5
    // and alpha 1 it is exp(-6.25), about 0.0019, so on one axis the kernel reaches 0 at |x| =
    // 3.125, where 2x / width is 2.5.
    f->o = vxl_math_exp(-((f->p[alpha] * w) * w));
    f->width_fixed = fixed::from_float(w);
    // k[0..3] are the cubic, square, linear and constant terms for 1 < t <= 2, scaled by k[4];
    // k[5..7] are the cubic, square and constant terms for t <= 1, scaled by k[8]. With b = c =
    // 1/3 both pieces give 1/18 at t = 1, and the outer one gives 0 at t = 2. mitchell::k indexes
    // them by position, so the order matters.
    const double k[9] = {-bb - 6 * cc,         30 * cc + 6 * bb,         -48 * cc - 12 * bb,
                         24 * cc + 8 * bb,     1.0 / 6,                  (12 - 9 * bb) - 6 * cc,
                         (12 * bb - 18) + 6 * cc, 6 - 2 * bb,            1.0 / 6};
    std::copy(std::begin(k), std::end(k), f->k);
}

// The per-cell entries.
template <class K, class T> T whole(void *ob, int32_t n, const T *c)
{
    return whole_value<K>(static_cast<const filter *>(ob), n, c);
}

template <class K, class T> T separable(void *ob, int32_t n, const T *c)
{
    auto *o = static_cast<const filter *>(ob);
    return scalar_product(ob, n, c, [o](void *, T x) { return K::k(o, x); });
}

template <class K> constexpr eval_entries whole_entries()
{
    return {whole<K, int32_t>, whole<K, float>, whole<K, double>};
}

// 16.16 in 16.16, or through the entry of the precision the kernel works it in.
template <class K> constexpr eval_entries separable_entries()
{
    using F = typename K::fixed_in;
    // Of the four separable kernels, triangle takes this branch, lanczossinc and sinc go through
    // float32, and mitchell through float64.
    if constexpr (is_fixed<F>)
        return {separable<K, int32_t>, separable<K, float>, separable<K, double>};
    else if constexpr (std::is_same_v<F, float>)
        return {fixed_via_float32<separable<K, float>>, separable<K, float>, separable<K, double>};
    else
        return {fixed_via_float64<separable<K, double>>, separable<K, float>, separable<K, double>};
}

// Indexed by the param enum, so the order must stay width, alpha, b, c.
constexpr const char *param_names[param_count] = {"width", "alpha", "b", "c"};
// mitchell shows the most, three. A row with more parameters needs this raised, as it sizes attrs
// both here and in the init function.
constexpr size_t max_attrs = 3;

} // namespace

// Kept outside the unnamed namespace because filter.hpp declares it for filter_object::kind.
struct filter_kind {
    const char *classname;
    const char *name;       // short name
    double width;           // the initial width
    param attrs[max_attrs]; // the parameters the class shows, in order
    size_t count;
    eval_entries entry;
    // A pointer to member, so that the table can be a compile-time constant while the unit's set
    // is picked at set-up.
    row_entries filter_row_set::*unit_rows; // the class's row entries in the chosen unit's set
};

namespace {

// In set-up order.
constinit const filter_kind kinds[] = {
    {"vxl_functor_filter_bessel", "bessel", 6.4766, {width}, 1, whole_entries<bessel>(), &filter_row_set::bessel},
    {"vxl_functor_filter_box", "box", 2.0, {width}, 1, whole_entries<box>(), &filter_row_set::box},
    {"vxl_functor_filter_catmullrom", "catmullrom", 1.0, {width}, 1, whole_entries<catmullrom>(),
     &filter_row_set::catmullrom},
    {"vxl_functor_filter_disk", "disk", 2.0, {width}, 1, whole_entries<disk>(), &filter_row_set::disk},
    {"vxl_functor_filter_gaussian", "gaussian", 2.5, {width, alpha}, 2, whole_entries<gaussian>(),
     &filter_row_set::gaussian},
    {"vxl_functor_filter_lanczossinc", "lanczossinc", 2.0, {width, alpha}, 2, separable_entries<lanczossinc>(),
     &filter_row_set::lanczossinc},
    {"vxl_functor_filter_mitchell", "mitchell", 2.0, {width, b, c}, 3, separable_entries<mitchell>(),
     &filter_row_set::mitchell},
    {"vxl_functor_filter_sinc", "sinc", 2.0, {width, alpha}, 2, separable_entries<sinc>(), &filter_row_set::sinc},
    {"vxl_functor_filter_triangle", "triangle", 2.0, {width}, 1, separable_entries<triangle>(),
     &filter_row_set::triangle},
};
constexpr size_t kind_count = std::size(kinds);
static_assert(kind_count == 9);

// Filled by vxl_functor_filter_init, in the order of kinds; filter_new reads its own slot, so
// set-up has to come first.
qor_class *classes[kind_count] = {};

// A constructor takes no arguments that could tell it its class, so each row of kinds gets its own
// instantiation, with the index compiled in.
template <size_t I> void *filter_new()
{
    auto *o = static_cast<filter *>(vxl_object_alloc(classes[I]));
    if (!o)
        return nullptr;
    o->kind = &kinds[I];
    o->p[width] = kinds[I].width;
    // Set even where the class does not show them, since derive reads all four parameters.
    o->p[alpha] = 1.0;
    o->p[b] = 1.0 / 3;
    o->p[c] = 1.0 / 3;
    derive(o);
    return o;
}

template <size_t... I> constexpr auto constructors(std::index_sequence<I...>)
{
    return std::array<void *(*)(), sizeof...(I)>{filter_new<I>...};
}
constexpr auto filter_constructors = constructors(std::make_index_sequence<kind_count>{});

void filter_free(filter *) {}

// One setter serves every parameter of every class: the attribute's offset tells which element of
// p is meant. Missing arguments and offsets outside p are ignored without an error.
vxl_err filter_set(filter *o, vxl_attr_offset *attr, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    if (!attr || argc < 1 || !argv)
        return VXL_ERR_NONE;
    // The inverse of param_attr: b sits 16 bytes into p, and 16 / 8 gives index 2.
    const long i = (attr->offset - long(offsetof(filter, p))) / long(sizeof(double));
    if (i < 0 || i >= param_count)
        return VXL_ERR_NONE;
    const double v = vxl_atom_getfloat(argv);
    if (same(v, o->p[i]))
        return VXL_ERR_NONE;
    o->p[i] = v;
    derive(o);
    return VXL_ERR_NONE;
}

// The attribute of a parameter, over its element of p.
vxl::attr_row param_attr(param i)
{
    return offset_attr(param_names[i], &_vxl_sym_float64, QOR_METHOD(filter_set),
                       offsetof(filter, p) + size_t(i) * sizeof(double));
}

} // namespace
} // namespace vxl::functor

extern "C" long vxl_functor_filter_init(void)
{
    using namespace vxl::functor;
    const filter_row_set &unit_rows = VXL_WIDEST_COPY(vxl::functor, filter_rows);
    for (size_t i = 0; i < kind_count; ++i) {
        const filter_kind &k = kinds[i];
        // Only the first k.count elements are filled and passed on; the rest stay zeroed.
        vxl::attr_row attrs[max_attrs] = {};
        std::transform(k.attrs, k.attrs + k.count, attrs, param_attr);
        classes[i] = register_functor_class({k.classname, QOR_METHOD(filter_constructors[i]), QOR_METHOD(filter_free),
                                             long(sizeof(filter)), QOR_A_NOTHING, eval_methods(k.entry),
                                             std::span(attrs, k.count)},
                                            "filter", k.name, &(unit_rows.*k.unit_rows));
    }
    return 0;
}

// The distance functors: the length of a coordinate vector under seven
// metrics. Every class is a row of one table (class, short name, attribute,
// which entries are native and which go through a converter) over one object
// layout; the native entries are one template per metric over float32 and
// float64.
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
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

constexpr int max_weights = 32;

// One layout for every distance class: the radii or coefficients of the
// weighted metrics, or the minkovsky exponent in values[0].
struct distance {
    qor_object ob;
    double values[max_weights];
    double inverse; // minkovsky: 1 / exponent
};

// A count below 1 reads no coordinate: the metrics then give their empty
// value 0.
struct largest {
    template <class T> static T f(const distance *, long n, const T *c)
    {
        T m = 0;
        for (long i = 0; i < n; ++i)
            m = std::max(m, std::abs(c[i]));
        return m;
    }
};

struct squares {
    template <class T> static T f(const distance *, long n, const T *c)
    {
        T s = 0;
        for (long i = 0; i < n; ++i)
            s += c[i] * c[i];
        return s;
    }
};

// The float32 root is taken of the sum widened, then narrowed.
struct root {
    template <class T> static T f(const distance *o, long n, const T *c)
    {
        return T(vxl_math_sqrt(double(squares::f(o, n, c))));
    }
};

struct manhattan {
    static double f(const distance *, long n, const double *c)
    {
        double s = 0;
        for (long i = 0; i < n; ++i)
            s += std::abs(c[i]);
        return s;
    }
};

// The weighted metrics have 32 weights: coordinates past them are not read.
struct radial {
    static double f(const distance *o, long n, const double *c)
    {
        double s = 0;
        for (long i = 0; i < std::min<long>(n, max_weights); ++i)
            s += std::abs(c[i]) * o->values[i];
        return s;
    }
};

struct superquadratic {
    static double f(const distance *o, long n, const double *c)
    {
        double s = 0;
        for (long i = 0; i < std::min<long>(n, max_weights); ++i)
            s += vxl_math_pow(std::abs(c[i]), o->values[i]);
        return s;
    }
};

// Exponents 0.5 and 4 by square roots, the others by the power function.
struct minkovsky {
    static double f(const distance *o, long n, const double *c)
    {
        const double e = o->values[0];
        double s = 0;
        if (e == 0.5) {
            for (long i = 0; i < n; ++i)
                s += vxl_math_sqrt(std::abs(c[i]));
            return s * s;
        }
        if (e == 4) {
            for (long i = 0; i < n; ++i)
                s += (c[i] * c[i]) * (c[i] * c[i]);
            return vxl_math_sqrt(vxl_math_sqrt(s));
        }
        for (long i = 0; i < n; ++i)
            s += vxl_math_pow(std::abs(c[i]), e);
        return vxl_math_pow(s, o->inverse);
    }
};

template <class M, class T> T native(void *ob, int32_t n, const T *c)
{
    return M::f(static_cast<const distance *>(ob), n, c);
}

// Native in both float precisions, fixed point through float32.
template <class M> constexpr eval_entries float_native()
{
    return {fixed_via_float32<native<M, float>>, native<M, float>, native<M, double>};
}

// Native in float64 only, the others through it.
template <class M> constexpr eval_entries float64_native()
{
    return {fixed_via_float64<native<M, double>>, float32_via_float64<native<M, double>>, native<M, double>};
}

enum class weights { none, array, exponent };

struct distance_kind {
    const char *classname;
    const char *name; // short name
    const char *attr; // null for none
    weights kind;
    double initial; // of every weight
    eval_entries entry;
};

// In set-up order.
constinit const distance_kind kinds[] = {
    {"vxl_functor_distance_chebychev", "chebychev", nullptr, weights::none, 0, float_native<largest>()},
    {"vxl_functor_distance_euclidean", "euclidean", nullptr, weights::none, 0, float_native<root>()},
    {"vxl_functor_distance_euclidean_squared", "euclidean.squared", nullptr, weights::none, 0,
     float_native<squares>()},
    {"vxl_functor_distance_manhattan", "manhattan", nullptr, weights::none, 0, float64_native<manhattan>()},
    {"vxl_functor_distance_manhattan_radial", "manhattan.radial", "radius", weights::array, 0.5,
     float64_native<radial>()},
    {"vxl_functor_distance_minkovsky", "minkovsky", "exponent", weights::exponent, 0.5, float64_native<minkovsky>()},
    {"vxl_functor_distance_superquadratic", "superquadratic", "coefficients", weights::array, 1.0,
     float64_native<superquadratic>()},
};
constexpr size_t kind_count = std::size(kinds);
static_assert(kind_count == 7);

qor_class *classes[kind_count] = {};
qor_class *squares_class = nullptr;

template <size_t I> void *distance_new()
{
    auto *o = static_cast<distance *>(vxl_object_alloc(classes[I]));
    if (!o)
        return nullptr;
    std::fill(std::begin(o->values), std::end(o->values), kinds[I].initial);
    o->inverse = 1 / o->values[0];
    return o;
}

template <size_t... I> constexpr auto constructors(std::index_sequence<I...>)
{
    return std::array<void *(*)(), sizeof...(I)>{distance_new<I>...};
}
constexpr auto distance_constructors = constructors(std::make_index_sequence<kind_count>{});

void distance_free(distance *) {}

vxl_err set_weights(distance *o, void *, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    store_array(o->values, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_exponent(distance *o, void *, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double e = vxl_atom_getfloat(argv);
    if (same(e, o->values[0]))
        return VXL_ERR_NONE;
    o->values[0] = e;
    o->inverse = 1 / e;
    return VXL_ERR_NONE;
}

// The attribute of the class's weights: the plain metrics have none.
vxl::attr_row weight_attr(const distance_kind &k)
{
    if (k.kind == weights::exponent)
        return offset_attr(k.attr, &_vxl_sym_float64, QOR_METHOD(set_exponent), offsetof(distance, values));
    return array_attr(k.attr, QOR_METHOD(set_weights), offsetof(distance, values));
}

} // namespace

bool sums_squares(void *ob)
{
    return ob && squares_class && static_cast<qor_object *>(ob)->o_class == squares_class;
}

} // namespace vxl::functor

extern "C" long vxl_functor_distance_init(void)
{
    using namespace vxl::functor;
    for (size_t i = 0; i < kind_count; ++i) {
        const distance_kind &k = kinds[i];
        const vxl::attr_row weight[] = {weight_attr(k)};
        classes[i] = register_functor_class({k.classname, QOR_METHOD(distance_constructors[i]),
                                             QOR_METHOD(distance_free), long(sizeof(distance)), QOR_A_NOTHING,
                                             eval_methods(k.entry), std::span(weight, k.attr ? 1 : 0)},
                                            "distance", k.name);
        if (k.entry.f64 == native<squares, double>)
            squares_class = classes[i];
    }
    return 0;
}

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
#include <string>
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

template <class M> int32_t fixed_via_float32(void *ob, int32_t n, const int32_t *c)
{
    return vxl_functor_eval_fixed_with_float32(ob, n, c, native<M, float>);
}

template <class M> int32_t fixed_via_float64(void *ob, int32_t n, const int32_t *c)
{
    return vxl_functor_eval_fixed_with_float64(ob, n, c, native<M, double>);
}

template <class M> float float32_via_float64(void *ob, int32_t n, const float *c)
{
    return vxl_functor_eval_float32_with_float64(ob, n, c, native<M, double>);
}

struct entries {
    vxl_functor_fixed_fn fixed;
    vxl_functor_float32_fn f32;
    vxl_functor_float64_fn f64;
};

// Native in both float precisions, fixed point through float32.
template <class M> constexpr entries float_native()
{
    return {fixed_via_float32<M>, native<M, float>, native<M, double>};
}

// Native in float64 only, the others through it.
template <class M> constexpr entries float64_native()
{
    return {fixed_via_float64<M>, float32_via_float64<M>, native<M, double>};
}

enum class weights { none, array, exponent };

struct distance_kind {
    const char *name;   // short name
    const char *suffix; // class name after "vxl_functor_distance_"
    const char *attr;   // null for none
    weights kind;
    double initial; // of every weight
    entries entry;
};

// In set-up order.
constinit const distance_kind kinds[] = {
    {"chebychev", "chebychev", nullptr, weights::none, 0, float_native<largest>()},
    {"euclidean", "euclidean", nullptr, weights::none, 0, float_native<root>()},
    {"euclidean.squared", "euclidean_squared", nullptr, weights::none, 0, float_native<squares>()},
    {"manhattan", "manhattan", nullptr, weights::none, 0, float64_native<manhattan>()},
    {"manhattan.radial", "manhattan_radial", "radius", weights::array, 0.5, float64_native<radial>()},
    {"minkovsky", "minkovsky", "exponent", weights::exponent, 0.5, float64_native<minkovsky>()},
    {"superquadratic", "superquadratic", "coefficients", weights::array, 1.0, float64_native<superquadratic>()},
};
constexpr size_t kind_count = std::size(kinds);
static_assert(kind_count == 7);

qor_class *classes[kind_count] = {};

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

long setup(size_t index)
{
    const distance_kind &k = kinds[index];
    const std::string classname = std::string("vxl_functor_distance_") + k.suffix;
    qor_class *c = vxl_class_new(classname.c_str(), QOR_METHOD(distance_constructors[index]),
                                 QOR_METHOD(distance_free), long(sizeof(distance)), 0);
    classes[index] = c;
    if (!c)
        return 0;
    if (k.kind == weights::array)
        add_array_attr(c, k.attr, 0, QOR_METHOD(set_weights), offsetof(distance, values));
    else if (k.kind == weights::exponent)
        add_offset_attr(c, k.attr, _vxl_sym_float64, 0, QOR_METHOD(set_exponent), offsetof(distance, values));
    vxl_class_addmethod(c, QOR_METHOD(k.entry.fixed), "evalfixed", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(k.entry.f32), "evalfloat32", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(k.entry.f64), "evalfloat64", QOR_A_CANT, 0);
    vxl_functor_setup_class(c, "distance", k.name);
    vxl_class_register(c);
    return 0;
}

} // namespace
} // namespace vxl::functor

extern "C" {

long vxl_functor_distance_chebychev_init(void)
{
    return vxl::functor::setup(0);
}

long vxl_functor_distance_euclidean_init(void)
{
    return vxl::functor::setup(1);
}

long vxl_functor_distance_euclidean_squared_init(void)
{
    return vxl::functor::setup(2);
}

long vxl_functor_distance_manhattan_init(void)
{
    return vxl::functor::setup(3);
}

long vxl_functor_distance_manhattan_radial_init(void)
{
    return vxl::functor::setup(4);
}

long vxl_functor_distance_minkovsky_init(void)
{
    return vxl::functor::setup(5);
}

long vxl_functor_distance_superquadratic_init(void)
{
    return vxl::functor::setup(6);
}

} // extern "C"

// The filter functors: reconstruction and smoothing kernels. Five are
// functions of the whole coordinate vector (bessel, box, catmullrom, disk,
// gaussian), four the product of a one-coordinate kernel (lanczossinc,
// mitchell, sinc, triangle). Every class is a row of one table over one
// object layout; each kernel is one template over float32 and float64 whose
// roundings are written out as conversions, and the fixed-point entries that
// work in float32 read their 16.16 coordinates through the same template.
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

constexpr double pi = 3.141592653589793;

enum param { width, alpha, b, c, param_count };

struct filter_kind;

// One layout for every filter class: the attributes, then what each class
// derives from them.
struct filter {
    qor_object ob;
    const filter_kind *kind;
    double p[param_count];
    double inv;  // 1 / width
    double w2;   // bessel: (width / 2)^2
    double half; // box: width / 2
    double d;    // disk: 1 / (width / 2)^2
    double o;    // gaussian: exp(-alpha width^2), the value taken off so the kernel ends at 0
    double k[9]; // mitchell: the two cubic pieces
    int32_t half_fixed, width_fixed, d_fixed;
};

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
    f->o = vxl_math_exp(-((f->p[alpha] * w) * w));
    f->width_fixed = fixed::from_float(w);
    const double k[9] = {-bb - 6 * cc,         30 * cc + 6 * bb,         -48 * cc - 12 * bb,
                         24 * cc + 8 * bb,     1.0 / 6,                  (12 - 9 * bb) - 6 * cc,
                         (12 * bb - 18) + 6 * cc, 6 - 2 * bb,            1.0 / 6};
    std::copy(std::begin(k), std::end(k), f->k);
}

// A coordinate in the kernel's precision: 16.16 becomes float32 by scaling.
template <class T, class In> T load(In v)
{
    if constexpr (is_fixed<In>)
        return T(float(v) * fixed::to_float32);
    else
        return T(v);
}

// ---- kernels of the whole vector: f<T>(filter, n, coordinates of type In) ----

struct bessel {
    static constexpr bool fixed_native = false;
    static double value(double r2, double s)
    {
        if (!(s < 1))
            return 0;
        const double r = vxl_math_sqrt(r2);
        if (r == 0)
            return pi;
        return vxl_math_j1(pi * r) * (2 * vxl_math_cos(vxl_math_sqrt(s) * (pi / 2))) / r;
    }
    template <class T, class In> static T f(const filter *o, long n, const In *c)
    {
        const T w2 = T(o->w2);
        T r2 = 0, s = 0;
        for (long i = 0; i < n; ++i) {
            const T x = load<T>(c[i]);
            const T sq = x * x;
            r2 += sq;
            s += sq / w2;
        }
        return T(value(r2, s));
    }
};

// No coordinates pass every test, so the empty box is 1.
struct box {
    static constexpr bool fixed_native = true;
    template <class T, class In> static T f(const filter *o, long n, const In *c)
    {
        for (long i = 0; i < n; ++i) {
            if constexpr (is_fixed<T>) {
                if (!(std::abs(int64_t(c[i])) <= o->half_fixed))
                    return 0;
            } else if (!(double(std::abs(c[i])) <= o->half)) {
                return 0;
            }
        }
        return is_fixed<T> ? T(fixed::one) : T(1);
    }
};

// L is summed in float64 and rounded to the precision after each addition.
struct catmullrom {
    static constexpr bool fixed_native = false;
    template <class T, class In> static T f(const filter *o, long n, const In *c)
    {
        T l = 0, q = 0;
        for (long i = 0; i < n; ++i) {
            const double x = double(load<T>(c[i])) * o->inv;
            l = T(double(l) + std::abs(x));
            const T xt = T(x);
            q += xt * xt;
        }
        if (l >= T(2))
            return 0;
        if (l < T(1))
            return (q * T(-5) + l * T(3) * q) + T(2);
        return (l * T(-8) + (q * T(5) - l * q)) + T(4);
    }
};

// The 16.16 terms stay non-negative, so the sum stops as soon as it reaches
// 1; a product that would pass 64 bits is past it already.
struct disk {
    static constexpr bool fixed_native = true;
    template <class T, class In> static T f(const filter *o, long n, const In *c)
    {
        if constexpr (is_fixed<T>) {
            int64_t s = 0;
            for (long i = 0; i < n && s < fixed::one; ++i) {
                const int64_t sq = (int64_t(c[i]) * c[i]) >> 16;
                if (o->d_fixed != 0 && sq > INT64_MAX / o->d_fixed)
                    return 0;
                s += (sq * o->d_fixed) >> 16;
            }
            return s < fixed::one ? fixed::one : 0;
        } else {
            const T d = T(o->d);
            T s = 0;
            for (long i = 0; i < n; ++i)
                s += (c[i] * c[i]) * d;
            return s < T(1) ? T(1) : T(0);
        }
    }
};

// The quotient by width is formed in float64, the exponential rounded to the
// precision, and o taken off in float64.
// A sum of one term per coordinate, finished: rows form the terms of
// constant columns once.
struct gaussian {
    static constexpr bool fixed_native = false;
    template <class T, class In> static T term(const filter *o, In c)
    {
        const T x = load<T>(c);
        const T q = T(double(x + x) / o->p[width]);
        return q * q;
    }
    template <class T> static T finish(const filter *o, T s)
    {
        const T e = T(vxl_math_exp(-(double(s) * o->p[alpha])));
        const T v = T(double(e) - o->o);
        return v < 0 ? T(0) : v;
    }
    template <class T, class In> static T f(const filter *o, long n, const In *c)
    {
        T s = 0;
        for (long i = 0; i < n; ++i)
            s += term<T>(o, c[i]);
        return finish(o, s);
    }
};

template <class K, class T> T whole(void *ob, int32_t n, const T *c)
{
    return K::template f<T>(static_cast<const filter *>(ob), n, c);
}

template <class K> int32_t whole_fixed(void *ob, int32_t n, const int32_t *c)
{
    auto *o = static_cast<const filter *>(ob);
    if constexpr (K::fixed_native)
        return K::template f<int32_t>(o, n, c);
    else
        return fixed::from_float(K::template f<float>(o, n, c));
}

// ---- one-coordinate kernels: k<T>(filter, x) ----

struct lanczossinc {
    template <class T> static T k(const filter *o, T x)
    {
        const T t = T(std::abs(double(x) * o->inv));
        if (double(t) < 1e-5)
            return 1;
        if (t > T(1))
            return 0;
        const double u = T(double(t) * pi);
        const double a = o->p[alpha];
        return T(vxl_math_sin(u) / u) * T(vxl_math_sin(a * u) / (a * u));
    }
};

struct mitchell {
    template <class T> static T k(const filter *o, T x)
    {
        const T t = T(std::abs(double(x + x) * o->inv));
        if (t > T(2))
            return 0;
        const double u = t;
        const double *k = o->k;
        if (t > T(1))
            return T(((u * k[2] + (k[1] * u * u + k[0] * u * u * u)) + k[3]) * k[4]);
        return T(((k[6] * u * u + k[5] * u * u * u) + k[7]) * k[8]);
    }
};

struct sinc {
    template <class T> static T k(const filter *o, T x)
    {
        const T t = T(std::abs(double(x) * o->inv));
        if (t < T(1e-5))
            return 1;
        const double u = T(double(t) * pi);
        const double a = o->p[alpha];
        return T(vxl_math_sin(a * u) / (u * a));
    }
};

// The peak is the width, not 1.
struct triangle {
    template <class T> static T k(const filter *o, T x)
    {
        if constexpr (is_fixed<T>) {
            const int64_t v = int64_t(o->width_fixed) - std::abs(int64_t(x));
            return v < 0 ? 0 : int32_t(v);
        } else {
            const T v = T(o->p[width] - std::abs(double(x)));
            return v < 0 ? T(0) : v;
        }
    }
};

template <class K, class T> T separable(void *ob, int32_t n, const T *c)
{
    auto *o = static_cast<const filter *>(ob);
    return scalar_product(ob, n, c, [o](void *, T x) { return K::k(o, x); });
}

template <class K, class T> void separable_rows(void *ob, const run<T> &r, T *out)
{
    auto *o = static_cast<const filter *>(ob);
    product_rows(ob, r, out, [o](void *, T x) { return K::k(o, x); });
}

template <class K> constexpr eval_entries whole_entries()
{
    return {whole_fixed<K>, whole<K, float>, whole<K, double>};
}

template <class K, vxl_functor_fixed_fn Fixed> constexpr eval_entries separable_entries()
{
    return {Fixed, separable<K, float>, separable<K, double>};
}

// The rows of a kernel that sums one term per coordinate (in T, the
// coordinates of type In): a constant column's term is formed once, the
// sum still taken in coordinate order. 16.16 is worked in float32.
template <class K, class In> void summed_rows(void *ob, const run<In> &r, In *out)
{
    using T = std::conditional_t<is_fixed<In>, float, In>;
    auto *o = static_cast<const filter *>(ob);
    T sums[run_tile];
    for (int64_t first = 0; first < r.count; first += run_tile) {
        const int64_t m = std::min(run_tile, r.count - first);
        std::fill(sums, sums + m, T(0));
        for (int d = 0; d < r.n; ++d) {
            if (r.constant(d)) {
                const T t = K::template term<T>(o, r.at[d][0]);
                for (int64_t i = 0; i < m; ++i)
                    sums[i] += t;
            } else {
                for (int64_t i = 0; i < m; ++i)
                    sums[i] += K::template term<T>(o, r.coord(d, first + i));
            }
        }
        for (int64_t i = 0; i < m; ++i) {
            const T v = K::finish(o, sums[i]);
            if constexpr (is_fixed<In>)
                out[first + i] = fixed::from_float(v);
            else
                out[first + i] = v;
        }
    }
}

template <class K>
constexpr row_entries summed_rows_of = {summed_rows<K, int32_t>, summed_rows<K, float>, summed_rows<K, double>};

template <class K>
constexpr row_entries whole_rows = {rows_by_point<int32_t, whole_fixed<K>>, rows_by_point<float, whole<K, float>>,
                                    rows_by_point<double, whole<K, double>>};

template <class K, row_fn<int32_t> Fixed>
constexpr row_entries separable_rows_of = {Fixed, separable_rows<K, float>, separable_rows<K, double>};

constexpr const char *param_names[param_count] = {"width", "alpha", "b", "c"};
constexpr size_t max_attrs = 3;

struct filter_kind {
    const char *classname;
    const char *name;       // short name
    double width;           // the initial width
    param attrs[max_attrs]; // the parameters the class shows, in order
    size_t count;
    eval_entries entry;
    const row_entries *rows;
};

// In set-up order.
constinit const filter_kind kinds[] = {
    {"vxl_functor_filter_bessel", "bessel", 6.4766, {width}, 1, whole_entries<bessel>(), &whole_rows<bessel>},
    {"vxl_functor_filter_box", "box", 2.0, {width}, 1, whole_entries<box>(), &whole_rows<box>},
    {"vxl_functor_filter_catmullrom", "catmullrom", 1.0, {width}, 1,
     whole_entries<catmullrom>(), &whole_rows<catmullrom>},
    {"vxl_functor_filter_disk", "disk", 2.0, {width}, 1, whole_entries<disk>(), &whole_rows<disk>},
    {"vxl_functor_filter_gaussian", "gaussian", 2.5, {width, alpha}, 2,
     whole_entries<gaussian>(), &summed_rows_of<gaussian>},
    {"vxl_functor_filter_lanczossinc", "lanczossinc", 2.0, {width, alpha}, 2,
     separable_entries<lanczossinc, fixed_via_float32<separable<lanczossinc, float>>>(),
     &separable_rows_of<lanczossinc, rows_via<int32_t, float, separable_rows<lanczossinc, float>>>},
    {"vxl_functor_filter_mitchell", "mitchell", 2.0, {width, b, c}, 3,
     separable_entries<mitchell, fixed_via_float64<separable<mitchell, double>>>(),
     &separable_rows_of<mitchell, rows_via<int32_t, double, separable_rows<mitchell, double>>>},
    {"vxl_functor_filter_sinc", "sinc", 2.0, {width, alpha}, 2,
     separable_entries<sinc, fixed_via_float32<separable<sinc, float>>>(),
     &separable_rows_of<sinc, rows_via<int32_t, float, separable_rows<sinc, float>>>},
    {"vxl_functor_filter_triangle", "triangle", 2.0, {width}, 1,
     separable_entries<triangle, separable<triangle, int32_t>>(),
     &separable_rows_of<triangle, separable_rows<triangle, int32_t>>},
};
constexpr size_t kind_count = std::size(kinds);
static_assert(kind_count == 9);

qor_class *classes[kind_count] = {};

template <size_t I> void *filter_new()
{
    auto *o = static_cast<filter *>(vxl_object_alloc(classes[I]));
    if (!o)
        return nullptr;
    o->kind = &kinds[I];
    o->p[width] = kinds[I].width;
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

vxl_err filter_set(filter *o, vxl_attr_offset *attr, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    if (!attr || argc < 1 || !argv)
        return VXL_ERR_NONE;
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
    for (size_t i = 0; i < kind_count; ++i) {
        const filter_kind &k = kinds[i];
        vxl::attr_row attrs[max_attrs] = {};
        std::transform(k.attrs, k.attrs + k.count, attrs, param_attr);
        classes[i] = register_functor_class({k.classname, QOR_METHOD(filter_constructors[i]), QOR_METHOD(filter_free),
                                             long(sizeof(filter)), QOR_A_NOTHING, eval_methods(k.entry),
                                             std::span(attrs, k.count)},
                                            "filter", k.name, k.rows);
    }
    return 0;
}

// "noise.gradient": lattice gradient noise of 1 to 16 dimensions. The
// corners of the cell are visited in binary counting order and blended as
// they come, one pending value per dimension, so no table of 2^n values is
// kept; one template serves the three precisions and, with the count fixed
// at compile time, the one-, two- and three-dimensional cases.
#include "core/random.hpp"
#include "functors/functors.hpp"
#include "functors/noise/gradient.hpp"
#include "vexil/error.h"
#include "vexil/math.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/random.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>

namespace vxl::noise {
namespace {

qor_class *gradient_class = nullptr;

static_assert(std::is_standard_layout_v<gradient>);

void free_directions(directions *d)
{
    if (!d)
        return;
    vxl_functor_combined_dynarray_destroy(&d->v);
    delete d;
}

void discard_directions(gradient *g)
{
    for (auto &slot : g->dirs)
        free_directions(slot.take());
}

// Past three coordinates: kept out of line with a frame of its own, so that
// the common cases' frame stays small and in registers.
template <class P> [[gnu::noinline]] P raw_any(gradient *g, int32_t n, const P *x)
{
    const gradient_frame<P> fr = open_frame<P>(g, n, true);
    return raw<P, 0>(fr, fr.w, x);
}

// N coordinates, the cubic's weights apart from the other filters'.
// Flattened: with both copies inline the compiler would call the corner
// tree and the cell out of line.
template <class P, int N> [[gnu::flatten]] P raw_of(const gradient_frame<P> &fr, const P *x)
{
    return fr.w.cubic ? raw<P, N>(fr, cubic_weights<P>(fr.w), x) : raw<P, N>(fr, fr.w, x);
}

// Every count, filter and precision, with the tables built here when missing:
// the general entries, which the units' float entries leave every case but
// their short path to.
template <class P> [[gnu::noinline]] P gradient_any(void *ob, int32_t n, const P *x)
{
    auto *g = static_cast<gradient *>(ob);
    const gradient_frame<P> fr = open_frame<P>(g, n, x != nullptr);
    if (!fr.d)
        return fr.fixed_value;
    P r;
    switch (fr.m) {
    case 1:
        r = raw_of<P, 1>(fr, x);
        break;
    case 2:
        r = raw_of<P, 2>(fr, x);
        break;
    case 3:
        r = raw_of<P, 3>(fr, x);
        break;
    default:
        r = raw_any<P>(g, n, x);
        break;
    }
    return map_signed(g->c.p, r);
}

// N fixed-point coordinates over built tables and the cubic filter, in a
// function of its own and with no call on its way, so that it needs no saved
// register and no frame; anything else goes on to gradient_any. Called with
// the entry's arguments (n is N), so that the entry jumps here as it is.
template <int N> [[gnu::noinline, gnu::flatten]] int32_t gradient_leaf(void *ob, int32_t, const int32_t *x)
{
    int32_t v;
    if (x && near_value<int32_t, N>(static_cast<const gradient *>(ob), x, v)) [[likely]]
        return v;
    return gradient_any<int32_t>(ob, N, x);
}

// Fixed point, which has no copies per vector unit, takes its short path here.
int32_t gradient_fixed(void *ob, int32_t n, const int32_t *x)
{
    if (n == 2) [[likely]]
        return gradient_leaf<2>(ob, n, x);
    if (n == 3)
        return gradient_leaf<3>(ob, n, x);
    return gradient_any<int32_t>(ob, n, x);
}

// The widest unit's row loops, chosen when the class is registered.
const gradient_row_loops *row_loops = nullptr;

// Past three coordinates each point goes through the per-cell entry.
template <class P> void gradient_rows(void *ob, const functor::run<P> &r, P *out)
{
    auto *g = static_cast<gradient *>(ob);
    const gradient_frame<P> fr = open_frame<P>(g, r.n, true);
    if (!fr.d)
        std::fill(out, out + r.count, fr.fixed_value);
    else if (fr.m <= 3)
        row_loops->of<P>(fr.m)(fr, g->c.p, r, out);
    else
        functor::each_point(ob, r, out, gradient_any<P>);
}

constexpr functor::eval_entries general_entries = {gradient_fixed, gradient_any<float>, gradient_any<double>};

// The class's entries, the widest unit's in float, chosen when the class is
// registered.
functor::eval_entries registered_entries{};

constexpr functor::row_entries gradient_row_entries = {gradient_rows<int32_t>, gradient_rows<float>,
                                                      gradient_rows<double>};

vxl_err fill_filter(gradient *g, qor_symbol *name)
{
    const vxl_err err = vxl_functor_wrapper_init(&g->filter, nullptr, name);
    g->cubic = functor::as_cubic(g->filter.ob);
    g->held_filter = functor::held_functor(g->filter);
    if (err)
        vxl_object_error(g, "vxl.functor.noise.gradient: unable to create filter object '%s'.", name->s_name);
    return err;
}

void *gradient_new()
{
    auto *g = static_cast<gradient *>(vxl_object_alloc(gradient_class));
    if (!g)
        return nullptr;
    new (&g->c) common{};
    for (auto &slot : g->dirs)
        new (&slot) functor::lazy<directions>();
    g->filter = {};
    g->cubic = nullptr;
    new (&g->held_filter) functor::held_functor();
    g->general = &general_entries;
    g->filter_name = gensym("cubic");
    rebuild_permutations(g->c);
    fill_filter(g, g->filter_name);
    return g;
}

void gradient_free(gradient *g)
{
    discard_directions(g);
    free_permutations(g->c);
    if (g->filter.ob)
        vxl_object_free(g->filter.ob);
    g->filter = {};
    for (auto &slot : g->dirs)
        slot.~lazy();
    g->c.~common();
}

// Tables drawn from the seed and size: built again now, the directions on
// their next use.
void tables_changed(gradient *g)
{
    rebuild_permutations(g->c);
    discard_directions(g);
}

vxl_err set_tablesize_attr(gradient *g, void *, long argc, qor_atom *argv)
{
    if (!g)
        return VXL_ERR_INVALID_PTR;
    if (set_tablesize(g, gradient_classname, g->c.p, argc, argv))
        tables_changed(g);
    return VXL_ERR_NONE;
}

vxl_err set_filter(gradient *g, void *, long argc, qor_atom *argv)
{
    if (!g)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = vxl_atom_getsym(argv);
    if (!name || name == g->filter_name)
        return VXL_ERR_NONE;
    g->filter_name = name;
    return fill_filter(g, name);
}

void *gradient_subfunctor(gradient *g, qor_symbol *name)
{
    return g && name == _vxl_sym_filter ? g->filter.ob : nullptr;
}

} // namespace

directions *directions_build(int32_t n, int32_t t, long seed)
{
    if (n < 1 || n > gradient_max_coords || t < 1 || t > VXL_NOISE_MAX_TABLESIZE)
        return nullptr;
    auto *d = new (std::nothrow) directions;
    if (!d)
        return nullptr;
    const long count = long(t) * n;
    d->n = n;
    if (vxl_functor_combined_dynarray_init(&d->v, count)) {
        free_directions(d);
        return nullptr;
    }
    const int64_t size = t;
    auto unit = [size] { return double(int64_t(vxl_rand()) % size) / double(size); };
    {
        std::lock_guard<std::mutex> hold(vxl::rand_mutex());
        vxl_rand_setseed(seed);
        for (long e = 0; e < count; e += n) {
            double *v = d->v.f64 + e;
            if (n <= 3) {
                // A random point of the unit sphere, or its projection.
                const double z = 1 - 2 * unit();
                const double rho = vxl_math_sqrt(std::max(0.0, 1 - z * z));
                const double phi = 6.283185307179586 * unit();
                v[0] = vxl_math_cos(phi) * rho;
                if (n >= 2)
                    v[1] = vxl_math_sin(phi) * rho;
                if (n == 3)
                    v[2] = z;
            } else {
                double s2 = 0;
                for (int i = 0; i < n; ++i) {
                    v[i] = 1 - 2 * unit();
                    s2 += v[i] * v[i];
                }
                if (s2 > 0) {
                    const double scale = 1 / vxl_math_sqrt(s2);
                    for (int i = 0; i < n; ++i)
                        v[i] *= scale;
                }
            }
        }
    }
    for (long i = 0; i < count; ++i) {
        d->v.f32[i] = float(d->v.f64[i]);
        d->v.fixed[i] = fixed::from_float(d->v.f64[i]);
    }
    return d;
}

bool is_gradient(const functor_interface *fi)
{
    return fi && fi->evalfloat64 && fi->evalfloat64 == registered_entries.f64;
}

} // namespace vxl::noise

extern "C" long vxl_functor_noise_gradient_init(void)
{
    using namespace vxl::noise;
    using namespace vxl::functor;
    row_loops = &VXL_WIDEST_COPY(vxl::noise, gradient_loops);
    // Fixed point goes through the general entry.
    registered_entries = VXL_WIDEST_COPY(vxl::noise, gradient_points);
    registered_entries.fixed = general_entries.fixed;
    const vxl::method_row own_methods[] = {{"subfunctor", QOR_METHOD(gradient_subfunctor)}};
    const vxl::attr_row own_attrs[] = {
        tablesize_attr<gradient>(QOR_METHOD(set_tablesize_attr)),
        offset_attr("filter", &_vxl_sym_symbol, QOR_METHOD(set_filter), offsetof(gradient, filter_name)),
    };
    gradient_class = register_functor_class(
        {"vxl_functor_noise_gradient", QOR_METHOD(gradient_new), QOR_METHOD(gradient_free), long(sizeof(gradient)),
         QOR_A_NOTHING,
         join(eval_methods(registered_entries), own_methods),
         join(common_attrs<gradient>(QOR_METHOD((seed_attr<gradient, tables_changed>))), own_attrs)},
        "noise", "gradient", &gradient_row_entries);
    return 0;
}

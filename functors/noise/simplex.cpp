// "noise.simplex": simplex noise in two, three and four dimensions over the
// fixed gradient sets of 12 and 32 vectors. The point is skewed onto a
// lattice of simplices, the simplex's corners found by ranking the offset's
// components, and each corner adds a radially fading contribution. One
// template over the precision and the dimension serves all six evaluations.
#include "core/random.hpp"
#include "functors/functors.hpp"
#include "functors/noise/simplex.hpp"
#include "vexil/error.h"
#include "vexil/math.h"
#include "vexil/object.h"
#include "vexil/random.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

extern "C" {

// The 12 vectors with one zero and two components of 1 or -1, by the
// position of the zero, then the signs (+, +), (+, -), (-, +), (-, -).
const int32_t vxl_functor_noise_simplex_grad3[12][3] = {
    {0, 1, 1}, {0, 1, -1}, {0, -1, 1}, {0, -1, -1}, {1, 0, 1}, {1, 0, -1},
    {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0},
};

// The 32 vectors with one zero and three components of 1 or -1, by the
// position of the zero, then the signs in binary order, + before -.
const int32_t vxl_functor_noise_simplex_grad4[32][4] = {
    {0, 1, 1, 1},   {0, 1, 1, -1},   {0, 1, -1, 1},   {0, 1, -1, -1},   {0, -1, 1, 1},   {0, -1, 1, -1},
    {0, -1, -1, 1}, {0, -1, -1, -1}, {1, 0, 1, 1},    {1, 0, 1, -1},    {1, 0, -1, 1},   {1, 0, -1, -1},
    {-1, 0, 1, 1},  {-1, 0, 1, -1},  {-1, 0, -1, 1},  {-1, 0, -1, -1},  {1, 1, 0, 1},    {1, 1, 0, -1},
    {1, -1, 0, 1},  {1, -1, 0, -1},  {-1, 1, 0, 1},   {-1, 1, 0, -1},   {-1, -1, 0, 1},  {-1, -1, 0, -1},
    {1, 1, 1, 0},   {1, 1, -1, 0},   {1, -1, 1, 0},   {1, -1, -1, 0},   {-1, 1, 1, 0},   {-1, 1, -1, 0},
    {-1, -1, 1, 0}, {-1, -1, -1, 0},
};

} // extern "C"

namespace vxl::noise {
namespace {

using functor::eval_entries;

constexpr const char *classname = "vxl.noise.simplex";

qor_class *simplex_class = nullptr;

// A count of coordinates as the table it needs: 2 for one or two, 3, and 4
// for four or more (the evaluation reads the first four).
int dimension_of(int32_t n)
{
    return n <= 2 ? 2 : n == 3 ? 3 : 4;
}

// The stored component of a table value g: 4g - 1, formed in float32.
double stored_component(int32_t g)
{
    return double(float(g) * 4.0f - 1.0f);
}

simplex_table *simplex_table_build(int dimension)
{
    auto *t = new (std::nothrow) simplex_table{};
    if (!t)
        return nullptr;
    t->count = dimension == 4 ? 32 : 12;
    for (int32_t e = 0; e < t->count; ++e)
        for (int d = 0; d < 4; ++d) {
            const int32_t g = dimension == 4 ? vxl_functor_noise_simplex_grad4[e][d]
                              : d < dimension ? vxl_functor_noise_simplex_grad3[e][d]
                                              : 0;
            if (d >= dimension)
                continue;
            const double v = stored_component(g);
            t->g64[e][d] = v;
            t->g32[e][d] = float(v);
            t->gfixed[e][d] = fixed::from_float(v);
        }
    double f, g;
    if (dimension == 4) {
        f = (vxl_math_sqrt(5) - 1) * 0.25;
        g = (5 - vxl_math_sqrt(5)) / 20;
    } else if (dimension == 3) {
        f = 1.0 / 3;
        g = 1.0 / 6;
    } else {
        f = (vxl_math_sqrt(3) - 1) * 0.5;
        g = (3 - vxl_math_sqrt(3)) / 6;
    }
    t->f64 = f;
    t->g64s = g;
    t->f32 = float(f);
    t->g32s = float(g);
    return t;
}

const simplex_table *table_for(simplex *x, int dimension)
{
    return x->tables[dimension - 2].get_or_build(x->c.lock, [x, dimension] {
        // The generator is reseeded as the other noise tables are, though
        // these rows draw nothing from it.
        {
            std::lock_guard<std::mutex> hold(vxl::rand_mutex());
            vxl_rand_setseed(long(x->c.p.seed));
        }
        return simplex_table_build(dimension);
    });
}

// Posted once until an evaluation brings another count.
void note_count(simplex *x, int32_t n)
{
    const int32_t seen = std::max(n, 0);
    if (x->last_count.load(std::memory_order_relaxed) == seen)
        return;
    if (x->last_count.exchange(seen, std::memory_order_relaxed) != seen && seen == 0)
        vxl_object_post(x, "%s: dimcount too high -- max dimcount is 4", classname);
}

template <class P> constexpr P error_value()
{
    return P(VXL_ERR_GENERIC);
}

// One dimension's evaluation: "EROR" as a number for a missing object or
// coordinates or too few coordinates.
template <class P, int D> P eval_dim(void *ob, int32_t n, const P *c)
{
    auto *x = static_cast<simplex *>(ob);
    if (!x || !c || n < D)
        return error_value<P>();
    const int32_t *perm = permutations(x->c);
    const simplex_table *t = table_for(x, D);
    if (!perm || !t)
        return P(0);
    return simplex_raw<P, D>(t, perm, uint32_t(x->c.p.mask), c);
}

// Every count: posts a new count, builds the tables a point needs.
template <class P> P simplex_general(void *ob, int32_t n, const P *c)
{
    auto *x = static_cast<simplex *>(ob);
    note_count(x, c ? n : 0);
    P r = 0;
    if (c && n == 1) {
        const P two[2] = {c[0], P(0)};
        r = eval_dim<P, 2>(ob, 2, two);
    } else if (c && n == 2) {
        r = eval_dim<P, 2>(ob, n, c);
    } else if (c && n == 3) {
        r = eval_dim<P, 3>(ob, n, c);
    } else if (c && n >= 4) {
        r = eval_dim<P, 4>(ob, 4, c);
    }
    return map_signed(x->c.p, r);
}

int32_t general_fixed(void *ob, int32_t n, const int32_t *c)
{
    float f[max_coords];
    const int32_t m = c ? std::clamp<int32_t>(n, 0, max_coords) : 0;
    for (int32_t i = 0; i < m; ++i)
        f[i] = float(c[i]) * fixed::to_float32;
    // The count is kept, so that 33 coordinates are still four or more.
    return fixed::from_float(simplex_general<float>(ob, c ? n : 0, f));
}

constexpr eval_entries general_entries = {general_fixed, simplex_general<float>, simplex_general<double>};

void discard_tables(simplex *x)
{
    for (auto &slot : x->tables)
        delete slot.take();
}

void *simplex_new()
{
    auto *x = static_cast<simplex *>(vxl_object_alloc(simplex_class));
    if (!x)
        return nullptr;
    new (&x->c) common{};
    for (auto &slot : x->tables)
        new (&slot) functor::lazy<simplex_table>();
    new (&x->last_count) std::atomic<int32_t>(-1);
    x->general = &general_entries;
    x->c.p.tablesize = 2048;
    x->c.p.mask = 2047;
    rebuild_permutations(x->c);
    return x;
}

void simplex_free(simplex *x)
{
    discard_tables(x);
    free_permutations(x->c);
    for (auto &slot : x->tables)
        slot.~lazy();
    x->last_count.~atomic();
    x->c.~common();
}

// The gradient rows do not depend on the seed and are kept.
vxl_err set_seed_attr(simplex *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (set_seed(x->c.p, argc, argv))
        rebuild_permutations(x->c);
    return VXL_ERR_NONE;
}

// The table is twice the rounded size, and reads back doubled; the common
// bound applies to the size asked for, before doubling.
vxl_err set_tablesize_attr(simplex *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv || int32_t(vxl_atom_getlong(argv)) == x->c.p.tablesize)
        return VXL_ERR_NONE;
    if (!set_tablesize(x, classname, x->c.p, argc, argv))
        return VXL_ERR_NONE;
    x->c.p.tablesize *= 2;
    x->c.p.mask = int32_t(x->c.p.tablesize - 1);
    rebuild_permutations(x->c);
    return VXL_ERR_NONE;
}

} // namespace
} // namespace vxl::noise

extern "C" {

vxl_err vxl_functor_noise_simplex_dir_init(void *ob, int32_t n)
{
    auto *x = static_cast<vxl::noise::simplex *>(ob);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (n < 1) {
        vxl_object_post(x, "%s: dimcount too high -- max dimcount is 4", vxl::noise::classname);
        return VXL_ERR_NONE;
    }
    return vxl::noise::table_for(x, vxl::noise::dimension_of(n)) ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

VXL_API float vxl_functor_noise_simplex_eval_float32_dim2(void *ob, int32_t n, const float *c)
{
    return vxl::noise::eval_dim<float, 2>(ob, n, c);
}

VXL_API float vxl_functor_noise_simplex_eval_float32_dim3(void *ob, int32_t n, const float *c)
{
    return vxl::noise::eval_dim<float, 3>(ob, n, c);
}

VXL_API float vxl_functor_noise_simplex_eval_float32_dim4(void *ob, int32_t n, const float *c)
{
    return vxl::noise::eval_dim<float, 4>(ob, n, c);
}

VXL_API double vxl_functor_noise_simplex_eval_float64_dim2(void *ob, int32_t n, const double *c)
{
    return vxl::noise::eval_dim<double, 2>(ob, n, c);
}

VXL_API double vxl_functor_noise_simplex_eval_float64_dim3(void *ob, int32_t n, const double *c)
{
    return vxl::noise::eval_dim<double, 3>(ob, n, c);
}

VXL_API double vxl_functor_noise_simplex_eval_float64_dim4(void *ob, int32_t n, const double *c)
{
    return vxl::noise::eval_dim<double, 4>(ob, n, c);
}

long vxl_functor_noise_simplex_init(void)
{
    using namespace vxl::noise;
    using namespace vxl::functor;
    // The widest unit's float entries; fixed point goes through the general one.
    eval_entries entries = VXL_WIDEST_COPY(vxl::noise, simplex_points);
    entries.fixed = general_entries.fixed;
    const vxl::attr_row own[] = {tablesize_attr<simplex>(QOR_METHOD(set_tablesize_attr))};
    simplex_class = register_functor_class(
        {"vxl_functor_noise_simplex", QOR_METHOD(simplex_new), QOR_METHOD(simplex_free), long(sizeof(simplex)),
         QOR_A_NOTHING, eval_methods(entries),
         join(common_attrs<simplex>(QOR_METHOD(set_seed_attr)), own)},
        "noise", "simplex");
    return 0;
}

} // extern "C"

// "noise.simplex": simplex noise in two, three and four dimensions over the
// fixed gradient sets of 12 and 32 vectors. The point is skewed onto a
// lattice of simplices, the simplex's corners found by ranking the offset's
// components, and each corner adds a radially fading contribution. One
// template over the precision and the dimension serves all six evaluations.
#include "core/random.hpp"
#include "functors/functors.hpp"
#include "functors/noise/noise.hpp"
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

using functor::is_fixed;

constexpr const char *classname = "vxl.noise.simplex";

qor_class *simplex_class = nullptr;

// The gradient rows of one dimension (12 or 32 rows, the first 2, 3 or 4
// components used) with the skew and unskew factors.
struct simplex_table {
    int32_t count;
    int32_t gfixed[32][4];
    float g32[32][4];
    double g64[32][4];
    float f32, g32s;
    double f64, g64s;
};

struct simplex {
    qor_object ob;
    common c; // T is twice the rounded "tablesize"
    // One table per dimension (2, 3, 4), so that evaluations of several
    // counts at once never free a table another is reading.
    functor::lazy<simplex_table> tables[3];
    std::atomic<int32_t> last_count; // of the latest evaluation, -1 before any
};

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

template <class P> const P *row(const simplex_table *t, int32_t g)
{
    if constexpr (std::is_same_v<P, float>)
        return t->g32[g];
    else
        return t->g64[g];
}

template <class P> P skew(const simplex_table *t)
{
    if constexpr (std::is_same_v<P, float>)
        return t->f32;
    else
        return t->f64;
}

template <class P> P unskew(const simplex_table *t)
{
    if constexpr (std::is_same_v<P, float>)
        return t->g32s;
    else
        return t->g64s;
}

template <int D> constexpr double radius = D == 2 ? 0.5 : 0.6;
template <int D> constexpr double scale = D == 2 ? 70 : D == 3 ? 32 : 27;

template <class P> P fourth(P t)
{
    const P t2 = t * t;
    return t2 * t2;
}

// The raw value of D-dimensional simplex noise at x (D coordinates).
template <class P, int D> P simplex_raw(const simplex_table *tab, const int32_t *perm, uint32_t m, const P *x)
{
    const P F = skew<P>(tab), G = unskew<P>(tab);
    P sum = x[0];
    each<D - 1>([&](auto d) { sum += x[d + 1]; });
    const P s = sum * F;
    uint32_t cells[D];
    int64_t cell_sum = 0;
    each<D>([&](auto d) {
        cells[d] = cell_of(P(x[d] + s)).index;
        cell_sum += int32_t(cells[d]);
    });
    const P t = P(cell_sum) * G;
    P x0[D];
    each<D>([&](auto d) { x0[d] = x[d] - (P(int32_t(cells[d])) - t); });

    // Of two components the earlier beats the later when strictly greater
    // in two and four dimensions, when not smaller in three.
    int rank[D] = {};
    each<D>([&](auto a) {
        each<D>([&](auto b) {
            if constexpr (b > a) {
                const int earlier = D == 3 ? x0[a] >= x0[b] : x0[a] > x0[b];
                rank[a] += earlier;
                rank[b] += 1 - earlier;
            }
        });
    });

    const int32_t count = D == 4 ? 32 : 12;
    P total = 0;
    each<D + 1>([&](auto c) {
        uint32_t offset[D];
        P v[D];
        each<D>([&](auto d) {
            offset[d] = c == 0 ? 0u : c == D ? 1u : rank[d] >= D - c ? 1u : 0u;
            v[d] = (x0[d] - P(offset[d])) + P(c) * G;
        });
        P falloff;
        if constexpr (D == 2) {
            falloff = P(radius<D>) - v[0] * v[0] - v[1] * v[1];
        } else {
            P len = v[0] * v[0];
            each<D - 1>([&](auto d) { len += v[d + 1] * v[d + 1]; });
            falloff = P(radius<D>) - len;
        }
        if (falloff < 0)
            return;
        uint32_t h = uint32_t(perm[((cells[D - 1] & m) + offset[D - 1]) & m]);
        each<D - 1>([&](auto e) {
            constexpr int d = D - 2 - e;
            h = uint32_t(perm[((cells[d] & m) + offset[d] + h) & m]);
        });
        const P *g = row<P>(tab, int32_t(h % uint32_t(count)));
        P dot = g[0] * v[0];
        each<D - 1>([&](auto d) { dot += g[d + 1] * v[d + 1]; });
        total += fourth(falloff) * dot;
    });
    return P(scale<D>) * total;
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
template <class P> [[gnu::noinline]] P simplex_general(void *ob, int32_t n, const P *c)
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

// 2 or 3 coordinates, the count already noted and the tables built: the
// arithmetic inline; anything else through the general entry.
template <class P> [[gnu::flatten]] P simplex_eval(void *ob, int32_t n, const P *c)
{
    auto *x = static_cast<simplex *>(ob);
    if (c && (n == 2 || n == 3) && x->last_count.load(std::memory_order_relaxed) == n) {
        const int32_t *perm = x->c.perm.get();
        const simplex_table *t = x->tables[n - 2].get();
        const uint32_t m = uint32_t(x->c.p.mask);
        if (perm && t) [[likely]]
            return map_signed(x->c.p, n == 2 ? simplex_raw<P, 2>(t, perm, m, c) : simplex_raw<P, 3>(t, perm, m, c));
    }
    return simplex_general(ob, n, c);
}

int32_t eval_fixed(void *ob, int32_t n, const int32_t *c)
{
    float f[max_coords];
    const int32_t m = c ? std::clamp<int32_t>(n, 0, max_coords) : 0;
    for (int32_t i = 0; i < m; ++i)
        f[i] = float(c[i]) * fixed::to_float32;
    // The count is kept, so that 33 coordinates are still four or more.
    return fixed::from_float(simplex_general<float>(ob, c ? n : 0, f));
}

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
    const vxl::attr_row own[] = {tablesize_attr<simplex>(QOR_METHOD(set_tablesize_attr))};
    simplex_class = register_functor_class(
        {"vxl_functor_noise_simplex", QOR_METHOD(simplex_new), QOR_METHOD(simplex_free), long(sizeof(simplex)),
         QOR_A_NOTHING, eval_methods({eval_fixed, simplex_eval<float>, simplex_eval<double>}),
         join(common_attrs<simplex>(QOR_METHOD(set_seed_attr)), own)},
        "noise", "simplex");
    return 0;
}

} // extern "C"

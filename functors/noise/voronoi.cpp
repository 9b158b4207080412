// "noise.voronoi": cellular noise of any dimension. Each lattice cell holds
// feature points (random ones, their count around a density, or a regular
// pattern); the search fills the point's own cell, then each neighbour that
// can still hold a point nearer than the k-th found, and the k nearest are
// combined with per-rank weights and exponents. The ranks live on the
// evaluating thread's stack.
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
#include "functors/noise/voronoi.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/math.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <new>
#include <span>

namespace vxl::noise {
namespace {

constexpr const char *classname = "vxl.functor.noise.voronoi";

qor_class *voronoi_class = nullptr;

// The words of "combiner" ("add" is predefined), "shape" and "metric".
#define VORONOI_SYMBOLS(S, T)                                                                      \
    T(plus, "+") S(mult) T(times, "*") S(random) S(triangle) S(square) S(hexagon) S(octagon) S(distance) S(id)
VXL_SYMBOLS(syms, VORONOI_SYMBOLS);

static_assert(std::is_standard_layout_v<voronoi>);

// One tracked rank: the feature found there and the rank's own weight and
// exponent.
struct rank {
    uint32_t id;
    double distance;
    double weight;
    double exponent;
    double position[voronoi_max_coords]; // from the point to the feature
};

inline uint32_t step(uint32_t s)
{
    return s * 1402024253u + 586950981u;
}

bool odd(double cell)
{
    return std::isfinite(cell) && std::fmod(cell, 2.0) != 0.0;
}

// The place of feature j in its cell along dimension d for the regular
// shapes. The triangle's rows alternate with cell coordinate 1; with a
// single coordinate there is none, and the row counts as even.
double place(const syms_t &words, qor_symbol *shape, int j, int d, int dims, const double *cell)
{
    const bool even_d = d % 2 == 0;
    if (shape == words.square)
        return 0.5;
    if (shape == words.hexagon)
        return even_d ? 0.75 : odd(cell[0]) ? 0.5 : 0.0;
    if (shape == words.octagon)
        return j == 0 ? 0.207 : 0.707;
    const bool odd_row = dims > 1 && odd(cell[1]); // triangle
    if (odd_row)
        return j == 0 ? (even_d ? 0.75 : 0.35) : (even_d ? 0.25 : 0.65);
    return j == 0 ? (even_d ? 0.25 : 0.35) : (even_d ? 0.75 : 0.65);
}

// The value of the k ranks r combined by v's settings.
double combined(const voronoi *v, const double *lattice, const rank *r, int k)
{
    const uint32_t mask = uint32_t(v->c.p.mask);
    const syms_t &words = syms();
    const bool by_id = v->metric == words.id;
    const bool sqrt_after = v->postsqrt == 1;
    const bool product = v->combiner == words.mult || v->combiner == words.times;
    double result = product ? 1.0 : 0.0;
    for (int i = 0; i < k; ++i) {
        double value = by_id ? lattice[r[i].id & mask] : r[i].distance;
        if (!by_id && sqrt_after)
            value = vxl_math_sqrt(value);
        const double e = r[i].exponent, w = r[i].weight;
        if (product) {
            if (e == 0)
                continue;
            result *= e == 1 ? w * value : w * vxl_math_pow(value, e);
        } else {
            result += e == 0 ? 1.0 : e == 1 ? w * value : w * vxl_math_pow(value, e);
        }
    }
    return result;
}

// The nearest of random features over two coordinates (p + 100000) as the
// search finds it: its cells in its order, the point, the cell and the
// nearest distance in registers. False, with nothing done, for a cell whose
// neighbours are not all within 32 bits, where the hash's cells are no
// plain truncations.
bool random2(const voronoi *v, const int32_t *perm, const double *lattice, double px, double py, double &nearest)
{
    const double cx = std::floor(px), cy = std::floor(py);
    if (!(std::fabs(cx) < 2147483646.0 && std::fabs(cy) < 2147483646.0))
        return false;
    const uint32_t mask = uint32_t(v->c.p.mask);
    const double density = v->density;
    double best = nearest;
    auto fill2 = [&](double ax, double ay) __attribute__((always_inline)) {
        const uint32_t column = uint32_t(int32_t(ax));
        uint32_t s = step(hash_step(column, uint32_t(int32_t(ay)), perm, mask) & mask);
        const double t = 1.5 * density * lattice[s & mask] + 0.5 * density + 0.5;
        const int features = t >= 1 ? int(t) : 1;
        s = step(s);
        for (int j = 0; j < features; ++j) {
            s = step(s); // past the id
            const double dx = ax + lattice[s & mask] - px;
            s = step(s);
            const double dy = ay + lattice[s & mask] - py;
            s = step(s);
            best = std::min(best, dx * dx + dy * dy);
        }
    };
    const double fx = px - cx, fy = py - cy;
    const double ux = (1 - fx) * (1 - fx), lx = fx * fx, uy = (1 - fy) * (1 - fy), ly = fy * fy;
    fill2(cx, cy);
    if (best > ux)
        fill2(cx + 1, cy);
    if (best > lx)
        fill2(cx - 1, cy);
    if (best > uy)
        fill2(cx, cy + 1);
    if (best > ly)
        fill2(cx, cy - 1);
    if (best > lx + ly)
        fill2(cx - 1, cy - 1);
    if (best > ux + ly)
        fill2(cx + 1, cy - 1);
    if (best > lx + uy)
        fill2(cx - 1, cy + 1);
    if (best > ux + uy)
        fill2(cx + 1, cy + 1);
    nearest = best;
    return true;
}

// The neighbours of a cell in N dimensions that differ in two coordinates
// or more, in the order of counting over {-1, 0, 1}^N with dimension 0
// fastest; the faces, which differ in one, are searched first.
template <int N> constexpr auto corner_offsets()
{
    constexpr int all = N == 2 ? 9 : 27;
    constexpr int count = all - 1 - 2 * N;
    std::array<std::array<int, N>, count> list{};
    int at = 0;
    for (int code = 0; code < all; ++code) {
        std::array<int, N> o{};
        int moved = 0;
        for (int d = 0, r = code; d < N; ++d, r /= 3) {
            o[size_t(d)] = r % 3 - 1;
            moved += o[size_t(d)] != 0;
        }
        if (moved >= 2)
            list[size_t(at++)] = o;
    }
    return list;
}

// The search over N coordinates (any count up to the cap when N is 0). With
// Nearest only the nearest feature is tracked and its distance is the sum
// of squares, formed inline as "euclidean.squared" forms it; else every rank
// is kept in order through the distance functor. Without Ids the nearest
// feature's id is not kept (the metric does not read it).
template <int N, bool Nearest, bool Ids = true> struct search {
    const voronoi *v;
    const int32_t *perm;
    const double *lattice;
    vxl_functor_float64_fn distance;
    void *dob;
    int dims;
    int k;
    double p[voronoi_max_coords];
    double c[voronoi_max_coords];
    rank r[voronoi_max_ranks];

    int count() const { return N ? N : dims; }
    double last() const { return r[k - 1].distance; }

    void insert(uint32_t id, double q, const double *delta)
    {
        int i = 0;
        while (i < k && !(r[i].distance > q))
            ++i;
        if (i == k)
            return;
        for (int j = k - 2; j >= i; --j) {
            r[j + 1].id = r[j].id;
            r[j + 1].distance = r[j].distance;
            std::copy(r[j].position, r[j].position + dims, r[j + 1].position);
        }
        r[i].id = id;
        r[i].distance = q;
        std::copy(delta, delta + dims, r[i].position);
    }

    void fill(const double *cell)
    {
        const syms_t &words = syms();
        const uint32_t mask = uint32_t(v->c.p.mask);
        uint32_t s = step(uint32_t(hash(count(), cell, perm, v->c.p.mask)));
        const bool random = v->shape == words.random;
        int features;
        if (random) {
            const double t = 1.5 * v->density * lattice[s & mask] + 0.5 * v->density + 0.5;
            features = t >= 1 ? int(t) : 1; // the density is bounded, so t is
        } else {
            features = v->shape == words.square || v->shape == words.hexagon ? 1 : 2;
        }
        s = step(s);
        double delta[voronoi_max_coords];
        // With Nearest the nearest so far stays in registers.
        double best = r[0].distance;
        uint32_t best_id = r[0].id;
        for (int j = 0; j < features; ++j) {
            const uint32_t id = s;
            s = step(s);
            for (int d = 0; d < count(); ++d) {
                const double o = random ? lattice[s & mask] : place(words, v->shape, j, d, count(), cell);
                delta[d] = cell[d] + o - p[d];
                s = step(s);
            }
            if constexpr (Nearest) {
                // 0 + d0 d0 is d0 d0: a square is never -0.
                double q = delta[0] * delta[0];
                for (int d = 1; d < count(); ++d)
                    q += delta[d] * delta[d];
                if constexpr (Ids) {
                    const bool nearer = best > q;
                    best = nearer ? q : best;
                    best_id = nearer ? id : best_id;
                } else {
                    best = std::min(best, q);
                }
            } else {
                insert(id, distance(dob, dims, delta), delta);
            }
        }
        if constexpr (Nearest) {
            r[0].distance = best;
            r[0].id = best_id;
        }
    }

    void run()
    {
        const int n = count();
        double lower[voronoi_max_coords], upper[voronoi_max_coords], cell[voronoi_max_coords];
        for (int d = 0; d < n; ++d) {
            const double f = p[d] - c[d]; // c is the floor of p
            upper[d] = (1 - f) * (1 - f);
            lower[d] = f * f;
        }
        fill(c);
        std::copy(c, c + n, cell);
        for (int d = 0; d < n; ++d) {
            if (last() > upper[d]) {
                cell[d] = c[d] + 1;
                fill(cell);
            }
            if (last() > lower[d]) {
                cell[d] = c[d] - 1;
                fill(cell);
            }
            cell[d] = c[d];
        }
        if (n < 2)
            return;
        if constexpr (N == 2 || N == 3) {
            static constexpr auto corners = corner_offsets<N>();
            for (const auto &o : corners) {
                double bound = 0;
                for (int d = 0; d < N; ++d)
                    bound += o[size_t(d)] < 0 ? lower[d] : o[size_t(d)] > 0 ? upper[d] : 0.0;
                if (last() > bound) {
                    for (int d = 0; d < N; ++d)
                        cell[d] = c[d] + o[size_t(d)];
                    fill(cell);
                }
            }
            return;
        }
        // The other neighbours, counting over {-1, 0, 1}^n, dimension 0
        // fastest; those with one non-zero offset were the faces.
        int o[voronoi_max_coords];
        std::fill(o, o + n, -1);
        for (;;) {
            int moved = 0;
            double bound = 0;
            for (int d = 0; d < n; ++d) {
                moved += o[d] != 0;
                bound += o[d] < 0 ? lower[d] : o[d] > 0 ? upper[d] : 0.0;
            }
            if (moved >= 2 && last() > bound) {
                for (int d = 0; d < n; ++d)
                    cell[d] = c[d] + o[d];
                fill(cell);
            }
            int d = 0;
            for (; d < n && o[d] == 1; ++d)
                o[d] = -1;
            if (d == n)
                return;
            ++o[d];
        }
    }

    double combine() const { return combined(v, lattice, r, k); }

    // The value at x, once v, the tables, dims and k are set.
    double at(const double *x)
    {
        for (int i = 0; i < k; ++i) {
            r[i].id = 0xFFFFFFFFu;
            r[i].distance = 99999999.0;
            r[i].weight = v->weights ? v->weights[i] : 1.0;
            r[i].exponent = v->exponents ? v->exponents[i] : 1.0;
            if constexpr (!Nearest)
                std::fill(r[i].position, r[i].position + dims, 0.0);
        }
        for (int d = 0; d < count(); ++d) {
            p[d] = x[d] + 100000.0;
            c[d] = std::floor(p[d]);
        }
        run();
        return map_unsigned(v->c.p, combine());
    }
};

template <int N, bool Ids> double nearest_at(const search<0, false> &frame, const double *x)
{
    search<N, true, Ids> s;
    s.v = frame.v;
    s.perm = frame.perm;
    s.lattice = frame.lattice;
    s.distance = frame.distance;
    s.dob = frame.dob;
    s.dims = frame.dims;
    s.k = frame.k;
    return s.at(x);
}

double voronoi_eval(void *ob, int32_t n, const double *x)
{
    auto *v = static_cast<voronoi *>(ob);
    if (!v)
        return 0.0;
    search<0, false> s;
    s.v = v;
    s.distance = functor::cell_entry<double>(v->distance.fi);
    s.dob = v->distance.ob;
    s.perm = v->c.perm.get();
    const vxl_functor_combined_dynarray *lat = v->values.get();
    s.lattice = lat ? lat->f64 : nullptr;
    if (!s.distance || !s.dob || !s.perm || !s.lattice)
        return 0.0;
    s.dims = x ? coords_read(v, v->c, classname, n, voronoi_max_coords) : 0;
    if (v->nearest_random && s.dims == 2) {
        rank nearest;
        nearest.id = 0xFFFFFFFFu;
        nearest.distance = 99999999.0;
        nearest.weight = v->weights ? v->weights[0] : 1.0;
        nearest.exponent = v->exponents ? v->exponents[0] : 1.0;
        if (random2(v, s.perm, s.lattice, x[0] + 100000.0, x[1] + 100000.0, nearest.distance))
            return map_unsigned(v->c.p, combined(v, s.lattice, &nearest, 1));
    }
    s.k = int(std::clamp<int64_t>(v->features, 1, voronoi_max_ranks));
    if (s.k == 1 && v->squares) {
        const bool ids = v->metric == syms().id;
        if (s.dims == 2)
            return ids ? nearest_at<2, true>(s, x) : nearest_at<2, false>(s, x);
        if (s.dims == 3)
            return ids ? nearest_at<3, true>(s, x) : nearest_at<3, false>(s, x);
    }
    return s.at(x);
}

// ---- life ----

void free_lists(voronoi *v)
{
    delete[] v->weights;
    delete[] v->exponents;
    v->weights = v->exponents = nullptr;
}

vxl_err make_lists(voronoi *v)
{
    free_lists(v);
    const size_t n = size_t(v->features);
    v->weights = new (std::nothrow) double[n];
    v->exponents = new (std::nothrow) double[n];
    if (v->weights)
        std::fill(v->weights, v->weights + n, 1.0);
    if (v->exponents)
        std::fill(v->exponents, v->exponents + n, 1.0);
    return v->weights && v->exponents ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

// Kept by every setter of the settings it reads.
void choose_search(voronoi *v)
{
    v->nearest_random = v->features == 1 && v->squares && v->shape == syms().random && v->metric != syms().id;
}

void fill_distance(voronoi *v, qor_symbol *name)
{
    if (vxl_functor_wrapper_init(&v->distance, nullptr, name))
        vxl_object_error(v, "vxl.functor.noise.voronoi: unable to create distance object '%s'.", name->s_name);
    v->squares = functor::sums_squares(v->distance.ob);
    choose_search(v);
}

void tables_changed(voronoi *v)
{
    rebuild_permutations(v->c);
    rebuild_lattice(v->c, v->values);
}

void *voronoi_new()
{
    auto *v = static_cast<voronoi *>(vxl_object_alloc(voronoi_class));
    if (!v)
        return nullptr;
    new (&v->c) common{};
    new (&v->values) lattice();
    v->distance_name = gensym("euclidean.squared");
    v->combiner = _vxl_sym_add;
    v->metric = syms().distance;
    v->shape = syms().random;
    v->density = 5.0;
    v->features = 1;
    v->weights = v->exponents = nullptr;
    v->postsqrt = 0;
    v->distance = {};
    v->squares = false;
    v->nearest_random = false;
    make_lists(v);
    tables_changed(v);
    fill_distance(v, v->distance_name);
    return v;
}

void voronoi_free(voronoi *v)
{
    free_lists(v);
    free_lattice(v->values);
    free_permutations(v->c);
    if (v->distance.ob)
        vxl_object_free(v->distance.ob);
    v->distance = {};
    v->values.~lazy();
    v->c.~common();
}

// ---- setters ----

vxl_err set_tablesize_attr(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (set_tablesize(v, classname, v->c.p, argc, argv))
        tables_changed(v);
    return VXL_ERR_NONE;
}

vxl_err set_postsqrt(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    set_flag(v->postsqrt, argc, argv);
    return VXL_ERR_NONE;
}

void store_entries(double *list, int64_t size, long argc, const qor_atom *argv)
{
    if (!list || !argv)
        return;
    const long n = long(std::min<int64_t>(std::max(argc, 0L), size));
    for (long i = 0; i < n; ++i)
        list[i] = vxl_atom_getfloat(argv + i);
}

vxl_err set_weight(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    store_entries(v->weights, v->features, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_exp(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    store_entries(v->exponents, v->features, argc, argv);
    return VXL_ERR_NONE;
}

// Reading a list answers its entries (1.0 each for a list that could not
// be had).
vxl_err get_list(const double *list, int64_t size, long *argc, qor_atom **argv)
{
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    long n = long(size);
    if (*argc > 0 && *argv) {
        n = std::min(n, *argc);
    } else {
        *argv = static_cast<qor_atom *>(vxl_getbytes(long(sizeof(qor_atom)) * n));
        if (!*argv) {
            *argc = 0;
            return VXL_ERR_OUT_OF_MEM;
        }
    }
    for (long i = 0; i < n; ++i)
        vxl_atom_setfloat(*argv + i, list ? list[i] : 1.0);
    *argc = n;
    return VXL_ERR_NONE;
}

vxl_err get_weight(voronoi *v, void *, long *argc, qor_atom **argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    return get_list(v->weights, v->features, argc, argv);
}

vxl_err get_exp(voronoi *v, void *, long *argc, qor_atom **argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    return get_list(v->exponents, v->features, argc, argv);
}

vxl_err set_features(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const int32_t n = int32_t(vxl_atom_getlong(argv));
    if (n == v->features)
        return VXL_ERR_NONE;
    if (n < 1) {
        vxl_object_error(v, "vxl.functor.noise.voronoi: invalid feature count specified");
        return VXL_ERR_GENERIC;
    }
    if (n > voronoi_max_features) {
        vxl_object_error(v, "%s: features %d ignored: at most %d", classname, n, voronoi_max_features);
        return VXL_ERR_NONE;
    }
    v->features = n;
    choose_search(v);
    return make_lists(v);
}

vxl_err set_density(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double d = vxl_atom_getfloat(argv);
    if (std::isnan(d) || d > voronoi_max_density) {
        vxl_object_error(v, "%s: density %g ignored: at most %g", classname, d, voronoi_max_density);
        return VXL_ERR_NONE;
    }
    v->density = d;
    return VXL_ERR_NONE;
}

vxl_err set_distance(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = vxl_atom_getsym(argv);
    if (!name || name == v->distance_name)
        return VXL_ERR_NONE;
    v->distance_name = name;
    fill_distance(v, name);
    return VXL_ERR_NONE;
}

// A symbol setter over a fixed set of words; what refused it says.
struct choice {
    qor_symbol *voronoi::*field;
    std::span<qor_symbol *const> words;
    const char *named;   // with the word: "...'%s'"
    const char *unnamed; // without one
};

vxl_err set_choice(voronoi *v, const choice &c, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *word = vxl_atom_getsym(argv);
    if (word && word == v->*c.field)
        return VXL_ERR_NONE;
    for (qor_symbol *w : c.words)
        if (word && word == w) {
            v->*c.field = word;
            choose_search(v);
            return VXL_ERR_NONE;
        }
    if (word && word->s_name[0])
        vxl_object_error(v, c.named, word->s_name);
    else
        vxl_object_error(v, "%s", c.unnamed);
    return VXL_ERR_GENERIC;
}

vxl_err set_combiner(voronoi *v, void *, long argc, qor_atom *argv)
{
    const auto &s = syms();
    qor_symbol *const words[] = {_vxl_sym_add, s.plus, s.mult, s.times};
    return set_choice(v,
                      {&voronoi::combiner, words,
                       "vxl.functor.noise.voronoi: invalid combination operation specified '%s'",
                       "vxl.functor.noise.voronoi: invalid combination operation specified"},
                      argc, argv);
}

vxl_err set_metric(voronoi *v, void *, long argc, qor_atom *argv)
{
    qor_symbol *const words[] = {syms().distance, syms().id};
    return set_choice(v,
                      {&voronoi::metric, words, "vxl.functor.noise.voronoi: invalid metric specified '%s'",
                       "vxl.functor.noise.voronoi: invalid metric operation specified"},
                      argc, argv);
}

vxl_err set_shape(voronoi *v, void *, long argc, qor_atom *argv)
{
    const auto &s = syms();
    qor_symbol *const words[] = {s.random, s.square, s.triangle, s.octagon, s.hexagon};
    return set_choice(v,
                      {&voronoi::shape, words, "vxl.functor.noise.voronoi: invalid shape specified '%s'",
                       "vxl.functor.noise.voronoi: invalid shape specified"},
                      argc, argv);
}

void *voronoi_subfunctor(voronoi *v, qor_symbol *name)
{
    return v && name == syms().distance ? v->distance.ob : nullptr;
}

} // namespace
} // namespace vxl::noise

extern "C" long vxl_functor_noise_voronoi_init(void)
{
    using namespace vxl::noise;
    using namespace vxl::functor;
    const vxl::method_row own_methods[] = {{"subfunctor", QOR_METHOD(voronoi_subfunctor)}};
    const vxl::attr_row own_attrs[] = {
        list_attr("weight", QOR_METHOD(get_weight), QOR_METHOD(set_weight)),
        list_attr("exp", QOR_METHOD(get_exp), QOR_METHOD(set_exp)),
        tablesize_attr<voronoi>(QOR_METHOD(set_tablesize_attr)),
        offset_attr("distance", &_vxl_sym_symbol, QOR_METHOD(set_distance), offsetof(voronoi, distance_name)),
        offset_attr("combiner", &_vxl_sym_symbol, QOR_METHOD(set_combiner), offsetof(voronoi, combiner)),
        offset_attr("metric", &_vxl_sym_symbol, QOR_METHOD(set_metric), offsetof(voronoi, metric)),
        offset_attr("shape", &_vxl_sym_symbol, QOR_METHOD(set_shape), offsetof(voronoi, shape)),
        offset_attr("features", &_vxl_sym_long, QOR_METHOD(set_features), offsetof(voronoi, features)),
        offset_attr("density", &_vxl_sym_float64, QOR_METHOD(set_density), offsetof(voronoi, density)),
        offset_attr("postsqrt", &_vxl_sym_long, QOR_METHOD(set_postsqrt), offsetof(voronoi, postsqrt)),
    };
    const eval_entries entries = {fixed_via_float32<float32_via_float64<voronoi_eval>>,
                                  float32_via_float64<voronoi_eval>, voronoi_eval};
    voronoi_class = register_functor_class(
        {"vxl_functor_noise_voronoi", QOR_METHOD(voronoi_new), QOR_METHOD(voronoi_free), long(sizeof(voronoi)),
         QOR_A_NOTHING, join(eval_methods(entries), own_methods),
         join(common_attrs<voronoi>(QOR_METHOD((seed_attr<voronoi, tables_changed>))), own_attrs)},
        "noise", "voronoi");
    return 0;
}

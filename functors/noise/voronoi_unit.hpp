// The Voronoi noise's per-point entries, compiled for one vector unit: the
// inline nearest searches of two and three coordinates, the general search
// they fall back to and the combination of the ranks found. The class in
// voronoi.cpp registers the widest unit's entries.
// functors/noise/voronoi_units.cpp includes it once per unit, inside the
// unit's target options, after naming the unit's namespace in
// VXL_VORONOI_UNIT; it undefines it at its end. No include guard: every unit
// gets its own copy.
#include "functors/adapters.hpp"
#include "functors/noise/voronoi.hpp"
#include "vexil/math.h"

namespace vxl::noise::VXL_VORONOI_UNIT {
namespace {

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
double place(const voronoi_words_t &words, qor_symbol *shape, int j, int d, int dims, const double *cell)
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
    const voronoi_words_t &words = voronoi_words();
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
        const voronoi_words_t &words = voronoi_words();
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

// A coordinate as the float64 entry takes it through the converters of the
// C interface (16.16 through float32), and a value as they give it back.
template <class P> double widened(P c)
{
    if constexpr (std::is_same_v<P, double>)
        return c;
    else
        return double(functor::converted<float>(c));
}

template <class P> P narrowed(double r)
{
    if constexpr (std::is_same_v<P, double>)
        return r;
    else
        return functor::converted<P>(float(r));
}

// The searches through the general frame of ranks, out of line so that the
// nearest random feature of two coordinates keeps a small frame.
template <class P>
[[gnu::noinline]] double searched(voronoi *v, const int32_t *perm, const double *lattice, int dims, const P *x)
{
    search<0, false> s;
    s.v = v;
    s.distance = functor::cell_entry<double>(v->distance.fi);
    s.dob = v->distance.ob;
    s.perm = perm;
    s.lattice = lattice;
    s.dims = dims;
    s.k = int(std::clamp<int64_t>(v->features, 1, voronoi_max_ranks));
    double wide[voronoi_max_coords];
    for (int d = 0; d < dims; ++d)
        wide[d] = widened(x[d]);
    if (s.k == 1 && v->squares) {
        const bool ids = v->metric == voronoi_words().id;
        if (s.dims == 2)
            return ids ? nearest_at<2, true>(s, wide) : nearest_at<2, false>(s, wide);
        if (s.dims == 3)
            return ids ? nearest_at<3, true>(s, wide) : nearest_at<3, false>(s, wide);
    }
    return s.at(wide);
}

template <class P> P voronoi_eval(void *ob, int32_t n, const P *x);

// Past the coordinates read, a precision other than float64 goes through the
// converters, so that a report names the count they pass on.
template <class P> [[gnu::noinline]] P voronoi_past_cap(void *ob, int32_t n, const P *x)
{
    if constexpr (std::is_same_v<P, float>)
        return functor::float32_via_float64<voronoi_eval<double>>(ob, n, x);
    else
        return functor::fixed_via_float32<voronoi_past_cap<float>>(ob, n, x);
}

// Every precision gives the bits of the float64 entry through the converters,
// with no call between.
template <class P> P voronoi_eval(void *ob, int32_t n, const P *x)
{
    if constexpr (!std::is_same_v<P, double>)
        if (n > voronoi_max_coords) [[unlikely]]
            return voronoi_past_cap(ob, n, x);
    auto *v = static_cast<voronoi *>(ob);
    if (!v)
        return narrowed<P>(0.0);
    const int32_t *perm = v->c.perm.get();
    const vxl_functor_combined_dynarray *lat = v->values.get();
    const double *lattice = lat ? lat->f64 : nullptr;
    if (!functor::cell_entry<double>(v->distance.fi) || !v->distance.ob || !perm || !lattice)
        return narrowed<P>(0.0);
    const int dims = x ? coords_read(v, v->c, voronoi_classname, n, voronoi_max_coords) : 0;
    if (v->nearest_random && dims == 2) {
        rank nearest;
        nearest.id = 0xFFFFFFFFu;
        nearest.distance = 99999999.0;
        nearest.weight = v->weights ? v->weights[0] : 1.0;
        nearest.exponent = v->exponents ? v->exponents[0] : 1.0;
        if (random2(v, perm, lattice, widened(x[0]) + 100000.0, widened(x[1]) + 100000.0, nearest.distance))
            return narrowed<P>(map_unsigned(v->c.p, combined(v, lattice, &nearest, 1)));
    }
    return narrowed<P>(searched(v, perm, lattice, dims, x));
}

} // namespace

extern const functor::eval_entries voronoi_entries;
const functor::eval_entries voronoi_entries = {voronoi_eval<int32_t>, voronoi_eval<float>, voronoi_eval<double>};

} // namespace vxl::noise::VXL_VORONOI_UNIT

#undef VXL_VORONOI_UNIT

// The noises and a fractal through their interface entries on one thread,
// against a plain scalar reference of the same formulas for that dimension
// over the very tables the objects drew:
//   "noise.gradient" 2-D and 3-D, float32 and float64 (default cubic filter);
//   "fractal.mono" over it, 3 octaves, no rotation;
//   "noise.simplex" 2-D and 3-D, float32 and float64, against the plain
//   formulas over a permutation table drawn from the same size and seed;
//   "noise.value.cubicspline" 2-D, float32 and float64 (default catmullrom);
//   "noise.voronoi" 2-D, float32 and float64 (default: the nearest of the
//   random features by "euclidean.squared");
// the row entries of "noise.gradient" of each vector unit this processor has
// past the baseline against the baseline's (the ratio is the baseline's time
// over the unit's);
// and the functor evaluator filling 1920x1080 float32 with "noise.gradient"
// against a plain loop of the reference banded over the same threads by the
// same parallel calculation. Every
// reference is checked to give the library's values, bit for bit, before it
// is timed. Prints a table of ratios; --json FILE also writes one record per
// case.
#include "evaluator_bench.hpp"
#include "functors/fractal/fractal.hpp"
#include "functors/noise/cubicspline.hpp"
#include "functors/noise/gradient.hpp"
#include "functors/noise/voronoi.hpp"
#include "tests/functors/simplex_reference.hpp"
#include "vexil/functor.h"
#include "vexil/vexil.h"

#include "bench/noise_bench.hpp"
#include "bench/ratio_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// ---- the reference: the formulas written out for 2 and 3 dimensions ----

template <class P> struct tables {
    const int32_t *perm = nullptr;
    const P *dir = nullptr; // the object's table for the dimension
    uint32_t mask = 0;
    P a = 0, b = 0, c = 0, d = 0; // the cubic filter's coefficients, as it holds them
    // The fractal's octave weights, lacunarity, level and result.
    P e[3] = {}, lacunarity = 0, level = 0, result = 0;
};

// Reads the tables of a gradient that has been evaluated in n dimensions.
template <class P> tables<P> tables_of(void *noise, int n)
{
    auto *g = static_cast<vxl::noise::gradient *>(noise);
    tables<P> t;
    t.perm = g->c.perm.get();
    t.dir = vxl::noise::components<P>(g->dirs[n].get());
    t.mask = uint32_t(g->c.p.mask);
    void *filter = g->filter.ob;
    t.a = P(vxl_attr_getfloat(filter, gensym("a")));
    t.b = P(vxl_attr_getfloat(filter, gensym("b")));
    t.c = P(vxl_attr_getfloat(filter, gensym("c")));
    t.d = P(vxl_attr_getfloat(filter, gensym("d")));
    return t;
}

template <class P> P pick(const vxl::fractal::triple &v)
{
    if constexpr (std::is_same_v<P, float>)
        return v.f32;
    else
        return v.f64;
}

template <class P> void add_fractal(tables<P> &t, void *fractal)
{
    auto *x = static_cast<vxl::fractal::fractal *>(fractal);
    for (int i = 0; i < 3; ++i)
        t.e[i] = std::is_same_v<P, float> ? P(x->exponents.f32[i]) : P(x->exponents.f64[i]);
    t.lacunarity = pick<P>(x->lacunarity);
    t.level = pick<P>(x->level);
    t.result = pick<P>(x->result);
}

template <class P> inline P weight(const tables<P> &t, P f)
{
    return ((t.d * f + t.c) * f + t.b) * f + t.a;
}

template <class P> inline P lerp(P a, P b, P w)
{
    return a + (b - a) * w;
}

template <class P> inline P gradient2(const tables<P> &t, const P *p)
{
    const P bx = std::floor(p[0]), by = std::floor(p[1]);
    const P fx = p[0] - bx, fy = p[1] - by;
    const uint32_t cx = uint32_t(int32_t(bx)), cy = uint32_t(int32_t(by));
    const P wx = weight(t, fx), wy = weight(t, fy);
    auto corner = [&](uint32_t i, uint32_t j) {
        const uint32_t acc = (cx + i) + uint32_t(t.perm[(cx + i) & t.mask]) + (cy + j);
        const P *g = t.dir + 2 * (acc & t.mask);
        const P v = P(0) + g[0] * (fx - P(i));
        return v + g[1] * (fy - P(j));
    };
    const P a0 = lerp(corner(0, 0), corner(1, 0), wx);
    const P a1 = lerp(corner(0, 1), corner(1, 1), wx);
    return lerp(a0, a1, wy) * P(0.5) + P(0.5);
}

template <class P> inline P gradient3(const tables<P> &t, const P *p)
{
    const P bx = std::floor(p[0]), by = std::floor(p[1]), bz = std::floor(p[2]);
    const P fx = p[0] - bx, fy = p[1] - by, fz = p[2] - bz;
    const uint32_t cx = uint32_t(int32_t(bx)), cy = uint32_t(int32_t(by)), cz = uint32_t(int32_t(bz));
    const P wx = weight(t, fx), wy = weight(t, fy), wz = weight(t, fz);
    auto corner = [&](uint32_t i, uint32_t j, uint32_t k) {
        uint32_t acc = (cx + i) + uint32_t(t.perm[(cx + i) & t.mask]) + (cy + j);
        acc = acc + uint32_t(t.perm[acc & t.mask]) + (cz + k);
        const P *g = t.dir + 3 * (acc & t.mask);
        P v = P(0) + g[0] * (fx - P(i));
        v = v + g[1] * (fy - P(j));
        return v + g[2] * (fz - P(k));
    };
    const P b0 = lerp(lerp(corner(0, 0, 0), corner(1, 0, 0), wx), lerp(corner(0, 1, 0), corner(1, 1, 0), wx), wy);
    const P b1 = lerp(lerp(corner(0, 0, 1), corner(1, 0, 1), wx), lerp(corner(0, 1, 1), corner(1, 1, 1), wx), wy);
    return lerp(b0, b1, wz) * P(0.5) + P(0.5);
}

template <class P, int N> inline P gradient(const tables<P> &t, const P *p)
{
    if constexpr (N == 2)
        return gradient2(t, p);
    else
        return gradient3(t, p);
}

// "fractal.mono" with its defaults: three whole octaves, no rotation.
template <class P, int N> inline P mono(const tables<P> &t, const P *p)
{
    P q[N];
    for (int i = 0; i < N; ++i)
        q[i] = p[i];
    P v = 0;
    for (int o = 0; o < 3; ++o) {
        const P s = (gradient<P, N>(t, q) + t.level) * t.e[o];
        for (int i = 0; i < N; ++i)
            q[i] = q[i] * t.lacunarity;
        v = v + s;
    }
    return v * t.result;
}

// ---- single-thread cases ----

// f over every point of p, N coordinates each, summed so that none is dropped.
template <class P, int N, class F> void over_points(const std::vector<P> &p, F f)
{
    P sum = 0;
    for (int i = 0; i < point_count; ++i)
        sum += f(p.data() + size_t(i) * N);
    volatile P kept = sum;
    (void)kept;
}

// A case of one object's entry against ref over the points, both taking
// N coordinates; the object and whatever ref reads are kept by the case.
template <class P, int N, class Ref>
bench::ratio_case point_case(std::string name, std::shared_ptr<object> o, Ref ref, double goal)
{
    auto p = std::make_shared<std::vector<P>>(points<P, N>());
    bench::ratio_case c;
    c.name = std::move(name);
    c.goal = goal;
    c.library = [o, p] { over_points<P, N>(*p, [&o](const P *x) { return o->eval<P>(N, x); }); };
    c.loop = [p, ref] { over_points<P, N>(*p, ref); };
    c.same = [o, p, ref] {
        for (int i = 0; i < point_count; ++i) {
            const P *x = p->data() + size_t(i) * N;
            const P lib = o->eval<P>(N, x), want = ref(x);
            if (std::memcmp(&lib, &want, sizeof lib) != 0)
                return false;
        }
        return true;
    };
    return c;
}

// The gradient or the fractal over it, with the reference's tables read
// once the object has built those of this dimension.
template <class P, int N, bool Fractal> bench::ratio_case gradient_case(double goal)
{
    auto o = std::make_shared<object>(Fractal ? "fractal.mono" : "noise.gradient");
    const std::vector<P> zero(N, P(0));
    o->eval<P>(N, zero.data());
    tables<P> t;
    if constexpr (Fractal) {
        auto *x = static_cast<vxl::fractal::fractal *>(o->ob);
        t = tables_of<P>(x->slot.ob, N);
        add_fractal(t, o->ob);
    } else {
        t = tables_of<P>(o->ob, N);
    }
    return point_case<P, N>(bench::format("%s %d-D %s", Fractal ? "fractal.mono" : "noise.gradient", N,
                                          precision_name<P>()),
                            o, [t](const P *p) {
                                if constexpr (Fractal)
                                    return mono<P, N>(t, p);
                                else
                                    return gradient<P, N>(t, p);
                            },
                            goal);
}

// ---- "noise.value.cubicspline" 2-D, catmullrom ----

template <class P> struct spline_tables {
    const int32_t *perm = nullptr;
    const P *values = nullptr;
    const P *m = nullptr; // the basis matrix, row 0 weighing t^3
    uint32_t mask = 0;
};

template <class P> spline_tables<P> spline_tables_of(void *noise)
{
    auto *s = static_cast<vxl::noise::cubicspline *>(noise);
    spline_tables<P> t;
    t.perm = s->c.perm.get();
    t.values = vxl::noise::values_of<P>(s->values.get());
    if constexpr (std::is_same_v<P, float>)
        t.m = s->f32.m;
    else
        t.m = s->f64.m;
    t.mask = uint32_t(s->c.p.mask);
    return t;
}

// The spline of one segment over four knots at t in [0, 1).
template <class P> inline P segment(const P *m, const P *k, P t)
{
    P c[4];
    for (int r = 0; r < 4; ++r)
        c[r] = m[4 * r] * k[0] + m[4 * r + 1] * k[1] + m[4 * r + 2] * k[2] + m[4 * r + 3] * k[3];
    return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

template <class P> inline P cubicspline2(const spline_tables<P> &t, const P *p)
{
    const P bx = std::floor(p[0]), by = std::floor(p[1]);
    const uint32_t cx = uint32_t(int32_t(bx)) - 1u, cy = uint32_t(int32_t(by)) - 1u;
    P rows[4];
    for (uint32_t j = 0; j < 4; ++j) {
        P k[4];
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t acc = (cx + i) + uint32_t(t.perm[(cx + i) & t.mask]) + (cy + j);
            k[i] = t.values[acc & t.mask];
        }
        rows[j] = segment(t.m, k, p[0] - bx);
    }
    return segment(t.m, rows, p[1] - by);
}

template <class P> bench::ratio_case cubicspline_case(double goal)
{
    auto o = std::make_shared<object>("noise.value.cubicspline");
    const spline_tables<P> t = spline_tables_of<P>(o->ob);
    return point_case<P, 2>(bench::format("noise.value.cubicspline 2-D %s", precision_name<P>()), o,
                            [t](const P *q) { return cubicspline2(t, q); }, goal);
}

// ---- "noise.voronoi" 2-D with its defaults ----

struct voronoi_tables {
    const int32_t *perm = nullptr;
    const double *lattice = nullptr;
    uint32_t mask = 0;
    double density = 0, weight = 0;
};

voronoi_tables voronoi_tables_of(void *noise)
{
    auto *v = static_cast<vxl::noise::voronoi *>(noise);
    voronoi_tables t;
    t.perm = v->c.perm.get();
    t.lattice = v->values.get()->f64;
    t.mask = uint32_t(v->c.p.mask);
    t.density = v->density;
    t.weight = v->weights[0];
    return t;
}

inline uint32_t lcg(uint32_t s)
{
    return s * 1402024253u + 586950981u;
}

// Keeps in best the squared distance from p to the nearest feature of the
// cell (cx, cy).
inline void voronoi_cell(const voronoi_tables &t, const double *p, double cx, double cy, double &best)
{
    const uint32_t h = uint32_t(int32_t(cx)) & t.mask;
    const uint32_t acc = uint32_t(int32_t(cx)) + uint32_t(t.perm[h]) + uint32_t(int32_t(cy));
    uint32_t s = lcg(acc & t.mask);
    const int count = std::max(int(1.5 * t.density * t.lattice[s & t.mask] + 0.5 * t.density + 0.5), 1);
    s = lcg(s);
    for (int j = 0; j < count; ++j) {
        s = lcg(s); // past the identity
        const double dx = cx + t.lattice[s & t.mask] - p[0];
        s = lcg(s);
        const double dy = cy + t.lattice[s & t.mask] - p[1];
        s = lcg(s);
        const double q = dx * dx + dy * dy;
        if (q < best)
            best = q;
    }
}

inline double voronoi2(const voronoi_tables &t, const double *x)
{
    const double p[2] = {x[0] + 100000.0, x[1] + 100000.0};
    const double cx = std::floor(p[0]), cy = std::floor(p[1]);
    const double fx = p[0] - cx, fy = p[1] - cy;
    const double ux = (1 - fx) * (1 - fx), lx = fx * fx, uy = (1 - fy) * (1 - fy), ly = fy * fy;
    double best = 99999999.0;
    voronoi_cell(t, p, cx, cy, best);
    if (best > ux)
        voronoi_cell(t, p, cx + 1, cy, best);
    if (best > lx)
        voronoi_cell(t, p, cx - 1, cy, best);
    if (best > uy)
        voronoi_cell(t, p, cx, cy + 1, best);
    if (best > ly)
        voronoi_cell(t, p, cx, cy - 1, best);
    if (best > lx + ly)
        voronoi_cell(t, p, cx - 1, cy - 1, best);
    if (best > ux + ly)
        voronoi_cell(t, p, cx + 1, cy - 1, best);
    if (best > lx + uy)
        voronoi_cell(t, p, cx - 1, cy + 1, best);
    if (best > ux + uy)
        voronoi_cell(t, p, cx + 1, cy + 1, best);
    return t.weight * best;
}

// The float32 entry widens the point and rounds the float64 result.
template <class P> inline P voronoi_reference(const voronoi_tables &t, const P *x)
{
    if constexpr (std::is_same_v<P, float>) {
        const double w[2] = {x[0], x[1]};
        return float(voronoi2(t, w));
    } else {
        return voronoi2(t, x);
    }
}

template <class P> bench::ratio_case voronoi_case(double goal)
{
    auto o = std::make_shared<object>("noise.voronoi");
    const voronoi_tables t = voronoi_tables_of(o->ob);
    return point_case<P, 2>(bench::format("noise.voronoi 2-D %s", precision_name<P>()), o,
                            [t](const P *q) { return voronoi_reference(t, q); }, goal);
}

// ---- simplex noise ----

// The simplex's default table: 2048 entries of seed -1138.
struct simplex_subject {
    object noise{"noise.simplex"};
    int32_t *perm = nullptr;
    simplex_subject() { vxl_functor_noise_permutations_init(&perm, 2048, -1138); }
    ~simplex_subject() { vxl_disposeptr(perm); }
    simplex_subject(const simplex_subject &) = delete;
    simplex_subject &operator=(const simplex_subject &) = delete;
};

template <class P, int N> inline P simplex_reference_at(const int32_t *perm, const P *p)
{
    P r;
    if constexpr (N == 2)
        r = simplex_reference::noise2<P>(perm, 2047, p[0], p[1]);
    else
        r = simplex_reference::noise3<P>(perm, 2047, p[0], p[1], p[2]);
    return r * P(0.5) + P(0.5);
}

template <class P, int N> bench::ratio_case simplex_case(double goal)
{
    auto s = std::make_shared<simplex_subject>();
    auto o = std::shared_ptr<object>(s, &s->noise);
    return point_case<P, N>(bench::format("noise.simplex %d-D %s", N, precision_name<P>()), o,
                            [s](const P *p) { return simplex_reference_at<P, N>(s->perm, p); }, goal);
}

// ---- the evaluator over 1920x1080 ----

using bench::height;
using bench::matrix;
using bench::width;

constexpr double scale_x = 60, scale_y = 34;

// "noise.gradient" in float32 over scale_x by scale_y lattice cells.
struct gradient_evaluator : bench::evaluator {
    gradient_evaluator() : evaluator("noise.gradient", "float32", 0)
    {
        qor_atom a[2];
        atom_setfloat(a, scale_x);
        atom_setfloat(a + 1, scale_y);
        object_attr_setvalueof(ev, gensym("scale"), 2, a);
    }
    void *noise() const { return vxl_object_method(ev, gensym("subfunctor"), gensym("basis")); }
};

// The evaluator's coordinates: dimension 0 accumulated along the row,
// dimension 1 start + row x step.
void gradient_cells(const tables<float> *t, int64_t, int64_t *dim, int64_t, vxl_matrix_info *out, void *data,
                    vxl_parallel_band *band)
{
    const float step0 = float(scale_x / double(width - 1)), step1 = float(scale_y / double(height - 1));
    for (int64_t j = 0; j < dim[1]; ++j) {
        auto *o = reinterpret_cast<float *>(static_cast<char *>(data) + j * out->dimstride[1]);
        float p[2] = {0, 0.0f + float(band->rowoffset + j) * step1};
        for (int64_t i = 0; i < dim[0]; ++i, p[0] += step0)
            o[i] = gradient2(*t, p) * 1.0f;
    }
}


bench::ratio_case evaluate_gradient_case(double goal)
{
    auto e = std::make_shared<gradient_evaluator>();
    auto in = std::make_shared<matrix>("float32", 1, false), lib = std::make_shared<matrix>("float32", 1),
         out = std::make_shared<matrix>("float32", 1);
    e->run(in->m, lib->m);
    auto t = std::make_shared<tables<float>>(tables_of<float>(e->noise(), 2));
    bench::ratio_case c;
    c.name = "evaluator noise.gradient 1920x1080 float32";
    c.goal = goal;
    c.library = [e, in, lib] {
        e->touch();
        e->run(in->m, lib->m);
    };
    c.loop = [t, out] {
        int64_t dim[32] = {width, height};
        vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(gradient_cells), t.get(), 2, dim, 1, &out->info,
                                      out->data, 0);
    };
    c.same = [c, lib, out] {
        c.library();
        c.loop();
        for (int64_t j = 0; j < height; ++j)
            if (std::memcmp(lib->data + j * lib->info.dimstride[1], out->data + j * out->info.dimstride[1],
                            size_t(width) * sizeof(float)) != 0)
                return false;
        return true;
    };
    return c;
}

// The goals: 0.9 for the gradient, 0.8 for the fractal, simplex and Voronoi.
std::vector<bench::ratio_case> cases()
{
    initialize();
    std::vector<bench::ratio_case> all = {
        gradient_case<float, 2, false>(0.9),  gradient_case<float, 3, false>(0.9),
        gradient_case<double, 2, false>(0.9), gradient_case<double, 3, false>(0.9),
        gradient_case<float, 2, true>(0.8),   gradient_case<float, 3, true>(0.8),
        gradient_case<double, 2, true>(0.8),  gradient_case<double, 3, true>(0.8),
        simplex_case<float, 2>(0.8),          simplex_case<float, 3>(0.8),
        simplex_case<double, 2>(0.8),         simplex_case<double, 3>(0.8),
        cubicspline_case<float>(0.8),         cubicspline_case<double>(0.8),
        voronoi_case<float>(0.8),             voronoi_case<double>(0.8),
        evaluate_gradient_case(0.9),
    };
    add_unit_rows_cases(all);
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::ratio_main(argc, argv, "noises: the library's entries against plain references of their formulas",
                             cases);
}

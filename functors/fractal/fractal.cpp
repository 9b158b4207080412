// The six fractal functors over one record: mono, multi, hetero,
// multi.hybrid, multi.ridged and turbulence. One evaluation frame (scale and
// offset, the octave count, the final multiplier) serves every class; the
// octave loops are the only code a class has of its own.
#include "core/random.hpp"
#include "functors/adapters.hpp"
#include "functors/fractal/fractal.hpp"
#include "functors/fractal/octaves.hpp"
#include "functors/functors.hpp"
#include "functors/noise/gradient.hpp"
#include "functors/precision.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/math.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/random.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <type_traits>

namespace vxl::fractal {
namespace {

using functor::is_fixed;

struct kind_info {
    kind k;
    const char *name; // short name
    const char *classname;
    long basis_sign; // the basis's "sign" at creation
    bool has_gain;
    const char *warning;
};

constexpr const char *multi_warning = "vxl.fractal.multi: selected evaluator may not produce an appropriate output range";

// In set-up order, indexed by kind.
constexpr kind_info kinds[] = {
    {kind::mono, "mono", "vxl_functor_fractal_mono", 0, false,
     "vxl.fractal.mono: selected evaluator may not produce an appropriate output range"},
    {kind::multi, "multi", "vxl_functor_fractal_multi", 0, false, multi_warning},
    {kind::hetero, "hetero", "vxl_functor_fractal_hetero", 0, false,
     "vxl.fractal.hetero: selected evaluator may not produce an appropriate output range"},
    {kind::hybrid, "multi.hybrid", "vxl_functor_fractal_multi_hybrid", 0, true, multi_warning},
    {kind::ridged, "multi.ridged", "vxl_functor_fractal_multi_ridged", 1, true, multi_warning},
    {kind::turbulence, "turbulence", "vxl_functor_fractal_turbulence", 1, false, multi_warning},
};
static_assert(std::size(kinds) == kind_count);

// Octaves past 31 (63 in multi) cost a table entry and a basis evaluation
// each per value.
constexpr double detail_bound = 32, multi_detail_bound = 64;
constexpr double multi_lacunarity_bound = 32;

qor_class *classes[kind_count] = {};

#define FRACTAL_SYMBOLS(S, T) S(basis) S(sign)
VXL_SYMBOLS(syms, FRACTAL_SYMBOLS);

static_assert(std::is_standard_layout_v<fractal>);

const kind_info &info_of(const fractal *x)
{
    return kinds[size_t(x->k)];
}

void store(triple &t, double v)
{
    t = {v, float(v), fixed::from_float(v)};
}

// ---- the rotation tables ----

void discard_rotations(fractal *x)
{
    for (auto &slot : x->rotations)
        rotations_destroy(slot.take());
}

// What the setters do after a change of seed, rotation or detail: every set
// goes, and the one for the last coordinate count is built now.
void rebuild_rotations(fractal *x)
{
    discard_rotations(x);
    const int32_t n = x->rotation_dim.load(std::memory_order_relaxed);
    if (n >= 0 && n <= max_coords)
        x->rotations[n].publish(rotations_build(n, long(x->seed), x->detail.f64));
}

const rotation_set *rotations_for(fractal *x, int n)
{
    if (x->rotation_dim.load(std::memory_order_relaxed) != n)
        x->rotation_dim.store(n, std::memory_order_relaxed);
    return x->rotations[n].get_or_build(x->lock, [x, n] { return rotations_build(n, long(x->seed), x->detail.f64); });
}

// ---- evaluation ----

template <class P> auto basis_entry(const functor_interface *fi)
{
    if constexpr (std::is_same_v<P, float>)
        return fi ? fi->evalfloat32 : nullptr;
    else
        return fi ? fi->evalfloat64 : nullptr;
}

// One point: the basis evaluated at each octave's q as the loop reaches it.
template <class P, int N = 0> struct live_octaves : octaves<P, N> {
    P (*basis)(void *, int32_t, const P *);
    void *basis_ob;

    P B() const { return basis(basis_ob, this->count(), this->q); }
};

// One point over a gradient noise of N coordinates: the gradient's frame is
// opened once for all the octaves, and its fractions weighed by W.
template <class P, int N, class W> struct gradient_octaves : octaves<P, N> {
    const noise::gradient *basis;
    noise::gradient_frame<P> frame;
    W weights;

    P B() const { return noise::gradient_at<P, N>(basis, frame, weights, this->q); }
};

// A run of points in two passes. Which points a loop evaluates the basis at
// depends on the octave count alone, never on the basis's values, so a
// first pass records them (the values it computes with are thrown away), the
// basis evaluates each octave's points of the whole run in one call, and a
// second pass replays its values through the same loop.
template <class P> struct recording_octaves : octaves<P> {
    P *points; // n coordinates per call, in call order
    int calls = 0;

    P B()
    {
        P *at = points + size_t(calls++) * size_t(this->n);
        for (int d = 0; d < this->n; ++d)
            at[d] = this->q[d];
        return P(0);
    }
};

template <class P> struct replaying_octaves : octaves<P> {
    const P *values; // the basis's value at each recorded call, stride apart
    int64_t stride;
    int calls = 0;

    P B() { return values[calls++ * stride]; }
    // The points are the recorded ones: no steps to take.
    void advance() {}
    void rotate(int) {}
};

// What every evaluation of n coordinates reads, the octave count and the
// fractional octave's weight; false when the fractal gives 0 (no basis in
// the precision, no exponents). Inlined, so that a single point pays no
// call for it.
template <class P, int N>
[[gnu::always_inline]] inline bool open(fractal *x, int32_t n, bool has_coords, octaves<P, N> &o, int &oct, P &rem)
{
    const P *e = exponents_of<P>(x);
    if (!x->slot.ob || !basis_entry<P>(x->slot.fi) || !e)
        return false;
    read_octaves(x, has_coords ? std::clamp<int32_t>(n, 0, max_coords) : 0, e, o, oct, rem);
    o.rotations = x->rotate && o.n >= 1 ? rotations_for(x, o.n) : nullptr;
    return true;
}

// The value at p, with N coordinates when N is not 0.
template <kind K, class P, int N> [[gnu::noinline, gnu::flatten]] P fractal_at(fractal *x, int32_t n, const P *p)
{
    auto at = [x, n, p](auto &o, auto hold_basis) {
        int oct;
        P rem;
        if (!open(x, n, p != nullptr, o, oct, rem))
            return P(0);
        hold_basis(o);
        place<K>(x, o, [p](int d) { return p[d]; });
        return loop<K>(o, oct, rem) * value<P>(x->result);
    };
    if constexpr (N != 0) {
        if (noise::gradient *g = x->gradient_basis) {
            auto over = [g, &at](auto weighed) {
                using W = typename decltype(weighed)::type;
                gradient_octaves<P, N, W> o;
                o.basis = g;
                return at(o, [g](gradient_octaves<P, N, W> &octaves) {
                    octaves.frame = noise::open_frame<P>(g, N, true);
                    octaves.weights = W(octaves.frame.w);
                });
            };
            // With the cubic no octave tests the filter or calls out.
            return g->cubic ? over(std::type_identity<noise::cubic_weights<P>>{})
                            : over(std::type_identity<noise::filter_weights<P>>{});
        }
    }
    live_octaves<P, N> o;
    return at(o, [x](live_octaves<P, N> &l) {
        l.basis = basis_entry<P>(x->slot.fi);
        l.basis_ob = x->slot.ob;
    });
}

// For fixed point through float32: N coordinates over a gradient noise whose
// tables are built and whose filter is the cubic, without rotations, in a
// function of its own with no call on its way, so that it keeps its values in registers; anything else
// goes on to fractal_at. Called with the entry's arguments (n is N), so that
// the entry jumps here as it is.
template <kind K, class P, int N> [[gnu::noinline, gnu::flatten]] P fractal_leaf(void *ob, int32_t, const P *p)
{
    auto *x = static_cast<fractal *>(ob);
    if (!p) [[unlikely]]
        return fractal_at<K, P, 0>(x, N, p);
    P v;
    if (near_value<K, P, N>(x, p, v)) [[likely]]
        return v;
    return fractal_at<K, P, N>(x, N, p);
}

// The general entries, which the units' float entries leave every case but
// their short path to: two and three coordinates with their count fixed at
// compile time.
template <kind K, class P> P fractal_general(void *ob, int32_t n, const P *p)
{
    auto *x = static_cast<fractal *>(ob);
    if (p && n == 2)
        return fractal_at<K, P, 2>(x, n, p);
    if (p && n == 3)
        return fractal_at<K, P, 3>(x, n, p);
    return fractal_at<K, P, 0>(x, n, p);
}

// Fixed point, which has no copies per vector unit, goes through float32
// here, with its short path.
template <kind K> float fractal_float32(void *ob, int32_t n, const float *p)
{
    if (n == 2) [[likely]]
        return fractal_leaf<K, float, 2>(ob, n, p);
    if (n == 3)
        return fractal_leaf<K, float, 3>(ob, n, p);
    return fractal_general<K, float>(ob, n, p);
}

template <kind K, class P> void fractal_rows(void *ob, const functor::run<P> &r, P *out)
{
    auto *x = static_cast<fractal *>(ob);
    octaves<P> base;
    int oct;
    P rem;
    if (!open(x, r.n, true, base, oct, rem)) {
        std::fill(out, out + r.count, P(0));
        return;
    }
    if (base.n == 0 || r.count < 1)
        return functor::each_point(ob, r, out, fractal_general<K, P>);
    // The recorded points of a tile of the run, and the basis's values there.
    constexpr size_t capacity = 4096;
    P points[capacity], values[capacity];
    recording_octaves<P> probe{base, points};
    place<K>(x, probe, [&r](int d) { return r.coord(d, 0); });
    loop<K>(probe, oct, rem);
    const int calls = probe.calls, n = base.n;
    const int64_t tile = std::min<int64_t>(functor::run_tile, int64_t(capacity) / std::max(calls * n, 1));
    const P result = value<P>(x->result);
    for (int64_t first = 0; first < r.count; first += tile) {
        const int64_t m = std::min(tile, r.count - first);
        for (int64_t i = 0; i < m; ++i) {
            recording_octaves<P> rec{base, points + i * calls * n};
            place<K>(x, rec, [&r, first, i](int d) { return r.coord(d, first + i); });
            loop<K>(rec, oct, rem);
        }
        const P *at[max_coords];
        int64_t stride[max_coords];
        for (int k = 0; k < calls; ++k) {
            for (int d = 0; d < n; ++d) {
                at[d] = points + k * n + d;
                stride[d] = int64_t(calls) * n;
            }
            x->held_basis.eval<P>(functor::run<P>{n, m, at, stride}, values + k * m);
        }
        for (int64_t i = 0; i < m; ++i) {
            replaying_octaves<P> rep{base, values + i, m};
            out[first + i] = loop<K>(rep, oct, rem) * result;
        }
    }
}

// ---- creation ----

// Asks the basis for the output range the class expects; a basis without
// "sign" is kept, with the class's warning when asked for.
void send_sign(fractal *x, long sign, bool warn)
{
    if (!x->slot.ob)
        return;
    qor_atom a;
    atom_setlong(&a, sign);
    if (object_attr_setvalueof(x->slot.ob, syms().sign, 1, &a) != QOR_ERR_NONE && warn)
        vxl_object_post(x, "%s", info_of(x).warning);
}

// Holds a new basis of the name; the slot is empty when none can be made.
vxl_err hold_basis(fractal *x, qor_symbol *name)
{
    const vxl_err err = vxl_functor_wrapper_init(&x->slot, nullptr, name);
    x->held_basis = functor::held_functor(x->slot);
    x->gradient_basis = noise::is_gradient(x->slot.fi) ? static_cast<noise::gradient *>(x->slot.ob) : nullptr;
    return err;
}

template <kind K>
constexpr functor::eval_entries general_of = {functor::fixed_via_float32<fractal_float32<K>>,
                                              fractal_general<K, float>, fractal_general<K, double>};

template <kind K> void *fractal_new()
{
    auto *x = static_cast<fractal *>(vxl_object_alloc(classes[size_t(K)]));
    if (!x)
        return nullptr;
    new (&x->rotation_dim) std::atomic<int32_t>(2);
    new (&x->held_basis) functor::held_functor();
    new (&x->lock) std::mutex();
    for (auto &slot : x->rotations)
        new (&slot) functor::lazy<rotation_set>();
    x->k = K;
    x->general = &general_of<K>;
    x->basis = gensym("noise.gradient");
    x->seed = -1138;
    x->rotate = 0;
    for (int i = 0; i < max_coords; ++i) {
        x->scale[i] = x->scale32[i] = 1;
        x->scalefix[i] = fixed::one;
        x->offset[i] = x->offset32[i] = 0;
        x->offsetfix[i] = 0;
    }
    x->scale_count = x->offset_count = 0;
    store(x->roughness, 0.65);
    store(x->lacunarity, 2.112);
    store(x->detail, 3.0);
    store(x->level, 0.0);
    store(x->gain, 1.0);
    store(x->result, 1.0);
    x->exponents = {};
    x->slot = {};
    hold_basis(x, x->basis);
    send_sign(x, kinds[size_t(K)].basis_sign, false);
    exponents_init(&x->exponents, x->detail.f64, x->roughness.f64, x->lacunarity.f64);
    return x;
}

void fractal_free(fractal *x)
{
    vxl_functor_combined_dynarray_destroy(&x->exponents);
    discard_rotations(x);
    if (x->slot.ob)
        vxl_object_free(x->slot.ob);
    x->slot = {};
    for (auto &slot : x->rotations)
        slot.~lazy();
    x->lock.~mutex();
    using atomic_int32 = std::atomic<int32_t>;
    x->rotation_dim.~atomic_int32();
}

// ---- setters ----

bool first_float(long argc, const qor_atom *argv, double &v)
{
    if (argc < 1 || !argv)
        return false;
    v = vxl_atom_getfloat(argv);
    return true;
}

void rebuild_exponents(fractal *x)
{
    exponents_init(&x->exponents, x->detail.f64, x->roughness.f64, x->lacunarity.f64);
}

vxl_err set_basis(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = vxl_atom_getsym(argv);
    if (!name || name == x->basis)
        return VXL_ERR_NONE;
    x->basis = name;
    if (const vxl_err err = hold_basis(x, name))
        return err;
    send_sign(x, 1, true);
    return VXL_ERR_NONE;
}

vxl_err set_seed(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const int32_t v = int32_t(vxl_atom_getlong(argv));
    if (v == x->seed)
        return VXL_ERR_NONE;
    x->seed = v;
    rebuild_rotations(x);
    return VXL_ERR_NONE;
}

vxl_err set_rotate(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const int32_t v = int32_t(vxl_atom_getlong(argv));
    if (v == x->rotate)
        return VXL_ERR_NONE;
    x->rotate = v > 0 ? 1 : 0;
    rebuild_rotations(x);
    return VXL_ERR_NONE;
}

vxl_err set_scale(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    functor::store_list(x->scale, x->scale32, x->scalefix, x->scale_count, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_offset(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    functor::store_list(x->offset, x->offset32, x->offsetfix, x->offset_count, argc, argv);
    return VXL_ERR_NONE;
}

// Plain changes: the value stored unless it equals the one held.
template <triple fractal::*Field, bool Exponents> vxl_err set_plain(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    double v = 0;
    if (!first_float(argc, argv, v) || functor::same(v, (x->*Field).f64))
        return VXL_ERR_NONE;
    store(x->*Field, v);
    if (Exponents)
        rebuild_exponents(x);
    return VXL_ERR_NONE;
}

vxl_err set_lacunarity(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    double v = 0;
    if (!first_float(argc, argv, v) || functor::same(v, x->lacunarity.f64) || !(v > 0))
        return VXL_ERR_NONE;
    if (x->k == kind::multi && !(v < multi_lacunarity_bound))
        return VXL_ERR_NONE;
    store(x->lacunarity, v);
    rebuild_exponents(x);
    return VXL_ERR_NONE;
}

vxl_err set_detail(fractal *x, void *, long argc, qor_atom *argv)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    double v = 0;
    if (!first_float(argc, argv, v) || functor::same(v, x->detail.f64) || !(v > 0))
        return VXL_ERR_NONE;
    if (x->k != kind::multi && !(v < detail_bound))
        return VXL_ERR_NONE;
    if (x->k == kind::multi && !(v < multi_detail_bound)) {
        vxl_object_error(x, "vxl.fractal.multi: detail %g ignored: must be below %g", v, multi_detail_bound);
        return VXL_ERR_NONE;
    }
    store(x->detail, v);
    rebuild_exponents(x);
    if (x->rotate)
        rebuild_rotations(x);
    return VXL_ERR_NONE;
}

void *fractal_subfunctor(fractal *x, qor_symbol *name)
{
    return x && name == syms().basis ? x->slot.ob : nullptr;
}

// ---- classes ----

struct entries {
    void *(*make)();
    functor::eval_entries eval;
    const functor::row_entries *rows;
};

template <kind K>
constexpr functor::row_entries rows_of = {functor::rows_via<int32_t, float, fractal_rows<K, float>>,
                                          fractal_rows<K, float>, fractal_rows<K, double>};

template <kind K> constexpr entries entries_of()
{
    return {fractal_new<K>, general_of<K>, &rows_of<K>};
}

constexpr entries class_entries[] = {entries_of<kind::mono>(),   entries_of<kind::multi>(),
                                     entries_of<kind::hetero>(), entries_of<kind::hybrid>(),
                                     entries_of<kind::ridged>(), entries_of<kind::turbulence>()};
static_assert(std::size(class_entries) == kind_count);

bool is_gain(const vxl::attr_row &r)
{
    return std::strcmp(r.name, "gain") == 0;
}

} // namespace

vxl_err exponents_init(vxl_functor_combined_dynarray *table, double detail, double roughness, double lacunarity)
{
    if (!table)
        return VXL_ERR_INVALID_PTR;
    // Setters keep detail inside (0, 64); anything else makes the shortest table.
    const int32_t whole = detail >= 0 && detail < multi_detail_bound ? int32_t(detail) : 0;
    const int32_t count = std::max(whole + 1, 2); // the fractional octave may read entry 1
    if (const vxl_err err = vxl_functor_combined_dynarray_init(table, count))
        return err;
    double f = 1;
    for (int32_t i = 0; i < count; ++i) {
        const double e = vxl_math_pow(f, -(1 - roughness));
        table->f64[i] = e;
        table->f32[i] = float(e);
        table->fixed[i] = fixed::from_float(e);
        f *= lacunarity;
    }
    return VXL_ERR_NONE;
}

vxl_err rotation_matrix_init(functor::rotation_matrix &m, int32_t n, long seed)
{
    if (n < 0 || n > max_coords)
        return VXL_ERR_INVALID_PTR;
    double a[max_coords];
    {
        std::lock_guard<std::mutex> hold(vxl::rand_mutex());
        vxl_rand_setseed(seed);
        for (int32_t k = 0; k < n; ++k)
            a[k] = double(vxl_rand() % 65535) / 65535.0;
    }
    return functor::rotation_build(m, n, a); // adds pi / 2000 to each angle
}

rotation_set *rotations_build(int32_t n, long seed, double detail)
{
    const int32_t count = detail >= 0 && detail < multi_detail_bound ? int32_t(detail) : 0;
    auto *set = new (std::nothrow) rotation_set;
    if (!set)
        return nullptr;
    if (count > 0) {
        set->m = new (std::nothrow) functor::rotation_matrix[size_t(count)];
        if (!set->m) {
            delete set;
            return nullptr;
        }
    }
    set->count = count;
    for (int32_t i = 0; i < count; ++i)
        if (rotation_matrix_init(set->m[i], n, seed)) {
            rotations_destroy(set);
            return nullptr;
        }
    return set;
}

void rotations_destroy(rotation_set *set)
{
    if (!set)
        return;
    for (int32_t i = 0; i < set->count; ++i)
        functor::rotation_free(set->m[i]);
    delete[] set->m;
    delete set;
}

} // namespace vxl::fractal

extern "C" long vxl_functor_fractal_init(void)
{
    using namespace vxl::fractal;
    using namespace vxl::functor;
    const size_t at = offsetof(triple, f64);
    const vxl::attr_row with_gain[] = {
        offset_attr("type", &_vxl_sym_symbol, QOR_METHOD(set_basis), offsetof(fractal, basis)),
        offset_attr("basis", &_vxl_sym_symbol, QOR_METHOD(set_basis), offsetof(fractal, basis)),
        offset_attr("seed", &_vxl_sym_long, QOR_METHOD(set_seed), offsetof(fractal, seed)),
        offset_attr("rotate", &_vxl_sym_long, QOR_METHOD(set_rotate), offsetof(fractal, rotate)),
        array_attr("scale", QOR_METHOD(set_scale), offsetof(fractal, scale), offsetof(fractal, scale_count)),
        array_attr("offset", QOR_METHOD(set_offset), offsetof(fractal, offset), offsetof(fractal, offset_count)),
        offset_attr("roughness", &_vxl_sym_float64, QOR_METHOD((set_plain<&fractal::roughness, true>)),
                    offsetof(fractal, roughness) + at),
        offset_attr("lacunarity", &_vxl_sym_float64, QOR_METHOD(set_lacunarity), offsetof(fractal, lacunarity) + at),
        offset_attr("detail", &_vxl_sym_float64, QOR_METHOD(set_detail), offsetof(fractal, detail) + at),
        offset_attr("level", &_vxl_sym_float64, QOR_METHOD((set_plain<&fractal::level, false>)),
                    offsetof(fractal, level) + at),
        offset_attr("gain", &_vxl_sym_float64, QOR_METHOD((set_plain<&fractal::gain, false>)),
                    offsetof(fractal, gain) + at),
        offset_attr("result", &_vxl_sym_float64, QOR_METHOD((set_plain<&fractal::result, false>)),
                    offsetof(fractal, result) + at),
    };
    // Only multi.hybrid and multi.ridged weigh their octaves by "gain".
    vxl::attr_row without_gain[std::size(with_gain) - 1];
    std::remove_copy_if(std::begin(with_gain), std::end(with_gain), without_gain, is_gain);
    const vxl::method_row own[] = {{"subfunctor", QOR_METHOD(fractal_subfunctor)}};
    const kind_entries &widest = VXL_WIDEST_COPY(vxl::fractal, fractal_points);
    for (size_t i = 0; i < kind_count; ++i) {
        const kind_info &k = kinds[i];
        // The widest unit's float entries; fixed point goes through the general one.
        eval_entries eval = widest[i];
        eval.fixed = class_entries[i].eval.fixed;
        classes[i] = register_functor_class(
            {k.classname, QOR_METHOD(class_entries[i].make), QOR_METHOD(fractal_free), long(sizeof(fractal)),
             QOR_A_NOTHING, join(eval_methods(eval), own),
             k.has_gain ? std::span<const vxl::attr_row>(with_gain) : std::span<const vxl::attr_row>(without_gain)},
            "fractal", k.name, class_entries[i].rows);
    }
    return 0;
}

// "noise.sparse.convolution" and "noise.value.convolution": random values
// around the point, the sparse class's impulses scattered in the 5^n cells
// about it or the value class's lattice values at the 4^n points about it,
// each weighed by a filter kernel of its distance. The kernel is the filter
// called directly or a table of its samples over the squared distance, so
// the table needs no square root. Both classes share the record, the
// setters and the evaluation frame; only the visit differs.
#include "core/random.hpp"
#include "functors/adapters.hpp"
#include "functors/functors.hpp"
#include "functors/noise/convolution.hpp"
#include "vexil/error.h"
#include "vexil/math.h"
#include "vexil/object.h"
#include "vexil/random.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <span>
#include <type_traits>

namespace vxl::noise {
namespace {

using functor::is_fixed;

// Both pointers are set by the init functions at the end, which must run before an object of the
// class is made.
qor_class *sparse_class = nullptr;
qor_class *value_class = nullptr;

#define CONVOLUTION_SYMBOLS(S, T) S(width)
VXL_SYMBOLS(syms, CONVOLUTION_SYMBOLS);

// The attribute rows address fields with offsetof, which needs a standard layout.
static_assert(std::is_standard_layout_v<convolution>);

// This dotted name appears in messages; the classes are registered under names with underscores.
const char *classname(const convolution *s)
{
    return s->sparse ? "vxl.functor.noise.sparse.convolution" : "vxl.functor.noise.value.convolution";
}

// ---- tables ----

void free_samples(vxl_functor_combined_dynarray *a)
{
    if (!a)
        return;
    vxl_functor_combined_dynarray_destroy(a);
    delete a;
}

// The filter at the square roots of i / samplerate, i from 0 to the sample
// count - 1; null with the slot empty or no memory.
vxl_functor_combined_dynarray *build_samples(const convolution *s)
{
    // Sampling uses the float64 entry for all precisions, and the results are then converted.
    const auto filter = functor::cell_entry<double>(s->filter.fi);
    if (!s->filter.ob || !filter || s->sample_count < 1)
        return nullptr;
    auto *a = new (std::nothrow) vxl_functor_combined_dynarray{};
    if (!a)
        return nullptr;
    if (vxl_functor_combined_dynarray_init(a, s->sample_count)) {
        free_samples(a);
        return nullptr;
    }
    const double rate = double(s->samplerate);
    for (int32_t i = 0; i < s->sample_count; ++i) {
        // Index i stands for the squared distance i / rate. At rate 100, index 100 is distance 1,
        // and the last of 401 samples, 400, is squared distance 4, distance 2.
        double t = vxl_math_sqrt(double(i) / rate);
        const double v = filter(s->filter.ob, 1, &t);
        a->f64[i] = v;
        a->f32[i] = float(v);
        a->fixed[i] = fixed::from_float(v);
    }
    return a;
}

// For setters and set-up only, since the old table is freed without a lock. A null result is
// published too, and the next sampled evaluation with a filter tries again.
vxl_err rebuild_samples(convolution *s)
{
    free_samples(s->samples.take());
    vxl_functor_combined_dynarray *a = build_samples(s);
    s->samples.publish(a);
    return a ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

// Draws impulse_count impulses from the seed; each value is a multiple of
// 1 / impulse_count.
vxl_err draw_impulses(convolution *s)
{
    // The old impulses go first, so after any failure the pointer is null and convolution_eval
    // returns 0.
    delete[] s->impulses;
    s->impulses = nullptr;
    const int64_t count = s->impulse_count;
    if (count < 1 || count > max_impulses)
        return VXL_ERR_INVALID_PTR;
    auto *t = new (std::nothrow) impulse[size_t(count)];
    if (!t)
        return VXL_ERR_INVALID_PTR;
    {
        // Held from seeding to the last draw, so that no other user of the shared generator
        // disturbs the sequence.
        std::lock_guard<std::mutex> hold(vxl::rand_mutex());
        vxl_rand_setseed(long(s->c.p.seed));
        // Component 0 is the impulse's value and the following ones its position inside the cell,
        // as sparse_raw reads them. Changing this order changes the noise of every seed.
        for (int64_t i = 0; i < count; ++i)
            for (int k = 0; k <= impulse_components; ++k)
                t[i].f64[k] = double(int64_t(vxl_rand()) % count) / double(count);
    }
    for (int64_t i = 0; i < count; ++i)
        for (int k = 0; k <= impulse_components; ++k) {
            t[i].f32[k] = float(t[i].f64[k]);
            t[i].fixed[k] = int32_t(t[i].f64[k] * 65536.0);
        }
    s->impulses = t;
    return VXL_ERR_NONE;
}

// Tables drawn from the seed and size.
void tables_changed(convolution *s)
{
    // The kernel samples are left alone: they depend on the filter and the sample rate, not on the
    // seed or size.
    rebuild_permutations(s->c);
    if (s->sparse) {
        // The count must follow the new table size before the draw, because sparse_raw's index
        // steps assume density times tablesize impulses.
        s->impulse_count = int32_t(s->density * s->c.p.tablesize);
        draw_impulses(s);
    } else {
        rebuild_lattice(s->c, s->values);
    }
}

// ---- evaluation ----

template <class P> const P *components(const impulse &i)
{
    if constexpr (is_fixed<P>)
        return i.fixed;
    else if constexpr (std::is_same_v<P, float>)
        return i.f32;
    else
        return i.f64;
}

// The kernel of a squared distance, sampled or direct.
template <class P> struct kernel {
    // convolution_eval fills these fields afresh for each call on its own stack, so concurrent
    // evaluations share no kernel state.
    const P *samples = nullptr; // null: call the filter
    int32_t count = 0;
    P rate = 0;
    bool fast = false;
    decltype(functor::cell_entry<P>(nullptr)) filter = nullptr;
    void *fob = nullptr;

    P operator()(P q) const
    {
        if (samples) {
            // Picks the nearest sample: at rate 100, q = 1.234 gives floor(123.9) = 123. The range
            // is tested before the conversion to int32_t, so a NaN or a huge q gives 0 instead of
            // an undefined conversion. With 401 samples, q = 5 gives index 500 and so 0.
            const P index = std::floor(q * rate + P(0.5));
            return index >= P(0) && index < P(count) ? samples[int32_t(index)] : P(0);
        }
        P d;
        // The fast root works in float32, even for a float64 evaluation.
        if (fast)
            d = P(vxl_math_fast_sqrt(float(q)));
        else
            d = P(vxl_math_sqrt(double(q)));
        return filter(fob, 1, &d);
    }
};

// Calls visit(o) for every offset vector of dims components, each from Lo
// to Hi, in counting order with component 0 fastest.
template <int Lo, int Hi, int Cap, class Visit> void each_offset(int dims, Visit visit)
{
    // dims must not exceed Cap. With dims 0 the visit still happens once, with no components to
    // read, so a point without coordinates gets one term.
    int o[Cap > 0 ? Cap : 1];
    for (int d = 0; d < dims; ++d)
        o[d] = Lo;
    for (;;) {
        visit(static_cast<const int *>(o));
        int d = 0;
        // Counts like an odometer: a component at Hi returns to Lo and carries into the next. For
        // -2 to 2 in two dimensions, (2, -2) is followed by (-2, -1). When every component has
        // carried, all offsets are done.
        for (; d < dims && o[d] == Hi; ++d)
            o[d] = Lo;
        if (d == dims)
            return;
        ++o[d];
    }
}

// The point split into cell indices and fractions once, then reused for each offset. The arrays
// are sized for the value class, so sparse_max_coords must not be greater than
// value_convolution_max_coords.
template <class P> struct point {
    uint32_t base[value_convolution_max_coords];
    uint32_t cells[value_convolution_max_coords];
    P f[value_convolution_max_coords];

    explicit point(int dims, const P *x)
    {
        for (int d = 0; d < dims; ++d) {
            const cell<P> c = cell_of(x[d]);
            base[d] = c.index;
            f[d] = c.fraction;
        }
    }

    // Overwrites the same scratch array each time, so the result holds only until the next call. A
    // negative offset becomes a large unsigned number, and the sum wraps modulo 2^32 to the
    // neighbouring cell.
    const uint32_t *shifted(int dims, const int *o)
    {
        for (int d = 0; d < dims; ++d)
            cells[d] = base[d] + uint32_t(o[d]);
        return cells;
    }
};

// Offsets from -2 to 2 reach each impulse within distance 2 of the point, the extent of the sample
// table: from a fraction of 0.5 that span is -1.5 to 2.5.
template <class P> P sparse_raw(const convolution *s, const int32_t *perm, const kernel<P> &k, int dims, const P *x)
{
    point<P> pt(dims, x);
    const int32_t mask = s->c.p.mask;
    const int32_t density = int32_t(s->density);
    const impulse *imp = s->impulses;
    P sum = 0;
    each_offset<-2, 2, sparse_max_coords>(dims, [&](const int *o) {
        int32_t index = hash_cells(dims, pt.shifted(dims, o), perm, mask);
        for (int32_t j = 0; j < density; ++j) {
            const P *v = components<P>(imp[index]);
            P q = 0;
            for (int d = 0; d < dims; ++d) {
                // Both positions are measured from the corner of the point's own cell; the impulse
                // sits at its cell's offset plus its drawn position.
                const P e = pt.f[d] - (P(o[d]) + v[d + 1]);
                q += e * e;
            }
            sum += k(q) * v[0];
            // Steps to the cell's next impulse. With mask 1023 and density 3, a hash of 10 visits
            // 10, 33 and 102. The index is at most mask x density, below the impulse count of
            // (mask + 1) x density.
            index = ((index + 1) & mask) * density;
        }
    });
    // Divides by the impulses drawn per cell, so a higher density does not by itself raise the
    // level.
    return (P(1) / P(density)) * sum;
}

// Unlike the sparse sum, the values sit on the lattice points themselves and the weighted sum is
// not divided by anything. The offsets -1 to 2 take two points on either side along each axis.
template <class P>
P value_raw(const convolution *s, const int32_t *perm, const P *values, const kernel<P> &k, int dims, const P *x)
{
    point<P> pt(dims, x);
    const int32_t mask = s->c.p.mask;
    P sum = 0;
    each_offset<-1, 2, value_convolution_max_coords>(dims, [&](const int *o) {
        const P v = values[hash_cells(dims, pt.shifted(dims, o), perm, mask)];
        P q = 0;
        for (int d = 0; d < dims; ++d) {
            const P e = P(o[d]) - pt.f[d];
            q += e * e;
        }
        sum += k(q) * v;
    });
    return sum;
}

// Anything missing, whether filter, permutations, samples, impulses or lattice, gives a plain 0
// that skips map_unsigned.
template <class P> P convolution_eval(void *ob, int32_t n, const P *x)
{
    auto *s = static_cast<convolution *>(ob);
    kernel<P> k;
    k.filter = functor::cell_entry<P>(s->filter.fi);
    k.fob = s->filter.ob;
    if (!k.fob || !k.filter)
        return P(0); // no filter: no kernel to weigh with
    const int32_t *perm = permutations(s->c);
    if (!perm)
        return P(0);
    if (s->kernel == 1) {
        // The lock is the one lattice_values uses, and std::mutex is not recursive, so
        // build_samples must not ask for the lattice. The two builds run one after the other.
        const vxl_functor_combined_dynarray *a =
            s->samples.get_or_build(s->c.lock, [s] { return build_samples(s); });
        if (!a)
            return P(0);
        k.samples = values_of<P>(a);
        k.count = a->count;
        k.rate = P(s->samplerate);
    }
    k.fast = s->fastsqrt == 1;
    P r;
    if (s->sparse) {
        // Impulses are not built on demand: only set-up and setters draw them.
        if (!s->impulses)
            return P(0);
        // A null x counts as no coordinates, so the sums never read through it. The limit passed
        // here must match the Cap of sparse_raw's each_offset.
        const int m = x ? coords_read(s, s->c, classname(s), n, sparse_max_coords) : 0;
        r = sparse_raw(s, perm, k, m, x);
    } else {
        const vxl_functor_combined_dynarray *lat = lattice_values(s->c, s->values);
        if (!lat)
            return P(0);
        const int m = x ? coords_read(s, s->c, classname(s), n, value_convolution_max_coords) : 0;
        r = value_raw(s, perm, values_of<P>(lat), k, m, x);
    }
    return map_unsigned(s->c.p, r);
}

// ---- life ----

vxl_err fill_filter(convolution *s, qor_symbol *name)
{
    return vxl_functor_wrapper_init(&s->filter, nullptr, name);
}

// Also used by the sparse class, at creation and when its filter is changed.
const char *creation_failure = "vxl.functor.noise.value.convolution: unable to create convolution filter object '%s'.";

void *convolution_new(qor_class *cls, bool sparse)
{
    auto *s = static_cast<convolution *>(vxl_object_alloc(cls));
    if (!s)
        return nullptr;
    s->sparse = sparse;
    // The members with constructors are built in place inside the allocated object;
    // convolution_free ends them by hand in turn.
    new (&s->c) common{};
    new (&s->values) lattice();
    new (&s->samples) functor::lazy<vxl_functor_combined_dynarray>();
    // Must be null before tables_changed, because draw_impulses deletes what it finds here.
    s->impulses = nullptr;
    s->density = 3;
    s->impulse_count = 0;
    s->samplerate = 100;
    // Four times the sample rate plus one, the relation set_samplerate keeps.
    s->sample_count = 401;
    s->filter_name = gensym("lanczossinc");
    s->width = 0;
    s->width_set = false;
    s->kernel = 1;
    s->fastsqrt = 1;
    s->filter = {};
    tables_changed(s);
    // A missing filter is reported but does not stop creation; the object evaluates to 0 while the
    // slot is empty.
    if (fill_filter(s, s->filter_name))
        vxl_object_error(s, creation_failure, s->filter_name->s_name);
    if (!sparse)
        rebuild_samples(s); // the sparse class samples at its first evaluation
    return s;
}

void *sparse_new()
{
    return convolution_new(sparse_class, true);
}

void *value_new()
{
    return convolution_new(value_class, false);
}

void convolution_free(convolution *s)
{
    free_samples(s->samples.take());
    free_lattice(s->values);
    free_permutations(s->c);
    delete[] s->impulses;
    s->impulses = nullptr;
    if (s->filter.ob)
        vxl_object_free(s->filter.ob);
    s->filter = {};
    // The destructors come last because the steps above still use these members. A lazy does not
    // free its table, so each must have been taken out first.
    s->samples.~lazy();
    s->values.~lazy();
    s->c.~common();
}

// ---- setters ----

vxl_err set_kernel(convolution *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // The samples survive switching the table off, and switching it on needs no work here: the
    // next evaluation builds them if there are none.
    set_flag(s->kernel, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_fastsqrt(convolution *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // Matters only while the kernel is evaluated directly; sampled lookups take no root.
    set_flag(s->fastsqrt, argc, argv);
    return VXL_ERR_NONE;
}

// Past max_impulses the impulse count would no longer fit the table.
bool impulses_fit(convolution *s, const char *what, int64_t value, int64_t density, int64_t size)
{
    // The caller passes the product's factors as they would become; value is just the number shown
    // in the message. Density 3 at size 1024 needs 3072 impulses.
    if (density * size <= max_impulses)
        return true;
    vxl_object_error(s, "%s: %s %lld ignored: density x tablesize at most %lld", classname(s), what,
                     static_cast<long long>(value), static_cast<long long>(max_impulses));
    return false;
}

vxl_err set_tablesize_attr(convolution *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // Checked ahead of set_tablesize, which stores the size at once, and against the rounded size
    // that would be stored. Sizes outside the permitted range fall through, so that set_tablesize
    // ignores or reports them.
    if (s->sparse && argc >= 1 && argv) {
        const int32_t v = int32_t(vxl_atom_getlong(argv));
        if (v >= 1 && v <= VXL_NOISE_MAX_TABLESIZE &&
            !impulses_fit(s, "tablesize", v, s->density, int64_t(vxl_math_roundup_poweroftwo(uint64_t(v)))))
            return VXL_ERR_NONE;
    }
    if (set_tablesize(s, classname(s), s->c.p, argc, argv))
        tables_changed(s);
    return VXL_ERR_NONE;
}

vxl_err set_density(convolution *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Saturation keeps a huge number at the top of the int32_t range, where it meets the limit
    // below.
    const int32_t v = fixed::saturate<int32_t>(vxl_atom_getfloat(argv));
    if (v == s->density || v < 1)
        return VXL_ERR_NONE;
    if (v > max_density) {
        vxl_object_error(s, "%s: density %d ignored: at most %d", classname(s), v, max_density);
        return VXL_ERR_NONE;
    }
    if (!impulses_fit(s, "density", v, v, s->c.p.tablesize))
        return VXL_ERR_NONE;
    s->density = v;
    s->impulse_count = int32_t(s->density * s->c.p.tablesize);
    // The permutations stay, as they depend on the seed and size alone.
    draw_impulses(s);
    return VXL_ERR_NONE;
}

vxl_err set_samplerate(convolution *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const int32_t v = int32_t(vxl_atom_getlong(argv));
    if (v == s->samplerate || v < 1)
        return VXL_ERR_NONE;
    if (v > max_samplerate) {
        vxl_object_error(s, "%s: samplerate %d ignored: at most %lld", classname(s), v,
                         static_cast<long long>(max_samplerate));
        return VXL_ERR_NONE;
    }
    s->samplerate = v;
    // Keeps the table's reach at squared distance 4 whatever the rate: 50 gives 201 samples, and
    // 200 / 50 is 4.
    s->sample_count = 4 * v + 1;
    rebuild_samples(s);
    return VXL_ERR_NONE;
}

// Hands the width to the filter; the filter's answer when it refused it.
vxl_err send_width(convolution *s, qor_atom *width)
{
    // An empty slot counts as success: the width stays stored, and set_filter sends it once a
    // filter is there.
    if (!s->filter.ob)
        return VXL_ERR_NONE;
    // The message's pointer-sized result carries an error code, not an address.
    return vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(s->filter.ob, syms().width, as_arg(1), width)));
}

vxl_err set_filter(convolution *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = vxl_atom_getsym(argv);
    if (!name || name == s->filter_name)
        return VXL_ERR_NONE;
    s->filter_name = name;
    if (const vxl_err err = fill_filter(s, name)) {
        // The value class stops here with the error; the sparse class reports it and carries on.
        if (!s->sparse) {
            vxl_object_error(s, "vxl.noise.value.convolution: unable to create filter evaluator '%s'", name->s_name);
            return err;
        }
        vxl_object_error(s, creation_failure, name->s_name);
    }
    // A width never given is not sent: the new filter keeps its own.
    if (s->width_set) {
        qor_atom w;
        vxl_atom_setfloat(&w, s->width);
        if (const vxl_err err = send_width(s, &w))
            return err;
    }
    // Comes after the width is sent, since the table must hold the filter as it will then answer.
    rebuild_samples(s);
    return VXL_ERR_NONE;
}

vxl_err set_width(convolution *s, void *, long argc, qor_atom *argv)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double v = vxl_atom_getfloat(argv);
    // The width_set test lets a first width of 0 through, although the field already reads 0; the
    // filter may have a different width of its own. A NaN is sent every time.
    if (s->width_set && functor::same(v, s->width))
        return VXL_ERR_NONE;
    s->width = v;
    s->width_set = true;
    // If the filter refuses the width, the current samples are kept, though the field already
    // holds the new number.
    if (const vxl_err err = send_width(s, argv))
        return err;
    rebuild_samples(s);
    return VXL_ERR_NONE;
}

void *convolution_subfunctor(convolution *s, qor_symbol *name)
{
    // The filter is lent, not handed over: the noise frees it in convolution_free. Names other
    // than "filter" give null.
    return s && name == _vxl_sym_filter ? s->filter.ob : nullptr;
}

qor_class *setup(const char *cls, const char *name, qor_method make, bool sparse)
{
    using namespace functor;
    const vxl::method_row subfunctor[] = {{"subfunctor", QOR_METHOD(convolution_subfunctor)}};
    // The 16.16 entry goes through the float32 evaluation; the kernel's arithmetic is written for
    // floating types.
    const eval_entries entries = {fixed_via_float32<convolution_eval<float>>, convolution_eval<float>,
                                  convolution_eval<double>};
    const vxl::attr_row density[] = {
        offset_attr("density", &_vxl_sym_long, QOR_METHOD(set_density), offsetof(convolution, density)),
    };
    const vxl::attr_row own[] = {
        tablesize_attr<convolution>(QOR_METHOD(set_tablesize_attr)),
        offset_attr("filter", &_vxl_sym_symbol, QOR_METHOD(set_filter), offsetof(convolution, filter_name)),
        offset_attr("samplerate", &_vxl_sym_long, QOR_METHOD(set_samplerate), offsetof(convolution, samplerate)),
        offset_attr("kernel", &_vxl_sym_long, QOR_METHOD(set_kernel), offsetof(convolution, kernel)),
        offset_attr("fastsqrt", &_vxl_sym_long, QOR_METHOD(set_fastsqrt), offsetof(convolution, fastsqrt)),
        offset_attr("width", &_vxl_sym_float64, QOR_METHOD(set_width), offsetof(convolution, width)),
    };
    // A changed seed leads to tables_changed, which redraws the permutations and the impulses or
    // lattice.
    const auto common = common_attrs<convolution>(QOR_METHOD((seed_attr<convolution, tables_changed>)));
    // Only the sparse noise has "density", between the seed and the table size.
    const auto sparse_attrs = join(common, density, own);
    const auto value_attrs = join(common, own);
    // The two attribute arrays differ in length and so in type; spans give the choice one type.
    // They only borrow the local arrays, which live until the registration returns.
    return register_functor_class({cls, make, QOR_METHOD(convolution_free), long(sizeof(convolution)), QOR_A_NOTHING,
                                   join(subfunctor, eval_methods(entries)),
                                   sparse ? std::span<const vxl::attr_row>(sparse_attrs)
                                          : std::span<const vxl::attr_row>(value_attrs)},
                                  "noise", name);
}

} // namespace
} // namespace vxl::noise

extern "C" long vxl_functor_noise_sparse_convolution_init(void)
{
    using namespace vxl::noise;
    sparse_class = setup("vxl_functor_noise_sparse_convolution", "sparse.convolution", QOR_METHOD(sparse_new), true);
    return 0;
}

extern "C" long vxl_functor_noise_value_convolution_init(void)
{
    using namespace vxl::noise;
    value_class = setup("vxl_functor_noise_value_convolution", "value.convolution", QOR_METHOD(value_new), false);
    return 0;
}

// The noise tables, the named hash and lattice lookups, and the common
// attribute setters.
#include "core/boundary.hpp"
#include "core/random.hpp"
#include "functors/noise/noise.hpp"
#include "vexil/symbols.h"
#include "vexil/error.h"
#include "vexil/math.h"
#include "vexil/memory.h"
#include "vexil/random.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace vxl::noise {
namespace {

// The lower bound matters as much as the upper one: the table fillers take remainders modulo t and
// divide by it, so a size of 0 must be turned away here.
bool size_ok(int32_t t, int32_t most = VXL_NOISE_MAX_TABLESIZE)
{
    return t >= 1 && t <= most;
}

template <class E> E *allocate(int32_t count)
{
    return static_cast<E *>(vxl_newptr(long(count) * long(sizeof(E))));
}

// The block *dst holds is released first, so *dst must be null or come from vxl_newptr. On failure
// the slot is left null, never dangling; a null src therefore empties the slot and reports the
// error.
template <class E, class Convert> vxl_err fill_converted(const double *src, E **dst, int32_t count, Convert convert)
{
    if (!dst)
        return VXL_ERR_INVALID_PTR;
    if (*dst)
        vxl_disposeptr(*dst);
    *dst = nullptr;
    if (!src || count < 1)
        return VXL_ERR_INVALID_PTR;
    *dst = allocate<E>(count);
    if (!*dst)
        return VXL_ERR_INVALID_PTR;
    for (int32_t i = 0; i < count; ++i)
        (*dst)[i] = convert(src[i]);
    return VXL_ERR_NONE;
}

template <class P>
P lattice_value(int32_t n, const P *coords, const int32_t *perm, const P *values, int32_t mask)
{
    return values ? values[hash(n, coords, perm, mask)] : P(0);
}

} // namespace

// take() clears the published pointer before the block is disposed of, so a second call finds null
// and does nothing.
void free_permutations(common &c)
{
    if (int32_t *t = c.perm.take())
        vxl_disposeptr(t);
}

// The old table goes before the new one is drawn, and no lock is taken, so this belongs in set-up
// and setters. After a failed draw the published pointer is null.
bool rebuild_permutations(common &c)
{
    free_permutations(c);
    int32_t *t = nullptr;
    vxl_functor_noise_permutations_init(&t, int32_t(c.p.tablesize), long(c.p.seed));
    c.perm.publish(t);
    return t != nullptr;
}

// Each array is tested by itself because a fill that stopped early leaves the later ones null.
void free_lattice(lattice &l)
{
    if (vxl_functor_combined_dynarray *a = l.take()) {
        // The fillers allocate each array apart.
        for (void *p : {static_cast<void *>(a->fixed), static_cast<void *>(a->f32), static_cast<void *>(a->f64)})
            if (p)
                vxl_disposeptr(p);
        delete a;
    }
}

namespace {

// The {} matters: the fillers dispose of any non-null pointer they find in the record, so it must
// start with null arrays.
vxl_functor_combined_dynarray *build_lattice(const params &p)
{
    auto *a = new (std::nothrow) vxl_functor_combined_dynarray{};
    if (!a)
        return nullptr;
    if (vxl_functor_noise_lattice_init(a, int32_t(p.tablesize), long(p.seed)) == VXL_ERR_NONE) {
        // vxl_functor_noise_lattice_init fills the arrays but leaves the count alone.
        a->count = int32_t(p.tablesize);
        return a;
    }
    // A temporary owner lets free_lattice release the partly filled record.
    lattice l;
    l.publish(a);
    free_lattice(l);
    return nullptr;
}

} // namespace

// If building fails, null is published and lattice_values tries again at the next evaluation.
bool rebuild_lattice(common &c, lattice &l)
{
    free_lattice(l);
    vxl_functor_combined_dynarray *a = build_lattice(c.p);
    l.publish(a);
    return a != nullptr;
}

const vxl_functor_combined_dynarray *lattice_values(common &c, lattice &l)
{
    return l.get_or_build(c.lock, [&c] { return build_lattice(c.p); });
}

// The number is compared before it is reduced to 0 or 1, so true means it differed from the field:
// 5 over a stored 1 stores 1 again and returns true. Negative numbers become 0.
bool set_flag(int64_t &field, long argc, const qor_atom *argv)
{
    if (argc < 1 || !argv)
        return false;
    const long v = vxl_atom_getlong(argv);
    if (v == field)
        return false;
    field = v > 0 ? 1 : 0;
    return true;
}

// Only the seed is stored. On true the caller must redraw the tables that depend on it.
bool set_seed(params &p, long argc, const qor_atom *argv)
{
    if (argc < 1 || !argv)
        return false;
    const int32_t v = int32_t(vxl_atom_getlong(argv));
    if (v == p.seed)
        return false;
    p.seed = v;
    return true;
}

// True tells the caller to rebuild its tables. The test for an unchanged size comes before the
// rounding, so 1000 over a size of 1024 also returns true, with the size still 1024.
bool set_tablesize(void *ob, const char *classname, params &p, long argc, const qor_atom *argv)
{
    if (argc < 1 || !argv)
        return false;
    const int32_t v = int32_t(vxl_atom_getlong(argv));
    if (v == p.tablesize || v < 1)
        return false;
    if (v > VXL_NOISE_MAX_TABLESIZE) {
        vxl_object_error(ob, "%s: tablesize %d ignored: at most %d", classname, v, VXL_NOISE_MAX_TABLESIZE);
        return false;
    }
    // Rounding 1000 gives 1024 and mask 1023. With a power of two, the mask keeps exactly the low
    // bits, which stands in for a remainder.
    p.tablesize = int64_t(vxl_math_roundup_poweroftwo(uint64_t(v)));
    p.mask = int32_t(p.tablesize - 1);
    return true;
}

} // namespace vxl::noise

extern "C" {

// The entries are separate draws modulo t, then shuffled, so a value may occur twice. *table must
// be null or hold a vxl_newptr block, which is released even when the size is then refused.
VXL_API vxl_err vxl_functor_noise_permutations_init(int32_t **table, int32_t t, long seed)
{
    if (!table)
        return VXL_ERR_INVALID_PTR;
    if (*table)
        vxl_disposeptr(*table);
    *table = nullptr;
    if (!vxl::noise::size_ok(t, VXL_NOISE_MAX_PERMUTATIONS))
        return VXL_ERR_INVALID_PTR;
    int32_t *perm = vxl::noise::allocate<int32_t>(t);
    if (!perm)
        return VXL_ERR_INVALID_PTR;
    const int64_t size = t;
    {
        // The generator's state is shared, so the lock spans the seeding and the last draw; a draw
        // from another thread in between would give the same seed a different table.
        std::lock_guard<std::mutex> hold(vxl::rand_mutex());
        vxl_rand_setseed(seed);
        for (int64_t i = 0; i < size; ++i)
            perm[i] = int32_t(int64_t(vxl_rand()) % size);
        // The passes only reorder entries, yet their number and the order of draws decide the
        // table a seed gives.
        for (int pass = 0; pass < 11; ++pass)
            for (int64_t j = 0; j < size; ++j) {
                const int64_t r = int64_t(vxl_rand()) % size;
                std::swap(perm[r], perm[j]);
            }
    }
    *table = perm;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_functor_noise_lattice_fixed_init(const double *src, int32_t **dst, int32_t count)
{
    return vxl::noise::fill_converted(src, dst, count, [](double v) { return vxl::fixed::from_float(v); });
}

VXL_API vxl_err vxl_functor_noise_lattice_float32_init(const double *src, float **dst, int32_t count)
{
    return vxl::noise::fill_converted(src, dst, count, [](double v) { return float(v); });
}

VXL_API vxl_err vxl_functor_noise_lattice_float64_init(const double *src, double **dst, int32_t count)
{
    return vxl::noise::fill_converted(src, dst, count, [](double v) { return v; });
}

// Values are multiples of 1/t: with t = 4, a remainder of 3 gives 0.75. A size out of range leaves
// the record untouched.
VXL_API vxl_err vxl_functor_noise_lattice_init(vxl_functor_combined_dynarray *values, int32_t t, long seed)
{
    if (!values || !vxl::noise::size_ok(t))
        return VXL_ERR_INVALID_PTR;
    std::unique_ptr<double[], void (*)(void *)> v(vxl::noise::allocate<double>(t), vxl_disposeptr);
    if (!v)
        return VXL_ERR_INVALID_PTR;
    {
        std::lock_guard<std::mutex> hold(vxl::rand_mutex());
        vxl_rand_setseed(seed);
        for (int32_t i = 0; i < t; ++i)
            v[i] = double(int64_t(vxl_rand()) % t) / double(t);
    }
    // All three precisions come from the same doubles, so they agree up to rounding. The first
    // failure stops the run; arrays already filled stay with the caller to free.
    vxl_err err = vxl_functor_noise_lattice_fixed_init(v.get(), &values->fixed, t);
    if (!err)
        err = vxl_functor_noise_lattice_float32_init(v.get(), &values->f32, t);
    if (!err)
        err = vxl_functor_noise_lattice_float64_init(v.get(), &values->f64, t);
    return err;
}

// Null coordinates give 0, whatever n says.
VXL_API int32_t vxl_functor_noise_hash_fixed_eval(int32_t n, const int32_t *coords, const int32_t *perm, int32_t mask)
{
    return coords ? vxl::noise::hash(n, coords, perm, mask) : 0;
}

VXL_API int32_t vxl_functor_noise_hash_float32_eval(int32_t n, const float *coords, const int32_t *perm, int32_t mask)
{
    return coords ? vxl::noise::hash(n, coords, perm, mask) : 0;
}

VXL_API int32_t vxl_functor_noise_hash_float64_eval(int32_t n, const double *coords, const int32_t *perm,
                                                    int32_t mask)
{
    return coords ? vxl::noise::hash(n, coords, perm, mask) : 0;
}

// Null coordinates or null values both give 0, the latter through lattice_value.
VXL_API int32_t vxl_functor_noise_lattice_fixed_eval(int32_t n, const int32_t *coords, const int32_t *perm,
                                                     const int32_t *values, int32_t mask)
{
    return coords ? vxl::noise::lattice_value(n, coords, perm, values, mask) : 0;
}

VXL_API float vxl_functor_noise_lattice_float32_eval(int32_t n, const float *coords, const int32_t *perm,
                                                     const float *values, int32_t mask)
{
    return coords ? vxl::noise::lattice_value(n, coords, perm, values, mask) : 0.0f;
}

VXL_API double vxl_functor_noise_lattice_float64_eval(int32_t n, const double *coords, const int32_t *perm,
                                                      const double *values, int32_t mask)
{
    return coords ? vxl::noise::lattice_value(n, coords, perm, values, mask) : 0.0;
}

// A category "filter" with the name "box" asks for "filter.box"; without a category the name is
// used as it stands, and a failure is returned without a posted message.
VXL_API vxl_err vxl_functor_noise_evaluator_init(vxl_functor_wrapper *wrapper, qor_symbol *category,
                                                 qor_symbol *name)
{
    if (!wrapper || !name)
        return VXL_ERR_INVALID_PTR;
    // Building the string may throw, so it happens inside the guard and not directly in a C entry.
    return vxl::guarded_err([&] {
        const std::string qualified =
            category ? std::string(category->s_name) + "." + name->s_name : name->s_name;
        const vxl_err err = vxl_functor_wrapper_init(wrapper, nullptr, gensym(qualified.c_str()));
        if (err && category)
            vxl_object_post(nullptr, "vxl.functor.noise: unable to create evaluator object '%s'.",
                            qualified.c_str());
        return err;
    });
}

} // extern "C"

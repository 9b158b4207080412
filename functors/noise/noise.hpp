// What every noise class embeds: the common attributes, the permutation
// table built lazily, the lattice cell of a coordinate, the hash of a cell
// and the mapping of a raw value to the output range. Written once over the
// three precisions (16.16 in int32_t, float, double).
#pragma once

#include "functors/functors.hpp"
#include "functors/lazy.hpp"
#include "functors/precision.hpp"
#include "numerics/fixed.hpp"
#include "vexil/error.h"
#include "vexil/noise.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxl::noise {

// An evaluation reads at most this many coordinates.
constexpr int max_coords = 32;
constexpr int64_t default_seed = -1138;

// The common attributes, one long each, in declaration order.
struct params {
    int64_t abs = 0;
    int64_t sign = 0;
    int64_t seed = default_seed;
    int64_t tablesize = 1024; // a power of two, 1 .. 65536
    int32_t mask = 1023;
};

// The attributes with the tables every noise with a table size draws.
struct common {
    params p;
    std::mutex lock; // held by builds at evaluation time
    functor::lazy<int32_t> perm;
    std::atomic<int32_t> coords_reported{0}; // the last count past the cap reported
};

// How many of n coordinates an evaluation of a class that reads at most `cap`
// reads. A count past the cap is reported once per object and count: the
// evaluator primes every functor on the calling thread, so the line comes
// from there and not once per cell.
// The count past the cap, reported; inline, so that code compiled outside
// the library (the tests of the vector units' copies) has it too.
[[gnu::cold, gnu::noinline]] inline int coords_past_cap(void *ob, common &c, const char *classname, int32_t n,
                                                        int cap)
{
    if (c.coords_reported.exchange(n) != n)
        vxl_object_error(ob, "%s: %d coordinates: those past the first %d ignored", classname, n, cap);
    return cap;
}
inline int coords_read(void *ob, common &c, const char *classname, int32_t n, int cap)
{
    return n <= cap ? std::max(n, 0) : coords_past_cap(ob, c, classname, n, cap);
}

// Frees the permutation table and builds it anew for the current size and
// seed (setters and constructors); false when memory ran out.
bool rebuild_permutations(common &c);
void free_permutations(common &c);

// The permutation table; built here when a failed build left it missing.
inline const int32_t *permutations(common &c)
{
    return c.perm.get_or_build(c.lock, [&c] {
        int32_t *t = nullptr;
        vxl_functor_noise_permutations_init(&t, int32_t(c.p.tablesize), long(c.p.seed));
        return t;
    });
}

// f(d) for d = 0 .. D - 1, each d a constant: the arrays indexed by it
// stay in registers, where a loop would leave them on the stack for the
// vectoriser to reload as a whole (a store-forwarding stall per call).
template <int D, class F> inline __attribute__((always_inline)) void each(F f)
{
    [&]<int... d>(std::integer_sequence<int, d...>) {
        (f(std::integral_constant<int, d>{}), ...);
    }(std::make_integer_sequence<int, D>{});
}

// ---- the lattice cell of one coordinate ----

// The cell as the hash takes it (modulo 2^32) and the fraction within it.
// Floating coordinates are floored in floating point, so coordinates past
// 2^31 keep their cell; NaN and infinities lie in cell 0.
template <class P> struct cell {
    uint32_t index;
    P fraction;
};

// Whether a floating x lies within 32 bits (NaN does not), where its cell
// comes from its truncation.
template <class P> inline bool within_32_bits(P x)
{
    return x > P(-2147483648.0) && x < P(2147483648.0);
}

// x truncated toward zero, or INT32_MIN when x is not within_32_bits: what
// the processor's conversion gives, so that a caller tests the range with
// one compare of the truncation it goes on to use.
template <class P> inline int32_t truncation(P x)
{
#if defined(__SSE2__)
    if constexpr (std::is_same_v<P, float>)
        return _mm_cvttss_si32(_mm_set_ss(x));
    else
        return _mm_cvttsd_si32(_mm_set_sd(x));
#else
    return within_32_bits(x) ? int32_t(x) : INT32_MIN;
#endif
}

// The cell of a floating x within_32_bits from its truncation t: the floor
// is the truncation, one less below it. No call of the library floor, which
// the baseline instruction set has no instruction for, and no call on any
// path, so that callers keep their values in registers. The step down wraps,
// so that a caller that goes on past an x out of range (and discards what it
// gives) stays defined.
template <class P> inline cell<P> cell_from_truncation(P x, int32_t t)
{
    if (P(t) > x)
        t = int32_t(uint32_t(t) - 1u);
    return {uint32_t(t), x - P(t)};
}

template <class P> inline cell<P> cell_of(P x)
{
    if constexpr (functor::is_fixed<P>) {
        return {uint32_t(x >> 16), P(x & 0xFFFF)};
    } else {
        if (within_32_bits(x)) [[likely]]
            return cell_from_truncation(x, int32_t(x));
        const P b = std::floor(x);
        if (!std::isfinite(b))
            return {0u, x - b};
        P r = std::fmod(b, P(4294967296.0)); // exact: b is whole
        if (r < 0)
            r += P(4294967296.0);
        return {uint32_t(r), x - b};
    }
}

// ---- the hash ----

// Step i of the hash of a cell whose first components gave acc; the index
// is the accumulator masked.
inline uint32_t hash_step(uint32_t acc, uint32_t c, const int32_t *perm, uint32_t mask)
{
    return acc + uint32_t(perm[acc & mask]) + c;
}

template <class P> inline int32_t hash(int32_t n, const P *coords, const int32_t *perm, int32_t mask)
{
    if (n < 1 || !perm)
        return 0;
    const uint32_t m = uint32_t(mask);
    uint32_t acc = cell_of(coords[0]).index;
    for (int32_t i = 1; i < n; ++i)
        acc = hash_step(acc, cell_of(coords[i]).index, perm, m);
    return int32_t(acc & m);
}

// The table index of the lattice point whose cells (modulo 2^32) are given.
inline int32_t hash_cells(int32_t n, const uint32_t *cells, const int32_t *perm, int32_t mask)
{
    if (n < 1 || !perm)
        return 0;
    const uint32_t m = uint32_t(mask);
    uint32_t acc = cells[0];
    for (int32_t i = 1; i < n; ++i)
        acc = hash_step(acc, cells[i], perm, m);
    return int32_t(acc & m);
}

// ---- the lattice value table ----

using lattice = functor::lazy<vxl_functor_combined_dynarray>;

// Frees the lattice values and draws them anew for the current size and
// seed; false when memory ran out.
bool rebuild_lattice(common &c, lattice &l);
void free_lattice(lattice &l);
// The lattice values; drawn here when a failed build left them missing.
const vxl_functor_combined_dynarray *lattice_values(common &c, lattice &l);

template <class P> inline const P *values_of(const vxl_functor_combined_dynarray *a)
{
    if constexpr (functor::is_fixed<P>)
        return a->fixed;
    else if constexpr (std::is_same_v<P, float>)
        return a->f32;
    else
        return a->f64;
}

// ---- output mapping ----

template <class P> inline P negate(P v)
{
    if constexpr (functor::is_fixed<P>)
        return int32_t(0u - uint32_t(v));
    else
        return -v;
}

template <class P> inline P fold(const params &p, P v)
{
    return p.abs == 1 && v < P(0) ? negate(v) : v;
}

// Classes whose raw value lies around [-1, 1].
template <class P> inline P map_signed(const params &p, P r)
{
    if (p.sign == 0) {
        if constexpr (functor::is_fixed<P>)
            r = fixed::add(fixed::mul_raw(r >> 8, 128), 32768);
        else
            r = r * P(0.5) + P(0.5);
    }
    return fold(p, r);
}

// Classes whose raw value lies around [0, 1].
template <class P> inline P map_unsigned(const params &p, P r)
{
    if (p.sign == 1) {
        if constexpr (functor::is_fixed<P>)
            r = fixed::add(fixed::mul_raw(r & 0x7FFFFF00, 2), -65536);
        else
            r = P(2) * r - P(1);
    }
    return fold(p, r);
}

// ---- the common setters ----

// "abs" and "sign": 1 for a positive value, else 0. True when it changed.
bool set_flag(int64_t &field, long argc, const qor_atom *argv);
// "seed": true when the stored seed changed.
bool set_seed(params &p, long argc, const qor_atom *argv);
// "tablesize": true when the size changed; a value below 1 is ignored, one
// past 65536 ignored with a console line through ob.
bool set_tablesize(void *ob, const char *classname, params &p, long argc, const qor_atom *argv);

// The setters of a class T whose object holds its common part as `c`;
// Changed rebuilds the class's tables drawn from the seed and size.
template <class T> vxl_err abs_attr(T *ob, void *, long argc, qor_atom *argv)
{
    if (!ob)
        return VXL_ERR_INVALID_PTR;
    set_flag(ob->c.p.abs, argc, argv);
    return VXL_ERR_NONE;
}

template <class T> vxl_err sign_attr(T *ob, void *, long argc, qor_atom *argv)
{
    if (!ob)
        return VXL_ERR_INVALID_PTR;
    set_flag(ob->c.p.sign, argc, argv);
    return VXL_ERR_NONE;
}

template <class T, void (*Changed)(T *)> vxl_err seed_attr(T *ob, void *, long argc, qor_atom *argv)
{
    if (!ob)
        return VXL_ERR_INVALID_PTR;
    if (set_seed(ob->c.p, argc, argv))
        Changed(ob);
    return VXL_ERR_NONE;
}

// ---- the common attributes as rows ----

// Each a long over the parameters of the common part of a class T.
template <class T> constexpr size_t params_at = offsetof(T, c) + offsetof(common, p);

// "abs", "sign" and "seed", which every class with common attributes
// declares first, in this order; seed is the class's own setter.
template <class T> std::array<vxl::attr_row, 3> common_attrs(qor_method seed)
{
    using functor::offset_attr;
    return {{
        offset_attr("abs", &_vxl_sym_long, QOR_METHOD(abs_attr<T>), params_at<T> + offsetof(params, abs)),
        offset_attr("sign", &_vxl_sym_long, QOR_METHOD(sign_attr<T>), params_at<T> + offsetof(params, sign)),
        offset_attr("seed", &_vxl_sym_long, seed, params_at<T> + offsetof(params, seed)),
    }};
}

template <class T> vxl::attr_row tablesize_attr(qor_method set)
{
    return functor::offset_attr("tablesize", &_vxl_sym_long, set, params_at<T> + offsetof(params, tablesize));
}

} // namespace vxl::noise

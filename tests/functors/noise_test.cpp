// The noise tables, the lattice cells and hash, the common attributes and
// the gradient noise, against values worked out by hand and a plain
// reference that keeps all 2^n corners.
#include "functor_support.hpp"
#include "functors/noise/gradient.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace test;
using vxl::noise::gradient;

gradient *as_gradient(const functor &f)
{
    return static_cast<gradient *>(f.ob.get());
}

// Copies the table, so that a comparison does not depend on memory that a later change of seed or
// size may replace. Without a table the result is empty.
std::vector<int32_t> perm_of(gradient *g)
{
    const int32_t *p = g->c.perm.get();
    return p ? std::vector<int32_t>(p, p + g->c.p.tablesize) : std::vector<int32_t>{};
}

// The direction table of n components in one precision, as bytes.
std::vector<char> directions_of(gradient *g, int n, int precision)
{
    // dirs is indexed by the number of components. A count that has not been evaluated yet has no
    // table, and the result is then empty.
    const vxl::noise::directions *d = g->dirs[n].get();
    if (!d)
        return {};
    // A row holds the n components of one direction and there is one row per table entry, so size
    // 512 with n = 2 gives 1024 numbers.
    const size_t count = size_t(g->c.p.tablesize) * size_t(n);
    const char *p = precision == 0   ? reinterpret_cast<const char *>(d->v.fixed)
                    : precision == 1 ? reinterpret_cast<const char *>(d->v.f32)
                                     : reinterpret_cast<const char *>(d->v.f64);
    // Comparing bytes asks for identical bits in each precision: 4 bytes an entry for 16.16 and
    // float32, 8 for float64.
    const size_t size = precision == 0 ? 4 : precision == 1 ? 4 : 8;
    return std::vector<char>(p, p + count * size);
}

// Evaluates at a few points of n dimensions in every precision, so that the
// tables of that count exist.
void touch(const functor &f, int n)
{
    // All three entries are called at 0.3 or, in 16.16, at 0x4000, which is 0.25. The position is
    // unimportant; the coordinate count decides which table gets built.
    eval<double>(f, std::vector<double>(size_t(n), 0.3));
    eval<float>(f, std::vector<float>(size_t(n), 0.3f));
    eval<int32_t>(f, std::vector<int32_t>(size_t(n), 0x4000));
}

TEST(FunctorNoise, SameSeedAndSizeGiveTheSameTablesInEachPrecision)
{
    // The short and the prefixed name have to make the same noise, so the comparison covers both
    // spellings.
    functor a = make_functor("noise.gradient"), b = make_functor("gradient");
    ASSERT_TRUE(a.fi && b.fi);
    for (const functor *f : {&a, &b}) {
        ASSERT_EQ(set(f->ob.get(), "seed", {L(77)}), VXL_ERR_NONE);
        // Not a power of two on purpose: 300 is rounded up to 512, which the size check below
        // relies on.
        ASSERT_EQ(set(f->ob.get(), "tablesize", {L(300)}), VXL_ERR_NONE);
    }
    touch(a, 2);
    // Draws from the shared generator between the builds change nothing.
    for (int i = 0; i < 5; ++i)
        vxl_rand();
    touch(b, 2);
    EXPECT_EQ(perm_of(as_gradient(a)).size(), 512u);
    EXPECT_EQ(perm_of(as_gradient(a)), perm_of(as_gradient(b)));
    for (int p = 0; p < 3; ++p) {
        EXPECT_FALSE(directions_of(as_gradient(a), 2, p).empty());
        EXPECT_EQ(directions_of(as_gradient(a), 2, p), directions_of(as_gradient(b), 2, p)) << "precision " << p;
    }
    // The other copies are the float64 values rounded and truncated.
    const vxl::noise::directions *d = as_gradient(a)->dirs[2].get();
    // 1024 is 512 rows of two components. The casts matter: float rounds to nearest, while the
    // conversion to 16.16 cuts toward zero, so a rounding conversion there would miss some entries
    // by one.
    for (int i = 0; i < 1024; ++i) {
        EXPECT_EQ(d->v.f32[i], float(d->v.f64[i]));
        EXPECT_EQ(d->v.fixed[i], int32_t(d->v.f64[i] * 65536.0));
    }
    // Every entry is in range: the permutation an index table, the
    // two-component directions projections of unit vectors.
    for (int32_t v : perm_of(as_gradient(a)))
        EXPECT_TRUE(v >= 0 && v < 512);
    // Two components projected from a longer unit vector can be shorter than 1 but not longer, so
    // this is an upper bound with a little room for rounding.
    for (int i = 0; i < 512; ++i)
        EXPECT_LE(std::hypot(d->v.f64[2 * i], d->v.f64[2 * i + 1]), 1.0 + 1e-12);
}

TEST(FunctorNoise, TablesizeRoundsUpAndKeepsItsBounds)
{
    functor f = make_functor("noise.gradient");
    struct row {
        long value, expected;
        bool logged;
    } rows[] = {
        {1000, 1024, false}, {1, 1, false}, {0, 1, false}, {-5, 1, false}, {70000, 1, true}, {65536, 65536, false},
        {65537, 65536, true},
    };
    // The rows share one functor and their order counts: a refused size keeps the one before it,
    // so 70000 reports the 1 left by -5, and 65537 the 65536 set just before.
    for (const row &r : rows) {
        SCOPED_TRACE(r.value);
        console_capture console;
        // A size over the limit is no error to the caller. The call still returns VXL_ERR_NONE,
        // and the console line is the sign that it was ignored.
        EXPECT_EQ(set(f.ob.get(), "tablesize", {L(r.value)}), VXL_ERR_NONE);
        EXPECT_EQ(vxl_attr_getlong(f.ob.get(), gensym("tablesize")), r.expected);
        // The mask is the size less one, which wraps an index correctly for powers of two alone;
        // hence the rounding up. Size 1024 gives 1023 and size 1 gives 0, where each cell reads
        // entry 0.
        EXPECT_EQ(as_gradient(f)->c.p.mask, int32_t(r.expected - 1));
        if (r.logged) {
            ASSERT_EQ(console.lines.size(), 1u);
            EXPECT_EQ(console.lines[0].text, "vxl.functor.noise.gradient: tablesize " + std::to_string(r.value) +
                                                 " ignored: at most 65536");
        } else {
            EXPECT_TRUE(console.lines.empty());
        }
    }
    // The current size again rebuilds nothing.
    const int32_t *before = as_gradient(f)->c.perm.get();
    set(f.ob.get(), "tablesize", {L(65536)});
    EXPECT_EQ(as_gradient(f)->c.perm.get(), before);
}

TEST(FunctorNoise, OppositeSeedsAreTheSameNoise)
{
    // a keeps the default seed -1138, and b gets its opposite. The attribute still reports the
    // sign it was given; the tables depend on the magnitude.
    functor a = make_functor("noise.gradient"), b = make_functor("noise.gradient");
    set(b.ob.get(), "seed", {L(1138)});
    EXPECT_EQ(vxl_attr_getlong(b.ob.get(), gensym("seed")), 1138);
    EXPECT_EQ(perm_of(as_gradient(a)), perm_of(as_gradient(b)));
    for (double x : {0.25, 3.7, -12.1})
        EXPECT_EQ(eval<double>(a, {x, 0.5}), eval<double>(b, {x, 0.5}));
}

TEST(FunctorNoise, OneDimensionalHashIsTheCellMasked)
{
    functor f = make_functor("noise.gradient");
    const int32_t *perm = as_gradient(f)->c.perm.get();
    ASSERT_NE(perm, nullptr);
    // With one coordinate the permutation is not consulted: 1027 & 1023 = 3. The fractions of
    // 1027.5 and 3.25 are dropped first, so every point of a cell hashes alike.
    const double a = 3, b = 1027.5;
    EXPECT_EQ(vxl_functor_noise_hash_float64_eval(1, &a, perm, 1023), 3);
    EXPECT_EQ(vxl_functor_noise_hash_float64_eval(1, &b, perm, 1023), 3);
    const float af = 3.25f;
    // 1027 in 16.16, whose cell is its upper 16 bits.
    const int32_t ax = 1027 << 16;
    EXPECT_EQ(vxl_functor_noise_hash_float32_eval(1, &af, perm, 1023), 3);
    EXPECT_EQ(vxl_functor_noise_hash_fixed_eval(1, &ax, perm, 1023), 3);
    // Further components carry the accumulator: acc = c0 + perm[c0 & m] + c1.
    const double two[] = {5, 9};
    EXPECT_EQ(vxl_functor_noise_hash_float64_eval(2, two, perm, 1023), (5 + perm[5] + 9) & 1023);
    // A count of 0 hashes to 0 whatever the pointer holds, and the lattice lookup below then reads
    // entry 0, here 0.25.
    EXPECT_EQ(vxl_functor_noise_hash_float64_eval(0, two, perm, 1023), 0);
    const double values[] = {0.25, 0.5, 0.75, 0.125};
    EXPECT_EQ(vxl_functor_noise_lattice_float64_eval(0, two, perm, values, 3), 0.25);
}

// Checks that cell_of splits a coordinate into its floor modulo 2^32 and the remaining fraction.
// For -3e9 - 0.5 the floor is -3000000001, and adding 4294967296 gives cell 1294967295 with
// fraction 0.5.
template <class P> void expect_cells()
{
    struct row {
        double x;
        uint32_t cell;
        double fraction;
    } rows[] = {
        {-0.5, 0xFFFFFFFFu, 0.5}, {0, 0, 0}, {0.999, 0, 0.999}, {-3, 0xFFFFFFFDu, 0}, {3e9 + 0.5, 3000000000u, 0.5},
        {-3e9 - 0.5, 1294967295u, 0.5}, {1e20, 1661992960u, 0}, // modulo 2^32
    };
    for (const row &r : rows) {
        // Near 3e9 neighbouring floats are 256 apart, so the half would be rounded away before
        // cell_of sees it.
        if (std::is_same_v<P, float> && std::abs(r.x) > 1e6)
            continue; // float cannot hold the fraction there
        SCOPED_TRACE(r.x);
        const auto c = vxl::noise::cell_of(P(r.x));
        EXPECT_EQ(c.index, r.cell);
        EXPECT_NEAR(double(c.fraction), r.fraction, 1e-6);
    }
    for (P x : {std::numeric_limits<P>::quiet_NaN(), std::numeric_limits<P>::infinity(),
                -std::numeric_limits<P>::infinity()})
        EXPECT_EQ(vxl::noise::cell_of(x).index, 0u);
}

TEST(FunctorNoise, CellsOfCoordinatesInEveryPrecision)
{
    expect_cells<double>();
    expect_cells<float>();
    // -32768 is -0.5 in 16.16, so it lies in cell -1, halfway along: fraction 32768. The last
    // check takes 65535, one step short of 1, which still belongs to cell 0.
    const auto half = vxl::noise::cell_of(int32_t(-32768));
    EXPECT_EQ(half.index, 0xFFFFFFFFu);
    EXPECT_EQ(half.fraction, 32768);
    EXPECT_EQ(vxl::noise::cell_of(int32_t(65535)).index, 0u);
}

TEST(FunctorNoise, SignAndAbsMapTheOutputRange)
{
    functor f = make_functor("noise.gradient");
    functor g = make_functor("noise.gradient");
    set(f.ob.get(), "sign", {L(7)});
    // Any nonzero value is stored as 1, so 7 reads back as 1.
    EXPECT_EQ(vxl_attr_getlong(f.ob.get(), gensym("sign")), 1);
    set(g.ob.get(), "sign", {L(1)});
    set(g.ob.get(), "abs", {L(1)});
    // Without a negative value among the samples, comparing with std::abs would prove nothing, so
    // the loop has to meet at least one.
    bool negative_seen = false;
    for (int i = 0; i < 200; ++i) {
        const double x = i * 0.173, y = i * 0.061;
        const double s = eval<double>(f, {x, y}), a = eval<double>(g, {x, y});
        negative_seen = negative_seen || s < 0;
        // Both objects have the same default seed, so g is f with its sign removed, and equality
        // is exact in float64 as well as in 16.16.
        EXPECT_EQ(a, std::abs(s));
        EXPECT_GE(a, 0.0);
        EXPECT_LE(a, 1.0);
        const int32_t fs = eval<int32_t>(f, {int32_t(x * 65536), int32_t(y * 65536)});
        const int32_t fa = eval<int32_t>(g, {int32_t(x * 65536), int32_t(y * 65536)});
        EXPECT_EQ(fa, std::abs(fs));
    }
    EXPECT_TRUE(negative_seen);
    // Sign 0 maps r to r / 2 + 1/2, in fixed point as (r >> 8) * 128 + 32768.
    set(f.ob.get(), "sign", {L(0)});
    set(g.ob.get(), "abs", {L(0)});
    // g now gives the raw value r and f the mapped one. The mapping takes -65536 to 0, 0 to 32768
    // and 65536 to 65536, so -1 to 1 becomes 0 to 1. Shifting before multiplying drops the low 8
    // bits, which the expected value must copy.
    for (int i = 0; i < 50; ++i) {
        const int32_t c[] = {i * 9000, i * 3100};
        const int32_t r = g.fi->evalfixed(g.ob.get(), 2, c);
        EXPECT_EQ(f.fi->evalfixed(f.ob.get(), 2, c), (r >> 8) * 128 + 32768);
    }
}

// ---- the gradient noise ----

// The evaluation written plainly: all 2^n corner values into a table,
// then blended pairwise along dimension 0, 1, ...
template <class P> P reference(gradient *g, const functor_interface *filter, void *fob, std::vector<P> x)
{
    // The number of coordinates selects the direction table, which is read here but not built: the
    // functor must have been evaluated with n coordinates before this is called.
    const int n = int(x.size());
    const uint32_t mask = uint32_t(g->c.p.mask);
    const int32_t *perm = g->c.perm.get();
    const vxl::noise::directions *d = g->dirs[n].get();
    std::vector<int64_t> base(n);
    std::vector<P> f(n), w(n);
    for (int i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<P, int32_t>) {
            // The right shift floors negative values too: -32768 gives cell -1, and removing the
            // upper half, -65536, leaves the fraction 32768.
            base[i] = x[i] >> 16;
            f[i] = x[i] - int32_t(uint32_t(x[i]) & 0xFFFF0000u);
            w[i] = filter->evalfixed(fob, 1, &f[i]);
        } else {
            // Kept in 64 bits because a coordinate such as -5e9 has a floor outside int32. The
            // hash below reduces it modulo 2^32.
            base[i] = int64_t(std::floor(x[i]));
            f[i] = x[i] - std::floor(x[i]);
            if constexpr (std::is_same_v<P, float>)
                w[i] = filter->evalfloat32(fob, 1, &f[i]);
            else
                w[i] = filter->evalfloat64(fob, 1, &f[i]);
        }
    }
    // One value for each corner of the cell, with bit i of k choosing the lower or upper side in
    // dimension i. Five coordinates give 32 corners.
    std::vector<P> corner(size_t(1) << n);
    for (size_t k = 0; k < corner.size(); ++k) {
        // The hash starts with the first cell and then adds a permutation entry and the next cell
        // for each further dimension. Unsigned arithmetic makes the wrap at 2^32 well defined,
        // which the far and negative cells depend on.
        uint32_t acc = uint32_t(base[0] + int64_t(k & 1));
        for (int i = 1; i < n; ++i)
            acc = acc + uint32_t(perm[acc & mask]) + uint32_t(base[i] + int64_t((k >> i) & 1));
        // h picks a row of n components, so component i is at h * n + i.
        const size_t h = acc & mask;
        P v = 0;
        for (int i = 0; i < n; ++i) {
            const int b = int((k >> i) & 1);
            // Both factors are cut to 8 fractional bits, so their product has 16 again and fits an
            // int32: 1.0 times 0.5 is 256 * 128 = 32768. Multiplying at full precision would give
            // other low bits.
            if constexpr (std::is_same_v<P, int32_t>)
                v += (d->v.fixed[h * n + i] >> 8) * ((f[i] - b * 65536) >> 8);
            else if constexpr (std::is_same_v<P, float>)
                v += d->v.f32[h * n + i] * (f[i] - P(b));
            else
                v += d->v.f64[h * n + i] * (f[i] - P(b));
        }
        corner[k] = v;
    }
    // Pairs at 2k and 2k + 1 differ in dimension i, since the lower ones are already blended away.
    // The result goes to k, which is never past 2k, so the table can shrink in place.
    for (int i = 0; i < n; ++i)
        for (size_t k = 0; k < (corner.size() >> (i + 1)); ++k) {
            const P a = corner[2 * k], b = corner[2 * k + 1];
            // The difference is taken and multiplied in 64 bits: a difference of 1.0 with weight
            // 1.0 is 65536 * 65536 = 2^32, too large for an int32.
            if constexpr (std::is_same_v<P, int32_t>)
                corner[k] = a + int32_t(((int64_t(b) - a) * w[i]) >> 16);
            else
                corner[k] = a + (b - a) * w[i];
        }
    // After n halvings one value is left, raw: the sign and abs mappings are not applied, so
    // callers set sign to 1 on the functor.
    return corner[0];
}

template <class P> void expect_reference(const char *label)
{
    SCOPED_TRACE(label);
    functor f = make_functor("noise.gradient");
    set(f.ob.get(), "sign", {L(1)});
    // The blend weights come from the functor's own filter object, so the reference checks the
    // corner values and their blending without assuming a filter formula.
    void *filter = vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter"));
    ASSERT_NE(filter, nullptr);
    const auto *fi =
        static_cast<functor_interface *>(class_extra_lookup(vxl_object_class(filter), gensym("functor_interface")));
    for (int n : {1, 2, 3, 4, 5})
        for (int i = 0; i < 40; ++i) {
            std::vector<P> x(static_cast<size_t>(n));
            for (int d = 0; d < n; ++d) {
                // Covers both sides of zero, with a different fraction in each dimension. For
                // 16.16 the value is scaled by 65536 and cut to an integer.
                const double v = (i - 20) * 0.731 + d * 1.37;
                x[d] = std::is_same_v<P, int32_t> ? P(v * 65536) : P(v);
            }
            // Evaluated in its own statement because this builds the direction table that the
            // reference reads. Inside EXPECT_EQ the order of the two calls would not be fixed.
            const P got = eval<P>(f, x);
            EXPECT_EQ(got, reference<P>(as_gradient(f), fi, filter, x)) << "n " << n << " i " << i;
        }
}

TEST(FunctorNoiseGradient, BlendsTheCornersAsAPlainReferenceDoes)
{
    expect_reference<double>("float64");
    expect_reference<float>("float32");
    expect_reference<int32_t>("fixed");
}

// Coordinates at and past 32 bits keep their cells (modulo 2^32) and
// fractions, mixed with near ones, at two and three coordinates.
TEST(FunctorNoiseGradient, CoordinatesPastThirtyTwoBitsKeepTheirCells)
{
    functor f = make_functor("noise.gradient");
    set(f.ob.get(), "sign", {L(1)}); // the raw value, as the reference gives it
    void *filter = vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter"));
    const auto *fi =
        static_cast<functor_interface *>(class_extra_lookup(vxl_object_class(filter), gensym("functor_interface")));
    // The values sit on both sides of the int32 limits: -2147483648.5 has floor -2147483649, one
    // below the smallest int32. 0.375 is the near one, so far and near coordinates meet in the
    // same point.
    const double far[] = {-2147483648.0, 2147483648.0, 2147483647.75, -2147483648.5, 3e9 + 0.25, -5e9 - 0.75, 0.375};
    for (double a : far)
        for (double b : far) {
            for (const std::vector<double> &x : {std::vector<double>{a, b}, std::vector<double>{a, 1.625, b}}) {
                const double got = eval<double>(f, x); // builds the table the reference reads
                EXPECT_EQ(got, reference<double>(as_gradient(f), fi, filter, x)) << a << ", " << b;
                // Narrowing to float moves some of these points, 2147483647.75 to 2147483648 for
                // example, so the reference is given the narrowed values, not the doubles.
                const std::vector<float> xf(x.begin(), x.end());
                const float got32 = eval<float>(f, xf);
                EXPECT_EQ(got32, reference<float>(as_gradient(f), fi, filter, xf)) << a << ", " << b;
            }
        }
}

// The gradient's row entry at the points whose coordinate d is columns[d][i]:
// its corner tree takes the coordinates one at a time.
template <class P> std::vector<P> gradient_rows(const functor &f, const std::vector<std::vector<P>> &columns)
{
    const auto *rows = static_cast<const vxl::functor::row_entries *>(
        class_extra_lookup(static_cast<qor_object *>(f.ob.get())->o_class, gensym("functor_rows")));
    // A run takes one pointer per coordinate rather than one per point. The pointers refer to the
    // caller's columns, and the strides of 1 say that consecutive points are adjacent.
    std::vector<const P *> at;
    for (const std::vector<P> &c : columns)
        at.push_back(c.data());
    const std::vector<int64_t> stride(columns.size(), 1);
    // The number of points comes from the first column, so the columns must have equal lengths.
    // The run refers to the local pointer and stride arrays, which have to live until the call
    // returns.
    const vxl::functor::run<P> r{int(columns.size()), int64_t(columns[0].size()), at.data(), stride.data()};
    std::vector<P> out(columns[0].size());
    vxl::functor::row_entry<P>(rows)(f.ob.get(), r, out.data());
    return out;
}

// Every combination of the values in n coordinates (the third, when there
// is one, over fewer values), per cell against the rows.
template <class P> void expect_lanes_match_rows(const functor &f, int n)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Chosen where a shortcut could change bits: signed zeros, a tiny negative whose cell is -1,
    // values around the int32 limits, and inputs without a cell. In float some collapse: 1 - 1e-9
    // becomes 1 and -1e-300 becomes -0.
    const double values[] = {0.0,         -0.0,     0.5,  -0.5, 1 - 1e-9, -1e-300, 7.25, -13.75, 2147483647.75,
                             -2147483648.0, 3e9,     -5e9, 1e300, inf,     -inf,    nan};
    const double thirds[] = {0.25, -0.0, -3.5, 2147483647.75, -5e9, nan};
    // The third coordinate takes six values, to limit the product: 16 * 16 = 256 points in two
    // dimensions and 1536 in three.
    const size_t third_count = n == 3 ? std::size(thirds) : 1;
    std::vector<std::vector<P>> columns(static_cast<size_t>(n));
    for (double x : values)
        for (double y : values)
            for (size_t k = 0; k < third_count; ++k) {
                columns[0].push_back(P(x));
                columns[1].push_back(P(y));
                if (n == 3)
                    columns[2].push_back(P(thirds[k]));
            }
    const std::vector<P> rows = gradient_rows<P>(f, columns);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<P> x;
        for (const std::vector<P> &c : columns)
            x.push_back(c[i]);
        const P got = eval<P>(f, x);
        // memcmp tells -0 from 0, which == would not. NaN is the exception: two NaNs may carry
        // different bits, so being NaN on both sides is enough.
        const bool both_nan = std::isnan(got) && std::isnan(rows[i]);
        EXPECT_TRUE(both_nan || std::memcmp(&got, &rows[i], sizeof got) == 0)
            << "at " << x[0] << ", " << x[1] << " (" << n << " coordinates): " << got << ", rows " << rows[i];
    }
}

// Two floating coordinates take their steps in pairs of lanes, both
// weights and both sides of a cell at once, and three the two z sides of
// each corner; each lane gives the bits of the corner tree, whatever the
// filter, the range and the coordinates.
TEST(FunctorNoiseGradient, CoordinatesInLanesGiveTheCornerTreesBits)
{
    // The noise list is applied to the functor and the filter list to the filter it then holds, so
    // a case can change both the choice of filter and its coefficients.
    struct settings_case {
        const char *name;
        std::vector<std::pair<const char *, atoms>> noise, filter;
    };
    const settings_case cases[] = {
        {"defaults", {}, {}},
        {"cubic coefficients set, signed",
         {{"sign", {L(1)}}},
         {{"a", {F(0.25)}}, {"b", {F(-1)}}, {"c", {F(0.5)}}, {"d", {F(2)}}}},
        {"gaussian, abs", {{"filter", {S("gaussian")}}, {"abs", {L(1)}}}, {}},
        {"box, small table", {{"filter", {S("box")}}, {"tablesize", {L(64)}}, {"seed", {L(7)}}}, {}},
        {"no filter", {{"filter", {S("nosuchfilter")}}}, {}},
    };
    for (const settings_case &c : cases) {
        SCOPED_TRACE(c.name);
        functor f = make_functor("noise.gradient");
        for (const auto &[attr, values] : c.noise)
            set(f.ob.get(), attr, values); // an unknown filter is refused and leaves none
        // Fetched after the noise attributes, because setting "filter" replaces the object. In the
        // "no filter" case this is null, and that case's empty filter list keeps it from being
        // used.
        void *filter = vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter"));
        for (const auto &[attr, values] : c.filter)
            ASSERT_EQ(set(filter, attr, values), VXL_ERR_NONE);
        for (int n : {2, 3}) {
            expect_lanes_match_rows<float>(f, n);
            expect_lanes_match_rows<double>(f, n);
        }
    }
}

TEST(FunctorNoiseGradient, IntegerPointsGiveOneHalf)
{
    functor f = make_functor("noise.gradient");
    // At an integer point the nearest corner has offset 0, so its product with any direction is 0,
    // and the weights of 0 keep the other corners out. The raw 0 becomes 0.5 under the default
    // sign 0, or 32768 in 16.16.
    for (int n : {1, 2, 3, 5})
        for (int i = -3; i < 4; ++i) {
            std::vector<double> x(static_cast<size_t>(n), double(i));
            std::vector<float> xf(static_cast<size_t>(n), float(i));
            std::vector<int32_t> xx(static_cast<size_t>(n), i * 65536);
            EXPECT_EQ(eval<double>(f, x), 0.5);
            EXPECT_EQ(eval<float>(f, xf), 0.5f);
            EXPECT_EQ(eval<int32_t>(f, xx), 32768);
        }
    EXPECT_EQ(eval<double>(f, {}), 0.5); // no coordinates: raw 0
    for (int n : {1, 2, 3, 5}) { // a count without a point is no coordinates
        EXPECT_EQ(f.fi->evalfloat64(f.ob.get(), n, nullptr), 0.5);
        EXPECT_EQ(f.fi->evalfloat32(f.ob.get(), n, nullptr), 0.5f);
        EXPECT_EQ(f.fi->evalfixed(f.ob.get(), n, nullptr), 32768);
    }
}

TEST(FunctorNoiseGradient, EachCoordinateCountHasItsOwnTable)
{
    functor f = make_functor("noise.gradient"), only2 = make_functor("noise.gradient");
    EXPECT_EQ(as_gradient(f)->dirs[1].get(), nullptr); // left to the first evaluation
    std::vector<double> one, two;
    for (int i = 0; i < 10; ++i) {
        one.push_back(eval<double>(f, {i * 0.37}));
        // The added coordinate is 0, but two coordinates use their own directions and hash, so
        // this is not the one-dimensional noise again.
        two.push_back(eval<double>(f, {i * 0.37, 0}));
    }
    EXPECT_NE(as_gradient(f)->dirs[1].get(), nullptr);
    EXPECT_NE(as_gradient(f)->dirs[2].get(), nullptr);
    EXPECT_NE(one, two);
    // only2 has never been evaluated with one coordinate. Equal values show that the order in
    // which the tables are built does not affect their contents.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(eval<double>(only2, {i * 0.37, 0}), two[size_t(i)]);
}

TEST(FunctorNoiseGradient, UnknownFilterPostsOnceAndGivesZero)
{
    functor f = make_functor("noise.gradient");
    const double before = eval<double>(f, {0.3, 0.7});
    {
        console_capture console;
        // The first attempt fails and posts its line. The name is remembered, so repeating it
        // counts as no change: it returns VXL_ERR_NONE and posts nothing.
        EXPECT_EQ(set(f.ob.get(), "filter", {S("nonesuch")}), VXL_ERR_INVALID_PTR);
        EXPECT_EQ(set(f.ob.get(), "filter", {S("nonesuch")}), VXL_ERR_NONE);
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].text, "vxl.functor.noise.gradient: unable to create filter object 'nonesuch'.");
    }
    // Without a filter the output is 0, not the 0.5 that a raw 0 would give under sign 0, so the
    // range mapping is skipped as well.
    EXPECT_EQ(eval<double>(f, {0.3, 0.7}), 0.0);
    EXPECT_EQ(eval<float>(f, {0.3f, 0.7f}), 0.0f);
    EXPECT_EQ(eval<int32_t>(f, {100, 200}), 0);
    EXPECT_EQ(vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter")), nullptr);
    EXPECT_EQ(set(f.ob.get(), "filter", {S("transfer.cubic")}), VXL_ERR_NONE);
    // A functor set back to "transfer.cubic" gives the first value exactly, since replacing the
    // filter leaves the noise tables as they were.
    EXPECT_EQ(eval<double>(f, {0.3, 0.7}), before);
    // Another filter is another noise, reached through "setattr".
    EXPECT_EQ(set(f.ob.get(), "filter", {S("transfer.quintic")}), VXL_ERR_NONE);
    EXPECT_NE(eval<double>(f, {0.3, 0.7}), before);
    // The slot comes first, then the filter's attribute, then its value. The filter is looked up
    // again below, since the earlier one has been replaced.
    atoms args = {S("filter"), S("f"), F(0)};
    EXPECT_EQ(object_method_typed(f.ob.get(), gensym("setattr"), long(args.size()), args.data(), nullptr),
              QOR_ERR_NONE);
    void *filter = vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter"));
    EXPECT_EQ(vxl_attr_getfloat(filter, gensym("f")), 0.0);
}

TEST(FunctorNoiseGradient, SeedBackGivesTheEarlierNoise)
{
    functor f = make_functor("noise.gradient");
    std::vector<double> before, other, after;
    // Samples three coordinates along a line through cells of both signs, starting from an empty
    // vector each time.
    auto sample = [&f](std::vector<double> &out) {
        out.clear();
        for (int i = 0; i < 20; ++i)
            out.push_back(eval<double>(f, {i * 0.41, i * -0.23, 0.5}));
    };
    sample(before);
    set(f.ob.get(), "seed", {L(99)});
    sample(other);
    // Builds a one-coordinate table while seed 99 is in force. Going back to -1138 must still give
    // the three-coordinate noise of that seed, whatever was evaluated in between.
    eval<double>(f, {0.1});
    set(f.ob.get(), "seed", {L(-1138)});
    sample(after);
    EXPECT_NE(before, other);
    EXPECT_EQ(before, after);
}

// A setting changed after evaluations of 2 and 3 coordinates reaches the
// next ones, in every precision: the object then gives what one made with
// the setting gives, and not what it gave before.
TEST(FunctorNoiseGradient, ChangesAfterEvaluationsReachTheNextOnes)
{
    // As in the lanes test, one list goes to the noise and the other to its filter. The last case
    // leaves the noise with no filter, so the change to 0 must reach later evaluations too.
    struct change_case {
        const char *name;
        std::vector<std::pair<const char *, atoms>> noise, filter;
    };
    const change_case cases[] = {
        {"seed", {{"seed", {L(7)}}}, {}},
        {"tablesize", {{"tablesize", {L(64)}}}, {}},
        {"cubic coefficients", {}, {{"a", {F(0.25)}}, {"d", {F(2)}}}},
        {"sign and abs", {{"sign", {L(1)}}, {"abs", {L(1)}}}, {}},
        {"another filter", {{"filter", {S("transfer.quintic")}}}, {}},
        {"no filter", {{"filter", {S("nosuchfilter")}}}, {}},
    };
    // The filter is fetched after the noise attributes are set, since one of them may replace it.
    // ASSERT_EQ returns from the lambda, which therefore has to return void.
    auto apply = [](const functor &f, const change_case &c) {
        for (const auto &[attr, values] : c.noise)
            set(f.ob.get(), attr, values); // an unknown filter is refused and leaves none
        void *filter = vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter"));
        for (const auto &[attr, values] : c.filter)
            ASSERT_EQ(set(filter, attr, values), VXL_ERR_NONE);
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes up the console line that the unknown filter posts.
        console_capture console;
        expect_change_reaches_next_evaluations("noise.gradient", [&](const functor &f) { apply(f, c); });
    }
}

TEST(FunctorNoiseGradient, SmallTablesRepeat)
{
    functor f = make_functor("noise.gradient");
    set(f.ob.get(), "tablesize", {L(5)});
    EXPECT_EQ(vxl_attr_getlong(f.ob.get(), gensym("tablesize")), 8);
    bool varies = false;
    for (int i = 0; i < 30; ++i) {
        // 0.3125 is 5/16, so its multiples and the shifts by 8 and 16 are exact in binary. The
        // size 5 was rounded up to 8, so cells 8 apart share an entry: 3 and 11 both give 3 under
        // mask 7.
        const double x = i * 0.3125; // exact, so x + 8 has the same fraction
        EXPECT_EQ(eval<double>(f, {x}), eval<double>(f, {x + 8}));
        EXPECT_EQ(eval<double>(f, {x}), eval<double>(f, {x - 16}));
        // A constant noise would also repeat, so at least one sample has to differ from the one at
        // 0.3125.
        varies = varies || eval<double>(f, {x}) != eval<double>(f, {0.3125});
    }
    EXPECT_TRUE(varies);
}

TEST(FunctorNoiseGradient, ReadsTheFirstSixteenCoordinates)
{
    functor f = make_functor("noise.gradient");
    std::vector<double> x(40);
    std::vector<float> xf(40);
    // Fills both vectors at once, the float one from the same double, with values that differ so
    // that reading a wrong coordinate would change the sum.
    for (size_t i = 0; i < x.size(); ++i)
        xf[i] = float(x[i] = 0.1 + 0.07 * double(i));
    const double first16 = eval<double>(f, std::vector<double>(x.begin(), x.begin() + 16));
    EXPECT_EQ(eval<double>(f, x), first16);
    // "eval" with 40 numbers reaches the float32 entry with all of them.
    atoms args;
    for (float v : xf)
        args.push_back(F(v));
    qor_atom rv{};
    ASSERT_EQ(object_method_typed(f.ob.get(), gensym("eval"), long(args.size()), args.data(), &rv), QOR_ERR_NONE);
    // The message returns its result in an atom, so it is narrowed to float again before the exact
    // comparison with a direct 16-coordinate evaluation.
    EXPECT_EQ(float(atom_getfloat(&rv)), eval<float>(f, std::vector<float>(xf.begin(), xf.begin() + 16)));
}

// A noise that reads only its first coordinates says so, once per object and
// count: through the evaluator operator one calculation over many cells
// posts one line.
TEST(FunctorNoise, CoordinatesPastTheCapArePostedOnce)
{
    // Each noise has its own limit, and the expected line is built from it: 18 coordinates for the
    // gradient noise give "18 coordinates: those past the first 16 ignored".
    struct row {
        const char *name;
        int cap;
    } rows[] = {{"noise.gradient", 16},         {"noise.value.cubicspline", 8}, {"noise.value.convolution", 8},
                {"noise.sparse.convolution", 6}, {"noise.voronoi", 10}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string prefix = std::string("vxl.functor.") + r.name + ": ";
        const auto line = [&](int n) {
            return prefix + std::to_string(n) + " coordinates: those past the first " + std::to_string(r.cap) +
                   " ignored";
        };
        console_capture console;
        functor f = make_functor(r.name);
        ASSERT_NE(f.fi, nullptr);
        // Exactly as many coordinates as the noise reads must stay silent.
        eval<double>(f, std::vector<double>(size_t(r.cap), 0.3));
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{});
        // The same count in float64 and then float32 gives one line, so the record is shared
        // between precisions. The next count, one past the cap, is new to the object and adds a
        // second line.
        eval<double>(f, std::vector<double>(size_t(r.cap + 2), 0.3));
        eval<float>(f, std::vector<float>(size_t(r.cap + 2), 0.3f));
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{line(r.cap + 2)});
        eval<int32_t>(f, std::vector<int32_t>(size_t(r.cap + 1), 0x4000));
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), (std::vector<std::string>{line(r.cap + 2), line(r.cap + 1)}));

        console.lines.clear();
        // The evaluator holds a functor of its own, which has posted nothing yet. The input planes
        // are the coordinates, cap + 3 of them, and the 16 cells together must give a single line.
        object_ptr ev = make_object("vxl_functor_evaluate");
        ASSERT_EQ(vxl_attr_setsym(ev.get(), gensym("basis"), gensym(r.name)), VXL_ERR_NONE);
        matrix_ptr in = make("float32", r.cap + 3, {4, 4}), out = make("float32", 1, {4, 4});
        fill(in.get(), 0.3f);
        EXPECT_EQ(calc(ev.get(), in.get(), out.get()), VXL_ERR_NONE);
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{line(r.cap + 3)});
    }
}

TEST(FunctorNoise, EvaluatorInitNamesWhatItCouldNotMake)
{
    initialize();
    vxl_functor_wrapper w{};
    EXPECT_EQ(vxl_functor_noise_evaluator_init(&w, gensym("noise"), gensym("gradient")), VXL_ERR_NONE);
    EXPECT_NE(w.ob, nullptr);
    console_capture console;
    // The same wrapper is used again on purpose: after the failure its ob has to be null, not the
    // gradient noise from the first call.
    EXPECT_EQ(vxl_functor_noise_evaluator_init(&w, gensym("noise"), gensym("nonesuch")), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(w.ob, nullptr);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].text, "vxl.functor.noise: unable to create evaluator object 'noise.nonesuch'.");
}

TEST(FunctorNoise, LatticeValuesAreMultiplesOfTheTableStep)
{
    initialize();
    vxl_functor_combined_dynarray a{}, b{};
    ASSERT_EQ(vxl_functor_noise_lattice_init(&a, 64, 5), VXL_ERR_NONE);
    // The opposite seed must fill the table identically, as it does for the permutation.
    ASSERT_EQ(vxl_functor_noise_lattice_init(&b, 64, -5), VXL_ERR_NONE);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(a.f64[i], b.f64[i]);
        EXPECT_GE(a.f64[i], 0.0);
        EXPECT_LT(a.f64[i], 1.0);
        // Values lie on steps of 1/64, from 0 up to but not including 1. Such a step is 1024 in
        // 16.16, so the truncation in the fixed copy loses nothing here.
        EXPECT_EQ(a.f64[i] * 64, std::floor(a.f64[i] * 64));
        EXPECT_EQ(a.f32[i], float(a.f64[i]));
        EXPECT_EQ(a.fixed[i], int32_t(a.f64[i] * 65536));
    }
    // An empty table is refused, and so is one entry past the largest size, 65536. The permutation
    // call below is refused likewise and leaves its pointer null, so there is nothing to free for
    // it.
    EXPECT_EQ(vxl_functor_noise_lattice_init(&a, 0, 5), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_functor_noise_lattice_init(&a, 65537, 5), VXL_ERR_INVALID_PTR);
    int32_t *perm = nullptr;
    EXPECT_EQ(vxl_functor_noise_permutations_init(&perm, 140000, 5), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(perm, nullptr);
    vxl_functor_combined_dynarray_destroy(&a);
    vxl_functor_combined_dynarray_destroy(&b);
}

} // namespace

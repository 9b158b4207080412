// The per-point entries compiled for each vector unit against the general
// entries the library builds for the baseline. The library registers the
// widest unit's entries only, so the units' copies are compiled in here.
#include "functors/fractal/fractal_points_units.cpp"
#include "functors/noise/cubicspline_points_units.cpp"
#include "functors/noise/gradient_points_units.cpp"
#include "functors/noise/simplex_points_units.cpp"

#include "functor_support.hpp"
#include "vexil/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace test;
using vxl::functor::eval_entries;
using vxl::functor::eval_entry;

const double inf = std::numeric_limits<double>::infinity();
// NaN, infinities, -0, cells past 32 bits, past 2^31 and below -2^31, and
// fractions on and off the lattice.
const double column[] = {std::nan(""), inf,   -inf,      -0.0,         0.0,            1e30,
                         -1e30,        0.5,   -1e-30,    0.75,         2.5,            -3.25,
                         7.125,        -11.3, 1e9 + 0.3, 2147483647.5, -2147483649.25, 4294967296.5,
                         -0.999,       63.999, 64.0,     1e-7,         -5.5e5,         123.456};

// One entry of a unit against the general entry of the same precision, at
// points of n coordinates drawn from the column, each coordinate from its
// own place of it, and with no coordinates at all.
template <class P> void expect_general_bits(void *ob, const eval_entries &unit, const eval_entries &general, int n)
{
    const auto got = eval_entry<P>(unit);
    const auto want = eval_entry<P>(general);
    std::vector<P> x(static_cast<size_t>(n));
    for (size_t i = 0; i < std::size(column); ++i) {
        for (int d = 0; d < n; ++d)
            x[size_t(d)] = P(column[(i + 5 * size_t(d)) % std::size(column)]);
        const P a = got(ob, n, x.data()), b = want(ob, n, x.data());
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "n " << n << " point " << i << ": " << a << " " << b;
    }
    const P a = got(ob, n, nullptr), b = want(ob, n, nullptr);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "n " << n << " without coordinates";
}

struct unit {
    const char *name;
    const eval_entries *cubicspline;
    const eval_entries *simplex;
    const eval_entries *gradient;
    const eval_entries *fractal_mono;
    const eval_entries *fractal_ridged;
    bool present;
};

#define VXL_TEST_UNIT_(u)                                                                          \
    {#u,                                                                                           \
     &vxl::noise::u::cubicspline_points,                                                           \
     &vxl::noise::u::simplex_points,                                                               \
     &vxl::noise::u::gradient_points,                                                              \
     &vxl::fractal::u::fractal_points[size_t(vxl::fractal::kind::mono)],                           \
     &vxl::fractal::u::fractal_points[size_t(vxl::fractal::kind::ridged)],                         \
     vxl::widest_vector_unit() >= vxl::vector_unit::u},
const unit units[] = {VXL_VECTOR_UNITS(VXL_TEST_UNIT_)};
#undef VXL_TEST_UNIT_

using settings = std::vector<std::pair<const char *, atoms>>;

// A class with its units' entries, settings to try and the parts of its object.
struct kind {
    const char *name;
    const eval_entries *unit::*entries;
    std::vector<settings> cases;
    const eval_entries &(*general)(void *ob);
    vxl::functor::lazy<int32_t> &(*perm)(void *ob);
};

// The parts of an object T that holds its general entries and its common part.
template <class T> const eval_entries &general_of(void *ob)
{
    return *static_cast<T *>(ob)->general;
}

template <class T> vxl::functor::lazy<int32_t> &perm_of(void *ob)
{
    return static_cast<T *>(ob)->c.perm;
}

// A fractal's permutations are its gradient basis's.
vxl::functor::lazy<int32_t> &basis_perm_of(void *ob)
{
    return static_cast<vxl::fractal::fractal *>(ob)->gradient_basis->c.perm;
}

// Each unit's float entries give the general entries' bits for 1 to 5
// coordinates, whatever the basis, filter, table, mapping and octaves, on
// the first evaluation of an object, with attributes set after one and with
// the permutations missing, as a failed build leaves them.
TEST(FunctorPointUnits, EveryVectorUnitsEntriesGiveTheGeneralBits)
{
    using vxl::fractal::fractal;
    using vxl::noise::cubicspline;
    using vxl::noise::gradient;
    using vxl::noise::simplex;
    // Over the gradient, with octaves past 32 bits from large offsets and
    // scales, and with rotations, which leave the leaves to the general way.
    const std::vector<settings> fractal_cases = {
        {},
        {{"detail", {F(5.5)}}, {"lacunarity", {F(1.9)}}, {"roughness", {F(0.4)}}},
        {{"rotate", {L(1)}}, {"seed", {L(3)}}},
        {{"scale", {F(3e8), F(-0.5), F(2)}}, {"offset", {F(1e9), F(-0.25)}}},
        {{"level", {F(0.5)}}, {"result", {F(2)}}, {"detail", {F(1)}}}};
    std::vector<settings> ridged_cases = fractal_cases;
    ridged_cases.push_back({{"gain", {F(2)}}, {"detail", {F(4.25)}}});
    const kind kinds[] = {
        {"noise.value.cubicspline",
         &unit::cubicspline,
         {{},
          {{"basis", {S("bspline")}}, {"tablesize", {L(64)}}, {"seed", {L(7)}}},
          {{"basis", {S("bezier")}}, {"sign", {L(1)}}},
          {{"basis", {S("hermite")}}, {"abs", {L(1)}}, {"sign", {L(1)}}, {"tablesize", {L(1)}}},
          {{"basis", {S("power")}}, {"tablesize", {L(65536)}}, {"seed", {L(-3)}}}},
         general_of<cubicspline>,
         perm_of<cubicspline>},
        {"noise.simplex",
         &unit::simplex,
         {{},
          {{"tablesize", {L(64)}}, {"seed", {L(7)}}},
          {{"sign", {L(1)}}, {"abs", {L(1)}}},
          {{"tablesize", {L(1)}}, {"abs", {L(1)}}},
          {{"tablesize", {L(32768)}}, {"seed", {L(-3)}}, {"sign", {L(1)}}}},
         general_of<simplex>,
         perm_of<simplex>},
        {"noise.gradient",
         &unit::gradient,
         {{},
          {{"tablesize", {L(64)}}, {"seed", {L(7)}}},
          {{"filter", {S("gaussian")}}, {"sign", {L(1)}}},
          {{"tablesize", {L(1)}}, {"abs", {L(1)}}},
          {{"filter", {S("smoothstep")}}, {"filter", {S("cubic")}}, {"tablesize", {L(32768)}}, {"seed", {L(-3)}}}},
         general_of<gradient>,
         perm_of<gradient>},
        {"fractal.mono", &unit::fractal_mono, fractal_cases, general_of<fractal>, basis_perm_of},
        {"fractal.multi.ridged", &unit::fractal_ridged, ridged_cases, general_of<fractal>, basis_perm_of},
    };
    for (const unit &u : units) {
        if (!u.present)
            continue;
        for (const kind &k : kinds)
            for (size_t i = 0; i < k.cases.size(); ++i) {
                SCOPED_TRACE(std::string(u.name) + " " + k.name + " case " + std::to_string(i));
                const functor f = make_functor(k.name);
                ASSERT_TRUE(f.fi);
                void *ob = f.ob.get();
                const eval_entries &entries = *(u.*k.entries), &general = k.general(ob);
                const double first[2] = {0.3, 0.6};
                const double on_first = entries.f64(ob, 2, first);
                EXPECT_EQ(on_first, general.f64(ob, 2, first));
                for (const auto &[attr, values] : k.cases[i])
                    ASSERT_EQ(set(ob, attr, values), VXL_ERR_NONE);
                for (int n = 1; n <= 5; ++n) {
                    expect_general_bits<float>(ob, entries, general, n);
                    expect_general_bits<double>(ob, entries, general, n);
                }
                const float x[2] = {1.7f, -2.2f};
                const float want = general.f32(ob, 2, x);
                int32_t *held = k.perm(ob).take();
                EXPECT_EQ(entries.f32(ob, 2, x), want);
                EXPECT_NE(k.perm(ob).get(), nullptr);
                vxl_disposeptr(held);
            }
    }
}

// A fractal's leaves work over a basis recognised as a gradient noise by
// its registered entry, the widest unit's.
TEST(FunctorPointUnits, AFractalRecognisesItsGradientBasis)
{
    const functor f = make_functor("fractal.mono");
    ASSERT_TRUE(f.fi);
    auto *x = static_cast<vxl::fractal::fractal *>(f.ob.get());
    EXPECT_EQ(x->gradient_basis, x->slot.ob);
    EXPECT_NE(x->gradient_basis, nullptr);
    ASSERT_EQ(set(x, "basis", {S("noise.simplex")}), VXL_ERR_NONE);
    EXPECT_EQ(x->gradient_basis, nullptr);
    ASSERT_EQ(set(x, "basis", {S("noise.gradient")}), VXL_ERR_NONE);
    EXPECT_EQ(x->gradient_basis, x->slot.ob);
    EXPECT_NE(x->gradient_basis, nullptr);
}

} // namespace

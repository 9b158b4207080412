// The fractal functors: the basis and its range, the refused settings, the
// exponent and rotation tables, and octave sums worked out by calling the
// basis directly.
#include "functor_support.hpp"
#include "functors/fractal/fractal.hpp"
#include "support/console_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace test;
using vxl::fractal::fractal;

// The position in this list matters: the sign test indexes its own tables of expected values with
// it.
const char *const all_classes[] = {"fractal.mono",         "fractal.multi",        "fractal.hetero",
                                   "fractal.multi.hybrid", "fractal.multi.ridged", "fractal.turbulence"};

// Opens the object's own fields, such as tables and counts, to the tests. The cast is unchecked,
// so the functor passed in must be one of the fractals.
fractal *as_fractal(const functor &f)
{
    return static_cast<fractal *>(f.ob.get());
}

// Asks the fractal each time instead of keeping a pointer, since setting another basis replaces
// the object and would leave an old pointer dangling.
void *basis_of(const functor &f)
{
    return vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("basis"));
}

// Looks the interface up on the object's class, so it works for a basis that was not made through
// make_functor.
const functor_interface *interface_of(void *ob)
{
    return static_cast<functor_interface *>(class_extra_lookup(vxl_object_class(ob), gensym("functor_interface")));
}

double eval64(const functor &f, std::vector<double> x)
{
    return f.fi->evalfloat64(f.ob.get(), int32_t(x.size()), x.data());
}

// The basis at q, called directly.
double B(const functor &f, const std::vector<double> &q)
{
    void *b = basis_of(f);
    return interface_of(b)->evalfloat64(b, int32_t(q.size()), q.data());
}

// Works on a copy and multiplies once. Callers nest it to reach l^2, which repeats the octave
// loop's rounding; one multiplication by l * l could differ in the last bit.
std::vector<double> times(std::vector<double> q, double s)
{
    for (double &v : q)
        v *= s;
    return q;
}

TEST(FunctorFractal, SignOfTheBasisPerClass)
{
    // Both tables follow the order of all_classes. Three of the four multi variants share the
    // plain multi's name in their warnings, and so does turbulence.
    const long expected[] = {0, 0, 0, 0, 1, 1};
    const char *warnings[] = {"vxl.fractal.mono", "vxl.fractal.multi", "vxl.fractal.hetero",
                              "vxl.fractal.multi", "vxl.fractal.multi", "vxl.fractal.multi"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(all_classes[i]);
        functor f = make_functor(all_classes[i]);
        ASSERT_TRUE(f.fi);
        EXPECT_EQ(vxl_attr_getsym(f.ob.get(), gensym("basis")), gensym("noise.gradient"));
        // Read before any change, so this is the sign the class gave its first basis.
        EXPECT_EQ(vxl_attr_getlong(basis_of(f), gensym("sign")), expected[i]);
        // Another name of the same noise is a new basis, asked for sign 1.
        EXPECT_EQ(set(f.ob.get(), "basis", {S("gradient")}), VXL_ERR_NONE);
        EXPECT_EQ(vxl_attr_getlong(basis_of(f), gensym("sign")), 1);
        // A basis without "sign" is kept, with the class's warning.
        console_capture console;
        // Set through "type" and read back through "basis": the two names reach the same setting.
        EXPECT_EQ(set(f.ob.get(), "type", {S("transfer.cubic")}), VXL_ERR_NONE);
        EXPECT_EQ(vxl_attr_getsym(f.ob.get(), gensym("basis")), gensym("transfer.cubic"));
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].text,
                  std::string(warnings[i]) + ": selected evaluator may not produce an appropriate output range");
        // The warning does not cost the functor its basis, which stays in use.
        EXPECT_NE(basis_of(f), nullptr);
    }
}

TEST(FunctorFractal, UnknownBasisMakesEveryValueZero)
{
    functor f = make_functor("fractal.mono");
    EXPECT_NE(eval64(f, {0.3, 0.4}), 0.0);
    // The first attempt fails but the name is stored. The second finds the same name already set
    // and returns without an error, so success here does not mean that a basis is held.
    EXPECT_EQ(set(f.ob.get(), "basis", {S("noise.nonesuch")}), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(set(f.ob.get(), "basis", {S("noise.nonesuch")}), VXL_ERR_NONE);
    EXPECT_EQ(vxl_attr_getsym(f.ob.get(), gensym("type")), gensym("noise.nonesuch"));
    // With no basis to call, the value is 0 instead of a failure, and the fixed entry below
    // agrees.
    EXPECT_EQ(eval64(f, {0.3, 0.4}), 0.0);
    const int32_t c[] = {1000, 2000};
    EXPECT_EQ(f.fi->evalfixed(f.ob.get(), 2, c), 0);
}

// Three whole octaves by default: the sum of the basis at p, p l and p l^2
// weighted by l^(i (r - 1)); detail 2.5 in hetero takes the third at half
// weight as v + 0.5 inc v.
TEST(FunctorFractal, OctavesAreTheBasisAtFinerScales)
{
    const double l = 2.112, r = 0.65;
    const std::vector<double> p = {0.37, -1.21};
    functor mono = make_functor("mono");
    // The weights of octaves 1 and 2, about 0.77 and 0.59; octave 0 has weight 1 and is written
    // without one.
    const double e1 = std::pow(l, r - 1), e2 = std::pow(l * l, r - 1);
    const double expected = B(mono, p) + B(mono, times(p, l)) * e1 + B(mono, times(times(p, l), l)) * e2;
    EXPECT_DOUBLE_EQ(eval64(mono, p), expected);

    functor hetero = make_functor("hetero");
    ASSERT_EQ(set(hetero.ob.get(), "detail", {F(2.5)}), VXL_ERR_NONE);
    double v = B(hetero, p);
    const double inc = B(hetero, times(p, l)) * e1;
    // Each octave of hetero is multiplied by the value so far before it is added, so v becomes v +
    // inc * v and not v + inc.
    v = inc * v + v;
    const double frac = B(hetero, times(times(p, l), l)) * e2;
    EXPECT_DOUBLE_EQ(eval64(hetero, p), v + 0.5 * (frac * v));

    // detail 0.5: one octave and a fractional one weighted by entry 1.
    for (const char *name : {"hetero", "multi.hybrid", "multi.ridged"}) {
        SCOPED_TRACE(name);
        functor f = make_functor(name);
        ASSERT_EQ(set(f.ob.get(), "detail", {F(0.5)}), VXL_ERR_NONE);
        // There is one whole octave even below detail 1, plus one entry for the fractional octave.
        EXPECT_EQ(as_fractal(f)->exponents.count, 2);
        EXPECT_DOUBLE_EQ(as_fractal(f)->exponents.f64[1], e1);
        // The ridged variant takes its fractional octave at the unscaled point, the other two at
        // the point times l.
        const double b0 = B(f, p), b1 = B(f, std::string(name) == "multi.ridged" ? p : times(p, l));
        // The ridged variant squares its first octave.
        const double whole = std::string(name) == "multi.ridged" ? b0 * b0 : b0;
        const double got = eval64(f, p);
        // With remainder 0.5, hetero multiplies the fractional octave by the first one before
        // adding it; the others add it directly.
        const double expected =
            std::string(name) == "hetero" ? whole + 0.5 * (b1 * e1 * whole) : whole + 0.5 * b1 * e1;
        EXPECT_DOUBLE_EQ(got, expected);
    }
}

TEST(FunctorFractal, RefusedDetailsAndLacunarities)
{
    // Two answers for each value, because fractal.multi has bounds of its own: it takes a detail
    // of 32 but no lacunarity of 32, and the other classes do the reverse.
    struct row {
        const char *attr;
        double value;
        bool multi_takes, others_take;
    } rows[] = {
        {"detail", 0, false, false},     {"detail", -1, false, false},      {"detail", 32, true, false},
        {"detail", 31.5, true, true},    {"detail", 64, false, false},      {"detail", NAN, false, false},
        {"lacunarity", 0, false, false}, {"lacunarity", 32, false, true},   {"lacunarity", -2, false, false},
        {"lacunarity", 31.9, true, true}, {"lacunarity", 1e6, false, true},
    };
    for (const char *name : all_classes)
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(name) + " " + r.attr + " " + std::to_string(r.value));
            functor f = make_functor(name);
            // A refusal is silent in the return value, so the old value is kept to tell a refused
            // setting from an accepted one.
            const double before = vxl_attr_getfloat(f.ob.get(), gensym(r.attr));
            console_capture console;
            EXPECT_EQ(set(f.ob.get(), r.attr, {F(r.value)}), VXL_ERR_NONE);
            const bool multi = std::string(name) == "fractal.multi";
            const bool taken = multi ? r.multi_takes : r.others_take;
            // The comparison is exact, which needs the attribute to hold the full double: 31.9
            // would not survive a pass through float32.
            EXPECT_EQ(vxl_attr_getfloat(f.ob.get(), gensym(r.attr)), taken ? r.value : before);
            // Only multi's own bound on detail is named on the console.
            const bool logged = multi && std::string(r.attr) == "detail" && r.value >= 64;
            ASSERT_EQ(console.lines.size(), logged ? 1u : 0u);
            if (logged) {
                EXPECT_EQ(console.lines[0].text, "vxl.fractal.multi: detail 64 ignored: must be below 64");
            }
        }
}

TEST(FunctorFractal, ExponentTables)
{
    functor f = make_functor("turbulence");
    set(f.ob.get(), "roughness", {F(1)});
    // A reference into the functor, so it shows the table as the setters leave it.
    const auto &e = as_fractal(f)->exponents;
    // The default of three octaves has four entries, the last being the weight of a fractional
    // octave.
    ASSERT_EQ(e.count, 4);
    for (int i = 0; i < e.count; ++i) {
        // Roughness 1 makes the exponent r - 1 zero, and any lacunarity to the power 0 is 1. In
        // 16.16 that is 65536.
        EXPECT_EQ(e.f64[i], 1.0);
        EXPECT_EQ(e.fixed[i], 65536);
    }
    set(f.ob.get(), "roughness", {F(0)});
    set(f.ob.get(), "lacunarity", {F(2)});
    // Roughness 0 makes the exponent -1, so with lacunarity 2 entry i is 2^-i. These powers are
    // exact in the three precisions, which allows plain equality.
    const double halves[] = {1, 0.5, 0.25, 0.125};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(as_fractal(f)->exponents.f64[i], halves[i]);
        EXPECT_EQ(as_fractal(f)->exponents.f32[i], float(halves[i]));
        EXPECT_EQ(as_fractal(f)->exponents.fixed[i], int32_t(halves[i] * 65536));
    }
    set(f.ob.get(), "detail", {F(7.25)});
    // Seven whole octaves and the fractional one.
    EXPECT_EQ(as_fractal(f)->exponents.count, 8);
}

TEST(FunctorFractal, ScaleCountsWhatChanged)
{
    functor f = make_functor("mono");
    const double before = eval64(f, {0.3, 0.6});
    set(f.ob.get(), "scale", {F(1), F(1)});
    // Values equal to the present ones leave the count at 0, and the result keeps its bits.
    EXPECT_EQ(as_fractal(f)->scale_count, 0);
    EXPECT_EQ(eval64(f, {0.3, 0.6}), before);
    set(f.ob.get(), "scale", {F(2), F(1)});
    // Once one value differs, the count covers both values given, although the second is still 1.
    EXPECT_EQ(as_fractal(f)->scale_count, 2);
    float got[32] = {};
    // Room for 32 values is offered and the getter returns how many it filled, here the count of
    // 2.
    EXPECT_EQ(vxl_attr_getfloat_array(f.ob.get(), gensym("scale"), 32, got), 2);
    EXPECT_EQ(got[0], 2.0f);
    functor g = make_functor("mono");
    // Scaling 0.3 by 2 gives the same double as 0.6, so both fractals sample the same point and no
    // tolerance is needed.
    EXPECT_EQ(eval64(f, {0.3, 0.6}), eval64(g, {0.6, 0.6}));
}

// With the basis x (a cubic transfer b x), one octave shows the order:
// multi (p s + o) + 1, the others (p + o) s.
TEST(FunctorFractal, MultiOffsetsAfterScaling)
{
    for (const char *name : {"fractal.mono", "fractal.multi"}) {
        SCOPED_TRACE(name);
        functor f = make_functor(name);
        set(f.ob.get(), "basis", {S("transfer.cubic")});
        // Fetched after the basis is set, because that creates the object whose coefficients are
        // set below.
        void *b = basis_of(f);
        for (const char *a : {"a", "c", "d"})
            vxl_attr_setfloat(b, gensym(a), 0);
        vxl_attr_setfloat(b, gensym("b"), 1);
        set(f.ob.get(), "detail", {F(1)});
        set(f.ob.get(), "scale", {F(3)});
        set(f.ob.get(), "offset", {F(0.5)});
        const double expected = std::string(name) == "fractal.multi" ? 2 * 3 + 0.5 + 1 : (2 + 0.5) * 3;
        EXPECT_DOUBLE_EQ(eval64(f, {2}), expected);
    }
}

// M M^T = I within rounding.
void expect_orthonormal(const vxl::functor::rotation_matrix &m)
{
    // The matrices are square, so one number serves as the row count and as the stride between
    // rows.
    const int n = m.rows;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0;
            // The dot product of rows i and j: 1 when they are the same row, 0 otherwise.
            for (int k = 0; k < n; ++k)
                s += m.f64[i * n + k] * m.f64[j * n + k];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
}

// Copies matrix k out of the set, so that two sets are compared by content and not by address.
std::vector<double> rows_of(const vxl::fractal::rotation_set *s, int k)
{
    const auto &m = s->m[k];
    return std::vector<double>(m.f64, m.f64 + m.rows * m.cols);
}

TEST(FunctorFractal, RotationTables)
{
    functor f = make_functor("fractal.mono"), g = make_functor("fractal.mono"), off = make_functor("fractal.mono");
    // The third functor keeps rotate off and serves as the unrotated reference.
    for (const functor *x : {&f, &g})
        set(x->ob.get(), "rotate", {L(1)});
    EXPECT_NE(as_fractal(f)->rotations[2].get(), nullptr); // built by the setter for the last count
    // The index into rotations is the coordinate count. Nothing has been evaluated with three
    // coordinates yet, so that set is still empty.
    EXPECT_EQ(as_fractal(f)->rotations[3].get(), nullptr);
    const double unrotated = eval64(off, {0.3, 0.4, 0.5});
    // This evaluation builds the set for three coordinates on first need; the pointers taken below
    // depend on it having run.
    EXPECT_NE(eval64(f, {0.3, 0.4, 0.5}), unrotated);
    EXPECT_EQ(as_fractal(off)->rotations[3].get(), nullptr); // rotate off touches nothing
    eval64(g, {0.3, 0.4, 0.5});
    const vxl::fractal::rotation_set *a = as_fractal(f)->rotations[3].get();
    const vxl::fractal::rotation_set *b = as_fractal(g)->rotations[3].get();
    ASSERT_TRUE(a && b);
    // One matrix for each of the three default octaves.
    ASSERT_EQ(a->count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a->m[k].rows, 3);
        EXPECT_EQ(a->m[k].cols, 3);
        expect_orthonormal(a->m[k]);
        // The octaves of one set share the same matrix, and functors with the same seed build the
        // same one, so results repeat between objects.
        EXPECT_EQ(rows_of(a, k), rows_of(a, 0));
        EXPECT_EQ(rows_of(a, k), rows_of(b, k));
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(a->m[k].f32[i], float(a->m[k].f64[i]));
            // The fixed entries are cut towards zero from the float64 ones, not rounded.
            EXPECT_EQ(a->m[k].fixed[i], int32_t(a->m[k].f64[i] * 65536));
        }
    }
    // Another seed, other matrices; one coordinate, [1].
    set(g.ob.get(), "seed", {L(5)});
    // The new seed reaches the matrices for three coordinates at the latest with this evaluation,
    // so the set is read after it. The pointer a belongs to the other functor, which has not
    // changed.
    eval64(g, {0.3, 0.4, 0.5});
    EXPECT_NE(rows_of(as_fractal(g)->rotations[3].get(), 0), rows_of(a, 0));
    eval64(f, {0.7});
    const vxl::fractal::rotation_set *one = as_fractal(f)->rotations[1].get();
    ASSERT_NE(one, nullptr);
    // In one dimension the set still holds a matrix for each octave, but it is the identity, so
    // the single coordinate keeps its value and its sign.
    for (int k = 0; k < one->count; ++k) {
        EXPECT_EQ(one->m[k].rows, 1);
        EXPECT_EQ(rows_of(one, k), std::vector<double>{1.0});
    }
    // No coordinates: nothing to rotate, nothing built.
    EXPECT_EQ(eval64(f, {}), eval64(off, {}));
    EXPECT_EQ(as_fractal(f)->rotations[0].get(), nullptr);
    // Detail rebuilds the sets while rotate is on.
    set(f.ob.get(), "detail", {F(5)});
    // The set has to be fetched again afterwards; a pointer taken before the detail changed must
    // not be used.
    eval64(f, {0.3, 0.4, 0.5});
    EXPECT_EQ(as_fractal(f)->rotations[3].get()->count, 5);
}

// fractal.mono's value at p worked out octave by octave through the basis's
// own entry in P: (B(q) + level) e_i summed, q scaled by the lacunarity
// after each octave, the fractional octave weighed by the remainder, the
// sum times result.
template <class P> P mono_by_octaves(const functor &f, const std::vector<P> &p)
{
    const fractal *x = as_fractal(f);
    // Picks the field in precision P, so that a float evaluation never passes through a double.
    auto of = [](const vxl::fractal::triple &t) {
        if constexpr (std::is_same_v<P, float>)
            return t.f32;
        else
            return t.f64;
    };
    // Both branches of the conditional are compiled for each P, so the casts are needed to give
    // them one type. The branch taken is the one whose elements really are of type P.
    const P *e = std::is_same_v<P, float> ? reinterpret_cast<const P *>(x->exponents.f32)
                                          : reinterpret_cast<const P *>(x->exponents.f64);
    const P *scale = std::is_same_v<P, float> ? reinterpret_cast<const P *>(x->scale32)
                                              : reinterpret_cast<const P *>(x->scale);
    const P *offset = std::is_same_v<P, float> ? reinterpret_cast<const P *>(x->offset32)
                                               : reinterpret_cast<const P *>(x->offset);
    const P detail = of(x->detail), level = of(x->level), lacunarity = of(x->lacunarity);
    // Limited to count - 1 so that e[oct] below stays within the table. Detail 2.5 gives two whole
    // octaves and a remainder of 0.5.
    const int oct = std::clamp(int(detail), 0, int(x->exponents.count) - 1);
    const P rem = detail - P(oct);
    std::vector<P> q(p.size());
    // The offset is added before the scale is applied.
    for (size_t i = 0; i < p.size(); ++i)
        q[i] = (p[i] + offset[i]) * scale[i];
    void *b = basis_of(f);
    // Captures q by reference, so each call sees the point as scaled so far.
    auto B = [b, &q] {
        const functor_interface *fi = interface_of(b);
        if constexpr (std::is_same_v<P, float>)
            return fi->evalfloat32(b, int32_t(q.size()), q.data());
        else
            return fi->evalfloat64(b, int32_t(q.size()), q.data());
    };
    P v = 0;
    for (int i = 0; i < oct; ++i) {
        // Taken before q is scaled, so octave 0 uses the starting point and octave i the point
        // after i multiplications.
        const P t = (B() + level) * e[i];
        for (P &c : q)
            c = c * lacunarity;
        v = v + t;
    }
    // A whole detail skips the extra call to the basis. When it does run, q has already been
    // scaled for the octave after the last whole one.
    if (!(rem == P(0)))
        v = v + (rem * (B() + level)) * e[oct];
    return v * of(x->result);
}

template <class P> void expect_mono_by_octaves(const functor &f, int n)
{
    const double points[][3] = {{0.37, -1.21, 2.5},   {-7.75, 13.125, -0.001}, {4.0, -3.0, 0.0},
                                {3e9, -5e9, 1.0e-7},  {-2.1e9, 2147483647.5, -2147483649.0},
                                {123.456, 0.999999, 78.9}};
    for (const auto &pt : points) {
        // Takes the first n of the three numbers, converted to P once, so both calculations start
        // from the same bits.
        std::vector<P> p(pt, pt + n);
        const P got = eval<P>(f, p), want = mono_by_octaves<P>(f, p);
        // Comparing bytes is stricter than ==: it tells 0 from -0, and it accepts NaN only with
        // the same bits.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
            << n << " coordinates at " << pt[0] << ", " << pt[1] << ": " << got << ", octaves " << want;
    }
}

// Over a gradient each octave takes the gradient's frame opened once per
// point and, with the cubic filter, weighs inline; every filter and setting
// gives the bits of the gradient's own entry, octave by octave, and another
// basis those of its own.
TEST(FunctorFractal, OverAGradientEachOctaveGivesTheGradientsOwnBits)
{
    // Lists of pairs keep the order and allow the same attribute twice, which cases such as
    // "gaussian then cubic, signed" depend on.
    struct settings_case {
        const char *name;
        std::vector<std::pair<const char *, atoms>> fractal, basis, filter;
    };
    const settings_case cases[] = {
        {"defaults", {}, {}, {}},
        {"cubic coefficients set", {}, {}, {{"a", {F(0.25)}}, {"b", {F(-1)}}, {"c", {F(0.5)}}, {"d", {F(2)}}}},
        {"gaussian, abs", {}, {{"filter", {S("gaussian")}}, {"abs", {L(1)}}}, {}},
        {"gaussian then cubic, signed", {}, {{"filter", {S("gaussian")}}, {"filter", {S("cubic")}}, {"sign", {L(1)}}}, {}},
        {"small table, fractional detail, level, result, scale",
         {{"detail", {F(2.5)}}, {"level", {F(0.25)}}, {"result", {F(1.5)}}, {"scale", {F(3), F(0.5), F(2)}},
          {"offset", {F(-0.5), F(4), F(1)}}},
         {{"tablesize", {L(64)}}, {"seed", {L(7)}}},
         {}},
        {"no filter", {}, {{"filter", {S("nosuchfilter")}}}, {}},
        {"another basis, through its own entry", {{"basis", {S("noise.simplex")}}}, {}, {}},
        {"another basis, then a new gradient of another seed",
         {{"basis", {S("noise.simplex")}}, {"basis", {S("gradient")}}},
         {{"seed", {L(7)}}},
         {}},
    };
    for (const settings_case &c : cases) {
        SCOPED_TRACE(c.name);
        functor f = make_functor("fractal.mono");
        for (const auto &[attr, values] : c.fractal)
            ASSERT_EQ(set(f.ob.get(), attr, values), VXL_ERR_NONE);
        // The order of these steps matters. The fractal's settings may replace the basis and the
        // basis's may replace the filter, so each object is fetched after the settings of the one
        // that holds it.
        void *basis = basis_of(f);
        for (const auto &[attr, values] : c.basis)
            set(basis, attr, values); // an unknown filter is refused and leaves none
        void *filter = vxl_object_method(basis, gensym("subfunctor"), gensym("filter"));
        for (const auto &[attr, values] : c.filter)
            ASSERT_EQ(set(filter, attr, values), VXL_ERR_NONE);
        // Both counts run on the same functor, so moving from two to three coordinates and between
        // the precisions is covered as well.
        for (int n : {2, 3}) {
            expect_mono_by_octaves<float>(f, n);
            expect_mono_by_octaves<double>(f, n);
        }
    }
}

// A setting of the fractal, its gradient or the gradient's filter changed
// after evaluations of 2 and 3 coordinates reaches the next ones, in every
// precision: the fractal then gives what one made with the setting gives,
// and not what it gave before.
TEST(FunctorFractal, ChangesAfterEvaluationsReachTheNextOnes)
{
    // The same three lists as in the test above, applied here to a functor that has already been
    // evaluated.
    struct change_case {
        const char *name;
        std::vector<std::pair<const char *, atoms>> fractal, basis, filter;
    };
    const change_case cases[] = {
        {"detail, level, result", {{"detail", {F(2.5)}}, {"level", {F(0.25)}}, {"result", {F(1.5)}}}, {}, {}},
        {"lacunarity, roughness", {{"lacunarity", {F(1.7)}}, {"roughness", {F(0.4)}}}, {}, {}},
        {"scale, offset", {{"scale", {F(3), F(0.5), F(2)}}, {"offset", {F(-0.5), F(4), F(1)}}}, {}, {}},
        {"rotate", {{"rotate", {L(1)}}}, {}, {}},
        {"rotate and back, then seed",
         {{"rotate", {L(1)}}, {"rotate", {L(0)}}, {"seed", {L(5)}}, {"detail", {F(4)}}},
         {},
         {}},
        {"basis seed and tablesize", {}, {{"seed", {L(7)}}, {"tablesize", {L(64)}}}, {}},
        {"basis sign and abs", {}, {{"sign", {L(1)}}, {"abs", {L(1)}}}, {}},
        {"basis filter", {}, {{"filter", {S("gaussian")}}}, {}},
        {"cubic coefficients", {}, {}, {{"a", {F(0.25)}}, {"d", {F(2)}}}},
        {"another basis", {{"basis", {S("noise.simplex")}}}, {}, {}},
    };
    // Applies one case from the outside in: fractal, then its current basis, then that basis's
    // current filter. A failed assertion leaves only this lambda, so the evaluations that follow
    // still run.
    auto apply = [](const functor &f, const change_case &c) {
        for (const auto &[attr, values] : c.fractal)
            ASSERT_EQ(set(f.ob.get(), attr, values), VXL_ERR_NONE);
        void *basis = basis_of(f);
        for (const auto &[attr, values] : c.basis)
            ASSERT_EQ(set(basis, attr, values), VXL_ERR_NONE);
        void *filter = vxl_object_method(basis, gensym("subfunctor"), gensym("filter"));
        for (const auto &[attr, values] : c.filter)
            ASSERT_EQ(set(filter, attr, values), VXL_ERR_NONE);
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The helper receives the change as a function, so the same settings can be applied to
        // more than one functor.
        expect_change_reaches_next_evaluations("fractal.mono", [&](const functor &f) { apply(f, c); });
    }
}

// A count of coordinates without a point evaluates as no coordinates (in
// the floating precisions: the fixed entry converts the point first).
TEST(FunctorFractal, ACountWithoutAPointIsNoCoordinates)
{
    for (const char *name : all_classes) {
        SCOPED_TRACE(name);
        functor f = make_functor(name);
        set(f.ob.get(), "level", {F(0.25)}); // so that no coordinates give a value other than 0
        // The reference values come from calls with a count of 0, one for each precision.
        const double none = eval64(f, {});
        const float none32 = eval<float>(f, {});
        EXPECT_NE(none, 0.0);
        for (int n : {1, 2, 3, 5}) {
            // The count promises coordinates but the pointer is null, so the entry must check the
            // pointer before reading or scaling.
            EXPECT_EQ(f.fi->evalfloat64(f.ob.get(), n, nullptr), none) << n;
            EXPECT_EQ(f.fi->evalfloat32(f.ob.get(), n, nullptr), none32) << n;
        }
    }
}

// Far coordinates and the most octaves: finite values, no undefined
// arithmetic (the sanitizer builds run this too).
TEST(FunctorFractal, ManyOctavesFarOutStayDefined)
{
    for (const char *name : all_classes) {
        SCOPED_TRACE(name);
        functor f = make_functor(name);
        set(f.ob.get(), "detail", {F(31.5)});
        set(f.ob.get(), "rotate", {L(1)});
        for (int i = 0; i < 8; ++i) {
            // The third coordinate stays fixed while the first two move apart in steps that are
            // not whole, so the eight points do not all fall on lattice corners.
            const double x[] = {1e6 + i * 0.37, -1e6 - i * 0.11, 3e5};
            const float xf[] = {float(x[0]), float(x[1]), float(x[2])};
            // 30000 in 16.16 is 1966080000, close to the largest 32-bit value. One multiplication
            // by the lacunarity already leaves the range, so the octave loop meets overflow at
            // once.
            const int32_t xx[] = {30000 << 16, -(30000 << 16), i << 14};
            EXPECT_TRUE(std::isfinite(f.fi->evalfloat64(f.ob.get(), 3, x)));
            EXPECT_TRUE(std::isfinite(f.fi->evalfloat32(f.ob.get(), 3, xf)));
            // The result is not checked, since any integer is a possible value. The call is made
            // for the arithmetic inside it.
            f.fi->evalfixed(f.ob.get(), 3, xx);
        }
        // Past 32 coordinates the rest are not read.
        std::vector<double> many(40, 0.25);
        EXPECT_EQ(f.fi->evalfloat64(f.ob.get(), 40, many.data()), f.fi->evalfloat64(f.ob.get(), 32, many.data()));
    }
}

// A fresh fractal with rotate on, evaluated with three coordinates by
// eight workers at once without priming, so that the first evaluations
// build its rotations and the basis's directions concurrently.
struct fractal_run {
    const functor *f;
};

// Fills one band of the matrix. The sizes in dim and the address in data are those of the band, so
// j counts from the band's first row.
void fractal_cells(fractal_run *r, int64_t, int64_t *dim, int64_t, vxl_matrix_info *out, void *data,
                   vxl_parallel_band *band)
{
    for (int64_t j = 0; j < dim[1]; ++j) {
        // Rows are reached by their stride in bytes, which stays right when a row is longer than
        // its cells.
        auto *o = reinterpret_cast<float *>(static_cast<char *>(data) + j * out->dimstride[1]);
        for (int64_t i = 0; i < dim[0]; ++i) {
            // Adding rowoffset turns the band's row into the row of the whole matrix. Without it
            // each band would repeat the top of the picture and the split result would differ from
            // the single one.
            const float x[] = {float(i) * 0.05f, float(band->rowoffset + j) * 0.05f, 0.5f};
            o[i] = r->f->fi->evalfloat32(r->f->ob.get(), 3, x);
        }
    }
}

std::vector<float> fractal_matrix(bool split)
{
    // A new functor for each call, with nothing evaluated before the workers start; one kept
    // between calls would already have its tables built.
    functor f = make_functor("fractal.multi.ridged");
    set(f.ob.get(), "rotate", {L(1)});
    set(f.ob.get(), "detail", {F(4.5)});
    matrix_ptr out = make("float32", 1, {160, 160});
    vxl_matrix_info info = info_of(out.get());
    char *data = nullptr;
    vxl_object_method(out.get(), _vxl_sym_getdata, &data);
    // The parallel setting is global, so it is saved here and put back after the calculation for
    // the tests that follow.
    const int64_t kept = std::atomic_ref<int64_t>(_vxl_parallel).load();
    std::atomic_ref<int64_t>(_vxl_parallel).store(split ? 1 : 0);
    fractal_run r{&f};
    // One matrix over two dimensions. The functor r is a local and data is read right after, so
    // the work has to be complete when this call returns.
    vxl_parallel_ndim_simplecalc1(VXL_PARALLEL_NDIM_FN(fractal_cells), &r, 2, info.dim, 1, &info, data, 0);
    std::atomic_ref<int64_t>(_vxl_parallel).store(kept);
    // Reads the cells as one run of floats, which relies on rows of 160 * 4 = 640 bytes with no
    // padding between them.
    const auto *v = reinterpret_cast<const float *>(data);
    return std::vector<float>(v, v + 160 * 160);
}

TEST(FunctorFractalThreads, EightWorkersOnAFreshRotatingFractalGiveTheSinglePath)
{
    initialize();
    // The worker count is global as well; it is kept here and restored in the last line of the
    // test.
    const int64_t threads = std::atomic_ref<int64_t>(_vxl_parallelthreads).load();
    vxl_parallel_setthreadcount(8);
    // Computed on the single path, where the tables are built without competition, and used as the
    // reference for the split runs.
    const std::vector<float> single = fractal_matrix(false);
    // Each round starts from an unevaluated fractal, so the concurrent first build happens four
    // times and not once. The comparison is exact, so a table seen half built would show as a
    // changed cell.
    for (int round = 0; round < 4; ++round)
        EXPECT_EQ(fractal_matrix(true), single);
    vxl_parallel_setthreadcount(long(threads));
}

} // namespace

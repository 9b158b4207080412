// The Voronoi noise against a plain reference that gathers every feature of
// the 3^n cells around the point and sorts them, over the noise's own
// tables, with a squared distance functor of this file. The library
// registers the widest vector unit's entries only and keeps the others to
// itself, so the units' copies are compiled in here too.
#include "functors/noise/voronoi_units.cpp"

#include "functor_support.hpp"
#include "functors/noise/voronoi.hpp"
#include "support/console_capture.hpp"
#include "vexil/attr.h"
#include "vexil/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace test;
using vxl::noise::voronoi;

// "test.sqdist": the sum of the squared components.
qor_class *sqdist_class = nullptr;

// The object argument goes unused, so features_of can call this directly with a null object while
// the noise reaches the same sums through the registered class. Reference and noise thus share one
// distance definition.
double sqdist(void *, int32_t n, const double *v)
{
    double s = 0;
    // A count of 0 leaves the sum at 0; {3, 4} gives 9 + 16 = 25. No root is taken, so callers
    // that want a plain distance take it themselves.
    for (int32_t i = 0; i < n; ++i)
        s += v[i] * v[i];
    return s;
}

// Needs sqdist_class to be set, which make_voronoi does before it names "test.sqdist" as a
// distance.
void *sqdist_new()
{
    return vxl_object_alloc(sqdist_class);
}

// Gives a fresh noise.voronoi whose distance goes through sqdist. The other attributes keep their
// defaults, which several tests rely on: one feature, density 5 and the random shape.
functor make_voronoi()
{
    initialize();
    // The class pointer outlives the call, so the class is made and registered on the first call
    // and later tests in the same process reuse it.
    if (!sqdist_class) {
        sqdist_class = vxl_class_new("test_sqdist", QOR_METHOD(sqdist_new), nullptr, long(sizeof(qor_object)), 0);
        vxl_class_addmethod(sqdist_class, QOR_METHOD(sqdist), "evalfloat64", QOR_A_CANT, 0);
        vxl_functor_setup_class(sqdist_class, "test", "sqdist");
        vxl_class_register(sqdist_class);
    }
    functor f;
    {
        // The inner scope ends the capture before the distance is set, so a message from that
        // setting is not taken by this capture.
        console_capture quiet; // the default distance may not exist here
        f = make_functor("noise.voronoi");
    }
    set(f.ob.get(), "distance", {S("test.sqdist")});
    return f;
}

// The cast is unchecked: the functor must hold a noise.voronoi. The pointer is borrowed and is
// good only while the functor keeps its object.
voronoi *as_voronoi(const functor &f)
{
    return static_cast<voronoi *>(f.ob.get());
}

// One feature point as the reference sees it. The distance is squared and measured from the query
// point.
struct feature {
    // The generator's state when the feature was begun, before its coordinates were drawn. Masked,
    // it indexes the value table, which is how the id metric finds its colour.
    uint32_t id;
    double distance;
    std::vector<double> at; // absolute position, unshifted
};

// One step of a linear congruential generator; unsigned arithmetic wraps modulo 2^32 by
// definition. The constants have to agree with the noise's own, since the reference repeats its
// draws one by one. From 0 the next state is 586950981.
uint32_t next(uint32_t s)
{
    return s * 1402024253u + 586950981u;
}

// The features of one cell (shifted integer coordinates) as the class
// scatters them, for the random, square and triangle shapes.
std::vector<feature> features_of(const voronoi *v, const std::vector<double> &cell, const std::vector<double> &p)
{
    // Both cell and p are in shifted coordinates and p needs at least as many entries as cell. The
    // order of draws below is part of the result: one step more or fewer changes each later
    // position and id.
    const int n = int(cell.size());
    const double *lat = v->values.get()->f64;
    // ANDing a state with the mask keeps the table index between 0 and the mask, whatever the
    // 32-bit state is.
    const uint32_t mask = uint32_t(v->c.p.mask);
    // The seed depends on the cell's integer coordinates and the permutation table alone, so a
    // cell gives the same features whichever neighbouring point asks for them.
    uint32_t s =
        next(uint32_t(vxl_functor_noise_hash_float64_eval(n, cell.data(), v->c.perm.get(), v->c.p.mask)));
    const std::string shape = v->shape->s_name;
    int count = 1;
    if (shape == "random") {
        // With density 5 this is 7.5 u + 3 before truncation, for a table value u: u = 0 gives 3
        // and u = 0.95 gives 10.125, cut to 10.
        count = int(1.5 * v->density * lat[s & mask] + 0.5 * v->density + 0.5);
        // A low density can truncate to nothing: 0.1 gives at most 0.15 + 0.55 = 0.7 for u up to
        // 1, hence 0. Raising it to 1 leaves no cell empty, so the search has a feature in each of
        // its cells.
        count = std::max(count, 1);
    } else if (shape == "triangle") {
        count = 2;
    }
    // Taken for the regular shapes too, although they draw no count, so the first id lies the same
    // number of steps from the seed for each shape.
    s = next(s);
    std::vector<feature> out;
    for (int j = 0; j < count; ++j) {
        // The id is the state before the next step. One step follows it and one more per
        // coordinate, so the next feature's id lies n + 1 steps on: three steps in two dimensions.
        feature f{s, 0, {}};
        s = next(s);
        std::vector<double> delta(n);
        for (int d = 0; d < n; ++d) {
            double o = 0.5;
            if (shape == "random") {
                o = lat[s & mask];
            } else if (shape == "triangle") {
                // The parity is that of the shifted cell, which equals the unshifted one because
                // 100000 is even. Comparing with 0 also holds for a negative odd cell, where fmod
                // gives -1.
                const bool odd_row = n > 1 && std::fmod(cell[1], 2.0) != 0;
                // Indexed by row parity, feature and coordinate parity, so a third coordinate
                // reuses the first one's offset. An odd row swaps the two offsets along coordinate
                // 0 and keeps those along coordinate 1.
                const double row[2][2][2] = {{{0.25, 0.35}, {0.75, 0.65}}, {{0.75, 0.35}, {0.25, 0.65}}};
                o = row[odd_row][j][d % 2];
            }
            // The difference is taken between shifted values, while the stored position has the
            // shift of 100000 removed so that it can be passed to the noise as an input.
            delta[d] = cell[d] + o - p[d];
            f.at.push_back(cell[d] + o - 100000.0);
            // Stepped even when the offset is fixed, which keeps the spacing of the ids
            // independent of the shape.
            s = next(s);
        }
        f.distance = sqdist(nullptr, n, delta.data());
        out.push_back(f);
    }
    return out;
}

// Every feature of the 3^n cells around x, nearest first.
std::vector<feature> nearest(const voronoi *v, const std::vector<double> &x)
{
    // The result holds at least 3^n entries, as no cell is empty. Callers may therefore read ranks
    // 0 to 2 without a check from one dimension up.
    const int n = int(x.size());
    std::vector<double> p(n), c(n);
    for (int d = 0; d < n; ++d) {
        // The shift comes before the floor, so the cell matches the one that is hashed: x = -0.3
        // becomes 99999.7 and lies in cell 99999.
        p[d] = x[d] + 100000.0;
        c[d] = std::floor(p[d]);
    }
    std::vector<feature> all;
    int cells = 1;
    for (int d = 0; d < n; ++d)
        cells *= 3;
    // The base 3 digits of k, less 1, are the offsets from the centre cell. In two dimensions k =
    // 5 has the digits 2 and 1, lowest first, so it visits the cell at +1, 0.
    for (int k = 0; k < cells; ++k) {
        std::vector<double> cell(c);
        for (int d = 0, r = k; d < n; ++d, r /= 3)
            cell[d] += r % 3 - 1;
        for (const feature &f : features_of(v, cell, p))
            all.push_back(f);
    }
    // Stable, so features at equal distances stay in the order of cells and draws and the ranking
    // is the same on each run.
    std::stable_sort(all.begin(), all.end(),
                     [](const feature &a, const feature &b) { return a.distance < b.distance; });
    return all;
}

std::vector<double> read_list(const functor &f, const char *name)
{
    // A zero count and a null pointer ask the getter to allocate the atoms. They belong to this
    // function afterwards, which copies them as doubles and frees them.
    long n = 0;
    qor_atom *a = nullptr;
    object_attr_getvalueof(f.ob.get(), gensym(name), &n, &a);
    std::vector<double> v;
    for (long i = 0; i < n; ++i)
        v.push_back(atom_getfloat(a + i));
    sysmem_freeptr(a);
    return v;
}

// A fixed line of points rather than random ones, so a failure's n and i are enough to rebuild the
// input. Coordinate 0 runs from -5.205 at i = 0 through 0 at i = 15, which covers both signs.
std::vector<double> point(int n, int i)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int d = 0; d < n; ++d)
        x[d] = (i - 15) * 0.347 + d * 0.713;
    return x;
}

TEST(FunctorNoiseVoronoi, CombinesTheNearestFeaturesAsAPlainSearchDoes)
{
    functor f = make_voronoi();
    ASSERT_TRUE(f.fi);
    const voronoi *v = as_voronoi(f);
    for (int n : {1, 2, 3})
        for (int i = 0; i < 30; ++i) {
            const std::vector<double> x = point(n, i);
            const std::vector<feature> near = nearest(v, x);
            // The default: the squared distance to the nearest.
            EXPECT_NEAR(eval<double>(f, x), near[0].distance, 1e-12) << "n " << n << " i " << i;
            // Zero at that feature itself.
            EXPECT_NEAR(eval<double>(f, near[0].at), 0.0, 1e-9);
            std::vector<float> xf(x.begin(), x.end());
            // The float entry is held to the double result at the float coordinates widened back,
            // not at x, because rounding x to float already moves the point.
            EXPECT_EQ(eval<float>(f, xf), float(eval<double>(f, std::vector<double>(xf.begin(), xf.end()))));
        }
    set(f.ob.get(), "postsqrt", {L(1)});
    set(f.ob.get(), "features", {L(3)});
    set(f.ob.get(), "weight", {F(-1), F(1), F(0.5)});
    set(f.ob.get(), "exp", {F(1), F(1), F(2)});
    for (int i = 0; i < 30; ++i) {
        const std::vector<double> x = point(2, i);
        const std::vector<feature> near = nearest(v, x);
        // The exponent applies after the root, so rank 2 with exponent 2 returns to its squared
        // distance and needs no root here. The signs and the factor 0.5 are the three weights.
        const double want = -std::sqrt(near[0].distance) + std::sqrt(near[1].distance) + 0.5 * near[2].distance;
        EXPECT_NEAR(eval<double>(f, x), want, 1e-9) << i;
    }
    set(f.ob.get(), "combiner", {S("*")});
    set(f.ob.get(), "exp", {F(0), F(1), F(1)}); // rank 0 skipped
    for (int i = 0; i < 30; ++i) {
        const std::vector<double> x = point(2, i);
        const std::vector<feature> near = nearest(v, x);
        // The weights are still -1, 1 and 0.5. Rank 0 drops out together with its weight; had the
        // -1 remained, the product would be negative.
        EXPECT_NEAR(eval<double>(f, x), std::sqrt(near[1].distance) * 0.5 * std::sqrt(near[2].distance), 1e-9);
    }
}

TEST(FunctorNoiseVoronoi, DefaultsGiveTheSquaredDistanceToTheNearestFeature)
{
    initialize();
    functor f;
    {
        // The capture is read as well as kept quiet: a default distance that could not be made
        // would leave a message and fail the next check.
        console_capture console;
        f = make_functor("noise.voronoi");
        EXPECT_TRUE(console.lines.empty());
    }
    ASSERT_TRUE(f.fi);
    const voronoi *v = as_voronoi(f);
    // Confirms that the default really is the library's squared distance, which is what the
    // reference's sqdist can be compared with.
    EXPECT_STREQ(v->distance_name->s_name, "euclidean.squared");
    for (int n : {1, 2, 3})
        for (int i = 0; i < 30; i += 3) {
            const std::vector<double> x = point(n, i);
            const std::vector<feature> near = nearest(v, x);
            EXPECT_NEAR(eval<double>(f, x), near[0].distance, 1e-12) << "n " << n << " i " << i;
            EXPECT_NEAR(eval<double>(f, near[0].at), 0.0, 1e-9);
        }
}

TEST(FunctorNoiseVoronoi, IdMetricColoursEachFeaturesRegion)
{
    functor f = make_voronoi();
    set(f.ob.get(), "metric", {S("id")});
    const voronoi *v = as_voronoi(f);
    for (int i = 0; i < 30; ++i) {
        const std::vector<double> x = point(2, i);
        const std::vector<feature> near = nearest(v, x);
        // The noise returns this table entry as it is, without arithmetic on the distance, so the
        // comparisons are exact.
        const double colour = v->values.get()->f64[near[0].id & uint32_t(v->c.p.mask)];
        EXPECT_EQ(eval<double>(f, x), colour);
        // A step towards the feature stays in its region.
        const std::vector<double> closer{(x[0] + near[0].at[0]) / 2, (x[1] + near[0].at[1]) / 2};
        // Halfway there, the distance to this feature has dropped by the full length of the step,
        // and to another feature by at most that much, so the nearest one cannot change.
        EXPECT_EQ(eval<double>(f, closer), colour);
    }
}

TEST(FunctorNoiseVoronoi, RegularShapes)
{
    functor f = make_voronoi();
    set(f.ob.get(), "shape", {S("square")});
    // A square cell has its feature at the centre, offset 0.5 along each coordinate.
    EXPECT_NEAR(eval<double>(f, {0.5, 0.5}), 0.0, 1e-12);
    // A corner is equally far from four centres: 0.25 + 0.25 = 0.5 squared.
    EXPECT_NEAR(eval<double>(f, {0.0, 0.0}), 0.5, 1e-12);
    // Negative coordinates floor downwards: -3.5 is the centre of cell -4, not of cell -3.
    EXPECT_NEAR(eval<double>(f, {-3.5, 7.5}), 0.0, 1e-12);
    // The triangle's rows alternate with cell coordinate 1; with one
    // coordinate the row counts as even.
    set(f.ob.get(), "shape", {S("triangle")});
    for (int n : {1, 2, 3})
        for (int i = 0; i < 20; ++i) {
            const std::vector<double> x = point(n, i);
            EXPECT_NEAR(eval<double>(f, x), nearest(as_voronoi(f), x)[0].distance, 1e-12) << n << " " << i;
        }
    // In one dimension the even row's two features lie at 0.25 and 0.75 of the cell.
    EXPECT_NEAR(eval<double>(f, {0.25}), 0.0, 1e-12);
    EXPECT_NEAR(eval<double>(f, {0.75}), 0.0, 1e-12);
    // Coordinate 1 lies in cell 1, so feature 0 takes the swapped offset 0.75, with 0.35 above the
    // cell's edge.
    EXPECT_NEAR(eval<double>(f, {0.75, 1.35}), 0.0, 1e-12); // an odd row
    // The hexagon and octagon places, at their features.
    set(f.ob.get(), "shape", {S("hexagon")});
    EXPECT_NEAR(eval<double>(f, {0.75, 0.0}), 0.0, 1e-12);
    EXPECT_NEAR(eval<double>(f, {1.75, 0.5}), 0.0, 1e-12);
    set(f.ob.get(), "shape", {S("octagon")});
    EXPECT_NEAR(eval<double>(f, {0.207, 0.207}), 0.0, 1e-12);
    EXPECT_NEAR(eval<double>(f, {0.707, 0.707}), 0.0, 1e-12);
}

TEST(FunctorNoiseVoronoi, RandomCellsHoldThreeToTenFeaturesAtDensityFive)
{
    functor f = make_voronoi();
    // Both start outside the expected range, so the first cell replaces them.
    int fewest = 100, most = 0;
    for (int i = 0; i < 400; ++i) {
        const std::vector<double> cell{100000.0 + i, 100000.0 - 3 * i};
        // The cell doubles as the query point because only the number of features is used.
        // Reaching both ends needs table values below 2/15 for 3 features and from 14/15 up for
        // 10, so the result rests on the table's contents and on enough cells being sampled.
        const int n = int(features_of(as_voronoi(f), cell, cell).size());
        fewest = std::min(fewest, n);
        most = std::max(most, n);
    }
    EXPECT_EQ(fewest, 3);
    EXPECT_EQ(most, 10);
}

TEST(FunctorNoiseVoronoi, SettingsRefusedKeepTheirValues)
{
    functor f = make_voronoi();
    // One refused setting with its return code and its single console line. Some refusals return
    // an error, while others report to the console and still return VXL_ERR_NONE.
    struct row {
        const char *attr;
        qor_atom value;
        vxl_err result;
        const char *message;
    } rows[] = {
        {"combiner", S("sum"), VXL_ERR_GENERIC,
         "vxl.functor.noise.voronoi: invalid combination operation specified 'sum'"},
        {"combiner", L(3), VXL_ERR_GENERIC, "vxl.functor.noise.voronoi: invalid combination operation specified"},
        {"metric", S("manhattan"), VXL_ERR_GENERIC, "vxl.functor.noise.voronoi: invalid metric specified 'manhattan'"},
        {"shape", S("circle"), VXL_ERR_GENERIC, "vxl.functor.noise.voronoi: invalid shape specified 'circle'"},
        {"features", L(0), VXL_ERR_GENERIC, "vxl.functor.noise.voronoi: invalid feature count specified"},
        {"features", L(300), VXL_ERR_NONE, "vxl.functor.noise.voronoi: features 300 ignored: at most 256"},
        {"density", F(65), VXL_ERR_NONE, "vxl.functor.noise.voronoi: density 65 ignored: at most 64"},
        {"density", F(std::nan("")), VXL_ERR_NONE, "vxl.functor.noise.voronoi: density nan ignored: at most 64"},
        {"distance", S("nonesuch"), VXL_ERR_NONE, "vxl.functor.noise.voronoi: unable to create distance object 'nonesuch'."},
    };
    // Taken while the working distance is in place, to be compared once the refusals are over and
    // the distance is restored.
    const double before = eval<double>(f, {0.3, 0.4});
    for (row &r : rows) {
        SCOPED_TRACE(r.message);
        console_capture console;
        EXPECT_EQ(vxl_err(object_attr_setvalueof(f.ob.get(), gensym(r.attr), 1, &r.value)), r.result);
        // Fatal, because the next line indexes the first message.
        ASSERT_EQ(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].text, r.message);
    }
    const voronoi *v = as_voronoi(f);
    EXPECT_STREQ(v->combiner->s_name, "add");
    EXPECT_STREQ(v->metric->s_name, "distance");
    EXPECT_STREQ(v->shape->s_name, "random");
    // A count of 300 is ignored rather than clamped to 256, so the default of 1 remains.
    EXPECT_EQ(v->features, 1);
    EXPECT_EQ(v->density, 5.0);
    // The distance slot is empty now: 0, without the output mapping.
    set(f.ob.get(), "sign", {L(1)});
    EXPECT_EQ(eval<double>(f, {0.3, 0.4}), 0.0);
    set(f.ob.get(), "sign", {L(0)});
    set(f.ob.get(), "distance", {S("test.sqdist")});
    // Exact equality after the distance is put back shows that none of the refused values left a
    // trace in the evaluation.
    EXPECT_EQ(eval<double>(f, {0.3, 0.4}), before);
}

TEST(FunctorNoiseVoronoi, ListsFollowTheFeatureCountAndReadBack)
{
    functor f = make_voronoi();
    EXPECT_EQ(read_list(f, "weight"), std::vector<double>{1.0});
    set(f.ob.get(), "features", {L(3)});
    set(f.ob.get(), "weight", {F(-1), F(2), F(3), F(4)}); // past the count: ignored
    set(f.ob.get(), "exp", {F(2)});
    EXPECT_EQ(read_list(f, "weight"), (std::vector<double>{-1, 2, 3}));
    // A list shorter than the count changes just its leading entries; the other two exponents keep
    // their 1.
    EXPECT_EQ(read_list(f, "exp"), (std::vector<double>{2, 1, 1}));
    // A new count makes both lists anew.
    set(f.ob.get(), "features", {L(40)});
    EXPECT_EQ(read_list(f, "weight"), std::vector<double>(40, 1.0));
    // Rank 0 weighs 1, ranks 1 to 31 weigh 0 and ranks 32 to 39 weigh 100. If one of the last
    // eight took part, the sum would exceed the nearest distance by a hundred times its own.
    std::vector<qor_atom> w(40, F(0));
    for (int i = 32; i < 40; ++i)
        w[size_t(i)] = F(100);
    w[0] = F(1);
    object_attr_setvalueof(f.ob.get(), gensym("weight"), long(w.size()), w.data());
    // The stored list still covers the full count of 40 and reads back whole, although the
    // evaluation stops earlier.
    EXPECT_EQ(read_list(f, "weight")[39], 100.0);
    // Only 32 ranks are tracked: entries 32 to 39 weigh nothing.
    for (int i = 0; i < 10; ++i) {
        const std::vector<double> x = point(2, i);
        EXPECT_NEAR(eval<double>(f, x), nearest(as_voronoi(f), x)[0].distance, 1e-12);
    }
}

TEST(FunctorNoiseVoronoi, ReadsTheFirstTenCoordinates)
{
    functor f = make_voronoi();
    std::vector<double> x(12, 0.45);
    // The two counts are compared with each other and not with the plain search, which would
    // gather 3^12 = 531441 cells here.
    const double all = eval<double>(f, x);
    x.resize(10);
    EXPECT_EQ(all, eval<double>(f, x));
    EXPECT_GE(eval<double>(f, {}), 0.0); // no coordinates: some finite value
}

// Settings applied in order, named for the trace.
struct setting_case {
    const char *what;
    // The order matters: a new feature count resets the weights and exponents to 1, so a case that
    // wants its own lists sets the count first.
    std::vector<std::pair<const char *, atoms>> settings;
};

} // namespace

// The default squared distance is formed inline for one nearest feature in
// two and three dimensions: it gives the bits of the search through a
// distance functor of the same sums.
TEST(FunctorNoiseVoronoi, TheInlineNearestSearchGivesTheFunctorSearchsBits)
{
    const setting_case cases[] = {
        {"defaults", {}},
        {"id metric", {{"metric", {S("id")}}}},
        {"postsqrt, weight and exponent", {{"postsqrt", {L(1)}}, {"weight", {F(-0.5)}}, {"exp", {F(2)}}}},
        {"product", {{"combiner", {S("*")}}, {"weight", {F(3)}}}},
        {"hexagon", {{"shape", {S("hexagon")}}}},
        {"triangle", {{"shape", {S("triangle")}}, {"metric", {S("id")}}}},
        {"octagon", {{"shape", {S("octagon")}}}},
        {"dense, small table, signed", {{"density", {F(40)}}, {"tablesize", {L(16)}}, {"sign", {L(1)}}}},
        {"sparse, absolute", {{"density", {F(0.1)}}, {"abs", {L(1)}}, {"sign", {L(1)}}}},
        // Settings that leave the inline search and come back to it.
        {"three ranks, then one", {{"features", {L(3)}}, {"weight", {F(2), F(3)}}, {"features", {L(1)}}}},
        {"hexagon, then random", {{"shape", {S("hexagon")}}, {"shape", {S("random")}}}},
        {"id, then distance", {{"metric", {S("id")}}, {"exp", {F(0)}}, {"metric", {S("distance")}}}},
        {"two ranks, product, weighted", {{"features", {L(2)}}, {"combiner", {S("mult")}}, {"weight", {F(0.5), F(2)}}}},
    };
    for (const setting_case &c : cases) {
        SCOPED_TRACE(c.what);
        // The two objects differ in their distance alone: one calls the functor of this file, the
        // other keeps the default and so can take the inline search.
        functor through = make_voronoi(), inline_search = make_functor("noise.voronoi");
        for (const auto &[attr, values] : c.settings) {
            ASSERT_EQ(set(through.ob.get(), attr, values), VXL_ERR_NONE);
            ASSERT_EQ(set(inline_search.ob.get(), attr, values), VXL_ERR_NONE);
        }
        for (int n : {2, 3})
            for (int i = 0; i < 400; ++i) {
                std::vector<double> x = point(n, i);
                if (i % 5 == 0)
                    x[0] = -x[0] * 1000.5; // far out and negative
                // With the shift of 100000 added, these run from 2147483644 to 2147483651.5 and so
                // lie on both sides of 2^31 = 2147483648.
                if (i % 7 == 1) // cells about the end of 32 bits
                    x[1] = 2147383644.0 + (i % 11) * 0.75;
                if (i == 3)
                    x[0] = std::nan("");
                const double want = eval<double>(through, x), got = eval<double>(inline_search, x);
                // Comparing bytes lets a NaN match the same NaN and tells -0 from 0, neither of
                // which == would do.
                ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0)
                    << n << "-D point " << i << ": " << got << ", " << want;
            }
    }
}

namespace {

// The baseline's float32 entry as the C interface's converters make it.
float base_float32_through_float64(void *ob, int32_t n, const float *x)
{
    // Has the plain signature of a float32 entry, so it can itself be handed to the fixed-point
    // converter and the two conversions chained.
    return vxl_functor_eval_float32_with_float64(ob, n, x, vxl::noise::base::voronoi_entries.f64);
}

// Bit for bit, the unit's entry of P against the baseline's float64 entry
// through the converters of the C interface.
template <class P>
void expect_baseline_bits(void *ob, const vxl::functor::eval_entries &unit, const std::vector<double> &x)
{
    // The doubles are converted to P once and both entries read the same array, so a difference
    // can only arise in the evaluation.
    std::vector<P> c;
    for (double v : x)
        c.push_back(vxl::functor::converted<P>(v));
    const int32_t n = int32_t(c.size());
    P want, got;
    if constexpr (std::is_same_v<P, double>) {
        want = vxl::noise::base::voronoi_entries.f64(ob, n, c.data());
        got = unit.f64(ob, n, c.data());
    } else if constexpr (std::is_same_v<P, float>) {
        want = base_float32_through_float64(ob, n, c.data());
        got = unit.f32(ob, n, c.data());
    } else {
        // Fixed-point input passes through two converters, to float32 and then to float64, and the
        // unit's own fixed entry has to reproduce the rounding of both.
        want = vxl_functor_eval_fixed_with_float32(ob, n, c.data(), base_float32_through_float64);
        got = unit.fixed(ob, n, c.data());
    }
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << got << ", want " << want;
}

} // namespace

// Every vector unit this processor has gives, entry by entry, the bits of
// the baseline's float64 entry through the C interface's converters, over
// the searches and the points about their edges.
TEST(FunctorNoiseVoronoi, EveryVectorUnitsEntriesGiveTheBaselinesBits)
{
    struct unit {
        const char *name;
        const vxl::functor::eval_entries *entries;
        // Calling the entries of a unit the processor lacks could run instructions it does not
        // have, so the loop skips those units.
        bool present;
    };
// The one token serves as the name in traces, the namespace of the entries and the enumerator. The
// comparison relies on the enumerators being ordered from narrow to wide.
#define VXL_TEST_UNIT_(u) {#u, &vxl::noise::u::voronoi_entries, vxl::widest_vector_unit() >= vxl::vector_unit::u},
    const unit units[] = {VXL_VECTOR_UNITS(VXL_TEST_UNIT_)};
#undef VXL_TEST_UNIT_
    const setting_case cases[] = {
        {"defaults", {}},
        {"id metric", {{"metric", {S("id")}}}},
        {"three ranks, weighted, postsqrt",
         {{"features", {L(3)}}, {"weight", {F(2), F(-1), F(0.5)}}, {"exp", {F(1), F(2), F(0)}}, {"postsqrt", {L(1)}}}},
        {"euclidean", {{"distance", {S("euclidean")}}}},
        {"manhattan, two ranks, product",
         {{"distance", {S("manhattan")}}, {"features", {L(2)}}, {"combiner", {S("*")}}}},
        {"chebychev, hexagon", {{"distance", {S("chebychev")}}, {"shape", {S("hexagon")}}}},
        {"minkovsky, triangle, id",
         {{"distance", {S("minkovsky")}}, {"shape", {S("triangle")}}, {"metric", {S("id")}}}},
        {"square, signed", {{"shape", {S("square")}}, {"sign", {L(1)}}}},
        {"octagon, four ranks, absolute",
         {{"shape", {S("octagon")}}, {"features", {L(4)}}, {"abs", {L(1)}}, {"sign", {L(1)}}}},
        {"dense, small table", {{"density", {F(40)}}, {"tablesize", {L(16)}}, {"seed", {L(7)}}}},
        {"sparse", {{"density", {F(0.1)}}}},
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Non-finite, signed zero, far out, and cells about the end of 32 bits
    // once shifted by the search.
    const double edges[] = {std::nan(""), inf, -inf, -0.0, 1e30, -1e30, 2147383647.75, -2147583648.5, 1e-300,
                            0.9999999};
    // The same double coordinates go through the three precisions, and a mismatch in one does not
    // stop the others.
    auto expect_all_precisions = [](void *ob, const unit &u, const std::vector<double> &x) {
        expect_baseline_bits<double>(ob, *u.entries, x);
        expect_baseline_bits<float>(ob, *u.entries, x);
        expect_baseline_bits<int32_t>(ob, *u.entries, x);
    };
    for (const unit &u : units) {
        if (!u.present)
            continue;
        for (const setting_case &c : cases) {
            // Made anew for each case, so settings from an earlier one cannot carry over.
            const functor f = make_functor("noise.voronoi");
            for (const auto &[attr, values] : c.settings)
                ASSERT_EQ(set(f.ob.get(), attr, values), VXL_ERR_NONE) << c.what;
            for (int n = 0; n <= 4; ++n)
                for (int i = 0; i < 80; ++i) {
                    SCOPED_TRACE(std::string(u.name) + ", " + c.what + ", " + std::to_string(n) + "-D point " +
                                 std::to_string(i));
                    std::vector<double> x = point(n, i);
                    // With no coordinates there is no x[0] to scale; the zero-dimensional points
                    // are passed on empty.
                    if (n > 0 && i % 5 == 0)
                        x[0] = -x[0] * 1000.5;
                    // The later forty points get one edge value each, and testing n first avoids a
                    // remainder by zero. In three dimensions point 46 puts 2147383647.75 on
                    // coordinate 1, which the shift brings to 2147483647.75, just below 2^31.
                    if (n > 0 && i >= 40)
                        x[size_t(i % n)] = edges[size_t(i) % std::size(edges)];
                    expect_all_precisions(f.ob.get(), u, x);
                }
        }
        // Past the cap the converters' own path; one point, as a search of
        // ten coordinates is long.
        SCOPED_TRACE(std::string(u.name) + ", 12 coordinates");
        const functor f = make_functor("noise.voronoi");
        console_capture quiet; // the count past the cap is reported
        expect_all_precisions(f.ob.get(), u, point(12, 3));
    }
}

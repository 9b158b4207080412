// Simplex, cell and checker noise: the simplex against a plain reference
// over the same permutation table, the rules of its coordinate counts and
// table size, and the cells and checkerboard against their definitions.
#include "functor_support.hpp"
#include "simplex_reference.hpp"
#include "support/console_capture.hpp"
#include "vexil/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace test;

long long_attr(void *ob, const char *name)
{
    return vxl_attr_getlong(ob, gensym(name));
}

// Owns one permutation table built by the library itself, so the reference formulas and the
// functor draw on the same numbers. The destructor gives the pointer back to the library's own
// deallocator, so an instance has to outlive each use of its table.
struct permutations {
    int32_t *table = nullptr;
    permutations(int32_t t, long seed) { vxl_functor_noise_permutations_init(&table, t, seed); }
    ~permutations() { vxl_disposeptr(table); }
};

TEST(FunctorSimplex, MatchesThePlainFormulasOverTheSameTable)
{
    functor f = make_functor("noise.simplex");
    ASSERT_NE(f.fi, nullptr);
    ASSERT_EQ(set(f.ob.get(), "sign", {L(1)}), VXL_ERR_NONE); // the raw value
    // Size and seed have to match those of a newly made functor, or no value below would agree. A
    // new simplex reads 2048 as its "tablesize", and the reference takes the index mask, 2048 - 1
    // = 2047.
    permutations p(2048, -1138);
    ASSERT_NE(p.table, nullptr);
    int checked = 0;
    // The uneven steps put the points at many different places inside the simplices, on both sides
    // of zero. That makes 13 values of y times 28 of x, 364 points, which the count after the loop
    // holds to more than 300 so that the loop cannot quietly run empty.
    for (double y = -3.7; y < 4; y += 0.61)
        for (double x = -5.3; x < 5; x += 0.37) {
            const float xf = float(x), yf = float(y), zf = float(x * 0.3 - y);
            // Exact equality, not a tolerance: the reference has to do the same operations in the
            // same order and precision as the library. A regrouped sum on either side can fail
            // here in the last bit.
            ASSERT_EQ(eval<float>(f, {xf, yf}), simplex_reference::noise2<float>(p.table, 2047, xf, yf)) << x << " " << y;
            ASSERT_EQ(eval<double>(f, {x, y}), simplex_reference::noise2<double>(p.table, 2047, x, y));
            ASSERT_EQ(eval<float>(f, {xf, yf, zf}), simplex_reference::noise3<float>(p.table, 2047, xf, yf, zf));
            // z is the value already rounded to float, widened again, so both sides get the
            // identical number.
            ASSERT_EQ(eval<double>(f, {x, y, double(zf)}),
                      simplex_reference::noise3<double>(p.table, 2047, x, y, double(zf)));
            ++checked;
        }
    EXPECT_GT(checked, 300);
}

TEST(FunctorSimplex, CoordinateCountsChooseTheEvaluation)
{
    functor f = make_functor("simplex");
    // One coordinate is evaluated as the two-dimensional noise along y = 0, not by a formula of
    // its own.
    for (double x : {0.3, -1.7, 12.25}) {
        EXPECT_EQ(eval<double>(f, {x}), eval<double>(f, {x, 0.0})) << x;
        EXPECT_EQ(eval<float>(f, {float(x)}), eval<float>(f, {float(x), 0.0f})) << x;
    }
    // At the origin the raw noise is 0: the nearest corner has no offset to multiply its gradient
    // with, and the others are out of reach. The default output mapping, (raw + 1) / 2, turns that
    // into 0.5.
    EXPECT_EQ(eval<double>(f, {0.0, 0.0}), 0.5);
    EXPECT_EQ(eval<double>(f, {0.0, 0.0, 0.0}), 0.5);
    EXPECT_EQ(eval<float>(f, {0.0f, 0.0f, 0.0f}), 0.5f);
    // Five or more coordinates are the four-dimensional value of the first
    // four, with the four-dimensional table built for them.
    const std::vector<double> four = {0.3, 1.1, -0.7, 2.9};
    std::vector<double> five = four;
    five.push_back(100);
    const double v4 = eval<double>(f, four);
    // Keeps the comparisons below meaningful, since 0.5 is also what the origin and an empty point
    // give.
    EXPECT_NE(v4, 0.5);
    EXPECT_EQ(eval<double>(f, five), v4);
    // Only the first four of the forty are replaced; the remaining 0.25s must have no influence.
    std::vector<double> many(40, 0.25);
    std::copy(four.begin(), four.end(), many.begin());
    EXPECT_EQ(eval<double>(f, many), v4);
    EXPECT_EQ(eval<float>(f, {0.3f, 1.1f, -0.7f, 2.9f, 5.0f}), eval<float>(f, {0.3f, 1.1f, -0.7f, 2.9f}));
    // The dimension evaluations answer "EROR" as a number for too few coordinates.
    const float two[] = {0.3f, 0.4f};
    // The same number as in the float64 case below, rounded: floats of this size lie 128 apart, so
    // 1163022162 becomes 1163022208. A null object gets this answer too, even with enough
    // coordinates.
    EXPECT_EQ(vxl_functor_noise_simplex_eval_float32_dim2(f.ob.get(), 1, two), 1163022208.0f);
    EXPECT_EQ(vxl_functor_noise_simplex_eval_float32_dim2(nullptr, 2, two), 1163022208.0f);
    EXPECT_EQ(vxl_functor_noise_simplex_eval_float64_dim4(f.ob.get(), 3, four.data()), 1163022162.0);
    // The dimension evaluations return the raw value, so the mapped v4 is taken back by v * 2 - 1
    // before comparing.
    EXPECT_NEAR(vxl_functor_noise_simplex_eval_float64_dim4(f.ob.get(), 4, four.data()), v4 * 2 - 1, 1e-12);
}

// An empty point gives the middle of the range, 0.5, or 32768 in 16.16 fixed point. The message is
// remembered across the three number formats, so three empty evaluations post one line; an
// evaluation with coordinates in between arms it again.
TEST(FunctorSimplex, NoCoordinatesPostOnceUntilTheCountChanges)
{
    functor f = make_functor("simplex");
    console_capture console;
    EXPECT_EQ(eval<double>(f, {}), 0.5);
    EXPECT_EQ(eval<float>(f, {}), 0.5f);
    EXPECT_EQ(eval<int32_t>(f, {}), 32768);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0].text, "vxl.noise.simplex: dimcount too high -- max dimcount is 4");
    eval<double>(f, {0.5, 0.5});
    eval<double>(f, {});
    EXPECT_EQ(console.lines.size(), 2u);
    // Over tables already built, as a point of two coordinates is then.
    eval<float>(f, {0.5f, 0.5f});
    eval<float>(f, {});
    EXPECT_EQ(console.lines.size(), 3u);
}

TEST(FunctorSimplex, TableSizeIsTwiceTheRoundedSize)
{
    functor f = make_functor("simplex");
    EXPECT_EQ(long_attr(f.ob.get(), "tablesize"), 2048);
    // A size is rounded up to a power of two and then doubled: 1000 goes to 1024 and reads 2048,
    // 3000 goes to 4096 and reads 8192, 1 reads 2. Asking for 2048 while the table already reads
    // 2048 leaves it there. The rows share one functor, so each starts from the size the row
    // before it left.
    struct row {
        long set, reads;
    } rows[] = {{1000, 2048}, {3000, 8192}, {1024, 2048}, {2048, 2048}, {0, 2048}, {-5, 2048}, {1, 2}, {65536, 131072}};
    for (const row &r : rows) {
        ASSERT_EQ(set(f.ob.get(), "tablesize", {L(r.set)}), VXL_ERR_NONE);
        EXPECT_EQ(long_attr(f.ob.get(), "tablesize"), r.reads) << r.set;
        // Evaluating after each change makes the functor work with the new size before the next
        // one is set.
        const double v = eval<double>(f, {0.3, 0.8});
        EXPECT_TRUE(std::isfinite(v)) << r.set;
    }
    // Past the common bound nothing changes.
    console_capture console;
    // The setter reports no error for a refused size; the sign of it is one console line and the
    // 131072 left by the last row.
    ASSERT_EQ(set(f.ob.get(), "tablesize", {L(65537)}), VXL_ERR_NONE);
    EXPECT_EQ(long_attr(f.ob.get(), "tablesize"), 131072);
    EXPECT_EQ(console.lines.size(), 1u);

    // With the doubled size the values follow a table of that size.
    ASSERT_EQ(set(f.ob.get(), "tablesize", {L(3000)}), VXL_ERR_NONE);
    ASSERT_EQ(set(f.ob.get(), "sign", {L(1)}), VXL_ERR_NONE);
    // 3000 becomes 8192 entries, so the mask is 8191; the seed is still the functor's default.
    permutations p(8192, -1138);
    EXPECT_EQ(eval<double>(f, {3.3, -2.1}), simplex_reference::noise2<double>(p.table, 8191, 3.3, -2.1));
}

TEST(FunctorSimplex, FixedGoesThroughFloat32)
{
    functor f = make_functor("simplex");
    // The inputs are 16.16 fixed point: 65536, 32768 is the point (1, 0.5). Dividing by 65536 is
    // exact for numbers of this size, so both calls see the same point. The result is cut toward
    // zero, not rounded.
    for (auto [x, y] : {std::pair{65536, 32768}, {-200000, 70001}, {3, 0}}) {
        const float v = eval<float>(f, {float(x) / 65536, float(y) / 65536});
        EXPECT_EQ(eval<int32_t>(f, {x, y}), int32_t(v * 65536)) << x << " " << y;
    }
}

// The tables of each dimension are built by the first evaluation that needs
// them, whichever thread it runs on.
TEST(FunctorSimplexThreads, FirstEvaluationsOnSeveralThreadsBuildTheTablesOnce)
{
    // One, two, three and five coordinates: between them they need the two-, three- and
    // four-dimensional tables.
    const std::vector<std::vector<double>> points = {{0.3}, {1.2, -0.4}, {0.5, 2.5, -1.5}, {0.1, 0.2, 0.3, 0.4, 0.5}};
    functor alone = make_functor("simplex");
    std::vector<double> expected;
    for (const auto &p : points)
        expected.push_back(eval<double>(alone, p));
    functor shared = make_functor("simplex");
    // Sized before the threads start, so each thread appends to a vector of its own and the outer
    // one never moves.
    std::vector<std::vector<double>> got(4);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it; the rest may go by reference,
    // as the threads are joined before any of it leaves scope.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 50; ++k)
                for (size_t i = 0; i < points.size(); ++i) {
                    // Each thread starts at another point, so the first evaluations ask for
                    // different tables at the same time.
                    const auto &p = points[(i + size_t(t)) % points.size()];
                    const double v = eval<double>(shared, p);
                    // The first round is kept, as it may meet tables still being built; the later
                    // rounds only add load.
                    if (k == 0)
                        got[size_t(t)].push_back(v);
                }
        });
    for (auto &th : threads)
        th.join();
    // Undoes the rotation of the starting points: value 0 of thread 3 belongs to point 3, value 1
    // to point 0.
    for (int t = 0; t < 4; ++t)
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(got[size_t(t)][i], expected[(i + size_t(t)) % points.size()]) << t << " " << i;
}

// ---- cell ----

TEST(FunctorCellNoise, OneValuePerCell)
{
    functor f = make_functor("noise.cell");
    ASSERT_NE(f.fi, nullptr);
    std::set<double> seen;
    for (int i = -4; i < 4; ++i)
        for (int j = -4; j < 4; ++j) {
            // Compares points far apart in one cell. For i = -4 the x values are -3.99 and -3.01,
            // both with floor -4, which cutting toward zero would get wrong.
            const double v = eval<double>(f, {i + 0.01, j + 0.5});
            EXPECT_EQ(eval<double>(f, {i + 0.99, j + 0.02}), v);
            EXPECT_EQ(eval<float>(f, {i + 0.5f, j + 0.5f}), float(v));
            // The offsets 7 and 60000 stay below 65536, so the fixed point lies in the same cell
            // for negative i and j as well.
            EXPECT_EQ(eval<int32_t>(f, {i * 65536 + 7, j * 65536 + 60000}), int32_t(v * 65536));
            EXPECT_GE(v, 0);
            EXPECT_LT(v, 1);
            seen.insert(v);
        }
    // Two of the 64 cells may share a value, so the test asks for more than half to differ rather
    // than all.
    EXPECT_GT(seen.size(), 32u);
    // Just below the integer is the next cell in float32, not in fixed point.
    EXPECT_EQ(eval<float>(f, {0.9999995f}), eval<float>(f, {1.5f}));
    EXPECT_EQ(eval<double>(f, {0.99999995}), eval<double>(f, {1.5}));
    // 65535 is the last fixed-point step below 1 and still belongs to cell 0; 65536 opens cell 1,
    // where 98304, or 1.5, lies too.
    EXPECT_EQ(eval<int32_t>(f, {65535}), eval<int32_t>(f, {0}));
    EXPECT_EQ(eval<int32_t>(f, {65536}), eval<int32_t>(f, {98304}));
}

TEST(FunctorCellNoise, SignAndAbsSetTheRange)
{
    functor f = make_functor("cell");
    ASSERT_EQ(set(f.ob.get(), "sign", {L(1)}), VXL_ERR_NONE);
    // Start at the opposite ends, so the first value replaces both.
    double lowest = 1, highest = -1;
    for (int i = 0; i < 400; ++i) {
        const double v = eval<double>(f, {i * 1.0, i * 0.37});
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        const int32_t fx = eval<int32_t>(f, {i * 65536, int32_t(i * 0.37 * 65536)});
        EXPECT_GE(fx, -65536);
        EXPECT_LT(fx, 65536);
    }
    EXPECT_GE(lowest, -1);
    EXPECT_LT(highest, 1);
    // Shows that the negative half is really used; a range of 0 to 1 would pass the two bounds
    // above.
    EXPECT_LT(lowest, -0.5);
    // Set on top of "sign". The upper bound now includes 1, because the signed range includes -1.
    ASSERT_EQ(set(f.ob.get(), "abs", {L(1)}), VXL_ERR_NONE);
    for (int i = 0; i < 400; ++i) {
        const double v = eval<double>(f, {i * 1.0, i * 0.37});
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
    }
}

// ---- checker ----

TEST(FunctorCheckerNoise, ParityOfTheCells)
{
    functor f = make_functor("noise.checker");
    ASSERT_NE(f.fi, nullptr);
    // The floors of the coordinates are added: an even sum gives 1, an odd one 0. So 1.5, 0.5, 2.5
    // makes 1 + 0 + 2 = 3 and gives 0, -0.5 counts as cell -1, and no coordinates at all make the
    // even sum 0.
    EXPECT_EQ(eval<double>(f, {0.5, 0.5}), 1);
    EXPECT_EQ(eval<double>(f, {1.5, 0.5}), 0);
    EXPECT_EQ(eval<float>(f, {-0.5f, 0.5f}), 0);
    EXPECT_EQ(eval<double>(f, {1.5, 0.5, 2.5}), 0);
    EXPECT_EQ(eval<double>(f, {1.5, 1.5, 2.5}), 1);
    EXPECT_EQ(eval<int32_t>(f, {32768, 32768}), 65536);
    EXPECT_EQ(eval<int32_t>(f, {98304, 32768}), 0);
    EXPECT_EQ(eval<double>(f, {}), 1);
    ASSERT_EQ(set(f.ob.get(), "sign", {L(1)}), VXL_ERR_NONE);
    EXPECT_EQ(eval<double>(f, {1.5, 0.5}), -1);
    EXPECT_EQ(eval<int32_t>(f, {98304, 32768}), -65536);
    // The pattern is the same for every seed.
    for (long seed : {1L, 77L, -1138L, 123456L}) {
        // "sign" is still on from above, so odd cells read -1 here: 2.5, -0.5 makes 2 - 1 = 1.
        ASSERT_EQ(set(f.ob.get(), "seed", {L(seed)}), VXL_ERR_NONE);
        EXPECT_EQ(eval<double>(f, {0.5, 0.5}), 1) << seed;
        EXPECT_EQ(eval<double>(f, {2.5, 0.5}), 1) << seed;
        EXPECT_EQ(eval<double>(f, {2.5, -0.5}), -1) << seed;
    }
}

TEST(FunctorCheckerNoise, SmoothRoundsTheCellsIntoPlateaus)
{
    functor f = make_functor("checker");
    ASSERT_EQ(set(f.ob.get(), "sign", {L(1)}), VXL_ERR_NONE); // the raw value
    // The attribute keeps half of what is set, the half-width of the edge, so 1 reads back as 0.5.
    ASSERT_EQ(set(f.ob.get(), "smooth", {F(1)}), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(f.ob.get(), gensym("smooth")), 0.5);
    // The expected values are the cell's 1 or -1, minus 0.5, plus a plateau that is 1 in the
    // middle and 0 at the border: 1 - 0.5 + 1 = 1.5 here, about 0.5 near a corner, and -1 - 0.5 +
    // 1 = -0.5 in an odd cell.
    EXPECT_DOUBLE_EQ(eval<double>(f, {0.5, 0.5}), 1.5);
    EXPECT_FLOAT_EQ(eval<float>(f, {0.5f, 0.5f}), 1.5f);
    EXPECT_EQ(eval<int32_t>(f, {32768, 32768}), 98304);
    EXPECT_NEAR(eval<double>(f, {0.001, 0.999}), 0.5, 1e-4);
    EXPECT_NEAR(eval<double>(f, {1.5, 0.5}), -0.5, 1e-12);
    EXPECT_NEAR(eval<double>(f, {-0.5, 0.5}), -0.5, 1e-12); // negative fractions count from the cell's start
    // After 2.5 and after -1 the attribute still reads 0.5, while 2 is taken and reads 1.
    ASSERT_EQ(set(f.ob.get(), "smooth", {F(2.5)}), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(f.ob.get(), gensym("smooth")), 0.5);
    ASSERT_EQ(set(f.ob.get(), "smooth", {F(-1)}), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(f.ob.get(), gensym("smooth")), 0.5);
    ASSERT_EQ(set(f.ob.get(), "smooth", {F(2)}), VXL_ERR_NONE);
    EXPECT_DOUBLE_EQ(vxl_attr_getfloat(f.ob.get(), gensym("smooth")), 1);
    // Half-width 1: the rising edge runs across the whole cell.
    EXPECT_DOUBLE_EQ(eval<double>(f, {0.5}), 0.5 + 0.5);
    // A width of 0 brings back the hard cells, without the 0.5 shift.
    ASSERT_EQ(set(f.ob.get(), "smooth", {F(0)}), VXL_ERR_NONE);
    EXPECT_EQ(eval<double>(f, {0.5, 0.5}), 1);
}

} // namespace

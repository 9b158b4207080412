// The functor classes' row entries against their per-cell entries: every
// point of a run, whatever the layout of its columns, gives the bits the
// per-cell entry gives at that point. The library registers the copies of
// the widest vector unit only and keeps the others to itself, so the units'
// copies (the gradient's row loops) are compiled in here too.
#include "functors/filter_rows_units.cpp"
#include "functors/noise/gradient_rows_units.cpp"
#include "functors/transfer_rows_units.cpp"
#include "tests/functors/gradient_unit_rows.hpp"

#include "functor_support.hpp"
#include "functors/rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace test;
using vxl::functor::row_entries;
using vxl::functor::run;

// Every registered class, and whether it must have row entries.
struct subject {
    const char *name;
    bool has_rows;
};

const subject subjects[] = {
    {"transfer.bias", true},         {"transfer.cubic", true},        {"transfer.gain", true},
    {"curve.linear", false},       {"transfer.pulse", true},        {"transfer.quintic", true},
    {"transfer.saw", true},          {"transfer.sine", true},         {"transfer.smoothstep", true},
    {"transfer.smoothpulse", true},  {"transfer.step", true},         {"transfer.solarize", true},
    {"filter.bessel", true},         {"filter.box", true},            {"filter.catmullrom", true},
    {"filter.disk", true},           {"filter.gaussian", true},       {"filter.lanczossinc", true},
    {"filter.mitchell", true},       {"filter.sinc", true},           {"filter.triangle", true},
    {"noise.gradient", true},        {"noise.simplex", false},        {"noise.voronoi", false},
    {"noise.cell", false},           {"noise.checker", false},        {"noise.distorted", false},
    {"noise.value.cubicspline", false}, {"noise.value.convolution", false}, {"noise.sparse.convolution", false},
    {"fractal.mono", true},          {"fractal.multi", true},         {"fractal.hetero", true},
    {"fractal.multi.hybrid", true},  {"fractal.multi.ridged", true},  {"fractal.turbulence", true},
    {"distance.euclidean", false},   {"distance.manhattan", false},   {"distance.chebychev", false},
};

// Coordinates over a few units either side of 0, with the values where the
// classes change branch among them.
template <class P> P coordinate(int64_t i, int d)
{
    static const double special[] = {0, 1, 0.5, -0.5, 0.1, 0.9, 2, -2, 1e-6, 3.25};
    const double v = i % 7 == 3 ? special[(i / 7 + d) % 10] : 3.7 * std::sin(0.37 * double(i) + 1.3 * d);
    if constexpr (std::is_same_v<P, int32_t>)
        return vxl::fixed::from_float(v);
    else
        return P(v);
}

// A run of count points over n coordinates: mixed, column 1 constant and
// column 2 strided within an interleaved block; else every column contiguous.
template <class P> struct layout {
    std::vector<std::vector<P>> columns;
    std::vector<const P *> at;
    std::vector<int64_t> stride;

    layout(int n, int64_t count, bool mixed) : columns(size_t(n)), at(size_t(n)), stride(size_t(n))
    {
        for (int d = 0; d < n; ++d) {
            const int64_t s = !mixed ? 1 : d == 1 ? 0 : d == 2 ? 3 : 1;
            columns[size_t(d)].resize(size_t(s == 0 ? 1 : count * s));
            for (int64_t i = 0; i < (s == 0 ? 1 : count); ++i)
                columns[size_t(d)][size_t(i * s)] = coordinate<P>(i, d);
            at[size_t(d)] = columns[size_t(d)].data();
            stride[size_t(d)] = s;
        }
    }
    std::vector<P> point(int64_t i) const
    {
        std::vector<P> x;
        for (size_t d = 0; d < at.size(); ++d)
            x.push_back(at[d][i * stride[d]]);
        return x;
    }
};

template <class P> void expect_rows_match_cells(const functor &f, const row_entries &rows)
{
    const auto entry = vxl::functor::row_entry<P>(&rows);
    ASSERT_NE(entry, nullptr);
    for (int n : {0, 1, 2, 3, 5})
        for (bool mixed : {true, false}) {
            SCOPED_TRACE("coordinates " + std::to_string(n) + (mixed ? ", mixed" : ", contiguous"));
            constexpr int64_t count = 300; // past one tile of the callers and converters
            const layout<P> l(n, count, mixed);
            std::vector<P> out(count);
            entry(f.ob.get(), run<P>{n, count, l.at.data(), l.stride.data()}, out.data());
            for (int64_t i = 0; i < count; ++i) {
                const P want = eval<P>(f, l.point(i));
                if (std::memcmp(&want, &out[size_t(i)], sizeof want) != 0) {
                    ADD_FAILURE() << "point " << i << ": row " << out[size_t(i)] << ", cell " << want;
                    return;
                }
            }
        }
}

TEST(FunctorRows, EveryRowEntryGivesThePerCellBits)
{
    for (const subject &s : subjects) {
        SCOPED_TRACE(s.name);
        const functor f = make_functor(s.name);
        ASSERT_NE(f.fi, nullptr);
        const row_entries *rows = registered_rows(f.ob.get());
        ASSERT_EQ(rows != nullptr, s.has_rows);
        if (!rows)
            continue;
        expect_rows_match_cells<int32_t>(f, *rows);
        expect_rows_match_cells<float>(f, *rows);
        expect_rows_match_cells<double>(f, *rows);
    }
}

// The classes' parameters change what their rows compute, as their cells.
TEST(FunctorRows, RowsFollowTheParameters)
{
    struct param_case {
        const char *name;
        std::vector<std::pair<const char *, atoms>> settings;
    };
    const param_case cases[] = {
        {"transfer.smoothstep", {{"low", {F(-1)}}, {"high", {F(2.5)}}}},
        {"transfer.cubic", {{"a", {F(0.25)}}, {"b", {F(-1)}}, {"c", {F(0.5)}}, {"d", {F(2)}}}},
        {"transfer.gain", {{"beta", {F(0.2)}}}},
        {"filter.gaussian", {{"width", {F(4)}}, {"alpha", {F(0.3)}}}},
        {"filter.mitchell", {{"width", {F(3)}}, {"b", {F(0.5)}}, {"c", {F(0.25)}}}},
        {"noise.gradient", {{"tablesize", {L(64)}}, {"seed", {L(7)}}, {"sign", {L(1)}}}},
        // A filter other than the cubic: the gradient weighs through its rows.
        {"noise.gradient", {{"filter", {S("gaussian")}}, {"abs", {L(1)}}}},
        {"noise.gradient", {{"filter", {S("box")}}}},
        {"fractal.multi.ridged", {{"detail", {F(3.5)}}, {"rotate", {L(1)}}, {"gain", {F(0.7)}}}},
        {"fractal.multi.hybrid", {{"detail", {F(5.25)}}, {"rotate", {L(1)}}, {"offset", {F(0.3), F(-2)}}}},
        {"fractal.multi", {{"scale", {F(3), F(0.5)}}, {"offset", {F(1), F(2)}}, {"detail", {F(0.5)}}}},
        // A basis without row entries: the fractal takes its points one by one.
        {"fractal.hetero", {{"basis", {S("noise.simplex")}}, {"detail", {F(2.75)}}}},
        {"fractal.turbulence", {{"basis", {S("noise.voronoi")}}, {"detail", {F(1)}}}},
    };
    for (const param_case &c : cases) {
        SCOPED_TRACE(c.name);
        const functor f = make_functor(c.name);
        for (const auto &[attr, values] : c.settings)
            ASSERT_EQ(set(f.ob.get(), attr, values), VXL_ERR_NONE);
        const row_entries *rows = registered_rows(f.ob.get());
        ASSERT_NE(rows, nullptr);
        expect_rows_match_cells<int32_t>(f, *rows);
        expect_rows_match_cells<float>(f, *rows);
        expect_rows_match_cells<double>(f, *rows);
    }
}

// A fractal over a gradient takes each point's octaves through the
// gradient's frame opened once; its rows go through the gradient's rows.
// Both give the same bits whatever weighs the gradient's fractions.
TEST(FunctorRows, FractalsOverAGradientGiveItsBitsWhateverItsFilter)
{
    const std::vector<std::pair<const char *, atoms>> bases[] = {
        {},
        {{"filter", {S("gaussian")}}, {"abs", {L(1)}}},
        {{"filter", {S("box")}}, {"tablesize", {L(64)}}, {"seed", {L(7)}}},
        {{"filter", {S("nosuchfilter")}}}, // no filter: every octave the same value
    };
    for (const char *name : {"fractal.mono", "fractal.multi.ridged"})
        for (const auto &settings : bases) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(settings.size()) + " settings");
            const functor f = make_functor(name);
            void *basis = vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("basis"));
            ASSERT_NE(basis, nullptr);
            for (const auto &[attr, values] : settings)
                set(basis, attr, values); // an unknown filter is refused and leaves none
            const row_entries *rows = registered_rows(f.ob.get());
            ASSERT_NE(rows, nullptr);
            expect_rows_match_cells<float>(f, *rows);
            expect_rows_match_cells<double>(f, *rows);
        }
}

// Every vector unit this processor has gives, class by class, the bits of
// the baseline's per-cell entries, with default and other parameters
// ("transfer.linear" names the curve: no functor reaches the transfer's).
TEST(FunctorRows, EveryVectorUnitsRowsGiveThePerCellBits)
{
    using transfers = vxl::functor::transfer_row_set;
    using filters = vxl::functor::filter_row_set;
    struct unit {
        const char *name;
        const transfers *transfer;
        const filters *filter;
        const row_entries *gradient;
        bool present;
    };
#define VXL_TEST_UNIT_(u)                                                                          \
    {#u, &vxl::functor::u::transfer_rows, &vxl::functor::u::filter_rows,                           \
     &unit_gradient_entries<vxl::noise::u::gradient_loops>, vxl::widest_vector_unit() >= vxl::vector_unit::u},
    const unit units[] = {VXL_VECTOR_UNITS(VXL_TEST_UNIT_)};
#undef VXL_TEST_UNIT_
    // The class's entries in one of the two sets, or a class's own.
    struct kind {
        const char *name;
        row_entries transfers::*transfer;
        row_entries filters::*filter;
        std::vector<std::pair<const char *, atoms>> settings;
        const row_entries *unit::*own = nullptr;
    };
    const kind kinds[] = {
        {"transfer.bias", &transfers::bias, nullptr, {{"beta", {F(0.3)}}}},
        {"transfer.cubic", &transfers::cubic, nullptr, {{"a", {F(0.25)}}, {"b", {F(-1)}}, {"c", {F(0.5)}}, {"d", {F(2)}}}},
        {"transfer.gain", &transfers::gain, nullptr, {{"beta", {F(0.2)}}}},
        {"transfer.pulse", &transfers::pulse, nullptr, {{"low", {F(-1)}}, {"high", {F(0.5)}}}},
        {"transfer.quintic", &transfers::quintic, nullptr, {{"a", {F(0.5)}}, {"c", {F(-3)}}, {"f", {F(1.5)}}}},
        {"transfer.saw", &transfers::saw, nullptr, {}},
        {"transfer.smoothstep", &transfers::smoothstep, nullptr, {{"low", {F(-1)}}, {"high", {F(2.5)}}}},
        {"transfer.smoothpulse", &transfers::smoothpulse, nullptr, {{"startlow", {F(-1)}}, {"endhigh", {F(2)}}}},
        {"transfer.step", &transfers::step, nullptr, {{"threshold", {F(0.25)}}}},
        {"transfer.solarize", &transfers::solarize, nullptr, {{"threshold", {F(-0.5)}}, {"scale", {F(-3)}}}},
        {"filter.bessel", nullptr, &filters::bessel, {{"width", {F(3)}}}},
        {"filter.box", nullptr, &filters::box, {{"width", {F(1.5)}}}},
        {"filter.catmullrom", nullptr, &filters::catmullrom, {{"width", {F(2)}}}},
        {"filter.disk", nullptr, &filters::disk, {{"width", {F(3)}}}},
        {"filter.gaussian", nullptr, &filters::gaussian, {{"width", {F(4)}}, {"alpha", {F(0.3)}}}},
        {"filter.lanczossinc", nullptr, &filters::lanczossinc, {{"width", {F(3)}}, {"alpha", {F(2)}}}},
        {"filter.mitchell", nullptr, &filters::mitchell, {{"width", {F(3)}}, {"b", {F(0.5)}}, {"c", {F(0.25)}}}},
        {"filter.sinc", nullptr, &filters::sinc, {{"alpha", {F(2.5)}}}},
        {"filter.triangle", nullptr, &filters::triangle, {{"width", {F(1.5)}}}},
        // Past the cubic the gradient weighs its fractions through the filter's rows.
        {"noise.gradient", nullptr, nullptr, {{"filter", {S("gaussian")}}, {"tablesize", {L(64)}}, {"seed", {L(7)}}},
         &unit::gradient},
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const unit &u : units) {
        if (!u.present)
            continue;
        for (const kind &k : kinds)
            for (bool defaults : {true, false}) {
                SCOPED_TRACE(std::string(u.name) + " " + k.name + (defaults ? "" : ", set"));
                const functor f = make_functor(k.name);
                if (!defaults) {
                    for (const auto &[attr, values] : k.settings)
                        ASSERT_EQ(set(f.ob.get(), attr, values), VXL_ERR_NONE);
                }
                const row_entries &rows = k.own         ? *(u.*k.own)
                                          : k.transfer ? u.transfer->*k.transfer
                                                       : u.filter->*k.filter;
                expect_rows_match_cells<int32_t>(f, rows);
                expect_rows_match_cells<float>(f, rows);
                expect_rows_match_cells<double>(f, rows);
                // Past the ends of a vector, and NaN and infinities among them.
                const double column[] = {std::nan(""), inf, -inf, -0.0, 1e30, 0.5, -1e-30, 0.75, 2.5};
                const double *at[1] = {column};
                const int64_t stride[1] = {1};
                double out[std::size(column)];
                rows.f64(f.ob.get(), run<double>{1, int64_t(std::size(column)), at, stride}, out);
                for (size_t i = 0; i < std::size(column); ++i) {
                    const double want = eval<double>(f, {column[i]});
                    EXPECT_EQ(std::memcmp(&want, &out[i], sizeof want), 0) << column[i];
                }
            }
    }
}

// NaN and infinities take the branches the per-cell entries take.
TEST(FunctorRows, NonFiniteCoordinatesGiveThePerCellBits)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double bad[] = {std::nan(""), inf, -inf, 1e30, -1e30};
    for (const subject &s : subjects) {
        if (!s.has_rows)
            continue;
        SCOPED_TRACE(s.name);
        const functor f = make_functor(s.name);
        const row_entries *rows = registered_rows(f.ob.get());
        ASSERT_NE(rows, nullptr);
        for (double b : bad) {
            const double column0[3] = {b, 0.5, b};
            const double column1 = b;
            const double *at[2] = {column0, &column1};
            const int64_t stride[2] = {1, 0};
            double out[3];
            rows->f64(f.ob.get(), run<double>{2, 3, at, stride}, out);
            for (int i = 0; i < 3; ++i) {
                const double want = eval<double>(f, {column0[i], column1});
                EXPECT_EQ(std::memcmp(&want, &out[i], sizeof want), 0) << b << " point " << i;
            }
        }
    }
}

} // namespace

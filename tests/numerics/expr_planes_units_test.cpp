// The expression's plane copies of every vector unit against the baseline's:
// the same bytes, for the edges of the conversions (NaN, infinities, -0,
// the cells where char saturates or changes value) and the common and odd
// plane strides, past the ends of a vector. The library keeps the units'
// copies to itself, so they are compiled in here.
#include "numerics/expr/expr_planes_units.cpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using vxl::expr::copy_fns;
using vxl::expr::plane_copy_set;

// Floats where the char conversion saturates, rounds or is undefined for a
// careless loop, and every k / 255 with its neighbours.
std::vector<float> edge_floats()
{
    using lim = std::numeric_limits<float>;
    std::vector<float> v = {lim::quiet_NaN(), -lim::quiet_NaN(), lim::infinity(), -lim::infinity(), 0.0f, -0.0f,
                            lim::denorm_min(), -lim::denorm_min(), lim::min(), lim::max(), -lim::max(), 1e10f,
                            -1e10f, 2147483648.0f / 255.0f, 8388608.0f};
    for (int k = 0; k <= 256; ++k) {
        const float c = float(k) / 255.0f;
        v.insert(v.end(), {c, std::nextafter(c, 0.0f), std::nextafter(c, 2.0f), -c});
    }
    return v;
}

// The cells of one plane of a source of `planes`, the others holding bytes
// that would show a read from the wrong plane.
template <class S> std::vector<S> source(const std::vector<S> &values, int64_t planes, int64_t plane)
{
    std::vector<S> s(values.size() * size_t(planes));
    std::memset(s.data(), 0x5a, s.size() * sizeof(S));
    for (size_t i = 0; i < values.size(); ++i)
        s[i * size_t(planes) + size_t(plane)] = values[i];
    return s;
}

// What fn writes over a destination whose bytes start as a pattern.
template <class Fill> std::vector<unsigned char> written(size_t bytes, Fill fill)
{
    std::vector<unsigned char> d(bytes, 0xa5);
    fill(d.data());
    return d;
}

struct pair_case {
    const char *name;
    copy_fns plane_copy_set::*fns;
    bool from_char, to_char;
};

const pair_case pairs[] = {
    {"char to float32", &plane_copy_set::float_from_char, true, false},
    {"float32 to char", &plane_copy_set::char_from_float, false, true},
    {"float32 to float32", &plane_copy_set::float_from_float, false, false},
};

template <class S, class D>
void expect_unit_matches_base(const copy_fns &unit, const copy_fns &base, const std::vector<S> &values)
{
    const int64_t n = int64_t(values.size());
    for (int64_t planes : {1, 3, 4}) {
        SCOPED_TRACE(std::to_string(planes) + " planes");
        const int64_t plane = planes - 1;
        // A plane of interleaved cells into a run.
        const std::vector<S> in = source(values, planes, plane);
        const auto read = [&](const copy_fns &f) {
            return written(size_t(n) * sizeof(D), [&](void *d) { f.read(n, in.data() + plane, planes, d); });
        };
        EXPECT_EQ(read(unit), read(base)) << "read";
        // A run into a plane of interleaved cells.
        const auto write = [&](const copy_fns &f) {
            return written(size_t(n * planes) * sizeof(D),
                           [&](void *d) { f.write(n, values.data(), static_cast<D *>(d) + plane, planes); });
        };
        EXPECT_EQ(write(unit), write(base)) << "write";
        // Whole rows of the banded copy, from that plane into plane 0 of a
        // one-plane matrix, the rows each a third of the values.
        const int64_t width = n / 3;
        vxl_matrix_info s{}, d{};
        s.dimcount = d.dimcount = 2;
        s.planecount = planes;
        d.planecount = 1;
        s.dimstride[1] = width * planes * int64_t(sizeof(S));
        d.dimstride[1] = width * int64_t(sizeof(D));
        int64_t dim[2] = {width, 3};
        vxl::expr::plane_pair p{0, plane};
        const auto rows = [&](const copy_fns &f) {
            return written(size_t(3 * width) * sizeof(D), [&](void *out) {
                f.rows(&p, 2, dim, 1, &s, const_cast<S *>(in.data()), &d, out, nullptr);
            });
        };
        EXPECT_EQ(rows(unit), rows(base)) << "rows";
    }
}

struct unit {
    const char *name;
    const plane_copy_set *copies;
};

std::vector<unit> present_units()
{
    std::vector<unit> units;
#define VXL_TEST_UNIT_(u)                                                                          \
    if (vxl::widest_vector_unit() >= vxl::vector_unit::u)                                          \
        units.push_back({#u, &vxl::expr::u::plane_copies});
    VXL_VECTOR_UNITS(VXL_TEST_UNIT_)
#undef VXL_TEST_UNIT_
    return units;
}

TEST(ExprPlaneUnits, EveryVectorUnitsCopiesGiveTheBaselinesBytes)
{
    const std::vector<float> floats = edge_floats();
    std::vector<uint8_t> chars(259);
    for (size_t i = 0; i < chars.size(); ++i)
        chars[i] = uint8_t(i * 7);
    for (const unit &u : present_units())
        for (const pair_case &c : pairs) {
            SCOPED_TRACE(std::string(u.name) + " " + c.name);
            const copy_fns &mine = u.copies->*c.fns, &base = vxl::expr::base::plane_copies.*c.fns;
            if (c.from_char)
                expect_unit_matches_base<uint8_t, float>(mine, base, chars);
            else if (c.to_char)
                expect_unit_matches_base<float, uint8_t>(mine, base, floats);
            else
                expect_unit_matches_base<float, float>(mine, base, floats);
        }
}

// The char values at the edges, in runs long enough for every unit's
// vectors: NaN and all below 1/255 give 0, 1 and above (infinity too) 255,
// the values between truncated.
TEST(ExprPlaneUnits, FloatToCharSaturatesAndTruncates)
{
    using lim = std::numeric_limits<float>;
    struct edge {
        float in;
        uint8_t out;
    };
    const edge edges[] = {{lim::quiet_NaN(), 0},   {-lim::infinity(), 0},  {-0.0f, 0},    {-1.0f, 0},
                          {lim::denorm_min(), 0},  {0.5f, 127},            {1.0f, 255},   {std::nextafter(1.0f, 0.0f), 254},
                          {1.5f, 255},             {lim::infinity(), 255}, {1e10f, 255},  {-1e10f, 0}};
    for (const unit &u : present_units())
        for (const edge &e : edges) {
            SCOPED_TRACE(std::string(u.name) + " " + std::to_string(e.in));
            const std::vector<float> run(67, e.in);
            std::vector<uint8_t> out(run.size() * 4, 0xa5);
            u.copies->char_from_float.write(int64_t(run.size()), run.data(), out.data() + 1, 4);
            for (size_t i = 0; i < run.size(); ++i)
                ASSERT_EQ(out[i * 4 + 1], e.out) << "cell " << i;
        }
}

} // namespace

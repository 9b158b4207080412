// The bulk copies' row loops of every vector unit this processor has, for
// both rules, both directions and every pair of matrix and array element
// types, against the plain per-value rule: runs long enough for whole
// vectors and their tails, packed and with padding between cells. Dispatch
// runs only the widest unit, and the library keeps the units to itself, so
// they are compiled in here too. No VM is needed.
#include "host/java_copy_units.cpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vxl::java;

struct unit {
    const char *name;
    const copy_set *set;
    bool present;
};

std::vector<unit> units()
{
#define VXL_TEST_UNIT_(unit) {#unit, &unit::copy_loops, vxl::widest_vector_unit() >= vxl::vector_unit::unit},
    return {VXL_VECTOR_UNITS(VXL_TEST_UNIT_)};
#undef VXL_TEST_UNIT_
}

// A float truncated toward zero, saturating at the 32-bit range, NaN 0.
int64_t truncated(double v)
{
    if (std::isnan(v))
        return 0;
    return int64_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The rules as the tables state them, one value at a time.
template <class To, class From> To plain(rules r, From v)
{
    constexpr bool to_char = std::is_same_v<To, uint8_t>, from_char = std::is_same_v<From, uint8_t>;
    if constexpr (std::is_same_v<To, From>) {
        return v;
    } else if constexpr (from_char) {
        if (r == rules::whole || std::is_integral_v<To>)
            return To(v);
        return To(double(v) * (1.0 / 255));
    } else if constexpr (to_char) {
        if (r == rules::whole)
            return uint8_t(std::is_integral_v<From> ? int64_t(v) : truncated(double(v)));
        const double x = std::is_integral_v<From> ? double(v) : std::trunc(double(v) * 255.0);
        return std::isnan(x) ? uint8_t(0) : uint8_t(std::clamp(x, 0.0, 255.0));
    } else if constexpr (std::is_integral_v<To>) {
        return To(truncated(double(v)));
    } else {
        // A double past the float range rounds to an infinity of its sign.
        const double d = double(v);
        if constexpr (std::is_same_v<To, float>)
            if (std::fabs(d) > std::numeric_limits<float>::max())
                return std::copysign(std::numeric_limits<float>::infinity(), float(d));
        return To(d);
    }
}

template <class T> bool same(T x, T y)
{
    if constexpr (std::is_floating_point_v<T>)
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    else
        return x == y;
}

// Values that reach every branch: random bits (NaNs and infinities among them
// for floats), values around 0..1 and 0..255 and the ends of the int range,
// and every byte, for "char".
template <class T> std::vector<T> values(std::mt19937 &gen, size_t n)
{
    std::vector<T> v(n);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_real_distribution<double> unit(-0.5, 1.5), wide(-300, 300), edge(-2.2e9, 2.2e9);
    for (size_t i = 0; i < n; ++i) {
        if constexpr (std::is_same_v<T, uint8_t>) {
            v[i] = uint8_t(i);
        } else if constexpr (std::is_floating_point_v<T>) {
            const uint64_t u = bits(gen);
            switch (i % 4) {
            case 0: std::memcpy(&v[i], &u, sizeof(T)); break;
            case 1: v[i] = T(unit(gen)); break;
            case 2: v[i] = T(wide(gen)); break;
            default: v[i] = T(edge(gen)); break;
            }
        } else {
            v[i] = T(i % 3 == 0 ? int64_t(bits(gen)) : i % 3 == 1 ? int64_t(wide(gen)) : int64_t(edge(gen)));
        }
    }
    return v;
}

// The matrix values: `cells` cells of `per_cell` values, `pad` bytes of
// padding after each cell.
struct layout {
    int64_t per_cell, cells, pad;
};

template <class M, class J> void check_pair(const copy_set &s, rules r, const layout &l, std::mt19937 &gen)
{
    const int64_t stride = l.per_cell * int64_t(sizeof(M)) + l.pad, n = l.per_cell * l.cells;
    const std::string what = std::string(r == rules::whole ? "whole " : "vector ") + std::to_string(sizeof(M)) +
                             "-byte matrix values, " + std::to_string(sizeof(J)) + "-byte " +
                             (std::is_integral_v<J> ? "int" : "float") + " elements, " +
                             std::to_string(l.per_cell) + " a cell, pad " + std::to_string(l.pad);
    std::vector<char> matrix(size_t(stride * l.cells));
    const std::vector<M> cells = values<M>(gen, size_t(n));
    for (int64_t c = 0; c < l.cells; ++c) {
        std::memset(matrix.data() + c * stride, 0x5A, size_t(stride));
        std::memcpy(matrix.data() + c * stride, cells.data() + c * l.per_cell, size_t(l.per_cell) * sizeof(M));
    }
    const size_t element = std::is_same_v<J, jint> ? 0 : std::is_same_v<J, jfloat> ? 1 : 2;
    const size_t type = std::is_same_v<M, uint8_t> ? 0 : std::is_same_v<M, int32_t> ? 1 : std::is_same_v<M, float> ? 2 : 3;

    // Matrix to Java: every value converted, the element after the run kept.
    std::vector<J> array(size_t(n + 1), J(-3));
    s.of(r, true, type, element)(matrix.data(), stride, l.per_cell, l.cells, array.data());
    for (int64_t k = 0; k < n; ++k)
        if (!same(array[size_t(k)], plain<J>(r, cells[size_t(k)]))) {
            ADD_FAILURE() << what << ", to Java, value " << k << ": " << +cells[size_t(k)] << " gives "
                          << +array[size_t(k)] << ", not " << +plain<J>(r, cells[size_t(k)]);
            break;
        }
    EXPECT_EQ(array[size_t(n)], J(-3)) << what;

    // Java to matrix: every value converted, the padding kept.
    const std::vector<J> from = values<J>(gen, size_t(n));
    std::vector<char> written = matrix;
    s.of(r, false, type, element)(written.data(), stride, l.per_cell, l.cells, const_cast<J *>(from.data()));
    for (int64_t k = 0; k < n; ++k) {
        M got;
        std::memcpy(&got, written.data() + k / l.per_cell * stride + k % l.per_cell * int64_t(sizeof(M)), sizeof got);
        if (!same(got, plain<M>(r, from[size_t(k)]))) {
            ADD_FAILURE() << what << ", from Java, value " << k << ": " << +from[size_t(k)] << " gives " << +got
                          << ", not " << +plain<M>(r, from[size_t(k)]);
            break;
        }
    }
    for (int64_t c = 0; c < l.cells; ++c)
        for (int64_t b = l.per_cell * int64_t(sizeof(M)); b < stride; ++b)
            ASSERT_EQ(written[size_t(c * stride + b)], 0x5A) << what << ", padding of cell " << c;
}

template <class M> void check_matrix_type(const copy_set &s, rules r, const layout &l, std::mt19937 &gen)
{
    check_pair<M, jint>(s, r, l, gen);
    check_pair<M, jfloat>(s, r, l, gen);
    check_pair<M, jdouble>(s, r, l, gen);
}

TEST(JavaCopyUnits, EveryUnitMatchesThePlainRule)
{
    // A row of single values, packed cells of 4 and 3 planes, and cells with
    // padding between them (a plane of a wider matrix, or a column), which
    // keeps every value aligned as in a matrix.
    const layout layouts[] = {{1, 1037, 0}, {4, 259, 0}, {3, 347, 0}, {1, 301, 8}, {4, 129, 16}};
    for (const unit &u : units()) {
        if (!u.present)
            continue;
        SCOPED_TRACE(u.name);
        std::mt19937 gen(67);
        for (rules r : {rules::vector, rules::whole})
            for (const layout &l : layouts) {
                check_matrix_type<uint8_t>(*u.set, r, l, gen);
                check_matrix_type<int32_t>(*u.set, r, l, gen);
                check_matrix_type<float>(*u.set, r, l, gen);
                check_matrix_type<double>(*u.set, r, l, gen);
            }
    }
}

} // namespace

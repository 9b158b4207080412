// The level-1 vector kernels against a plain float64 reference: all four
// operations in all four variants, strides, in-place use, null scalars,
// empty vectors and float32 rounding on store.
#include "vexil/linalg.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace {

using kernel = vxl_op_kernel;

struct variant {
    const char *name;
    kernel ax, axpy, dotprod, swap;
    bool f64, complex;
};

const variant variants[] = {
    {"float32", vxl_op_vector_ax_float32, vxl_op_vector_axpy_float32, vxl_op_vector_dotprod_float32,
     vxl_op_vector_swap_float32, false, false},
    {"float64", vxl_op_vector_ax_float64, vxl_op_vector_axpy_float64, vxl_op_vector_dotprod_float64,
     vxl_op_vector_swap_float64, true, false},
    {"float32_complex", vxl_op_vector_ax_float32_complex, vxl_op_vector_axpy_float32_complex,
     vxl_op_vector_dotprod_float32_complex, vxl_op_vector_swap_float32_complex, false, true},
    {"float64_complex", vxl_op_vector_ax_float64_complex, vxl_op_vector_axpy_float64_complex,
     vxl_op_vector_dotprod_float64_complex, vxl_op_vector_swap_float64_complex, true, true},
};

void PrintTo(const variant &v, std::ostream *os)
{
    *os << v.name;
}

using cd = std::complex<double>;

// A vector of n elements at a stride (in elements), as scalars of the
// variant's type; the gaps hold a marker that no kernel may change.
struct vec {
    const variant &v;
    int64_t n, stride;
    std::vector<double> d;
    std::vector<float> f;
    static constexpr double marker = -777;

    vec(const variant &var, int64_t count, int64_t step, double seed) : v(var), n(count), stride(step)
    {
        const size_t len = size_t((n > 0 ? (n - 1) * stride * scalars() : 0) + scalars() + 2);
        d.assign(len, marker);
        f.assign(len, float(marker));
        for (int64_t i = 0; i < n; ++i)
            set(i, cd(seed + 0.25 * double(i), v.complex ? 1.5 - 0.5 * double(i) : 0.0));
    }
    int64_t scalars() const { return v.complex ? 2 : 1; }
    size_t at(int64_t i) const { return size_t(i * stride * scalars()); }
    cd get(int64_t i) const
    {
        const size_t k = at(i);
        auto s = [&](size_t j) { return v.f64 ? d[j] : double(f[j]); };
        return {s(k), v.complex ? s(k + 1) : 0.0};
    }
    void set(int64_t i, cd x)
    {
        const size_t k = at(i);
        d[k] = x.real();
        f[k] = float(x.real());
        if (v.complex) {
            d[k + 1] = x.imag();
            f[k + 1] = float(x.imag());
        }
    }
    vxl_op_vecdata desc() { return {v.f64 ? static_cast<void *>(d.data()) : f.data(), stride * scalars()}; }
    // Every scalar outside the elements still holds the marker.
    bool gaps_kept() const
    {
        std::vector<bool> used(d.size(), false);
        for (int64_t i = 0; i < n; ++i)
            for (int64_t s = 0; s < scalars(); ++s)
                used[at(i) + size_t(s)] = true;
        for (size_t j = 0; j < d.size(); ++j)
            if (!used[j] && (v.f64 ? d[j] : double(f[j])) != marker)
                return false;
        return true;
    }
};

// The reference rounds as the kernels store: through float32 for float32.
cd rounded(const variant &v, cd x)
{
    return v.f64 ? x : cd(double(float(x.real())), double(float(x.imag())));
}

cd mul(cd a, cd x)
{
    return {a.real() * x.real() - a.imag() * x.imag(), a.imag() * x.real() + a.real() * x.imag()};
}

class Kernels : public ::testing::TestWithParam<variant> {};

TEST_P(Kernels, OperationsOverStridesAgainstReference)
{
    const variant &v = GetParam();
    const double a[2] = {0.75, v.complex ? -0.5 : 0.0};
    const cd as(a[0], a[1]);
    for (int64_t stride : {1, 2, 3}) {
        SCOPED_TRACE(stride);
        const int64_t n = 9;
        vec x(v, n, stride, 1.0), y(v, n, stride, -2.0), out(v, n, stride, 0.0);
        vxl_op_vecdata dx = x.desc(), dy = y.desc(), dout = out.desc();

        v.ax(n, const_cast<double *>(a), &dx, nullptr, &dout);
        for (int64_t i = 0; i < n; ++i)
            EXPECT_EQ(out.get(i), rounded(v, mul(as, x.get(i)))) << i;
        EXPECT_TRUE(out.gaps_kept());

        v.axpy(n, const_cast<double *>(a), &dx, &dy, &dout);
        for (int64_t i = 0; i < n; ++i)
            EXPECT_EQ(out.get(i), rounded(v, mul(as, x.get(i)) + y.get(i))) << i;
        EXPECT_TRUE(out.gaps_kept());

        double r[2] = {-1, -1};
        cd sum = 0;
        for (int64_t i = 0; i < n; ++i)
            sum += mul(x.get(i), y.get(i));
        v.dotprod(n, r, &dx, &dy, nullptr);
        EXPECT_EQ(r[0], sum.real());
        EXPECT_EQ(r[1], v.complex ? sum.imag() : -1.0);

        const vec x0 = x, y0 = y;
        v.swap(n, nullptr, &dx, &dy, nullptr);
        for (int64_t i = 0; i < n; ++i) {
            EXPECT_EQ(x.get(i), y0.get(i));
            EXPECT_EQ(y.get(i), x0.get(i));
        }
        EXPECT_TRUE(x.gaps_kept() && y.gaps_kept());
    }
}

TEST_P(Kernels, InPlaceNullScalarAndEmpty)
{
    const variant &v = GetParam();
    const int64_t n = 5;
    vec x(v, n, 1, 2.0), y(v, n, 1, 3.0);
    const vec x0 = x, y0 = y;
    vxl_op_vecdata dx = x.desc(), dy = y.desc();

    // A null scalar is 1: ax copies, axpy adds.
    vec copy(v, n, 1, 0.0);
    vxl_op_vecdata dc = copy.desc();
    v.ax(n, nullptr, &dx, nullptr, &dc);
    for (int64_t i = 0; i < n; ++i)
        EXPECT_EQ(copy.get(i), x.get(i));

    // In place: y = 2x + y into y, then x = -x into x.
    double two[2] = {2, 0}, minus[2] = {-1, 0};
    v.axpy(n, two, &dx, &dy, &dy);
    v.ax(n, minus, &dx, nullptr, &dx);
    for (int64_t i = 0; i < n; ++i) {
        EXPECT_EQ(y.get(i), rounded(v, 2.0 * x0.get(i) + y0.get(i)));
        EXPECT_EQ(x.get(i), -x0.get(i));
    }

    // n = 0 writes nothing but the dot product's 0.
    const vec x1 = x;
    double r[2] = {5, 5};
    v.ax(0, two, &dx, nullptr, &dx);
    v.axpy(0, two, &dx, &dy, &dx);
    v.swap(0, nullptr, &dx, &dy, nullptr);
    v.dotprod(0, r, &dx, &dy, nullptr);
    for (int64_t i = 0; i < n; ++i)
        EXPECT_EQ(x.get(i), x1.get(i));
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], v.complex ? 0.0 : 5.0);
    // Null descriptors or a null result do nothing.
    v.ax(n, two, nullptr, nullptr, &dx);
    v.axpy(n, two, &dx, nullptr, &dx);
    v.swap(n, nullptr, &dx, nullptr, nullptr);
    v.dotprod(n, nullptr, &dx, &dy, nullptr);
    for (int64_t i = 0; i < n; ++i)
        EXPECT_EQ(x.get(i), x1.get(i));
}

INSTANTIATE_TEST_SUITE_P(Variants, Kernels, ::testing::ValuesIn(variants),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KernelsFloat32, AxpyRoundsOnlyOnStore)
{
    float x = 1, y = 1, out = 0;
    double a = 1e-8;
    vxl_op_vecdata dx{&x, 1}, dy{&y, 1}, dout{&out, 1};
    vxl_op_vector_axpy_float32(1, &a, &dx, &dy, &dout);
    EXPECT_EQ(out, 1.0f);
    // The sum is formed in float64: a float32 product would already differ.
    float big[2] = {16777216.0f, 1.0f};
    double dot = 0;
    vxl_op_vecdata db{big, 1};
    float ones[2] = {1, 1};
    vxl_op_vecdata d1{ones, 1};
    vxl_op_vector_dotprod_float32(2, &dot, &db, &d1, nullptr);
    EXPECT_EQ(dot, 16777217.0);
}

TEST(KernelsComplex, StrideFourVisitsEveryOtherElement)
{
    // Four complex elements contiguous; stride 4 scalars reads elements 0 and 2.
    double x[8] = {1, 2, 10, 20, 3, 4, 30, 40};
    double y[8] = {};
    double a[2] = {0, 1}; // times i
    vxl_op_vecdata dx{x, 4}, dy{y, 4};
    vxl_op_vector_ax_float64_complex(2, a, &dx, nullptr, &dy);
    const double want[8] = {-2, 1, 0, 0, -4, 3, 0, 0};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(y[k], want[k]) << k;
}

} // namespace

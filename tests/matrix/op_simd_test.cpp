// Every vector unit this processor has, kernel by kernel, against the plain
// per-element rule. Dispatch runs only the widest unit, and the library keeps
// the units' kernel sets to itself, so the units are compiled in here too.
#include "matrix/op_kernels_units.cpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace vxl::op;

struct unit {
    const char *name;
    const kernel_set *set;
    bool present;
};

std::vector<unit> units()
{
#define VXL_TEST_UNIT_(unit) {#unit, &unit::kernels, vxl::widest_vector_unit() >= vxl::vector_unit::unit},
    return {VXL_VECTOR_UNITS(VXL_TEST_UNIT_)};
#undef VXL_TEST_UNIT_
}

template <class T> bool same(T x, T y)
{
    if constexpr (std::is_floating_point_v<T>)
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    else
        return x == y;
}

// Operands that reach every path: random bits (NaNs and infinities among
// them for floats), small values, and the special values of the type.
template <class T> std::vector<T> operands(std::mt19937 &gen, size_t n)
{
    std::vector<T> v(n);
    std::uniform_int_distribution<uint64_t> bits;
    std::uniform_real_distribution<double> small(-8, 8);
    for (size_t i = 0; i < n; ++i) {
        if constexpr (std::is_floating_point_v<T>) {
            if (i % 3 == 0) {
                const uint64_t u = bits(gen);
                std::memcpy(&v[i], &u, sizeof(T));
            } else {
                v[i] = T(i % 3 == 1 ? small(gen) : std::round(small(gen) * 2) / 2);
            }
        } else {
            v[i] = T(i % 2 ? bits(gen) : uint64_t(int64_t(small(gen))));
        }
    }
    if constexpr (std::is_floating_point_v<T>) {
        const T specials[] = {T(0), T(-0.0), T(1), T(-1), std::numeric_limits<T>::infinity(),
                              -std::numeric_limits<T>::infinity(), std::numeric_limits<T>::quiet_NaN()};
        for (size_t i = 0; i < std::size(specials); ++i)
            v[5 * i + 1] = specials[i];
    }
    return v;
}

// A run that starts one element past a vector boundary and ends with a tail.
template <class F, class T> void check_kernel(const char *name, vxl_op_kernel k, std::mt19937 &gen)
{
    constexpr size_t n = 1037;
    // The two functions the vector library computes may round one float32 step off.
    constexpr bool loose = std::is_same_v<F, f_sin<float>> || std::is_same_v<F, f_pow<float>>;
    std::vector<T> a = operands<T>(gen, n + 1), b = operands<T>(gen, n + 1), out(n + 1), inplace = a;
    vxl_op_vecdata in1{a.data() + 1, 1}, in2{b.data() + 1, 1}, o{out.data() + 1, 1}, io{inplace.data() + 1, 1};
    k(n, nullptr, &in1, &in2, &o);
    k(n, nullptr, &io, &in2, &io);
    const F f{};
    int failures = 0;
    for (size_t i = 1; i <= n && failures < 5; ++i) {
        T want;
        if constexpr (F::arity == 1)
            want = f(a[i]);
        else
            want = f(a[i], b[i]);
        for (const T got : {out[i], inplace[i]}) {
            const bool ok = same(got, want) || (loose && !std::isnan(got) && std::nextafter(got, want) == want);
            if (!ok) {
                ADD_FAILURE() << name << " at " << i << ": a " << +a[i] << " b " << +b[i] << " got " << +got
                              << " want " << +want;
                ++failures;
                break;
            }
        }
    }
}

TEST(OpKernelsUnits, EveryUnitMatchesThePlainRule)
{
    for (const unit &u : units()) {
        if (!u.present)
            continue;
        SCOPED_TRACE(u.name);
        std::mt19937 gen(11);
#define CHECK_(op, type) check_kernel<f_##op<t_##type>, t_##type>(#op "_" #type, u.set->op##_##type, gen);
        VXL_OP_KERNEL_LIST(CHECK_)
#undef CHECK_
    }
}

} // namespace

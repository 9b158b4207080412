// The bulk copies' row loops, compiled for one vector unit.
// host/java_copy_units.cpp includes it once per unit, inside the unit's
// target options, after naming the unit's namespace in VXL_JAVA_UNIT and
// setting VXL_JAVA_FMA to 1 when the unit has fused multiply-add; it
// undefines both at its end. No include guard: every unit gets its
// own copy. Each conversion is written as selects on the converted value, the
// form the compiler turns into whole vectors.
#include "host/java.hpp"
#include "host/java_copy.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vxl::java::VXL_JAVA_UNIT {
namespace {

// "char" scaled to 0..1 as a float: the 64-bit product with 1/255 rounded,
// which for every byte is c/255 correctly rounded (the tests check all 256).
// With fused multiply-add that is the float product with the reciprocal
// corrected by its remainder, half as wide as the double product.
inline float scaled_char(uint8_t c)
{
#if VXL_JAVA_FMA
    constexpr float r = 1.0f / 255.0f;
    const float x = float(c), q = x * r;
    return __builtin_fmaf(__builtin_fmaf(-q, 255.0f, x), r, q);
#else
    return float(c * (1.0 / 255));
#endif
}

template <rules R, class To, class From> inline To convert(From v)
{
    if constexpr (std::is_same_v<To, From>) {
        return v;
    } else if constexpr (std::is_same_v<From, uint8_t>) {
        if constexpr (std::is_integral_v<To> || R == rules::whole)
            return To(v);
        else if constexpr (std::is_same_v<To, float>)
            return scaled_char(v);
        else
            return To(v * (1.0 / 255));
    } else if constexpr (std::is_same_v<To, uint8_t>) {
        if constexpr (R == rules::whole) {
            if constexpr (std::is_integral_v<From>)
                return uint8_t(uint32_t(v));
            else
                return uint8_t(uint32_t(saturate(v)));
        } else {
            double x = std::is_integral_v<From> ? double(v) : double(v) * 255.0;
            if (!(x > 0))
                return 0;
            return x >= 255 ? uint8_t(255) : uint8_t(x);
        }
    } else if constexpr (std::is_integral_v<To>) {
        return saturate(v);
    } else if constexpr (std::is_same_v<To, float>) {
        return to_jfloat(double(v));
    } else {
        return To(v);
    }
}

// n adjacent values; the matrix and the array never overlap.
template <rules R, bool ToJava, class M, class J> inline void run(M *__restrict cell, J *__restrict array, int64_t n)
{
    for (int64_t k = 0; k < n; ++k) {
        if constexpr (ToJava)
            array[k] = convert<R, J>(cell[k]);
        else
            cell[k] = convert<R, M>(array[k]);
    }
}

template <rules R, bool ToJava, class M, class J>
void copy(char *matrix, int64_t stride, int64_t per_cell, int64_t cells, void *array)
{
    J *a = static_cast<J *>(array);
    // Adjacent cells make one run of values.
    if (stride == per_cell * int64_t(sizeof(M)))
        return run<R, ToJava>(reinterpret_cast<M *>(matrix), a, per_cell * cells);
    for (int64_t c = 0; c < cells; ++c)
        run<R, ToJava>(reinterpret_cast<M *>(matrix + c * stride), a + c * per_cell, per_cell);
}

// Entry I of the set, counted in the order of its dimensions, the array
// element fastest.
template <size_t I> constexpr void enter(copy_set &s)
{
    constexpr size_t a = I % array_element_count, m = I / array_element_count % matrix_element_count;
    constexpr size_t to_java = I / (array_element_count * matrix_element_count) % 2;
    constexpr size_t r = I / (2 * array_element_count * matrix_element_count);
    s.fn[r][to_java][m][a] = &copy<rules(r), bool(to_java), std::tuple_element_t<m, matrix_elements>,
                                   std::tuple_element_t<a, array_elements>>;
}

template <size_t... I> constexpr copy_set make_set(std::index_sequence<I...>)
{
    copy_set s{};
    (enter<I>(s), ...);
    return s;
}

} // namespace

extern const copy_set copy_loops;
const copy_set copy_loops = make_set(std::make_index_sequence<sizeof(copy_set) / sizeof(copy_fn)>{});

} // namespace vxl::java::VXL_JAVA_UNIT

#undef VXL_JAVA_FMA
#undef VXL_JAVA_UNIT

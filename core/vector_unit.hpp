// The vector units that kernels are compiled for, and the widest one this
// processor has. A kernel family writes its loops once, in a unit header
// without include guard; its FAMILY_units.cpp includes that header once per
// unit of VXL_VECTOR_UNITS, naming the unit's namespace in the family, each
// copy but the baseline between VXL_UNIT_BEGIN(unit) and VXL_UNIT_END. The
// family's header declares the copies of its table with VXL_UNIT_COPIES, and
// its dispatch takes VXL_WIDEST_COPY of them.
#pragma once

#include <cstddef>

// From narrowest to widest; a processor that has a unit has those before it.
// The baseline needs no target options (SSE2 on x86-64). X(unit, ...) is
// given the further arguments after each unit.
#if defined(__x86_64__)
#define VXL_VECTOR_UNITS(X, ...) X(base __VA_OPT__(, ) __VA_ARGS__) X(avx2 __VA_OPT__(, ) __VA_ARGS__) \
    X(avx512 __VA_OPT__(, ) __VA_ARGS__)
#else
#define VXL_VECTOR_UNITS(X, ...) X(base __VA_OPT__(, ) __VA_ARGS__)
#endif

// Declares, in the family's namespace where it stands, each unit's copy of
// the family's table: UNIT::name, of the given type.
#define VXL_UNIT_COPY_(unit, type, name)                                                           \
    namespace unit {                                                                               \
    extern const type name;                                                                        \
    }
#define VXL_UNIT_COPIES(type, name) VXL_VECTOR_UNITS(VXL_UNIT_COPY_, type, name)

// The copy family::UNIT::name of the widest unit this processor has.
#define VXL_UNIT_ADDRESS_(unit, family, name) &family::unit::name,
#define VXL_WIDEST_COPY(family, name) (*::vxl::widest_of({VXL_VECTOR_UNITS(VXL_UNIT_ADDRESS_, family, name)}))

// Each unit's target options: widest_vector_unit() asks for the same features.
#define VXL_UNIT_TARGET_avx2 "avx2,fma"
#define VXL_UNIT_TARGET_avx512 "avx2,fma,avx512f,avx512bw,avx512dq,avx512vl"

// Only functions defined in between get the unit's instructions, with any
// further target options given after the unit ("no-fma"), so headers are
// included before it.
#define VXL_UNIT_PRAGMA_(x) _Pragma(#x)
#define VXL_UNIT_PRAGMA(x) VXL_UNIT_PRAGMA_(x)
#if defined(__clang__)
#define VXL_UNIT_BEGIN(unit, ...)                                                                  \
    VXL_UNIT_PRAGMA(clang attribute push(                                                          \
        __attribute__((target(VXL_UNIT_TARGET_##unit __VA_OPT__(",") __VA_ARGS__))), apply_to = function))
#define VXL_UNIT_END _Pragma("clang attribute pop")
#else
#define VXL_UNIT_BEGIN(unit, ...)                                                                  \
    _Pragma("GCC push_options") VXL_UNIT_PRAGMA(GCC target(VXL_UNIT_TARGET_##unit __VA_OPT__(,) __VA_ARGS__))
#define VXL_UNIT_END _Pragma("GCC pop_options")
#endif

namespace vxl {

enum class vector_unit {
#define VXL_UNIT_ENUM_(unit) unit,
    VXL_VECTOR_UNITS(VXL_UNIT_ENUM_)
#undef VXL_UNIT_ENUM_
};

#define VXL_UNIT_COUNT_(unit) +1
inline constexpr size_t vector_unit_count = 0 VXL_VECTOR_UNITS(VXL_UNIT_COUNT_);
#undef VXL_UNIT_COUNT_

// Found on the first call.
vector_unit widest_vector_unit();

// Of a family's copies, one per unit in the order of VXL_VECTOR_UNITS, the
// copy of the widest unit this processor has.
template <class T, size_t N> const T &widest_of(const T (&copies)[N])
{
    static_assert(N == vector_unit_count, "one copy per vector unit");
    return copies[size_t(widest_vector_unit())];
}

} // namespace vxl

// The row loops of VexilMatrix's bulk copies between matrix values and Java
// array elements, one family compiled per vector unit
// (host/java_copy_units.cpp) and chosen at run time by copies().
#pragma once

#include "core/vector_unit.hpp"

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <tuple>

namespace vxl::java {

// The vector copies scale "char" to 0..1 and back; the whole-matrix copies
// take "char" as the number it is (and keep the low 8 bits going back).
enum class rules { vector, whole };

// Copies `cells` cells of `per_cell` adjacent values, the cells `stride`
// bytes apart from `matrix` on, to or from consecutive elements of `array`,
// converting by the rules.
using copy_fn = void (*)(char *matrix, int64_t stride, int64_t per_cell, int64_t cells, void *array);

// The C types of the matrix elements ("char", "long", "float32", "float64")
// and of the Java array elements, in the order of copy_set.
using matrix_elements = std::tuple<uint8_t, int32_t, float, double>;
using array_elements = std::tuple<jint, jfloat, jdouble>;
inline constexpr size_t matrix_element_count = std::tuple_size_v<matrix_elements>;
inline constexpr size_t array_element_count = std::tuple_size_v<array_elements>;

// One vector unit's loops: by rules, direction (1 to Java), matrix element
// and array element.
struct copy_set {
    copy_fn fn[2][2][matrix_element_count][array_element_count];

    copy_fn of(rules r, bool to_java, size_t matrix_element, size_t array_element) const
    {
        return fn[int(r)][to_java][matrix_element][array_element];
    }
};

VXL_UNIT_COPIES(copy_set, copy_loops)

// The set of the widest unit this processor has.
const copy_set &copies();

} // namespace vxl::java

// The bulk copies' row loops of every vector unit: the processor baseline (on
// x86-64 SSE2), AVX2 and AVX-512 (F, BW, DQ, VL); the copies take the widest
// one present.
#include "core/vector_unit.hpp"
#include "host/java.hpp"
#include "host/java_copy.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>

#define VXL_JAVA_UNIT base
#define VXL_JAVA_FMA 0
#include "host/java_copy_unit.hpp"

#if defined(__x86_64__)
#define VXL_JAVA_UNIT avx2
#define VXL_JAVA_FMA 1
VXL_UNIT_BEGIN(avx2)
#include "host/java_copy_unit.hpp"
VXL_UNIT_END

#define VXL_JAVA_UNIT avx512
#define VXL_JAVA_FMA 1
VXL_UNIT_BEGIN(avx512)
#include "host/java_copy_unit.hpp"
VXL_UNIT_END
#endif

namespace vxl::java {

const copy_set &copies()
{
    static const copy_set &chosen = VXL_WIDEST_COPY(vxl::java, copy_loops);
    return chosen;
}

} // namespace vxl::java

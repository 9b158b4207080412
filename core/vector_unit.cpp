// The processor's vector units, asked once.
#include "core/vector_unit.hpp"

namespace vxl {

// Asks the processor for its features on the first call and keeps the answer in a static, so that
// later calls, from any thread, return the same unit without asking again.
vector_unit widest_vector_unit()
{
    static const vector_unit widest = [] {
#if defined(__x86_64__)
        __builtin_cpu_init();
        const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
            return vector_unit::avx512;
        if (avx2)
            return vector_unit::avx2;
#endif
        return vector_unit::base;
    }();
    return widest;
}

} // namespace vxl

// The exported level-1 vector kernels: each calls its entry in the kernel set
// of the widest vector unit this processor has, chosen once.
#include "numerics/linalg/la_kernels.hpp"

namespace vxl::la {

// AVX-512 serves the real kernels only; the complex ones come from AVX2.
kernel_set choose()
{
    // Taken by value, so the complex entries can be replaced below without touching the unit's own
    // constant table.
    kernel_set k = VXL_WIDEST_COPY(vxl::la, kernels);
#if defined(__x86_64__)
    if (widest_vector_unit() == vector_unit::avx512) {
        // The table holds four entries per operation: float32, float64, float32 complex, float64
        // complex. A remainder of 2 or 3 is therefore a complex kernel, so entries 2, 3, 6, 7, 10,
        // 11, 14 and 15 are replaced. The bound 16 is four operations times four variants and must
        // grow with the operation list.
        for (int i = 0; i < 16; ++i)
            if (i % 4 >= 2)
                k.vector[i] = avx2::kernels.vector[i];
        // The complex tile lies outside the vector table, so the loop above does not reach it;
        // real_tile stays the AVX-512 one.
        k.complex_tile = avx2::kernels.complex_tile;
    }
#endif
    return k;
}

const kernel_set &unit()
{
    // A function-local static is initialised on the first call, once even if threads race to it;
    // later calls pay just for the check.
    static const kernel_set chosen = choose();
    return chosen;
}

} // namespace vxl::la

extern "C" {

// Entries in list order: the operation's four variants from 4 * its place.
enum { ax_at = 0, axpy_at = 4, dotprod_at = 8, swap_at = 12 };

// The variant offsets 0 to 3 must follow the order in which VXL_LA_UNIT_ENTRY_ fills the table,
// and op##_at must exist for each listed operation. The float64 complex dot product, for example,
// is entry 8 + 3 = 11.
#define VXL_LA_VECTOR_DEFINE_(op)                                                                  \
    VXL_API void vxl_op_vector_##op##_float32(int64_t n, void *aux, vxl_op_vecdata *in1,          \
                                              vxl_op_vecdata *in2, vxl_op_vecdata *out)            \
    {                                                                                              \
        vxl::la::unit().vector[op##_at](n, aux, in1, in2, out);                                    \
    }                                                                                              \
    VXL_API void vxl_op_vector_##op##_float64(int64_t n, void *aux, vxl_op_vecdata *in1,          \
                                              vxl_op_vecdata *in2, vxl_op_vecdata *out)            \
    {                                                                                              \
        vxl::la::unit().vector[op##_at + 1](n, aux, in1, in2, out);                                \
    }                                                                                              \
    VXL_API void vxl_op_vector_##op##_float32_complex(int64_t n, void *aux, vxl_op_vecdata *in1,  \
                                                      vxl_op_vecdata *in2, vxl_op_vecdata *out)    \
    {                                                                                              \
        vxl::la::unit().vector[op##_at + 2](n, aux, in1, in2, out);                                \
    }                                                                                              \
    VXL_API void vxl_op_vector_##op##_float64_complex(int64_t n, void *aux, vxl_op_vecdata *in1,  \
                                                      vxl_op_vecdata *in2, vxl_op_vecdata *out)    \
    {                                                                                              \
        vxl::la::unit().vector[op##_at + 3](n, aux, in1, in2, out);                                \
    }
VXL_LA_VECTOR_LIST(VXL_LA_VECTOR_DEFINE_)
#undef VXL_LA_VECTOR_DEFINE_

} // extern "C"

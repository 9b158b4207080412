// The exported kernels: each calls its entry in the kernel set of the widest
// vector unit this processor has, chosen once.
#include "matrix/op_kernels.hpp"

namespace {

// Generates the exported kernels with macros from lists in the kernel header, so an entry added to
// a list also gets its function here. An ordinary kernel goes through unit(), whose static
// reference is set on the first call and then reused. A flipped kernel calls the exported plain
// one with its inputs swapped. The altivec and ignore kernels do nothing and leave the output
// untouched.
const vxl::op::kernel_set &unit()
{
    static const vxl::op::kernel_set &chosen = VXL_WIDEST_COPY(vxl::op, kernels);
    return chosen;
}

} // namespace

extern "C" {

// For pass and char this pastes together vxl_op_vector_pass_char, which calls unit().pass_char. A
// list entry without such a member in kernel_set stops the build.
#define VXL_OP_DEFINE_(op, type)                                                                   \
    VXL_API void vxl_op_vector_##op##_##type(int64_t n, void *aux, vxl_op_vecdata *in1,           \
                                             vxl_op_vecdata *in2, vxl_op_vecdata *out)             \
    {                                                                                              \
        unit().op##_##type(n, aux, in1, in2, out);                                                 \
    }
VXL_OP_KERNEL_LIST(VXL_OP_DEFINE_)
#undef VXL_OP_DEFINE_

// flippass passes the second input: pass reads only its first.
#define VXL_OP_DEFINE_FLIP_(op, plain, type)                                                       \
    VXL_API void vxl_op_vector_##op##_##type(int64_t n, void *aux, vxl_op_vecdata *in1,           \
                                             vxl_op_vecdata *in2, vxl_op_vecdata *out)             \
    {                                                                                              \
        vxl_op_vector_##plain##_##type(n, aux, in2, in1, out);                                     \
    }
VXL_OP_FLIP_LIST(VXL_OP_DEFINE_FLIP_)
#undef VXL_OP_DEFINE_FLIP_

#define VXL_OP_DEFINE_NOTHING_(op, type)                                                           \
    VXL_API void vxl_op_vector_##op##_##type##_altivec(int64_t, void *, vxl_op_vecdata *,         \
                                                       vxl_op_vecdata *, vxl_op_vecdata *)         \
    {                                                                                              \
    }
VXL_OP_ALTIVEC_LIST(VXL_OP_DEFINE_NOTHING_)
#undef VXL_OP_DEFINE_NOTHING_

VXL_API void vxl_op_vector_ignore(int64_t, void *, vxl_op_vecdata *, vxl_op_vecdata *,
                                  vxl_op_vecdata *)
{
}

} // extern "C"

// Fixes the layout at 16 bytes with the stride at byte 8.
static_assert(sizeof(vxl_op_vecdata) == 16 && offsetof(vxl_op_vecdata, stride) == 8);
// The fields must follow the object header without gaps: name at 0, operands at 8, then the four
// kernels from 16 to 40, ending at 48. A field added or moved stops the build here instead of
// shifting the kernel pointers unnoticed.
static_assert(offsetof(vxl_op_fn, name) == sizeof(qor_object) &&
              offsetof(vxl_op_fn, operands) == sizeof(qor_object) + 8 &&
              offsetof(vxl_op_fn, char_fn) == sizeof(qor_object) + 16 &&
              offsetof(vxl_op_fn, long_fn) == sizeof(qor_object) + 24 &&
              offsetof(vxl_op_fn, float32_fn) == sizeof(qor_object) + 32 &&
              offsetof(vxl_op_fn, float64_fn) == sizeof(qor_object) + 40 &&
              sizeof(vxl_op_fn) == sizeof(qor_object) + 48);

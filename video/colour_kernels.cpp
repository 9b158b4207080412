// The exported row kernels: each calls its entry in the kernel set of the
// widest vector unit this processor has, chosen once.
#include "video/colour_kernels.hpp"

namespace vxl::colour {

const kernel_set &unit()
{
    static const kernel_set &chosen = VXL_WIDEST_COPY(vxl::colour, kernels);
    return chosen;
}

} // namespace vxl::colour

extern "C" {

#define VXL_COLOUR_DEFINE_(name)                                                                   \
    VXL_API void vxl_##name##_vector_char(int64_t n, const uint8_t *in, uint8_t *out)             \
    {                                                                                              \
        vxl::colour::unit().name(n, in, out);                                                      \
    }
VXL_COLOUR_EXPORTED_LIST(VXL_COLOUR_DEFINE_)
#undef VXL_COLOUR_DEFINE_

} // extern "C"

void vxl_uyvy2yuy2_vector_char(int64_t n, const uint8_t *in, uint8_t *out)
{
    vxl::colour::unit().uyvy2yuy2(n, in, out);
}

// A GL context drawing into a char matrix of the size, current once made;
// its context is null when the machine cannot make one.
#pragma once

#include "vexil/vexil.h"

#include <cstdint>

namespace bench {

struct gl_target {
    void *matrix = nullptr;
    vxl_gl_context_info info{};
    vxl_gl_context *context = nullptr;

    gl_target(int64_t width, int64_t height)
    {
        initialize();
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.dim[0] = width;
        i.dim[1] = height;
        matrix = vxl_matrix_new(&i);
        info.target_kind = VXL_GL_TARGET_MATRIX;
        context = vxl_gl_create_context(matrix, &info);
    }
    ~gl_target()
    {
        vxl_gl_set_context(nullptr);
        vxl_gl_destroy_context(context);
        vxl_gl_pixelformat_free(info.pixelformat);
        vxl_object_free(matrix);
    }
    gl_target(const gl_target &) = delete;
    gl_target &operator=(const gl_target &) = delete;
};

} // namespace bench

// The cells of a geometry chunk's vertex matrix, visited under its lock.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/matrix.h"
#include "vexil/matrix_info.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstdint>

namespace vxl::gl {

// Calls fn(cell, planes) for every cell of a float32 matrix of one or two
// dimensions with at least min_planes planes; other matrices are not read.
template <typename Fn> void each_vertex_cell(void *m, long min_planes, Fn fn)
{
    if (!m)
        return;
    const intptr_t saved = intptr_t(vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(1)));
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    vxl_object_method(m, _vxl_sym_getdata, &data);
    if (data && info.type == _vxl_sym_float32 && info.dimcount >= 1 && info.planecount >= min_planes) {
        const long rows = info.dimcount == 2 ? long(info.dim[1]) : 1;
        const long rowstride = info.dimcount == 2 ? long(info.dimstride[1]) : 0;
        for (long r = 0; r < rows; ++r)
            for (long i = 0; i < long(info.dim[0]); ++i)
                fn(data + r * rowstride + i * long(info.dimstride[0]), long(info.planecount));
    }
    vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(saved));
}

} // namespace vxl::gl

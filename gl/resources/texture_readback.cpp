// A texture read back into a matrix ("tomatrix"): a captured texture through
// its back-end, any other from its GL storage, into the texture's own read
// matrix shaped by what GL writes, then copied into the destination.
#include "gl/context/gl_headers.hpp"
#include "gl/resources/capture/capture.hpp"
#include "gl/resources/texture.hpp"
#include "matrix/matrix.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/matrix.h"
#include "vexil/ob3d.h"
#include "vexil/symbols.h"

#include <algorithm>

namespace vxl::tex {
namespace {

// The destination an atom names, when it answers a record a matrix could
// have; null for anything else.
void *destination_of(const qor_atom *a)
{
    void *d = a->a_type == QOR_A_OBJ ? atom_getobj(a) : vxl_object_findregistered(vxl_atom_getsym(a));
    if (!d || !object_islive(d))
        return nullptr;
    vxl_matrix_info i{};
    vxl_object_method(d, _vxl_sym_getinfo, &i);
    return sound_record(i) ? d : nullptr;
}

void *read_matrix(texture *x)
{
    if (!x->readback_wrapper)
        x->readback_wrapper = vxl_object_new(syms().vxl_matrix_wrapper);
    return x->readback_wrapper ? vxl_object_method(x->readback_wrapper, _vxl_sym_getmatrix) : nullptr;
}

// The plane map that gives planes alpha, red, green, blue of GL data in the
// texture's format.
void set_planemap(const texture *x, long planes, bool adapt, long destination_planes,
                  vxl_matrix_frommatrix_info &copy)
{
    static const int64_t argb[4] = {0, 1, 2, 3}, rgba[4] = {3, 0, 1, 2}, bgra[4] = {3, 2, 1, 0},
                         spread[4] = {0, 0, 1, 2};
    const int64_t *map = planes < 4 ? (!adapt && destination_planes >= 4 ? spread : argb)
                         : x->datatype == GL_UNSIGNED_INT_8_8_8_8 ? argb
                         : x->format == GL_RGBA ? rgba
                                                : bgra;
    std::copy_n(map, 4, copy.planemap);
}

// The GL storage read into r, shaped by the format and the type read.
vxl_err read_storage(texture *x, void *r, vxl_matrix_frommatrix_info &copy, bool adapt, long destination_planes)
{
    vxl_matrix_info info{};
    vxl_matrix_info_default(&info);
    info.flags = VXL_MATRIX_DATA_PACK_TIGHT;
    // The planes GL writes for the format read.
    info.planecount = vxl_gl_plane_from_format(int(x->format));
    info.dim[0] = std::max<int64_t>(x->width, 1);
    info.dim[1] = std::max<int64_t>(x->height, 1);
    info.dim[2] = std::max<int64_t>(x->depth, 1);
    info.dimcount = x->depth >= 2 ? 3 : x->height >= 2 ? 2 : 1;
    info.type = capture::matrix_type_of(x->datatype);
    vxl_object_method(r, _vxl_sym_setinfo_ex, &info);
    vxl_object_method(r, _vxl_sym_getinfo, &info);
    void *data = nullptr;
    vxl_object_method(r, _vxl_sym_getdata, &data);
    if (!data || info.dimstride[0] < 1)
        return VXL_ERR_GENERIC;
    if (vxl_err e = vxl_gl_texture_bind(x, nullptr, 0, nullptr))
        return e;
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(info.dimcount > 1 ? info.dimstride[1] / info.dimstride[0] : 0));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GLenum(x->target), 0, x->format, capture::read_type_of(x->datatype), data);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    set_planemap(x, long(info.planecount), adapt, destination_planes, copy);
    return vxl_gl_texture_unbind(x, nullptr, 0, nullptr);
}

} // namespace
} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

VXL_API vxl_err vxl_gl_texture_tomatrix(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    if (!x || argc < 1 || !argv)
        return VXL_ERR_GENERIC;
    if (vxl_ob3d_set_context(x) || !support_valid(x))
        return VXL_ERR_GENERIC;
    vxl_gl_texture_bind(x, nullptr, 0, nullptr);
    vxl_gl_texture_unbind(x, nullptr, 0, nullptr);
    if (x->name < 0 || x->target < 0)
        return VXL_ERR_GENERIC;
    void *destination = destination_of(argv);
    if (!destination)
        return VXL_ERR_GENERIC;
    const bool adapt = argc >= 2 && atom_getlong(argv + 1) != 0;
    void *r = read_matrix(x);
    if (!r)
        return VXL_ERR_GENERIC;
    vxl_matrix_frommatrix_info copy{};
    bool read = false;
    if (auto *rb = static_cast<vxl_gl_readback *>(x->readback)) {
        read = vxl_gl_readback_readpixels(rb, x, r, &copy) == VXL_ERR_NONE;
        vxl_gl_object_report_error(x, "readback error");
    }
    if (!read) {
        copy = vxl_matrix_frommatrix_info{};
        vxl_matrix_info d{};
        vxl_object_method(destination, _vxl_sym_getinfo, &d);
        if (vxl_err e = read_storage(x, r, copy, adapt, long(d.planecount)))
            return e;
    }
    if (adapt) {
        vxl_matrix_info i{};
        vxl_object_method(r, _vxl_sym_getinfo, &i);
        vxl_object_method(destination, _vxl_sym_setinfo, &i);
    }
    vxl_object_method(destination, _vxl_sym_frommatrix, r, &copy);
    return VXL_ERR_NONE;
}

} // extern "C"

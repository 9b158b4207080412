// Matrices to PNG files and back through the host's image surfaces. Every
// source goes into a four-plane "char" copy in the matrix's image layout
// (alpha, red, green, blue), which the matrix class turns into a surface;
// a surface holds four-byte pixels, so a copy of fewer planes would be
// read past its cells.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/gl_material_clone.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <array>
#include <cstdint>

namespace {

constexpr long dpi = 72;

// The copy's alpha, red, green and blue by the source's plane count: a
// surface's bytes are blue, green, red, alpha, filled from the source's
// planes 3 2 1 0 (four or more), 0 1 2 with opaque alpha (three), 0 1 1 1
// (two) and 0 0 0 0 (one). -1 marks the alpha that is 255.
constexpr std::array<int64_t, 4> image_planes(int64_t planecount)
{
    switch (planecount) {
    case 1:
        return {0, 0, 0, 0};
    case 2:
        return {1, 1, 1, 0};
    case 3:
        return {-1, 2, 1, 0};
    default:
        return {0, 1, 2, 3};
    }
}

bool is_matrix(void *o)
{
    return o && object_islive(o) && vxl_object_method(o, _vxl_sym_class_vxl_matrix);
}

struct matrix_free {
    void *m;
    ~matrix_free() { vxl_object_free(m); }
};

struct surface_free {
    qor_jsurface *s;
    ~surface_free() { jgraphics_surface_destroy(s); }
};

// The source as a four-plane "char" image of its first two extents; null
// when the source's record is unusable or the copy cannot be made.
void *image_copy(void *source)
{
    vxl_matrix_info si;
    vxl_matrix_info_default(&si);
    if (vxl_object_method(source, _vxl_sym_getinfo, &si) || si.dimcount < 1 || si.planecount < 1)
        return nullptr;
    vxl_matrix_info ci;
    vxl_matrix_info_default(&ci);
    ci.dim[0] = si.dim[0];
    ci.dim[1] = si.dimcount > 1 ? si.dim[1] : 1;
    void *copy = vxl_matrix_new(&ci);
    if (!copy)
        return nullptr;
    vxl_matrix_frommatrix_info mfi{};
    const std::array<int64_t, 4> planes = image_planes(si.planecount);
    for (size_t p = 0; p < planes.size(); ++p)
        mfi.planemap[p] = planes[p];
    // The skipped alpha of a three-plane source stays opaque.
    if (planes[0] < 0)
        vxl_object_method(copy, _vxl_sym_clear_custom, vxl::as_arg(intptr_t(0xFF000000u)));
    if (vxl_object_method(copy, _vxl_sym_frommatrix, source, &mfi)) {
        vxl_object_free(copy);
        return nullptr;
    }
    return copy;
}

// The host folder and file of an absolute name, as the surface writers take them.
bool split(const char *path, short *folder, char (&file)[QOR_MAX_FILENAME_CHARS])
{
    return path && path_frompotentialpathname(path, folder, file) == 0;
}

vxl_err write_png(void *m, const char *path)
{
    if (!is_matrix(m))
        return VXL_ERR_GENERIC;
    short folder = 0;
    char file[QOR_MAX_FILENAME_CHARS];
    if (!split(path, &folder, file))
        return VXL_ERR_GENERIC;
    matrix_free copy{image_copy(m)};
    if (!copy.m)
        return VXL_ERR_GENERIC;
    surface_free surface{static_cast<qor_jsurface *>(vxl_object_method(copy.m, gensym("get_image_surface")))};
    if (!surface.s)
        return VXL_ERR_GENERIC;
    return vxl_err_from_qor_err(jgraphics_image_surface_writepng(surface.s, file, folder, dpi));
}

vxl_err read_png(void *m, const char *path)
{
    if (!is_matrix(m))
        return VXL_ERR_GENERIC;
    short folder = 0;
    char file[QOR_MAX_FILENAME_CHARS], full[QOR_MAX_PATH_CHARS];
    if (!split(path, &folder, file) || path_topathname(folder, file, full) != 0)
        return VXL_ERR_GENERIC;
    qor_atom name;
    atom_setsym(&name, gensym(full));
    void *image = object_new_typed(gensym("nobox"), gensym("sketch_image"), 1, &name);
    if (!image)
        return VXL_ERR_GENERIC;
    auto *surface = static_cast<qor_jsurface *>(object_method(image, gensym("get_image_surface_no_premultiply")));
    const vxl_err err = surface ? vxl_err(intptr_t(vxl_object_method(m, gensym("from_image_surface"), surface)))
                                : vxl_err(VXL_ERR_GENERIC);
    object_free(image);
    return err;
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_jgraphics_matrix_writepng(void *matrix, const char *path)
{
    return vxl::guarded_err([&] { return write_png(matrix, path); });
}

VXL_API vxl_err vxl_jgraphics_matrix_readpng(void *matrix, const char *path)
{
    return vxl::guarded_err([&] { return read_png(matrix, path); });
}

} // extern "C"

// "frameasjsurface": one frame of a movie file as a host image surface, read
// in the way each engine reads single frames.
#include "video/movie.hpp"

#include "matrix/matrix.hpp"

#include "numerics/fixed.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/symbols.h"

#include <climits>
#include <cstring>

namespace vxl::movie {

namespace {

// The second atom of a read's answer, which frees the answer.
bool opened(qor_atom &answer)
{
    // An answer of another type, or an object of another class, counts as not opened before any
    // atoms are looked at.
    void *o = answer.a_type == QOR_A_OBJ ? vxl_atom_getobj(&answer) : nullptr;
    if (!o || !object_islive(o) || !vxl_object_classname_compare(o, matrix_syms().atomarray))
        return false;
    long count = 0;
    qor_atom *atoms = nullptr;
    // The flag is settled before the array is freed, because the atoms are reached through the
    // array.
    const bool yes = atomarray_getatoms(static_cast<qor_atomarray *>(o), &count, &atoms) == QOR_ERR_NONE &&
                     count >= 2 && vxl_atom_getlong(atoms + 1) != 0;
    object_free(o);
    return yes;
}

// The engine's surface replaced by a copy of its pixels in rows of 4 x width.
vxl_err copy_surface(qor_atom *rv)
{
    auto *s = static_cast<qor_jsurface *>(vxl_atom_getobj(rv));
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    const unsigned char *pixels = nullptr;
    long rowbytes = 0, bpp = 0;
    // With w and h known to be at least 1, the division cannot hit zero, and the bound keeps 4 * w
    // * h below from overflowing a long.
    if (w < 1 || h < 1 || w > LONG_MAX / 4 / h)
        return VXL_ERR_GENERIC;
    jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &pixels, &rowbytes, &bpp);
    auto *copy = pixels ? static_cast<unsigned char *>(sysmem_newptr(4 * w * h)) : nullptr;
    // Rows go one by one because the source's rowbytes may differ from 4 * w, while the copy is
    // packed: at width 100, row 2 starts at byte 800 of the copy but at 2 * rowbytes of the
    // source.
    for (long y = 0; copy && y < h; ++y)
        std::memcpy(copy + 4 * w * y, pixels + rowbytes * y, size_t(4 * w));
    jgraphics_image_surface_unlockpixels_readonly(s, pixels);
    // The new surface takes over the buffer: sysmem_freeptr is handed in with copy as its
    // argument, so the pixels last as long as the surface.
    qor_jsurface *made = copy ? jgraphics_image_surface_create_for_data(copy, QOR_JGRAPHICS_FORMAT_ARGB32, w, h, 4 * w,
                                                                       sysmem_freeptr, copy)
                              : nullptr;
    if (!made) {
        sysmem_freeptr(copy);
        return VXL_ERR_OUT_OF_MEM;
    }
    // The engine's surface is given up only once its replacement exists; on the earlier returns rv
    // still holds it.
    jgraphics_surface_destroy(s);
    vxl_atom_setobj(rv, made);
    return VXL_ERR_NONE;
}

// A requested size below the movie's keeps its aspect ratio; a movie without
// width or height counts as square.
void keep_aspect(instance *x, long &width, long &height)
{
    qor_atom_long dim[2] = {};
    object_attr_getlong_array(x->owner, syms().movie_dim, 2, dim);
    // Only a request smaller than the movie in both directions is adjusted; a zero size is left
    // for frame_surface to fill in.
    if (!width || !height || width >= dim[0] || height >= dim[1])
        return;
    double aspect = dim[1] ? double(dim[0]) / double(dim[1]) : 1.0;
    if (aspect == 0.0)
        aspect = 1.0;
    // The requested width becomes the shorter side and the requested height is dropped. Asking 320
    // x 200 of a 1600 x 800 movie gives aspect 2, hence 640 x 320; an 800 x 1600 movie gives
    // aspect 0.5, hence 320 x 640.
    const long requested = width;
    if (aspect <= 1.0) {
        height = fixed::saturate<long>(double(requested) / aspect);
    } else {
        height = requested;
        width = fixed::saturate<long>(double(requested) * aspect);
    }
    object_attr_setlong(x->owner, syms().adapt, 0);
    const qor_atom_long size[2] = {width, height};
    object_attr_setlong_array(x->owner, _vxl_sym_dim, 2, size);
}

// The owner computes a frame into a new matrix, whose surface is the answer.
vxl_err frame_surface(instance *x, long width, long height, qor_atom *rv)
{
    // One zero discards both values: 320 x 0 gives the movie's full size.
    if (width == 0 || height == 0) {
        qor_atom_long dim[2] = {};
        object_attr_getlong_array(x->owner, syms().movie_dim, 2, dim);
        width = long(dim[0]), height = long(dim[1]);
    }
    qor_atom args[5];
    vxl_atom_setsym(args, vxl_symbol_unique());
    vxl_atom_setlong(args + 1, 4);
    vxl_atom_setsym(args + 2, _vxl_sym_char);
    vxl_atom_setlong(args + 3, width);
    vxl_atom_setlong(args + 4, height);
    void *wrapper = vxl_object_new(syms().vxl_matrix_wrapper, as_arg(5), args);
    void *m = wrapper ? vxl_object_method(wrapper, syms().getmatrix) : nullptr;
    qor_linklist *outputs = m ? vxl_linklist_new() : nullptr;
    vxl_err e = VXL_ERR_OUT_OF_MEM;
    if (outputs) {
        vxl_linklist_append(outputs, m);
        vxl_object_method(x->owner, _vxl_sym_matrix_calc, nullptr, outputs);
        // Chucking drops the list but not its items, so m can still be asked for its surface.
        vxl_linklist_chuck(outputs);
        void *surface = vxl_object_method(m, syms().get_image_surface);
        vxl_atom_setobj(rv, surface);
        e = surface ? VXL_ERR_NONE : VXL_ERR_GENERIC;
    }
    // The wrapper goes last, since m was obtained from it, and it goes on the failure paths too.
    if (wrapper)
        vxl_object_free(wrapper);
    return e;
}

} // namespace

vxl_err frameasjsurface(instance *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    if (argc < 4 || !argv || !rv)
        return VXL_ERR_GENERIC;
    qor_symbol *engine = object_attr_getsym(x->owner, syms().engine);
    long width = long(vxl_atom_getlong(argv + 2)), height = long(vxl_atom_getlong(argv + 3));
    // This engine reports success in the answer's atoms, so the read's return value is not
    // consulted.
    if (engine == syms().qt) {
        object_attr_setlong(x->owner, syms().adapt, 1);
        qor_atom answer{};
        object_method_typed(x->owner, syms().read, 1, argv, &answer);
        if (!opened(answer))
            return VXL_ERR_GENERIC;
    } else if (read(x, read_kind::loadframe, argc, argv, rv)) {
        return VXL_ERR_GENERIC;
    }
    // The loadframe read has already put a surface in rv, so no matrix is computed for this
    // engine.
    if (engine == syms().kinmod)
        return copy_surface(rv);
    if (engine == syms().qt) {
        qor_atom position = argv[1];
        object_attr_setvalueof(x, syms().position, 1, &position);
        keep_aspect(x, width, height);
    }
    return frame_surface(x, width, height, rv);
}

} // namespace vxl::movie

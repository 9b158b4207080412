// Matrices into a texture: a matrix given with "vxl_matrix" is copied once,
// under its lock, into the cached matrix in the texture's final type, plane
// order and size, and uploaded at the next bind; a texture drawn before it
// got data makes a default image.
#include "gl/resources/texture.hpp"
#include "matrix/matrix.hpp"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>

namespace vxl::tex {
namespace {

// Turns a matrix, or a generated default image, into the texture's cached matrix and marks it for
// upload. A named matrix is resolved and checked, any capture is dropped, and domatrix then
// settles the format and copies under locks on both source and cache. Rebuilding feeds the old
// cache through that same path as the source. The routes share x->cached and the pending flags,
// and make no GL calls here. The lock helper returns the former state, which must be handed back
// to it when the work is done.
long lock(void *m, long state)
{
    return long(intptr_t(vxl_object_method(m, _vxl_sym_lock, as_arg(state))));
}

// Zeroed first, so an object that writes no record yields zeros rather than stack contents.
vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i{};
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// Compares just the dimensions in use, with the count clamped so that a bad record can't run past
// the arrays. Flags and strides play no part.
bool same_shape(const vxl_matrix_info &a, const vxl_matrix_info &b)
{
    return a.dimcount == b.dimcount && a.type == b.type && a.planecount == b.planecount &&
           std::equal(a.dim, a.dim + std::clamp<int64_t>(a.dimcount, 0, VXL_MATRIX_MAX_DIMCOUNT), b.dim);
}

// Plane p is taken from plane p. A merely zeroed map would fill each plane from plane 0.
vxl_matrix_frommatrix_info identity_copy()
{
    vxl_matrix_frommatrix_info copy{};
    for (int p = 0; p < VXL_MATRIX_MAX_PLANECOUNT; ++p)
        copy.planemap[p] = p;
    return copy;
}

// The matrix an atom names: its object, or the object registered under its
// word; null for none.
void *matrix_of(const qor_atom *a)
{
    if (a->a_type == QOR_A_OBJ)
        return atom_getobj(a);
    return vxl_object_findregistered(vxl_atom_getsym(a));
}

// Copied from only when it answers a record a matrix could have.
bool answers_matrix_record(void *m)
{
    // Tested before any message is sent, because an atom can still hold the pointer of an object
    // that has been freed.
    if (!object_islive(m))
        return false;
    vxl_matrix_info i = info_of(m);
    return sound_record(i);
}

vxl_err couldnt_get_matrix(texture *x)
{
    vxl_gl_object_error(x, "vxl.gl.texture: couldn't get matrix object!");
    return VXL_ERR_GENERIC;
}

// The mode is a function rather than a symbol, so its word is looked up when the table is searched
// and not while the static table is being initialised.
struct default_shape {
    qor_symbol *(*mode)();
    long planes, flags;
};

#define DEFAULT_WORD(w) [] { return syms().w; }
const default_shape default_shapes[] = {
    {DEFAULT_WORD(auto_), 4, VXL_GL_RGBA},
    {DEFAULT_WORD(alpha), 1, VXL_GL_ALPHA},
    {DEFAULT_WORD(depth), 1, VXL_GL_DEPTH},
    {DEFAULT_WORD(intensity), 1, VXL_GL_INTENSITY},
    {DEFAULT_WORD(luminance), 1, VXL_GL_LUMINANCE},
    {DEFAULT_WORD(lumalpha), 2, VXL_GL_LUMINANCE_ALPHA},
    {DEFAULT_WORD(rgb), 3, VXL_GL_RGB},
    {DEFAULT_WORD(argb), 4, VXL_GL_RGBA},
    {DEFAULT_WORD(uyvy), 4, VXL_GL_UYVY},
};
#undef DEFAULT_WORD

// Half and both float words become float32, long stays long, and any other type falls back to
// char.
qor_symbol *default_type(qor_symbol *type)
{
    if (type == _vxl_sym_long)
        return type;
    if (type == syms().half || type == syms().float_ || type == _vxl_sym_float32)
        return _vxl_sym_float32;
    return _vxl_sym_char;
}

const char *default_expression(qor_symbol *image)
{
    // True where exactly one of the two coordinates lies in the upper half of its period. At 64 x
    // 64 the period is 16 and the half 8: cell (0,0) gives 0.5, (8,0) gives 1.5 and (8,8) gives
    // 0.5 again.
    if (image == syms().checker)
        return "((((cell[0]%(dim[0]/4))>=(dim[0]/8))||((cell[1]%(dim[1]/4))>=(dim[1]/8)))&&"
               "(((cell[0]%(dim[0]/4))<(dim[0]/8))||((cell[1]%(dim[1]/4))<(dim[1]/8))))+0.5";
    return image == syms().white ? "1." : "0.";
}

void exprfill(void *m, const char *expression, long plane)
{
    qor_atom a[2];
    atom_setlong(a, plane);
    atom_setsym(a + 1, gensym(expression));
    // A negative plane sends the expression alone, skipping the plane atom; otherwise the plane
    // number goes first.
    const bool whole = plane < 0;
    vxl_object_method(m, syms().exprfill, as_arg(whole ? 1 : 2), whole ? a + 1 : a);
}

} // namespace
} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

VXL_API vxl_err vxl_gl_texture_vxl_matrix(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // A missing argument or an unknown name is not an error: the call returns without touching the
    // texture.
    void *m = argc > 0 && argv ? matrix_of(argv) : nullptr;
    if (!m)
        return VXL_ERR_NONE;
    // Checked before anything changes: the texture stays as it was.
    if (!answers_matrix_record(m))
        return couldnt_get_matrix(x);
    // The matrix replaces a capture as the image's source, so the capture's state, data and
    // back-end go before the new matrix is taken in.
    x->capture_state = 0;
    if (x->readback) {
        destroy_data(x);
        destroy_readback(x);
    }
    return vxl_gl_texture_domatrix(x, m);
}

VXL_API vxl_err vxl_gl_texture_domatrix(void *texture, void *matrix)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (!matrix)
        return couldnt_get_matrix(x);
    if (!x->cached) {
        vxl_matrix_info i;
        // The shape here is provisional; the reshape below gives the cache its real one.
        vxl_matrix_info_default(&i);
        i.flags = VXL_MATRIX_DATA_PACK_TIGHT;
        x->cached = vxl_matrix_new(&i);
        if (!x->cached) {
            vxl_gl_object_error(x, "vxl.gl.texture: unable to create cache: out of memory!");
            return VXL_ERR_GENERIC;
        }
    }
    // The former states are restored on success and on refusal alike, so a lock the caller already
    // holds survives.
    const long was = lock(matrix, 1), cache_was = lock(x->cached, 1);
    vxl_matrix_info in = info_of(matrix);
    const vxl_matrix_info have = info_of(x->cached);
    vxl_matrix_frommatrix_info copy = identity_copy();
    // The record goes in describing the source and comes back describing what the cache must be,
    // together with the plane map and regions for the copy.
    vxl_err e = vxl_gl_texture_matrix_format(x, matrix, &in, &copy);
    if (!e) {
        // A frame of unchanged shape needs just a copy and an upload. If a 320 x 240 cache must
        // become 640 x 480, it is reshaped before the copy and the GL storage is marked for
        // renewal too.
        if (!same_shape(in, have)) {
            vxl_object_method(x->cached, _vxl_sym_setinfo, &in);
            x->storage_pending = 1;
        }
        vxl_object_method(x->cached, _vxl_sym_frommatrix, matrix, &copy);
    }
    lock(x->cached, cache_was);
    lock(matrix, was);
    if (!e)
        x->upload_pending = 1;
    return e;
}

VXL_API void vxl_gl_texture_rematrix(void *texture)
{
    struct texture *x = as_texture(texture);
    if (!x || !x->cached)
        return;
    // Shaped anew by the texture's own dim, type and colour mode.
    void *old = x->cached;
    // Detached so that domatrix makes a fresh cache; otherwise source and destination would be one
    // matrix. The old one is freed after it has been read.
    x->cached = nullptr;
    const int64_t adapt = x->adapt;
    x->adapt = 0;
    vxl_gl_texture_domatrix(x, old);
    x->adapt = adapt;
    vxl_object_free(old);
}

VXL_API vxl_err vxl_gl_texture_create_default_matrix(void *texture)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    for (int d = 0; d < 3; ++d)
        if (x->dim[d] > 0)
            i.dim[d] = x->dim[d];
    i.type = default_type(x->type);
    // A colour mode found in no row keeps the default plane count and the texture's present format
    // flags.
    for (const default_shape &s : default_shapes)
        if (s.mode() == x->colormode) {
            i.planecount = s.planes;
            x->format_flags = s.flags;
        }
    i.flags = VXL_MATRIX_DATA_PACK_TIGHT;
    if (x->cached)
        vxl_object_method(x->cached, _vxl_sym_setinfo_ex, &i);
    else
        x->cached = vxl_matrix_new(&i);
    if (!x->cached) {
        vxl_gl_object_error(x, "vxl.gl.texture: unable to create cache: out of memory!");
        return VXL_ERR_GENERIC;
    }
    x->upload_pending = 1;
    x->width = i.dim[0];
    x->height = i.dim[1];
    x->depth = i.dim[2];
    // The pattern is drawn at 64 x 64 and scaled to the cached size.
    vxl_matrix_info pattern = i;
    // A fixed size keeps the checker's divisions by 4 and 8 exact, even when the texture is only a
    // few cells wide.
    pattern.dim[0] = pattern.dim[1] = 64;
    void *temp = vxl_matrix_new(&pattern);
    if (!temp)
        return VXL_ERR_OUT_OF_MEM;
    exprfill(temp, default_expression(x->defaultimage), -1);
    // Must follow the whole fill, which would overwrite it. Plane 0 is alpha in argb, so the
    // default image is opaque.
    exprfill(temp, "1.", 0);
    const vxl_matrix_frommatrix_info copy = identity_copy();
    vxl_object_method(x->cached, _vxl_sym_frommatrix, temp, &copy);
    vxl_object_free(temp);
    return VXL_ERR_NONE;
}

} // extern "C"

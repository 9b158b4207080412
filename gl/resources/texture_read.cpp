// Images into a texture by other roads: a region of a matrix staged and
// uploaded as a sub-image ("subtex_matrix"), and files read into a matrix
// first ("read"), OpenEXR files through the reader class when it is there.
#include "gl/context/gl_headers.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_readback.h"
#include "vexil/linklist.h"
#include "vexil/matrix.h"
#include "vexil/symbols.h"
#include "qor/container.h"
#include "qor/patcher.h"

#include <algorithm>
#include <cstring>

namespace vxl::tex {
namespace {

// Brings images into a texture from files and from regions of matrices. A file is decoded into a
// temporary wrapper matrix, by the OpenEXR reader or by the wrapper's own import, and then handed
// by name to the ordinary matrix path. A region is converted into x->staging, sized to the region
// alone, and flagged for a later sub-image upload. The typed read wraps the plain one and reports
// its outcome as an atom array.
#define READ_SYMBOLS(S, T)                                                                         \
    S(vxl_openexr) T(openexr_box, "vxl.openexr") S(verbose) S(read) S(importmovie) S(matrix_calc)  \
    S(vexil)
VXL_SYMBOLS(rsyms, READ_SYMBOLS);

// Shared by all textures and set only once loading has succeeded, so a failed attempt is repeated
// at the next OpenEXR read.
bool openexr_loaded = false;

long target_dimcount(int64_t target)
{
    switch (target) {
    case GL_TEXTURE_1D: return 1;
    case GL_TEXTURE_3D: return 3;
    // Rectangle textures, like ordinary 2-D ones, land here.
    default: return 2;
    }
}

bool ends_in_exr(const qor_atom *a)
{
    if (a->a_type != QOR_A_SYM)
        return false;
    const char *name = atom_getsym(a)->s_name;
    const size_t n = std::strlen(name);
    // The length test keeps the pointer from starting before a name shorter than the suffix. The
    // comparison is case sensitive, so a name ending in ".EXR" goes to the ordinary import.
    return n >= 4 && std::strcmp(name + n - 4, ".exr") == 0;
}

// The OpenEXR reader's image in the wrapper's matrix; 'EROR' after saying why.
vxl_err read_openexr(texture *x, void *wrapper, long argc, qor_atom *argv)
{
    // The result is not needed: if loading failed, creating the reader below fails and reports it.
    vxl_gl_texture_init_openexr();
    void *reader = vxl_object_new(rsyms().vxl_openexr);
    if (!reader) {
        vxl_gl_object_error(x, "vxl.gl.texture: unable to load OpenEXR file. requires vxl.openexr in search path");
        return VXL_ERR_GENERIC;
    }
    vxl_attr_setlong(reader, rsyms().verbose, 0);
    vxl_object_method(reader, rsyms().read, vxl::as_arg(argc), argv);
    // The input list stays empty because the reader takes its image from a file. The output list
    // carries the wrapper's own matrix, so the decoded image lands there directly.
    qor_linklist *in = vxl_linklist_new(), *out = vxl_linklist_new();
    vxl_err e = VXL_ERR_NONE;
    if (!in || !out || vxl_linklist_append(out, vxl_object_method(wrapper, _vxl_sym_getmatrix)) < 0) {
        vxl_gl_object_error(x, "vxl.gl.texture: unable to load file: out of memory!");
        e = VXL_ERR_GENERIC;
    } else
        vxl_object_method(reader, rsyms().matrix_calc, in, out);
    // The lists hold the wrapper's matrix, not their own.
    for (qor_linklist *l : {in, out})
        if (l)
            vxl_linklist_chuck(l);
    vxl_object_free(reader);
    return e;
}

// An image file or movie frame into the wrapper's matrix: whether the
// wrapper says it read one.
bool import_image(void *wrapper, long argc, qor_atom *argv)
{
    // Zeroed so that an import that writes no answer is seen as holding no object, which counts as
    // failure.
    qor_atom answer{};
    vxl_object_method(wrapper, rsyms().importmovie, as_arg(argc), argv, &answer);
    void *array = answer.a_type == QOR_A_OBJ ? atom_getobj(&answer) : nullptr;
    if (!array || !object_islive(array))
        return false;
    long n = 0;
    qor_atom *atoms = nullptr;
    bool read = false;
    // The answer must be an atom array of at least two atoms, and the second is the success flag:
    // "picture.png 1" counts as read, "picture.png 0" does not.
    if (object_classname(array) == gensym("atomarray") &&
        atomarray_getatoms(static_cast<qor_atomarray *>(array), &n, &atoms) == QOR_ERR_NONE && n >= 2)
        read = atom_getlong(atoms + 1) != 0;
    // The returned object belongs to this function and is freed whatever its class or content.
    object_free(array);
    return read;
}

} // namespace
} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

VXL_API vxl_err vxl_gl_texture_init_openexr(void)
{
    if (openexr_loaded)
        return VXL_ERR_NONE;
    // The box is made just to bring in the reader's class and is freed once the class has been
    // looked up.
    void *box = newinstance(rsyms().openexr_box, 0, nullptr);
    if (!box)
        return VXL_ERR_GENERIC;
    vxl_class_findbyname(rsyms().vxl_openexr);
    object_free(box);
    openexr_loaded = true;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_texture_read(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    if (!x)
        return VXL_ERR_INVALID_PTR;
    void *wrapper = vxl_object_new(syms().vxl_matrix_wrapper);
    if (!wrapper) {
        vxl_gl_object_error(x, "vxl.gl.texture: unable to load file: out of memory!");
        return VXL_ERR_GENERIC;
    }
    // Just the first atom decides the reader; the remaining arguments are passed on to whichever
    // is chosen.
    if (argc > 0 && argv && ends_in_exr(argv)) {
        if (vxl_err e = read_openexr(x, wrapper, argc, argv)) {
            vxl_object_free(wrapper);
            return e;
        }
    } else if (!import_image(wrapper, argc, argv)) {
        vxl_object_free(wrapper);
        return VXL_ERR_GENERIC;
    }
    qor_atom name;
    atom_setsym(&name, vxl_attr_getsym(wrapper, _vxl_sym_name));
    // Goes through the registered name, so a file load also ends any capture, as a matrix message
    // does. The wrapper must outlive this call, because its matrix is the source of the copy.
    vxl_gl_texture_vxl_matrix(x, _vxl_sym_vxl_matrix, 1, &name);
    vxl_object_free(wrapper);
    // Recorded after the decoding, so a file that couldn't be read leaves the former name in
    // place.
    if (argc > 0 && argv && argv[0].a_type == QOR_A_SYM)
        x->file = atom_getsym(argv);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_texture_read_typed(void *texture, qor_symbol *msg, long argc, qor_atom *argv, qor_atom *rv)
{
    // At most two arguments reach the reader; the rest are ignored.
    const long n = std::min<long>(argc, 2);
    const vxl_err e = vxl_gl_texture_read(texture, msg, n, argv);
    // Without a place for an answer the error is returned directly. With one, the outcome goes
    // into the array as the file's name and 1 or 0, and the call itself returns no error.
    if (!rv)
        return e;
    qor_atom answer[2];
    atom_setsym(answer, n > 0 && argv[0].a_type == QOR_A_SYM ? atom_getsym(argv) : _vxl_sym_nothing);
    atom_setlong(answer + 1, e == VXL_ERR_NONE ? 1 : 0);
    if (void *array = object_new(gensym("nobox"), gensym("atomarray"), vxl::as_arg(2), answer))
        atom_setobj(rv, array);
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_texture_subtex_matrix(void *texture, qor_symbol *, long argc, qor_atom *argv)
{
    struct texture *x = as_texture(texture);
    // Takes a matrix by name alone, where the plain matrix message also accepts an object.
    if (!x || argc < 1 || !argv || argv[0].a_type != QOR_A_SYM)
        return;
    void *m = vxl_object_findregistered(atom_getsym(argv));
    if (!m) {
        vxl_gl_object_error(x, "vxl.gl.texture: couldn't get matrix object!");
        return;
    }
    // A region needs an image to go into, so a texture without data first gets its default one.
    if (!x->cached)
        vxl_gl_texture_create_default_matrix(x);
    if (!x->cached) {
        vxl_gl_object_error(x, "vxl.gl.texture: couldn't create cached matrix!");
        return;
    }
    if (!support_valid(x))
        return;
    vxl_matrix_info a{};
    vxl_object_method(x->staging, _vxl_sym_getinfo, &a);
    const long n = target_dimcount(x->target);
    bool reshape = a.dimcount != n;
    vxl_matrix_frommatrix_info copy{};
    // The destination region is given in each case, while the source region applies only when the
    // texture asks for it.
    copy.flags = VXL_MATRIX_CONVERT_USEDSTDIM | (x->usesrcdim ? VXL_MATRIX_CONVERT_USESRCDIM : 0);
    for (int p = 0; p < VXL_MATRIX_MAX_PLANECOUNT; ++p)
        copy.planemap[p] = p;
    for (int i = 0; i < 3; ++i) {
        copy.srcdimstart[i] = x->srcdimstart[i];
        copy.srcdimend[i] = x->srcdimend[i];
        // The staging matrix holds nothing but the region, so its coordinates start at 0. A
        // destination of 100 to 199 becomes 0 to 99; with no destination set, a dim of 512 becomes
        // 0 to 511.
        copy.dstdimstart[i] = 0;
        copy.dstdimend[i] = i >= n            ? 1
                            : x->usedstdim ? x->dstdimend[i] - x->dstdimstart[i]
                                           : x->dim[i] - 1;
    }
    const long locked = long(intptr_t(vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(1))));
    vxl_matrix_info b{};
    vxl_object_method(m, _vxl_sym_getinfo, &b);
    // A region never reshapes the texture it goes into.
    const int64_t target = x->target, adapt = x->adapt;
    x->adapt = 0;
    const vxl_err refused = vxl_gl_texture_matrix_format(x, m, &b, &copy);
    // Put back before the refusal is tested, so that both outcomes leave the texture's target and
    // adapt as they were.
    x->target = target;
    x->adapt = adapt;
    if (refused) {
        // This early exit has to restore the source's former lock itself.
        vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(locked));
        return;
    }
    // The end is the last index, so the extent is one more: an end of 99 needs a dimension of 100.
    for (int i = 0; i < std::min<int64_t>(b.dimcount, 3); ++i)
        reshape |= a.dim[i] != copy.dstdimend[i] + 1;
    if (reshape) {
        a.dimcount = n;
        // A region whose end lies before its start is held at extent 0 instead of going negative,
        // and dimensions the target lacks become 1.
        for (int i = 0; i < 3; ++i)
            a.dim[i] = i < n ? std::max<int64_t>(copy.dstdimend[i] + 1, 0) : 1;
        a.type = b.type;
        a.planecount = b.planecount;
        a.flags = VXL_MATRIX_DATA_PACK_TIGHT;
        vxl_object_method(x->staging, _vxl_sym_setinfo_ex, &a);
        // The staging rows are now packed without padding, so GL must assume byte alignment and a
        // row length, counted in pixels, equal to the new width.
        x->unpack_alignment = 1;
        x->unpack_row_length = a.dim[0];
    }
    vxl_object_method(x->staging, _vxl_sym_frommatrix, m, &copy);
    vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(locked));
    // Set last, when the staging matrix holds the region, so a refused format leaves no upload
    // pending from this call.
    x->subimage_pending = x->upload_pending = 1;
}

} // extern "C"

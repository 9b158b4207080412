// Matrices to host image surfaces and back, image export through the host's
// writers and import through the host's image object.
#include "core/boundary.hpp"
#include "matrix/matrix.hpp"
#include "matrix/matrix_image.hpp"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/matrix_image.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace vxl {

namespace {

// The host's path-name buffers hold 511 characters and the terminator.
constexpr size_t max_name = QOR_MAX_FILENAME_CHARS - 1;

#define IMAGE_SYMBOLS(S, T)                                                                        \
    S(png) S(jpeg) S(tiff) S(export_dpi) S(sketch_image) T(no_premultiply, "get_image_surface_no_premultiply")
VXL_SYMBOLS(syms, IMAGE_SYMBOLS);

// Whether the record's strides reach every cell of a W x H image of 4-byte
// cells within its data. Rows past the first exist only with two dimensions,
// so a one-dimensional record (row stride 0) is never read by its row stride.
bool covers(const vxl_matrix_info &i, int64_t w, int64_t h)
{
    if (w < 1 || h < 1 || i.size < 4 * w)
        return false;
    int64_t row = i.dimstride[1], last;
    return h == 1 || (row >= 4 * w && !__builtin_mul_overflow(h - 1, row, &last) && last <= i.size - 4 * w);
}

// Rounded to nearest, so that opaque colour is kept exactly.
unsigned char premultiply(unsigned c, unsigned a)
{
    return static_cast<unsigned char>((c * a + 127) / 255);
}

qor_jsurface *get_image_surface(matrix *m)
{
    if (!m)
        return nullptr;
    matrix *source = m, *temp = nullptr;
    if (m->info.type != _vxl_sym_char || m->info.planecount != 4) {
        vxl_matrix_info i = m->info;
        i.type = _vxl_sym_char;
        i.planecount = 4;
        i.dimcount = 2;
        temp = static_cast<matrix *>(vxl_matrix_new(&i));
        if (!temp)
            return nullptr;
        if (vxl_object_method(temp, _vxl_sym_frommatrix, m, nullptr)) {
            vxl_object_free(temp);
            return nullptr;
        }
        source = temp;
    }
    qor_jsurface *surface = nullptr;
    {
        data_lock guard(source);
        const vxl_matrix_info &i = source->info;
        const int64_t w = i.dim[0], h = i.dim[1];
        const auto *data = reinterpret_cast<const unsigned char *>(source->data);
        // The surface's rows are sized by the width: the matrix's own row
        // stride is 0 when it has one dimension.
        unsigned char *pixels = data && covers(i, w, h) ? static_cast<unsigned char *>(sysmem_newptr(long(4 * w * h)))
                                                        : nullptr;
        if (pixels) {
            for (int64_t y = 0; y < h; ++y) {
                const unsigned char *c = data + y * i.dimstride[1];
                unsigned char *p = pixels + y * 4 * w;
                for (int64_t x = 0; x < w; ++x, c += 4, p += 4) {
                    const unsigned a = c[0];
                    p[0] = premultiply(c[3], a);
                    p[1] = premultiply(c[2], a);
                    p[2] = premultiply(c[1], a);
                    p[3] = static_cast<unsigned char>(a);
                }
            }
            surface = jgraphics_image_surface_create_for_data(pixels, QOR_JGRAPHICS_FORMAT_ARGB32, long(w), long(h),
                                                              long(4 * w), sysmem_freeptr, pixels);
            if (!surface)
                sysmem_freeptr(pixels);
        }
    }
    if (temp)
        vxl_object_free(temp);
    return surface;
}

unsigned char unpremultiply(unsigned c, unsigned a)
{
    if (a == 0 || a == 255)
        return static_cast<unsigned char>(c);
    const unsigned v = c * (65536 / a);
    return v > 65535 ? 255 : static_cast<unsigned char>(v >> 8);
}

vxl_err from_image_surface(matrix *m, qor_jsurface *s)
{
    if (!m || !s)
        return VXL_ERR_INVALID_PTR;
    const long w = jgraphics_image_surface_get_width(s), h = jgraphics_image_surface_get_height(s);
    const unsigned char *pixels = nullptr;
    long rowbytes = 0, bpp = 0;
    jgraphics_image_surface_lockpixels_readonly(s, 0, 0, w, h, &pixels, &rowbytes, &bpp);
    if (!pixels || bpp != 4) {
        jgraphics_image_surface_unlockpixels_readonly(s, pixels);
        return VXL_ERR_INVALID_PTR;
    }
    vxl_matrix_info i = m->info;
    i.type = _vxl_sym_char;
    i.planecount = 4;
    i.dimcount = 2;
    i.dim[0] = std::max(w, 1L);
    i.dim[1] = std::max(h, 1L);
    vxl_object_method(m, _vxl_sym_setinfo, &i);
    vxl_err err = VXL_ERR_GENERIC;
    {
        data_lock guard(m);
        const vxl_matrix_info &d = m->info;
        auto *data = reinterpret_cast<unsigned char *>(m->data);
        // The layout asked for may not be the one the matrix holds (data
        // referenced elsewhere keeps its own): write only where it reaches.
        if (data && d.type == _vxl_sym_char && d.planecount == 4 && d.dim[0] >= w && d.dim[1] >= h &&
            covers(d, w, h)) {
            for (long y = 0; y < h; ++y) {
                const unsigned char *p = pixels + y * rowbytes;
                unsigned char *c = data + y * d.dimstride[1];
                for (long x = 0; x < w; ++x, p += 4, c += 4) {
                    c[0] = p[3];
                    c[1] = unpremultiply(p[2], p[3]);
                    c[2] = unpremultiply(p[1], p[3]);
                    c[3] = unpremultiply(p[0], p[3]);
                }
            }
            err = VXL_ERR_NONE;
        }
    }
    jgraphics_image_surface_unlockpixels_readonly(s, pixels);
    return err;
}

vxl_err export_image_surface(matrix *m, long count, qor_atom *atoms)
{
    qor_jsurface *surface = get_image_surface(m);
    if (!surface)
        return VXL_ERR_GENERIC;
    const long dpi = long(preferences_getlong(syms().export_dpi, 72));
    dialog_setkey(QOR_FOURCC('e', 'x', 'p', 'i'));
    if (!atoms)
        count = 0;
    qor_symbol *type = count >= 1 ? atom_getsym(atoms) : nullptr;
    if (!type)
        type = _vxl_sym_nothing;
    std::string_view name; // a symbol's whole text, so its data is terminated
    bool dialog = false;
    if (count < 2) {
        dialog = type == _vxl_sym_nothing || type == syms().jpeg || type == syms().png || type == syms().tiff;
        if (!dialog) {
            name = type->s_name;
            type = syms().png;
        }
    } else {
        name = vxl_atom_getsym(atoms)->s_name;
        qor_symbol *t = vxl_atom_getsym(atoms + 1);
        type = t == syms().jpeg || t == syms().tiff ? t : syms().png;
    }
    char file[QOR_MAX_FILENAME_CHARS] = {};
    short path = 0;
    vxl_err result = VXL_ERR_NONE;
    if (dialog) {
        qor_fourcc code = type == syms().jpeg   ? QOR_FOURCC('J', 'P', 'E', 'G')
                          : type == syms().tiff ? QOR_FOURCC('T', 'I', 'F', 'F')
                                                : QOR_FOURCC('P', 'N', 'G', ' ');
        if (type == _vxl_sym_nothing)
            type = syms().png;
        std::strcpy(file, "export");
        qor_fourcc chosen = 0;
        result = saveasdialog_extended(file, &path, &chosen, &code, 1);
    } else if (name.empty() || name.size() > max_name) {
        result = VXL_ERR_GENERIC;
    } else if (path_frompotentialpathname(name.data(), &path, file) != 0) {
        path = path_getdefault();
        name.copy(file, name.size());
    }
    // The extension is added unless the name ends with all of it, so a name
    // shorter than the extension ("g", "ng") still gets one.
    const std::string_view ext = type == syms().jpeg ? ".jpg" : type == syms().tiff ? ".tiff" : ".png";
    if (!result && !std::string_view(file).ends_with(ext)) {
        if (std::strlen(file) + ext.size() > max_name)
            result = VXL_ERR_GENERIC;
        else
            ext.copy(file + std::strlen(file), ext.size());
    }
    if (!result) {
        if (type == syms().png)
            result = jgraphics_image_surface_writepng(surface, file, path, dpi);
        else if (type == syms().jpeg)
            result = jgraphics_image_surface_writejpeg(surface, file, path);
        else
            result = vxl_matrix_export_tiff(surface, file, path);
        if (count > 0)
            atom_setsym(atoms, gensym(file));
    }
    jgraphics_surface_destroy(surface);
    return result;
}

void cant_find(matrix *m, qor_atom *rv, const char *name)
{
    vxl_object_error(m, "can't find file %s", name);
    if (rv)
        atom_setsym(rv, _vxl_sym_nothing);
}

// The first atom's text, or false when it does not fit the host's buffers.
bool name_of(const qor_atom *a, char (&file)[QOR_MAX_FILENAME_CHARS], std::string &text)
{
    if (qor_symbol *s = atom_getsym(a)) {
        text = s->s_name;
    } else {
        long size = sizeof file;
        char *out = file;
        atom_gettext(1, a, &size, &out, QOR_GETTEXT_NO_QUOTE);
        text = file;
    }
    if (text.size() > max_name)
        return false;
    text.copy(file, text.size());
    file[text.size()] = 0;
    return true;
}

// Fills a one-plane matrix with the image's fourth plane (blue) through a
// four-plane copy.
vxl_err one_plane_from_surface(matrix *m, qor_jsurface *s)
{
    vxl_matrix_info i = m->info;
    auto *temp = static_cast<matrix *>(vxl_object_new(_vxl_sym_vxl_matrix, &i));
    if (!temp)
        return VXL_ERR_GENERIC;
    vxl_err err = from_image_surface(temp, s);
    if (!err) {
        vxl_matrix_info t = temp->info;
        t.planecount = 1;
        vxl_object_method(m, _vxl_sym_setinfo, &t);
        vxl_matrix_frommatrix_info mfi{};
        mfi.planemap[0] = 3;
        err = vxl_err(intptr_t(vxl_object_method(m, _vxl_sym_frommatrix, temp, &mfi)));
    }
    vxl_object_free(temp);
    return err;
}

vxl_err import_image(matrix *m, long count, qor_atom *atoms, qor_atom *rv)
{
    char file[QOR_MAX_FILENAME_CHARS] = {};
    short path = 0;
    qor_fourcc type = 0;
    std::string text;
    if (count < 1 || !atoms || atom_getsym(atoms) == _vxl_sym_nothing) {
        if (open_dialog(file, &path, &type, nullptr, 0) != 0) {
            cant_find(m, rv, file);
            return VXL_ERR_GENERIC;
        }
    } else if (!name_of(atoms, file, text) || locatefile_extended(file, &path, &type, nullptr, 0) != 0) {
        cant_find(m, rv, text.c_str());
        return VXL_ERR_GENERIC;
    }
    char full[QOR_MAX_PATH_CHARS];
    if (path >= 1 && !vxl_matrix_copyfromcollective(file, full, &path)) {
        cant_find(m, rv, file);
        return VXL_ERR_GENERIC;
    }
    if (path_topathname(path, file, full) != 0) {
        if (rv)
            atom_setsym(rv, _vxl_sym_nothing);
        return VXL_ERR_GENERIC;
    }
    qor_atom fullname;
    atom_setsym(&fullname, gensym(full));
    if (rv)
        *rv = fullname;
    // A file that is not an image keeps its name in the answer: the caller
    // may open it as a movie.
    if (!test_if_supported_image(file))
        return VXL_ERR_GENERIC;
    void *image = object_new_typed(matrix_syms().nobox, syms().sketch_image, 1, &fullname);
    if (!image)
        return VXL_ERR_GENERIC;
    auto *surface = static_cast<qor_jsurface *>(object_method(image, syms().no_premultiply));
    vxl_err err = VXL_ERR_GENERIC;
    if (surface)
        err = m->info.planecount != 1 ? from_image_surface(m, surface) : one_plane_from_surface(m, surface);
    object_free(image);
    return err;
}

// The name it reads may be longer than a string holds in place: a failure to
// copy it is the answer, not an exception into the caller.
vxl_err importmovie_as_surface(matrix *m, long count, qor_atom *atoms, qor_atom *rv)
{
    return guarded_err([&] { return import_image(m, count, atoms, rv); });
}

} // namespace

void add_image_messages(qor_class *c)
{
    const method_row messages[] = {
        {"export_image_surface", QOR_METHOD(export_image_surface)},
        {"get_image_surface", QOR_METHOD(get_image_surface)},
        {"from_image_surface", QOR_METHOD(from_image_surface)},
        {"importmovie_as_surface", QOR_METHOD(importmovie_as_surface)},
    };
    add_methods(c, messages);
}

} // namespace vxl

extern "C" {

VXL_API vxl_err vxl_matrix_export_tiff(qor_jsurface *surface, const char *filename, short path)
{
    const unsigned char *pixels = nullptr;
    long rowbytes = 0, bpp = 0;
    const long w = jgraphics_image_surface_get_width(surface), h = jgraphics_image_surface_get_height(surface);
    jgraphics_image_surface_lockpixels_readonly(surface, 0, 0, w, h, &pixels, &rowbytes, &bpp);
    char name[QOR_MAX_PATH_CHARS], native[QOR_MAX_PATH_CHARS];
    bool ok = pixels && bpp == 4 && filename && *filename && path_topotentialname(path, filename, name, 0) == 0 &&
              path_nameconform(name, native, 3, 3) == 0 &&
              qor_image_write_tiff(native, pixels, w, h, rowbytes, QOR_TIFF_COMPRESSION_LZW) == QOR_ERR_NONE;
    jgraphics_image_surface_unlockpixels_readonly(surface, pixels);
    return ok ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

VXL_API long vxl_matrix_copyfromcollective(const char *filename, char *pathname, short *path)
{
    if (!filename || !*filename || !path)
        return 0;
    const short temp = path_tempfolder();
    char scratch[QOR_MAX_PATH_CHARS];
    char *full = pathname ? pathname : scratch;
    if (*path == temp)
        return path_topathname(temp, filename, full) == 0;
    // Copied every time: a file of the same name left in the temporary folder
    // may be an old copy, or another file altogether.
    qor_filehandle src = nullptr, dst = nullptr;
    if (path_opensysfile(filename, *path, &src, QOR_READ_PERM) != 0)
        return 0;
    qor_fileinfo info{};
    path_fileinfo(filename, *path, &info);
    if (path_createsysfile(filename, temp, info.type, &dst) != 0) {
        sysfile_close(src);
        return 0;
    }
    int64_t size = 0;
    bool ok = sysfile_geteof(src, &size) == QOR_ERR_NONE && sysfile_spoolcopy(src, dst, size) == QOR_ERR_NONE;
    sysfile_close(src);
    sysfile_close(dst);
    if (!ok)
        return 0;
    *path = temp;
    return path_topathname(temp, filename, full) == 0;
}

VXL_API long test_if_supported_image(const char *filename)
{
    if (!filename)
        return 0;
    const std::string_view name(filename);
    for (std::string_view ext : {".png", ".PNG", ".jpg", ".JPG", ".jpeg", ".JPEG"})
        if (name.size() > ext.size() && name.ends_with(ext))
            return 1;
    return 0;
}

} // extern "C"

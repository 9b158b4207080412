// The named matrix wrapper's file and movie messages: "read" and "write" of
// ".vxf" files with the dialogs, "importmovie", "exportimage" and
// "exportmovie" through the video engine's movie and recorder objects.
#include "matrix/matrix.hpp"
#include "matrix/matrix_wrapper.hpp"
#include "vexil/attr.h"
#include "vexil/bin.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstdio>
#include <cstring>

namespace vxl {

// Handles the wrapper's file messages: the handlers take an optional name from their arguments,
// work on x->matrix and report a name and a number through give_file_answer. For "read" and
// "write" the number is 1 for success, 0 for a cancelled dialog and -1 for a failure, while the
// movie and image handlers start from 0. The handlers return QOR_ERR_NONE even then, so a failure
// shows only in the answer and in posted errors. Movie and recorder objects are made for one
// message and freed before it ends. add_io_messages binds the handlers to the class.
void give_file_answer(qor_atom *rv, qor_symbol *name, long result)
{
    // Without a slot for the answer no array is made, since nothing would take it over.
    if (!rv)
        return;
    qor_atom a[2];
    vxl_atom_setsym(a, name);
    vxl_atom_setlong(a + 1, result);
    // The new array is handed over through rv and not freed here. When it cannot be made, rv stays
    // as it was.
    if (void *array = object_new(matrix_syms().nobox, matrix_syms().atomarray, as_arg(2), a))
        vxl_atom_setobj(rv, array);
}

} // namespace vxl

namespace vxl::mw {

namespace {

constexpr qor_fourcc vxf_type = QOR_FOURCC('V', 'x', 'L', '!');
// A file name given to "write" has at most this many bytes.
constexpr size_t write_name_max = 255;

// A name listed here is reached below as a member of io(), such as io().stop, so a new message or
// attribute name must be added to this list first.
#define IO_SYMBOLS(S, T)                                                                           \
    S(importmovie_as_surface) S(vxl_qt_movie) S(vxl_qt_record) S(rate) S(read) S(time)             \
    S(movie_dim) S(matrix_to_image) S(write) S(stop)
VXL_SYMBOLS(io, IO_SYMBOLS);

// A file name given as the first atom; null for none.
qor_symbol *name_argument(long argc, const qor_atom *argv)
{
    // A first atom that is not a symbol counts as no name: "read 5" opens the dialog just as a
    // bare "read" does.
    if (argc < 1 || !argv || argv[0].a_type != QOR_A_SYM)
        return nullptr;
    qor_symbol *s = vxl_atom_getsym(argv);
    return s == _vxl_sym_nothing ? nullptr : s;
}

// A method the object lacks answers 0, which would read as success.
bool succeeds(void *o, qor_symbol *s, void *p1 = nullptr, void *p2 = nullptr, void *p3 = nullptr,
              void *p4 = nullptr)
{
    return vxl_object_getmethod(o, s) && !vxl_object_method(o, s, p1, p2, p3, p4);
}

// Closes the handle when the scope ends, which covers the early returns after a file is opened. It
// must be built only after the handle is known to be good, because the destructor closes without a
// test. Copying is deleted since two owners would close one handle twice.
class open_file {
public:
    explicit open_file(qor_filehandle f) : f_(f) {}
    ~open_file() { sysfile_close(f_); }
    open_file(const open_file &) = delete;
    open_file &operator=(const open_file &) = delete;

private:
    qor_filehandle f_;
};

// The value-returning answer of an engine object: its atoms, released with it.
class answer_atoms {
public:
    explicit answer_atoms(const qor_atom &a)
    {
        // Only a live atom array is taken over. Any other reply leaves count at 0 and atoms null,
        // so callers test count before they index, and an object of another class is not freed
        // here.
        void *o = a.a_type == QOR_A_OBJ ? vxl_atom_getobj(&a) : nullptr;
        if (o && object_islive(o) && object_classname(o) == matrix_syms().atomarray) {
            array_ = o;
            atomarray_getatoms(static_cast<qor_atomarray *>(o), &count, &atoms);
        }
    }
    // Freeing the array ends the life of its atoms, so movie_frame and exportmovie copy the symbol
    // and the number out while this object still exists.
    ~answer_atoms()
    {
        if (array_)
            object_free(array_);
    }
    answer_atoms(const answer_atoms &) = delete;
    answer_atoms &operator=(const answer_atoms &) = delete;

    long count = 0;
    qor_atom *atoms = nullptr;

private:
    void *array_ = nullptr;
};

// Finds a file to read: a full name as it is; any other name in the
// wrapper's folder first, then on the search path. On success `file` holds
// the plain name and `path` its folder.
bool locate(const wrapper *x, const char *name, char *file, short &path)
{
    qor_fourcc type = 0;
    char part[QOR_MAX_FILENAME_CHARS];
    short folder = 0;
    // Only the success of this call is used: a full name is passed on whole, so folder and part
    // are not read afterwards.
    const bool full = path_frompotentialpathname(name, &folder, part) == 0;
    if (full || path_topotentialname(x->path, name, file, 0) == 0) {
        if (full)
            std::snprintf(file, QOR_MAX_PATH_CHARS, "%s", name);
        if (locatefile_extended(file, &path, &type, &vxf_type, 1) == 0)
            return true;
    }
    // A full name gets no second try. A name with no room for its terminating zero is refused,
    // because a shortened copy could match a different file.
    if (full || std::strlen(name) >= QOR_MAX_PATH_CHARS)
        return false;
    // The first try may have left the joined folder and name in file, so the given name is copied
    // in again before the wider search.
    std::snprintf(file, QOR_MAX_PATH_CHARS, "%s", name);
    return locatefile_extended(file, &path, &type, &vxf_type, 1) == 0;
}

long read_file(wrapper *x, qor_symbol *name, qor_symbol *&shown)
{
    char file[QOR_MAX_PATH_CHARS] = "";
    short path = 0;
    if (!name) {
        qor_fourcc type = 0;
        // Any nonzero answer of the dialog ends the message quietly with 0. shown then still holds
        // the "none" symbol that read_vxf put there.
        if (open_dialog(file, &path, &type, &vxf_type, 1) != 0)
            return 0;
        shown = gensym(file);
    } else if (!locate(x, name->s_name, file, path)) {
        vxl_object_error(x, "vxl.matrix: can't find file %s", name->s_name);
        return -1;
    }
    qor_filehandle f = nullptr;
    if (path_opensysfile(file, path, &f, QOR_READ_PERM) != 0 || !f) {
        vxl_object_error(x, "vxl.matrix: can't open file %s", shown->s_name);
        return -1;
    }
    open_file closer(f);
    // Tested after the file is opened, so a file that can't be found or opened is reported first,
    // even when the wrapper has no matrix. write_file tests in the opposite order.
    if (!x->matrix) {
        vxl_object_error(x, "vxl.matrix: error reading file");
        return -1;
    }
    uint32_t version = 0, length = 0;
    vxl::reported_by reporter(x);
    // The header comes before the matrix chunk and has to be read first. When it is refused, the
    // second call is not made and the matrix keeps its contents.
    if (vxl_bin_read_header(f, &version, &length) != VXL_ERR_NONE ||
        vxl_bin_read_matrix(f, x->matrix) != VXL_ERR_NONE) {
        vxl_object_error(x, "vxl.matrix: improper file format %s", shown->s_name);
        return -1;
    }
    return 1;
}

// Header with length 0, the matrix chunk, the file cut where the chunk
// ends (an old, longer file leaves nothing behind), header with the length.
bool write_whole(wrapper *x, qor_filehandle f, const char *shown)
{
    if (vxl_bin_write_header(f, 0) != VXL_ERR_NONE) {
        vxl_object_error(x, "vxl.matrix: could not write header %s", shown);
        return false;
    }
    if (vxl_bin_write_matrix(f, x->matrix) != VXL_ERR_NONE) {
        vxl_object_error(x, "vxl.matrix: could not write matrix %s", shown);
        return false;
    }
    int64_t end = 0;
    // The position behind the chunk is the whole length, so it must be taken before the header is
    // written again. The length field has 32 bits: 4294967295 still fits, while 4294967296 would
    // be stored as 0 and is refused instead.
    if (sysfile_getpos(f, &end) != QOR_ERR_NONE || end > int64_t(UINT32_MAX) ||
        sysfile_seteof(f, end) != QOR_ERR_NONE || vxl_bin_write_header(f, uint32_t(end)) != VXL_ERR_NONE) {
        vxl_object_error(x, "vxl.matrix: could not write header %s", shown);
        return false;
    }
    return true;
}

long write_file(wrapper *x, qor_symbol *name, qor_symbol *&shown)
{
    char file[QOR_MAX_FILENAME_CHARS] = "";
    short path = x->path;
    qor_fourcc type = vxf_type;
    if (name) {
        // A full name gives its own folder, as for "read".
        bool full = path_frompotentialpathname(name->s_name, &path, file) == 0;
        const char *plain = full ? file : name->s_name;
        // Only the plain name is measured, not the folder of a full name. 255 bytes pass and 256
        // are refused, because a name cut short could overwrite some other file.
        if (std::strlen(plain) > write_name_max) {
            vxl_object_error(x, "vxl.matrix: could not create file %s", name->s_name);
            return -1;
        }
        if (!full) {
            // The parse that failed was given path to write to, so the wrapper's folder is set
            // again.
            path = x->path;
            std::snprintf(file, sizeof file, "%s", plain);
        }
    } else {
        // The name the dialog starts with; the user's choice replaces it in file and is then what
        // the answer shows.
        std::snprintf(file, sizeof file, "matrix.vxf");
        if (saveasdialog_extended(file, &path, &type, &vxf_type, 1) != 0)
            return 0;
        shown = gensym(file);
    }
    // Checked before the file is made, so an existing file is not emptied
    // for nothing.
    if (!x->matrix) {
        vxl_object_error(x, "vxl.matrix: error writing file");
        return -1;
    }
    qor_filehandle f = nullptr;
    if (path_createsysfile(file, path, type, &f) != 0 || !f) {
        vxl_object_error(x, "vxl.matrix: could not create file %s", shown->s_name);
        return -1;
    }
    open_file closer(f);
    return write_whole(x, f, shown->s_name) ? 1 : -1;
}

// shown goes in by reference, so a name chosen in the dialog reaches the answer. A cancelled
// dialog answers the "none" symbol and 0; a null wrapper answers -1.
qor_err read_vxf(wrapper *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    qor_symbol *name = name_argument(argc, argv);
    qor_symbol *shown = name ? name : syms().none;
    long result = x ? read_file(x, name, shown) : -1;
    give_file_answer(rv, shown, result);
    return QOR_ERR_NONE;
}

qor_err write_vxf(wrapper *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    qor_symbol *name = name_argument(argc, argv);
    qor_symbol *shown = name ? name : syms().none;
    long result = x ? write_file(x, name, shown) : -1;
    give_file_answer(rv, shown, result);
    return QOR_ERR_NONE;
}

// The record starts zeroed, so a matrix that fills nothing in gives zero sizes instead of leftover
// stack data.
vxl_matrix_info info_of(void *matrix)
{
    vxl_matrix_info info{};
    vxl_object_method(matrix, _vxl_sym_getinfo, &info);
    return info;
}

// A frame of the movie file at the time into the matrix, sized to the movie
// when adapt is on. `shown` becomes the name the movie answers with; true
// when a frame came.
bool movie_frame(wrapper *x, void *movie, qor_symbol *name, long time, qor_symbol *&shown)
{
    // The rate is set to 0 before the file is read and the time only after it, so the movie stands
    // still at the requested time when the frame is taken.
    vxl_attr_setfloat(movie, io().rate, 0);
    qor_atom file, reply{};
    vxl_atom_setsym(&file, name);
    vxl_object_method_typed(movie, io().read, 1, &file, &reply);
    answer_atoms opened(reply);
    if (opened.count < 1)
        return false;
    // The first atom is the name and the second tells whether the read worked. The name is taken
    // before that test, so a failed import can answer with a name and 0.
    shown = vxl_atom_getsym(opened.atoms);
    if (opened.count < 2 || vxl_atom_getlong(opened.atoms + 1) == 0)
        return false;
    vxl_attr_setlong(movie, io().time, time);
    // With adapt on, a 320 by 240 movie turns the matrix into a 4-plane char matrix of 320 by 240.
    // With adapt off, the movie keeps the size importmovie created it with, which is that of the
    // matrix.
    if (x->adapt) {
        long dim[2] = {0, 0};
        vxl_attr_getlong_array(movie, io().movie_dim, 2, dim);
        vxl_attr_setlong_array(movie, _vxl_sym_dim, 2, dim);
        // The present info is fetched first so that the fields not changed below go back with
        // their old values.
        vxl_matrix_info info = info_of(x->matrix);
        info.type = _vxl_sym_char;
        info.planecount = 4;
        info.dimcount = 2;
        info.dim[0] = dim[0];
        info.dim[1] = dim[1];
        vxl_object_method(x->matrix, _vxl_sym_setinfo, &info);
    }
    // Null stands in the input place and the matrix in the output place, so the movie draws into
    // it. exportmovie passes them the other way round.
    return succeeds(movie, _vxl_sym_matrix_calc, nullptr, x->matrix);
}

qor_err importmovie(wrapper *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    qor_symbol *given = name_argument(argc, argv);
    qor_symbol *shown = syms().none;
    long result = 0;
    if (x && x->matrix) {
        vxl::reported_by reporter(x);
        // An image file goes straight into the matrix.
        qor_atom received;
        // Preset so that an image attempt which names no file leaves "nothing" here, and then no
        // movie is tried.
        vxl_atom_setsym(&received, _vxl_sym_nothing);
        if (succeeds(x->matrix, io().importmovie_as_surface, as_arg(argc), argv, &received)) {
            give_file_answer(rv, given ? given : _vxl_sym_nothing, 1);
            return QOR_ERR_NONE;
        }
        qor_symbol *file = vxl_atom_getsym(&received);
        qor_atom_long time = 0;
        // The time follows the name when there is one: "importmovie clip 600" reads it at index 1,
        // "importmovie 600" at index 0.
        vxl_atom_arg_getlong(&time, given ? 1 : 0, argc, argv);
        const vxl_matrix_info info = info_of(x->matrix);
        void *movie = file == _vxl_sym_nothing
                          ? nullptr
                          : vxl_object_new(io().vxl_qt_movie, as_arg(info.dim[0]), as_arg(info.dim[1]));
        if (movie) {
            // A name from the arguments wins over the one the image attempt left in received.
            if (movie_frame(x, movie, given ? given : file, long(time), shown))
                result = 1;
            vxl_object_free(movie);
        }
    }
    give_file_answer(rv, shown, result);
    return QOR_ERR_NONE;
}

qor_err exportimage(wrapper *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    qor_symbol *shown = syms().none;
    long result = 0;
    if (x && x->matrix) {
        const vxl_matrix_info info = info_of(x->matrix);
        if (void *movie = vxl_object_new(io().vxl_qt_movie, as_arg(info.dim[0]), as_arg(info.dim[1]))) {
            if (succeeds(movie, io().matrix_to_image, x->matrix, as_arg(argc), argv, x->export_settings)) {
                // The answer repeats the first argument, so a successful export without arguments
                // answers the "none" symbol with 1.
                shown = argc > 0 && argv ? vxl_atom_getsym(argv) : syms().none;
                result = 1;
            }
            vxl_object_free(movie);
        }
    }
    give_file_answer(rv, shown, result);
    return QOR_ERR_NONE;
}

qor_err exportmovie(wrapper *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    qor_symbol *shown = syms().none;
    long result = 0;
    if (x && x->matrix) {
        const vxl_matrix_info info = info_of(x->matrix);
        if (void *recorder = vxl_object_new(io().vxl_qt_record, as_arg(info.dim[0]), as_arg(info.dim[1]))) {
            // The order matters: "write" starts the recording with the user's arguments,
            // matrix_calc supplies the matrix as its single frame, and "stop" ends it and returns
            // the name and result.
            vxl_object_method(recorder, io().write, as_arg(argc), argv);
            vxl_object_method(recorder, _vxl_sym_matrix_calc, x->matrix, nullptr);
            qor_atom reply{};
            vxl_object_method_typed(recorder, io().stop, 0, nullptr, &reply);
            answer_atoms stopped(reply);
            if (stopped.count >= 1)
                shown = vxl_atom_getsym(stopped.atoms);
            // The recorder's own number is passed on unchanged. With fewer than two atoms the
            // result stays 0.
            if (stopped.count >= 2)
                result = long(vxl_atom_getlong(stopped.atoms + 1));
            vxl_object_free(recorder);
        }
    }
    give_file_answer(rv, shown, result);
    return QOR_ERR_NONE;
}

} // namespace

void add_io_messages(qor_class *c)
{
    // QOR_A_GIMMEBACK delivers the raw atom list and a return slot, so a handler in this table
    // must take the wrapper, symbol, count, atoms and rv in that order.
    const method_row messages[] = {
        {"exportmovie", QOR_METHOD(exportmovie), QOR_A_GIMMEBACK},
        {"exportimage", QOR_METHOD(exportimage), QOR_A_GIMMEBACK},
        {"importmovie", QOR_METHOD(importmovie), QOR_A_GIMMEBACK},
        {"read", QOR_METHOD(read_vxf), QOR_A_GIMMEBACK},
        {"write", QOR_METHOD(write_vxf), QOR_A_GIMMEBACK},
    };
    add_methods(c, messages);
}

} // namespace vxl::mw

// The movie interface's reads: a URL goes to the owner as it is, a still
// image is read into the image matrix, and a movie file of the search path is
// handed to the owner's load.
#include "gl/resources/shader/shader.hpp"
#include "video/movie.hpp"

#include "matrix/matrix.hpp"

#include "vexil/error.h"
#include "vexil/matrix.h"
#include "vexil/matrix_image.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace vxl::movie {

namespace {

// A scheme name in any case, then exactly its separator.
bool is_url(std::string_view t)
{
    struct scheme {
        std::string_view name, separator;
    };
    constexpr scheme schemes[] = {
        {"http", "://"}, {"https", "://"}, {"ftp", "://"}, {"rtsp", "://"}, {"file", ":///"},
    };
    for (const scheme &s : schemes) {
        if (t.size() < s.name.size() + s.separator.size())
            continue;
        bool same = true;
        for (size_t i = 0; same && i < s.name.size(); ++i)
            same = std::tolower(static_cast<unsigned char>(t[i])) == s.name[i];
        if (same && t.substr(s.name.size(), s.separator.size()) == s.separator)
            return true;
    }
    return false;
}

qor_symbol *last_component(qor_symbol *path)
{
    const char *slash = std::strrchr(path->s_name, '/');
    return slash ? gensym(slash + 1) : path;
}

// The request read as a still image: true when it was one.
bool read_image(instance *x, read_kind kind, long argc, qor_atom *argv, qor_symbol *requested, qor_symbol *&found)
{
    void *image = vxl_matrix_new(nullptr);
    qor_atom answer;
    vxl_atom_setsym(&answer, _vxl_sym_nothing);
    x->image_loading = 1;
    const bool read = image && !vxl_object_method(image, syms().importmovie_as_surface, as_arg(argc), argv, &answer);
    x->image_loading = 0;
    found = vxl_atom_getsym(&answer);
    if (!read) {
        if (image)
            vxl_object_free(image);
        return false;
    }
    vxl_object_method(x->owner, syms().unload);
    set_image(x, image);
    x->image_drawn = 0;
    x->moviepath = found;
    x->moviename = requested == _vxl_sym_nothing || requested == found ? last_component(found) : requested;
    const vxl_matrix_info i = info_of(image);
    x->vmovie_dim[0] = i.dim[0];
    x->vmovie_dim[1] = i.dim[1];
    vxl_object_method(x->owner, syms().image_ready, as_arg(kind == read_kind::asyncload));
    return true;
}

// The located file's absolute path, copied out of a collective first; the
// empty symbol when it cannot be resolved. False when it is not found.
bool locate(instance *x, qor_symbol *requested, qor_symbol *found, qor_symbol *&name, qor_symbol *&path)
{
    char file[QOR_MAX_PATH_CHARS];
    short folder = 0;
    qor_fourcc type = 0;
    // Only plain names of the search path are read, or the name the open dialog chose.
    const bool allowed = requested == _vxl_sym_nothing || vxl::shader::plain_file_name(requested->s_name);
    if (!allowed || std::strlen(found->s_name) >= sizeof file) {
        vxl_object_error(x, "can't find file %s", name->s_name);
        return false;
    }
    std::strcpy(file, found->s_name);
    if (locatefile_extended(file, &folder, &type, nullptr, 0) != 0) {
        vxl_object_error(x, "can't find file %s", name->s_name);
        return false;
    }
    if (folder > 0 && !vxl_matrix_copyfromcollective(file, nullptr, &folder)) {
        vxl_object_error(x->owner, "can't find file %s", file);
        return false;
    }
    name = gensym(file);
    char full[QOR_MAX_PATH_CHARS];
    path = path_topathname(folder, file, full) == 0 ? gensym(full) : _vxl_sym_nothing;
    return true;
}

// The owner loads the path; 0 when it did.
vxl_err load(instance *x, read_kind kind, qor_symbol *path, bool url, long argc, qor_atom *argv, qor_atom *rv)
{
    char conformed[QOR_MAX_PATH_CHARS];
    const char *given = url || path_nameconform(path->s_name, conformed, 3, 3) != 0 ? path->s_name : conformed;
    auto *text = const_cast<char *>(given);
    void *e = kind == read_kind::loadframe
                  ? vxl_object_method(x->owner, syms().loadframe, text, as_arg(argc), argv, rv)
                  : vxl_object_method(x->owner, kind == read_kind::load ? syms().load : syms().asyncload, text,
                                      as_arg(url), x->colormode, nullptr);
    return vxl_err(intptr_t(e));
}

} // namespace

vxl_err read(instance *x, read_kind kind, long argc, qor_atom *argv, qor_atom *rv)
{
    if (!argv || argc < 0)
        argc = 0;
    argc = std::min<long>(argc, 4);
    qor_symbol *requested = argc ? vxl_atom_getsym(argv) : _vxl_sym_nothing;
    qor_symbol *name = requested, *path = _vxl_sym_nothing;
    x->moviepath = _vxl_sym_nothing;
    const bool url = is_url(requested->s_name);
    bool posted = false;
    vxl_err err = VXL_ERR_GENERIC;
    if (url) {
        path = requested;
    } else {
        qor_symbol *found = _vxl_sym_nothing;
        if (read_image(x, kind, argc, argv, requested, found)) {
            if (kind != read_kind::loadframe)
                give_file_answer(rv, x->moviename, 1);
            return VXL_ERR_NONE;
        }
        if (requested == _vxl_sym_nothing)
            name = found;
        posted = found != _vxl_sym_nothing && !locate(x, requested, found, name, path);
        if (posted)
            path = _vxl_sym_nothing;
    }
    x->clear_pending = 0;
    x->pending_reformat = reformat_rebuild;
    if (path != _vxl_sym_nothing) {
        vxl_object_method(x->owner, syms().unload);
        set_image(x, nullptr);
        free_bitmap(x);
        err = load(x, kind, path, url, argc, argv, rv);
        if (!err) {
            x->moviename = name;
            x->moviepath = path;
            vxl_attr_user_touch(x->owner, syms().moviefile);
            if (kind != read_kind::loadframe)
                give_file_answer(rv, name, 1);
            return VXL_ERR_NONE;
        }
        err = VXL_ERR_GENERIC;
    }
    if (!posted)
        vxl_object_error(x->owner, "error loading file %s", name->s_name);
    x->moviename = x->moviepath = _vxl_sym_nothing;
    if (kind != read_kind::loadframe)
        give_file_answer(rv, requested, 0);
    return err;
}

} // namespace vxl::movie

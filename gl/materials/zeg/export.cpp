// Generated-code export: the interface asks the engine for the code of a
// back-end and writes what the patcher hands back into the export folder, as
// a vxs description (which the engine writes), an ISF shader or WebGL code.
#include "gl/materials/zeg/interface.hpp"

#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "vexil/error.h"
#include "vexil/lua.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <lua.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

#define ZEG_EXPORT_SYMBOLS(S, T)                                                                   \
    S(vxs) S(isf) S(VXS) S(ISF) S(WEBGL) S(name) S(title) S(untitled) S(getstate) S(getptr)        \
    S(generate_exportcode) S(domain_call) T(export_, "export") S(string)
VXL_SYMBOLS(syms, ZEG_EXPORT_SYMBOLS);

constexpr qor_fourcc folder_type = QOR_TYPE_FOLDER;

// The path id of the folder of that name in the folder `parent`; 0 when
// there is none.
short folder_id(short parent, const char *name)
{
    char full[QOR_MAX_PATH_CHARS];
    if (path_topathname(parent, name, full))
        return 0;
    // The folder of a file that may be in it is the folder itself.
    const std::string inside = std::string(full) + "/f";
    char file[QOR_MAX_FILENAME_CHARS];
    short id = 0;
    return path_frompotentialpathname(inside.c_str(), &id, file) ? 0 : id;
}

// "exportfolder" looked up as a folder; else the folder the user picks.
vxl_err export_folder(vxl_zeg_interface *x, short &path)
{
    char name[QOR_MAX_PATH_CHARS];
    short parent = 0;
    qor_fourcc type = 0;
    const char *folder = x->exportfolder ? x->exportfolder->s_name : "";
    if (*folder) {
        const bool fits = std::strlen(folder) < sizeof name;
        if (fits)
            std::strcpy(name, folder);
        if (!fits || locatefile_extended(name, &parent, &type, &folder_type, 1) ||
            !(path = folder_id(parent, name))) {
            vxl_object_error(x, "error resolving folder %s", folder);
            return VXL_ERR_GENERIC;
        }
        return VXL_ERR_NONE;
    }
    name[0] = 0;
    if (open_dialog(name, &parent, &type, &folder_type, 1) || !(path = folder_id(parent, name))) {
        vxl_object_error(x, "cannot export: please set exportfolder first");
        return VXL_ERR_GENERIC;
    }
    return VXL_ERR_NONE;
}

// The back-end of the generation back to "VXS" when the scope ends, however
// it ends.
class vxs_again {
public:
    explicit vxs_again(vxl_zeg_interface *x) : x_(x) {}
    ~vxs_again() { vxl_zeg_interface_set_backend(x_, syms().VXS); }
    vxs_again(const vxs_again &) = delete;
    vxs_again &operator=(const vxs_again &) = delete;

private:
    vxl_zeg_interface *x_;
};

void deferred_export(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    vxl_zeg_interface_doexportcode(static_cast<vxl_zeg_interface *>(o), s, argc, argv);
}

// A base name that stays in its folder: not empty, "." or "..", no "/" and
// no control character, at most 255 bytes.
bool plain_base_name(const char *s)
{
    const size_t n = std::strlen(s);
    if (n == 0 || n > 255 || !std::strcmp(s, ".") || !std::strcmp(s, ".."))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] == '/' || static_cast<unsigned char>(s[i]) < 0x20 || s[i] == 0x7f)
            return false;
    return true;
}

qor_symbol *nonempty(qor_symbol *s) { return s && *s->s_name ? s : nullptr; }

// "zeg", else the patcher's name unless it is "untitled", else its title,
// else "zeg_exported".
const char *base_name(vxl_zeg_interface *x)
{
    qor_symbol *base = nonempty(x->zeg);
    if (!base)
        base = object_attr_getsym(x->patcher, syms().name);
    if (base == syms().untitled)
        base = object_attr_getsym(x->patcher, syms().title);
    base = nonempty(base);
    return base ? base->s_name : "zeg_exported";
}

vxl_err save_file(vxl_zeg_interface *x, void *text, const std::string &file)
{
    if (!text || !object_islive(text) || object_classname(text) != syms().string)
        return VXL_ERR_INVALID_PTR;
    const char *code = static_cast<const char *>(object_method(text, syms().getptr));
    if (!code) {
        vxl_object_error(x, "unable to get source code for export");
        return VXL_ERR_INVALID_PTR;
    }
    qor_filehandle f = nullptr;
    if (path_createsysfile(file.c_str(), x->exportpath, QOR_FOURCC('T', 'E', 'X', 'T'), &f)) {
        vxl_object_error(x, "unable to create file %s", file.c_str());
        return VXL_ERR_GENERIC;
    }
    const int64_t length = int64_t(std::strlen(code));
    int64_t count = length;
    const bool written = sysfile_write(f, &count, code) == QOR_ERR_NONE && count == length;
    int64_t at = 0;
    sysfile_getpos(f, &at);
    sysfile_seteof(f, at);
    sysfile_close(f);
    if (written)
        return VXL_ERR_NONE;
    vxl_object_error(x, "error writing file %s", file.c_str());
    char full[QOR_MAX_PATH_CHARS];
    if (!path_topathname(x->exportpath, file.c_str(), full))
        std::remove(full);
    return VXL_ERR_GENERIC;
}

} // namespace

vxl_err vxl_zeg_interface_exportcode(vxl_zeg_interface *x, qor_symbol *s, long argc, qor_atom *argv)
{
    defer(x, deferred_export, s, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err vxl_zeg_interface_doexportcode(vxl_zeg_interface *x, qor_symbol *, long argc, qor_atom *argv)
{
    if (!x->patcher)
        return VXL_ERR_INVALID_PTR;
    x->exportkind = argc > 0 && argv && argv->a_type == QOR_A_SYM ? atom_getsym(argv) : syms().vxs;
    short path = 0;
    if (vxl_err e = export_folder(x, path))
        return e;
    x->exportpath = path;
    return vxl_zeg_interface_generate_exportcode(x);
}

vxl_err vxl_zeg_interface_generate_exportcode(vxl_zeg_interface *x)
{
    const vxs_again after(x);
    if (x->exportkind != syms().vxs)
        vxl_zeg_interface_set_backend(x, x->exportkind == syms().isf ? syms().ISF : syms().WEBGL);
    void *e = vxl_zeg_interface_engine();
    if (!e || !x->owner)
        return VXL_ERR_INVALID_PTR;
    vxl_zeg_interface_setup_data(x);
    auto *L = static_cast<lua_State *>(object_method(e, syms().getstate));
    if (!L)
        return VXL_ERR_INVALID_PTR;
    const int status = vxl_lua_docall(x, L, syms().generate_exportcode, vxl_zeg_interface_push_patcher(x, L, nullptr));
    lua_settop(L, 0);
    return status ? vxl_err(VXL_ERR_GENERIC) : vxl_err(VXL_ERR_NONE);
}

vxl_err vxl_zeg_interface_save_exportcode(vxl_zeg_interface *x, void *text)
{
    return vxl::guarded_err([&] {
        const char *base = base_name(x);
        if (!plain_base_name(base)) {
            vxl_object_error(x, "invalid export name %s", base);
            return vxl_err(VXL_ERR_GENERIC);
        }
        if (x->exportkind == syms().vxs) {
            qor_atom a[4];
            atom_setsym(&a[0], syms().export_);
            atom_setsym(&a[1], syms().vxs);
            atom_setsym(&a[2], gensym(base));
            atom_setlong(&a[3], x->exportpath);
            return vxl_zeg_interface_call_engine(syms().domain_call, {a[0], a[1], a[2], a[3]});
        }
        return save_file(x, text, std::string(base) + (x->exportkind == syms().isf ? ".fs" : ".vxs"));
    });
}

// Material files (".vxlmtl"): an object's material settings written to a
// host dictionary file, and read back into a material the object binds.
#include "gl/context/object/ob3d.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/ob3d_io.h"
#include "vexil/symbols.h"

#include "qor/dialog.h"
#include "qor/dictionary_file.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace vxl::ob3d;

namespace {

// Saves an object's material settings to a dictionary file and loads them back. An export starts
// from the description given by the object's material, or from an empty dictionary, adds the file
// name and the seven state attributes, and writes it out. An import picks a target material, reads
// the file, and sends the target a reset, then the shading models, state, parameters and textures,
// and last a generate message. Both take a name as their first argument or else open a dialog, and
// both run inside a guard at the C entry points.
constexpr qor_fourcc material_type = QOR_FOURCC('V', 'm', 't', 'l');
constexpr long native_path_style = 0;

#define MATERIAL_SYMBOLS(S, T)                                                                     \
    S(filename) S(color) S(mat_emission) S(mat_ambient) S(mat_diffuse) S(mat_specular)             \
    S(shininess) S(fog_params) S(params) S(textures) S(diffuse_model) S(specular_model) S(fog)     \
    S(heightmap_mode) S(get_description) S(reset_generator) S(generate) S(param) S(set_textures)   \
    T(override_, "override") S(material) S(dictionary)
VXL_SYMBOLS(msyms, MATERIAL_SYMBOLS);

// The seven attributes a material file carries, in the order they are written.
std::array<qor_symbol *, 7> state_keys()
{
    const msyms_t &m = msyms();
    return {m.color, m.mat_emission, m.mat_ambient, m.mat_diffuse, m.mat_specular, m.shininess, m.fog_params};
}

// A missing argument, one that is not a symbol, and an empty symbol all count as no name, which
// makes the callers open a dialog.
bool given_name(long argc, qor_atom *argv, std::string &name)
{
    if (argc < 1 || !argv || argv[0].a_type != QOR_A_SYM)
        return false;
    qor_symbol *s = atom_getsym(argv);
    if (!s || !*s->s_name)
        return false;
    name = s->s_name;
    return true;
}

// Liveness is tested before the class is read, because the pointer may come from a name lookup and
// can be an object of another class.
bool is_material(void *o)
{
    return o && object_islive(o) && vxl_object_classname(o) == ps_vxl_gl_material;
}

void send(void *o, qor_symbol *msg, long argc = 0, qor_atom *argv = nullptr)
{
    vxl_object_method_typed(o, msg, argc, argv, nullptr);
}

// The folder and plain name where an export writes: a name with a folder
// goes there, a plain name into the default folder.
bool save_target(const std::string &given, char (&file)[QOR_MAX_FILENAME_CHARS], short &path)
{
    if (given.find('/') != std::string::npos)
        return path_frompotentialpathname(given.c_str(), &path, file) == 0;
    // A name as long as the buffer is refused, since the copy below also needs room for the
    // terminating zero: "a.vxlmtl" has 8 characters and copies 9 bytes.
    if (given.size() >= sizeof file)
        return false;
    std::memcpy(file, given.c_str(), given.size() + 1);
    path = path_getdefault();
    return true;
}

// The dictionary returned becomes the caller's: the export adds to it and frees it after writing.
qor_dictionary *description_of(void *material, qor_symbol *fullpath)
{
    return static_cast<qor_dictionary *>(vxl_object_method(material, msyms().get_description, fullpath));
}

// The material the object describes itself with, or null.
void *described_material(void *o, t_ob3d *x)
{
    if (is_material(o))
        return o;
    // A material bound by name counts only if that name is registered to a live material;
    // otherwise the export goes on without a description.
    if (x->material && x->material != _vxl_sym_nothing) {
        void *m = vxl_object_findregistered(x->material);
        if (is_material(m))
            return m;
    }
    return nullptr;
}

// The material an import fills: the object itself when it is one, else its
// internal material (made once), which it then binds in place of a named one.
void *import_target(void *o, t_ob3d *x)
{
    const syms_t &s = syms();
    if (is_material(o)) {
        set_long(o, msyms().override_, 1);
        return o;
    }
    // The internal material is made in the object's own context, and later imports use it again.
    if (!x->internal_material) {
        x->internal_material = vxl_object_new(ps_vxl_gl_material, x->drawto ? x->drawto : _vxl_sym_nothing);
        if (!x->internal_material)
            return nullptr;
    }
    set_sym(o, msyms().material, _vxl_sym_nothing);
    x->bind_flags |= VXL_OB3D_BIND_INTERNAL;
    // These three are not among the state keys, so applying the file's state to the object does
    // not write over them.
    set_long(o, s.lighting_enable, 1);
    set_long(o, s.auto_material, 0);
    set_long(o, s.fog, 1);
    return x->internal_material;
}

vxl_err export_material(void *o, long argc, qor_atom *argv)
{
    const msyms_t &m = msyms();
    // This is also the name the save dialog starts with; a given name replaces it.
    char file[QOR_MAX_FILENAME_CHARS] = "untitled.vxlmtl";
    short path = 0;
    std::string given;
    if (given_name(argc, argv, given)) {
        if (!save_target(given, file, path)) {
            vxl_object_error(o, "unable to save Vexil material file %s", given.c_str());
            return VXL_ERR_GENERIC;
        }
    } else {
        qor_fourcc type = material_type, chosen = 0;
        saveas_promptset("Save Materials...");
        saveas_autoextension(1);
        // Cancelling the dialog is not an error, so nothing is written and no message is posted.
        if (saveasdialog_extended(file, &path, &chosen, &type, 1) != 0)
            return VXL_ERR_NONE;
        given = file;
    }
    t_ob3d *x = record(o);
    if (!x)
        return VXL_ERR_GENERIC;
    qor_symbol *full = vxl_ob3d_full_path(file, path);
    qor_dictionary *d = nullptr;
    // The description needs the file's full path. Without a material or a path, the file holds
    // just the file name and the state attributes.
    if (void *material = described_material(o, x); material && full)
        d = description_of(material, full);
    if (!d)
        d = dictionary_new();
    if (!d)
        return VXL_ERR_OUT_OF_MEM;
    dictionary_appendsym(d, m.filename, gensym(given.c_str()));
    // The values are read from the object itself, not from its material. One that cannot be read
    // is left out, and the export still goes on.
    for (qor_symbol *key : state_keys())
        vxl_ob3d_get_material_attr(d, o, key);
    const qor_err e = dictionary_write(d, file, path);
    object_free(d);
    if (e != QOR_ERR_NONE) {
        vxl_object_error(o, "unable to save Vexil material file %s", given.c_str());
        return vxl_err_from_qor_err(e);
    }
    return VXL_ERR_NONE;
}

vxl_err import_material(void *o, long argc, qor_atom *argv)
{
    const msyms_t &m = msyms();
    char file[QOR_MAX_FILENAME_CHARS] = "";
    short path = 0;
    qor_fourcc type = 0;
    std::string given;
    if (given_name(argc, argv, given)) {
        if (given.size() >= sizeof file)
            return VXL_ERR_GENERIC;
        std::memcpy(file, given.c_str(), given.size() + 1);
        // The search works on the copy in the file buffer, so given keeps the name as it was asked
        // for, for the record and the error texts.
        if (locatefile_extended(file, &path, &type, nullptr, 0) != 0)
            return VXL_ERR_GENERIC;
    } else {
        if (open_dialog(file, &path, &type, nullptr, 0) != 0)
            return VXL_ERR_NONE;
        given = file;
    }
    t_ob3d *x = record(o);
    if (!x)
        return VXL_ERR_GENERIC;
    x->matfile = gensym(given.c_str());
    void *target = import_target(o, x);
    if (!target)
        return VXL_ERR_GENERIC;
    qor_dictionary *d = nullptr;
    const qor_err e = dictionary_read(file, path, &d);
    if (e != QOR_ERR_NONE || !d) {
        // The read can fail and still have made a dictionary, so it is freed on this path too.
        if (d)
            object_free(d);
        vxl_object_error(o, "unable to load Vexil material file %s", given.c_str());
        return e != QOR_ERR_NONE ? vxl_err_from_qor_err(e) : vxl_err(VXL_ERR_GENERIC);
    }
    // The reset goes first, as any later it would reach a target that already holds values from
    // the file.
    send(target, m.reset_generator);
    // A model that the file lacks is skipped, since the result of each call is ignored.
    for (qor_symbol *key : {m.diffuse_model, m.specular_model, m.fog, m.heightmap_mode})
        vxl_ob3d_set_shading_model(d, key, target);
    // An object with an internal material gets the state twice, once on itself and once on that
    // material. A material importing into itself gets it once.
    if (target != o)
        vxl_ob3d_apply_material_state(o, d);
    vxl_ob3d_apply_material_state(target, d);
    if (qor_dictionary *params = vxl_ob3d_get_named_dictionary(d, m.params))
        vxl_ob3d_set_internal_material_params(params, target);
    if (qor_dictionary *textures = vxl_ob3d_get_named_dictionary(d, m.textures)) {
        qor_atom args[2];
        qor_symbol *full = vxl_ob3d_full_path(file, path);
        // The textures go with the full path of the file they came from, or with the plain file
        // name when no full path can be made.
        atom_setsym(args, full ? full : gensym(file));
        atom_setobj(args + 1, textures);
        send(target, m.set_textures, 2, args);
    }
    // Generating comes after all the settings are in, and clients are notified only after that.
    send(target, m.generate);
    vxl_object_notify(target, syms().import_material, nullptr);
    object_free(d);
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

// The path number and file name are joined and then converted to the native style. The result is a
// symbol, so it outlives the local buffers; null means that a step failed.
VXL_API qor_symbol *vxl_ob3d_full_path(const char *filename, short path)
{
    if (!filename)
        return nullptr;
    char full[QOR_MAX_PATH_CHARS], native[QOR_MAX_PATH_CHARS];
    if (path_topotentialname(path, filename, full, 0) != 0)
        return nullptr;
    if (path_nameconform(full, native, native_path_style, 0) != 0)
        return nullptr;
    return gensym(native);
}

// Only the first atom under the key counts, and it must be a live dictionary. The child still
// belongs to its parent, so callers must finish with it before they free d.
VXL_API qor_dictionary *vxl_ob3d_get_named_dictionary(qor_dictionary *d, qor_symbol *key)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    if (!d || !key || dictionary_getatoms(d, key, &count, &atoms) != QOR_ERR_NONE || count < 1)
        return nullptr;
    if (atoms[0].a_type != QOR_A_OBJ)
        return nullptr;
    void *child = atom_getobj(atoms);
    return child && object_islive(child) && object_classname(child) == msyms().dictionary
               ? static_cast<qor_dictionary *>(child)
               : nullptr;
}

VXL_API vxl_err vxl_ob3d_get_material_attr(qor_dictionary *d, void *o, qor_symbol *key)
{
    if (!d || !o || !key)
        return VXL_ERR_INVALID_PTR;
    long count = 0;
    qor_atom *atoms = nullptr;
    if (object_attr_getvalueof(o, key, &count, &atoms) != QOR_ERR_NONE || !atoms)
        return VXL_ERR_GENERIC;
    const qor_err e = dictionary_appendatoms(d, key, count, atoms);
    // Atoms read from an object's attribute are a copy that must be freed here, unlike the atoms
    // that dictionary_getatoms hands out elsewhere in these functions.
    sysmem_freeptr(atoms);
    return vxl_err_from_qor_err(e);
}

// A key the dictionary lacks returns an error before the object is touched, so the attribute keeps
// its value.
VXL_API vxl_err vxl_ob3d_set_material_attr(qor_dictionary *d, void *o, qor_symbol *key)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    if (!d || !o || !key || dictionary_getatoms(d, key, &count, &atoms) != QOR_ERR_NONE)
        return VXL_ERR_GENERIC;
    return vxl_attr_user_setvalueof(o, key, count, atoms);
}

VXL_API vxl_err vxl_ob3d_set_shading_model(qor_dictionary *d, qor_symbol *key, void *o)
{
    qor_symbol *v = nullptr;
    if (!d || !o || !key || dictionary_getsym(d, key, &v) != QOR_ERR_NONE)
        return VXL_ERR_GENERIC;
    set_sym(o, key, v);
    return VXL_ERR_NONE;
}

// Each key stands alone: one that is missing or refused does not stop the others, and the result
// is still success.
VXL_API vxl_err vxl_ob3d_apply_material_state(void *o, qor_dictionary *d)
{
    if (!o || !d)
        return VXL_ERR_INVALID_PTR;
    for (qor_symbol *key : state_keys())
        vxl_ob3d_set_material_attr(d, o, key);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_set_internal_material_params(qor_dictionary *params, void *material)
{
    if (!params || !material)
        return VXL_ERR_INVALID_PTR;
    long n = 0;
    qor_symbol **keys = nullptr;
    if (dictionary_getkeys(params, &n, &keys) != QOR_ERR_NONE)
        return VXL_ERR_GENERIC;
    // The keys are freed however the sending ends.
    const std::unique_ptr<qor_symbol *, void (*)(void *)> owned(keys, sysmem_freeptr);
    return vxl::guarded_err([&] {
        for (long i = 0; i < n; ++i) {
            long count = 0;
            qor_atom *atoms = nullptr;
            if (dictionary_getatoms(params, keys[i], &count, &atoms) != QOR_ERR_NONE)
                continue;
            // The extra slot is for the parameter's name, which goes before its values: a key with
            // 3 values is sent as a param message of 4 atoms.
            std::vector<qor_atom> args(size_t(count) + 1);
            atom_setsym(args.data(), keys[i]);
            std::copy(atoms, atoms + count, args.begin() + 1);
            send(material, msyms().param, long(args.size()), args.data());
        }
        return vxl_err(VXL_ERR_NONE);
    });
}

VXL_API vxl_err vxl_ob3d_export_material(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    // The work uses strings, which can throw, so the guard keeps exceptions from crossing into the
    // C caller.
    return vxl::guarded_err([&] { return export_material(o, argc, argv); });
}

VXL_API vxl_err vxl_ob3d_import_material(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    return vxl::guarded_err([&] { return import_material(o, argc, argv); });
}

} // extern "C"

// A material's thumbnail: a torus drawn with a clone of the material in a
// hidden antialiased window, captured into a texture and read back.
#include "gl/materials/clone/clone.hpp"

#include "core/atoms.hpp"
#include "core/class_spec.hpp"

#include "vexil/attr.h"
#include "vexil/gl_material_clone.h"
#include "vexil/object.h"

#include <qor/patcher.h>
#include <qor/qor.h>

#include <initializer_list>
#include <vector>

namespace {

// Set only once the check succeeds, so a failed one is tried again.
bool thumbnail_objects_found = false;

// The values are copied into a vector because a braced list holds const atoms, while the attribute
// call is handed a plain mutable pointer and a count.
void set(void *o, const char *attr, std::initializer_list<qor_atom> values)
{
    std::vector<qor_atom> a(values);
    object_attr_setvalueof(o, gensym(attr), long(a.size()), a.data());
}

// What a thumbnail makes, freed in this order on every path.
struct thumbnail_objects {
    // All start null, so after an early return the destructor meets either a finished object or
    // null, not an unset pointer.
    void *render = nullptr, *torus = nullptr, *texture = nullptr, *window = nullptr;
    vxl_gl_material *clone = nullptr;
    ~thumbnail_objects()
    {
        // The torus goes before the clone and texture it refers to by name, and the window goes
        // last because the others were made in its context or drew to it. The cast gives the list
        // one element type.
        for (void *o : {render, torus, static_cast<void *>(clone), texture, window})
            vxl_object_free(o);
    }
};

// Builds the scene at 160 by 120, draws it once and copies the captured texture into the caller's
// matrix. The matrix is written only after the draw, so a failure while building leaves it
// untouched.
vxl_err render_thumbnail(vxl_gl_material *material, void *matrix)
{
    using vxl::long_atom;
    using vxl::sym_atom;
    thumbnail_objects t;
    // A fresh name keeps this window's context apart from those of the patches that are open.
    qor_symbol *ctx = vxl_symbol_unique();
    t.window = vxl_object_new(gensym("vxl_window"), ctx, nullptr);
    if (!t.window || vxl_object_method(t.window, gensym("make")))
        return VXL_ERR_GENERIC;
    set(t.window, "canrebuild", {long_atom(0)});
    set(t.window, "visible", {long_atom(0)});
    set(t.window, "fsaa", {long_atom(1)});
    set(t.window, "size", {long_atom(160), long_atom(120)});
    set(t.window, "canrebuild", {long_atom(1)});
    qor_symbol *context = vxl_attr_getsym(t.window, gensym("name"));
    t.texture = vxl_object_new(gensym("vxl_gl_texture"), context);
    // Chained so that one null test below covers both the texture and the clone.
    t.clone = t.texture ? vxl_gl_material_clone(material) : nullptr;
    if (!t.clone)
        return VXL_ERR_GENERIC;
    set(t.texture, "dim", {long_atom(160), long_atom(120)});
    set(t.clone, "drawto", {sym_atom(context)});
    set(t.clone, "override", {long_atom(1)});
    t.render = vxl_object_new(gensym("vxl_gl_render"), context);
    t.torus = t.render ? vxl_object_new(gensym("vxl_gl_gridshape"), context) : nullptr;
    if (!t.torus)
        return VXL_ERR_GENERIC;
    set(t.render, "drawto", {sym_atom(context)});
    set(t.render, "camera", {long_atom(0), long_atom(0), long_atom(4)});
    set(t.torus, "shape", {sym_atom(gensym("torus"))});
    set(t.torus, "dim", {long_atom(80), long_atom(80)});
    set(t.torus, "material", {sym_atom(vxl_attr_getsym(t.clone, gensym("name")))});
    set(t.torus, "capture", {sym_atom(vxl_attr_getsym(t.texture, gensym("name")))});
    // The torus gets no draw call of its own: it belongs to the render's context and is drawn by
    // the swap. The texture holds the picture only after this, so the readback must follow.
    vxl_object_method(t.render, gensym("erase"));
    vxl_object_method(t.render, gensym("drawswap"));
    qor_atom read[2] = {vxl::obj_atom(matrix), long_atom(1)};
    if (vxl_object_method(t.texture, gensym("tomatrix"), vxl::as_arg(2), read))
        return VXL_ERR_GENERIC;
    // Spells "setcell 0 0 val 255 0 0 255", four plane values for the first cell. It is sent after
    // the readback, which would otherwise overwrite the cell.
    qor_atom mark[7] = {long_atom(0), long_atom(0), sym_atom(gensym("val")), long_atom(255),
                        long_atom(0),  long_atom(0), long_atom(255)};
    vxl_object_method(matrix, gensym("setcell"), vxl::as_arg(7), mark);
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_gl_material_check_thumbnail_objects(void)
{
    if (thumbnail_objects_found)
        return VXL_ERR_NONE;
    // Keeps the trial window off the screen; the other two boxes are created without arguments.
    qor_atom hidden[2] = {vxl::sym_atom(gensym("@visible")), vxl::long_atom(0)};
    for (auto [box, argc] : {std::pair{"vxl.gl.render", 0L}, std::pair{"vxl.gl.gridshape", 0L},
                             std::pair{"vxl.window", 2L}}) {
        void *instance = newinstance(gensym(box), argc, argc ? hidden : nullptr);
        if (!instance)
            return VXL_ERR_GENERIC;
        object_free(instance);
    }
    // A box that could be created is not enough: the class behind it must also be registered,
    // under its underscore name rather than the dotted box name.
    for (const char *cls : {"vxl_gl_render", "vxl_gl_gridshape", "vxl_window"})
        if (!class_findbyname(gensym("vexil"), gensym(cls)))
            return VXL_ERR_GENERIC;
    thumbnail_objects_found = true;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_material_generate_thumbnail(vxl_gl_material *material, void *wrapper)
{
    // The check comes last, so a call with a null argument creates no trial boxes.
    if (!material || !wrapper || vxl_gl_material_check_thumbnail_objects() != VXL_ERR_NONE)
        return VXL_ERR_GENERIC;
    void *matrix = vxl_object_method(wrapper, gensym("getmatrix"));
    if (!matrix)
        return VXL_ERR_GENERIC;
    // Declared here so that its destructor runs after render_thumbnail has returned and freed its
    // window and objects.
    const vxl::material::context_restore restore;
    return render_thumbnail(material, matrix);
}

} // extern "C"

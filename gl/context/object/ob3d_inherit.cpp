// Attribute inheritance: the override mask by which a node or camera
// imposes its values of inheritable attributes on what it draws, the
// registration of those attributes on such a class and the camera's setters.
#include "gl/context/object/ob3d.hpp"
#include "gl/context/object/ob3d_attr.hpp"
#include "vexil/camera.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <array>
#include <string_view>

using namespace vxl::ob3d;

namespace {

struct inheritable {
    const char *name;
    int64_t bit;
};

// In the order their names are listed from a mask.
constexpr std::array<inheritable, 24> inheritables{{
    {"color", 0x1},
    {"smooth_shading", 0x2},
    {"poly_mode", 0x4},
    {"cull_face", 0x8},
    {"point_size", 0x10},
    {"line_width", 0x20},
    {"depth_enable", 0x40},
    {"depth_write", 0x1000000},
    {"depth_clear", 0x80},
    {"blend_mode", 0x100},
    {"blend_enable", 0x200},
    {"antialias", 0x400},
    {"two_sided", 0x800},
    {"lighting_enable", 0x1000},
    {"auto_material", 0x2000},
    {"shininess", 0x4000},
    {"mat_ambient", 0x8000},
    {"mat_diffuse", 0x10000},
    {"mat_specular", 0x20000},
    {"mat_emission", 0x40000},
    {"fog_params", 0x100000},
    {"fog_color", 0x200000},
    {"fog_density", 0x400000},
    {"fog_range", 0x800000},
}};

// Registration differs only in its last two.
constexpr std::array<int, 24> registration_order{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 22};

qor_symbol *override_sym()
{
    static qor_symbol *s = gensym("override");
    return s;
}

int64_t bit_of(void *attr)
{
    auto *name = attr ? static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname)) : nullptr;
    for (const inheritable &i : inheritables)
        if (name && std::string_view(name->s_name) == i.name)
            return i.bit;
    return 0;
}

const attr_row *row_of(const char *name)
{
    for (const attr_row &r : attr_table())
        if (std::string_view(r.name) == name)
            return &r;
    return nullptr;
}

vxl_err restore(void *o, void *attr, long argc, qor_atom *argv, vxl_attr_setter store)
{
    if (!o || !attr)
        return VXL_ERR_INVALID_PTR;
    const bool given = argc > 0 && argv;
    if (given)
        if (vxl_err e = store(o, attr, argc, argv))
            return e;
    return vxl_ob3d_set_override_attr(o, attr, given ? argc : 0);
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_ob3d_attr_propagate_init(qor_class *c, vxl_attr_setter scalar_setter, vxl_attr_setter array_setter)
{
    if (!c)
        return VXL_ERR_INVALID_PTR;
    auto *table = static_cast<qor_hashtab *>(class_attr_table(c));
    for (int index : registration_order) {
        const attr_row *found = row_of(inheritables[size_t(index)].name);
        if (!found)
            continue;
        attr_row r = *found;
        const bool array = r.size > 0;
        r.get = array ? vxl_ob3d_attr_offset_array_get : vxl_ob3d_attr_offset_get;
        r.set = array ? array_setter : scalar_setter;
        if (r.name == std::string_view("color"))
            r.meta = {true, "Color", "rgba", nullptr, false};
        void *a = make_attr(r, r.flags);
        if (!a)
            continue;
        // The class's own attribute of the name (a node has most of them) gives way.
        if (table && class_attr_get(c, gensym(r.name)))
            hashtab_delete(table, gensym(r.name));
        if (vxl_class_addattr(c, a) != VXL_ERR_NONE) {
            vxl_object_free(a);
            continue;
        }
        attach_metadata(c, r);
    }
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_propagate_restore_setattr_ob3d(void *o, void *attr, long argc, qor_atom *argv)
{
    return restore(o, attr, argc, argv, vxl_ob3d_attr_offset_set);
}

VXL_API vxl_err vxl_gl_propagate_restore_setattr_array_ob3d(void *o, void *attr, long argc, qor_atom *argv)
{
    return restore(o, attr, argc, argv, vxl_ob3d_attr_offset_array_set);
}

VXL_API vxl_err vxl_ob3d_set_override_attr(void *o, void *attr, long count)
{
    const int64_t bit = bit_of(attr);
    if (!o || !bit)
        return o ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
    int64_t mask = vxl_attr_getlong(o, override_sym());
    mask = count ? mask | bit : mask & ~bit;
    return vxl_attr_setlong(o, override_sym(), long(mask));
}

VXL_API long vxl_gl_attr_names_from_override(void *o, qor_symbol **names)
{
    if (!o || !names)
        return 0;
    const int64_t mask = vxl_attr_getlong(o, override_sym());
    long n = 0;
    for (const inheritable &i : inheritables)
        if (mask & i.bit)
            names[n++] = gensym(i.name);
    return n;
}

} // extern "C"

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

// Tracks which inheritable attributes a node or camera imposes, as one bit each in its override
// attribute. The table below ties attribute names to bits and serves both directions: a setter
// turns its attribute's name into a bit to set or clear, and a listing turns the mask back into
// names. The restoring setters store the value first and then update the mask. Registration copies
// the matching rows of the shared attribute table and puts the caller's setters in them.
struct inheritable {
    const char *name;
    override_bit bit;
};

// In the order their names are listed from a mask.
constexpr std::array<inheritable, 24> inheritables{{
    {"color", OV_COLOR},
    {"smooth_shading", OV_SMOOTH},
    {"poly_mode", OV_POLY},
    {"cull_face", OV_CULL},
    {"point_size", OV_POINT},
    {"line_width", OV_LINE},
    {"depth_enable", OV_DEPTH},
    {"depth_write", OV_DEPTH_WRITE},
    {"depth_clear", OV_DEPTH_CLEAR},
    {"blend_mode", OV_BLEND_MODE},
    {"blend_enable", OV_BLEND},
    {"antialias", OV_ANTIALIAS},
    {"two_sided", OV_TWO_SIDED},
    {"lighting_enable", OV_LIGHTING},
    {"auto_material", OV_AUTO_MATERIAL},
    {"shininess", OV_SHININESS},
    {"mat_ambient", OV_AMBIENT},
    {"mat_diffuse", OV_DIFFUSE},
    {"mat_specular", OV_SPECULAR},
    {"mat_emission", OV_EMISSION},
    {"fog_params", OV_FOG},
    {"fog_color", OV_FOG_COLOR},
    {"fog_density", OV_FOG_DENSITY},
    {"fog_range", OV_FOG_RANGE},
}};

// Registration differs only in its last two.
constexpr std::array<int, 24> registration_order{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 22};

// The attribute object is asked for its name, which is compared as text. A null attribute, or one
// that is not in the table, gives 0, meaning it has no override bit.
int64_t bit_of(void *attr)
{
    auto *name = attr ? static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname)) : nullptr;
    for (const inheritable &i : inheritables)
        if (name && std::string_view(name->s_name) == i.name)
            return i.bit;
    return 0;
}

const vxl::attr_row *row_of(const char *name)
{
    for (const vxl::attr_row &r : attr_table())
        if (std::string_view(r.name) == name)
            return &r;
    return nullptr;
}

// Setting with values stores them and turns the override on; setting with none leaves the stored
// value alone and only turns the override off. A failed store returns before the mask is touched,
// so a bit is not set for a value that was refused.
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
    // The set-up's rows with the given setters, on any class and without the
    // shininess clip; a node has most of them already, and they give way.
    std::array<vxl::attr_row, inheritables.size()> rows{};
    size_t n = 0;
    for (int index : registration_order) {
        const vxl::attr_row *found = row_of(inheritables[size_t(index)].name);
        if (!found)
            continue;
        // The row is copied, so the changes below stay out of the shared table, and n counts only
        // the names that were found.
        vxl::attr_row &r = rows[n++] = *found;
        // A row with a size above 0 holds an array and needs the array accessors.
        const bool array = r.size > 0;
        r.get = QOR_METHOD(array ? vxl_ob3d_attr_offset_array_get : vxl_ob3d_attr_offset_get);
        r.set = QOR_METHOD(array ? array_setter : scalar_setter);
        r.need = r.skip = 0;
        if (r.name == std::string_view("color"))
            r.ui = {.label = "Color", .style = "rgba", .category = "OB3D"};
    }
    vxl::add_attrs(c, std::span(rows.data(), n), 0, vxl::on_clash::replace);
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

// Any count but 0 sets the bit, and 0 clears it: with mask 5 and bit 4, count 0 gives 1, while
// count 3 leaves 5. An attribute without a bit is no error and changes nothing.
VXL_API vxl_err vxl_ob3d_set_override_attr(void *o, void *attr, long count)
{
    const int64_t bit = bit_of(attr);
    if (!o || !bit)
        return o ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
    int64_t mask = vxl_attr_getlong(o, syms().override_);
    mask = count ? mask | bit : mask & ~bit;
    return vxl_attr_setlong(o, syms().override_, long(mask));
}

// The caller's array needs room for all 24 names, since no size is passed; only the returned
// number of entries is written.
VXL_API long vxl_gl_attr_names_from_override(void *o, qor_symbol **names)
{
    if (!o || !names)
        return 0;
    const int64_t mask = vxl_attr_getlong(o, syms().override_);
    long n = 0;
    for (const inheritable &i : inheritables)
        if (mask & i.bit)
            names[n++] = gensym(i.name);
    return n;
}

} // extern "C"

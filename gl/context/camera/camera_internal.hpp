// What the camera, its render-target interface and the projection helpers
// share inside.
#pragma once

#include "vexil/attr.h"
#include "vexil/scenegraph.h"

#include <cstddef>
#include <span>

namespace vxl::camera {

// An offset attribute (size above 0: an array of at most size values).
void *make_attr(const char *name, qor_symbol *type, long size, long flags, vxl_attr_getter get, vxl_attr_setter set,
                size_t offset);
// The inspector's label, style, word list, "basic" and "introduced".
void add_metadata(void *attr, const char *label, const char *style, const char *enumvals, bool basic,
                  const char *introduced);

// One attribute of a 3D class beside its record's (the camera's, the node's).
struct class_attr_row {
    const char *name;
    qor_symbol *const *type;
    long size;
    long flags;
    size_t offset;
    vxl_attr_getter get;
    vxl_attr_setter set;
    const char *label, *style, *enumvals;
    bool basic;
    const char *introduced;
};

constexpr long attr_plain = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW; // 0x8040000
constexpr long attr_read_only = attr_plain | QOR_ATTR_SET_OPAQUE | QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER;
constexpr long attr_matrix_ro = QOR_ATTR_SET_OPAQUE | QOR_ATTR_SET_OPAQUE_USER; // 514
constexpr long attr_hidden = QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER; // 768
constexpr long attr_hidden_ro = attr_hidden | QOR_ATTR_SET_OPAQUE; // 770
static_assert(attr_plain == 0x8040000 && attr_read_only == 0x8040302 && attr_matrix_ro == 514 && attr_hidden == 768 &&
              attr_hidden_ro == 770);

// Adds the rows' attributes with their metadata; a row takes the place of
// the record's own attribute of its name.
void add_class_attrs(qor_class *c, std::span<const class_attr_row> rows);

// The context view of a camera's context and the setting of its viewport:
// the one place that reaches context views.
void *context_view_of(void *camera);
void context_view_set_viewport(void *view, const long viewport[4]);

} // namespace vxl::camera

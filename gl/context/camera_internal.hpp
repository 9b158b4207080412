// What the camera, its render-target interface and the projection helpers
// share inside.
#pragma once

#include "vexil/attr.h"
#include "vexil/scenegraph.h"

#include <cstddef>

namespace vxl::camera {

// An offset attribute (size above 0: an array of at most size values).
void *make_attr(const char *name, qor_symbol *type, long size, long flags, vxl_attr_getter get, vxl_attr_setter set,
                size_t offset);
// The inspector's label, style, word list, "basic" and "introduced".
void add_metadata(void *attr, const char *label, const char *style, const char *enumvals, bool basic,
                  const char *introduced);

// Sends "rebuild" to every material of the graph and, through its nodes, of
// the graphs below it.

// The context view of a camera's context and the setting of its viewport:
// the one place that reaches context views.
void *context_view_of(void *camera);
void context_view_set_viewport(void *view, const long viewport[4]);

} // namespace vxl::camera

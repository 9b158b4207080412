// The attribute table of vxl_ob3d_setup: each row's condition on the class
// flags, its access flags, its accessors and its inspector metadata.
#pragma once

#include "core/class_spec.hpp"

#include <span>

namespace vxl::ob3d {

// A class flag of the table's conditions only: vxl_ob3d_setup sets it for
// every class but the renderer ("vxl_gl_render").
constexpr long not_render_class = 1L << 62;

// The rows of every 3D class, in the order they are added.
std::span<const vxl::attr_row> attr_table();
// The rows of a class whose finder cell could not be made.
std::span<const vxl::attr_row> fallback_attrs();

} // namespace vxl::ob3d

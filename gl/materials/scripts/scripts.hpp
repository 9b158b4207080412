// The material generator's Lua texts, embedded by the build from the .lua
// files beside this one.
#pragma once

#include <span>

namespace vxl::material_scripts {

// The lines of the generator script, which the material system runs in its
// own state (no module: it defines the globals the C side calls).
std::span<const char *const> generator();

} // namespace vxl::material_scripts

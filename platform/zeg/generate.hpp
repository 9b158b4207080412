// Shader texts generated from a program: the vxs description the library's
// slab reads, an ISF fragment shader and a WebGL fragment shader. Each output
// is computed per colour component from one lookup of every input at the
// fragment; a parameter of k values gives component c its value
// min(c, k - 1), and at most its first four values are used.
#pragma once

#include "program.hpp"

#include <string>

namespace zeg {

// "vexilshader" description: a sampler parameter "tin%d" per input (its
// unit), "dim1" (the output size), the patcher's parameters with their
// bounds, a GLSL 1.20 vertex program and a fragment program writing
// gl_FragData.
std::string vxs_text(const program &p, const std::string &name);
// A fragment shader after a JSON header of the image inputs and parameters;
// the first output only.
std::string isf_text(const program &p, const std::string &name);
// A GLSL ES 1.00 fragment shader with the vxs sampler and size uniforms; the
// first output only.
std::string webgl_text(const program &p);

} // namespace zeg

// Vector math the library uses inside but does not export.
#pragma once

#include "vexil/vecmath.h"

// Constant vectors, set by vxl_vecmath_init and only read afterwards.
extern vxl_vec3 vec3_zero;
extern vxl_vec3 vec3_identity;
extern vxl_vec3 vec3_unit_x;
extern vxl_vec3 vec3_unit_y;
extern vxl_vec3 vec3_unit_z;
extern vxl_vec3 vec3_neg_unit_x;
extern vxl_vec3 vec3_neg_unit_y;
extern vxl_vec3 vec3_neg_unit_z;

namespace vxl {

// 1 when a is below (above) b in every component.
int vec3_less(const vxl_vec3 *a, const vxl_vec3 *b);
int vec3_greater(const vxl_vec3 *a, const vxl_vec3 *b);

// Orthographic projection sized like a perspective view of fovy degrees: the
// camera's and the render state's orthographic mode.
void mat4_ortho_view(vxl_mat4 *out, float fovy, float aspect, float znear, float zfar);

} // namespace vxl

// The mesh's generated caches: normals from the positions, tangents and
// bitangents from positions and texture coordinates, colours from the cache
// the colour mode names.
#include "gl/resources/geometry/mesh.hpp"

namespace vxl::mesh {

vxl_err generate_normals(vxl_gl_mesh *)
{
    return VXL_ERR_GENERIC;
}

vxl_err generate_tangents(vxl_gl_mesh *)
{
    return VXL_ERR_GENERIC;
}

vxl_err generate_colors(vxl_gl_mesh *)
{
    return VXL_ERR_GENERIC;
}

} // namespace vxl::mesh

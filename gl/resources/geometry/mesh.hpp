// What the mesh's files share: its drawing paths, its generated caches and
// the tests on caches they all make.
#pragma once

#include "vexil/gl_mesh.h"

namespace vxl::mesh {

inline vxl_gl_cache *cache(vxl_gl_mesh *x, int input)
{
    return x->caches[input];
}

// Valid and holding at least one element.
inline bool has_data(const vxl_gl_cache *c)
{
    return c && c->valid && c->data && c->count > 0;
}

// Bytes one value takes in the block: edge flags are one byte each.
inline int64_t value_bytes(const vxl_gl_cache *c)
{
    return c->datatype == VXL_GL_CACHE_EDGEFLAG ? 1 : c->datasize;
}

// Whole elements the block holds, whatever `count` says.
inline int64_t elements_held(const vxl_gl_cache *c)
{
    const int64_t element = c->planes * value_bytes(c);
    return c->data && element > 0 ? c->bytesize / element : 0;
}

// ---- drawing paths ----

// The mode from the cache-mode word, and its path prepared.
void choose_mode(vxl_gl_mesh *x);
vxl_err draw(vxl_gl_mesh *x);
vxl_err bind(vxl_gl_mesh *x);
vxl_err unbind(vxl_gl_mesh *x);

// ---- generated caches, at the end of a rebuild ----

vxl_err generate_normals(vxl_gl_mesh *x);
vxl_err generate_tangents(vxl_gl_mesh *x);
vxl_err generate_colors(vxl_gl_mesh *x);

} // namespace vxl::mesh

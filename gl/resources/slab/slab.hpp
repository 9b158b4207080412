// What the slab's files share: its symbols, its recalculation and its
// geometry, built from the attributes and drawn by the slab's draw.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/gl_slab.h"

#include <string_view>

namespace vxl::slab {

#define SLAB_SYMBOLS(S, T)                                                                         \
    S(texture) S(capture) S(automatic) S(drawto) S(name) S(dim) S(type) S(flip) S(defaultimage)    \
    S(black) S(capture_depthbits) S(rectangle) S(colormode) S(color) S(recalc) S(quad) S(grid)     \
    S(edges) S(tri) S(argb) S(uyvy) T(automatic_type, "auto") S(vxl_gl_texture) S(bind) S(unbind)  \
    S(param) S(build_reset) S(getvaluetext) S(file)
VXL_SYMBOLS(syms, SLAB_SYMBOLS);

inline vxl_gl_slab *as_slab(void *o)
{
    return static_cast<vxl_gl_slab *>(o);
}

inline bool named(const qor_symbol *s, std::string_view word)
{
    return s && s->s_name && word == s->s_name;
}

// Redoes the coordinate sets when `inputs` changed, makes missing own input
// textures, sets the "texture", "capture" and "automatic" lists, clears the
// rebuild flag and tells the clients "recalc".
vxl_err recalculate(vxl_gl_slab *x);

// A texture of the slab in the context: a unique name, a black default
// image and the slab's `rectangle`.
void *make_texture(vxl_gl_slab *x, qor_symbol *context);

// The new dim of the outputs from an input's size, scaled by `dimscale`.
void adapt_outputs(vxl_gl_slab *x, const long *size, qor_symbol *type);
// Every output gets the attribute.
void set_outputs(vxl_gl_slab *x, qor_symbol *attr, long argc, qor_atom *argv);

// Frees the old geometry and builds it for `shape`; 'INVP' with an empty
// geometry when storage cannot be had.
vxl_err build_geometry(vxl_gl_slab *x);
// Frees the arrays and, when the slab's context can be made current, the
// display list.
void free_geometry(vxl_gl_slab *x);
void delete_list(vxl_gl_slab *x);

// ---- messages of the other files ----

void *m_matrix(void *o, qor_symbol *msg, long argc, qor_atom *argv);
void *m_gl_texture(void *o, qor_symbol *msg, long argc, qor_atom *argv);
void *m_draw(void *o);
void *m_compile(void *o, void *text_object);

} // namespace vxl::slab

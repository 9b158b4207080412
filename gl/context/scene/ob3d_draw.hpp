// Internals of the draw pipeline shared by its begin/end and its preamble.
#pragma once

#include "gl/context/gl_core.hpp"
#include "vexil/gl.h"
#include "vexil/ob3d.h"
#include "vexil/scenegraph.h"

#include <cstdint>

namespace vxl::ob3d {

// A report after each step of the pipeline. With neither error checks nor
// matrix dumps on, a report reads and posts nothing, and that is known
// without asking GL which context is current, a dozen times per object.
inline uint32_t report_step(const char *description)
{
    return _vxl_glerrorcheck || _vxl_glmatrixdebug ? vxl::gl::report_error(description) : 0;
}

// The record of the node that owns the graph, or null.
t_ob3d *graph_node(vxl_gl_scenegraph *g);
// A node's override mask, 0 without one.
long node_mask(const t_ob3d *node);
// The record of the registered material the object names when that overrides.
t_ob3d *material_override(t_ob3d *x);
// Binding's last step and its mirror at the end: msg goes to the internal
// material, the registered material or the registered shader by bind_flags.
void bind_step(t_ob3d *x, qor_symbol *msg, const char *material_report, const char *shader_report);

// Pops the render state's projection stack, twice with extra_projection, and
// its modelview stack, each first top's values copied to projection and
// modelview (each stays as it was when its stack is empty).
void pop_kept(vxl_gl_state *s, float projection[16], bool extra_projection, float modelview[16]);

// The scene graph's lights as the pipeline asks for them. Until the graph
// keeps its lights no light is enabled, disabled or set up here, so the
// pipeline falls back to GL_LIGHT0 and the object's own light.
long graph_enable_lights(vxl_gl_scenegraph *g);
long graph_disable_lights(vxl_gl_scenegraph *g);
bool graph_has_rendering_lights(vxl_gl_scenegraph *g);
void graph_setup_lights(vxl_gl_scenegraph *g);

} // namespace vxl::ob3d

/* The lights, materials and render passes a scene graph keeps for its
   context. The light queries read the lights of the graph's lighting graph
   (its render state's), which is the graph itself except while a node draws
   with its parent's lighting. */
#ifndef VEXIL_SCENEGRAPH_LIGHTS_H
#define VEXIL_SCENEGRAPH_LIGHTS_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

struct vxl_gl_scenegraph;

/* Appends a light when absent and the context's light count has room; the
   materials are regenerated on every change. All answer 0. */
VXL_API long vxl_gl_scenegraph_add_light(struct vxl_gl_scenegraph *g, void *light);
VXL_API long vxl_gl_scenegraph_remove_light(struct vxl_gl_scenegraph *g, void *light);
VXL_API long vxl_gl_scenegraph_light_changed(struct vxl_gl_scenegraph *g, void *light);

/* Light i (from 0) of the lighting graph, or null. */
VXL_API void *vxl_gl_scenegraph_get_light(struct vxl_gl_scenegraph *g, long i);
VXL_API long vxl_gl_scenegraph_nlights(struct vxl_gl_scenegraph *g);
/* Send each light "setup_light", "enable_light" or "disable_light" with its
   index; answer the number of lights. */
VXL_API long vxl_gl_scenegraph_setup_lights(struct vxl_gl_scenegraph *g);
VXL_API long vxl_gl_scenegraph_enable_lights(struct vxl_gl_scenegraph *g);
VXL_API long vxl_gl_scenegraph_disable_lights(struct vxl_gl_scenegraph *g);
/* 1 when some light of the lighting graph is enabled. */
VXL_API long vxl_gl_scenegraph_has_rendering_lights(struct vxl_gl_scenegraph *g);
VXL_API long vxl_gl_scenegraph_has_lights(struct vxl_gl_scenegraph *g);
/* Calls fn(light, data) for each light of the lighting graph in order. */
VXL_API void vxl_gl_scenegraph_iterate_lights(struct vxl_gl_scenegraph *g, void (*fn)(void *light, void *data),
                                              void *data);

VXL_API long vxl_gl_scenegraph_add_material(struct vxl_gl_scenegraph *g, void *material);
VXL_API long vxl_gl_scenegraph_remove_material(struct vxl_gl_scenegraph *g, void *material);
/* Sends "rebuild" to the graph's materials, then to those of the graphs its
   nodes name, recursively; each graph once. */
VXL_API long vxl_gl_scenegraph_update_materials(struct vxl_gl_scenegraph *g);

/* Regenerate the materials of every graph holding a light (or material) of
   the type; the volume update changes nothing. */
VXL_API void vxl_gl_scenegraph_update_light_definition(qor_symbol *type);
VXL_API void vxl_gl_scenegraph_update_material_definition(qor_symbol *type);
VXL_API void vxl_gl_scenegraph_update_volume_definition(qor_symbol *type);

VXL_API long vxl_gl_scenegraph_add_pass(struct vxl_gl_scenegraph *g, void *pass);
VXL_API long vxl_gl_scenegraph_remove_pass(struct vxl_gl_scenegraph *g, void *pass);

VXL_END_DECLS

#endif

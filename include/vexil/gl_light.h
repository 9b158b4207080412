/* The light "vxl_gl_light" (host name "vxl.gl.light"): a 3D object that
   draws nothing but takes part in the lighting of its scene graph. Given its
   index in the graph's light list it loads its colours, attenuation, spot
   shape and position into that OpenGL light; generated materials read its
   type, shadow flag and parameters. With "shadows" on it renders, once a
   frame, the distance to every shadow-casting object into a float texture,
   its shadow map, blurred by two slabs. */
#ifndef VEXIL_GL_LIGHT_H
#define VEXIL_GL_LIGHT_H

#include "vexil/export.h"
#include "vexil/gl_material_param.h"
#include "vexil/gl_shader.h"
#include "vexil/gl_slab.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

enum {
    /* No poly, blend, texture or capture, matrix output, automatic, depth,
       antialias, fog, lighting or material values, colour, shader or
       material attributes; it keeps position, rotation and bounds. */
    VXL_GL_LIGHT_CLASS_FLAGS = 0x147be,
    VXL_GL_LIGHT_DISTANCE_CASTER = 0,    /* point, spot and definitions */
    VXL_GL_LIGHT_DIRECTIONAL_CASTER = 1
};

/* The instance (made with an optional context name). The objects it names
   are its own, made in its context and freed with it. */
typedef struct vxl_gl_light {
    qor_object ob;
    t_ob3d *ob3d;
    qor_symbol *type; /* "point", "directional", "spot" or a light definition */
    vxl_gl_material_shader *params;
    float direction[3];
    float lookat[3];
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float spot_angle; /* degrees, the full cone */
    float spot_falloff;
    float atten_const;
    float atten_linear;
    float atten_quad;
    float shadowrange;
    int64_t shadows;
    void *shadow_texture;
    void *shadow_camera;
    int64_t shadow_size[2];
    vxl_gl_shader *casters[2];
    vxl_gl_slab *blur[2];
    float shadowblur;
    qor_symbol *shadowquality;
} vxl_gl_light;

/* Run by vxl_gl_init at its place of its order; registers the material
   parameter and material shader classes too. */
VXL_API long vxl_gl_light_init(void);
VXL_API vxl_gl_light *vxl_gl_light_new(qor_symbol *context);
VXL_API void vxl_gl_light_free(vxl_gl_light *x);

/* The defaults a shadow texture and the blur outputs get: normalised
   coordinates, anisotropy 16, a white erase colour and a white clamped
   border. */
VXL_API void gl_light_setshadowtexdefaults(void *texture);

VXL_END_DECLS

#endif

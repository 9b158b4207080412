/* The 3D-object record that every drawable GL class keeps beside its own
   instance data, the class set-up that gives a class the 3D methods and
   attributes, the record's accessors and the context binding (drawto and
   the freelist of objects that wait for a context). */
#ifndef VEXIL_OB3D_H
#define VEXIL_OB3D_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

#define VXL_OB3D_MAX_TEXTURES 32

/* Class flags of vxl_ob3d_setup: most bits leave attributes out. */
enum {
    VXL_OB3D_NO_ROTATION = 0x1,
    VXL_OB3D_NO_POLY = 0x2,
    VXL_OB3D_NO_BLEND = 0x4,
    VXL_OB3D_NO_TEXTURE = 0x8,
    VXL_OB3D_NO_MATRIXOUTPUT = 0x10,
    VXL_OB3D_NO_AUTOMATIC = 0x20,
    VXL_OB3D_NO_DEPTH = 0x80,
    VXL_OB3D_NO_ANTIALIAS = 0x100,
    VXL_OB3D_NO_FOG = 0x200,
    VXL_OB3D_NO_LIGHTING = 0x400,
    VXL_OB3D_HAS_LIGHTS = 0x800,
    VXL_OB3D_HAS_CAMERA = 0x1000,
    VXL_OB3D_RENDERER = 0x2000,
    VXL_OB3D_NO_COLOR = 0x4000,
    VXL_OB3D_SLAB = 0x8000,
    VXL_OB3D_NO_SHADER = 0x10000,
    VXL_OB3D_NODE = 0x20000,
    VXL_OB3D_CAMERA = 0x40000,
    VXL_OB3D_NO_BOUNDS = 0x80000
};

/* Bits of `bind_flags`. */
enum { VXL_OB3D_BIND_SHADER = 1, VXL_OB3D_BIND_MATERIAL = 2, VXL_OB3D_BIND_INTERNAL = 4 };

/* The finder cell of a 3D class: where an instance keeps its record, and
   the class flags. */
typedef struct vxl_ob3d_finder {
    int64_t offset;
    int64_t flags;
} vxl_ob3d_finder;

typedef struct t_ob3d {
    void *vxlob;
    int64_t enable;
    int64_t dest_dim[2];
    float matrix[16];
    float color[4];
    float aux_color[4];
    int64_t poly_mode[2];
    int64_t cull_face;
    float point_size;
    float line_width;
    int64_t blend_mode[2];
    qor_symbol *blend;
    int64_t blend_enable;
    int64_t smooth_shading;
    int64_t lighting_enable;
    int64_t shadow_caster;
    int64_t two_sided;
    int64_t tex_map;
    float tex_plane_s[4];
    float tex_plane_t[4];
    float texrotate;
    float texzoom[2];
    float texanchor[2];
    int64_t auto_material;
    float shininess;
    float mat_ambient[4];
    float mat_diffuse[4];
    float mat_specular[4];
    float mat_emission[4];
    int64_t depth_enable;
    int64_t depth_write;
    int64_t ui_x;
    int64_t ui_y;
    int64_t axes;
    int64_t ortho;
    int64_t antialias;
    int64_t fog;
    float fog_params[7]; /* red, green, blue, alpha, density, start, end */
    float camera[3];
    float lookat[3];
    float up[3];
    float lens_angle;
    float near_clip;
    float far_clip;
    float light_global_ambient[4];
    float light_ambient[4];
    float light_diffuse[4];
    float light_specular[4];
    float light_position[4];
    int64_t viewalign;
    int64_t matrixoutput;
    int64_t automatic;
    int64_t has_ui;
    qor_symbol *shader;
    qor_symbol *material;
    int64_t inherit_poly;
    int64_t inherit_depth;
    int64_t inherit_fog;
    int64_t inherit_color;
    int64_t inherit_texture;
    int64_t inherit_material;
    int64_t inherit_transform;
    int64_t inherit_all;
    qor_symbol *capture[VXL_OB3D_MAX_TEXTURES];
    int64_t capture_count;
    qor_symbol *texture[VXL_OB3D_MAX_TEXTURES];
    int64_t texturecount;
    int64_t texture_count;
    int64_t layer;
    int64_t depth_clear;
    int64_t transform_reset;
    int64_t boundcalc;
    float bounds[6];
    float aabb[6];
    int64_t drawbounds;
    int64_t bounds_dirty;
    void *render_ptr;
    void *output_chunk;
    void *kept_chunk; /* owned */
    qor_symbol *drawto;
    qor_symbol *name;
    qor_symbol *context_symbol; /* "vxl_r3nd3r_" + drawto; its thing is the scene graph */
    qor_symbol *anim;
    qor_symbol *pending_anim;
    void *anim_node; /* the record's own vxl_anim_node, owned */
    qor_symbol *animmode;
    int64_t rotatexyz_pending;
    qor_symbol *rotate_order;
    int64_t apply_transform;
    void *outlet;
    void *qorob;
    int64_t dirty;
    int64_t override_mask; /* the attribute "override" */
    void *patcher;
    int64_t implicit_context;
    void *internal_material;
    qor_symbol *matfile;
    int64_t bind_flags;
    qor_symbol *filterclass;
    unsigned char shadow_pass;
    float last_modelview[16];
    float last_projection[16];
    vxl_ob3d_finder *finder_cell;
    int64_t extra_projection; /* the transformation step pushed one more projection level */
} t_ob3d;

/* ---- the class and the record ---- */
/* Adds the 3D methods and attributes; the class's finder cell, or null when
   it could not be made (then only "override" and "implicit_context"). */
VXL_API void *vxl_ob3d_setup(qor_class *c, long ob3d_offset, long flags);
/* Makes the record of a new object (the class constructor); the object. */
VXL_API void *vxl_ob3d_new(void *o, qor_symbol *context_name);
VXL_API void vxl_ob3d_free(void *o);
/* Through the message "ob3d_get_offset"; null for objects of no 3D class. */
VXL_API t_ob3d *vxl_ob3d_get(void *o);
/* Through the class's finder cell, without a message. */
VXL_API t_ob3d *vxl_ob3d_get_ob3d(void *o);
VXL_API vxl_err vxl_ob3d_set(void *o, t_ob3d *ob3d);
/* Sends "setup" to the object's renderer; "EROR" without one. */
VXL_API vxl_err vxl_ob3d_set_context(void *o);
/* The host box of the 3D object being drawn; null outside drawing. */
VXL_API void *vxl_gl_getactiveqorob(void);

/* ---- attribute accessors (the host's getter and setter signature) ---- */
VXL_API vxl_err vxl_ob3d_attr_offset_get(void *o, void *attr, long *argc, qor_atom **argv);
VXL_API vxl_err vxl_ob3d_attr_offset_set(void *o, void *attr, long argc, qor_atom *argv);
VXL_API vxl_err vxl_ob3d_attr_offset_array_get(void *o, void *attr, long *argc, qor_atom **argv);
VXL_API vxl_err vxl_ob3d_attr_offset_array_set(void *o, void *attr, long argc, qor_atom *argv);

/* ---- exported accessors of the record (a null record gives 0 or null) ---- */
VXL_API void *ob3d_vxlob_get(t_ob3d *x);
VXL_API void *ob3d_patcher_get(t_ob3d *x);
VXL_API long ob3d_auto_get(t_ob3d *x);
VXL_API long ob3d_enable_get(t_ob3d *x);
VXL_API long ob3d_ui_get(t_ob3d *x);
VXL_API void *ob3d_outlet_get(t_ob3d *x);
VXL_API long ob3d_dirty_get(t_ob3d *x);
VXL_API void ob3d_dirty_set(t_ob3d *x, long v);
VXL_API void ob3d_dest_dim_set(t_ob3d *x, long width, long height);
VXL_API void ob3d_dest_dim_get(t_ob3d *x, long *width, long *height);
VXL_API void ob3d_render_ptr_set(t_ob3d *x, void *render);
VXL_API void *ob3d_render_ptr_get(t_ob3d *x);
VXL_API long ob3d_is_capturing(t_ob3d *x);
VXL_API void ob3d_set_color(t_ob3d *x, const float *rgba);
VXL_API long ob3d_get_color(t_ob3d *x, float *rgba);
/* Needs a record. */
VXL_API long ob3d_texture_count(t_ob3d *x);

/* ---- context binding ---- */
/* The drawto setter; 0, or "OMEM" with nothing changed when the new
   context's symbol cannot be made. */
VXL_API vxl_err vxl_ob3d_dest_name_set(void *o, void *attr, long argc, qor_atom *argv);
VXL_API void vxl_gl_ob3d_freelist_append(void *o);
VXL_API void vxl_gl_ob3d_freelist_remove(void *o);
/* 1 when the object is on the freelist (and not being taken off it). */
VXL_API long vxl_gl_ob3d_freelist_contains(void *o);
/* Visits the waiting objects with the visitor; 1 when one found a context. */
VXL_API long vxl_gl_ob3d_freelist_check(void);
/* The check's visitor: binds the object to the first context box (world,
   window, patcher window, node) of its patcher or a patcher above; a node
   then pulls the GL boxes of its patcher under itself. */
VXL_API void vxl_gl_ob3d_find_context_name(void *o, long *found);
VXL_API void vxl_gl_context_dirty(void);
/* The renderer's "rotate_order", or that of the owner of the object's root
   scene graph; null when there is none. */
VXL_API qor_symbol *vxl_ob3d_getrootrotateorder(void *o);
/* Re-applies a rotation given before the renderer was known. */
VXL_API void ob3d_do_rotatexyz(t_ob3d *x);
/* ---- implicit contexts ---- */
/* The "name" of the first box of the class in the patcher, or the empty
   symbol and *parent the patcher's "parentpatcher" (null when found). */
VXL_API qor_symbol *vxl_ob3d_find_context(void *patcher, qor_symbol *class_name, void **parent);
/* The library object of the first box of the host class, else null and *parent as above. */
VXL_API void *vxl_ob3d_find_render_in_patcher(void *patcher, qor_symbol *host_class, void **parent);
/* 1 when a box other than the node's gives the patcher a context of its own. */
VXL_API long vxl_ob3d_patcher_has_context(void *patcher, void *node);
/* Sets drawto of the "vxl.gl." boxes of the patcher and its subpatchers to name. */
VXL_API void vxl_ob3d_patcher_grab(void *patcher, void *node, qor_symbol *name);
VXL_API void vxl_ob3d_grab_implicit(void *node);
/* The first window or patcher window name up from the object's patcher. */
VXL_API qor_symbol *vxl_ob3d_init_jpatcher_render(void *o);
/* The context view the object draws into, or null. */
VXL_API void *vxl_ob3d_get_contextview(void *o);
VXL_API void vxl_ob3d_set_viewport(void *o, long x, long y, long width, long height);
VXL_API void vxl_ob3d_init_jpatcher(t_ob3d *x);
/* Stores lens_angle, at least 0.01 in magnitude. */
VXL_API vxl_err vxl_ob3d_lens_angle_set(void *o, void *attr, long argc, qor_atom *argv);
VXL_API void vxl_gl_ob3d_freelist_post_entry(void *o);

/* "vxl_r3nd3r_" followed by the name, for names of any length; null when it
   cannot be made. */
VXL_API qor_symbol *vxl_gl_context_symbol(qor_symbol *name);

VXL_END_DECLS

#endif

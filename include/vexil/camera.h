/* Cameras of a drawing context, their multiple-render-target interface, the
   conversions between world and window coordinates, and attribute
   inheritance through a node's or camera's override mask. */
#ifndef VEXIL_CAMERA_H
#define VEXIL_CAMERA_H

#include "vexil/attr.h"
#include "vexil/export.h"
#include "vexil/ob3d.h"
#include "vexil/scenegraph.h"

VXL_BEGIN_DECLS

/* Class flags of "vxl_gl_camera": a camera is never drawn, so it keeps the
   transform attributes and leaves the drawing ones out. */
#define VXL_GL_CAMERA_FLAGS                                                                        \
    (VXL_OB3D_NO_POLY | VXL_OB3D_NO_BLEND | VXL_OB3D_NO_TEXTURE | VXL_OB3D_NO_MATRIXOUTPUT |       \
     VXL_OB3D_NO_AUTOMATIC | VXL_OB3D_NO_DEPTH | VXL_OB3D_NO_ANTIALIAS | VXL_OB3D_NO_FOG |         \
     VXL_OB3D_NO_LIGHTING | VXL_OB3D_NO_COLOR | VXL_OB3D_NO_SHADER | VXL_OB3D_CAMERA |             \
     VXL_OB3D_NO_BOUNDS)
/* Capture targets of one interface. */
#define VXL_GL_MRT_MAX 32

/* The instance of "vxl_gl_camera" (made with a context name). */
typedef struct vxl_gl_camera {
    qor_object ob;
    t_ob3d *ob3d;
    int64_t tripod;
    int64_t locklook;
    float lookat[3];
    int64_t erase_set;
    int64_t ortho; /* 0 perspective, 1 orthographic with lens angle, 2 without */
    float lens_angle;
    float near_clip;
    float far_clip;
    float aspect;
    float ortho_win[2];
    float frustum[6]; /* left, right, bottom, top, near, far */
    qor_symbol *projection_mode; /* "standard" or "frustum" */
    int64_t colormask[4];
    int64_t viewport_pix[4];
    float viewport[4];
    qor_symbol *vp_mode; /* "normalized" or "absolute" */
    int64_t vp_mode_changed;
    int64_t rootcam;
    float proj_matrix[16];
    float view_matrix[16];
    float eye[3];
    float orientation[4];
    int64_t proj_dirty;
    int64_t view_dirty;
    float corners[8][3]; /* view space: four near, then four far */
    float ui_ray[6];
    int64_t adapt_pending;
    float scalefactor;
    int64_t fsaa;
    void *mrt; /* the "vxl_gl_mrt_interface", owned */
} vxl_gl_camera;

/* The instance of "vxl_gl_mrt_interface" (made with the owner and a context name). */
typedef struct vxl_gl_mrt_interface {
    qor_object ob;
    void *owner;
    int64_t capture;
    int64_t adapt;
    void *textures[VXL_GL_MRT_MAX]; /* owned; entry 0 made with the interface */
} vxl_gl_mrt_interface;

/* Run by vxl_gl_init at their places of its order. */
VXL_API long vxl_gl_mrt_interface_init(void);
VXL_API long vxl_gl_camera_init(void);
/* The node class: a 3D object that is a drawing context of its own. */
VXL_API long vxl_gl_node_init(void);

/* ---- projection helpers: window y grows downwards from the top ---- */
/* 0, or "EROR" when GLU refuses (out is then 0, 0, 0). */
VXL_API vxl_err vxl_ob3d_gluproject(const float *in, float *out, const double *modelview, const double *projection,
                                    const long *viewport);
VXL_API vxl_err vxl_ob3d_gluunproject(const float *in, float *out, const double *modelview,
                                      const double *projection, const long *viewport);
/* 1 when it converted with the render state's matrices, 0 when the
   conversion is left to the camera. */
VXL_API long vxl_ob3d_do_projectionifnecessary(vxl_gl_scenegraph *g, t_ob3d *x, const float *in, float *out,
                                               long project, long force);
/* "EROR" when the object's drawto has no scene graph. */
VXL_API vxl_err vxl_gl_worldtoscreen(void *o, const float *world, float *screen);
VXL_API vxl_err vxl_gl_screentoworld(void *o, const float *screen, float *world);
/* The camera that owns a window point; a negative coordinate gives the first active camera. */
VXL_API void *vxl_ob3d_get_camera_with_coord(vxl_gl_scenegraph *g, long x, long y);

/* ---- inheritance ---- */
/* Adds the 24 inheritable attributes with the generic getters and these setters. */
VXL_API vxl_err vxl_ob3d_attr_propagate_init(qor_class *c, vxl_attr_setter scalar_setter,
                                             vxl_attr_setter array_setter);
/* The camera's setters: store the value and set the override bit; without
   a value only clear the bit. */
VXL_API vxl_err vxl_gl_propagate_restore_setattr_ob3d(void *o, void *attr, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_propagate_restore_setattr_array_ob3d(void *o, void *attr, long argc, qor_atom *argv);
/* The node's setters: also hand the value down to the clients of the node's
   own graph (cameras excepted) and through nested nodes, each graph once. */
VXL_API vxl_err vxl_gl_propagate_setattr_ob3d(void *o, void *attr, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_propagate_setattr_array_ob3d(void *o, void *attr, long argc, qor_atom *argv);
/* Sets the attribute's bit of "override" when count is non-zero, else clears it. */
VXL_API vxl_err vxl_ob3d_set_override_attr(void *o, void *attr, long count);
/* Writes the names whose bits are set (room for 24); the number written. */
VXL_API long vxl_gl_attr_names_from_override(void *o, qor_symbol **names);

VXL_END_DECLS

#endif

/* The render state of a scene graph: software modelview and projection
   stacks beside OpenGL's own, the lighting matrix, the nesting depth of object
   draws, the texture bound on each unit and the capture count. Matrices are
   4x4 float32, column-major. Used only on the drawing thread. */
#ifndef VEXIL_GL_STATE_H
#define VEXIL_GL_STATE_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

#define VXL_GL_STATE_TEXTURE_UNITS 32

typedef struct vxl_gl_state {
    void *owner; /* the scene graph that owns the state */
    qor_linklist *modelview_stack;
    qor_linklist *projection_stack;
    float lighting_matrix[16];
    qor_symbol *matrix_mode; /* "modelview" or "projection" */
    int64_t draw_depth;
    void *textures[VXL_GL_STATE_TEXTURE_UNITS];
    int64_t units_in_use;
    int64_t capturing;
    int64_t transform_reset_mode;
    void *lighting_graph;
} vxl_gl_state;

/* ---- matrix stacks: host lists of separately allocated matrices, the top last ---- */
VXL_API qor_linklist *vxl_gl_state_matrix_stack_create(void);
/* Appends a copy of the top, or the identity on an empty stack. */
VXL_API vxl_err vxl_gl_state_matrix_stack_push(qor_linklist *stack);
/* The number of matrices left; 0 and nothing done on an empty stack. */
VXL_API long vxl_gl_state_matrix_stack_pop(qor_linklist *stack);
VXL_API void vxl_gl_state_matrix_stack_destroy(qor_linklist *stack);
/* Null for an empty stack. */
VXL_API float *vxl_gl_state_matrix_stack_top(qor_linklist *stack);

/* ---- the state ---- */
VXL_API vxl_gl_state *vxl_gl_state_create(void *scenegraph);
VXL_API vxl_err vxl_gl_state_destroy(vxl_gl_state *s);
/* The modelview stack for "modelview", the projection stack otherwise. */
VXL_API qor_linklist *vxl_gl_state_get_stack(vxl_gl_state *s, qor_symbol *mode);
VXL_API vxl_err vxl_gl_state_matrix_mode(vxl_gl_state *s, qor_symbol *mode);
VXL_API vxl_err vxl_gl_state_push_matrix(vxl_gl_state *s);
VXL_API vxl_err vxl_gl_state_pop_matrix(vxl_gl_state *s);
VXL_API vxl_err vxl_gl_state_push(vxl_gl_state *s);
/* Both stacks; the mode is "modelview" afterwards. */
VXL_API vxl_err vxl_gl_state_push_matrices(vxl_gl_state *s);
VXL_API vxl_err vxl_gl_state_pop_matrices(vxl_gl_state *s);
/* vxl_gl_state_pop_matrices, then the owner's lights are in force again. */
VXL_API vxl_err vxl_gl_state_pop(vxl_gl_state *s);
/* Both tops become copies of the parent's, and the parent's lights rule. */
VXL_API vxl_err vxl_gl_state_parent(vxl_gl_state *s, vxl_gl_state *parent);
VXL_API vxl_err vxl_gl_state_parent_lighting(vxl_gl_state *s, vxl_gl_state *parent);

/* The operations on the top of the current stack. An emptied stack first
   gets one identity matrix. Each builds its matrix and multiplies the top by
   it on the right. */
VXL_API vxl_err vxl_gl_state_load_matrix(vxl_gl_state *s, const float *m);
VXL_API vxl_err vxl_gl_state_load_identity(vxl_gl_state *s);
VXL_API vxl_err vxl_gl_state_mult_matrix(vxl_gl_state *s, const float *m);
VXL_API vxl_err vxl_gl_state_translate(vxl_gl_state *s, const float *t);
/* angle in degrees, then the axis, normalised here. */
VXL_API vxl_err vxl_gl_state_rotate(vxl_gl_state *s, const float *angle_axis);
VXL_API vxl_err vxl_gl_state_scale(vxl_gl_state *s, const float *v);
VXL_API vxl_err vxl_gl_state_look_at(vxl_gl_state *s, const float *eye, const float *center, const float *up);
VXL_API vxl_err vxl_gl_state_perspective(vxl_gl_state *s, float fovy, float aspect, float znear, float zfar);
VXL_API vxl_err vxl_gl_state_ortho(vxl_gl_state *s, float left, float right, float bottom, float top, float znear,
                                   float zfar);
VXL_API vxl_err vxl_gl_state_ortho_view(vxl_gl_state *s, float fovy, float aspect, float znear, float zfar);

/* The tops whatever the mode; null for an empty stack, which callers read
   as the identity. */
VXL_API float *vxl_gl_state_modelview_matrix(vxl_gl_state *s);
VXL_API float *vxl_gl_state_projection_matrix(vxl_gl_state *s);
VXL_API vxl_err vxl_gl_state_set_lighting_matrix(vxl_gl_state *s);
VXL_API float *vxl_gl_state_lighting_matrix(vxl_gl_state *s);

VXL_API vxl_err vxl_gl_state_draw_begin(vxl_gl_state *s);
/* Not below 0. */
VXL_API vxl_err vxl_gl_state_draw_end(vxl_gl_state *s);
/* Units 0 to 31; others change nothing. */
VXL_API vxl_err vxl_gl_state_bind_texture(vxl_gl_state *s, long unit, void *texture);
VXL_API vxl_err vxl_gl_state_unbind_texture(vxl_gl_state *s, long unit, void *texture);
/* A texture that goes away leaves every unit it is bound on; the count of
   units in use becomes the highest unit still bound plus one. */
VXL_API vxl_err vxl_gl_state_forget_texture(vxl_gl_state *s, void *texture);
VXL_API vxl_err vxl_gl_state_capturing(vxl_gl_state *s, long count);

/* Debugging: the bound units with their textures' names, and a matrix row by
   row, posted on the console. */
VXL_API void vxl_gl_state_post_textures(vxl_gl_state *s);
VXL_API void vxl_gl_state_post_matrix(const float *m);

VXL_END_DECLS

#endif

/* The code-generated shader object "vxl_gl_pix" (host name "vxl.gl.pix"): a
   slab whose shader is generated from a patcher of the domain "vxl.zeg". It
   owns a code-generation interface on the "VXS" back-end in "pixel" mode
   and an inner slab that receives the generated shader and does all
   drawing; every slab message and attribute it does not define itself acts
   on that slab. The shader's parameters become dynamic attributes of the
   object.

   Dynamic attributes: attributes of one instance that stand for a
   parameter of a shader another object owns. They hold no value: getting
   one reads the parameter's current value and setting one writes it,
   clamped to the parameter's limits. The holder answers two private
   messages with the attribute's name: "compiler" (the object whose
   "get_shader" answers the shader) and "palias_to_pname" (the parameter's
   name). A holder that answers no owner, or an owner without a shader,
   gets "INVP" and nothing changes. */
#ifndef VEXIL_GL_PIX_H
#define VEXIL_GL_PIX_H

#include "vexil/export.h"
#include "vexil/gl_shader.h"
#include "vexil/gl_slab.h"

VXL_BEGIN_DECLS

struct vxl_zeg_interface;

/* The instance of "vxl_gl_pix" (made with an optional context name). */
typedef struct vxl_gl_pix {
    qor_object ob;
    struct vxl_zeg_interface *interface; /* owned; its owner is this object */
    vxl_gl_slab *slab;                   /* owned */
    qor_hashtab *params; /* the shader's parameter names at the last "cache_params" (name to name) */
} vxl_gl_pix;

/* Run by vxl_gl_init at its place of its order. */
VXL_API long vxl_gl_pix_init(void);
VXL_API vxl_gl_pix *vxl_gl_pix_new(qor_symbol *context);
VXL_API void vxl_gl_pix_free(vxl_gl_pix *x);

/* ---- dynamic shader parameters ---- */

/* Adds a float32 attribute of the name to the holder (size 1: one value,
   else an array of at most size values), marked "dynamicattr" 1, with the
   set filter the parameter's limits call for: range with both, upper or
   lower with one, none without (or without a parameter). 0. */
VXL_API vxl_err vxl_gl_dynamic_param_addattr(void *holder, qor_symbol *name, long size, vxl_gl_shader_param *param);
VXL_API vxl_err vxl_gl_dynamic_param_deleteattr(void *holder, qor_symbol *name);
/* The parameter's current values: into the caller's atoms (at most its
   count of them) when it gives some, else into atoms allocated for it. */
VXL_API vxl_err vxl_gl_dynamic_param_getattr_attr(void *holder, void *attr, long *count, qor_atom **atoms);
/* Sets the parameter and touches the attribute. */
VXL_API vxl_err vxl_gl_dynamic_param_setattr_attr(void *holder, void *attr, long count, qor_atom *atoms);
/* Each atom i becomes a float held to limit i of the parameter; an index
   past a limit list takes its last value. Nothing changes without the
   parameter or without atoms. */
VXL_API vxl_err vxl_gl_dynamic_param_attr_filter_min(void *holder, void *attr, long count, qor_atom *atoms);
VXL_API vxl_err vxl_gl_dynamic_param_attr_filter_max(void *holder, void *attr, long count, qor_atom *atoms);
VXL_API vxl_err vxl_gl_dynamic_param_attr_filter_minmax(void *holder, void *attr, long count, qor_atom *atoms);
/* The number of values the owner's shader answers for the parameter; 1
   when it answers none. */
VXL_API long vxl_gl_dynamic_param_param_getsize(void *owner, qor_symbol *name);
/* 1 for an attribute of one value, else the array's maximum size. */
VXL_API long vxl_gl_dynamic_param_attr_getsize(void *holder, qor_symbol *name);
/* 1 when the attribute's set filter is the lower (upper) or range filter. */
VXL_API long vxl_gl_dynamic_param_attr_uses_min(void *holder, qor_symbol *name);
VXL_API long vxl_gl_dynamic_param_attr_uses_max(void *holder, qor_symbol *name);
/* After the owner's shader read a new description: the attribute made
   again when the parameter's value count or limits changed; else the
   values the user had set before the reload given back (when the cached
   value differs from the cached default over the shorter of the two).
   The attribute is touched. */
VXL_API vxl_err vxl_gl_dynamic_param_update_param(void *holder, void *owner, qor_symbol *name,
                                                  vxl_gl_shader_param *param);
/* Sets the attribute to the parameter's default, at most its first 4
   values. */
VXL_API vxl_err vxl_gl_dynamic_param_reset_param(void *holder, qor_symbol *name);

VXL_END_DECLS

#endif

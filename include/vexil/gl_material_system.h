/* The material system: the one shared object behind every material. It keeps
   the light, material and volume definitions read from material definition
   files (XML, root "vexilmaterial") or produced by the generator, and owns
   the Lua state the generator scripts run in. Every use of that state, and
   of the tables, holds one recursive lock, so that reading files on one
   thread and generating shaders on another never overlap. */
#ifndef VEXIL_GL_MATERIAL_SYSTEM_H
#define VEXIL_GL_MATERIAL_SYSTEM_H

#include "vexil/export.h"
#include "vexil/gl_material_param.h"

#include <qor/container.h>

VXL_BEGIN_DECLS

/* One definition: code in the material language with its parameter
   defaults and texture declarations. */
typedef struct vxl_gl_vmtl {
    qor_symbol *name;                     /* its key in its table */
    void *code;                           /* a host "string" object; owned */
    vxl_gl_material_param_list *defaults; /* by parameter name; owned */
    qor_linklist *textures;               /* symbols, each one whole "texture" element's text; owned */
} vxl_gl_vmtl;

typedef struct vxl_gl_material_system {
    qor_object ob;
    qor_hashtab *lights;    /* definition name -> vxl_gl_vmtl */
    qor_hashtab *materials;
    qor_hashtab *volumes;
    void *lua;              /* a host "lua" object running the generator script; owned */
} vxl_gl_material_system;

VXL_API long vxl_gl_material_system_init(void);
/* The instance, made on first use (null when it cannot be made). */
VXL_API vxl_gl_material_system *vxl_gl_material_system_get(void);

/* A record of the name holding the code object (owned from now), with empty
   defaults and textures. */
VXL_API vxl_gl_vmtl *vxl_gl_vmtl_create(qor_symbol *name, void *code);
VXL_API void vxl_gl_vmtl_destroy(vxl_gl_vmtl *x);

/* Null for a name without a record. */
VXL_API void *vxl_gl_material_system_get_light_code(qor_symbol *name);
VXL_API void *vxl_gl_material_system_get_material_code(qor_symbol *name);
VXL_API void *vxl_gl_material_system_get_volume_code(qor_symbol *name);
VXL_API vxl_gl_material_param_list *vxl_gl_material_system_get_light_defaults(qor_symbol *name);
VXL_API vxl_gl_material_param_list *vxl_gl_material_system_get_material_defaults(qor_symbol *name);
VXL_API vxl_gl_material_param_list *vxl_gl_material_system_get_volume_defaults(qor_symbol *name);
VXL_API qor_linklist *vxl_gl_material_system_get_light_textures(qor_symbol *name);
VXL_API qor_linklist *vxl_gl_material_system_get_material_textures(qor_symbol *name);
VXL_API qor_linklist *vxl_gl_material_system_get_volume_texturues(qor_symbol *name);

/* Store the record (owned from now) under the name, destroying one stored
   before, then tell every scene graph of the new definition. */
VXL_API vxl_err vxl_gl_material_system_add_light_shader(qor_symbol *name, vxl_gl_vmtl *record);
VXL_API vxl_err vxl_gl_material_system_add_material_shader(qor_symbol *name, vxl_gl_vmtl *record);
VXL_API vxl_err vxl_gl_material_system_add_volume_shader(qor_symbol *name, vxl_gl_vmtl *record);

/* Reads the definition file of that plain name on the search path, or the
   file chosen in the open dialog for null or the empty symbol. */
VXL_API vxl_err vxl_gl_material_system_read(qor_symbol *name);
/* Reads a definition from a zero-terminated text. */
VXL_API vxl_err vxl_gl_material_system_read_source(const char *text);
/* Has the script "verify" check the code object's text of a definition of
   that kind ("light", "material" or "volume") and replace it by the
   script's text: 1 when accepted, else 0. */
VXL_API long vxl_gl_material_system_verify_shader(vxl_gl_material_system *x, qor_symbol *kind, void *code);

/* Whether "oren-nayer.lut.exr" was on the search path when the scripts were
   set up: 1 or 0. */
VXL_API long vxl_gl_material_system_oren_nayer_lut(void);

/* Calls the generator script's global `function` in protected mode with the
   atoms: the system as its Lua userdata, any other object as light userdata
   (a parameter list, which the script functions accept during this call
   only), numbers and symbols as numbers and strings. When `result` is a host
   "string" object and the first result is a string, it becomes its text. A
   script error is posted as "`error_prefix`: the error" and answers 'EROR';
   the stack is cleared either way. */
VXL_API vxl_err vxl_gl_material_system_call(vxl_gl_material_system *x, qor_symbol *function, long argc,
                                            const qor_atom *argv, void *result, const char *error_prefix);

VXL_END_DECLS

#endif

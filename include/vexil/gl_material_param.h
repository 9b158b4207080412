/* Material parameters: the record "vxl_gl_material_param" that describes one
   uniform of a generated shader, the parameter lists that hold such records
   by name or alias with a reference count per list, and the material shader
   "vxl_gl_material_shader", the holder of one list with get and set by
   parameter name and a description for export. */
#ifndef VEXIL_GL_MATERIAL_PARAM_H
#define VEXIL_GL_MATERIAL_PARAM_H

#include "vexil/export.h"

#include <qor/container.h>
#include <qor/dictionary.h>

VXL_BEGIN_DECLS

/* Slots of a parameter list's hash table. */
enum { VXL_GL_MATERIAL_PARAM_LIST_SLOTS = 10 };

/* One uniform (made by class name with three symbols: name, alias, type).
   The record owns its two arrays of count floats, both zero at first. */
typedef struct vxl_gl_material_param {
    qor_object ob;
    qor_symbol *name;  /* in the generated code (a light's carry its number) */
    qor_symbol *alias; /* as the definition declares it */
    qor_symbol *type;  /* the GLSL type: "float", "vec3", "sampler2D" ... */
    float *values;
    float *defaults;
    int64_t count;       /* 1 to 4 for float to vec4, else 1 */
    qor_symbol *texture; /* a sampler's texture name; the empty symbol for none */
    int64_t unit;        /* a sampler's texture unit; -1 for none */
    int64_t refcount;    /* the lists that hold the record */
} vxl_gl_material_param;

/* A list: a host hash table from a symbol key to a record. Lists hold
   records, not copies; adding raises a record's count, taking it out of a
   list lowers it, and the last list to let it go frees it. */
typedef qor_hashtab vxl_gl_material_param_list;

typedef void (*vxl_gl_material_param_fn)(vxl_gl_material_param *param, void *arg);

VXL_API long vxl_gl_material_param_init(void);
VXL_API vxl_gl_material_param *vxl_gl_material_param_new(qor_symbol *name, qor_symbol *alias, qor_symbol *type);
VXL_API void vxl_gl_material_param_free(vxl_gl_material_param *x);
/* 1 when the type begins with "sampler". */
VXL_API long vxl_gl_material_param_is_sampler(const vxl_gl_material_param *x);

VXL_API vxl_gl_material_param_list *vxl_gl_material_param_list_new(void);
/* Stores the record under its name (or alias). A different record the key
   held first leaves this list; the record the key holds already stays as
   it is. */
VXL_API vxl_err vxl_gl_material_param_list_add_name(vxl_gl_material_param_list *list, vxl_gl_material_param *param);
VXL_API vxl_err vxl_gl_material_param_list_add_alias(vxl_gl_material_param_list *list, vxl_gl_material_param *param);
VXL_API vxl_gl_material_param *vxl_gl_material_param_list_get_param(vxl_gl_material_param_list *list, qor_symbol *key);
VXL_API void vxl_gl_material_param_list_funall(vxl_gl_material_param_list *list, vxl_gl_material_param_fn fn,
                                               void *arg);
/* Every record of source gives its values, texture and unit to the record
   under the same key in destination when both types are equal or both
   begin with "samplerVxl". */
VXL_API void vxl_gl_material_param_list_merge(vxl_gl_material_param_list *source,
                                              vxl_gl_material_param_list *destination);
/* Lets go of every record and frees the table. */
VXL_API void vxl_gl_material_param_list_free(vxl_gl_material_param_list *list);

/* The holder of a list (made by class name without arguments). Its private
   messages "get_params" (out list), "get_param", "set_params" (list),
   "set_param" (count, atoms) and "get_description" call the functions
   below. */
typedef struct vxl_gl_material_shader {
    qor_object ob;
    vxl_gl_material_param_list *parameters; /* owned; null for none */
} vxl_gl_material_shader;

VXL_API long vxl_gl_material_shader_init(void);
VXL_API vxl_gl_material_shader *vxl_gl_material_shader_new(void);
VXL_API void vxl_gl_material_shader_free(vxl_gl_material_shader *x);
/* The current list, also written through out when it is not null; the
   holder keeps it. */
VXL_API vxl_gl_material_param_list *vxl_gl_material_shader_get_params(vxl_gl_material_shader *x,
                                                                      vxl_gl_material_param_list **out);
/* Frees the current list and keeps the given one (the holder's from now);
   the list held already changes nothing. */
VXL_API vxl_err vxl_gl_material_shader_set_params(vxl_gl_material_shader *x, vxl_gl_material_param_list *list);
/* The named record's values as float atoms. With *atoms null or *count 0 a
   new array of the record's count (sysmem_freeptr) is made; otherwise at
   most *count atoms go into the caller's array. *count becomes the number
   written. 'EROR' without a list or record ('OMEM', *count 0, when the array
   cannot be made). */
VXL_API vxl_err vxl_gl_material_shader_get_param(vxl_gl_material_shader *x, qor_symbol *name, long *count,
                                                 qor_atom **atoms);
/* A name, then a texture name or the values (at most the record's count);
   'EROR' without a list, with fewer than 2 atoms or for an unknown name. */
VXL_API vxl_err vxl_gl_material_shader_set_param(vxl_gl_material_shader *x, long argc, qor_atom *argv);
/* A new dictionary (the caller frees it): per record under its name a float
   (its first value), a long (a sampler's unit) or, for two or more values,
   the values as float atoms; empty without a list. */
VXL_API qor_dictionary *vxl_gl_material_shader_get_description(vxl_gl_material_shader *x);

VXL_END_DECLS

#endif
